// A unit's motion: its transform and the frame's transform step, its
// movers, velocity, pushes, forces, mass, bodies, constraints, the
// callbacks of its bodies and its water state.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "game/units/movers/mover.h"
#include "game/units/unit.h"
#include "physics/body_description.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/raycast.h"
#include "render/surfaces/water_surface.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_animator.h"
#include "scene/model/scene_model_definition.h"
#include "scene/object_3d.h"
#include "script/libraries/timer_manager.h"
#include "script/member_conversion.h"
#include "script/script_warning.h"

namespace kvr {

namespace {

constexpr float degrees = 0.017453292f;
// Below this distance on every axis a request counts as none.
constexpr float request_tolerance = 0.1f;
constexpr float turn_tolerance = 0.0001f;
constexpr float random_spin_step = 0.00019175345f;  // 2 pi / 32767
constexpr float random_scale = 0.00006103702f;      // 2 / 32767

Vector3 translation_of(const Matrix4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

GQuat rotation_of(const Matrix4& m) {
    GQuat q;
    q.set_from_matrix(m);
    return q;
}

bool within(const Vector3& a, const Vector3& b, float tolerance) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.z - b.z) <= tolerance;
}

Vector3 unit_or_up(const Vector3& d) {
    const float squared = d.length_squared();
    return squared < 0.0001f ? Vector3{0.0f, 0.0f, 1.0f} : d / std::sqrt(squared);
}

// The mover's share of a push by an object of mass m moving at v; none
// when the two masses sum to nothing (a mover of mass 0 pushed by 0, or a
// script's negative mass), which would make the velocity NaN or endless.
void push_mover(Mover* mover, float m, const Vector3& v) {
    if (mover == nullptr) return;
    const float share = 2.0f * m / (m + mover->mass);
    if (std::isfinite(share)) mover->velocity = mover->velocity + v * share;
}

// A force's acceleration of the mover; none for a mover without mass (a
// type's mover of mass 0), which no force can move by a finite amount.
void force_mover(Mover* mover, const Vector3& f) {
    if (mover != nullptr && mover->mass > 0.0f) mover->acceleration = mover->acceleration + f / mover->mass;
}

// One draw of 0..32767, the C runtime's range that the push formulas scale
// by, whatever this library's RAND_MAX (glibc's is 2^31 - 1).
int draw() { return std::rand() % 32768; }

// A vector of three successive random values, z from the first.
Vector3 random_vector(float speed) {
    const float s = speed * random_scale;
    const int r1 = draw();
    const int r2 = draw();
    const int r3 = draw();
    return {static_cast<float>(r3 - 16383) * s, static_cast<float>(r2 - 16383) * s,
            static_cast<float>(r1 - 16383) * s};
}

script::ScriptValue text_of(script::idstring name) { return script::ScriptValue::from_string(name.text()); }

// The slot test of contacts: a unit without a slot counts only for a
// record that takes every slot.
bool slot_passes(const SlotMask& mask, const Unit& unit) {
    const std::int32_t slot = unit.slot();
    return slot >= 0 && slot < SlotMask::slot_count ? mask.test(slot) : mask == SlotMask::all();
}

}  // namespace

// --- Transform -------------------------------------------------------------------

bool Unit::transform_driven() const {
    return active_mover_ != nullptr || (scene_model_ != nullptr && scene_model_->animator() != nullptr);
}

Matrix4 Unit::world_matrix() const {
    const Object3D* root = scene_model_ != nullptr ? scene_model_->root() : nullptr;
    if (transform_driven() && !(link_parent_ != nullptr && attached_)) {
        return Matrix4::from_rotation_translation(requested_rotation_, requested_position_);
    }
    // Without an orientation object nothing of the model places the unit:
    // it is where it was put.
    return root != nullptr ? root->world_transform()
                           : Matrix4::from_rotation_translation(requested_rotation_, requested_position_);
}

// The translation of world_matrix() without building it: every moving
// unit's bounds test reads it each frame.
Vector3 Unit::world_position() const {
    if (transform_driven() && !(link_parent_ != nullptr && attached_)) return requested_position_;
    const Object3D* root = scene_model_ != nullptr ? scene_model_->root() : nullptr;
    return root != nullptr ? root->world_position() : requested_position_;
}

