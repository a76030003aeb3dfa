#include "game/cameras/target_camera.h"

#include <cmath>
#include <string>

#include "game/cameras/camera_database.h"
#include "game/cameras/director.h"
#include "game/units/unit.h"
#include "render/line_object_3d.h"
#include "render/render_system.h"
#include "scene/model/scene_model.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "script/member_conversion.h"
#include "script/script_error.h"
#include "script/vector_classes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace {

using kvr::Matrix4;
using kvr::Vector3;
using kvr::script::idstring;
using kvr::script::interned;
using kvr::script::ScriptValue;

Matrix4 unit_frame(const kvr::Unit& unit) {
    if (const kvr::SceneModel* model = unit.scene_model(); model != nullptr && model->root() != nullptr)
        return model->root()->world_transform();
    Matrix4 frame = unit.rotation().to_matrix();
    const Vector3 p = unit.position();
    frame.m[3][0] = p.x;
    frame.m[3][1] = p.y;
    frame.m[3][2] = p.z;
    return frame;
}

}  // namespace

ControllerChain::ControllerChain(const ControllerChain& other)
    : local_offset(other.local_offset), world_offset(other.world_offset) {
    entries.reserve(other.entries.size());
    for (const Entry& entry : other.entries) entries.push_back({entry.controller->clone(), entry.smoothing});
}

ControllerChain& ControllerChain::operator=(const ControllerChain& other) {
    if (this != &other) *this = ControllerChain(other);
    return *this;
}

Matrix4 ControllerChain::anchor(const Matrix4& frame) const {
    Matrix4 result = frame;
    const Vector3 p = target_camera::origin(frame) + target_camera::row(frame, 0) * local_offset.x +
                      target_camera::row(frame, 1) * local_offset.y + target_camera::row(frame, 2) * local_offset.z +
                      world_offset;
    result.m[3][0] = p.x;
    result.m[3][1] = p.y;
    result.m[3][2] = p.z;
    return result;
}

void ControllerChain::load(const kvr::XMLNode& element) {
    kvr::read_finite_vector3(element, local_offset, interned<"local_offset">());
    kvr::read_finite_vector3(element, world_offset, interned<"world_offset">());
    const idstring controller = interned<"controller">();
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != controller) continue;
        std::unique_ptr<target_camera::Controller> made = target_camera::make_controller(*child);
        target_camera::Smoothing smoothing(*child);
        if (made) entries.push_back({std::move(made), std::move(smoothing)});
    }
}

void TargetCameraInfo::load(const kvr::XMLNode& element) {
    element.read_id(name, interned<"name">());
    const idstring camera_tag = interned<"camera">();
    const idstring target_tag = interned<"target">();
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element) continue;
        if (child->name_id() == camera_tag) {
            camera.load(*child);
        } else if (child->name_id() == target_tag) {
            target.load(*child);
        }
    }
}

void TargetCameraInfo::set_controller_parameter(idstring controller, idstring parameter, const ScriptValue& value) {
    for (ControllerChain* chain : {&target, &camera}) {
        for (ControllerChain::Entry& entry : chain->entries) {
            if (entry.controller->name() != controller) continue;
            entry.controller->set_parameter(parameter, value);
            entry.smoothing.set_parameter(parameter, value);
        }
    }
}

ScriptValue TargetCameraInfo::controller_parameter(idstring controller, idstring parameter) const {
    for (const ControllerChain* chain : {&target, &camera}) {
        for (const ControllerChain::Entry& entry : chain->entries) {
            if (entry.controller->name() != controller) continue;
            ScriptValue answer = entry.controller->parameter(parameter);
            if (!answer.is_void()) return answer;
        }
    }
    return {};
}

TargetCamera::TargetCamera(const CameraControllerContext& context, const TargetCameraInfo& description)
    : Class(context),
      description_(description),
      timer_(&kvr::TimerManager::instance().game) {
    if (CameraDatabaseInterface* database = camera_database()) database_change_count_ = database->change_count();
}

