// The game's physics objects: Physic, the wrapper of one kit world object
// that the game and scripts hold, and its two kinds, Body (a rigid body that
// is dynamic, keyframed or fixed) and Phantom (a trigger volume).
//
// Each object follows or moves an owner scene object and is in at most one
// physics world. Bodies are made out of any world and enter one through
// set_in_world (or the world's add_body); a phantom joins the current world
// when it is made. The kit object carries the object's properties
// (collision_filter.h: key 0 the Body, 1 the Phantom, 3 the ray mode, and
// copies of the unit and the ray types, which set_unit and the ray-type
// setters keep in step).
//
// Motion types: 1 dynamic (the body moves its owner; while in a world the
// owner is taken out from under its parent and put back when the body
// leaves), 2 keyframed (the owner moves the body), 3 fixed. A body whose
// template says fixed stays keyframed until it first enters a world. The
// world's fixed body wraps the kit world's own and has motion type 0, none
// of the three.
//
// The owner is never null for a phantom or a dynamic body (their
// synchronisation reads it); the unit is an opaque pointer that only the
// units read. The per-frame synchronisation and the motion commands are in
// body_motion.cpp; descriptions in body_description.h; the script members
// in physic_members.cpp; a body's reactions to contacts, water and waking
// (effects, and what its unit hears, through physics_handlers.h) in
// body_events.cpp.
//
// Failures: a non-fixed body from a description whose mass properties are
// not valid throws kvr::ErrorWithCStack "[Body] Mass properties not valid to
// create rigid body" and leaves nothing behind; a phantom without owner
// throws "[Phantom] Phantom without owner". Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "animation/animatable.h"
#include "physics/body_template.h"
#include "physics/collectors.h"
#include "platform/rigid_body/kit_world.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

namespace script {
class ScriptVector;
}  // namespace script

namespace rigid_body {
class Phantom;
class RigidBody;
class Shape;
class WorldObject;
}  // namespace rigid_body

class Body;
class BodyDescription;
class LandscapeInterface;
class LineObject3D;
class Object3D;
class PhysicsWorld;
class Unit;
template <class T>
class Collector;

struct OrientedBox {
    Vector3 center;
    Vector3 axis[3];
    Vector3 half_size;
};

class Physic : public Class<Physic, Animatable, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x7e054d50;
    static constexpr std::string_view script_name = "Physic";
    static constexpr bool archived = false;
    // The members every physics object shares (physic_members.cpp).
    static void register_members(script::MemberSet& set);

    ~Physic() override;

    // Below, once both classes are known.
    bool is_body() const;
    bool is_phantom() const;

    virtual void set_owner(Object3D* owner) { owner_ = owner; }
    // The description's shapes as lines in a 32-bit ARGB colour.
    virtual void draw_debug(LineObject3D& lines, std::uint32_t colour) = 0;
    // draw_debug in the colour of the object's state.
    virtual void draw_debug_state(LineObject3D& lines) = 0;
    virtual void set_in_world(bool on, bool with_velocity) = 0;

    script::idstring name() const { return name_; }
    void set_name(script::idstring name) { name_ = name; }
    Object3D* owner() const { return owner_; }
    PhysicsWorld* world() const { return world_; }
    bool in_world() const { return world_ != nullptr; }
    const Unit* unit() const { return unit_; }
    void set_unit(const Unit* unit);
    // The unit's slot as the slot lookup gives it (-1 without a unit), kept
    // until some unit's slot changes: searches test it for thousands of
    // bodies without reading their units.
    std::int32_t unit_slot() const {
        return slot_generation_ == detail::unit_slot_generation ? unit_slot_ : read_unit_slot();
    }
    script::idstring tag() const { return tag_; }
    void set_tag(script::idstring tag) { tag_ = tag; }
    // The unit whose bodies this one does not touch; null once that unit
    // is destroyed, so that a new unit at its address is not taken for it.
    const Unit* collision_exempt_unit() const {
        return exempt_unit_ != nullptr && (exempt_value_.is_void() || exempt_value_.to_bool()) ? exempt_unit_
                                                                                               : nullptr;
    }
    void set_disable_collision_with_unit(const Unit* unit);
    const BodyTemplate& parameters() const { return parameters_; }
    const BodyDescription* body_description() const { return description_; }
    float bounding_radius() const { return bounding_radius_; }
    rigid_body::WorldObject* kit_object() const { return kit_object_; }
    // Asks for the lines a search reads of the body, a stretch ahead of a
    // walk over thousands.
    void prefetch_search_state() const {
        __builtin_prefetch(&kit_object_);
        __builtin_prefetch(&world_);
    }

    // Ray types by name (numbered by the body-template database).
    void add_ray_type(script::idstring name);
    void remove_ray_type(script::idstring name);
    bool has_ray_type(script::idstring name) const;
    // "block", "pass" or "ignore", from the kit object's property.
    script::idstring ray_mode() const;

    // Placement, engine units: from the owner while out of a world, else
    // from the kit object.
    Vector3 position() const;
    GQuat rotation() const;
    Matrix4 world_transform() const;
    OrientedBox oriented_bounding_box() const;

    // Every other body reached from this one through its unit's enabled
    // constraints (physics_handlers().constrained_bodies); none without a
    // unit.
    void collect_constrained_bodies(Collector<Body*>& collector) const;

    // For the physics world only.
    void set_world(PhysicsWorld* world) { world_ = world; }

