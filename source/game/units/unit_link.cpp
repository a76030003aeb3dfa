// Unit linking: a unit that runs on another's timer, is updated after it
// and, unless linked without objects, hangs its objects under one of the
// other's (the link object).
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/units/unit.h"
#include "game/units/unit_update.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_animator.h"
#include "scene/object_3d.h"
#include "script/libraries/timer_manager.h"
#include "script/member_conversion.h"
#include "script/script_warning.h"

namespace kvr {

namespace {

Vector3 translation_of(const Matrix4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

GQuat rotation_of(const Matrix4& m) {
    GQuat q;
    q.set_from_matrix(m);
    return q;
}

// The rigid inverse of a placement: transposed rotation, translation
// -t x R^T.
Matrix4 rigid_inverse(const Matrix4& m) {
    Matrix4 inverse;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inverse.m[r][c] = m.m[c][r];
    }
    for (int c = 0; c < 3; ++c) inverse.m[3][c] = -(m.m[3][0] * m.m[c][0] + m.m[3][1] * m.m[c][1] + m.m[3][2] * m.m[c][2]);
    return inverse;
}

// Only the turn about the vertical axis.
GQuat yaw_only(GQuat q) {
    q.x = 0.0f;
    q.y = 0.0f;
    q.normalize();
    return q;
}

// Sets the animator's root to a place and a rotation.
void place_animator(animation::SceneModelAnimator* animator, const Vector3& position, const GQuat& rotation) {
    if (animator == nullptr) return;
    animator->translate(position - animator->root_position());
    GQuat turn = animator->root_rotation();
    turn.invert();
    animator->rotate(GQuat::multiply(turn, rotation));
}

// Bodies are placed again at their objects on the next update.
void mark_bodies(Unit& unit) {
    unit.stir();
    if (unit.scene_model_ != nullptr) unit.scene_model_->mark_bodies_dirty();
    for (Unit* child : unit.linked_units_) mark_bodies(*child);
}

// Whether linking the child to the parent would close a loop.
bool closes_loop(const Unit* parent, const Unit* child) {
    for (const Unit* up = parent; up != nullptr; up = up->link_parent()) {
        if (up == child) return true;
    }
    return false;
}

// Whether linking the child below the parent would make a chain of more
// than Unit::max_link_chain units (the parent's chain above it, the child's
// linked units below it), which every step and update walks once per unit;
// said at the script's line. Measured without recursion.
bool too_long(const Unit* parent, const Unit* child) {
    std::int32_t above = 0;
    for (const Unit* up = parent; up != nullptr; up = up->link_parent()) ++above;
    std::int32_t below = 0;
    std::vector<std::pair<const Unit*, std::int32_t>> pending{{child, 1}};
    while (!pending.empty()) {
        const auto [at, level] = pending.back();
        pending.pop_back();
        below = std::max(below, level);
        for (const Unit* linked : at->linked_units()) pending.emplace_back(linked, level + 1);
    }
    if (above + below <= Unit::max_link_chain) return false;
    script::warn("Unit", "link: the link would make a chain of more than " + std::to_string(Unit::max_link_chain) +
                             " linked units; nothing is linked");
    return true;
}

bool refused_link(const Unit* parent, const Unit* child) {
    return closes_loop(parent, child) || too_long(parent, child);
}

Object3D* object_of(const Unit& unit, script::idstring name) {
    return unit.scene_model_ != nullptr ? unit.scene_model_->object_by_name(name) : nullptr;
}

const std::vector<Object3D*>& roots_of(const Unit& unit) {
    static const std::vector<Object3D*> none;
    return unit.scene_model_ != nullptr ? unit.scene_model_->top_objects() : none;
}

}  // namespace

void Unit::set_link_parent(Unit* parent, Object3D* object) {
    if (link_parent_ == parent && link_object_ == object) return;
    if (link_parent_ != nullptr) unlink();
    Unit* const linked = parent == this ? nullptr : parent;
    if (linked != nullptr) linked->linked_units_.push_back(this);
    link_parent_ = linked;
    if (scene_model_ != nullptr) scene_model_->set_link_parent(linked != nullptr ? linked->scene_model_ : nullptr);
    if (linked != nullptr) unit_update::set_timer(*this, linked->timer_);
    if (!detached_ && manager_link() != nullptr) manager_link()->link_parent_changed(*this);
}

bool Unit::link(const script::ArgumentList& arguments) {
    // A unit whose end began undid its links already (its "destroy" members
    // still reach it): a link made now would outlive one of the two.
    const auto ended = [](const Unit* unit) { return unit != nullptr && unit->retired(); };
    if (arguments.empty() || retired()) return false;
    if (arguments.size() == 1) {
        Unit* child = script::to_native<Unit>(arguments[0]);
        if (child == nullptr || ended(child) || (child != this && refused_link(this, child))) return false;
        child->set_link_parent(this, nullptr);
        child->attached_ = false;
        return true;
    }

    const idstring parent_name = arguments[0].to_id();
    Unit* child = script::to_native<Unit>(arguments[1]);
    Object3D* anchor = object_of(*this, parent_name);
    if (ended(child)) return false;
    if (arguments.size() == 2) {
        if (child == nullptr || child->active_mover_ != nullptr || anchor == nullptr || refused_link(this, child))
            return false;
        if (child->link_parent_ == this && child->link_object_ == anchor) return true;
        const Matrix4 world = child->world_matrix();
        const Object3D* child_root = child->scene_model_ != nullptr ? child->scene_model_->root() : nullptr;
        const Matrix4 drive = child->transform_driven() && !child->attached_
                                  ? Matrix4::from_rotation_translation(child->rotation_, child->position_)
                                  : (child_root != nullptr ? child_root->world_transform() : Matrix4::identity());
        child->set_link_parent(this, anchor);
        const Matrix4 into_anchor = rigid_inverse(anchor->world_transform());
        const Matrix4 held = Matrix4::multiply(world, into_anchor);
        const Matrix4 driven = Matrix4::multiply(drive, into_anchor);
        child->position_ = translation_of(held);
        child->rotation_ = rotation_of(held);
        child->requested_position_ = translation_of(driven);
        child->requested_rotation_ = rotation_of(driven);
        for (Object3D* root : roots_of(*child)) {
            const Matrix4 local = Matrix4::multiply(root->world_transform(), into_anchor);
            root->set_parent(anchor);
            root->set_local_transform(local);
        }
        mark_bodies(*child);
        child->attached_ = true;
        child->link_object_ = anchor;
        return true;
    }

    const idstring child_name = arguments[2].to_id();
    const bool relink = arguments.size() > 3 && arguments[3].to_bool();
    if (child == nullptr) return false;
    Object3D* snapped = object_of(*child, child_name);
    if (child->active_mover_ != nullptr || anchor == nullptr || snapped == nullptr || refused_link(this, child))
        return false;
    if (relink) child->link_object_ = anchor;
    child->set_link_parent(this, anchor);
    const std::vector<Object3D*>& roots = roots_of(*child);
    Object3D* carrier = snapped;
    while (carrier->parent() != nullptr && std::find(roots.begin(), roots.end(), carrier) == roots.end())
        carrier = carrier->parent();
    if (carrier->parent() != nullptr) {
        const Matrix4 world = carrier->world_transform();
        carrier->unlink();
        carrier->set_local_transform(world);
    }
    Matrix4 snap;
    if (carrier != snapped) {
        Matrix4 inverse = snapped->world_transform();
        inverse.invert();
        snap = Matrix4::multiply(carrier->world_transform(), inverse);
        for (int r = 0; r < 3; ++r) snap.m[r][3] = 0.0f;
        snap.m[3][3] = 1.0f;
    }
    if (child->scene_model_ != nullptr && carrier == child->scene_model_->root()) {
        const GQuat turn = yaw_only(rotation_of(snap));
        child->position_ = child->requested_position_ = translation_of(snap);
        child->rotation_ = child->requested_rotation_ = turn;
        place_animator(child->scene_model_->animator(), translation_of(snap), turn);
    }
    carrier->set_parent(anchor);
    carrier->set_local_transform(snap);
    mark_bodies(*child);
    child->attached_ = true;
    child->link_object_ = anchor;
    return true;
}

void Unit::unlink() {
    if (link_parent_ == nullptr) return;
    SceneModel* model = scene_model_;
    if (model != nullptr) {
        for (Object3D* root : model->top_objects()) {
            const Matrix4 world = root->world_transform();
            if (root == model->root()) {
                GQuat turn = rotation_of(world);
                if (!movers_.empty()) turn = yaw_only(turn);
                position_ = requested_position_ = translation_of(world);
                rotation_ = requested_rotation_ = turn;
                root->unlink();
                Matrix4 local = turn.to_matrix();
                for (int c = 0; c < 4; ++c) local.m[3][c] = world.m[3][c];
                root->set_local_transform(local);
                if (animation::SceneModelAnimator* animator = model->animator()) {
                    animator->update(0.000001f);
                    place_animator(animator, translation_of(world), turn);
                }
                root->update_world_transform();
            } else if (root->parent() != nullptr) {
                root->unlink();
                root->set_local_transform(world);
                root->update_world_transform();
            }
        }
    }
    std::vector<Unit*>& siblings = link_parent_->linked_units_;
    if (const auto found = std::find(siblings.begin(), siblings.end(), this); found != siblings.end())
        siblings.erase(found);
    link_parent_ = nullptr;
    if (model != nullptr) model->set_link_parent(nullptr);
    unit_update::set_timer(*this, &TimerManager::instance().game);
    attached_ = false;
    link_object_ = nullptr;
}

}  // namespace kvr
