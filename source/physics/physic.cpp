#include "physics/physic.h"

#include <cmath>

#include "physics/body_description.h"
#include "physics/body_template_database.h"
#include "physics/collectors.h"
#include "physics/collision_filter.h"
#include "physics/havok_dummy_animatable.h"
#include "physics/physics_handlers.h"
#include "physics/physics_units.h"
#include "physics/physics_world.h"
#include "physics/timed_deactivation_table.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "utility/system/error.h"

namespace kvr {

namespace rb = rigid_body;
using script::idstring;
using script::interned;

namespace {

rb::MotionType kit_motion(std::int32_t type);

}  // namespace

// ---- Physic

Physic::Physic(const BodyDescription* description, const BodyTemplate& parameters, Object3D* owner)
    : name_(parameters.name), tag_(parameters.tag), parameters_(parameters), description_(description), owner_(owner) {}

Physic::~Physic() = default;

void Physic::attach_kit_object(rb::WorldObject* object, const rb::Shape* shape) {
    kit_object_ = object;
    object->add_property(property_ray_response, parameters_.ray_mode);
    object->set_property(property_unit, reinterpret_cast<std::intptr_t>(unit_));
    object->set_property(property_ray_types, static_cast<std::intptr_t>(parameters_.ray_types));
    bounding_radius_ = 0.0f;
    if (shape != nullptr) {
        rb::Vector4 minimum;
        rb::Vector4 maximum;
        shape->local_bounds(minimum, maximum);
        const float dx = maximum.x - minimum.x;
        const float dy = maximum.y - minimum.y;
        const float dz = maximum.z - minimum.z;
        bounding_radius_ = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) * physics_inverse_scale;
    }
}

void Physic::set_unit(const Unit* unit) {
    unit_ = unit;
    slot_generation_ = 0;
    if (kit_object_ != nullptr)
        kit_object_->set_property(property_unit, reinterpret_cast<std::intptr_t>(unit));
}

void Physic::set_disable_collision_with_unit(const Unit* unit) {
    exempt_unit_ = unit;
    exempt_value_ = unit_script_value(unit);
    if (kit_object_ != nullptr) kit_object_->set_property(property_exempt_unit, reinterpret_cast<std::intptr_t>(unit));
}

void Physic::add_ray_type(idstring name) {
    auto* database = BodyTemplateDatabase::instance();
    if (database == nullptr) return;
    parameters_.ray_types |= BodyTemplateDatabase::ray_type_bit(database->ray_type_index(name));
    if (kit_object_ != nullptr)
        kit_object_->set_property(property_ray_types, static_cast<std::intptr_t>(parameters_.ray_types));
}

void Physic::remove_ray_type(idstring name) {
    auto* database = BodyTemplateDatabase::instance();
    if (database == nullptr) return;
    parameters_.ray_types &= ~BodyTemplateDatabase::ray_type_bit(database->ray_type_index(name));
    if (kit_object_ != nullptr)
        kit_object_->set_property(property_ray_types, static_cast<std::intptr_t>(parameters_.ray_types));
}

bool Physic::has_ray_type(idstring name) const {
    auto* database = BodyTemplateDatabase::instance();
    return database != nullptr &&
           (parameters_.ray_types & BodyTemplateDatabase::ray_type_bit(database->ray_type_index(name))) != 0;
}

idstring Physic::ray_mode() const {
    const std::intptr_t mode = kit_object_ != nullptr ? kit_object_->property(property_ray_response) : 0;
    if (mode == 0) return interned<"block">();
    return mode == ray_pass ? interned<"pass">() : interned<"ignore">();
}

std::int32_t Physic::read_unit_slot() const {
    unit_slot_ = unit_ != nullptr ? kvr::unit_slot(unit_) : -1;
    slot_generation_ = detail::unit_slot_generation;
    return unit_slot_;
}