Matrix4 TargetCamera::frame_of(const ScriptValue& value) {
    if (const kvr::Object3D* object = kvr::script::native_or_null<kvr::Object3D>(value))
        return object->world_transform();
    if (const kvr::Unit* unit = kvr::script::native_or_null<kvr::Unit>(value)) return unit_frame(*unit);
    Matrix4 frame;
    if (value.is(kvr::script::ClassVector3::instance())) {
        const Vector3 p = kvr::script::detail::Param<Vector3>::get(value);
        frame.m[3][0] = p.x;
        frame.m[3][1] = p.y;
        frame.m[3][2] = p.z;
    }
    return frame;
}

void TargetCamera::reload_description() {
    CameraDatabaseInterface* const database = camera_database();
    if (database == nullptr) return;
    CameraControllerInfo* const found = database->description(description_.name);
    if (found != nullptr && database->description_kind(description_.name) == class_id)
        description_ = static_cast<const TargetCameraInfo&>(*found);
    database_change_count_ = database->change_count();
}

float TargetCamera::frame_time() const { return timer_ != nullptr ? timer_->delta_time() : 0.0f; }

void TargetCamera::set_frames(target_camera::Controller& controller, const Matrix4& anchor,
                              const Matrix4& other) const {
    controller.own = &anchor;
    controller.other = &other;
    if (controller.ref_object >= 0) {
        const auto index = static_cast<std::size_t>(controller.ref_object);
        controller.reference = index < ref_frames_.size() ? &ref_frames_[index] : &anchor;
    } else {
        controller.reference = controller.track_target ? &other : &anchor;
    }
}

Vector3 TargetCamera::evaluate_chain(const Vector3& start, const Matrix4& own, const Matrix4* other,
                                     ControllerChain& chain) const {
    const Matrix4 anchor = chain.anchor(own);
    const Matrix4 other_frame = other != nullptr ? *other : anchor;
    const float dt = frame_time();
    Vector3 v = start;
    for (ControllerChain::Entry& entry : chain.entries) {
        set_frames(*entry.controller, anchor, other_frame);
        v = entry.controller->apply(v, dt);
    }
    return v;
}

Vector3 TargetCamera::evaluate_chain_smoothed(const Vector3& start, const Matrix4& own, const Matrix4* other,
                                              ControllerChain& chain, Vector3& previous_anchor) const {
    const Matrix4 anchor = chain.anchor(own);
    const Matrix4 other_frame = other != nullptr ? *other : anchor;
    const float dt = frame_time();
    const Vector3 other_position = target_camera::origin(other_frame);
    const float d = (other_position - previous_anchor).length();
    previous_anchor = other_position;
    Vector3 v = start;
    for (ControllerChain::Entry& entry : chain.entries) {
        target_camera::Controller& controller = *entry.controller;
        set_frames(controller, anchor, other_frame);
        const Vector3 p = controller.apply(v, dt);
        v = controller.linear_smoothing()
                ? entry.smoothing.blend_linear(v, p, d, dt)
                : entry.smoothing.blend_spherical(v, p, target_camera::origin(*controller.reference), d, dt);
    }
    return v;
}

Vector3 TargetCamera::evaluate_up(const Matrix4& own, const Matrix4* other, ControllerChain& chain) const {
    const Matrix4 anchor = chain.anchor(own);
    const Matrix4 other_frame = other != nullptr ? *other : anchor;
    const float dt = frame_time();
    Vector3 u(0.0f, 0.0f, 1.0f);
    for (ControllerChain::Entry& entry : chain.entries) {
        set_frames(*entry.controller, anchor, other_frame);
        const Vector3 p = entry.controller->apply_up(u, dt);
        u = entry.smoothing.blend_spherical(u, p, Vector3(), 1e9f, dt);
    }
    return u;
}

