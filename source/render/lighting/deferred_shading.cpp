#include "render/lighting/deferred_shading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "online/stats_block.h"
#include "render/lighting/lighting_handlers.h"
#include "render/material.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/scene_manager.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_node.h"

namespace tg {

using kvr::Light;
using kvr::Matrix4;
using kvr::Vector3;
using kvr::script::interned;

namespace {

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The light shines along minus its z axis.
Vector3 direction_axis(const Light& light) { return row(light.world_transform(), 2); }

float cone_angle(const Light& light) { return light.spot_end_radians(); }

bool black(const Light& light) {
    const kvr::Color& c = light.final_rgba();
    return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f;
}

float outside_by(const kvr::Frustum::Plane& plane, const Vector3& p) { return -Vector3::dot(p - plane.point, plane.normal); }

// The far end's centre of a spot light's cone.
Vector3 far_centre(const Light& light) { return light.world_position() - direction_axis(light) * light.far_range(); }

kvr::Model* find_model(const kvr::ObjectDatabase& database, idstring name) {
    for (kvr::PersistentObject* object : database.objects()) {
        if (auto* model = kvr::kind_cast<kvr::Model>(object); model != nullptr && model->name() == name) return model;
    }
    return nullptr;
}

}  // namespace

bool DeferredShadingModifierParameters::parse(const kvr::XMLNode& element) {
    CombinerModifierParameters::parse(element);
    const std::pair<idstring*, idstring> names[] = {
        {&omni_template, interned<"omni_rt">()},
        {&spot_template, interned<"spot_rt">()},
        {&directional_template, interned<"directional_rt">()},
        {&omni_cube_projection_template, interned<"omni_cube_projection_rt">()},
        {&omni_specular_template, interned<"omni_specular_rt">()},
        {&spot_specular_template, interned<"spot_specular_rt">()},
        {&directional_specular_template, interned<"directional_specular_rt">()},
        {&geometry_file, interned<"geometry_file">()},
        {&omni_geometry, interned<"omni_geometry">()},
        {&spot_geometry, interned<"spot_geometry">()},
        {&spot_attenuation_lookup, interned<"spot_attenuation_lookup">()},
        {&omni_attenuation_lookup, interned<"omni_attenuation_lookup">()},
    };
    for (const auto& [field, attribute] : names) element.read_id(*field, attribute);
    return true;
}

std::unique_ptr<Modifier> DeferredShadingModifierParameters::create_modifier(EffectInstance& instance) const {
    return std::make_unique<DeferredShadingModifier>(instance, *this);
}

// --- the set -------------------------------------------------------------------------

void DeferredShadingModifier::DeferredCustomSP::declare_variables(kvr::CustomSPTable& table) {
    table.insert(interned<"unprojection">(), kvr::custom_kind::vector, -1);
    table.insert(interned<"light_position">(), kvr::custom_kind::vector, -1);
    table.insert(interned<"light_color">(), kvr::custom_kind::vector, -1);
    table.insert(interned<"light_falloff">(), kvr::custom_kind::float_value, -1);
    table.insert(interned<"light_matrix">(), kvr::custom_kind::matrix, -1);
    table.insert(interned<"light_direction">(), kvr::custom_kind::vector, -1);
    table.insert(interned<"vm">(), kvr::custom_kind::matrix, -1);
    table.insert(interned<"omni_scale">(), kvr::custom_kind::float_value, -1);
    table.insert(interned<"light_texture">(), kvr::custom_kind::texture, -1);
    table.insert(interned<"spot_attenuation_texture">(), kvr::custom_kind::texture, -1);
    table.insert(interned<"omni_attenuation_texture">(), kvr::custom_kind::texture, -1);
    table.insert(interned<"spot_scale">(), kvr::custom_kind::vector, -1);
    table.insert(interned<"spot_angle_falloff">(), kvr::custom_kind::float_value, -1);
    // The bound surfaces by channel name, for the light volumes' draws.
    for (const idstring& channel : kvr::Material::channel_names()) table.insert(channel, kvr::custom_kind::texture, -1);
}

float DeferredShadingModifier::DeferredCustomSP::float_value(idstring name) {
    const Light* light = owner_.current_light;
    if (light == nullptr) return 0.0f;
    if (name == interned<"light_falloff">()) return light->far_range() != 0.0f ? 1.0f / light->far_range() : 0.0f;
    if (name == interned<"omni_scale">()) return light->far_range() * 0.01f;
    if (name == interned<"spot_angle_falloff">()) return 1.0f - std::cos(cone_angle(*light) * 0.5f);
    return 0.0f;
}

const Vector3& DeferredShadingModifier::DeferredCustomSP::vector_value(idstring name) {
    static Vector3 result;
    result = {};
    const Light* light = owner_.current_light;
    const kvr::Camera* view_camera = owner_.camera;
    if (light == nullptr || view_camera == nullptr) return result;
    const Matrix4& view = view_camera->view_matrix();
    if (name == interned<"unprojection">()) {
        const Matrix4& p = view_camera->projection_matrix();
        result = {p.m[0][0] != 0.0f ? 1.0f / p.m[0][0] : 0.0f, p.m[1][1] != 0.0f ? 1.0f / p.m[1][1] : 0.0f, 1.0f};
    } else if (name == interned<"light_position">()) {
        result = Vector3::transform(light->world_position(), view);
    } else if (name == interned<"light_color">()) {
        result = light->final_color();
    } else if (name == interned<"light_direction">()) {
        const Vector3 d = direction_axis(*light) * -1.0f;
        result = {Vector3::dot(d, {view.m[0][0], view.m[1][0], view.m[2][0]}),
                  Vector3::dot(d, {view.m[0][1], view.m[1][1], view.m[2][1]}),
                  Vector3::dot(d, {view.m[0][2], view.m[1][2], view.m[2][2]})};
    } else if (name == interned<"spot_scale">()) {
        const float s = std::tan(cone_angle(*light) * 0.5f) * light->far_range() * 0.01f;
        result = {s, s, light->far_range() * 0.01f};
    }
    return result;
}

const Matrix4& DeferredShadingModifier::DeferredCustomSP::matrix_value(idstring name) {
    static Matrix4 result;
    result = Matrix4::identity();
    const Light* light = owner_.current_light;
    const kvr::Camera* view_camera = owner_.camera;
    if (light == nullptr || view_camera == nullptr) return result;
    const Matrix4& view = view_camera->view_matrix();
    if (name == interned<"vm">()) {
        result = view;
    } else if (name == interned<"light_matrix">()) {
        // View-space directions into the light's space: V's rotation
        // transposed, times L's rotation transposed.
        Matrix4 view_rotation;
        Matrix4 light_rotation;
        const Matrix4& world = light->world_transform();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                view_rotation.m[r][c] = view.m[c][r];
                light_rotation.m[r][c] = world.m[c][r];
            }
        }
        result = Matrix4::multiply(view_rotation, light_rotation);
        for (int i = 0; i < 3; ++i) result.m[3][i] = result.m[i][3] = 0.0f;
        result.m[3][3] = 1.0f;
    }
    return result;
}

