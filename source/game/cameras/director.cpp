#include "game/cameras/director.h"

#include <cstdio>
#include <utility>

#include "animation/look_at_controllers.h"
#include "game/cameras/camera_database.h"
#include "game/cameras/camera_handlers.h"
#include "online/stats_block.h"
#include "render/line_object_3d.h"
#include "render/render_system.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"

using kvr::Vector3;

namespace {

// The frame a placement looks along: forward, up made perpendicular to it,
// and right.
struct ViewFrame {
    Vector3 forward;
    Vector3 up;
    Vector3 right;
};

ViewFrame frame_of(const Vector3& position, const Vector3& target, const Vector3& up) {
    ViewFrame frame;
    frame.forward = (target - position).normalized();
    frame.up = (up - frame.forward * Vector3::dot(up, frame.forward)).normalized();
    frame.right = Vector3::cross(frame.forward, frame.up);
    return frame;
}

// v R, the row vector turned by the rotation part of R.
Vector3 turned(const Vector3& v, const kvr::Matrix4& r) {
    return {v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0], v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
            v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2]};
}

kvr::Matrix4 rotation_about(const Vector3& axis, float angle) {
    return kvr::GQuat::from_axis_angle(axis, angle).to_matrix();
}

// The camera's rotation controller (channel 1, of any kind) and the target
// object of a look-at kind.
struct CameraRig {
    kvr::Controller* rotation = nullptr;
    kvr::Object3D* target = nullptr;
};

CameraRig rig_of(kvr::Camera* camera) {
    CameraRig rig;
    if (camera == nullptr || camera->channel_count() < 2) return rig;
    rig.rotation = camera->controller(1);
    kvr::Animatable* target = nullptr;
    if (const auto* look = kvr::kind_cast<kvr::LookAtRotationController>(rig.rotation)) {
        target = look->target();
    } else if (const auto* constrained = kvr::kind_cast<kvr::LookAtConstrRotationController>(rig.rotation)) {
        target = constrained->target();
    }
    rig.target = kvr::kind_cast<kvr::Object3D>(target);
    return rig;
}

// The command's words: characters below '!', bytes above 127 and commas
// separate them; a run between double quotes is one word.
std::vector<std::string> command_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    auto finish = [&] {
        if (!word.empty()) words.push_back(word);
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < '!' || byte > 127 || byte == ',') {
            finish();
        } else if (byte == '"') {
            finish();
            const std::size_t close = text.find('"', i + 1);
            const std::size_t end = close == std::string::npos ? text.size() : close;
            word = text.substr(i + 1, end - i - 1);
            finish();
            i = end;
        } else {
            word.push_back(static_cast<char>(byte));
        }
    }
    finish();
    return words;
}

}  // namespace

Director::Director() = default;

Director::~Director() {
    current_ = nullptr;
    for (CameraController* controller : controllers_) delete controller;
}

void Director::update_camera() {
    kvr::Timer* const timer = current_ != nullptr ? current_->timer() : nullptr;
    if (timer != nullptr) {
        if (timer->delta_time() == 0.0f) return;
    } else {
        const CameraHandlers& handlers = camera_handlers();
        if (handlers.application_paused && handlers.application_paused()) return;
    }
    if (current_ != nullptr && camera() != nullptr) current_->update();
    const ShakeOffset offset = shaker_.compute_offset();
    const CameraPlacement shaken = apply_shake({position_, target_position_, up_}, offset);
    apply_placement(shaken.position, shaken.target_position, shaken.up);
}

CameraPlacement Director::apply_shake(const CameraPlacement& placement, const ShakeOffset& offset) {
    ViewFrame frame = frame_of(placement.position, placement.target_position, placement.up);
    const float distance = (placement.target_position - placement.position).length();
    const Vector3 position =
        placement.position + frame.right * offset.move_x + frame.forward * offset.move_y + frame.up * offset.move_z;
    if (offset.spin != 0.0f) {
        const kvr::Matrix4 r = rotation_about(frame.up, offset.spin);
        frame.forward = turned(frame.forward, r);
        frame.right = turned(frame.right, r);
    }
    if (offset.tilt != 0.0f) {
        const kvr::Matrix4 r = rotation_about(frame.right, offset.tilt);
        frame.forward = turned(frame.forward, r);
        frame.up = turned(frame.up, r);
    }
    if (offset.roll != 0.0f) frame.up = turned(frame.up, rotation_about(frame.forward, offset.roll));
    return {position, position + frame.forward * distance, frame.up};
}

