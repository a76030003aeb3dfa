// The patch renderers' shared scene drawing: the frame a view looks along
// and which models a patch may see.
#include <algorithm>
#include <array>
#include <cmath>

#include "render/lighting/radiosity_generator.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/rendering_environment.h"
#include "scene/frustum.h"

namespace kvr {

using script::idstring;

namespace {

Vector3 normalized_or_zero(const Vector3& v) {
    const float length = std::sqrt(Vector3::dot(v, v));
    if (!(length >= 0.0001f)) return {};
    return {v.x / length, v.y / length, v.z / length};
}

// Rows 0-2 of the frame become the camera's orientation; its position stays.
void orient(Camera& camera, const Matrix4& frame) {
    Matrix4 local = camera.local_transform();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) local.m[row][column] = frame.m[row][column];
    camera.set_local_transform(local);
    camera.apply_animation();
}

Vector3 row_of(const Matrix4& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }
Vector3 negated(const Vector3& v) { return {-v.x, -v.y, -v.z}; }

// The environment as it was, back when the scope ends.
class SavedEnvironment {
public:
    SavedEnvironment() : environment_(RenderingEnvironment::instance()) {
        if (environment_ != nullptr) state_ = environment_->save();
    }
    ~SavedEnvironment() {
        if (environment_ != nullptr) environment_->restore(state_);
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;
    RenderingEnvironment* operator->() const { return environment_; }
    explicit operator bool() const { return environment_ != nullptr; }

private:
    RenderingEnvironment* environment_;
    RenderingState state_;
};

// The device's viewport, set back when the scope ends.
class SavedViewport {
public:
    explicit SavedViewport(RenderDevice* device) : device_(device), rect_(device->viewport_or_whole()) {}
    ~SavedViewport() { device_->set_viewport(rect_[0], rect_[1], rect_[2], rect_[3]); }
    SavedViewport(const SavedViewport&) = delete;
    SavedViewport& operator=(const SavedViewport&) = delete;

private:
    RenderDevice* device_;
    std::array<float, 4> rect_;
};

bool listed(const std::vector<idstring>& names, idstring name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

RadiosityGenerator::Renderer::Renderer(RadiosityGenerator& owner, float x_scale, float y_scale)
    : generator(owner), scale_x(x_scale), scale_y(y_scale) {}

RadiosityGenerator::Renderer::~Renderer() {
    // The records' sources must not read a camera that is gone.
    if (RadiosityCustomSP::current_camera == &camera_a) RadiosityCustomSP::current_camera = nullptr;
}

void RadiosityGenerator::Renderer::set_lens(float fov_radians, float far_range, bool square) {
    constexpr float degrees_per_radian = 57.295779513f;
    camera_a.set_fov(fov_radians * degrees_per_radian);
    camera_a.set_width_multiplier(1.0f);
    if (square) camera_a.set_aspect(1.0f);
    camera_a.set_near_range(1.0f);
    camera_a.set_far_range(far_range);
    RadiosityCustomSP::current_camera = &camera_a;
}

void RadiosityGenerator::Renderer::set_underlay_lens(Camera& camera_b, const Camera& camera_a) {
    camera_b.set_fov(camera_a.fov());
    camera_b.set_width_multiplier(camera_a.width_multiplier());
    camera_b.set_aspect(camera_a.aspect());
    camera_b.set_near_range(10.0f);
    camera_b.set_far_range(400000.0f);
    camera_b.set_local_position(Vector3());
}

RadiosityGenerator::HemisphereRenderer::HemisphereRenderer(RadiosityGenerator& owner)
    : Renderer(owner, 1.0f, 1.0f) {
    // Just under a half turn: the shaders fold the half-space into it.
    set_lens(3.1398473f, 100000.0f, false);
}

RadiosityGenerator::HemicubeRenderer::HemicubeRenderer(RadiosityGenerator& owner)
    : Renderer(owner, 2.0f, 2.0f) {
    set_lens(1.5707964f, 10000.0f, true);
    set_underlay_lens(camera_b, camera_a);
}

RadiosityGenerator::CubemapRenderer::CubemapRenderer(RadiosityGenerator& owner)
    : Renderer(owner, 1.0f, 1.0f) {
    set_lens(1.5707964f, 100000.0f, true);
    set_underlay_lens(camera_b, camera_a);
}

void RadiosityGenerator::Renderer::begin_view(RenderDevice* device, const Patch& patch) {
    if (RenderingEnvironment* environment = RenderingEnvironment::instance()) {
        environment->camera = &camera_a;
        environment->render_target = color_target.get();
    }
    device->set_render_target(0, color_target.get());
    device->set_depth_stencil_target(depth_target.get());
    camera_a.set_local_position(patch.position);
    device->set_viewport(0.0f, 0.0f, 1.0f, 1.0f);
    device->clear(7);
}

void RadiosityGenerator::HemisphereRenderer::render(RenderDevice* device, const Patch& patch) {
    const SavedEnvironment saved;
    begin_view(device, patch);
    // Z up, unless the patch faces along Z, where that frame has no side.
    const bool along_z = std::abs(patch.normal.x) < 0.0001f && std::abs(patch.normal.y) < 0.0001f;
    orient(camera_a, look_at({}, patch.normal, along_z ? Vector3(1, 0, 0) : Vector3(0, 0, 1)));
    generator.render_scene(camera_a, camera_a, &patch);
}

void RadiosityGenerator::HemicubeRenderer::render(RenderDevice* device, const Patch& patch) {
    const SavedEnvironment saved;
    begin_view(device, patch);
    if (saved) {
        saved->view_scale_x = 1.0f;
        saved->view_scale_y = 1.0f;
    }
    const SavedViewport viewport(device);
    const Vector3& n = patch.normal;
    const bool near_x =
        std::abs(std::abs(n.x) - 1.0f) <= 0.1f && std::abs(n.y) <= 0.1f && std::abs(n.z) <= 0.1f;
    const Matrix4 front = look_at({}, n, near_x ? Vector3(0, 0, 1) : Vector3(1, 0, 0));
    const Vector3 r0 = row_of(front, 0), r1 = row_of(front, 1), r2 = row_of(front, 2);
    struct View {
        float rect[4];
        Vector3 scale, offset;
        Matrix4 frame;
        int plane;  // replaced frustum plane, -1 for none
        int axis;   // 0: camera A's world X, 1: its world Y
        float sign;
    };
    const View views[] = {
        {{0.25f, 0.25f, 0.5f, 0.5f}, {1, 1, 0}, {0, 0, 0}, front, -1, 0, 0.0f},
        {{0.75f, 0.25f, 0.25f, 0.5f}, {2, 1, 0}, {1, 0, 0}, look_at({}, r0, r1), 1, 0, -1.0f},
        {{0.0f, 0.25f, 0.25f, 0.5f}, {2, 1, 0}, {-1, 0, 0}, look_at({}, negated(r0), r1), 2, 0, 1.0f},
        {{0.25f, 0.0f, 0.5f, 0.25f}, {1, 2, 0}, {0, 1, 0}, look_at({}, r1, r2), 3, 1, -1.0f},
        {{0.25f, 0.75f, 0.5f, 0.25f},
         {1, 2, 0},
         {0, -1, 0},
         look_at({}, negated(r1), negated(r2)),
         4,
         1,
         1.0f},
    };
    for (const View& view : views) {
        RadiosityCustomSP::clip_scale = view.scale;
        RadiosityCustomSP::clip_offset = view.offset;
        device->set_viewport(view.rect[0], view.rect[1], view.rect[2], view.rect[3]);
        orient(camera_a, view.frame);
        orient(camera_b, view.frame);
        Frustum planes = camera_a.frustum();
        if (view.plane >= 0) {
            // The patch's own plane: what lies wholly behind it is dropped.
            const Vector3 axis = row_of(camera_a.world_transform(), view.axis);
            planes.planes[static_cast<std::size_t>(view.plane)].normal = {
                axis.x * view.sign, axis.y * view.sign, axis.z * view.sign};
        }
        generator.render_scene(camera_a, camera_b, &patch, &planes);
    }
}

void RadiosityGenerator::CubemapRenderer::render(RenderDevice* device, const Patch& patch) {
    const SavedEnvironment saved;
    begin_view(device, patch);
    if (saved) {
        saved->view_scale_x = 1.0f;
        saved->view_scale_y = 1.0f;
    }
    const SavedViewport viewport(device);
    RadiosityCustomSP::clip_scale = {1, 1, 0};
    RadiosityCustomSP::clip_offset = {};
    static const Vector3 directions[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                          {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    const std::size_t side = static_cast<std::size_t>(std::clamp(face, 0, 5));
    const Vector3 up = side >= 4 ? Vector3(0, 1, 0) : Vector3(0, 0, 1);
    RadiosityCustomSP::patch_normal = directions[side];
    const Matrix4 frame = look_at({}, directions[side], up);
    orient(camera_a, frame);
    orient(camera_b, frame);
    generator.render_scene(camera_a, camera_b, nullptr);
}

void RadiosityGenerator::render_scene(Camera& a, Camera& b, const Patch* patch, const Frustum* planes) {
    if (device_ == nullptr) return;
    const SavedEnvironment saved;
    const bool immediate = device_->immediate_mode();
    if (!underlay_states_.empty()) {
        device_->begin_scene();
        device_->set_immediate_mode(true);
        if (saved) saved->camera = &b;
        for (const auto& state : underlay_states_) draw(*state);
        device_->clear(6);
        device_->end_scene();
    }
    device_->begin_scene();
    device_->set_immediate_mode(false);
    if (saved) saved->camera = &a;
    const Frustum& frustum = planes != nullptr ? *planes : a.frustum();
    for (const auto& state : model_states_) {
        Model& model = state->model;
        if (patch != nullptr && patch->model != nullptr && !sees_model(model.name(), *patch->model)) continue;
        if (!in_view(model, a, frustum)) continue;
        draw(*state);
    }
    device_->end_scene();
    device_->set_immediate_mode(immediate);
}

void RadiosityGenerator::draw(ModelState& state) {
    if (state.ignore_materials)
        state.model.render_with_shader(device_, state.template_entry);
    else
        state.model.render(device_);
}

bool RadiosityGenerator::in_view(const Model& model, const Camera& camera, const Frustum& frustum) {
    const Vector3 c = model.world_position();
    const BoundingVolume& volume = model.bounding_volume();
    const float radius = volume.radius;
    bool straddles = false;
    for (const Frustum::Plane& plane : frustum.planes) {
        const float d =
            Vector3::dot({c.x - plane.point.x, c.y - plane.point.y, c.z - plane.point.z}, plane.normal) +
            radius;
        if (d < 0.0f) return false;
        if (d < radius) straddles = true;
    }
    if (straddles) {
        Vector3 corners[8];
        for (int i = 0; i < 8; ++i) {
            const Vector3 local{(i & 1) != 0 ? volume.max.x : volume.min.x,
                                (i & 2) != 0 ? volume.max.y : volume.min.y,
                                (i & 4) != 0 ? volume.max.z : volume.min.z};
            corners[i] = Vector3::transform(local, model.world_transform());
        }
        for (const Frustum::Plane& plane : frustum.planes) {
            bool all_behind = true;
            for (const Vector3& corner : corners) {
                const Vector3 d{corner.x - plane.point.x, corner.y - plane.point.y, corner.z - plane.point.z};
                if (Vector3::dot(d, plane.normal) > 0.0f) {
                    all_behind = false;
                    break;
                }
            }
            if (all_behind) return false;
        }
    }
    // View space looks along +z: a centre more than five radii behind the
    // camera is not drawn.
    const Vector3 view = Vector3::transform(c, camera.view_matrix());
    return !(view.z < -5.0f * radius);
}

Matrix4 RadiosityGenerator::look_at(const Vector3& origin, const Vector3& direction, const Vector3& up) {
    const Vector3 f =
        normalized_or_zero({direction.x - origin.x, direction.y - origin.y, direction.z - origin.z});
    const float along = Vector3::dot(f, up);
    const Vector3 u = normalized_or_zero({up.x - f.x * along, up.y - f.y * along, up.z - f.z * along});
    const Vector3 side = Vector3::cross(f, u);
    Matrix4 frame;
    const Vector3 rows[3] = {side, u, {-f.x, -f.y, -f.z}};
    for (int row = 0; row < 3; ++row) {
        frame.m[row][0] = rows[row].x;
        frame.m[row][1] = rows[row].y;
        frame.m[row][2] = rows[row].z;
        frame.m[row][3] = 0.0f;
    }
    return frame;
}

bool RadiosityGenerator::sees_model(idstring name, const StaticModel& receiver) const {
    if (name == receiver.name) return true;
    if (listed(restricted_models_, name) && !listed(receiver.included_models, name)) return false;
    return !listed(receiver.excluded_models, name);
}

}  // namespace kvr
