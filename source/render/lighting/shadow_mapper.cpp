#include "render/lighting/shadow_mapper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "online/stats_block.h"
#include "render/lighting/lighting_handlers.h"
#include "render/model/batcher_registry.h"
#include "render/render_device.h"
#include "render/render_layer_setup.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "scene/culling_manager.h"
#include "scene/light.h"
#include "scene/scene_manager.h"
#include "script/interned_name.h"

namespace tg {

using kvr::Matrix4;
using kvr::Vector3;
using kvr::script::interned;

namespace {

// The format code of a depth texture that receivers read.
constexpr std::int32_t shadow_map_format = 26;

bool capability(idstring name) {
    const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    return environment != nullptr && environment->render_caps != nullptr && environment->render_caps->get_bool(name);
}

// Row r of the matrix: the axis r of the frame it places.
Vector3 axis_of(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The scene's renderables visible from the camera that cast shadows; kept
// between draws so that its room is reused.
std::vector<kvr::Renderable*>& caster_list() {
    static std::vector<kvr::Renderable*> list;
    return list;
}

// The batch pass of every shadow map: batched casters file their atoms under
// it, and the map draws them itself, apart from the view's batches. Taken
// anew from a registry made (or reset) since.
std::int32_t shadow_batch_pass() {
    using kvr::atombatcher::BatcherRegistry;
    static std::int32_t pass = 0;
    static std::uint32_t generation = 0;
    BatcherRegistry* registry = BatcherRegistry::instance();
    if (registry == nullptr) return 0;
    if (pass == 0 || generation != BatcherRegistry::generation()) {
        pass = ++registry->pass_count;
        generation = BatcherRegistry::generation();
    }
    return pass;
}

}  // namespace

Matrix4 look_at_rotation(const Vector3& eye, const Vector3& target, const Vector3& up) {
    Vector3 z = target - eye;
    z.normalize();
    Vector3 y = up - z * Vector3::dot(up, z);
    y.normalize();
    const Vector3 x = Vector3::cross(y, z);
    Matrix4 m;
    const Vector3 rows[3] = {x, y, z * -1.0f};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
        m.m[r][3] = 0.0f;
    }
    return m;
}

std::array<Vector3, 8> frustum_corners(const kvr::Camera& view, float far) {
    float s1 = 1.0f;
    float s2 = 1.0f;
    if (const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance()) {
        s1 = environment->view_scale_x;
        s2 = environment->view_scale_y;
    }
    const float t = std::tan(view.fov_radians() * 0.5f);
    const float hx = std::sin(t * view.width_multiplier() * s1);
    const float hy = std::sin(t / (s2 * view.aspect()));
    const float n = view.near_range();
    Matrix4 inverse = view.view_matrix();
    inverse.invert();
    std::array<Vector3, 8> corners;
    for (int k = 0; k < 8; ++k) {
        const float d = k < 4 ? n : far;
        const float sx = (k % 2 == 0) ? 1.0f : -1.0f;
        const float sy = (k % 4 < 2) ? 1.0f : -1.0f;
        corners[static_cast<std::size_t>(k)] = Vector3::transform({sx * d * hx, sy * d * hy, d}, inverse);
    }
    return corners;
}

std::unique_ptr<Modifier> ShadowMapperParameters::create_modifier(EffectInstance& instance) const {
    return std::make_unique<ShadowMapperModifier>(instance, *this);
}

ShadowMapperModifier::ShadowMapperModifier(EffectInstance& instance, const ShadowMapperParameters& given)
    : Modifier(instance, given),
      shadow_buffer(capability(interned<"nv_shadow_buffer">())),
      null_color_target(capability(interned<"nv_shadow_buffer_null_render_target">())),
      depth_texture(capability(interned<"ati_depth_texture_24">()) || capability(interned<"ati_depth_texture_16">())) {
    // A map of a colour format cannot be the depth surface: its depths are
    // drawn as colour whatever the card offers.
    if (destination != nullptr && destination->format().code != kvr::format_depth_stencil &&
        destination->format().code != shadow_map_format) {
        shadow_buffer = null_color_target = depth_texture = false;
    }
    light_camera.set_projection_type(interned<"orthographic">());
    shadow_batch_pass();
    shadow_depth = instance.simple_render_target(interned<"shadow_depth">());
    if (shadow_depth == nullptr) return;
    const kvr::TextureFormat& size = shadow_depth->format();
    kvr::RenderSystem* system = kvr::RenderSystem::instance();
    if (shadow_buffer || depth_texture) {
        const bool tiny = shadow_buffer && null_color_target;
        color_target = std::make_unique<kvr::SimpleRenderTarget>(idstring(), kvr::format_a8r8g8b8, tiny ? 1 : size.width,
                                                                 tiny ? 1 : size.height);
        color_target->null_color = tiny;
        if (system != nullptr) system->acquire_texture(color_target.get());
        shadow_depth->disable_clear = true;
    } else {
        depth_target = std::make_unique<kvr::SimpleRenderTarget>(idstring(), kvr::format_depth_stencil, size.width,
                                                                 size.height);
        if (system != nullptr) system->acquire_texture(depth_target.get());
    }
}

ShadowMapperModifier::~ShadowMapperModifier() {
    if (kvr::RenderSystem* system = kvr::RenderSystem::instance()) {
        if (color_target) system->release_texture(color_target.get());
        if (depth_target) system->release_texture(depth_target.get());
    }
}

void ShadowMapperModifier::forget_texture(const kvr::Texture* texture) {
    Modifier::forget_texture(texture);
    if (shadow_depth == texture) shadow_depth = nullptr;
}

void ShadowMapperModifier::fit_light_camera(const kvr::Light& shadow_light, const kvr::Camera& view) {
    const Vector3 a = axis_of(shadow_light.world_transform(), 2);
    const Vector3 c = axis_of(view.world_transform(), 2);
    Vector3 up = Vector3::cross(Vector3::cross(c, a), a);
    up.normalize();
    // Looking along the light, any up will do; none would leave the camera
    // without sides.
    if (up.length_squared() == 0.0f) {
        Vector3 other;
        Vector3::orthonormal_basis(a, up, other);
    }
    Matrix4 world = look_at_rotation({}, a, up);
    const Vector3 eye = view.world_position();
    world.m[3][0] = eye.x;
    world.m[3][1] = eye.y;
    world.m[3][2] = eye.z;
    light_camera.set_local_transform(world);
    light_camera.update_world_transform();
    light_camera.update_view_matrix();

    std::array<Vector3, 9> points;
    const std::array<Vector3, 8> corners = frustum_corners(view, fit_distance);
    std::copy(corners.begin(), corners.end(), points.begin());
    points[8] = eye - a * behind_distance;
    Vector3 low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vector3 high = low * -1.0f;
    for (const Vector3& point : points) {
        const Vector3 p = Vector3::transform(point, light_camera.view_matrix());
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    // A window without width or depth would divide by zero.
    constexpr float least = 0.001f;
    high = {std::max(high.x, low.x + least), std::max(high.y, low.y + least), std::max(high.z, low.z + least)};
    light_camera.set_orthographic_screen(low.x, high.x, low.y, high.y);
    light_camera.set_near_range(low.z);
    light_camera.set_far_range(high.z);
    light_camera.update_orthographic_matrix();
    light_camera.update_frustum();
}

void ShadowMapperModifier::render(EffectInstance& instance, kvr::RenderDevice* device) {
    kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    if (environment == nullptr || shadow_depth == nullptr) return;
    if (environment->render_settings != nullptr &&
        environment->render_settings->get_string(interned<"shadow_quality">()) == "disabled")
        return;
    const kvr::RenderingState saved_state = environment->save();
    const std::uint32_t saved_color = device->clear_color();
    const bool hardware = shadow_buffer || depth_texture;
    std::uint32_t clear_flags = 0;
    if (hardware) {
        device->set_render_target(0, color_target.get());
        environment->render_target = color_target.get();
        device->set_depth_stencil_target(destination);
        clear_flags = kvr::clear_depth | kvr::clear_stencil;
    } else {
        bind_destination(instance, device);
        device->set_clear_color(0xFFFFFFFF);
        device->set_depth_stencil_target(depth_target.get());
        clear_flags = kvr::clear_surface | kvr::clear_depth | kvr::clear_stencil;
    }
    SceneManager* scene = lighting_handlers().world_scene ? lighting_handlers().world_scene() : nullptr;
    light = scene != nullptr ? scene->global_shadow_caster() : nullptr;
    const kvr::Camera* view = saved_state.camera;
    if (light == nullptr || view == nullptr) {
        device->set_clear_color(saved_color);
        device->set_depth_stencil_target(nullptr);
        device->set_render_target(0, saved_state.render_target);
        environment->restore(saved_state);
        return;
    }
    fit_light_camera(*light, *view);
    light->set_shadow_projection(Matrix4::multiply(light_camera.view_matrix(), light_camera.projection_matrix()));

    environment->view_scale_x = 1.0f;
    environment->view_scale_y = 1.0f;
    environment->camera = &light_camera;
    environment->light_set = nullptr;
    const std::array<float, 4> viewport = device->viewport_or_whole();
    device->set_viewport(0.0f, 0.0f, 1.0f, 1.0f);
    device->clear(clear_flags);
    const bool culling = device->culling_disabled();
    const bool immediate = device->immediate_mode();
    const bool callbacks = device->layer_callbacks_disabled();
    device->set_immediate_mode(true);
    device->set_layer_callbacks_disabled(true);
    device->set_culling_disabled(true);

    std::vector<kvr::Renderable*>& casters = caster_list();
    casters.clear();
    scene->culling_manager().collect(casters, &light_camera, culling_manager::CullingManager::shadow_casters_flag, true);
    environment->set_technique(interned<"shadow_caster">());
    kvr::atombatcher::BatcherRegistry* batches = kvr::atombatcher::BatcherRegistry::instance();
    const std::int32_t view_pass = batches != nullptr ? batches->current_pass : 0;
    if (batches != nullptr) batches->current_pass = shadow_batch_pass();
    for (kvr::Renderable* caster : casters) caster->render(device);
    if (batches != nullptr) {
        batches->render_all(device);
        batches->current_pass = view_pass;
    }

    device->set_culling_disabled(culling);
    device->set_immediate_mode(immediate);
    device->set_layer_callbacks_disabled(callbacks);
    device->set_depth_stencil_target(nullptr);
    device->set_render_target(0, saved_state.render_target);
    device->set_clear_color(saved_color);
    device->set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    environment->restore(saved_state);
}

}  // namespace tg