protected:
    Physic(const BodyDescription* description, const BodyTemplate& parameters, Object3D* owner);
    // Stores the kit object, its ray-mode property and the bounding radius.
    void attach_kit_object(rigid_body::WorldObject* object, const rigid_body::Shape* shape);
    // The kit object's transform, engine units (translation times 100).
    virtual Matrix4 kit_transform() const = 0;

private:
    std::int32_t read_unit_slot() const;

protected:

    // What a moving body's step reads comes last, next to Body's own step
    // fields: thousands of bodies a step each touch few cache lines. The
    // template's tail (the velocity limits) leads into them.
    script::idstring name_;
    script::idstring tag_;
    float bounding_radius_ = 0.0f;
    float surface_area_ = -1.0f;
    // The owner's last two poses, which give a body entering a world its
    // owner's velocity; the latest is a keyframed body's reference pose.
    Vector3 latest_position_;
    Vector3 previous_position_;
    GQuat latest_rotation_;
    GQuat previous_rotation_;
    float history_time_ = 0.0f;
    BodyTemplate parameters_;
    rigid_body::WorldObject* kit_object_ = nullptr;
    const BodyDescription* description_ = nullptr;
    PhysicsWorld* world_ = nullptr;
    const Unit* unit_ = nullptr;
    Object3D* owner_ = nullptr;
    const Unit* exempt_unit_ = nullptr;
    // The exempt unit's script value, which notices its end (void where
    // units have none: then the address alone stands for the unit).
    script::ScriptValue exempt_value_;
    mutable std::int32_t unit_slot_ = -1;
    mutable std::uint32_t slot_generation_ = 0;
    std::uint32_t owner_revision_ = 0;
};

class Body final : public Class<Body, Physic, rigid_body::ContactListener, rigid_body::ActivationListener> {
public:
    static constexpr std::uint32_t class_id = 0x4a666905;
    static constexpr std::string_view script_name = "Body";
    // Physic's members, then the body's own (physic_members.cpp).
    static void register_members(script::MemberSet& set);

    enum MotionType : std::int32_t { none = 0, dynamic = 1, keyframed = 2, fixed = 3 };

    // From a description (its shape and mass properties).
    Body(const BodyDescription& description, const BodyTemplate& parameters, Object3D* owner);
    // From a ready shape without mass properties (a landscape's).
    Body(rigid_body::Shape* shape, const BodyTemplate& parameters, Object3D* owner);
    // Around a kit world's fixed body (the level's world body).
    Body(rigid_body::RigidBody* rigid_body, Object3D* owner);
    ~Body() override;

    rigid_body::RigidBody* rigid_body() const { return rigid_body_; }
    // Asks for the lines an effect's step reads of the body (its own, not
    // the kit's; the first holds the class table), a stretch ahead of a
    // walk over thousands.
    void prefetch_step_state() const {
        __builtin_prefetch(this);
        __builtin_prefetch(&kit_object_);
        __builtin_prefetch(&rigid_body_);
        __builtin_prefetch(&water_surface_);
    }
    // The landscape the body was made for (landscape.h); null for others.
    LandscapeInterface* landscape() const { return landscape_; }
    void set_landscape(LandscapeInterface* landscape) { landscape_ = landscape; }
    // The same, for a view of the landscape that the body keeps.
    void keep_landscape(std::shared_ptr<LandscapeInterface> landscape) {
        kept_landscape_ = std::move(landscape);
        landscape_ = kept_landscape_.get();
    }
    std::int32_t motion_type() const { return motion_type_; }
    bool is_dynamic() const { return motion_type_ == dynamic; }
    bool is_keyframed() const { return motion_type_ == keyframed; }
    bool is_fixed() const { return motion_type_ == fixed; }
    void set_motion_type(std::int32_t type);
    void set_dynamic() { set_motion_type(dynamic); }
    void set_fixed() { set_motion_type(fixed); }
    // With a false first value: dynamic; else keyframed.
    void set_keyframed(bool keyframed_on = true);
    void set_keyframed_by(const script::ArgumentList& values) {
        set_keyframed(values.empty() || values.front().to_bool());
    }
    // In a world; switching on gives the body its owner's last velocity.
    void set_enabled(bool on) { set_in_world(on, true); }
    void enable_with_no_velocity() { set_in_world(true, false); }