kvr::Texture* DeferredShadingModifier::DeferredCustomSP::texture_value(idstring name) {
    if (name == interned<"light_texture">()) return owner_.current_light != nullptr ? owner_.current_light->projection_texture() : nullptr;
    if (name == interned<"spot_attenuation_texture">()) return owner_.spot_attenuation;
    if (name == interned<"omni_attenuation_texture">()) return owner_.omni_attenuation;
    const int channel = kvr::Material::channel_index(name);
    return channel >= 0 && static_cast<std::size_t>(channel) < owner_.channel_textures.size()
               ? owner_.channel_textures[static_cast<std::size_t>(channel)]
               : nullptr;
}

// --- the pass --------------------------------------------------------------------------

DeferredShadingModifier::DeferredShadingModifier(EffectInstance& instance,
                                                 const DeferredShadingModifierParameters& given)
    : Modifier(instance, given), light_sp(*this), square(material), deferred_parameters_(given) {
    if (const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
        environment != nullptr && environment->render_caps != nullptr)
        depth_bounds_ = environment->render_caps->get_bool(interned<"nv_depth_bound">());
    if (!given.geometry_file.empty() && kvr::VirtualFileSystem::exists()) {
        Archive file = kvr::VirtualFileSystem::open_file(given.geometry_file.text(), "r");
        // Content that does not load leaves the pass without volumes.
        try {
            if (file.store() != nullptr) volumes.load_content(file);
        } catch (const std::exception& error) {
            kvr::script::warn("TextureGenerator", "The light volumes of " + given.geometry_file.text() +
                                                      " do not load (" + error.what() +
                                                      "); the pass has none");
        }
    }
    omni_volume = find_model(volumes, given.omni_geometry);
    spot_volume = find_model(volumes, given.spot_geometry);
    for (kvr::Model* volume : {omni_volume, spot_volume}) {
        if (volume == nullptr) continue;
        volume->add_custom_sp(&light_sp, idstring());
        volume->set_always_render(true);
    }
    square.custom_sources.add_source(&light_sp);
    square.custom_sources.add_source(instance.setup().extra_source);
    square.custom_sources.add_source(material);
    std::int32_t set = 0;
    for (const TextureChannelBinding& binding : given.bindings) {
        kvr::Texture* texture = bound_texture(instance, binding);
        if (binding.channel >= 0 && binding.channel < 14) channel_textures[static_cast<std::size_t>(binding.channel)] = texture;
        if (set < SquareGeometry::coordinate_set_count) square.set_texture(binding.channel, set, texture);
        ++set;
    }
    omni_attenuation = lookup(instance, given.omni_attenuation_lookup);
    spot_attenuation = lookup(instance, given.spot_attenuation_lookup);
}