GQuat Unit::world_rotation() const { return rotation_of(world_matrix()); }

void Unit::assign_position(const Vector3& p) {
    Object3D* root = scene_model_ != nullptr ? scene_model_->root() : nullptr;
    if (!transform_driven() && root != nullptr) {
        scene_model_->request_update(1);
        Matrix4 local = root->local_transform();
        local.m[3][0] = p.x;
        local.m[3][1] = p.y;
        local.m[3][2] = p.z;
        root->set_local_transform(local);
    }
    requested_position_ = p;
}

void Unit::move(const Vector3& offset) { assign_position(requested_position_ + offset); }

void Unit::assign_rotation(const GQuat& q) {
    Object3D* root = scene_model_ != nullptr ? scene_model_->root() : nullptr;
    if (!transform_driven() && root != nullptr) {
        scene_model_->request_update(1);
        Matrix4 local = q.to_matrix();
        const Matrix4& old = root->local_transform();
        for (int c = 0; c < 3; ++c) local.m[3][c] = old.m[3][c];
        root->set_local_transform(local);
    }
    requested_rotation_ = q;
}

void Unit::rotate_with(const GQuat& q) { assign_rotation(GQuat::multiply(requested_rotation_, q)); }

void Unit::set_position(const Vector3& p) {
    Object3D* root = scene_model_ != nullptr ? scene_model_->root() : nullptr;
    if (root != nullptr && (!transform_driven() || (link_parent_ != nullptr && attached_))) {
        scene_model_->request_update(1);
        Matrix4 world = root->world_transform();
        world.m[3][0] = p.x;
        world.m[3][1] = p.y;
        world.m[3][2] = p.z;
        root->set_world_transform(world);
        // Current at once: a set_rotation or position read in the same frame
        // starts from here, not from the last frame's place.
        root->update_world_transform();
        requested_position_ = translation_of(root->local_transform());
        return;
    }
    assign_position(p);
}

void Unit::set_rotation(const GQuat& q) {
    Object3D* root = scene_model_ != nullptr ? scene_model_->root() : nullptr;
    if (root != nullptr && (!transform_driven() || (link_parent_ != nullptr && attached_))) {
        scene_model_->request_update(1);
        Matrix4 world = q.to_matrix();
        const Matrix4& old = root->world_transform();
        for (int c = 0; c < 3; ++c) world.m[3][c] = old.m[3][c];
        root->set_world_transform(world);
        root->update_world_transform();
        requested_rotation_ = rotation_of(root->local_transform());
        return;
    }
    assign_rotation(q);
}

void Unit::warp_to(const GQuat& q, const Vector3& p) {
    requested_position_ = p;
    requested_rotation_ = q;
    warp_pending_ = true;
}

void Unit::warp_to_floor(const GQuat& q, const Vector3& p) {
    if (active_mover_ != nullptr) {
        // A mover moves nothing without time: the unit ends exactly at p.
        Mover& mover = *active_mover_;
        mover.position = p + Vector3{0.0f, 0.0f, mover_height_};
        mover.update(0.0f, {0.0f, 0.0f, -2.0f * mover_height_}, requested_rotation_);
        requested_position_ = mover.position - Vector3{0.0f, 0.0f, mover_height_};
    } else {
        RaycastParameters ray;
        ray.set_ray(p + Vector3{0.0f, 0.0f, 100.0f}, p - Vector3{0.0f, 0.0f, 200.0f});
        const RaycastHit hit = ray.cast();
        requested_position_ = hit.hit ? hit.position : p;
    }
    requested_rotation_ = q;
    warp_pending_ = true;
}

void Unit::set_driving(const std::string& mode) {
    if (mode == "animation") {
        driving_mode_ = driven_by_animation;
    } else if (mode == "script") {
        driving_mode_ = driven_by_script;
    } else if (mode == "orientation_object" && scene_model_ != nullptr && scene_model_->root() != nullptr) {
        driving_mode_ = driven_by_orientation_object;
    }
}

namespace {

void mark_released(Unit& unit) {
    unit.stir();
    if (unit.scene_model_ != nullptr) unit.scene_model_->mark_bodies_dirty();
    for (Unit* child : unit.linked_units_) mark_released(*child);
}

}  // namespace