    void set_owner(Object3D* owner) override;
    void draw_debug(LineObject3D& lines, std::uint32_t colour) override;
    void draw_debug_state(LineObject3D& lines) override;
    // Entering takes a pending motion type and, when asked, the velocity
    // the owner had over its last frame.
    void set_in_world(bool on, bool with_velocity) override;
    // This body takes the other's place in its world, pose and velocities.
    void replace(Body& other);
    // Nothing for null.
    void replace_with(Body* other) {
        if (other != nullptr) replace(*other);
    }

    // Animation pass: keyframed bodies follow their owner, dynamic ones
    // write to it (body_motion.cpp).
    void apply_animation() override;
    void add_dependencies(std::vector<Animatable*>& update_order) const override;
    void add_extra_dependencies(std::vector<Animatable*>& update_order) const override;

    // Script forms: a new vector of the constrained bodies, which the
    // script owns; the landscape object, void for an ordinary body.
    script::ScriptVector* constrained_bodies_vector() const;
    script::ScriptValue landscape_value() const;

    // Immediate synchronisation (a scene model switched active).
    void sync_with_owner();
    void follow_owner();
    void write_to_owner();
    void write_to_owner_now();
    void move_to_owner();
    void set_network_state(const Vector3& position, const GQuat& rotation, const Vector3& linear_velocity,
                           const Vector3& angular_velocity, float time, std::uint16_t sequence);
    void restore_state(const Vector3& position, const GQuat& rotation, const Vector3& linear_velocity,
                       const Vector3& angular_velocity);
    void apply_network_state();
    // The time and datagram number of the last network state (the lowest
    // float and 0 before the first), by which older states are refused.
    float network_time() const { return state_time_; }
    std::uint16_t network_sequence() const { return state_sequence_; }
    // Whether the body's state travels (its description's synchronized flag).
    bool synchronized() const;
    // Where the body was when its state was last collected for sending.
    const Vector3& last_sent_position() const { return last_sent_position_; }
    void set_last_sent_position(const Vector3& position) { last_sent_position_ = position; }
    bool network_driven() const { return network_driven_; }
    // A received network state waits to be applied.
    bool state_pending() const { return state_pending_; }
    // Awake in its kit world (false out of one).
    bool awake() const;
    // The kit's angular velocity as it reports it (radians per second, not
    // scaled); zero out of a world.
    Vector3 angular_velocity() const;
    // The motion type that entering a world takes; 0 when none waits.
    std::int32_t pending_motion_type() const { return pending_motion_type_; }
    // The motion type the body takes when it next enters a world (a save
    // game's body that comes back out of one keeps its type this way).
    void set_pending_motion_type(std::int32_t type) { pending_motion_type_ = type; }
    // A dynamic body in a world falls asleep now (physics effects freeze
    // what lies out of sight); a contact or a push wakes it.
    void deactivate();
    std::int32_t keyframe_rest_counter() const { return rest_counter_; }