kvr::Texture* DeferredShadingModifier::lookup(EffectInstance& instance, idstring name) {
    if (name.empty()) return nullptr;
    kvr::Texture* image = kvr::VirtualFileSystem::exists() ? lookups.create_texture(name) : nullptr;
    return image != nullptr ? image : instance.render_target(name);
}

DeferredShadingModifier::~DeferredShadingModifier() {
    for (kvr::Model* volume : {omni_volume, spot_volume}) {
        if (volume != nullptr) volume->remove_custom_sp(&light_sp, idstring());
    }
}

void DeferredShadingModifier::forget_texture(const kvr::Texture* texture) {
    Modifier::forget_texture(texture);
    for (kvr::Texture*& bound : channel_textures) {
        if (bound == texture) bound = nullptr;
    }
    if (omni_attenuation == texture) omni_attenuation = nullptr;
    if (spot_attenuation == texture) spot_attenuation = nullptr;
    square.forget_texture(texture);
}

const kvr::RenderTemplate* DeferredShadingModifier::find(idstring name) const {
    const kvr::RenderSystem* system = kvr::RenderSystem::instance();
    return system != nullptr && !name.empty() ? system->find_render_template(name) : nullptr;
}

std::vector<Light*> DeferredShadingModifier::collect_lights(const std::vector<Light*>& lights, const kvr::Camera& camera) {
    std::vector<std::pair<float, Light*>> taken;
    const kvr::Frustum& frustum = camera.frustum();
    const Vector3 eye = camera.world_position();
    // The environment's own light is drawn by the shadowed passes.
    const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    const Light* own = environment != nullptr ? environment->shadow_light : nullptr;
    for (Light* light : lights) {
        if (light == nullptr || light == own || !light->enabled() || black(*light)) continue;
        const float range = light->far_range();
        switch (light->kind()) {
            case Light::directional:
                taken.emplace_back(std::numeric_limits<float>::max(), light);
                break;
            case Light::omni: {
                const bool outside = std::any_of(frustum.planes.begin(), frustum.planes.end(), [&](const auto& plane) {
                    return outside_by(plane, light->world_position()) > range;
                });
                if (!outside) taken.emplace_back((light->world_position() - eye).length_squared(), light);
                break;
            }
            case Light::spot: {
                const float radius = range * std::tan(cone_angle(*light) * 0.5f);
                const Vector3 end = far_centre(*light);
                const bool outside = std::any_of(frustum.planes.begin(), frustum.planes.end(), [&](const auto& plane) {
                    return outside_by(plane, end) > radius && outside_by(plane, light->world_position()) > 0.0f;
                });
                if (!outside) taken.emplace_back((light->world_position() - eye).length_squared(), light);
                break;
            }
            default:
                break;
        }
    }
    std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Light*> sorted;
    for (const auto& [key, light] : taken) sorted.push_back(light);
    return sorted;
}