void Director::apply_placement(const Vector3& position, const Vector3& target_position, const Vector3& up) {
    kvr::Camera* const placed = camera();
    kvr::Object3D* const target = target_object();
    if (placed != nullptr) placed->set_local_position(position);
    if (target != nullptr) {
        target->set_local_position(target_position);
        if (kvr::LookAtRotationController* const turning = look_at()) turning->set_up(up);
        target->apply_animation();
    } else if (placed != nullptr) {
        const ViewFrame frame = frame_of(position, target_position, up);
        kvr::Matrix4 axes = kvr::Matrix4::identity();
        const Vector3 rows[3] = {frame.right, frame.up, frame.forward * -1.0f};
        for (int r = 0; r < 3; ++r) {
            axes.m[r][0] = rows[r].x;
            axes.m[r][1] = rows[r].y;
            axes.m[r][2] = rows[r].z;
        }
        kvr::GQuat rotation;
        rotation.set_from_matrix(axes);
        placed->set_local_rotation(rotation);
    }
    if (placed != nullptr) placed->apply_animation();
}

void Director::read_placement() {
    const kvr::Camera* const placed = camera();
    if (const kvr::Object3D* const target = target_object()) {
        target_position_ = target->local_position();
    } else if (placed != nullptr) {
        const kvr::Matrix4& world = placed->world_transform();
        target_position_ = Vector3(world.m[3][0] - world.m[2][0], world.m[3][1] - world.m[2][1],
                                   world.m[3][2] - world.m[2][2]);
    }
    if (const kvr::LookAtRotationController* const turning = look_at()) {
        up_ = turning->up();
    } else if (placed != nullptr) {
        up_ = Vector3(0.0f, 0.0f, 1.0f);
    }
    if (placed != nullptr) position_ = placed->local_position();
}

void Director::clear() {
    for (CameraController* controller : controllers_) delete controller;
    controllers_.clear();
    zones_.clear();
    if (camera() != nullptr) apply_placement(position_, target_position_, up_);
    camera_.reset();
    target_object_.reset();
    current_ = nullptr;
    look_at_ = nullptr;
    // The zone default was one of the controllers, or a stranger's.
    zone_default_ = nullptr;
}

bool Director::owns(const CameraController* controller) const {
    return controller != nullptr && controller->context().director == this;
}

void Director::set_camera(CameraController* controller) {
    if (!owns(controller)) return;
    if (camera() != nullptr) apply_placement(position_, target_position_, up_);
    current_ = controller;
    const CameraControllerContext& context = controller->context();
    camera_ = context.camera;
    target_object_ = context.target;
    look_at_ = kvr::kind_cast<kvr::LookAtRotationController>(context.rotation_controller);
    read_placement();
}

CameraController* Director::make_camera(kvr::Camera* camera, kvr::script::idstring name) {
    const CameraRig rig = rig_of(camera);
    const CameraControllerContext context{this, camera, rig.target, rig.rotation};
    CameraDatabaseInterface* const database = camera_database();
    CameraController* const made = database != nullptr ? database->create_controller(name, context) : nullptr;
    if (made != nullptr) controllers_.push_back(made);
    return made;
}

void Director::position_as(kvr::Camera* camera) {
    kvr::script::Checked<kvr::Camera> kept_camera(std::move(camera_));
    kvr::script::Checked<kvr::Object3D> kept_target(std::move(target_object_));
    kvr::LookAtRotationController* const kept_look_at = look_at_;
    const CameraRig rig = rig_of(camera);
    camera_.reset(camera);
    target_object_.reset(rig.target);
    look_at_ = kvr::kind_cast<kvr::LookAtRotationController>(rig.rotation);
    read_placement();
    camera_ = std::move(kept_camera);
    target_object_ = std::move(kept_target);
    look_at_ = kept_look_at;
}

void Director::set_zone_default(CameraController* controller) {
    if (controller == nullptr || owns(controller)) zone_default_ = controller;
}

void Director::add_camera_zone(kvr::Object3D* volume, CameraController* controller) {
    if (volume == nullptr || !owns(controller)) return;
    zones_.push_back({kvr::script::Checked<kvr::Object3D>(volume), controller});
}