void Unit::release_animation() {
    if (scene_model_ != nullptr) {
        for (const std::unique_ptr<Body>& body : scene_model_->bodies()) {
            if (body) body->set_motion_type(Body::dynamic);
        }
        // The bodies take over from their objects at the next update.
        scene_model_->request_update(1);
    }
    mark_released(*this);
    driving_mode_ = driven_by_script;
}

void Unit::frame_transform() {
    SceneModel* model = scene_model_;
    Object3D* root = model != nullptr ? model->root() : nullptr;
    const bool linked_and_attached = link_parent_ != nullptr && attached_;
    if (driving_mode_ == driven_by_orientation_object && root != nullptr) {
        // Nothing requested this frame: the orientation object leads.
        const Matrix4& local = root->local_transform();
        if (within(requested_position_, position_, request_tolerance)) requested_position_ = translation_of(local);
        if (!GQuat::differs(requested_rotation_, rotation_, turn_tolerance)) requested_rotation_ = rotation_of(local);
    }
    Mover* mover = active_mover_;
    if (mover != nullptr && !warp_pending_ && !linked_and_attached) {
        const Vector3 d{requested_position_.x - mover->position.x, requested_position_.y - mover->position.y,
                        requested_position_.z + mover_height_ - mover->position.z};
        mover->update(timer_ != nullptr ? timer_->delta_time() : 0.0f, d, requested_rotation_);
        position_ = requested_position_ = mover->position - Vector3{0.0f, 0.0f, mover_height_};
        requested_rotation_ = mover->rotation;
        airborne_count_ = mover->is_standing() ? 0 : airborne_count_ + 1;
    } else {
        position_ = requested_position_;
        if (mover != nullptr && !linked_and_attached) mover->position = position_ + Vector3{0.0f, 0.0f, mover_height_};
        warp_pending_ = false;
    }
    requested_rotation_.normalize();
    rotation_ = requested_rotation_;

    if (model == nullptr) return;
    animation::SceneModelAnimator* animator = model->animator();
    const bool bound = animator != nullptr && animator->bound();
    if (bound) {
        const Vector3 root_position = animator->root_position();
        if (!within(position_, root_position, request_tolerance)) animator->translate(position_ - root_position);
        GQuat turn = animator->root_rotation();
        if (GQuat::differs(turn, rotation_, turn_tolerance)) {
            turn.invert();
            animator->rotate(GQuat::multiply(turn, rotation_));
        }
    }
    // A root that no animation poses stays where the unit is: the next
    // frame reads its orientation object back as the unit's place.
    if (root != nullptr && (!bound || !animator->animates_root()))
        root->set_local_transform(Matrix4::from_rotation_translation(rotation_, position_));
    // The model's pass places its objects (and keyframed bodies) this frame.
    model->request_update(1);
}

// --- Movers ----------------------------------------------------------------------

void Unit::add_mover(std::unique_ptr<Mover> mover, float height_offset) {
    if (!mover) return;
    Mover* added = mover.release();
    movers_.emplace_back(added, height_offset);
    if (movers_.size() == 1) {
        active_mover_ = selected_mover_ = added;
        mover_height_ = height_offset;
        refresh_update_state();
    }
}

namespace {

const std::pair<Mover*, float>* mover_entry(const std::vector<std::pair<Mover*, float>>& movers,
                                            script::idstring name) {
    for (auto it = movers.rbegin(); it != movers.rend(); ++it) {
        if (it->first->name == name) return &*it;
    }
    return nullptr;
}

}  // namespace

void Unit::say_unnamed(std::string_view kind, idstring name, std::string_view call, std::string_view instead,
                       const std::vector<std::string_view>& known) const {
    script::say_not_found("Unit", call, kind, name.text(), "the unit \"" + this->name().text() + "\"", known,
                          instead);
}

namespace {

std::vector<std::string_view> mover_names(const std::vector<std::pair<Mover*, float>>& movers) {
    std::vector<std::string_view> names;
    for (const auto& [mover, height] : movers) names.push_back(mover->name.text());
    return names;
}

}  // namespace

