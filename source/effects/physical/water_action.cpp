// The water action: buoyancy from the submerged part of a body's box,
// implicit water drag and rotational damping, in SI units.
#include <cmath>
#include <limits>
#include <numbers>

#include "effects/physical/physics_effects.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "physics/physic.h"
#include "render/surfaces/water_surface.h"
#include "scene/model/scene_model.h"

namespace kvr::physics_effects {

namespace {

SubmergedPart combined(const SubmergedPart& a, const SubmergedPart& b) {
    const float volume = a.volume + b.volume;
    if (volume <= 0.0f) return {};
    return {volume, (a.centroid * a.volume + b.centroid * b.volume) / volume};
}

SubmergedPart without(const SubmergedPart& a, const SubmergedPart& b) {
    const float volume = a.volume - b.volume;
    if (volume == 0.0f) return {};
    return {volume, (a.centroid * a.volume - b.centroid * b.volume) / volume};
}

SubmergedPart tetrahedron(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    const float volume = std::fabs(Vector3::dot(Vector3::cross(b - a, c - a), d - a)) / 6.0f;
    return {volume, (a + b + c + d) * 0.25f};
}

// The plane the parts are cut by.
struct Plane {
    Vector3 point;
    Vector3 normal;

    bool below(const Vector3& q) const { return Vector3::dot(q - point, normal) < 0.0f; }
    Vector3 crossing(const Vector3& q1, const Vector3& q2) const {
        const float along = Vector3::dot(q2 - q1, normal);
        if (along == 0.0f) return (q1 + q2) * 0.5f;
        return q1 + (q2 - q1) * ((Vector3::dot(normal, point) - Vector3::dot(normal, q1)) / along);
    }
    // The tetrahedron at corner a whose other vertices are where its
    // edges to b, c and d cross the plane.
    SubmergedPart tip(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) const {
        return tetrahedron(a, crossing(a, b), crossing(a, c), crossing(a, d));
    }
};

SubmergedPart submerged_tetrahedron(const Plane& plane, const Vector3 (&v)[4]) {
    int below[4];
    int above[4];
    int below_count = 0;
    int above_count = 0;
    for (int i = 0; i < 4; ++i) {
        if (plane.below(v[i])) below[below_count++] = i;
        else above[above_count++] = i;
    }
    const SubmergedPart whole = tetrahedron(v[0], v[1], v[2], v[3]);
    switch (below_count) {
        case 0:
            return {};
        case 4:
            return whole;
        case 1: {
            const int a = below[0];
            return plane.tip(v[a], v[above[0]], v[above[1]], v[above[2]]);
        }
        case 3: {
            const int a = above[0];
            return without(whole, plane.tip(v[a], v[below[0]], v[below[1]], v[below[2]]));
        }
        default: {
            const Vector3& a = v[below[0]];
            const Vector3& b = v[below[1]];
            const Vector3& c = v[above[0]];
            const Vector3& d = v[above[1]];
            const Vector3 ac = plane.crossing(a, c);
            const Vector3 ad = plane.crossing(a, d);
            const Vector3 bc = plane.crossing(b, c);
            const Vector3 bd = plane.crossing(b, d);
            return combined(combined(tetrahedron(ac, a, ad, bc), tetrahedron(a, ad, bc, b)),
                            tetrahedron(ad, bc, b, bd));
        }
    }
}

// Where the water is at one position.
struct WaterSample {
    float level = 0.0f;
    Vector3 velocity;  // m/s
    Vector3 normal;
    WaterSurface* surface = nullptr;
};

}  // namespace

SubmergedPart submerged_part(const Vector3& centre, const Vector3 (&axes)[3], const Vector3& half,
                             const Vector3& point, const Vector3& normal) {
    const Plane plane{point, normal};
    Vector3 corners[8];
    int below = 0;
    int last_below = 0;
    int last_above = 0;
    for (int i = 0; i < 8; ++i) {
        corners[i] = centre + axes[0] * ((i & 4) != 0 ? half.x : -half.x) +
                     axes[1] * ((i & 2) != 0 ? half.y : -half.y) + axes[2] * ((i & 1) != 0 ? half.z : -half.z);
        if (plane.below(corners[i])) {
            ++below;
            last_below = i;
        } else {
            last_above = i;
        }
    }
    const SubmergedPart whole{8.0f * half.x * half.y * half.z, centre};
    const auto corner_tip = [&](int c) {
        return plane.tip(corners[c], corners[c ^ 4], corners[c ^ 2], corners[c ^ 1]);
    };
    // The common cases cost one tetrahedron at most.
    if (below == 0) return {};
    if (below == 8) return whole;
    if (below == 1) return corner_tip(last_below);
    if (below == 7) return without(whole, corner_tip(last_above));
    static constexpr int pieces[5][4] = {{0, 4, 5, 6}, {0, 1, 3, 5}, {3, 5, 6, 7}, {0, 2, 3, 6}, {0, 3, 5, 6}};
    SubmergedPart part;
    for (const auto& piece : pieces) {
        const Vector3 v[4] = {corners[piece[0]], corners[piece[1]], corners[piece[2]], corners[piece[3]]};
        part = combined(part, submerged_tetrahedron(plane, v));
    }
    return part;
}

namespace {

class WaterActionInstance final : public ActionInstance {
public:
    explicit WaterActionInstance(const WaterAction& action) : action_(action) {}