Vector3 Physic::position() const {
    if (world_ == nullptr && owner_ != nullptr) return owner_->world_position();
    // A body's translation alone: queries ask it of every body they meet.
    if (kit_object_ != nullptr && !kit_object_->is_phantom())
        return from_havok(static_cast<const rb::RigidBody*>(kit_object_)->position());
    const Matrix4 m = kit_transform();
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

GQuat Physic::rotation() const {
    if (world_ == nullptr && owner_ != nullptr) return owner_->world_rotation();
    GQuat q;
    q.set_from_matrix(kit_transform());
    return q;
}

Matrix4 Physic::world_transform() const {
    if (world_ == nullptr && owner_ != nullptr) return owner_->world_transform();
    return kit_transform();
}

OrientedBox Physic::oriented_bounding_box() const {
    OrientedBox box;
    box.axis[0] = {1.0f, 0.0f, 0.0f};
    box.axis[1] = {0.0f, 1.0f, 0.0f};
    box.axis[2] = {0.0f, 0.0f, 1.0f};
    const rb::Shape* shape = kit_object_ != nullptr ? kit_object_->shape() : nullptr;
    if (shape == nullptr || shape->kind() == rb::ShapeKind::empty) {
        box.center = position();
        return box;
    }
    rb::Vector4 minimum;
    rb::Vector4 maximum;
    shape->local_bounds(minimum, maximum);
    const Vector3 centre{(minimum.x + maximum.x) * 50.0f, (minimum.y + maximum.y) * 50.0f,
                         (minimum.z + maximum.z) * 50.0f};
    box.half_size = {(maximum.x - minimum.x) * 50.0f, (maximum.y - minimum.y) * 50.0f,
                     (maximum.z - minimum.z) * 50.0f};
    const Matrix4 m = world_transform();
    box.center = Vector3::transform(centre, m);
    for (int i = 0; i < 3; ++i) box.axis[i] = {m.m[i][0], m.m[i][1], m.m[i][2]};
    return box;
}

void Physic::collect_constrained_bodies(Collector<Body*>& collector) const {
    // Constraints join bodies of one unit: a body without one has none.
    const auto& walk = physics_handlers().constrained_bodies;
    if (unit_ != nullptr && walk) walk(unit_, *this, collector);
}

// ---- Body

Body::Body(const BodyDescription& description, const BodyTemplate& parameters, Object3D* owner)
    : Class(&description, parameters, owner) {
    set_up(description.collision_shape(), &description);
}

Body::Body(rb::Shape* shape, const BodyTemplate& parameters, Object3D* owner) : Class(nullptr, parameters, owner) {
    set_up(shape, nullptr);
}

Body::Body(rb::RigidBody* rigid_body, Object3D* owner) : Class(nullptr, BodyTemplate(), owner) {
    rigid_body_ = rigid_body;
    rigid_body->add_reference();
    attach_kit_object(rigid_body, rigid_body->shape());
    rigid_body->add_property(property_body, reinterpret_cast<std::intptr_t>(this));
    store_pair_record(*this);
}

void Body::set_up(rb::Shape* shape, const BodyDescription* description) {
    if (owner_ == nullptr) throw ErrorWithCStack("[Body] Body without owner");
    rb::RigidBodyInfo info;
    info.shape = shape;
    info.position = to_havok(owner_->world_position());
    info.rotation = to_havok_quaternion(owner_->world_rotation());
    info.linear_damping = parameters_.linear_damping;
    info.angular_damping = parameters_.angular_damping;
    info.friction = parameters_.friction;
    info.restitution = parameters_.restitution;
    const bool fixed_template = parameters_.has(body_flags::fixed);
    if (description != nullptr && !fixed_template) {
        const MassProperties& mass = description->mass_properties();
        const auto& I = mass.inertia;
        const double det = double(I[0].x) * (double(I[1].y) * I[2].z - double(I[1].z) * I[2].y) -
                           double(I[0].y) * (double(I[1].x) * I[2].z - double(I[1].z) * I[2].x) +
                           double(I[0].z) * (double(I[1].x) * I[2].y - double(I[1].y) * I[2].x);
        if (mass.mass < 0.0f || !(std::fabs(det) > 1e-15))
            throw ErrorWithCStack("[Body] Mass properties not valid to create rigid body");
        info.mass = mass.mass;
        info.center_of_mass = mass.center;
        for (int r = 0; r < 3; ++r) info.inertia[r] = mass.inertia[r];
    }
    if (fixed_template) {
        motion_type_ = keyframed;
        pending_motion_type_ = fixed;
    } else if (parameters_.has(body_flags::keyframed)) {
        motion_type_ = keyframed;
    } else {
        motion_type_ = dynamic;
    }
    info.motion_type = motion_type_ == dynamic ? rb::MotionType::dynamic : rb::MotionType::keyframed;
    rigid_body_ = rb::RigidBody::create(info);
    if (rigid_body_ == nullptr) throw ErrorWithCStack("[Body] Mass properties not valid to create rigid body");
    attach_kit_object(rigid_body_, shape);
    rigid_body_->add_property(property_body, reinterpret_cast<std::intptr_t>(this));
    store_pair_record(*this);
    listen_to_kit();
    rigid_body_->set_linear_velocity({});
    rigid_body_->set_angular_velocity({});
    latest_position_ = previous_position_ = owner_->world_position();
    latest_rotation_ = previous_rotation_ = owner_->world_rotation();
    history_time_ = 0.0f;
    if (parameters_.sweep && shape != nullptr)
        make_swept_shape(shape, *rigid_body_, parameters_.sweep_velocity * physics_scale);
}

Body::~Body() {
    if (rigid_body_ != nullptr) {
        TimedDeactivationTable::instance().remove(*this);
        if (world_ != nullptr) world_->remove_body(this);
        forget_kit();
        rigid_body_->remove_property(property_body);
        rigid_body_->remove_property(property_pair_state);
        rb::release(rigid_body_);
    }
}

bool Body::kit_fixed_in_world() const {
    return rigid_body_->motion_type() == rb::MotionType::fixed && rigid_body_->world() != nullptr;
}

void Body::put_kit_body(const Vector3& position, const GQuat& rotation) {
    if (kit_fixed_in_world()) return;
    rigid_body_->set_position_and_rotation(to_havok(position), to_havok_quaternion(rotation));
}

Matrix4 Body::kit_transform() const {
    Matrix4 m;
    from_havok_transform(m, rigid_body_->transform());
    return m;
}

void Body::set_motion_type(std::int32_t type) {
    motion_type_ = type;
    rigid_body_->set_motion_type(kit_motion(type));
    if (type == fixed || type == keyframed) {
        store_pair_record(*this);
        reattach_owner();
    } else {
        // The kit refuses a body without mass; the body stays as the kit has it.
        if (rigid_body_->motion_type() != rb::MotionType::dynamic)
            motion_type_ = rigid_body_->motion_type() == rb::MotionType::fixed ? fixed : keyframed;
        store_pair_record(*this);
        if (motion_type_ != dynamic) return;
        detach_owner();
        // A dynamic body moves its owner from the next step on.
        tell_scene_model(true);
    }
}

void Body::set_keyframed(bool keyframed_on) {
    if (!keyframed_on) {
        set_motion_type(dynamic);
        return;
    }
    motion_type_ = keyframed;
    rigid_body_->set_motion_type(rb::MotionType::keyframed);
    store_pair_record(*this);
    reattach_owner();
}

void Body::detach_owner() {
    if (owner_ == nullptr || owner_->parent() == nullptr || motion_type_ != dynamic || world_ == nullptr) return;
    remembered_parent_ = owner_->parent();
    const Matrix4 world = owner_->world_transform();
    owner_->unlink();
    owner_->set_world_transform(world);
    owner_->update_world_transform();
}

void Body::reattach_owner() {
    if (remembered_parent_ == nullptr) return;
    if (owner_ != nullptr && owner_->parent() == nullptr) {
        const Matrix4 world = owner_->world_transform();
        owner_->set_parent(remembered_parent_);
        owner_->update_world_transform();
        owner_->set_world_transform(world);
        owner_->update_world_transform();
    }
    remembered_parent_ = nullptr;
}

void Body::set_owner(Object3D* owner) {
    reattach_owner();
    owner_ = owner;
    detach_owner();
}

void Body::set_in_world(bool on, bool with_velocity) {
    if (on == (world_ != nullptr)) return;
    if (on) {
        PhysicsWorld* target = PhysicsWorld::current();
        if (target == nullptr) return;
        if (owner_ != nullptr) put_kit_body(owner_->world_position(), owner_->world_rotation());
        target->add_body(this);
        if (pending_motion_type_ != 0) {
            set_motion_type(pending_motion_type_);
            pending_motion_type_ = 0;
        }
        rb::Vector4 linear;
        rb::Vector4 angular;
        if (with_velocity && owner_ != nullptr && motion_type_ == dynamic && history_time_ > 0.00001f) {
            const rb::Vector4 a = to_havok(latest_position_);
            const rb::Vector4 b = to_havok(previous_position_);
            linear = {(a.x - b.x) / history_time_, (a.y - b.y) / history_time_, (a.z - b.z) / history_time_, 0.0f};
            GQuat q = GQuat::multiply(latest_rotation_, GQuat{-previous_rotation_.x, -previous_rotation_.y,
                                                              -previous_rotation_.z, previous_rotation_.w});
            q.normalize();
            if (std::fabs(q.w) < 0.9999f) {
                if (q.w < 0.0f) q = q * -1.0f;
                const float angle = 2.0f * std::acos(std::fabs(q.w));
                Vector3 axis{q.x, q.y, q.z};
                axis = axis.normalized() * (angle / history_time_);
                angular = {axis.x, axis.y, axis.z, 0.0f};
            }
        }
        rigid_body_->set_linear_velocity(linear);
        rigid_body_->set_angular_velocity(angular);
    } else {
        world_->remove_body(this);
    }
    // In or out of the world moves the body across its scene model's
    // physics marker (add_dependencies).
    if (unit_ != nullptr) {
        if (const auto& changed = physics_handlers().scene_model_physics_changed) changed(unit_);
    }
    if (on) {
        detach_owner();
    } else {
        reattach_owner();
    }
    // Whether the model still has work (needs_update) may have changed.
    tell_scene_model(false);
}

void Body::tell_scene_model(bool activated) const {
    if (unit_ == nullptr) return;
    if (const auto& activity = physics_handlers().scene_model_activity) activity(unit_, activated);
}

void Body::replace(Body& other) {
    if (unit_ != other.unit_ || other.world_ == nullptr || world_ != nullptr) return;
    rb::RigidBody& theirs = *other.rigid_body_;
    rigid_body_->set_position_and_rotation(theirs.position(), theirs.rotation());
    rigid_body_->set_angular_velocity(theirs.angular_velocity());
    rigid_body_->set_linear_velocity(theirs.linear_velocity());
    other.reattach_owner();
    PhysicsWorld* target = other.world_;
    target->remove_body(&other);
    target->add_body(this);
    detach_owner();
}

void Body::add_dependencies(std::vector<Animatable*>& update_order) const {
    if (world_ == nullptr) return;
    if (motion_type_ == dynamic) {
        update_order.push_back(&HavokDummyAnimatable::instance());
    } else if (owner_ != nullptr) {
        update_order.push_back(owner_);
    }
}

void Body::add_extra_dependencies(std::vector<Animatable*>& update_order) const {
    if (motion_type_ == dynamic && world_ != nullptr && owner_ != nullptr) update_order.push_back(owner_);
}

void Body::draw_debug(LineObject3D& lines, std::uint32_t colour) {
    if (description_ == nullptr) return;
    description_->draw(Matrix4::from_rotation_translation(rotation(), position()), lines, colour);
}

void Body::draw_debug_state(LineObject3D& lines) {
    if (description_ == nullptr) return;
    std::uint32_t colour;
    if (world_ == nullptr) {
        colour = 0xff808080u;
    } else if (rigid_body_->motion_type() == rb::MotionType::fixed) {
        colour = 0xffffffffu;
    } else if (rigid_body_->motion_type() == rb::MotionType::keyframed && rigid_body_->is_active()) {
        colour = 0xff00ff00u;
    } else {
        colour = rigid_body_->is_active() ? 0xffffff00u : 0x80008080u;
    }
    draw_debug(lines, colour);
}

// ---- Phantom

Phantom::Phantom(const BodyDescription& description, const BodyTemplate& parameters, Object3D* owner)
    : Class(&description, parameters, owner) {
    if (owner_ == nullptr) throw ErrorWithCStack("[Phantom] Phantom without owner");
    rb::Shape* shape = description.collision_shape();
    rb::Transform transform;
    to_havok_transform(transform, owner_->world_transform());
    phantom_ = shape != nullptr ? rb::Phantom::create(shape, transform) : nullptr;
    if (phantom_ == nullptr) throw ErrorWithCStack("[Phantom] Phantom without a shape");
    attach_kit_object(phantom_, shape);
    phantom_->add_property(property_phantom, reinterpret_cast<std::intptr_t>(this));
    latest_position_ = previous_position_ = owner_->world_position();
    previous_rotation_ = owner_->world_rotation();
    if (PhysicsWorld* world = PhysicsWorld::current(); world != nullptr) world->add_phantom(this);
}

Phantom::~Phantom() {
    if (world_ != nullptr) world_->remove_phantom(this);
    phantom_->remove_property(property_phantom);
    rb::release(phantom_);
}

Matrix4 Phantom::kit_transform() const {
    Matrix4 m;
    from_havok_transform(m, phantom_->transform());
    return m;
}

void Phantom::set_in_world(bool on, bool /*with_velocity*/) {
    PhysicsWorld* world = PhysicsWorld::current();
    if (on && world != nullptr) {
        world->add_phantom(this);
    } else if (!on && world_ != nullptr) {
        world_->remove_phantom(this);
    }
}

void Phantom::apply_animation() {
    if (world_ == nullptr || world_->frame_time() == 0.0f || owner_ == nullptr) return;
    if (owner_->world_stamp() == owner_revision_) return;
    rb::Transform transform;
    to_havok_transform(transform, owner_->world_transform());
    phantom_->set_transform(transform);
    owner_revision_ = owner_->world_stamp();
}

void Phantom::add_dependencies(std::vector<Animatable*>& update_order) const {
    if (owner_ != nullptr) update_order.push_back(owner_);
}

void Phantom::draw_debug(LineObject3D& lines, std::uint32_t colour) {
    if (description_ == nullptr || world_ == nullptr) return;
    description_->draw(kit_transform(), lines, colour);
}

void Phantom::draw_debug_state(LineObject3D& lines) { draw_debug(lines, 0xff0000ffu); }

namespace {

template <class T>
std::vector<T> overlapping(const rb::Phantom& phantom, const SlotMask& mask) {
    std::vector<T> found;
    if (phantom.world() == nullptr) return found;
    std::vector<rb::WorldObject*> objects;
    phantom.overlapping(objects);
    VectorCollector<T> out(found);
    Extract<T> extract(out);
    SlotFilter slots(extract, mask);
    CollidableCollector collector(slots);
    collector.add(objects);
    return found;
}

rb::MotionType kit_motion(std::int32_t type) {
    if (type == Body::fixed) return rb::MotionType::fixed;
    return type == Body::keyframed ? rb::MotionType::keyframed : rb::MotionType::dynamic;
}

}  // namespace

std::vector<Body*> Phantom::overlapping_bodies(const SlotMask& mask) const {
    return overlapping<Body*>(*phantom_, mask);
}

std::vector<Phantom*> Phantom::overlapping_phantoms(const SlotMask& mask) const {
    return overlapping<Phantom*>(*phantom_, mask);
}

std::vector<const Unit*> Phantom::overlapping_units(const SlotMask& mask) const {
    return overlapping<const Unit*>(*phantom_, mask);
}

}  // namespace kvr