Mover* Unit::mover_by_name(idstring name) const {
    const auto* entry = mover_entry(movers_, name);
    if (entry == nullptr)
        say_unnamed("mover", name, "mover_by_name", "the answer is void", mover_names(movers_));
    return entry != nullptr ? entry->first : nullptr;
}

script::ScriptValue Unit::can_activate_mover(idstring name, float max_distance) {
    const auto* entry = mover_entry(movers_, name);
    if (entry == nullptr) {
        say_unnamed("mover", name, "can_activate_mover", "the answer is void", mover_names(movers_));
        return {};
    }
    Mover& mover = *entry->first;
    mover.position = world_position() + Vector3{0.0f, 0.0f, entry->second};
    Vector3 free;
    return mover.can_activate(max_distance, &free) ? script::ScriptValue::from_vector3(free) : script::ScriptValue{};
}

void Unit::activate_mover(idstring name, const Vector3& velocity) {
    const auto* entry = mover_entry(movers_, name);
    if (entry == nullptr) {
        say_unnamed("mover", name, "activate_mover", "the unit keeps its mover", mover_names(movers_));
        return;
    }
    Mover& mover = *entry->first;
    if (active_mover_ != nullptr) mover.copy_state(*active_mover_);
    mover.position = world_position() + Vector3{0.0f, 0.0f, entry->second};
    if (active_mover_ == nullptr) mover.velocity = velocity;
    selected_mover_ = &mover;
    mover_height_ = entry->second;
    if (movers_enabled_) active_mover_ = &mover;
    refresh_update_state();
}

void Unit::kill_mover() {
    active_mover_ = nullptr;
    selected_mover_ = nullptr;
    refresh_update_state();
}

void Unit::set_movers_enabled(bool enabled) {
    if (enabled == movers_enabled_) return;
    movers_enabled_ = enabled;
    if (enabled) {
        if (selected_mover_ != nullptr && active_mover_ == nullptr) activate_mover(selected_mover_->name, {});
    } else {
        active_mover_ = nullptr;
    }
    refresh_update_state();
}

Vector3 Unit::gravity() const { return active_mover_ != nullptr ? active_mover_->gravity : Vector3{}; }

void Unit::set_gravity(const Vector3& gravity) {
    if (active_mover_ != nullptr) active_mover_->gravity = gravity;
}

// --- Velocity, pushes, forces ---------------------------------------------------

namespace {

Body* first_body(const SceneModel* model) {
    if (model == nullptr || model->bodies().empty()) return nullptr;
    return model->bodies().front().get();
}

template <class Action>
void for_each_body(const SceneModel* model, Action action) {
    if (model == nullptr) return;
    for (const std::unique_ptr<Body>& body : model->bodies()) {
        if (body) action(*body);
    }
}

}  // namespace

Vector3 Unit::velocity() const {
    if (active_mover_ != nullptr) return active_mover_->velocity;
    const Body* body = first_body(scene_model_);
    return body != nullptr ? body->velocity() : Vector3{};
}

Vector3 Unit::angular_velocity() const {
    if (active_mover_ != nullptr) return {};
    const Body* body = first_body(scene_model_);
    if (body == nullptr || body->rigid_body() == nullptr) return {};
    const rigid_body::Vector4 spin = body->rigid_body()->angular_velocity();
    return {spin.x, spin.y, spin.z};
}

void Unit::add_velocity(const Vector3& v) {
    if (active_mover_ != nullptr) active_mover_->velocity = active_mover_->velocity + v;
}

void Unit::set_velocity(const Vector3& v) {
    if (active_mover_ != nullptr) active_mover_->velocity = v;
}

void Unit::push(float m, const Vector3& v) {
    if (!enabled_) return;
    push_mover(active_mover_, m, v);
    for_each_body(scene_model_, [&](Body& body) { body.push(m, v); });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->push(m, v);
}

void Unit::push_sphere(float m, float speed, const Vector3& centre, float radius) {
    if (!enabled_) return;
    if (active_mover_ != nullptr) push_mover(active_mover_, m, unit_or_up(active_mover_->position - centre) * speed);
    for_each_body(scene_model_, [&](Body& body) {
        const Vector3 d = body.position() - centre;
        if (d.length_squared() <= radius * radius) body.push(m, unit_or_up(d) * speed);
    });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->push_sphere(m, speed, centre, radius);
}

