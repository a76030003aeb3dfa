// The kit's simulation: rigid bodies and the world that steps them, in
// metres, radians, seconds and kilograms.
//
// A rigid body is made from a shape and its mass properties: mass, centre
// of mass and inertia tensor about that centre, in the body's frame. The
// body's position and rotation are those of its own origin, whatever its
// centre of mass and whether its inertia tensor is diagonal: the kit turns
// the tensor to its principal axes and places the shape in that frame (see
// docs/rigid_body_kit.md), and reports the origin back. Velocities are
// those of the centre of mass.
//
// Ownership: the maker holds one reference; a world holds one to every body
// in it, and to the shapes through the bodies. A world releases its bodies
// when it goes. Stepping is deterministic: the same bodies, added in the
// same order and stepped by the same times, reach the same states.
//
// World objects (rigid bodies and phantoms) carry the game's properties:
// small integer keys to pointer-sized values, an absent key reading 0, and a
// 32-bit filter word. A world may have a collision filter, asked before any
// two of its objects touch or overlap (contacts and phantom queries alike).
//
// Failures: RigidBody::create answers null, and reports through the kit's
// error handler, for a missing shape or mass properties a dynamic body
// cannot use (mass not positive, inertia not positive definite, values not
// finite). Main thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/rigid_body/kit_base.h"
#include "platform/rigid_body/kit_types.h"

class btRigidBody;
class btCollisionObject;
class btCollisionShape;
class btDiscreteDynamicsWorld;

namespace kvr::rigid_body {

class Constraint;
class Shape;
class World;

class WorldObject : public ReferencedObject {
public:
    // 0 when the key is absent.
    std::intptr_t property(std::int32_t key) const {
        if (key >= 0 && key < inline_keys) return inline_properties_[key];
        return listed_property(key);
    }
    // A key already present keeps its value.
    void add_property(std::int32_t key, std::intptr_t value);
    // Adds the key or replaces its value.
    void set_property(std::int32_t key, std::intptr_t value);
    void remove_property(std::int32_t key);
    std::uint32_t filter_word() const { return filter_word_; }
    void set_filter_word(std::uint32_t word) { filter_word_ = word; }
    virtual bool is_phantom() const = 0;
    virtual Shape* shape() const = 0;

    // The kit object of a Bullet object; null for one the kit did not make.
    static WorldObject* of(const btCollisionObject* object);

private:
    std::intptr_t listed_property(std::int32_t key) const;

    // Keys below 11 (all the game uses) sit in the object itself, which ray,
    // overlap and pair filters read for every candidate; absent ones hold 0.
    static constexpr std::int32_t inline_keys = 11;
    std::intptr_t inline_properties_[inline_keys] = {};
    std::uint32_t inline_present_ = 0;
    std::vector<std::pair<std::int32_t, std::intptr_t>> properties_;
    std::uint32_t filter_word_ = 0;
};

// A straight ray through a world, kit units. The filter information is the
// caster's, handed unchanged to the world's filter.
struct RayInput {
    Vector4 from;
    Vector4 to;
    const void* filter_info = nullptr;
};

// Where a ray meets one object: the fraction along from->to (0 at from), the
// surface normal and the struck child's key (-1 for a single shape).
struct RayOutput {
    Vector4 normal;
    float fraction = 1.0f;
    std::int32_t shape_key = -1;
    // The object's shape is a height field, whose normal is a vector in its
    // surface (kit_shapes.h).
    bool height_field = false;
};

// Receives a ray's hits in no particular order. Hits beyond the early-out
// fraction are not reported; lowering it ends the cast sooner.
class RayCollector {
public:
    virtual ~RayCollector() = default;
    virtual void add_ray_hit(WorldObject& object, const RayOutput& output) = 0;
    float early_out_fraction = 1.0f;
};

// Receives the points of a swept shape: the fraction of the sweep at which
// the shape first touches the object, and the contact normal.
class SweepCollector {
public:
    virtual ~SweepCollector() = default;
    virtual void add_sweep_point(WorldObject& object, float fraction, const Vector4& normal) = 0;
};

// One point of a shape cast (Phantom::linear_cast): the cast phantom
// (first) meets another object (second) at a point, with the normal of the
// second's surface pointing towards the first. For a point met on the way
// `distance` is the fraction of the way, 0 to 1; for one the shape already
// penetrates where it starts, the separation in metres (0 or below).
struct CastPoint {
    WorldObject* first = nullptr;
    WorldObject* second = nullptr;
    Vector4 position;
    Vector4 normal;
    float distance = 1.0f;
};

// Receives the points of a shape cast in no particular order. Points on
// the way beyond the early-out fraction are not reported; lowering it
// ends the cast sooner.
class CastCollector {
public:
    virtual ~CastCollector() = default;
    virtual void add_point(const CastPoint& point) = 0;
    float early_out_fraction = 1.0f;
};

// Asked by a world before two of its objects touch or overlap, and before a
// ray tests an object. Must not change the world.
class CollisionFilter : public ReferencedObject {
public:
    virtual bool is_collision_enabled(const WorldObject& a, const WorldObject& b) const = 0;
    virtual bool is_ray_enabled(const RayInput& /*input*/, const WorldObject& /*object*/) const {
        return true;
    }
};

enum class MotionType : std::int32_t { dynamic, keyframed, fixed };

class RigidBody;

// A contact point that a step found between two rigid bodies, reported
// before the solver acts on it: the point on the second body, the normal
// from the second towards the first, and the closing speed of the pair
// along the normal (metres per second, positive while they approach).
struct ContactPoint {
    RigidBody* first = nullptr;
    RigidBody* second = nullptr;
    Vector4 position;
    Vector4 normal;
    float projected_speed = 0.0f;
};

// Told of each new contact point of a body it listens to, once per point,
// from inside the world's step.
class ContactListener {
public:
    virtual ~ContactListener() = default;
    virtual void contact_point_added(const ContactPoint& point) = 0;
};

// Told after a step when a body it listens to fell asleep or woke up.
class ActivationListener {
public:
    virtual ~ActivationListener() = default;
    virtual void entity_deactivated(RigidBody& body) = 0;
    virtual void entity_activated(RigidBody& body) = 0;
};

struct RigidBodyInfo {
    Shape* shape = nullptr;
    Vector4 position;
    Quaternion rotation;
    MotionType motion_type = MotionType::dynamic;
    float mass = 0.0f;
    Vector4 center_of_mass;
    Vector4 inertia[3];  // rows of the symmetric tensor
    float linear_damping = 0.0f;
    float angular_damping = 0.05f;
    float friction = 0.5f;
    float restitution = 0.4f;
};

// Bullet's own transform of a body, opaque outside the platform.
struct NativePose;

class RigidBody final : public WorldObject {
public:
    static RigidBody* create(const RigidBodyInfo& info);
    ~RigidBody() override;