    void apply_to_body(EffectContext& context, Body& body, const PhysicsEffectAnchor& anchor) override {
        const float dt = context.step_length;
        const OrientedBox box = body.oriented_bounding_box();
        const Vector3& half = box.half_size;
        WaterSample water;
        if (!locate(context, anchor, body.position(), std::max({half.x, half.y, half.z}), water)) {
            body.water_update(0.0f, nullptr, nullptr, nullptr);
            return;
        }
        const float density = context.number(action_.density.program);
        const Vector3 gravity = context.vector(action_.gravity.program);
        const float velocity_damp = context.number(action_.velocity_damp.program);
        const float rotation_damp = context.number(action_.rotation_damp.program);
        const Vector3 normal = water.normal.normalized();
        const SubmergedPart part =
            submerged_part(box.center, box.axis, half, {box.center.x, box.center.y, water.level}, normal);
        if (part.volume <= 0.0f) {
            body.water_update(0.0f, nullptr, nullptr, nullptr);
            return;
        }
        const float box_volume = 8.0f * half.x * half.y * half.z * 1e-6f;
        const float body_volume = body.volume() * 1e-6f;
        const float submerged = box_volume > 0.0f ? body_volume / box_volume * part.volume * 1e-6f : 0.0f;
        const float fraction = body_volume > 0.0f ? submerged / body_volume : 0.0f;
        const idstring surface = action_.surface;
        body.water_update(fraction, &part.centroid, &water.normal, &surface);

        const float mass = body.mass();
        // Fixed and keyframed bodies take no force: their state is all.
        if (!body.is_dynamic() || mass <= 0.0f || dt <= 0.0f) return;
        const float area = 4.0f * (half.x * half.y + half.y * half.z + half.z * half.x) * 1e-4f;
        const Vector3 velocity = body.velocity() * 0.01f;
        const Vector3 spin = body.angular_velocity();
        const Vector3 centre_of_mass = body.center_of_mass();
        const Vector3 lever = part.centroid - centre_of_mass;

        const Vector3 buoyancy = gravity * (-submerged * density);
        const Vector3 weight = gravity * mass;
        const Vector3 relative = velocity - water.velocity;
        const Vector3 predicted = relative + (weight + buoyancy) * (dt / mass);
        // Drag settled implicitly: a few rounds fix the speed it depends on.
        Vector3 force = buoyancy;
        if (predicted.length_squared() > 0.0f) {
            float speed = predicted.length();
            for (int round = 0; round < 5; ++round) {
                const float c = (speed + 1.0f) * area * velocity_damp * 50.0f;
                const float damping = -c / (c * dt / mass + 1.0f);
                force = buoyancy + predicted * damping;
                const float next = (relative + (force + weight) * (dt / mass)).length();
                const bool settled = std::fabs(speed - next) < 0.1f || (speed > 0.0f && next / speed > 0.9f && next / speed < 1.1f);
                speed = next;
                if (settled) break;
            }
        }
        // At most a degree of turn per step from the force's lever.
        const float limit = (std::numbers::pi_v<float> / 180.0f) / (dt * dt);
        const float turn = body.angular_acceleration_of(Vector3::cross(lever * 0.01f, force)).length();
        const Vector3 point = turn > limit ? centre_of_mass + lever * (limit / turn) : part.centroid;
        if (body_volume * density > mass) body.keep_active(1.0f);
        body.add_force_at(force, point);
        body.apply_angular_acceleration(spin * (-5.0f * rotation_damp));
    }

    void apply_to_unit(EffectContext& context, Unit& unit, const PhysicsEffectAnchor& anchor) override {
        if (unit.active_mover() == nullptr) {
            if (const SceneModel* model = unit.scene_model()) {
                for (const auto& body : model->bodies()) apply_to_body(context, *body, anchor);
            }
            return;
        }
        // The mover floats itself from this state.
        WaterSample water;
        if (locate(context, anchor, unit.local_position(), 100.0f, water))
            unit.set_water_state(water.velocity, water.level, water.surface);
        else
            unit.set_water_state(Vector3(), std::numeric_limits<float>::lowest(), nullptr);
    }

private:
    // The named surface when it exists; else the plane of the expressions,
    // which is always there. False: no water (a surface without physics,
    // or a point over none of its models).
    bool locate(EffectContext& context, const PhysicsEffectAnchor&, const Vector3& x, float size,
                WaterSample& out) const {
        const World* world = World::instance();
        WaterSurface* surface =
            !action_.surface.empty() && world != nullptr ? world->water_surface(action_.surface) : nullptr;
        if (surface == nullptr) {
            out.level = context.vector(action_.level.program).z;
            out.velocity = context.vector(action_.velocity.program) * 0.01f;
            out.normal = context.vector(action_.normal.program);
            return true;
        }
        if (!surface->physics_enabled()) return false;
        float level = 0.0f;
        float motion = 0.0f;
        if (!surface->surface_height(x, level, &motion)) return false;
        // Three samples around the point shape the normal; a failed one
        // counts at the centre's height.
        const float r = std::max(size, 50.0f);
        const Vector3 offsets[3] = {{0.0f, r, 0.0f}, {0.866f * r, -0.5f * r, 0.0f}, {-0.866f * r, -0.5f * r, 0.0f}};
        Vector3 points[3];
        float motion_sum = motion;
        for (int i = 0; i < 3; ++i) {
            points[i] = x + offsets[i];
            float height = level;
            surface->surface_height(points[i], height, &motion);
            points[i].z = height;
            motion_sum += motion;
        }
        out.level = level;
        out.normal = Vector3::cross(points[1] - points[2], points[0] - points[2]).normalized();
        out.velocity = (context.vector(action_.velocity.program) + out.normal * (motion_sum / 4.0f)) * 0.01f;
        out.surface = surface;
        return true;
    }

    const WaterAction& action_;
};

}  // namespace

std::unique_ptr<ActionInstance> WaterAction::create_instance() const {
    return std::make_unique<WaterActionInstance>(*this);
}

}  // namespace kvr::physics_effects
