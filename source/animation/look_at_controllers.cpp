#include "animation/look_at_controllers.h"

#include <array>
#include <cmath>
#include <ostream>
#include <stdexcept>

#include "animation/animatable.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/clone_mapping.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

// Below this length a direction is no direction.
constexpr float min_length = 0.0001f;

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void set_row(Matrix4& m, int r, const Vector3& v) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
}

// Steps common to both look-at rotations before their own rows.
struct LookFrame {
    const Matrix4* parent = nullptr;  // the object's parent's world transform
    Vector3 dir;                      // from the target to the object, unit or 0
    bool on_target = false;           // the target sits on the object
};

bool look_frame(const SceneObjectLink& target_link, const SceneObjectLink& object_link, LookFrame& frame) {
    const Animatable* target = target_link.get();
    const Animatable* object = object_link.get();
    if (target == nullptr || object == nullptr) return false;
    const Animatable* parent = object->scene_parent();
    frame.parent = parent != nullptr ? parent->scene_world_transform() : nullptr;
    const Vector3 local = object->scene_local_position();
    const Vector3 p = frame.parent != nullptr ? Vector3::transform(local, *frame.parent) : local;
    const Vector3 d = p - row(*target->scene_world_transform(), 3);
    const float length = d.length();
    frame.on_target = !(length >= min_length);
    frame.dir = frame.on_target ? Vector3() : d / length;
    return true;
}

// The last steps: a zero row gives the identity; the parent's world
// transform is taken out.
void finish(Matrix4& m, const Matrix4* parent) {
    for (int r = 0; r < 3; ++r) {
        if (row(m, r).length_squared() == 0.0f) {
            m = Matrix4();
            break;
        }
    }
    if (parent == nullptr) return;
    Matrix4 inverse = *parent;
    inverse.invert();
    m = Matrix4::multiply(m, inverse);
    for (auto& r : m.m) r[3] = 0.0f;
    m.m[3][3] = 1.0f;
}

// The computed rotation when there is one that is finite and not undefined
// (the target on the object); else the last one given, when there is one.
bool settle(bool computed, Matrix4& out, LastLookAt& last) {
    if (computed && Matrix4::is_finite(out)) {
        last.rotation = out;
        last.valid = true;
        return true;
    }
    if (!last.valid) return false;
    out = last.rotation;
    return true;
}

// The world up directions of the constrained look-at's up sources 0-2.
constexpr std::array<Vector3, 3> world_axes = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};

void request_float(ReferenceMap& references, std::uint32_t id, FloatController*& controller) {
    references.request_ref(id, &controller);
}

void add_link(CloneSet& set, const SceneObjectLink& link) { set.add(link.get()); }

void patch_link(CloneMapping& mapping, SceneObjectLink& link) {
    Animatable* const object = link.get();
    if (object == nullptr) {
        link.reset();
        return;
    }
    link.set(mapping.map_reference(object));
}

std::uint32_t id_of(ReferenceMap& references, const SceneObjectLink& link) {
    return references.id_of(link.get(), false);
}

SceneObjectLink target_link(Animatable& target) {
    SceneObjectLink link;
    if (!link.set(&target)) {
        throw std::invalid_argument(
            "[Controller] The target of an alignment controller must be a scene node");
    }
    return link;
}

}  // namespace

// Look-at.

float LookAtRotationController::start_time() const { return roll_ != nullptr ? roll_->start_time() : 0.0f; }
float LookAtRotationController::end_time() const { return roll_ != nullptr ? roll_->end_time() : 0.0f; }

