#include "game/units/movers/default_havok_mover.h"

#include <algorithm>
#include <cmath>

#include "game/units/unit.h"
#include "physics/collision_filter.h"
#include "physics/physic.h"
#include "physics/physics_units.h"
#include "physics/physics_world.h"
#include "physics/raycast.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "render/line_object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "script/member_binding.h"

namespace kvr {

namespace {

using rigid_body::Vector4;

constexpr float longest_cast = 0.05f;
// Halvings of one cast at most: 1024 pieces, 51.2 m at 5 cm each; a longer
// move is cast in longer pieces rather than in unbounded time.
constexpr int most_cast_halvings = 10;
constexpr float cast_tolerance = 1.1920929e-7f;
constexpr float contact_back_off = 0.0001f;
constexpr float slide_threshold = 1e-6f;
constexpr int slide_passes = 5;
constexpr std::size_t ground_planes = 4;
constexpr int vertical_casts = 4;
constexpr int activation_tries = 4;
constexpr float activation_back_off = 0.001f;
constexpr float push_sweep_distance_squared = 1.0f;
constexpr float sideways_push = 500.0f;
// The frame length the contact pushes are sized for: a push per frame at a
// higher frame rate is that share of it, or a fast machine flings what it
// touches.
constexpr float push_frame = 1.0f / 30.0f;
constexpr float stuck_distance_squared = 400.0f;
constexpr float stuck_time = 0.5f;
constexpr float standing_speed_squared = 0.25f;
constexpr float standing_fall_speed = -100.0f;
constexpr float ground_yaw_squared = 1e-6f;
constexpr float degrees = 0.017453292f;
constexpr std::uint32_t cast_colour = 0xff0000ffu;
constexpr std::uint32_t normal_colour = 0xffff0000u;

Vector4 operator+(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vector4 operator-(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vector4 operator*(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
float dot3(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length3(const Vector4& a) { return std::sqrt(dot3(a, a)); }
Vector3 engine(const Vector4& a) { return {a.x * 100.0f, a.y * 100.0f, a.z * 100.0f}; }
bool same(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
bool finite3(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Body* body_of(const rigid_body::WorldObject* object) {
    return object != nullptr ? reinterpret_cast<Body*>(object->property(property_body)) : nullptr;
}

bool contains(const std::vector<Body*>& bodies, const Body* body) {
    return std::find(bodies.begin(), bodies.end(), body) != bodies.end();
}

// Immovable for the mover: it pushes the capsule out instead.
bool unyielding(const Body* body) {
    return body == nullptr || body->is_fixed() || body->parameters().has(body_flags::editable);
}

Vector3 across_from(const Vector3& contact, const Vector3& origin) {
    Vector3 e{contact.x - origin.x, contact.y - origin.y, 0.0f};
    const float length = e.length();
    return length < 0.0001f ? Vector3{} : e / length;
}

// The single closest point of a cast, points on bodies the move already
// stands in left out.
class MoverCollector final : public rigid_body::CastCollector {
public:
    explicit MoverCollector(const std::vector<Body*>& touched) : touched_(touched) {}

    void add_point(const rigid_body::CastPoint& point) override {
        if (!touched_.empty() && contains(touched_, body_of(point.second))) return;
        if (found_ && !(point.distance < best_.distance)) return;
        best_ = point;
        found_ = true;
        if (point.distance >= 0.0f) early_out_fraction = point.distance;
    }

    bool found() const { return found_; }
    const rigid_body::CastPoint& best() const { return best_; }

private:
    const std::vector<Body*>& touched_;
    rigid_body::CastPoint best_;
    bool found_ = false;
};

}  // namespace

class DefaultHavokMover::PushCollector final : public rigid_body::CastCollector {
public:
    PushCollector(DefaultHavokMover& mover, const Vector3& origin, float ratio)
        : mover_(mover), origin_(origin), ratio_(ratio), mass_(mover.push_force_ * mover.mass) {}

    void add_point(const rigid_body::CastPoint& point) override {
        Body* body = body_of(point.first);
        if (body == nullptr) body = body_of(point.second);
        if (body == nullptr) return;
        std::vector<Body*>& previous = mover_.push_previous_;
        std::vector<Body*>& current = mover_.push_current_;
        if (const auto found = std::find(previous.begin(), previous.end(), body); found != previous.end()) {
            previous.erase(found);
            current.push_back(body);
            return;
        }
        if (contains(current, body)) return;
        const Vector3 contact = engine(point.position);
        body->push(mass_, mover_.desired_velocity_ * ratio_);
        body->push(mass_, across_from(contact, origin_) * (sideways_push * ratio_));
        body->mover_contact(mover_.unit, contact, {point.normal.x, point.normal.y, point.normal.z});
        current.push_back(body);
    }

    // A body in contact over consecutive sweeps is pushed once.
    void end_sweep() {
        mover_.push_previous_.swap(mover_.push_current_);
        mover_.push_current_.clear();
    }

private:
    DefaultHavokMover& mover_;
    Vector3 origin_;
    float ratio_;
    float mass_;
};

void DefaultHavokMover::register_members(script::MemberSet& set) {
    set.add({"standing_normal", "the normal of the floor the mover last stood on"},
            &DefaultHavokMover::standing_normal);
}

DefaultHavokMover::DefaultHavokMover(Unit* unit_, const DefaultHavokMoverData& data, const Vector3& start)
    : Class(unit_, data, start),
      kit_height_(height * 0.01f),
      kit_radius_(radius * 0.01f),
      max_depenetration_(kit_radius_),
      push_force_(data.push_force),
      cos_floor_(std::cos(data.max_floor_angle * degrees)),
      cos_hard_floor_(std::cos(data.max_hard_floor_angle * degrees)),
      floor_timer_limit_(data.floor_timer_limit) {
    PhysicsWorld* world = PhysicsWorld::current();
    const Vector4 top{0.0f, 0.0f, kit_height_ * 0.5f, 0.0f};
    const Vector4 bottom{0.0f, 0.0f, -kit_height_ * 0.5f, 0.0f};
    rigid_body::Transform place;
    place.translation = to_havok(position);
    for (rigid_body::Phantom** made : {&phantom_, &push_phantom_}) {
        rigid_body::CapsuleShape* shape = rigid_body::CapsuleShape::create(bottom, top, kit_radius_);
        if (shape == nullptr) continue;
        *made = rigid_body::Phantom::create(shape, place);
        shape->remove_reference();
    }
    if (phantom_ != nullptr) {
        phantom_->add_property(property_phantom_kind, phantom_mover);
        phantom_->add_property(property_excluded_mover, reinterpret_cast<std::intptr_t>(static_cast<Mover*>(this)));
    }
    if (push_phantom_ != nullptr) push_phantom_->add_property(property_phantom_kind, phantom_mover_push);
    if (world != nullptr) {
        world->kit_world()->add_phantom(phantom_);
        world->kit_world()->add_phantom(push_phantom_);
    }
}

DefaultHavokMover::~DefaultHavokMover() {
    for (rigid_body::Phantom* phantom : {phantom_, push_phantom_}) {
        if (phantom == nullptr) continue;
        if (phantom->world() != nullptr) phantom->world()->remove_phantom(phantom);
        phantom->remove_reference();
    }
}

float DefaultHavokMover::time_ratio() const {
    const float own = unit != nullptr && unit->timer() != nullptr ? unit->timer()->delta_time() : 0.0f;
    return own != 0.0f ? TimerManager::instance().game.delta_time() / own : 1.0f;
}

DefaultHavokMover::CastResult DefaultHavokMover::cast(const Vector4& from, const Vector4& to, int halvings) {
    if (length3(to - from) > longest_cast && halvings < most_cast_halvings) {
        const Vector4 middle = (from + to) * 0.5f;
        CastResult first = cast(from, middle, halvings + 1);
        return first.hit ? first : cast(middle, to, halvings + 1);
    }
    MoverCollector collector(touched_bodies_);
    if (phantom_ != nullptr) {
        rigid_body::Transform place;
        place.translation = from;
        phantom_->set_transform(place);
        phantom_->linear_cast(to, cast_tolerance, collector, &collector);
    }
    CastResult result;
    LineObject3D* lines = show_casts_ ? debug_lines[0] : nullptr;
    const float d = collector.found() ? collector.best().distance : 1.0f;
    if (!collector.found() || !(d < 1.0f) || !std::isfinite(d)) {
        result.end = to;
        if (lines != nullptr) lines->add_line(engine(from), engine(to), cast_colour);
        return result;
    }
    const rigid_body::CastPoint& point = collector.best();
    result.hit = true;
    result.distance = d;
    result.end = from * (1.0f - d) + to * d;
    result.contact_point = point.position;
    result.normal = point.normal;
    if (Body* own = body_of(point.first)) {
        result.body = own;
        result.normal = result.normal * -1.0f;
    } else {
        result.body = body_of(point.second);
    }

    const float limit = result.body != nullptr && result.body->parameters().max_walk_angle_given
                            ? result.body->parameters().max_walk_cosine
                            : cos_floor_;
    const float nz = result.normal.z;
    if (nz <= cos_hard_floor_) {
        result.floor = false;
        floor_timer_ += 2.0f * step_time_;
    } else if (nz > limit) {
        result.floor = true;
        floor_timer_ = std::clamp(floor_timer_ - step_time_, 0.0f, 1.0f);
    } else {
        floor_timer_ += (1.0f + (nz - cos_hard_floor_) / (limit - cos_hard_floor_)) * step_time_;
        result.floor = floor_timer_ <= floor_timer_limit_;
    }
    if (lines != nullptr) {
        lines->add_line(engine(result.contact_point), engine(result.contact_point + result.normal * kit_radius_),
                        normal_colour);
        lines->add_line(engine(from), engine(result.end), cast_colour);
    }
    return result;
}

Vector4 DefaultHavokMover::depenetration(const CastResult& result) const {
    Vector4 d = result.normal * -result.distance;
    const float length = length3(d);
    if (length > max_depenetration_) d = d * (max_depenetration_ / length);
    return d;
}

void DefaultHavokMover::move_to(const Vector3& target) {
    // A target that is not finite has no way there: the mover stays.
    if (!finite3(target) || !finite3(position)) return;
    const Vector4 start_point = to_havok(position);
    const Vector4 d = to_havok(target) - start_point;
    Vector4 ground{d.x, d.y, 0.0f, d.w};
    float rise = d.z;
    if (standing_ && ground_normal_.z > 1e-6f) {
        const Vector3& n = ground_normal_;
        const float u = -(ground.x * n.x + ground.y * n.y) / n.z;
        if (u < 0.0f) {
            rise += u;
        } else {
            const float length = std::sqrt(ground.x * ground.x + ground.y * ground.y) + u;
            const float k = length > 0.0f ? u / length : 0.0f;
            ground = Vector4{ground.x, ground.y, u, ground.w} * (1.0f - k);
            rise -= u;
        }
    }

    touched_bodies_.clear();
    Vector4 cur = start_point;
    Vector4 planes[ground_planes];
    std::size_t plane_count = 0;
    bool pushed = false;
    Vector4 m = ground;
    for (;;) {
        const Vector4 start = cur;
        const Vector4 goal = cur + m;
        CastResult r = cast(cur, goal);
        cur = r.end;
        if (!r.hit) break;
        cur = r.end + r.normal * contact_back_off;
        m = goal - cur;
        if (!r.floor && velocity.z <= 0.0f) {
            // Falling into a wall: slide along it, never up it.
            m.z = 0.0f;
            const float across = std::sqrt(r.normal.x * r.normal.x + r.normal.y * r.normal.y);
            const float scale = across > 0.0f ? 1.0f / across : 0.0f;
            r.normal = {r.normal.x * scale, r.normal.y * scale, 0.0f, r.normal.w * scale};
        }
        planes[plane_count++] = r.normal;
        if (r.body != nullptr && r.body->is_dynamic()) contact_push(r);
        if (r.distance < 0.0f) {
            if (unyielding(r.body)) {
                cur = cur + depenetration(r);
            } else {
                touched_bodies_.push_back(r.body);
                cur = start;
                const float s = dot3(m, r.normal);
                if (s < 0.0f) m = m - r.normal * s;
                pushed = true;
                m = m - r.normal * r.distance;
            }
        }
        for (int pass = 0; pass < slide_passes; ++pass) {
            const Vector4 before = m;
            for (std::size_t p = 0; p < plane_count; ++p) {
                const float s = dot3(m, planes[p]);
                if (s < slide_threshold) m = m - planes[p] * s;
            }
            if (same(before, m)) break;
        }
        if ((dot3(m, ground) <= 0.0f && !pushed) || plane_count == ground_planes) break;
    }

    touched_bodies_.clear();
    was_standing_ = standing_;
    standing_ = false;
    const float now = TimerManager::instance().game.time();
    if (rise > 0.0f) {
        last_ground_time_ = now;
        last_ground_position_ = position;
    }

    m = {0.0f, 0.0f, rise, 0.0f};
    for (int i = 0; i < vertical_casts; ++i) {
        const Vector4 start = cur;
        const Vector4 goal = cur + m;
        const CastResult r = cast(cur, goal);
        cur = r.end;
        if (!r.hit) break;
        if (was_standing_) {
            cur.z = r.end.z + contact_back_off;
        } else {
            cur = r.end + r.normal * contact_back_off;
        }
        m = goal - cur;
        if (r.distance < 0.0f) {
            if (unyielding(r.body)) {
                cur = cur + depenetration(r);
                continue;
            }
            touched_bodies_.push_back(r.body);
            cur = start;
            const float s = dot3(m, r.normal);
            if (s < 0.0f) m = m - r.normal * s;
            m = m - r.normal * r.distance;
            if (r.floor) {
                land(r);
                break;
            }
        } else {
            if (r.floor) {
                land(r);
                break;
            }
            m = m - r.normal * dot3(m, r.normal);
            const Vector3 n{r.normal.x, r.normal.y, r.normal.z};
            const float s = Vector3::dot(velocity, n);
            if (s < 0.0f) velocity = velocity - n * s;
        }
    }
    touched_bodies_.clear();

    position = {cur.x * 100.0f, cur.y * 100.0f, cur.z * 100.0f};
    if (standing_) {
        last_ground_time_ = now;
        last_ground_position_ = position;
    } else if (stuck()) {
        standing_ = true;
        ground_normal_ = {0.0f, 0.0f, 1.0f};
    }
}

bool DefaultHavokMover::stuck() {
    const float now = TimerManager::instance().game.time();
    if ((position - last_ground_position_).length_squared() > stuck_distance_squared) {
        last_ground_position_ = position;
        last_ground_time_ = now;
        return false;
    }
    return now - last_ground_time_ > stuck_time;
}

void DefaultHavokMover::land(const CastResult& r) {
    standing_ = true;
    ground_normal_ = {r.normal.x, r.normal.y, r.normal.z};
    ground_velocity_ = {};
    ground_angular_velocity_ = {};
    Body* body = r.body;
    if (body == nullptr) return;
    const float ratio = time_ratio();
    if (!body->is_fixed() && body->parameters().has(body_flags::give_standing_velocity)) {
        const rigid_body::RigidBody& kit = *body->rigid_body();
        const Vector4 spin = kit.angular_velocity();
        const Vector4 arm = r.contact_point - kit.center_of_mass_world();
        const Vector4 linear = kit.linear_velocity();
        const Vector4 w{linear.x + spin.y * arm.z - spin.z * arm.y, linear.y + spin.z * arm.x - spin.x * arm.z,
                        linear.z + spin.x * arm.y - spin.y * arm.x, 0.0f};
        if (dot3(w, w) > standing_speed_squared) ground_velocity_ = engine(w) * ratio;
        ground_angular_velocity_ = Vector3{spin.x, spin.y, spin.z} * ratio;
    }
    if (body->parameters().has(body_flags::get_standing_weight)) {
        const Vector3 contact = engine(r.contact_point);
        body->add_force_at(gravity * (0.01f * mass), contact);
        if (!was_standing_) body->push_at(mass, velocity * ratio, contact);
    }
}

void DefaultHavokMover::contact_push(const CastResult& r) {
    const Vector3 contact = engine(r.contact_point);
    if (r.body->parameters().has(body_flags::collision_force_from_mover)) {
        const float ratio = time_ratio() * std::min(step_time_ / push_frame, 1.0f);
        r.body->push(push_force_ * mass, desired_velocity_ * ratio);
        r.body->push(push_force_ * mass, across_from(contact, position) * (sideways_push * ratio));
    }
    r.body->mover_contact(unit, contact, {r.normal.x, r.normal.y, r.normal.z});
}

void DefaultHavokMover::push_sweep(const Vector3& from, const Vector3& to) {
    PushCollector collector(*this, from, time_ratio());
    if (push_phantom_ != nullptr) {
        rigid_body::Transform place;
        place.translation = to_havok(from);
        push_phantom_->set_transform(place);
        push_phantom_->linear_cast(to_havok(to), cast_tolerance, collector, nullptr);
    }
    collector.end_sweep();
}

void DefaultHavokMover::update(float dt, const Vector3& displacement, const GQuat& wanted) {
    rotation = wanted;
    step_time_ = dt;
    if (dt != 0.0f) {
        show_casts_ = raycast_detail::debug_switch(script::interned<"show_collision_mover">()) &&
                      debug_lines[0] != nullptr;
        const Step step = integrate(dt, displacement);
        desired_velocity_ = (step.target - step.start) / dt;
        move_to(step.target);
        if ((step.start - position).length_squared() > push_sweep_distance_squared) push_sweep(step.start, position);
        if (is_standing()) {
            const float k = std::exp(-dt * ground_damping);
            const Vector3& g = ground_velocity_;
            velocity.x = g.x + (velocity.x - g.x) * k;
            velocity.y = g.y + (velocity.y - g.y) * k;
            velocity.z = standing_fall_speed + (velocity.z - standing_fall_speed) * k;
            velocity = velocity + step.acceleration * dt;
            const float yaw = ground_angular_velocity_.z;
            if (yaw * yaw > ground_yaw_squared)
                rotation = GQuat::multiply(rotation, GQuat::from_axis_angle({0.0f, 0.0f, 1.0f}, dt * yaw));
        } else {
            const float k = std::exp(-dt * air_damping);
            velocity = velocity * k + gravity * dt + step.acceleration * dt;
        }
    }
    // Only the turn about the vertical axis stays.
    const Matrix4 turn = rotation.to_matrix();
    Vector3 x{turn.m[0][0], turn.m[0][1], 0.0f};
    const float length = x.length();
    x = length < 0.0001f ? Vector3{} : x / length;
    const Vector3 up{0.0f, 0.0f, 1.0f};
    const Vector3 y = Vector3::cross(up, x);
    Matrix4 upright;
    upright.m[0][0] = x.x;
    upright.m[0][1] = x.y;
    upright.m[0][2] = x.z;
    upright.m[1][0] = y.x;
    upright.m[1][1] = y.y;
    upright.m[1][2] = y.z;
    rotation.set_from_matrix(upright);
}

bool DefaultHavokMover::can_activate(float max_distance, Vector3* free_position) {
    Vector4 p = to_havok(position);
    float total = 0.0f;
    for (int i = 0; i < activation_tries; ++i) {
        const CastResult r = cast(p, p);
        if (!r.hit) {
            if (free_position != nullptr) *free_position = engine(p);
            return true;
        }
        p = p + r.normal * activation_back_off;
        if (r.distance < 0.0f) {
            const Vector4 d = depenetration(r);
            total += length3(d) / 0.01f;
            p = p + d;
            if (total > max_distance) break;
        }
    }
    if (free_position != nullptr) *free_position = engine(p);
    return false;
}

}  // namespace kvr