    bool is_phantom() const override { return false; }
    Shape* shape() const override { return shape_; }
    MotionType motion_type() const { return motion_type_; }
    // A dynamic body needs the mass properties it was made with (a body
    // made without them stays as it is, reported); the velocities are kept.
    void set_motion_type(MotionType type);
    World* world() const { return world_; }
    // The mass of the mass properties (also while not dynamic).
    float mass() const { return mass_; }
    // 0 while not dynamic.
    float inverse_mass() const;
    // Scales the inertia with the mass; not positive is refused.
    void set_mass(float mass);
    // Rows of the inertia tensor about the centre of mass, world axes.
    void world_inertia(Vector4 (&rows)[3]) const;
    // Moves the centre of mass by the vector (the body's own axes); the
    // body's origin, its velocities and its principal axes stay. Nothing
    // for a vector that is not finite.
    void move_center_of_mass(const Vector4& by);
    // Replaces the principal moments (about the principal frame's axes,
    // principal_frame()); values not positive are refused.
    void set_principal_inertia(float x, float y, float z);
    // The smallest principal moment of inertia.
    float smallest_inertia() const;

    Vector4 position() const;
    Quaternion rotation() const;
    Transform transform() const;
    // Two stages of a walk over many bodies: the line that names the Bullet
    // body, then (once it has come) the line of the placement above.
    void prefetch_native() const { __builtin_prefetch(&body_); }
    void prefetch_transform() const;
    // Once the native line has come: what a force from an effect reads and
    // writes (placement, velocities, inertia, accumulated force).
    void prefetch_motion() const;
    // The setters and pushes below refuse (do nothing for) a value that is
    // not finite: one NaN in a body spreads to every body it touches and
    // to the objects they drive.
    void set_position_and_rotation(const Vector4& position, const Quaternion& rotation);
    Vector4 center_of_mass_world() const;

    Vector4 linear_velocity() const;
    Vector4 angular_velocity() const;
    void set_linear_velocity(const Vector4& velocity);
    void set_angular_velocity(const Vector4& velocity);
    // An impulse at the centre of mass.
    void apply_linear_impulse(const Vector4& impulse);
    void apply_point_impulse(const Vector4& impulse, const Vector4& point);
    void apply_angular_impulse(const Vector4& impulse);
    // Forces act over the next step.
    void apply_force(const Vector4& force);
    void apply_force_at(const Vector4& force, const Vector4& point);
    void apply_torque(const Vector4& torque);

