// The water action: buoyancy from the submerged part of a body's box,
// implicit water drag and rotational damping, in SI units.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "effects/physical/physics_effects.h"
#include "game/units/unit.h"
#include "physics/physic.h"
#include "physics/raycast.h"
#include "render/line_object_3d.h"
#include "render/surfaces/water_surface.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_definition.h"
#include "script/interned_name.h"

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

constexpr std::uint32_t submerged_colour = 0xffffff00;
constexpr std::uint32_t outline_colour = 0x80808080;

// The debug lines of "show_water", null while it is off.
LineObject3D* water_lines() {
    return debug_lines[0] != nullptr && raycast_detail::debug_switch(script::interned<"show_water">())
               ? debug_lines[0]
               : nullptr;
}

void draw_tetrahedron(LineObject3D* lines, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                      std::uint32_t argb) {
    if (lines == nullptr) return;
    for (const auto& [from, to] : {std::pair{&a, &b}, {&a, &c}, {&a, &d}, {&b, &c}, {&b, &d}, {&c, &d}})
        lines->add_line(*from, *to, argb);
}

// Drawn as a submerged piece when there are lines.
SubmergedPart tetrahedron(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                          LineObject3D* lines = nullptr) {
    draw_tetrahedron(lines, a, b, c, d, submerged_colour);
    const float volume = std::fabs(Vector3::dot(Vector3::cross(b - a, c - a), d - a)) / 6.0f;
    return {volume, (a + b + c + d) * 0.25f};
}

// The plane the parts are cut by.
struct Plane {
    Vector3 point;
    Vector3 normal;

    Vector3 crossing(const Vector3& q1, const Vector3& q2) const {
        const float along = Vector3::dot(q2 - q1, normal);
        if (along == 0.0f) return (q1 + q2) * 0.5f;
        return q1 + (q2 - q1) * ((Vector3::dot(normal, point) - Vector3::dot(normal, q1)) / along);
    }
    // The tetrahedron at corner a whose other vertices are where its
    // edges to b, c and d cross the plane.
    SubmergedPart tip(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                      LineObject3D* lines = nullptr) const {
        return tetrahedron(a, crossing(a, b), crossing(a, c), crossing(a, d), lines);
    }
};