bool LookAtRotationController::compute(const float& time, Matrix4& out) const {
    LookFrame frame;
    if (!look_frame(target_, object_, frame)) return false;
    if (frame.on_target) return settle(false, out, last_);
    float roll = 0.0f;
    if (roll_ != nullptr) roll_->evaluate(time, &roll);
    Matrix4 m;
    const Vector3 right = Vector3::cross(up_, frame.dir).normalized();
    const Vector3 u2 = Vector3::cross(frame.dir, right);
    const float c = std::cos(roll);
    const float s = std::sin(roll);
    set_row(m, 0, c * right + s * u2);
    set_row(m, 1, c * u2 - s * right);
    set_row(m, 2, frame.dir);
    finish(m, frame.parent);
    out = m;
    return settle(true, out, last_);
}

void LookAtRotationController::evaluate_matrix(const float& time, Matrix4* out) const {
    Matrix4 m;
    if (compute(time, m)) *out = m;
}

void LookAtRotationController::evaluate(const float& time, GQuat* out) const {
    Matrix4 m;
    if (compute(time, m)) out->set_from_rotation_matrix(m);
}

void LookAtRotationController::add_dependencies(std::vector<Animatable*>& update_order) const {
    update_order.push_back(target_.get());
}

std::ostream& LookAtRotationController::write_text(std::ostream& out) const {
    return out << "LookAtRotationController";
}

void LookAtRotationController::add_clone_dependencies(CloneSet& set) {
    set.add(roll_);
    add_link(set, target_);
    add_link(set, object_);
}

Clonable* LookAtRotationController::clone() const {
    auto* copy = new LookAtRotationController(*this);
    copy->last_ = {};
    return copy;
}

void LookAtRotationController::patch_references(CloneMapping& mapping) {
    roll_ = mapping.map_reference(roll_);
    patch_link(mapping, target_);
    patch_link(mapping, object_);
}

void LookAtRotationController::load(Archive& archive, ReferenceMap& references) {
    RotationController::load(archive, references);
    const auto ids = read_value<std::array<std::uint32_t, 3>>(archive);
    request_float(references, ids[0], roll_);
    request_link(references, ids[1], target_);
    request_link(references, ids[2], object_);
}

void LookAtRotationController::save(Archive& archive, ReferenceMap& references) const {
    RotationController::save(archive, references);
    write_value(archive, references.id_of(roll_, false));
    write_value(archive, id_of(references, target_));
    write_value(archive, id_of(references, object_));
}

// Constrained look-at.

bool LookAtConstrRotationController::compute(Matrix4& out) const {
    LookFrame frame;
    if (!look_frame(target_, object_, frame)) return false;
    Matrix4 m;
    const int look = static_cast<int>((axes_ >> 2) & 3);
    if (look != 3) {
        if (frame.on_target) return settle(false, out, last_);
        const int source = static_cast<int>(axes_ & 3);
        Vector3 u;
        if (source != 3) {
            const Animatable* up_object = up_object_.get();
            u = up_object != nullptr ? row(*up_object->scene_world_transform(), source) : world_axes[source];
        }
        set_row(m, look, (axes_ & 0x10) != 0 ? frame.dir : -1.0f * frame.dir);
        int up = static_cast<int>((axes_ >> 5) & 3);
        if (up == look || up == 3) up = look == 1 ? 2 : 1;
        const int third = 3 - look - up;
        // The third axis comes from the look axis and u in the order that
        // makes (third, third + 1, third + 2) right-handed; bit 7 reverses
        // it, which turns the basis half a turn about the look axis.
        const bool look_follows_third = (third + 1) % 3 == look;
        const bool flipped = (axes_ & 0x80) != 0;
        const Vector3 l = row(m, look);
        set_row(m, third,
                (look_follows_third != flipped ? Vector3::cross(l, u) : Vector3::cross(u, l)).normalized());
        set_row(m, up, Vector3::cross(row(m, (up + 1) % 3), row(m, (up + 2) % 3)));
    }
    finish(m, frame.parent);
    out = m;
    return settle(true, out, last_);
}

void LookAtConstrRotationController::evaluate_matrix(const float& /*time*/, Matrix4* out) const {
    Matrix4 m;
    if (compute(m)) *out = m;
}

