#include "application/game_viewports.h"

#include <cmath>

#include "application/application.h"
#include "game/cameras/director.h"
#include "online/stats_block.h"
#include "render/d3d9/graphics_subsystem.h"
#include "render/render_device.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "sound/sound_device.h"
#include "sound/sound_subsystem.h"
#include "utility/files/path.h"

using kvr::script::interned;

namespace {

struct Aspect {
    float view_width;   // in units where the view height is 2
    float safe_height;  // fraction of the height inside the safe area
};

Aspect aspect_of(std::int32_t mode) {
    if (mode == 1) return {32.0f / 9.0f, 0.98f};
    return {8.0f / 3.0f, 0.85f};
}

float pixel(float x) { return std::floor(x + 0.5f); }

// The part of [a0, a1] inside [s0, s1]; (0, 0) when they do not meet.
std::array<float, 2> clip(float a0, float a1, float s0, float s1) {
    float start = 0.0f;
    if (s0 <= a0 && a0 <= s1) {
        start = a0;
    } else if (a0 <= s0 && s0 <= a1) {
        start = s0;
    }
    float end = start;
    if (a0 <= s1 && s1 <= a1) {
        end = s1;
    } else if (s0 <= a1 && a1 <= s1) {
        end = a1;
    }
    return {start, end};
}

// The empty block of eight numbers that every rectangle block copies; kept
// for the whole run.
const kvr::StatsBlock& rect_template() {
    static const kvr::StatsBlock* const block = [] {
        auto* made = new kvr::StatsBlock();
        for (const char* name : {"x", "y", "w", "h", "px", "py", "pw", "ph"}) {
            made->add_value(kvr::script::idstring(name), kvr::StatsBlock::kind_number);
        }
        made->register_members();
        return made;
    }();
    return *block;
}

kvr::StatsBlock* make_rect_block(const ViewportRect& values) {
    kvr::StatsBlock* block = rect_template().make_new_for_script();
    for (std::size_t i = 0; i < values.size(); ++i) block->assign_number_at(static_cast<std::int32_t>(i), values[i]);
    return block;
}

}  // namespace

ViewportRect viewport_rect(const kvr::SimpleViewPort& viewport, const ViewportScreen& screen) {
    const float w = aspect_of(screen.mode).view_width;
    return {w * viewport.x - w / 2.0f,
            2.0f * viewport.y - 1.0f,
            w * viewport.width,
            2.0f * viewport.height,
            pixel(screen.width * viewport.x),
            pixel(screen.height * viewport.y),
            pixel(screen.width * viewport.width),
            pixel(screen.height * viewport.height)};
}

ViewportRect viewport_safe_rect(const kvr::SimpleViewPort& viewport, const ViewportScreen& screen) {
    const Aspect aspect = aspect_of(screen.mode);
    const float w = aspect.view_width;
    const float x0 = w * (viewport.x + 0.005f) - w / 2.0f;
    const float y0 = 2.0f * (viewport.y + 0.005f) - 1.0f;
    const float x1 = x0 + w * (viewport.width - 0.01f);
    const float y1 = y0 + 2.0f * (viewport.height - 0.01f);
    const auto [sx, ex] = clip(x0, x1, -0.85f * w / 2.0f, 0.85f * w / 2.0f);
    const auto [sy, ey] = clip(y0, y1, -aspect.safe_height, aspect.safe_height);
    const float rw = ex - sx;
    const float rh = ey - sy;
    return {sx,
            sy,
            rw,
            rh,
            pixel(screen.width * (sx + w / 2.0f) / w),
            pixel(screen.height * (sy + 1.0f) / 2.0f),
            pixel(screen.width * rw / w),
            pixel(screen.height * rh / 2.0f)};
}

ApplicationViewPort::ApplicationViewPort(float left, float top, float w, float h) {
    set_dimensions(left, top, w, h);
}

void ApplicationViewPort::on_unregistered() {
    if (release_handler != nullptr) {
        release_handler(this);
    } else {
        delete this;
    }
}

kvr::Camera* ApplicationViewPort::camera() {
    // The value answers null once the camera's owner destroyed it.
    kvr::Camera* const held = kvr::script::native_or_null<kvr::Camera>(camera_value_);
    camera_ = held;
    return held;
}

void ApplicationViewPort::set_camera(kvr::Camera* camera) {
    camera_value_ = camera != nullptr ? camera->make_value() : kvr::script::ScriptValue();
    camera_ = camera;
}

void ApplicationViewPort::set_dimensions(float left, float top, float w, float h) {
    x = left;
    y = top;
    width = w;
    height = h;
}

kvr::StatsBlock* ApplicationViewPort::get_saferect() const { return make_rect_block(viewport_safe_rect(*this, screen())); }

kvr::StatsBlock* ApplicationViewPort::get_rect() const { return make_rect_block(viewport_rect(*this, screen())); }

float ApplicationViewPort::get_width_multiplier() const { return height != 0.0f ? width / height : 0.0f; }

ViewportScreen ApplicationViewPort::screen() const {
    const Application* const application = Application::instance();
    if (application == nullptr) return {};
    const kvr::Vector3 resolution = application->screen_resolution();
    return {resolution.x, resolution.y, application->graphics().letterbox_mode()};
}

WorldViewPort::WorldViewPort(float left, float top, float w, float h)
    : Class(left, top, w, h), director_(std::make_unique<Director>()) {}

