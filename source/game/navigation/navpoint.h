// Navpoint paths that AI scripts build and walk: a NavpointVector holds
// navpoints in the order added; while a path is open each added navpoint is
// linked behind the one before, and close_loop links the last back to the
// first. One vector can hold several paths one after another.
//
// Navpoints are held by value and link by index, so the links survive the
// array moving. A script value of a navpoint refers to that very object:
// clear, an add that grows the array and the vector's deletion end it
// (values then see a destroyed object). Vectors belong to the scripts and
// delete themselves when the last value referring to them goes; values of
// their navpoints do not keep them.
//
// Units are kept as the script values given (the units library ranks
// above this one); a navpoint is not told when its unit goes.
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

class NavpointVector;

class Navpoint : public Class<Navpoint> {
public:
    static constexpr std::uint32_t class_id = 0x3bfd0510;
    static constexpr std::string_view script_name = "Navpoint";
    static void register_members(script::MemberSet& set);  // navpoint_members.cpp

    enum Kind : std::int32_t { normal = 0, goal = 1, enter = 2 };

    Navpoint(NavpointVector* in, script::ScriptValue of_unit, const Vector3& at, script::idstring in_group)
        : owner(in), unit(std::move(of_unit)), pos(at), group(in_group) {}

    // Orders by unit, then position, then group; other objects by address.
    bool less(const LibraryHelper& other) const override;

    // Script members.
    script::ScriptValue unit_value() const { return unit; }
    Navpoint* prev_point() const;
    Navpoint* next_point() const;
    Vector3 position() const { return pos; }
    script::idstring group_name() const { return group; }
    bool is_normal() const { return kind == normal; }
    bool is_goal() const { return kind == goal; }
    bool is_enter() const { return kind == enter; }
    void set_normal() { kind = normal; }
    void set_goal() { kind = goal; }
    void set_enter() { kind = enter; }

    NavpointVector* owner;
    script::ScriptValue unit;
    // Indices into the owner's navpoints; -1 for none.
    std::int32_t next = -1;
    std::int32_t prev = -1;
    Vector3 pos;
    script::idstring group;
    std::int32_t kind = normal;
};

class NavpointVector : public Class<NavpointVector> {
public:
    static constexpr std::uint32_t class_id = 0x7402ab5a;
    static constexpr std::string_view script_name = "NavpointVector";
    static void register_members(script::MemberSet& set);  // navpoint_members.cpp

    explicit NavpointVector(bool script_owned) : script_owned_(script_owned) {}

    // A script-owned vector deletes itself with its last value.
    void on_unregistered() override;

    // Script members.
    void clear();
    // The unit is void or a native object (TSError otherwise); nothing is
    // added on an error.
    Navpoint& add(script::ScriptValue unit, const Vector3& pos, script::idstring group);
    void close_loop();
    std::int32_t size() const { return static_cast<std::int32_t>(points_.size()); }
    // Outside 0..size-1 (and back on an empty vector): TSError, where the
    // index would reach past the array.
    Navpoint& get(float index);
    Navpoint& back();
    // Same unit, exactly the same position and the same group; kind, links
    // and owner are not compared.
    bool contains(Navpoint& point) const;
    // A new script-owned vector with copies of every navpoint, links kept;
    // its path is closed: an add starts a new one.
    NavpointVector* copy() const;
    // The navpoint starting the segment (to its next) nearest to the point
    // in space; the first of equally near ones; null when none. Navpoints
    // without a next and segments of zero length are never chosen.
    Navpoint* closest_segment(const Vector3& point);

    const std::vector<Navpoint>& points() const { return points_; }
    std::int32_t loop_start() const { return loop_start_; }

private:
    bool script_owned_;
    std::vector<Navpoint> points_;
    // The first navpoint of the open path; -1 when none is open.
    std::int32_t loop_start_ = -1;
};

// The global library "ScriptOpt": the scripts' one road to navpoints.
class ScriptOpt : public Class<ScriptOpt> {
public:
    static constexpr std::uint32_t class_id = 0xFB736D20;
    static constexpr std::string_view script_name = "ScriptOpt";
    static void register_members(script::MemberSet& set);  // navpoint_members.cpp

    // A new, empty, script-owned vector.
    NavpointVector* navpoint_vector();
};

}  // namespace kvr