void Unit::push_at(float m, const Vector3& v, const Vector3& p) {
    if (!enabled_) return;
    push_mover(active_mover_, m, v);
    for_each_body(scene_model_, [&](Body& body) { body.push_at(m, v, p); });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->push_at(m, v, p);
}

void Unit::push_cone(float m, const Vector3& v, float angle) {
    if (!enabled_) return;
    push_mover(active_mover_, m, v);
    const float speed = v.length();
    const Vector3 n = speed < 0.0001f ? Vector3{} : v / speed;
    Vector3 e1 = Vector3{1.0f, 0.0f, 0.0f} - n * n.x;
    if (e1.length_squared() < 0.0001f) e1 = Vector3{0.0f, 1.0f, 0.0f} - n * n.y;
    const float e1_length = e1.length();
    e1 = e1_length < 0.0001f ? Vector3{} : e1 / e1_length;
    const Vector3 e2 = Vector3::cross(n, e1);
    const float spread = angle * degrees;
    for_each_body(scene_model_, [&](Body& body) {
        const int r1 = draw();
        const int r2 = draw();
        const float theta = static_cast<float>(r1) * spread / 32767.0f;
        const float phi = static_cast<float>(r2) * random_spin_step;
        const Vector3 w = v + (e1 * std::cos(phi) + e2 * std::sin(phi)) * (speed * std::sin(theta));
        body.push(m, w);
    });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->push_cone(m, v, angle);
}

void Unit::push_rnd(float m, float speed) {
    if (!enabled_) return;
    if (active_mover_ != nullptr) push_mover(active_mover_, m, random_vector(speed));
    for_each_body(scene_model_, [&](Body& body) { body.push(m, random_vector(speed)); });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->push_rnd(m, speed);
}

void Unit::add_force(const Vector3& f) {
    if (!enabled_) return;
    force_mover(active_mover_, f);
    for_each_body(scene_model_, [&](Body& body) { body.add_force(f); });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->add_force(f);
}

void Unit::add_force_at(const Vector3& f, const Vector3& p) {
    if (!enabled_) return;
    force_mover(active_mover_, f);
    for_each_body(scene_model_, [&](Body& body) { body.add_force_at(f, p); });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->add_force_at(f, p);
}

void Unit::apply_acceleration(const Vector3& a) {
    if (!enabled_) return;
    if (active_mover_ != nullptr) active_mover_->acceleration = active_mover_->acceleration + a;
    for_each_body(scene_model_, [&](Body& body) { body.apply_acceleration(a); });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->apply_acceleration(a);
}

void Unit::apply_acceleration_at(const Vector3& a, const Vector3& p) {
    if (!enabled_) return;
    if (active_mover_ != nullptr) active_mover_->acceleration = active_mover_->acceleration + a;
    for_each_body(scene_model_, [&](Body& body) { body.apply_acceleration_at(a, p); });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->apply_acceleration_at(a, p);
}

void Unit::apply_angular_acceleration(const Vector3& a) {
    if (!enabled_) return;
    for_each_body(scene_model_, [&](Body& body) { body.apply_angular_acceleration(a); });
    for (std::size_t i = 0; i < linked_units_.size(); ++i) linked_units_[i]->apply_angular_acceleration(a);
}

float Unit::mass() const {
    if (active_mover_ != nullptr) return active_mover_->mass;
    float total = 0.0f;
    for_each_body(scene_model_, [&](const Body& body) { total += body.mass(); });
    for (const Unit* child : linked_units_) total += child->mass();
    return total;
}

float Unit::volume() const {
    if (active_mover_ != nullptr) {
        const float r = active_mover_->radius;
        return std::numbers::pi_v<float> * r * r * (4.0f / 3.0f * r + active_mover_->height);
    }
    float total = 0.0f;
    for_each_body(scene_model_, [&](const Body& body) { total += body.volume(); });
    for (const Unit* child : linked_units_) total += child->volume();
    return total;
}

float Unit::surface_area() const {
    if (active_mover_ != nullptr) {
        const float r = active_mover_->radius;
        return std::numbers::pi_v<float> * r * (2.0f * active_mover_->height + 4.0f * r);
    }
    float total = 0.0f;
    for_each_body(scene_model_, [&](Body& body) { total += body.surface_area(); });
    for (const Unit* child : linked_units_) total += child->surface_area();
    return total;
}

