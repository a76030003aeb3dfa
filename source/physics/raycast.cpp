#include "physics/raycast.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "physics/body_template_database.h"
#include "physics/collectors.h"
#include "physics/physic.h"
#include "physics/physics_units.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_world.h"
#include "render/line_object_3d.h"
#include "script/interned_name.h"

namespace kvr {

namespace {

std::int32_t ray_mode_of(const CollisionPairInfo& info) {
    return static_cast<std::int32_t>(info.object->property(property_ray_response));
}

struct PassHit {
    CollisionPairInfo info;
    rigid_body::RayOutput output;
};

// The closest blocking hit and, when asked, the pass-through hits.
class ScriptRaycastCollector final : public rigid_body::RayCollector {
public:
    explicit ScriptRaycastCollector(bool collect_passes) : collect_passes_(collect_passes) {}

    void add_ray_hit(rigid_body::WorldObject& object, const rigid_body::RayOutput& output) override {
        if (output.fraction > early_out_fraction) return;
        const CollisionPairInfo info(object);
        const std::int32_t mode = ray_mode_of(info);
        if (mode == ray_block) {
            hit = true;
            closest = info;
            closest_output = output;
            early_out_fraction = output.fraction;
        } else if (mode == ray_pass && collect_passes_) {
            passes.push_back({info, output});
        }
    }

    // Only the passes before the blocking hit, nearest first.
    void finish_pass_hits() {
        std::erase_if(passes, [this](const PassHit& p) { return !(p.output.fraction < early_out_fraction); });
        std::sort(passes.begin(), passes.end(),
                  [](const PassHit& a, const PassHit& b) { return a.output.fraction < b.output.fraction; });
    }

    bool hit = false;
    CollisionPairInfo closest{};
    rigid_body::RayOutput closest_output;
    std::vector<PassHit> passes;

private:
    bool collect_passes_;
};

// The closest accepted "block" point of a swept sphere.
class SphereCastCollector final : public rigid_body::SweepCollector {
public:
    explicit SphereCastCollector(const RaycastParameters& parameters) : parameters_(parameters) {}

    void add_sweep_point(rigid_body::WorldObject& object, float fraction,
                         const rigid_body::Vector4& normal) override {
        const CollisionPairInfo info(object);
        if (!parameters_.accepts(info) || ray_mode_of(info) != ray_block || !(fraction < distance)) return;
        closest = info;
        distance = fraction;
        closest_normal = normal;
    }