    // Commands: forces and impulses in kit units, points and velocities in
    // engine units. Forces, torques, impulses and accelerations act only on
    // a dynamic body in a world while the game clock runs; pushes ignore
    // the clock.
    void add_force(const Vector3& force);
    void add_force_at(const Vector3& force, const Vector3& point);
    void apply_torque(const Vector3& torque);
    void apply_linear_impulse(const Vector3& impulse);
    void apply_linear_impulse_at(const Vector3& impulse, const Vector3& point);
    void apply_angular_impulse(const Vector3& impulse);
    void apply_acceleration(const Vector3& acceleration);
    void apply_acceleration_at(const Vector3& acceleration, const Vector3& point);
    void apply_angular_acceleration(const Vector3& acceleration);
    void push(float mass, const Vector3& velocity);
    void push_at(float mass, const Vector3& velocity, const Vector3& point);
    void set_velocity(const Vector3& velocity);
    // The angular acceleration (rad/s^2) a torque (N m, world axes) gives
    // the body; zero out of a world or for a tensor that cannot be inverted.
    Vector3 angular_acceleration_of(const Vector3& torque) const;
    // The same for a world inertia already read (the rows of the symmetric
    // tensor), and the torque that gives an angular acceleration.
    static Vector3 angular_acceleration_of(const rigid_body::Vector4 (&inertia)[3], const Vector3& torque);
    static Vector3 torque_of(const rigid_body::Vector4 (&inertia)[3], const Vector3& acceleration);
    void set_angular_velocity(const Vector3& velocity);
    void set_position(const Vector3& position);
    void set_mass(float mass);
    float mass() const;
    Vector3 velocity() const;
    Vector3 center_of_mass() const;
    // Cubic engine units; 0 without a description.
    float volume() const;
    float surface_area();
    // Keeps the body awake for that many seconds of the game timer, through
    // the timed deactivation table; a negative duration takes it out.
    void keep_active(float duration);
    // Its own mass and that of every body joined to it (keyframed ones
    // not counted).
    float constrained_mass() const;

    // Reactions to contacts, water and waking (body_events.cpp). Effect
    // names are looked up when first needed; a tag that is not empty
    // tells the unit's scripts.
    void set_collision_effect(script::idstring name);
    void set_collision_effect_filter(float speed) { parameters_.collision.effect_filter = speed; }
    void set_collision_effect_quiet_time(float seconds) { parameters_.collision.effect_quiet_time = seconds; }
    void set_collision_script_tag(script::idstring tag);
    void set_collision_script_filter(float speed) { parameters_.collision.script_filter = speed; }
    void set_collision_script_quiet_time(float seconds) { parameters_.collision.script_quiet_time = seconds; }
    void set_enter_water_effect(script::idstring name);
    void set_enter_water_effect_filter(float speed) { parameters_.enter_water.effect_filter = speed; }
    void set_enter_water_script_tag(script::idstring tag) { parameters_.enter_water.script_tag = tag; }
    void set_enter_water_script_filter(float speed) { parameters_.enter_water.script_filter = speed; }
    void set_exit_water_effect(script::idstring name);
    void set_exit_water_effect_filter(float speed) { parameters_.exit_water.effect_filter = speed; }
    void set_exit_water_script_tag(script::idstring tag) { parameters_.exit_water.script_tag = tag; }
    void set_exit_water_script_filter(float speed) { parameters_.exit_water.script_filter = speed; }
    script::idstring activate_tag() const { return parameters_.activate_tag; }
    script::idstring deactivate_tag() const { return parameters_.deactivate_tag; }
    // The immersion given on entering the water; 0 out of it.
    float in_water() const { return immersion_; }

    // The contacts the last physics step left on the body (touching or
    // penetrating another body): where (on the other), the normal towards
    // this body, the other's velocity there relative to this body's (engine
    // units), the other body. Empty out of a world.
    struct Contact {
        Vector3 position;
        Vector3 normal;
        Vector3 velocity;
        Body* other = nullptr;
    };
    std::vector<Contact> contacts() const;

    // Events (body_events.cpp). A unit's mover touched the body at a point
    // with a normal (engine units).
    void mover_contact(const Unit* unit, const Vector3& position, const Vector3& normal);
    // What the water action found: immersion 0 out of the water; a null
    // point, vector or surface keeps the stored one.
    void water_update(float immersion, const Vector3* contact_point, const Vector3* water_vector,
                      const script::idstring* surface);
    // The kit's notifications during and after its steps.
    void contact_point_added(const rigid_body::ContactPoint& point) override;
    void entity_deactivated(rigid_body::RigidBody& body) override;
    void entity_activated(rigid_body::RigidBody& body) override;
    // Whether the kit tells the body of its contacts: while it has a
    // collision effect (found or still to be looked up) or script tag.
    bool hears_contacts() const { return hears_contacts_; }

    // The game clock's step and time are read through this hook, so that
    // tests can run bodies on a clock of their own; the physics subsystem
    // points it at the "game" timer while the engine runs. Null reads a step
    // of 1/30 s (so commands act) and time 0.
    using GameClock = float (*)();
    static void set_game_clock(GameClock delta, GameClock time);
    static float game_delta();
    static float game_time();

private:
    void set_up(rigid_body::Shape* shape, const BodyDescription* description);
    void detach_owner();
    void reattach_owner();
    // The unit's scene model (if any) is marked active, or recomputes
    // whether it is (physics_handlers.h).
    void tell_scene_model(bool activated) const;
    void put_kit_body(const Vector3& position, const GQuat& rotation);
    // Rotation and position, extrapolated by the world's remainder.
    void extrapolated_pose(GQuat& rotation, Vector3& position) const;
    void write_pose_to_owner(const GQuat& rotation, const Vector3& position);
    bool kit_fixed_in_world() const;
    bool commands_act() const;
    Matrix4 kit_transform() const override;