WorldViewPort::~WorldViewPort() {
    if (listener_unit_ != nullptr) listener_unit_->remove_watcher(this);
    if (listener_active_) {
        listener_active_ = false;
        if (listener_device_ != nullptr) listener_device_->remove_listener(&listener_);
    }
}

void WorldViewPort::update() {
    director_->update_camera();
    update_listener();
}

void WorldViewPort::draw_debug() { director_->draw_debug(); }

kvr::SoundDevice* WorldViewPort::sound_device() const {
    const Application* const application = Application::instance();
    return application != nullptr ? application->sound().device() : nullptr;
}

void WorldViewPort::set_listener_active(bool active) {
    if (active == listener_active_) return;
    listener_active_ = active;
    if (active) {
        listener_device_ = sound_device();
        if (listener_device_ != nullptr) listener_device_->set_listener(&listener_);
    } else {
        if (listener_device_ != nullptr) listener_device_->remove_listener(&listener_);
        listener_device_ = nullptr;
    }
}

void WorldViewPort::set_unit_listener(kvr::Unit* unit) {
    if (unit == nullptr) return;
    if (unit != listener_unit_) {
        if (listener_unit_ != nullptr) listener_unit_->remove_watcher(this);
        // A unit that ended already tells this viewport at once.
        listener_unit_ = unit;
        unit->add_watcher(this);
    }
    listener_mode_ = 1;
}

void WorldViewPort::unit_destroyed(kvr::Unit& unit) {
    if (&unit == listener_unit_) listener_unit_ = nullptr;
}

void WorldViewPort::update_listener() {
    const kvr::Camera* const view = camera();
    if (view != nullptr && listener_mode_ == 0) {
        const kvr::Matrix4& world = view->world_transform();
        kvr::Matrix4 placed;
        for (int c = 0; c < 3; ++c) {
            placed.m[0][c] = world.m[0][c];
            placed.m[1][c] = -world.m[2][c];
            placed.m[2][c] = world.m[1][c];
            placed.m[3][c] = world.m[3][c];
        }
        listener_.set_local_transform(placed);
    } else if (view != nullptr && listener_mode_ == 1 && listener_unit_ != nullptr) {
        // Levelled: the camera's x axis turned about the vertical.
        const kvr::Matrix4& world = view->world_transform();
        const kvr::Vector3 up{0.0f, 0.0f, 1.0f};
        const kvr::Vector3 camera_x{world.m[0][0], world.m[0][1], world.m[0][2]};
        const kvr::Vector3 forward = kvr::Vector3::cross(up, camera_x).normalized();
        const kvr::Vector3 right = kvr::Vector3::cross(forward, up).normalized();
        const kvr::Vector3 at = listener_unit_->local_position();
        kvr::Matrix4 placed;
        const kvr::Vector3 rows[4] = {right, forward, up, at};
        for (int r = 0; r < 4; ++r) {
            placed.m[r][0] = rows[r].x;
            placed.m[r][1] = rows[r].y;
            placed.m[r][2] = rows[r].z;
        }
        listener_.set_local_transform(placed);
    }
    listener_.apply_animation();
}

FaropticViewPort::FaropticViewPort(float left, float top, float w, float h)
    : Class(left, top, w, h), director_(std::make_unique<Director>()) {}

FaropticViewPort::~FaropticViewPort() = default;

void FaropticViewPort::update() { director_->update_camera(); }

void FaropticViewPort::draw_debug() { director_->draw_debug(); }

SceneViewPort::SceneViewPort(float left, float top, float w, float h)
    : Class(left, top, w, h), director_(std::make_unique<Director>()) {}

SceneViewPort::~SceneViewPort() = default;

void SceneViewPort::update() { director_->update_camera(); }

void SceneViewPort::draw_debug() { director_->draw_debug(); }

void FaropticViewPort::render(kvr::RenderDevice* device) {
    kvr::RenderingEnvironment* const environment = kvr::RenderingEnvironment::instance();
    struct Restore {
        kvr::RenderingEnvironment* environment;
        kvr::RenderingState saved;
        kvr::RenderDevice* device;
        bool culling_disabled;
        ~Restore() {
            if (device != nullptr) device->set_culling_disabled(culling_disabled);
            if (environment != nullptr) environment->restore(saved);
        }
    };
    const Restore restore{environment, environment != nullptr ? environment->save() : kvr::RenderingState{}, device,
                          device != nullptr && device->culling_disabled()};
    if (environment != nullptr) environment->set_technique(interned<"faroptic">());
    if (device != nullptr) device->set_culling_disabled(true);
    SimpleViewPort::render(device);
}

std::uint32_t parse_viewport_flags(const std::string& text) {
    std::vector<std::string> pieces;
    kvr::split_string(pieces, text, "|", false);
    std::uint32_t flags = 0;
    for (const std::string& piece : pieces) {
        if (piece == "default") flags |= 1u;
        if (piece == "faroptic") flags |= 2u;
    }
    return flags;
}

std::vector<std::uint32_t> viewport_class_ids(std::uint32_t flags) {
    std::vector<std::uint32_t> ids;
    if ((flags & 1u) != 0) {
        ids.push_back(WorldViewPort::class_id);
        ids.push_back(SceneViewPort::class_id);
    }
    if ((flags & 2u) != 0) ids.push_back(FaropticViewPort::class_id);
    return ids;
}

std::int32_t viewport_visibility_group(std::uint32_t class_id) {
    return class_id == WorldViewPort::class_id || class_id == SceneViewPort::class_id ? 1 : 2;
}