void TargetCamera::update() {
    if (CameraDatabaseInterface* database = camera_database();
        database != nullptr && database->change_count() != database_change_count_)
        reload_description();
    const Matrix4 t = frame_of(target_value_);
    const Matrix4 c = frame_of(camera_value_);
    ref_frames_.resize(ref_values_.size());
    for (std::size_t i = 0; i < ref_values_.size(); ++i) ref_frames_[i] = frame_of(ref_values_[i]);
    Vector3 new_target;
    Vector3 new_camera;
    if (cut_pending_) {
        new_target = evaluate_chain(target_position(), t, nullptr, description_.target);
        new_camera = evaluate_chain(position(), c, &t, description_.camera);
        cut_pending_ = false;
    } else {
        new_target =
            evaluate_chain_smoothed(target_position(), t, nullptr, description_.target, previous_target_anchor_);
        new_camera = evaluate_chain_smoothed(position(), c, &t, description_.camera, previous_camera_anchor_);
    }
    const Vector3 new_up = evaluate_up(t, nullptr, description_.target);
    position() = new_camera;
    target_position() = new_target;
    context().director->up() = new_up;
}

void TargetCamera::input(float x, float y, bool snap) {
    for (ControllerChain* chain : {&description_.camera, &description_.target}) {
        for (ControllerChain::Entry& entry : chain->entries) entry.controller->input(x, y, snap);
    }
}

void TargetCamera::draw_debug() {
    kvr::RenderSystem* const system = kvr::RenderSystem::instance();
    if (system == nullptr) return;
    kvr::LineObject3D& lines = system->debug_lines(0);
    const Matrix4 t = frame_of(target_value_);
    const Matrix4 c = frame_of(camera_value_);
    const Vector3 target_anchor = target_camera::origin(description_.target.anchor(t));
    const Vector3 camera_anchor = target_camera::origin(description_.camera.anchor(c));
    const Vector3 gap = target_anchor - camera_anchor;
    if (std::fabs(gap.x) > 0.1f || std::fabs(gap.y) > 0.1f || std::fabs(gap.z) > 0.1f) {
        lines.add_sphere(target_anchor, 10.0f, 0xFF00FF00, 20, 2);
        lines.add_sphere(camera_anchor, 10.0f, 0xFFFF0000, 20, 2);
    } else {
        lines.add_sphere(target_anchor, 10.0f, 0x0FFFFFFF, 20, 2);
    }
    lines.add_line(target_anchor, target_position(), 0xFF00FF00);
    lines.add_line(camera_anchor, position(), 0xFFFF0000);
    for (const ControllerChain::Entry& entry : description_.target.entries) entry.controller->draw_debug(t, t, 0xFF336633);
    for (const ControllerChain::Entry& entry : description_.camera.entries) entry.controller->draw_debug(c, t, 0xFF663333);
}

void TargetCamera::set_camera(const kvr::script::ArgumentList& arguments) {
    if (!arguments.empty()) camera_value_ = arguments[0];
}

void TargetCamera::set_target(const kvr::script::ArgumentList& arguments) {
    if (!arguments.empty()) target_value_ = arguments[0];
}

void TargetCamera::set_both(const kvr::script::ArgumentList& arguments) {
    if (arguments.empty()) return;
    camera_value_ = arguments[0];
    target_value_ = arguments[0];
}

void TargetCamera::set_ref_object(std::int32_t index, const ScriptValue& value) {
    if (index < 0) return;
    // The list grows to the index and is walked each frame: a script's
    // number must not size it without bound.
    if (index >= max_ref_objects) {
        throw kvr::script::TSError("[TargetCamera] Reference object " + std::to_string(index) +
                                   " is not below " + std::to_string(max_ref_objects));
    }
    const auto slot = static_cast<std::size_t>(index);
    if (slot >= ref_values_.size()) ref_values_.resize(slot + 1);
    ref_values_[slot] = value;
}

void TargetCamera::set_parameter_of(const kvr::script::ArgumentList& arguments) {
    if (arguments.size() < 3) return;
    description_.set_controller_parameter(arguments[0].to_id(), arguments[1].to_id(), arguments[2]);
}

ScriptValue TargetCamera::get_parameter_of(idstring controller, idstring parameter) const {
    return description_.controller_parameter(controller, parameter);
}