    float distance = std::numeric_limits<float>::max();
    CollisionPairInfo closest{};
    rigid_body::Vector4 closest_normal;

private:
    const RaycastParameters& parameters_;
};

void fill_owner(RaycastHit& result, const CollisionPairInfo& info) {
    result.physic = info.physic;
    result.body = info.body;
    result.phantom = info.phantom;
    result.unit = info.unit;
}

Vector3 lerp(const Vector3& from, const Vector3& to, float fraction) {
    return to * fraction + from * (1.0f - fraction);
}

// A height field reports a vector in its surface; turned up by 90 degrees
// within its vertical plane it is the surface normal.
Vector3 turned_up(Vector3 n) {
    if (n.x == 0.0f && n.y == 0.0f) n.x = 0.1f;
    const float r = std::sqrt(n.x * n.x + n.y * n.y);
    return {-n.x * n.z / r, -n.y * n.z / r, r};
}

bool in_slot_mask(const Unit* unit, const SlotMask& mask) {
    const std::int32_t slot = unit_slot(unit);
    return slot >= 0 && mask.test(slot);
}

// Sphere sweeps and pass reports stay out of line: a line cast runs amid
// Bullet's code, and the less engine code it spans, the less of Bullet's it
// pushes out of the instruction cache.
[[gnu::noinline]] bool sweep_sphere(const RaycastParameters& parameters, rigid_body::World& world,
                                    const Vector3& start, const Vector3& end, RaycastHit& result) {
    SphereCastCollector collector(parameters);
    world.sweep_sphere(parameters.sphere_cast_radius * physics_scale, to_havok(start), to_havok(end),
                       collector);
    if (!(collector.distance < 1.0f)) return false;
    result.hit = true;
    result.fraction = collector.distance;
    result.normal = {collector.closest_normal.x, collector.closest_normal.y, collector.closest_normal.z};
    fill_owner(result, collector.closest);
    return true;
}

[[gnu::noinline]] void collect_passes(ScriptRaycastCollector& collector, const Vector3& start,
                                      const Vector3& end, const RaycastHit& missed,
                                      std::vector<RaycastHit>& passes) {
    collector.finish_pass_hits();
    for (const PassHit& pass : collector.passes) {
        RaycastHit& passing = passes.emplace_back(missed);
        passing.hit = true;
        fill_owner(passing, pass.info);
        passing.fraction = pass.output.fraction;
        passing.position = lerp(start, end, passing.fraction);
        passing.distance = (passing.position - start).length();
        passing.normal = {pass.output.normal.x, pass.output.normal.y, pass.output.normal.z};
    }
}

bool cast_line(const RaycastParameters& parameters, rigid_body::World& world, const Vector3& start,
               const Vector3& end, RaycastHit& result, std::vector<RaycastHit>* passes) {
    ScriptRaycastCollector collector(passes != nullptr);
    rigid_body::RayInput input;
    input.from = to_havok(start);
    input.to = to_havok(end);
    input.filter_info = &parameters;
    world.cast_ray(input, collector);
    if (passes != nullptr) collect_passes(collector, start, end, result, *passes);
    if (!collector.hit) return false;
    result.hit = true;
    result.fraction = collector.closest_output.fraction;
    const rigid_body::Vector4& n = collector.closest_output.normal;
    result.normal = {n.x, n.y, n.z};
    if (collector.closest_output.height_field) result.normal = turned_up(result.normal);
    fill_owner(result, collector.closest);
    return true;
}

}  // namespace

void RaycastParameters::set_ray(const Vector3& start, const Vector3& end) {
    from = start;
    to = end;
    mode = straight;
}

void RaycastParameters::set_trajectory(const Vector3& start, const Vector3& initial_velocity,
                                       float path_range) {
    from = start;
    velocity = initial_velocity;
    range = path_range;
    mode = trajectory;
}

void RaycastParameters::set_ray_type(const std::string& text) {
    BodyTemplateDatabase* database = BodyTemplateDatabase::instance();
    if (database != nullptr) database->parse_group_filter(text, include_mask, exclude_mask);
}

bool RaycastParameters::accepts(const CollisionPairInfo& info) const {
    if (info.physic == nullptr || ray_mode_of(info) == ray_ignore) return false;
    if (ignore_body != nullptr && info.body == ignore_body) return false;
    if (info.unit != nullptr && (info.unit == ignore_unit || !in_slot_mask(info.unit, slot_mask)))
        return false;
    const auto types = static_cast<std::uint32_t>(info.object->property(property_ray_types));
    if ((types & include_mask) == 0 || (types & exclude_mask) != 0) return false;
    if (target_body != nullptr && info.body != target_body) return false;
    if (target_unit != nullptr && info.unit != target_unit) return false;
    return true;
}

RaycastHit& RaycastParameters::cast(RaycastHit& result) const {
    std::vector<RaycastHit> passes;
    cast(result, passes);
    if (passes.empty()) return result;
    ScriptPassReceiver script_receiver(passed_function);
    PassHitReceiver& receiver = passed != nullptr ? *passed : script_receiver;
    for (const RaycastHit& pass : passes) receiver.pass_hit(pass);
    return result;
}

RaycastHit& RaycastParameters::cast(RaycastHit& result, std::vector<RaycastHit>& passes) const {
    std::vector<RaycastHit>* const wanted = wants_passes() ? &passes : nullptr;
    if (invalid)
        result = RaycastHit{};
    else if (mode == trajectory)
        result = cast_ballistic(wanted);
    else
        result = cast_straight(from, to, wanted);
    return result;
}

RaycastHit RaycastParameters::cast_straight(const Vector3& start, const Vector3& end,
                                            std::vector<RaycastHit>* passes) const {
    RaycastHit result;
    result.from = start;
    result.to = end;
    rigid_body::World* world = Raycaster::instance().kit_world();
    if (world == nullptr) return result;
    const bool hit = sphere_cast_radius > 0.0f ? sweep_sphere(*this, *world, start, end, result)
                                               : cast_line(*this, *world, start, end, result, passes);
    if (!hit) return result;
    result.distance = (start - end).length() * result.fraction;
    result.position = lerp(start, end, result.fraction);
    return result;
}

RaycastHit RaycastParameters::cast_ballistic(std::vector<RaycastHit>* passes) const {
    // Trajectory lines stay until the setting goes off.
    static bool was_shown = false;
    const bool shown =
        raycast_detail::debug_switch(script::interned<"show_ballistics">()) && debug_lines[2] != nullptr;
    if (was_shown && !shown && debug_lines[2] != nullptr) debug_lines[2]->clear();
    was_shown = shown;
    constexpr std::uint32_t white = 0xffffffffu;
    Vector3 p = from;
    Vector3 v = velocity;
    float remaining = range;
    float sag = 12.0f;
    while (remaining > 0.0f) {
        const Vector3 a = drag * (wind_speed - v) + gravity;
        const float speed_squared = v.length_squared();
        const Vector3 across = speed_squared != 0.0f ? a - (Vector3::dot(a, v) / speed_squared) * v : a;
        const float across_length = across.length();
        // Neither moving nor pushed: the path never advances.
        if (speed_squared == 0.0f && across_length == 0.0f) break;
        const float t_range =
            speed_squared != 0.0f ? remaining / std::sqrt(speed_squared) : std::numeric_limits<float>::max();
        const float t_sag =
            across_length != 0.0f ? std::sqrt(2.0f * sag / across_length) : std::numeric_limits<float>::max();
        const float dt = t_range < t_sag ? t_range : t_sag;
        // A tie takes the sag's step, which then reaches the range's end too.
        const bool last = dt == t_range;
        const Vector3 q = p + v * dt + a * (0.5f * dt * dt);
        // Steps of script numbers near the float's end (a range of 3e38, a
        // drag that flings the path away) leave the float range: a miss.
        if (!Vector3::is_finite(q)) break;
        RaycastHit segment = cast_straight(p, q, passes);
        if (shown) {
            if (segment.hit) {
                debug_lines[2]->add_line(p, segment.position, white);
            } else {
                debug_lines[2]->add_line(p, q, white);
                debug_lines[2]->add_line(q - Vector3{0, 0, 10}, q + Vector3{0, 0, 10}, white);
            }
        }
        if (segment.hit || last) return segment;
        const float step = (q - p).length();
        if (!std::isfinite(step) || step == 0.0f) break;
        remaining -= step;
        p = q;
        v = v + a * dt;
        sag *= 1.1f;
    }
    return RaycastHit{};
}

Raycaster& Raycaster::instance() {
    static Raycaster raycaster;
    return raycaster;
}

void Raycaster::set_world(PhysicsWorld* world) {
    world_ = world;
    kit_world_ = world != nullptr ? world->kit_world() : nullptr;
}

bool CollisionFilter::is_ray_enabled(const rigid_body::RayInput& input,
                                     const rigid_body::WorldObject& object) const {
    if (input.filter_info == nullptr) return true;
    return static_cast<const RaycastParameters*>(input.filter_info)->accepts(CollisionPairInfo(object));
}

}  // namespace kvr