// --- Bodies, phantoms and constraints --------------------------------------------

std::int32_t Unit::num_bodies() const {
    return scene_model_ != nullptr ? static_cast<std::int32_t>(scene_model_->bodies().size()) : 0;
}

std::int32_t Unit::num_phantoms() const {
    return scene_model_ != nullptr ? static_cast<std::int32_t>(scene_model_->phantoms().size()) : 0;
}

Body* Unit::body(idstring name) const { return named_body(name, "body", "the answer is void"); }

Body* Unit::named_body(idstring name, std::string_view call, std::string_view instead) const {
    if (scene_model_ == nullptr) return nullptr;
    if (Body* found = scene_model_->body(name)) return found;
    std::vector<std::string_view> known;
    const SceneModelDefinition* definition = scene_model_->definition();
    if (definition != nullptr && definition->bodies) {
        const BodyDescriptionSet& bodies = *definition->bodies;
        // A body its model could not make (said where it was made) is no
        // name to offer for itself.
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            if (!bodies[i].is_phantom() && bodies[i].name() != name) known.push_back(bodies[i].name().text());
        }
    }
    say_unnamed("body", name, call, instead, known);
    return nullptr;
}

Phantom* Unit::phantom(idstring name) const {
    if (scene_model_ == nullptr) return nullptr;
    if (Phantom* found = scene_model_->phantom(name)) return found;
    // Void, said: kept, it ends the run where it is used, far from here.
    std::vector<std::string_view> known;
    const SceneModelDefinition* definition = scene_model_->definition();
    if (definition != nullptr && definition->bodies) {
        const BodyDescriptionSet& bodies = *definition->bodies;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            if (bodies[i].is_phantom() && bodies[i].name() != name) known.push_back(bodies[i].name().text());
        }
    }
    say_unnamed("phantom", name, "phantom", "the answer is void", known);
    return nullptr;
}

Body* Unit::body_by_index(std::int32_t index) const {
    if (index < 0 || index >= num_bodies()) return nullptr;
    return scene_model_->bodies()[static_cast<std::size_t>(index)].get();
}

Phantom* Unit::phantom_by_index(std::int32_t index) const {
    if (index < 0 || index >= num_phantoms()) return nullptr;
    return scene_model_->phantoms()[static_cast<std::size_t>(index)].get();
}

std::int32_t Unit::get_body_index(idstring name) const {
    return scene_model_ != nullptr ? scene_model_->body_index(name) : -1;
}

std::int32_t Unit::get_phantom_index(idstring name) const {
    return scene_model_ != nullptr ? scene_model_->phantom_index(name) : -1;
}

void Unit::switch_body_off(idstring name) {
    if (Body* found = named_body(name, "switch_body_off", "nothing changes");
        found != nullptr && found->in_world())
        found->set_in_world(false, true);
}

void Unit::switch_body_on(idstring name) {
    if (Body* found = named_body(name, "switch_body_on", "nothing changes");
        found != nullptr && !found->in_world())
        found->set_in_world(true, true);
}

void Unit::switch_body_on_with_no_velocity(idstring name) {
    if (Body* found = named_body(name, "switch_body_on_with_no_velocity", "nothing changes");
        found != nullptr && !found->in_world())
        found->set_in_world(true, false);
}

void Unit::enable_constraint(idstring name) {
    if (scene_model_ != nullptr) scene_model_->enable_constraint(name);
}

void Unit::disable_constraint(idstring name) {
    if (scene_model_ != nullptr) scene_model_->disable_constraint(name);
}

void Unit::configure_constraint(idstring name, idstring key, const script::Variant& value) {
    if (scene_model_ != nullptr) scene_model_->configure_constraint(name, key, value);
}

void Unit::remove_constraint(idstring name) {
    if (scene_model_ != nullptr) scene_model_->remove_constraint(name);
}

bool Unit::has_constraint(idstring name) const { return scene_model_ != nullptr && scene_model_->has_constraint(name); }

bool Unit::is_constraint_enabled(idstring name) const {
    return scene_model_ != nullptr && scene_model_->is_constraint_enabled(name);
}

