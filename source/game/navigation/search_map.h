// Search maps: named spatial indexes of the things AI scripts look for,
// scene objects (each with an optional unit and a value of the caller's
// choosing) and fixed positions, queried by sphere, nearest first.
//
// An entry's id is its slot: stable while the entry lives, reused after
// removal (the most recently freed first). Entries that follow their
// objects are re-filed by update, at most 20 a call, once they have moved
// more than 0.1 on some axis; an entry whose object is gone is removed by
// the first query or update that meets it. The grid is rebuilt over the
// entries' bounds only in find, once the live count has grown past twice
// that of the last rebuild plus 100, or after more than 200 entries were
// added outside the grid's box.
//
// An entry is a script-visible object of its own (SearchMapObject); a
// removed entry is destroyed, so script values that still refer to it see
// it gone. The unit of an entry is kept as the script value it was given.
//
// find's scratch lists are process-wide: main thread only, not re-entrant.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "game/navigation/cell_grid.h"
#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class LineObject3D;
class Object3D;

namespace script {
class ScriptVector;
}

class SearchMapObject : public Class<SearchMapObject> {
public:
    static constexpr std::uint32_t class_id = 0x708ecd0e;
    static constexpr std::string_view script_name = "SearchMapObject";
    static void register_members(script::MemberSet& set);  // search_map_members.cpp

    // The object while it exists, else null.
    Object3D* get_object() const;
    // The object's current world position while it exists, else the
    // stored one.
    Vector3 current_position() const;
    script::ScriptValue unit_value() const { return unit; }
    script::ScriptValue script_data_value() const { return script_data; }

    Vector3 position;
    bool is_object = false;
    // Notices the object's destruction (false once it is gone).
    script::ScriptValue object;
    script::ScriptValue unit;
    script::ScriptValue script_data;
};

class SearchMap : public Class<SearchMap> {
public:
    static constexpr std::uint32_t class_id = 0xb3566a1b;
    static constexpr std::string_view script_name = "SearchMap";
    static void register_members(script::MemberSet& set);  // search_map_members.cpp

    explicit SearchMap(script::idstring name);
    ~SearchMap() override;

    // Script members.
    // ("sphere", centre, radius[, maximum count]): the entries closer than
    // radius, nearest first; void when the first argument is not "sphere".
    // Fewer than three arguments throw TSError; a negative maximum is 0.
    script::ScriptVector* find(const script::ArgumentList& arguments);
    // With fixed false the entry follows its object. Void units are none;
    // a unit that is no unit throws TSError before anything is added.
    std::int32_t add_object(Object3D* object, script::ScriptValue unit, script::ScriptValue script_data,
                            bool fixed);
    std::int32_t add_position(const Vector3& position, script::ScriptValue unit,
                              script::ScriptValue script_data);
    // Nothing for an id whose slot is not in use.
    void remove(std::int32_t id);

    // Native.
    void update();
    void debug_draw(LineObject3D& lines, std::uint32_t argb) const;
    // Where find draws its sphere while the search library's "debug" flag
    // is on; null otherwise.
    LineObject3D* debug_lines = nullptr;

    script::idstring name() const { return name_; }
    bool in_use(std::int32_t id) const;
    // The entry of a slot in use, else null.
    SearchMapObject* entry(std::int32_t id) const;
    std::int32_t live_count() const { return live_count_; }
    std::int32_t slot_count() const { return static_cast<std::int32_t>(slots_.size()); }
    const std::vector<std::int32_t>& tracked() const { return tracked_; }
    const CellGrid& grid() const { return grid_; }
    std::int32_t rebuild_count() const { return rebuild_count_; }
    std::int32_t outside_count() const { return outside_count_; }
    const Vector3& bounds_min() const { return bounds_min_; }
    const Vector3& bounds_max() const { return bounds_max_; }

private:
    struct Slot {
        std::unique_ptr<SearchMapObject> entry;
        std::int32_t next_free = -1;  // -2 ends the free list
    };

    std::int32_t insert(std::unique_ptr<SearchMapObject> made, bool fixed);
    std::int32_t take_slot(std::unique_ptr<SearchMapObject> made);
    // Takes the entry out of the grid and frees its slot.
    void drop(std::int32_t id);
    void rebuild_grid();
    // Replaces tracked[i] by the last id.
    void untrack_at(std::size_t i);

    script::idstring name_;
    std::vector<Slot> slots_;
    std::int32_t free_head_ = -2;
    std::int32_t live_count_ = 0;
    std::vector<std::int32_t> tracked_;
    CellGrid grid_;
    std::int32_t rebuild_count_ = 100;
    std::int32_t outside_count_ = 0;
    Vector3 bounds_max_{-1.0f, -1.0f, -1.0f};
    Vector3 bounds_min_{1.0f, 1.0f, 1.0f};
    std::int32_t update_cursor_ = -1;
};

}  // namespace kvr