namespace {

// Each light's pass adds its light to what the earlier ones left.
void add_up(kvr::RasterizerStates& states) {
    states.source_blend = 1;
    states.dest_blend = 1;
    states.blend_operation = 0;
}

}  // namespace

bool DeferredShadingModifier::camera_inside(const Light& light, const kvr::Camera& view_camera) {
    const Vector3 eye = view_camera.world_position();
    if (light.kind() == Light::spot) {
        const Vector3 far_view = Vector3::transform(far_centre(light), view_camera.view_matrix());
        const float r = std::tan(cone_angle(light) * 0.5f) * light.far_range();
        const Vector3 looking = row(view_camera.world_transform(), 2) * -1.0f;
        return far_view.z - r <= view_camera.near_range() ||
               Vector3::dot(light.world_position() - eye, looking) <= 0.0f;
    }
    return (light.world_position() - eye).length() - 5.0f <= light.far_range();
}

void DeferredShadingModifier::draw_volume(kvr::Model& volume, const kvr::RenderTemplate* shader, bool inside,
                                          float farthest, kvr::RenderDevice* device) {
    // The depth the farthest reach has in the depth buffer (0 near, 1 far);
    // none while it lies behind the eye.
    const Matrix4& p = camera->projection_matrix();
    const bool bounded = depth_bounds_ && farthest > 0.0f;
    const float upper = bounded ? (farthest * p.m[2][2] + p.m[3][2]) / farthest : 1.0f;
    // Inside: the far faces, where the surface lies in front of them;
    // outside: the near ones, where it lies behind. Lights add up.
    for (std::size_t group = 0; group < volume.group_count(); ++group) {
        kvr::RasterizerStates& states = volume.shader_parameters(group).states;
        states.cull_mode = inside ? 2 : 1;
        states.depth_mode = 1;
        states.depth_compare = inside ? 1 : 0;
        states.depth_bounds = bounded;
        states.depth_low = 0.0f;
        states.depth_high = upper;
        add_up(states);
    }
    volume.update_world_transform();
    volume.render_with_shader(device, shader);
}

void DeferredShadingModifier::render(EffectInstance& instance, kvr::RenderDevice* device) {
    const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    if (environment == nullptr || environment->camera == nullptr) return;
    if (environment->render_settings != nullptr) {
        const bool* dynamic = environment->render_settings->find_bool(interned<"dynamic_lights">());
        if (dynamic != nullptr && !*dynamic) return;
    }
    SceneManager* scene = lighting_handlers().world_scene ? lighting_handlers().world_scene() : nullptr;
    if (scene == nullptr) return;
    camera = environment->camera;
    const kvr::LightSet& set = scene->light_set();
    const std::vector<Light*> lights = collect_lights(set.lights, *camera);
    const auto& p = deferred_parameters_;
    for (Light* light : lights) {
        current_light = light;
        const bool specular = (light->property_flags() & Light::specular) != 0;
        bind_destination(instance, device);
        switch (light->kind()) {
            case Light::omni: {
                if (omni_volume == nullptr) break;
                omni_volume->set_local_position(light->world_position());
                const float farthest = Vector3::transform(light->world_position(), camera->view_matrix()).z +
                                       light->far_range();
                draw_volume(*omni_volume,
                            find(light->projection_texture() != nullptr ? p.omni_cube_projection_template
                                 : specular                             ? p.omni_specular_template
                                                                        : p.omni_template),
                            camera_inside(*light, *camera), farthest, device);
                break;
            }
            case Light::spot: {
                if (spot_volume == nullptr) break;
                spot_volume->set_local_transform(light->world_transform());
                const Matrix4& view = camera->view_matrix();
                const float end = Vector3::transform(far_centre(*light), view).z +
                                  std::tan(cone_angle(*light) * 0.5f) * light->far_range();
                const float farthest = std::max(end, Vector3::transform(light->world_position(), view).z);
                draw_volume(*spot_volume, find(specular ? p.spot_specular_template : p.spot_template),
                            camera_inside(*light, *camera), farthest, device);
                break;
            }
            case Light::directional:
                add_up(square.shader_parameters.states);
                square.set_render_template(find(specular ? p.directional_specular_template : p.directional_template));
                square.render(device);
                break;
            default:
                break;
        }
    }
}

}  // namespace tg