    bool is_active() const;
    // Wakes the body and, when it sleeps, its island (kit_islands.h).
    // Nothing out of a world or for a body that is not dynamic.
    void activate();
    // Puts the body's island to sleep at once, at rest; a contact or a push
    // wakes it. Nothing out of a world, for a body that is not dynamic, or
    // for an island with a body that never sleeps.
    void deactivate();
    // Never falls asleep while set.
    void set_never_deactivate(bool never);
    // Continuous collision for a body faster than the speed per step.
    void set_swept(float speed);

    // The contact points the last step left between this body and other
    // rigid bodies (touching or penetrating): `first` is this body, the
    // position on the other, the normal pointing from the other towards
    // this body, the approach speed along it. Empty out of a world.
    void touching(std::vector<ContactPoint>& out) const;
    // The velocity of the body's material at a world point.
    Vector4 velocity_at(const Vector4& point) const;

    // Listeners are not owned; each is added once and must be removed
    // before it goes.
    void add_contact_listener(ContactListener* listener);
    void remove_contact_listener(ContactListener* listener);
    void add_activation_listener(ActivationListener* listener);
    void remove_activation_listener(ActivationListener* listener);

    // The Bullet body, for the kit's own use, and where its frame (the
    // principal frame at the centre of mass) lies in the body's own.
    btRigidBody* native() const { return body_; }
    // The world pose where Bullet keeps it, for the platform's other kits
    // to copy without a conversion: valid while the body lives; null while
    // the principal frame is offset from the origin (read transform()).
    const NativePose* native_pose() const;
    Transform principal_frame() const;

private:
    friend class World;
    RigidBody() = default;
    // What every step and search reads of each body comes first, together
    // (prefetch_native asks for it).
    btRigidBody* body_ = nullptr;
    World* world_ = nullptr;
    bool offset_ = false;
    // The activity its activation listeners (heard_body) and its island's
    // listeners (heard_island) last heard of, a bit set while active: one
    // byte that the walk after each step compares.
    static constexpr std::uint8_t heard_body = 1;
    static constexpr std::uint8_t heard_island = 2;
    std::uint8_t heard_active_ = heard_body | heard_island;
    bool heard(std::uint8_t who) const { return (heard_active_ & who) != 0; }
    void hear(std::uint8_t who, bool active) {
        heard_active_ = static_cast<std::uint8_t>(active ? heard_active_ | who : heard_active_ & ~who);
    }
    Shape* shape_ = nullptr;
    MotionType motion_type_ = MotionType::dynamic;
    float mass_ = 0.0f;
    float local_inertia_[3] = {0.0f, 0.0f, 0.0f};
    btCollisionShape* placed_ = nullptr;  // the shape in the principal frame, when it needs placing
    // From the body's origin to its principal frame; offset_ tells whether
    // it is other than the identity.
    float principal_[16] = {};
    std::vector<ContactListener*> contact_listeners_;
    std::vector<ActivationListener*> activation_listeners_;
};

// A trigger volume: overlaps, never contacts.
class Phantom final : public WorldObject {
public:
    static Phantom* create(Shape* shape, const Transform& transform);
    ~Phantom() override;

    bool is_phantom() const override { return true; }
    Shape* shape() const override { return shape_; }
    World* world() const { return world_; }
    Transform transform() const;
    void set_transform(const Transform& transform);

    // Every object of its world whose shape now overlaps the phantom's
    // (penetrating, not merely near) and that the world's filter lets
    // through; each once, in the world's order. Nothing out of a world.
    void overlapping(std::vector<WorldObject*>& out) const;
    // Sweeps the phantom's shape from where it stands to `to`, its
    // rotation kept and the phantom left in place: each object of its
    // world that the world's filter lets the phantom touch and that the
    // shape meets on the way goes to `hits` (the shape may already touch
    // it: a fraction of 0); with `start`, each such object the shape
    // penetrates where it stands goes there first. The allowed
    // penetration is how deep the shape may sink before a point counts.
    // Nothing out of a world, or for a shape that is not convex (a list of
    // one convex child counts as that child).
    void linear_cast(const Vector4& to, float allowed_penetration, CastCollector& hits,
                     CastCollector* start) const;

private:
    friend class World;
    Phantom() = default;
    Shape* shape_ = nullptr;
    btCollisionObject* object_ = nullptr;
    World* world_ = nullptr;
};

// Runs at the start of each step of its world, before collisions are
// found and the solver acts (a vehicle's wheels push its chassis there).
class Action : public ReferencedObject {
public:
    virtual void apply(float dt) = 0;
};

struct WorldInfo {
    Vector4 gravity{0.0f, 0.0f, -9.82f, 0.0f};
};

// A released world leaves Bullet's collision machinery, emptied, to the next
// world made, even across a stop and start of the kit; this frees it.
void release_spare_collision_parts();

class World final : public ReferencedObject {
public:
    static World* create(const WorldInfo& info);
    ~World() override;