void Unit::make_limited_hinge(const script::ArgumentList& arguments) {
    if (scene_model_ != nullptr) scene_model_->make_limited_hinge(arguments);
}

std::int32_t Unit::constraint_count() const {
    return scene_model_ != nullptr ? static_cast<std::int32_t>(scene_model_->constraints().size()) : 0;
}

script::idstring Unit::constraint_name(std::int32_t index) const {
    return scene_model_ != nullptr ? scene_model_->constraint_name(index) : idstring();
}

// --- Callbacks ----------------------------------------------------------------------

void Unit::set_body_collision_callback(const script::ScriptValue& callback) {
    if (script::refuse_text_for_function(callback, "set_body_collision_callback", "the callback stays as it was"))
        return;
    body_collision_callback_ = callback;
}

void Unit::set_water_collision_callback(const script::ScriptValue& callback) {
    if (script::refuse_text_for_function(callback, "set_water_collision_callback", "the callback stays as it was"))
        return;
    water_collision_callback_ = callback;
}

void Unit::set_body_activation_callback(const script::ScriptValue& callback) {
    if (script::refuse_text_for_function(callback, "set_body_activation_callback",
                                         "the callbacks stay as they were"))
        return;
    body_activation_callbacks_.clear();
    body_activation_callbacks_.push_back(callback);
}

void Unit::add_body_activation_callback(const script::ScriptValue& callback) {
    if (script::refuse_text_for_function(callback, "add_body_activation_callback", "no callback is added"))
        return;
    body_activation_callbacks_.push_back(callback);
}

void Unit::remove_body_activation_callback(const script::ScriptValue& callback) {
    const auto found = std::find_if(body_activation_callbacks_.begin(), body_activation_callbacks_.end(),
                                    [&](const script::ScriptValue& entry) {
                                        return entry.class_index() == callback.class_index() &&
                                               entry.payload() == callback.payload();
                                    });
    if (found != body_activation_callbacks_.end()) body_activation_callbacks_.erase(found);
}

void Unit::on_body_collision(const BodyCollisionEvent& event, DeferredCallQueue& queue) {
    if (!enabled_ || !body_collision_callback_.to_bool()) return;
    queue.push(body_collision_callback_,
               {text_of(event.tag), make_value(), script::ScriptValue::from_object(event.body),
                unit_script_value(event.other_unit), script::ScriptValue::from_object(event.other_body),
                script::ScriptValue::from_vector3(event.position), script::ScriptValue::from_vector3(event.normal),
                script::ScriptValue::from_vector3(event.normal * event.speed)});
}

void Unit::on_water_collision(const WaterCollisionEvent& event, DeferredCallQueue& queue) {
    if (!enabled_ || !water_collision_callback_.to_bool()) return;
    queue.push(water_collision_callback_,
               {text_of(event.tag), make_value(), script::ScriptValue::from_object(event.body),
                text_of(event.surface), script::ScriptValue::from_bool(event.entering),
                script::ScriptValue::from_vector3(event.contact_point),
                script::ScriptValue::from_vector3(event.water_vector), script::ScriptValue::from_vector3(event.velocity)});
}

void Unit::on_body_activation(idstring tag, Body* body, bool activated, DeferredCallQueue& queue) {
    if (!enabled_ || body_activation_callbacks_.empty()) return;
    const script::ArgumentList arguments{text_of(tag), make_value(), script::ScriptValue::from_object(body),
                                         script::ScriptValue::from_bool(activated)};
    for (const script::ScriptValue& callback : body_activation_callbacks_) {
        if (callback.to_bool()) queue.push(callback, arguments);
    }
}

namespace {

// The body of the scene model's collision object of that name.
Body* collision_object_body(const SceneModel* model, script::idstring name) {
    return model != nullptr ? model->body(name) : nullptr;
}

}  // namespace