void Director::update_zone(const Vector3& point) {
    CameraController* candidate = nullptr;
    for (const CameraZone& zone : zones_) {
        if (candidate != nullptr && zone.controller != current_) continue;
        const kvr::Object3D* const volume = zone.volume.get();
        if (volume == nullptr || !volume->inside_bv(point)) continue;
        if (zone.controller == current_) return;
        candidate = zone.controller;
    }
    if (candidate != nullptr) {
        set_camera(candidate);
    } else if (zone_default_ != nullptr && zone_default_ != current_) {
        set_camera(zone_default_);
    }
}

void Director::cut() {
    if (current_ != nullptr) current_->cut();
}

void Director::input(float x, float y, bool snap) {
    if (current_ != nullptr) current_->input(x, y, snap);
}

void Director::draw_debug() {
    // Looked up once per process, in the first settings block there is.
    static bool looked_up = false;
    static std::int32_t show_camera = -1;
    static std::int32_t show_controller = -1;
    const CameraHandlers& handlers = camera_handlers();
    const kvr::StatsBlock* const settings = handlers.debug_settings ? handlers.debug_settings() : nullptr;
    if (settings == nullptr) return;
    if (!looked_up) {
        show_camera = settings->find_value(kvr::script::interned<"show_camera">());
        show_controller = settings->find_value(kvr::script::interned<"show_camera_controller">());
        looked_up = true;
    }
    if (!settings->get_bool_at(show_camera) && !settings->get_bool_at(show_controller)) return;
    const kvr::Camera* const placed = camera();
    if (placed == nullptr) return;

    if (kvr::RenderSystem* const system = kvr::RenderSystem::instance()) {
        kvr::LineObject3D& lines = system->debug_lines(0);
        const kvr::Matrix4& world = placed->world_transform();
        const Vector3 x(world.m[0][0], world.m[0][1], world.m[0][2]);
        const Vector3 y(world.m[1][0], world.m[1][1], world.m[1][2]);
        const Vector3 z(world.m[2][0], world.m[2][1], world.m[2][2]);
        const Vector3 t(world.m[3][0], world.m[3][1], world.m[3][2]);
        const float signs[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
        Vector3 corners[8];
        for (int i = 0; i < 4; ++i) {
            corners[i] = t + x * (signs[i][0] * 10.0f) + y * (signs[i][1] * 10.0f) - z * 25.0f;
            corners[i + 4] = t + x * (signs[i][0] * 15.0f) + y * (signs[i][1] * 15.0f) + z * 25.0f;
        }
        const int edges[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                  {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
        for (const auto& edge : edges) lines.add_line(corners[edge[0]], corners[edge[1]], debug_color);
        lines.add_line(t, target_position_, debug_color);
    }
    if (current_ != nullptr) current_->draw_debug();
}

std::vector<std::string> Director::parameter_command(const std::string& text) {
    const std::vector<std::string> words = command_words(text);
    std::vector<std::string> lines;
    if (words.empty() || words[0] == "?") return lines;

    // The director's parameters, then the current controller's, as one list.
    std::vector<ParameterControl*> lists{this};
    if (current_ != nullptr) lists.push_back(current_);
    auto line = [&lines](const ParameterControl& list, std::int32_t index) {
        const ParameterEntry& entry = list.parameters()[static_cast<std::size_t>(index)];
        const std::string value = list.to_string(index);
        const int size = std::snprintf(nullptr, 0, "%-25s = %-20s  -- %s", entry.name.c_str(), value.c_str(),
                                       entry.description.c_str());
        std::string formatted(static_cast<std::size_t>(size) + 1, '\0');
        std::snprintf(formatted.data(), formatted.size(), "%-25s = %-20s  -- %s", entry.name.c_str(), value.c_str(),
                      entry.description.c_str());
        formatted.pop_back();
        lines.push_back(std::move(formatted));
    };
    if (words[0] == "params") {
        for (ParameterControl* list : lists) {
            for (std::size_t i = 0; i < list->parameters().size(); ++i) line(*list, static_cast<std::int32_t>(i));
        }
        return lines;
    }
    for (ParameterControl* list : lists) {
        const std::int32_t index = list->find(words[0]);
        if (index < 0) continue;
        std::string fault;
        if (words.size() > 1 && !list->set_from_string(index, words[1], &fault))
            lines.push_back("\"" + words[1] + "\" " + fault + "; " + words[0] + " keeps its value");
        line(*list, index);
        break;
    }
    return lines;
}