void LookAtConstrRotationController::evaluate(const float& /*time*/, GQuat* out) const {
    Matrix4 m;
    if (compute(m)) out->set_from_rotation_matrix(m);
}

void LookAtConstrRotationController::add_dependencies(std::vector<Animatable*>& update_order) const {
    update_order.push_back(target_.get());
    if (Animatable* const up_object = up_object_.get()) update_order.push_back(up_object);
}

std::ostream& LookAtConstrRotationController::write_text(std::ostream& out) const {
    return out << "LookAtConstrRotationController";
}

void LookAtConstrRotationController::add_clone_dependencies(CloneSet& set) {
    add_link(set, target_);
    add_link(set, object_);
    add_link(set, up_object_);
}

Clonable* LookAtConstrRotationController::clone() const {
    auto* copy = new LookAtConstrRotationController(*this);
    copy->last_ = {};
    return copy;
}

void LookAtConstrRotationController::patch_references(CloneMapping& mapping) {
    patch_link(mapping, target_);
    patch_link(mapping, object_);
    patch_link(mapping, up_object_);
}

void LookAtConstrRotationController::load(Archive& archive, ReferenceMap& references) {
    RotationController::load(archive, references);
    const auto fields = read_value<std::array<std::uint32_t, 4>>(archive);
    axes_ = fields[0];
    request_link(references, fields[1], target_);
    request_link(references, fields[2], object_);
    request_link(references, fields[3], up_object_);
}

void LookAtConstrRotationController::save(Archive& archive, ReferenceMap& references) const {
    RotationController::save(archive, references);
    write_value(archive, axes_);
    write_value(archive, id_of(references, target_));
    write_value(archive, id_of(references, object_));
    write_value(archive, id_of(references, up_object_));
}

// Alignment.

Object3DAlignRotationController::Object3DAlignRotationController(Animatable& target)
    : target_(target_link(target)) {}

void Object3DAlignRotationController::evaluate_matrix(const float& /*time*/, Matrix4* out) const {
    if (const Animatable* target = target_.get()) *out = *target->scene_world_transform();
}

void Object3DAlignRotationController::evaluate(const float& /*time*/, GQuat* out) const {
    if (const Animatable* target = target_.get())
        out->set_from_rotation_matrix(*target->scene_world_transform());
}

void Object3DAlignRotationController::add_dependencies(std::vector<Animatable*>& update_order) const {
    update_order.push_back(target_.get());
}

std::ostream& Object3DAlignRotationController::write_text(std::ostream& out) const {
    return out << "Object3DAlignRotationController";
}

void Object3DAlignRotationController::add_clone_dependencies(CloneSet& set) { add_link(set, target_); }
Clonable* Object3DAlignRotationController::clone() const {
    return new Object3DAlignRotationController(*this);
}
void Object3DAlignRotationController::patch_references(CloneMapping& mapping) {
    patch_link(mapping, target_);
}

Object3DAlignVector3Controller::Object3DAlignVector3Controller(Animatable& target)
    : target_(target_link(target)) {}

void Object3DAlignVector3Controller::evaluate(const float& /*time*/, Vector3* out) const {
    if (const Animatable* target = target_.get()) *out = row(*target->scene_world_transform(), 3);
}

void Object3DAlignVector3Controller::add_dependencies(std::vector<Animatable*>& update_order) const {
    update_order.push_back(target_.get());
}

std::ostream& Object3DAlignVector3Controller::write_text(std::ostream& out) const {
    return out << "Object3DAlignVector3Controller";
}

void Object3DAlignVector3Controller::add_clone_dependencies(CloneSet& set) { add_link(set, target_); }
Clonable* Object3DAlignVector3Controller::clone() const { return new Object3DAlignVector3Controller(*this); }
void Object3DAlignVector3Controller::patch_references(CloneMapping& mapping) { patch_link(mapping, target_); }

}  // namespace kvr
