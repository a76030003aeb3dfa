#include "physics/point_sweep_detector.h"

#include <cmath>

#include "physics/body_template.h"
#include "physics/body_template_database.h"
#include "physics/collision_filter.h"
#include "physics/physic.h"
#include "physics/physics_units.h"
#include "physics/physics_world.h"
#include "physics/raycast.h"
#include "platform/rigid_body/kit_world.h"
#include "script/interned_name.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::interned;

namespace {

// The closest hit of a ray, whatever the object's ray mode.
class ClosestSweepHit final : public rigid_body::RayCollector {
public:
    void add_ray_hit(rigid_body::WorldObject& object, const rigid_body::RayOutput& output) override {
        if (output.fraction > early_out_fraction) return;
        early_out_fraction = output.fraction;
        struck = &object;
        closest = output;
    }

    rigid_body::WorldObject* struck = nullptr;
    rigid_body::RayOutput closest;
};

// The collision groups of "body", looked up once for the process.
std::uint32_t body_ray_types() {
    static const std::uint32_t mask = [] {
        BodyTemplateDatabase* database = BodyTemplateDatabase::instance();
        return database != nullptr ? database->parse_group_mask("body") : 1u;
    }();
    return mask;
}

}  // namespace

void PointSweepDefinition::read(const XMLNode& node) {
    points.clear();
    name.clear();
    node.read_string(name, interned<"name">());
    velocity_threshold = 0.0f;
    read_finite_float(node, velocity_threshold, interned<"velocity_threshold">(), "PointSweepDetector");
    Vector3 point;
    if (read_finite_vector3(node, point, interned<"point">(), "PointSweepDetector")) {
        points.push_back(point);
        return;
    }
    for (auto child = node.children_begin(XMLNode::element); child != node.children_end(); ++child) {
        if ((*child)->name() != "pd_point") continue;
        Vector3 p;
        // A point that is not finite is left out (and reported).
        if (read_finite_vector3(**child, p, interned<"point">(), "PointSweepDetector") ||
            !(*child)->has_parameter_id(interned<"point">()))
            points.push_back(p);
    }
}

PointSweepDetector::PointSweepDetector(const PointSweepDefinition& definition, Physic& body)
    : CollisionDetector(definition.name),
      points_(definition.points),
      body_(body),
      velocity_threshold_(definition.velocity_threshold) {}

void PointSweepDetector::update() {
    hits_.clear();
    const float now = Body::game_time();
    const Matrix4 current = body_.world_transform();
    if (!initialised_) {
        previous_transform_ = current;
        previous_time_ = now;
        initialised_ = true;
        return;
    }
    const float dt = now - previous_time_;
    if (dt == 0.0f) return;

    PhysicsWorld* world = PhysicsWorld::current();
    if (world != nullptr) {
        RaycastParameters query;
        query.include_mask = body_ray_types();
        query.ignore_body = body_.is_body() ? static_cast<Body*>(&body_) : nullptr;
        for (const Vector3& q : points_) {
            const Vector3 a = Vector3::transform(q, previous_transform_);
            const Vector3 b = Vector3::transform(q, current);
            if (std::fabs(b.x - a.x) <= 0.1f && std::fabs(b.y - a.y) <= 0.1f && std::fabs(b.z - a.z) <= 0.1f)
                continue;
            rigid_body::RayInput input;
            input.from = to_havok(a);
            input.to = to_havok(b);
            input.filter_info = &query;
            ClosestSweepHit closest;
            world->kit_world()->cast_ray(input, closest);
            if (closest.struck == nullptr) continue;
            PointSweepHit hit;
            hit.position = a + (b - a) * closest.closest.fraction;
            hit.normal = {closest.closest.normal.x, closest.closest.normal.y, closest.closest.normal.z};
            hit.velocity = (b - a) * (1.0f / dt);
            hit.body = &body_;
            hit.hit_body = CollisionPairInfo(*closest.struck).body;
            if (velocity_threshold_ * velocity_threshold_ < hit.velocity.length_squared()) {
                hits_.push_back(hit);
                break;
            }
        }
    }
    previous_transform_ = current;
    previous_time_ = now;
}

}  // namespace kvr