// is_below: which of the four vertices lie under the plane, as the caller
// found them.
SubmergedPart submerged_tetrahedron(const Plane& plane, const Vector3 (&v)[4], const bool (&is_below)[4],
                                    LineObject3D* lines) {
    int below[4];
    int above[4];
    int below_count = 0;
    int above_count = 0;
    for (int i = 0; i < 4; ++i) {
        if (is_below[i]) below[below_count++] = i;
        else above[above_count++] = i;
    }
    if (below_count < 4) draw_tetrahedron(lines, v[0], v[1], v[2], v[3], outline_colour);
    switch (below_count) {
        case 0:
            return {};
        case 4:
            return tetrahedron(v[0], v[1], v[2], v[3], lines);
        case 1: {
            const int a = below[0];
            return plane.tip(v[a], v[above[0]], v[above[1]], v[above[2]], lines);
        }
        case 3: {
            // Drawn whole: the piece it keeps is not a tetrahedron.
            draw_tetrahedron(lines, v[0], v[1], v[2], v[3], submerged_colour);
            const int a = above[0];
            return without(tetrahedron(v[0], v[1], v[2], v[3]),
                           plane.tip(v[a], v[below[0]], v[below[1]], v[below[2]]));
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
            return combined(combined(tetrahedron(ac, a, ad, bc, lines), tetrahedron(a, ad, bc, b, lines)),
                            tetrahedron(ad, bc, b, bd, lines));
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

// The part under the plane when it crosses the four edges along axis `a`
// (a box afloat, upright or tilted): a column over the face that is under,
// its height linear across it, so the volume and centroid follow in closed
// form. `distance`: each corner's signed distance to the plane. False when
// the plane misses one of those edges.
bool column_part(const Vector3& centre, const Vector3 (&axes)[3], const float (&halves)[3], int a,
                 const float (&distance)[8], SubmergedPart& out) {
    const int along = 4 >> a;
    const int u = (a + 1) % 3;
    const int v = (a + 2) % 3;
    const int u_bit = 4 >> u;
    const int v_bit = 4 >> v;
    // The column's height at the face's corners (u, v each - then +),
    // from the face that is under: -1 the low one, 1 the high one.
    float height[2][2];
    float face = 0.0f;
    for (int i = 0; i < 8; ++i) {
        if ((i & along) != 0) continue;
        const float low = distance[i];
        const float high = distance[i | along];
        const float side = low < 0.0f && !(high < 0.0f) ? -1.0f : high < 0.0f && !(low < 0.0f) ? 1.0f : 0.0f;
        if (side == 0.0f || (face != 0.0f && side != face)) return false;
        face = side;
        const float under = side < 0.0f ? low / (low - high) : high / (high - low);
        height[(i & u_bit) != 0][(i & v_bit) != 0] = 2.0f * halves[a] * under;
    }
    const float mean = (height[0][0] + height[0][1] + height[1][0] + height[1][1]) * 0.25f;
    if (!(mean > 0.0f)) return false;
    // Half the height's rise across the face along u and along v.
    const float rise_u = (height[1][0] + height[1][1] - height[0][0] - height[0][1]) * 0.25f;
    const float rise_v = (height[0][1] + height[1][1] - height[0][0] - height[1][0]) * 0.25f;
    const float from_face = (mean * mean + (rise_u * rise_u + rise_v * rise_v) / 3.0f) / (2.0f * mean);
    out.volume = 4.0f * halves[u] * halves[v] * mean;
    out.centroid = centre + axes[u] * (rise_u * halves[u] / (3.0f * mean)) +
                   axes[v] * (rise_v * halves[v] / (3.0f * mean)) + axes[a] * (face * (halves[a] - from_face));
    return true;
}

}  // namespace

SubmergedPart submerged_part(const Vector3& centre, const Vector3 (&axes)[3], const Vector3& half,
                             const Vector3& point, const Vector3& normal, LineObject3D* lines) {
    // Each corner's distance to the plane: the centre's, plus or minus
    // each half axis's along the normal.
    const float halves[3] = {half.x, half.y, half.z};
    float reach[3];
    for (int a = 0; a < 3; ++a) reach[a] = halves[a] * Vector3::dot(axes[a], normal);
    const float from_centre = Vector3::dot(centre - point, normal);
    float distance[8];
    bool corner_below[8];
    int below = 0;
    int last_below = 0;
    int last_above = 0;
    for (int i = 0; i < 8; ++i) {
        distance[i] = from_centre + ((i & 4) != 0 ? reach[0] : -reach[0]) + ((i & 2) != 0 ? reach[1] : -reach[1]) +
                      ((i & 1) != 0 ? reach[2] : -reach[2]);
        corner_below[i] = distance[i] < 0.0f;
        if (corner_below[i]) {
            ++below;
            last_below = i;
        } else {
            last_above = i;
        }
    }
    if (below == 0) return {};
    const SubmergedPart whole{8.0f * half.x * half.y * half.z, centre};
    if (lines == nullptr) {
        if (below == 8) return whole;
        // Only the axis that reaches furthest along the normal can have all
        // four of its edges crossed.
        if (below == 4) {
            int a = std::fabs(reach[1]) > std::fabs(reach[0]) ? 1 : 0;
            if (std::fabs(reach[2]) > std::fabs(reach[a])) a = 2;
            SubmergedPart column;
            if (column_part(centre, axes, halves, a, distance, column)) return column;
        }
    }
    const Plane plane{point, normal};
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        corners[i] = centre + axes[0] * ((i & 4) != 0 ? half.x : -half.x) +
                     axes[1] * ((i & 2) != 0 ? half.y : -half.y) + axes[2] * ((i & 1) != 0 ? half.z : -half.z);
    }
    const auto corner_tip = [&](int c) {
        return plane.tip(corners[c], corners[c ^ 4], corners[c ^ 2], corners[c ^ 1]);
    };
    // One tetrahedron at most when nothing is drawn.
    if (lines == nullptr) {
        if (below == 1) return corner_tip(last_below);
        if (below == 7) return without(whole, corner_tip(last_above));
    }
    static constexpr int pieces[5][4] = {{0, 4, 5, 6}, {0, 1, 3, 5}, {3, 5, 6, 7}, {0, 2, 3, 6}, {0, 3, 5, 6}};
    SubmergedPart part;
    for (const auto& piece : pieces) {
        const Vector3 v[4] = {corners[piece[0]], corners[piece[1]], corners[piece[2]], corners[piece[3]]};
        const bool v_below[4] = {corner_below[piece[0]], corner_below[piece[1]], corner_below[piece[2]],
                                 corner_below[piece[3]]};
        part = combined(part, submerged_tetrahedron(plane, v, v_below, lines));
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
        if (!locate(context, anchor, [&] { return body.position(); }, std::max({half.x, half.y, half.z}), water)) {
            body.water_update(0.0f, nullptr, nullptr, nullptr);
            return;
        }
        const float density = context.number(action_.density.program);
        const Vector3 gravity = context.vector(action_.gravity.program);
        const float velocity_damp = context.number(action_.velocity_damp.program);
        const float rotation_damp = context.number(action_.rotation_damp.program);
        const Vector3 normal = water.normal.normalized();
        LineObject3D* const lines = lines_;
        const SubmergedPart part =
            submerged_part(box.center, box.axis, half, {box.center.x, box.center.y, water.level}, normal, lines);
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
        // The world inertia, read once for the turn and the damping torque.
        rigid_body::Vector4 inertia[3];
        body.rigid_body()->world_inertia(inertia);
        const float turn = body.in_world()
                               ? Body::angular_acceleration_of(inertia, Vector3::cross(lever * 0.01f, force)).length()
                               : 0.0f;
        const Vector3 point = turn > limit ? centre_of_mass + lever * (limit / turn) : part.centroid;
        if (body_volume * density > mass) body.keep_active(1.0f);
        body.add_force_at(force, point);
        body.apply_torque(Body::torque_of(inertia, spin * (-5.0f * rotation_damp)));
        if (lines != nullptr) {
            const Vector3 shown = force * (10.0f / mass);
            lines->add_line(part.centroid, part.centroid + shown, 0xff00ffff);
            lines->add_line(point, point + shown, 0xffff0000);
        }
    }

    // The debug switch is read once a step.
    bool ready(EffectContext&) override {
        lines_ = water_lines();
        return true;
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
        const Vector3 at = unit.local_position();
        if (!locate(context, anchor, [&] { return at; }, 100.0f, water)) {
            unit.set_water_state(Vector3(), std::numeric_limits<float>::lowest(), nullptr);
            return;
        }
        unit.set_water_state(water.velocity, water.level, water.surface);
        if (lines_ != nullptr && water.level > at.z) {
            const float radius = unit_radius(unit);
            lines_->add_sphere(at + Vector3(0.0f, 0.0f, radius), radius, 0xff9999ff, 20, 2);
        }
    }

private:
    // The sphere of a unit's scene model, else the unit's own radius.
    static float unit_radius(const Unit& unit) {
        const SceneModel* model = unit.scene_model();
        const SceneModelDefinition* definition = model != nullptr ? model->definition() : nullptr;
        if (definition != nullptr && definition->bounding_volume_ready) return definition->bounding_volume.radius;
        return unit.radius();
    }

    // The named surface when it exists; else the plane of the expressions,
    // which is always there. False: no water (a surface or state without
    // physics, or a point over none of its models). A calm surface is
    // flat; the others tilt with their waves. The plane needs no position:
    // `position` gives it only for a surface.
    template <class Position>
    bool locate(EffectContext& context, const PhysicsEffectAnchor& anchor, Position position, float size,
                WaterSample& out) const {
        WaterSurface* surface = named_water_surface(anchor, action_.surface);
        if (surface == nullptr) {
            out.level = context.vector(action_.level.program).z;
            out.velocity = context.vector(action_.velocity.program) * 0.01f;
            out.normal = context.vector(action_.normal.program);
            return true;
        }
        const WaterKind kind = water_kind(*surface);
        if (kind == WaterKind::none) return false;
        const Vector3 x = position();
        float level = 0.0f;
        float motion = 0.0f;
        if (!surface->surface_height(x, level, &motion)) return false;
        if (kind == WaterKind::flat) {
            out.level = level;
            out.normal = {0.0f, 0.0f, 1.0f};
            out.velocity = (context.vector(action_.velocity.program) + out.normal * motion) * 0.01f;
            out.surface = surface;
            return true;
        }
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
    LineObject3D* lines_ = nullptr;
};

}  // namespace

std::unique_ptr<ActionInstance> WaterAction::create_instance() const {
    return std::make_unique<WaterActionInstance>(*this);
}

}  // namespace kvr::physics_effects