void Unit::add_collision_from(const script::ArgumentList& arguments) {
    if (arguments.empty()) return;
    CollisionFrom record;
    const idstring name = arguments[0].to_id();
    // Through the binding's conversion: NaN and the infinities are refused
    // with the script's place.
    if (arguments.size() > 1) record.min_speed = script::detail::Param<float>::get(arguments[1]);
    if (arguments.size() > 2) record.repeat_time = script::detail::Param<float>::get(arguments[2]);
    if (arguments.size() > 3) record.callback = arguments[3];
    record.mask = arguments.size() > 4
                      ? SlotMask::from_script_values(script::ArgumentList(arguments.begin() + 4, arguments.end()))
                      : SlotMask::all();
    record.body = collision_object_body(scene_model_, name);
    if (record.body == nullptr) return;
    collision_from_.push_back(std::move(record));
    refresh_update_state();
}

void Unit::remove_collision_from(idstring name) {
    const Body* body = collision_object_body(scene_model_, name);
    if (body == nullptr) return;
    for (auto it = collision_from_.begin(); it != collision_from_.end(); ++it) {
        if (it->body != body) continue;
        collision_from_.erase(it);
        refresh_update_state();
        return;
    }
}

void Unit::reset_collision_from(idstring name) {
    const Body* body = collision_object_body(scene_model_, name);
    if (body == nullptr) return;
    for (CollisionFrom& record : collision_from_) {
        if (record.body != body) continue;
        record.body_contacts.clear();
        record.unit_contacts.clear();
        return;
    }
}

void Unit::process_collision_from() {
    if (!enabled_) return;
    DeferredCallQueue calls;
    const float now = TimerManager::instance().game.time();
    for (CollisionFrom& record : collision_from_) {
        if (record.body == nullptr) continue;
        const float min_squared = record.min_speed * record.min_speed;
        for (const Body::Contact& contact : record.body->contacts()) {
            if (contact.other == nullptr || !(contact.velocity.length_squared() >= min_squared)) continue;
            const Unit* other_unit = contact.other->unit();
            if (other_unit != nullptr && !slot_passes(record.mask, *other_unit)) continue;
            const bool callback = record.callback.to_bool();
            auto call = [&] {
                calls.push(record.callback,
                           {make_value(), text_of(record.body->name()), unit_script_value(other_unit),
                            script::ScriptValue::from_object(contact.other),
                            script::ScriptValue::from_vector3(contact.position),
                            script::ScriptValue::from_vector3(contact.normal),
                            script::ScriptValue::from_vector3(contact.velocity)});
            };
            if (record.repeat_time == 0.0f) {
                if (callback) call();
                continue;
            }
            const float repeat = record.repeat_time;
            std::erase_if(record.body_contacts, [&](const auto& entry) { return now - entry.second > repeat; });
            std::erase_if(record.unit_contacts, [&](const auto& entry) { return now - entry.second > repeat; });
            if (other_unit != nullptr) {
                auto& seen = record.unit_contacts;
                const auto found = std::find_if(seen.begin(), seen.end(),
                                                [&](const auto& entry) { return entry.first == other_unit; });
                if (found != seen.end()) {
                    found->second = now;
                    continue;
                }
                if (callback) call();
                seen.emplace_back(const_cast<Unit*>(other_unit), now);
            } else {
                auto& seen = record.body_contacts;
                const auto found = std::find_if(seen.begin(), seen.end(),
                                                [&](const auto& entry) { return entry.first == contact.other; });
                if (found != seen.end()) {
                    found->second = now;
                    continue;
                }
                if (callback) call();
                seen.emplace_back(contact.other, now);
            }
        }
    }
    calls.run();
}

// --- Water -------------------------------------------------------------------------

void Unit::set_water_state(const Vector3& water_velocity, float water_level, WaterSurface* surface) {
    water_velocity_ = water_velocity;
    if (surface != water_surface_.get()) water_surface_.reset(surface);
    if (active_mover_ != nullptr && active_mover_->height > 0.0f) {
        const Mover& mover = *active_mover_;
        const float bottom = position_.z + mover_height_ - mover.height * 0.5f;
        water_depth_ = std::clamp((water_level - bottom) / mover.height, 0.0f, 1.0f);
    } else if (active_mover_ != nullptr) {
        // A sphere has no straight part: in or out.
        water_depth_ = water_level >= position_.z + mover_height_ ? 1.0f : 0.0f;
    } else {
        water_depth_ = 0.5f;
    }
}

WaterSurface* Unit::find_water_surface(idstring name) const {
    return scene_model_ != nullptr ? scene_model_->water_surface(name) : nullptr;
}

}  // namespace kvr