    // The step's fields first, after Physic's (see there): the motion,
    // the water state and the keep-awake time.
    rigid_body::RigidBody* rigid_body_ = nullptr;
    std::int32_t motion_type_ = none;
    bool network_driven_ = false;
    bool state_pending_ = false;
    bool hears_contacts_ = false;
    float immersion_ = 0.0f;
    float keep_active_until_ = 0.0f;
    std::int32_t keep_active_slot_ = -1;
    Vector3 water_point_;
    Vector3 water_vector_;
    script::idstring water_surface_;
    Object3D* remembered_parent_ = nullptr;
    std::int32_t pending_motion_type_ = 0;
    std::int32_t rest_counter_ = 0;
    Vector3 state_position_;
    GQuat state_rotation_;
    Vector3 state_linear_velocity_;
    Vector3 state_angular_velocity_;
    float state_time_ = -3.4028235e38f;
    std::uint16_t state_sequence_ = 0;
    Vector3 last_sent_position_;
    std::int32_t blend_frames_ = 0;
    // keep_active_until_ and keep_active_slot_ (above): the game time the
    // body is kept awake until, and its place in the timed deactivation
    // table (-1: not there).
    friend class TimedDeactivationTable;

    // The other body of a quiet entry is named by its serial, not its
    // address: a body made where an ended one was is another body. Movers
    // have no body and share serial 0.
    struct QuietEntry {
        std::uint64_t other;
        float time;
    };
    static std::uint64_t next_serial() {
        static std::uint64_t last = 0;
        return ++last;
    }
    const std::uint64_t serial_ = next_serial();
    // Registers the body with its kit body (body_events.cpp).
    void listen_to_kit();
    void forget_kit();
    void update_contact_hearing();
    void collided(const Unit* other_unit, const Body* other_body, const Vector3& position,
                  const Vector3& normal, float speed, bool effect_allowed);
    void activity_changed(bool activated);
    std::vector<QuietEntry> effect_quiet_;
    std::vector<QuietEntry> script_quiet_;
    LandscapeInterface* landscape_ = nullptr;
    std::shared_ptr<LandscapeInterface> kept_landscape_;
};

class Phantom final : public Class<Phantom, Physic> {
public:
    static constexpr std::uint32_t class_id = 0xf0a43d6e;
    static constexpr std::string_view script_name = "Phantom";
    // Physic's members, then the phantom's own (physic_members.cpp).
    static void register_members(script::MemberSet& set);

    // Joins the current physics world at once, when there is one.
    Phantom(const BodyDescription& description, const BodyTemplate& parameters, Object3D* owner);
    ~Phantom() override;

    rigid_body::Phantom* kit_phantom() const { return phantom_; }

    void draw_debug(LineObject3D& lines, std::uint32_t colour) override;
    void draw_debug_state(LineObject3D& lines) override;
    // Joins or leaves the current physics world.
    void set_in_world(bool on, bool with_velocity) override;
    void set_enabled(bool on) { set_in_world(on, false); }
    // Follows the owner when it moved (only in a world, not while paused).
    void apply_animation() override;
    void add_dependencies(std::vector<Animatable*>& update_order) const override;

    // What overlaps the phantom now, each once, kept to the units in the
    // slot mask (objects of no unit never pass). Empty out of a world.
    std::vector<Body*> overlapping_bodies(const SlotMask& mask) const;
    std::vector<Phantom*> overlapping_phantoms(const SlotMask& mask) const;
    std::vector<const Unit*> overlapping_units(const SlotMask& mask) const;
    // The same as new vectors that the script owns, the mask made of slot
    // values (SlotMask::from_script_values).
    script::ScriptVector* overlapping_bodies_vector(const script::ArgumentList& slots) const;
    script::ScriptVector* overlapping_phantoms_vector(const script::ArgumentList& slots) const;
    script::ScriptVector* overlapping_units_vector(const script::ArgumentList& slots) const;

private:
    Matrix4 kit_transform() const override;
    rigid_body::Phantom* phantom_ = nullptr;
};

inline bool Physic::is_body() const { return type_id() == Body::class_id; }
inline bool Physic::is_phantom() const { return type_id() == Phantom::class_id; }

}  // namespace kvr
