// Deflectors: invisible force fields that push deflected particles
// (deflected_particle_system.h), and the stores that keep them.
//
// A deflector has a shape, a position, a fall-off law and two strengths in
// multiples of gravity (982 units/s^2): `g_distance`, the distance at which
// the push is 1 g, and `max_g`, the cap. The force law is a pure function of
// the record.
//
// A store keeps its deflectors densely behind stable ids (ids of removed
// deflectors are reused), fades and removes timed ones, moves attached ones
// onto their scene objects and hands out one candidate at a time, round
// robin from a cursor made random at each update. There are three kinds:
// the global store that scripts fill ("Deflection", deflection_manager.h),
// and the internal and sampled stores of each deflected particle system.
// Callers test contains before get. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/objects/slot_vector.h"

namespace kvr {

class LineObject3D;

inline constexpr float deflection_g = 982.0f;

enum class DeflectorShape : std::int32_t {
    none = 0,
    sphere = 1,
    plane = 2,
    disk = 3,
    directional_ray = 4,
    radial_ray = 5,
    twist_ray = 6,
};

enum class DeflectorFalloff : std::int32_t { quadratic = 0, linear = 1, constant = 2 };

enum class DeflectorCategory : std::int32_t { global = 0, internal = 1, sampled = 2 };

struct Deflector {
    std::int32_t id = 0;
    DeflectorShape shape = DeflectorShape::none;
    DeflectorFalloff falloff = DeflectorFalloff::linear;
    Vector3 position;
    // Plane or disk normal as given; a ray's unit direction.
    Vector3 normal{0.0f, 0.0f, 1.0f};
    float radius = 0.0f;
    float length = 0.0f;
    bool invert = false;
    float g_distance = 100.0f;
    float max_g = 2.0f;

    // A ray of the shape from start to end; (0, 0, 0) and length 0 when the
    // two are closer than 0.0001.
    void set_ray(DeflectorShape ray_shape, const Vector3& start, const Vector3& end);

    float distance(const Vector3& p) const;
    // Units per second squared; max_g at distance 0 or less.
    float strength(const Vector3& p) const;
    Vector3 direction(const Vector3& p) const;
    Vector3 acceleration(const Vector3& p) const { return direction(p) * strength(p); }
    void draw(LineObject3D& lines, std::uint32_t argb) const;
};

class DeflectorStore {
public:
    static constexpr std::uint32_t global_colour = 0xff00ff00;
    static constexpr std::uint32_t internal_colour = 0xff999999;
    static constexpr std::uint32_t sampled_colour = 0xffff0000;

    explicit DeflectorStore(DeflectorCategory category = DeflectorCategory::global) : category_(category) {}

    // The process's store that scripts fill; made on first call.
    static DeflectorStore& global();

    // Stores a copy and answers its id.
    std::int32_t add(const Deflector& deflector);
    // Nothing for an id not in use.
    void remove(std::int32_t id);
    bool contains(std::int32_t id) const { return deflectors_.contains(id); }
    Deflector& get(std::int32_t id) { return deflectors_.get(id); }
    const Deflector& get(std::int32_t id) const { return deflectors_.get(id); }

    // Full strength for `sustain` seconds from now, then g_distance falls
    // linearly to 0 over `decay`; removed at the first update after both.
    void set_timing(std::int32_t id, float sustain, float decay);
    // The deflector follows the scene object the value refers to until the
    // object is gone.
    void attach(std::int32_t id, const script::ScriptValue& object);

    // -1 when empty; otherwise the next deflector round robin.
    std::int32_t next_candidate();

    // The clock, the cursor, timings, attachments, then the debug drawing
    // when the manager's flag for the category is set.
    void update(float dt);
    // Every deflector and timing; ids start again at 0. Attachments and
    // the clock stay.
    void clear();

    DeflectorCategory category() const { return category_; }
    void set_category(DeflectorCategory category) { category_ = category; }
    std::size_t size() const { return deflectors_.size(); }
    const std::vector<Deflector>& deflectors() const { return deflectors_.records(); }
    float clock() const { return clock_; }
    std::size_t timing_count() const { return timings_.size(); }
    std::size_t attachment_count() const { return attachments_.size(); }

private:
    struct Timing {
        std::int32_t id;
        float sustain;
        float decay;
        float g_distance;
        float start;
    };
    struct Attachment {
        std::int32_t id;
        script::ScriptValue object;
    };

    void draw() const;

    DeflectorCategory category_;
    std::int32_t cursor_ = 0;
    SlotMap<Deflector, &Deflector::id> deflectors_;
    std::vector<Timing> timings_;
    std::vector<Attachment> attachments_;
    float clock_ = 0.0f;
};

}  // namespace kvr