    // Adds a reference; a body in another world is moved. Null is ignored.
    void add_body(RigidBody* body);
    // Drops the world's reference, after taking out every constraint that
    // names the body; a body of another world is ignored.
    void remove_body(RigidBody* body);
    const std::vector<RigidBody*>& bodies() const { return bodies_; }
    // The same for phantoms.
    void add_phantom(Phantom* phantom);
    void remove_phantom(Phantom* phantom);
    const std::vector<Phantom*>& phantoms() const { return phantoms_; }

    // Adds a reference; a constraint in another world is moved. Nothing
    // for null. A breakable constraint is mended as it comes in.
    void add_constraint(Constraint* constraint);
    // Drops the world's reference; one of another world is ignored.
    void remove_constraint(Constraint* constraint);
    const std::vector<Constraint*>& constraints() const { return constraints_; }

    // Adds a reference; the actions run in the order they were added. An
    // action already here is not added again; null is ignored.
    void add_action(Action* action);
    // Drops the world's reference; an action not here is ignored.
    void remove_action(Action* action);
    const std::vector<Action*>& actions() const { return actions_; }

    // Adds a reference to the new filter, drops the old one's; null lets
    // every pair through.
    void set_collision_filter(CollisionFilter* filter);
    CollisionFilter* collision_filter() const { return filter_; }

    // One simulation step of dt seconds. The constraints' motors and
    // friction are set for it first; new contact points go to the contact
    // listeners of their bodies during it, changes of activity to the
    // activation listeners after it; then broken constraints that ask for
    // it leave the world.
    void step(float dt);

    // Hands every object the ray meets, and the filter lets through, to the
    // collector (an object made of several children may come once per
    // struck child).
    void cast_ray(const RayInput& input, RayCollector& collector) const;
    // Sweeps a sphere of the radius from one point to another and hands the
    // collector each object it touches; the filter is not asked. A radius
    // not above 0 sweeps nothing.
    void sweep_sphere(float radius, const Vector4& from, const Vector4& to, SweepCollector& collector) const;
    // Every object whose broadphase box overlaps the box, in the
    // broadphase's order; out is emptied first. The filter is not asked.
    void query_box(const Vector4& minimum, const Vector4& maximum, std::vector<WorldObject*>& out) const;
    // The same through Bullet's own box test, which query_box matches (the
    // tests hold one to the other).
    void query_box_in_bullet(const Vector4& minimum, const Vector4& maximum,
                             std::vector<WorldObject*>& out) const;
    // Whether the object's shape penetrates the shape placed by the
    // transform (touching within the kit's margins counts). False for an
    // object of another world or a shape the kit cannot test.
    bool penetrates(const WorldObject& object, const Shape& shape, const Transform& transform) const;

    // The bodies of the body's simulation island (kit_islands.h), itself
    // included, in no set order; empty for a body of another world or one
    // that is not dynamic.
    void island_of(const RigidBody& body, std::vector<RigidBody*>& out) const;

    // The world's fixed body (no shape), which constraints may attach to.
    RigidBody* fixed_body() const { return fixed_body_; }
    Vector4 gravity() const;
    // For every body of the world, those in it now included; a vector that
    // is not finite is refused (reported) and the gravity stays.
    void set_gravity(const Vector4& gravity);

    // The Bullet world, for the kit's own use.
    btDiscreteDynamicsWorld* native() const;

private:
    friend class RigidBody;
    friend class Phantom;
    World() = default;
    void report_new_contacts();
    void mark_all_points();
    void report_activity();
    // Islands (kit_islands.h): a dynamic body that came in joins the islands
    // its box reaches; waking and sleeping go island by island.
    void join_islands(RigidBody& body);
    void forget_island_entry(const RigidBody& body);
    void merge_islands(RigidBody& body, RigidBody& other, bool& reached_sleeping);
    void wake_island(RigidBody& body);
    void sleep_island(RigidBody& body);
    void index_islands() const;
    void report_islands(const std::vector<RigidBody*>& changed);
    struct Parts;
    Parts* parts_ = nullptr;
    // Steps ran while no body anywhere heard contacts, leaving their new
    // points unmarked.
    bool points_unmarked_ = false;
    // Inside Bullet's step, where the islands are Bullet's own work.
    bool stepping_ = false;
    std::vector<RigidBody*> bodies_;
    // Where the last body left bodies_: removals search outwards from there.
    int last_removed_ = 0;
    std::vector<Phantom*> phantoms_;
    std::vector<Constraint*> constraints_;
    std::vector<Action*> actions_;
    CollisionFilter* filter_ = nullptr;
    RigidBody* fixed_body_ = nullptr;
};

}  // namespace kvr::rigid_body
