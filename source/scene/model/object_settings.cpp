// The object and light settings of scene-model files: which objects of the
// model file take part and how they are drawn, and the adjustment of the
// file's lights.
#include <array>
#include <cmath>
#include <cstdio>

#include "render/general_image_parser.h"
#include "render/model/model.h"
#include "render/render_system.h"
#include "render/texture.h"
#include "scene/light.h"
#include "scene/model/scene_model_loader.h"
#include "scene/scene_handlers.h"
#include "utility/files/path.h"
#include "utility/text/name_pattern.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

using script::idstring;

const idstring attribute_name("name");
const idstring attribute_object("object");
const idstring attribute_shadow_caster("shadow_caster");
const idstring attribute_hidden("hidden");
const idstring attribute_increase_bounding_volume("increase_bounding_volume");
const idstring attribute_has_opacity("has_opacity");
const idstring attribute_bounding_volume("bounding_volume");
const idstring attribute_max_distance("max_distance");
const idstring attribute_lod("lod");
const idstring attribute_lod_root("lod_root");
const idstring attribute_min_lod("min_lod");
const idstring attribute_max_lod("max_lod");
const idstring attribute_min_update_lod("min_update_lod");
const idstring attribute_max_update_lod("max_update_lod");
const idstring attribute_min_draw_lod("min_draw_lod");
const idstring attribute_max_draw_lod("max_draw_lod");
const idstring attribute_instance_struct("instance_struct");
const idstring attribute_instance_group("instance_group");
const idstring attribute_force_sort_depth("force_sort_depth");
const idstring attribute_type("type");
const idstring attribute_texture("texture");

constexpr std::int32_t no_limit = SceneModelObjectInfo::no_lod_limit;

// What one object element states.
struct ObjectSettings {
    bool shadow_caster = false;
    bool hidden = false;
    bool has_opacity = false;
    float increase_bounding_volume = 0.0f;
    Vector3 bounding_volume;
    float max_distance = -1.0f;
    std::int32_t min_update_lod = 0;
    std::int32_t max_update_lod = no_limit;
    std::int32_t min_draw_lod = 0;
    std::int32_t max_draw_lod = no_limit;
    idstring instance_struct;
    idstring instance_group;
    bool has_sort_depth = false;
    float sort_depth = 0.0f;

    // The attribute that decides the box.
    idstring volume_attribute() const {
        const bool set = bounding_volume.x != 0.0f || bounding_volume.y != 0.0f || bounding_volume.z != 0.0f;
        return set ? attribute_bounding_volume : attribute_increase_bounding_volume;
    }

    explicit ObjectSettings(const XMLNode& element) {
        element.read_bool(shadow_caster, attribute_shadow_caster);
        element.read_bool(hidden, attribute_hidden);
        element.read_float(increase_bounding_volume, attribute_increase_bounding_volume);
        element.read_bool(has_opacity, attribute_has_opacity);
        element.read_vector3(bounding_volume, attribute_bounding_volume);
        element.read_float(max_distance, attribute_max_distance);
        std::int32_t value = 0;
        if (element.read_int(value, attribute_lod))
            min_update_lod = max_update_lod = min_draw_lod = max_draw_lod = value;
        bool lod_root = false;
        if (element.read_bool(lod_root, attribute_lod_root) && lod_root) min_draw_lod = max_draw_lod = 0;
        if (element.read_int(value, attribute_min_lod)) min_update_lod = min_draw_lod = value;
        if (element.read_int(value, attribute_max_lod)) max_update_lod = max_draw_lod = value;
        element.read_int(min_update_lod, attribute_min_update_lod);
        element.read_int(max_update_lod, attribute_max_update_lod);
        element.read_int(min_draw_lod, attribute_min_draw_lod);
        element.read_int(max_draw_lod, attribute_max_draw_lod);
        min_draw_lod = std::max(min_draw_lod, min_update_lod);
        max_draw_lod = std::min(max_draw_lod, max_update_lod);
        element.read_id(instance_struct, attribute_instance_struct);
        element.read_id(instance_group, attribute_instance_group);
        has_sort_depth = element.read_float(sort_depth, attribute_force_sort_depth);
    }
};

float length(const Vector3& v) { return std::sqrt(Vector3::dot(v, v)); }

// A corner moved away from the origin by `amount` along its own direction;
// a corner at the origin stays.
Vector3 pushed_out(const Vector3& corner, float amount) {
    const float size = length(corner);
    if (size < 0.0001f) return corner;
    return corner + corner * (amount / size);
}

// The box the element asks for; false when it asks for none.
bool adjusted_volume(const ObjectSettings& settings, BoundingVolume& volume) {
    const Vector3& size = settings.bounding_volume;
    if (size.x != 0.0f || size.y != 0.0f || size.z != 0.0f) {
        volume.max = size * 0.5f;
        volume.min = size * -0.5f;
    } else if (settings.increase_bounding_volume > 0.0f) {
        volume.min = pushed_out(volume.min, settings.increase_bounding_volume * 0.5f);
        volume.max = pushed_out(volume.max, settings.increase_bounding_volume * 0.5f);
    } else {
        return false;
    }
    volume.radius = std::max(length(volume.min), length(volume.max));
    return true;
}

bool is_finite(const BoundingVolume& volume) {
    for (float v : {volume.min.x, volume.min.y, volume.min.z, volume.max.x, volume.max.y, volume.max.z,
                    volume.radius}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

bool is_shadow_caster(const Object3D* object) {
    const SceneShadowCasterKind* kind = scene_handlers().shadow_caster_kind.get();
    return kind != nullptr && kind->includes(object);
}

}  // namespace

std::size_t SceneModelLoader::read_object(const NameMap& names, const XMLNode& element,
                                          SceneModelDefinition& definition) {
    idstring name = element.parameter_id(attribute_name, idstring());
    if (name.empty()) name = element.parameter_id(attribute_object, idstring());
    if (name.empty()) return 0;
    std::vector<Object3D*> selected;
    collect_by_name_pattern(names, name, selected);
    const ObjectSettings settings(element);

    for (Object3D* object : selected) {
        if (auto* model = kind_cast<Model>(object)) {
            on_failure([model, flags = model->render_flags(), depth = model->sort_depth(),
                        volume = model->bounding_volume()] {
                model->set_render_flags(flags);
                model->set_sort_depth(depth);
                model->set_bounding_volume(volume);
                static_cast<Renderable*>(model)->publish(event_code::bounds_changed);
            });
            std::uint32_t flags = model->render_flags();
            if (settings.shadow_caster) flags |= Model::flag_cast_shadows;
            if (settings.has_opacity) flags |= Model::flag_has_opacity;
            model->set_render_flags(flags);
            if (settings.has_sort_depth) model->set_sort_depth(settings.sort_depth);
            BoundingVolume volume = model->bounding_volume();
            if (adjusted_volume(settings, volume)) {
                if (is_finite(volume)) {
                    model->set_bounding_volume(volume);
                    static_cast<Renderable*>(model)->publish(event_code::bounds_changed);
                } else {
                    // Culling would meet infinities (and their NaN
                    // differences): the model keeps the box it had.
                    warn_data_value("SceneModelLoader", element, settings.volume_attribute(),
                                    "makes a bounding box beyond the float range for " +
                                        std::string(model->name().text()) + "; it is ignored");
                }
            }
        }
        if (is_shadow_caster(object)) continue;
        SceneModelObjectInfo& info = definition.objects[object->name()];
        if (settings.shadow_caster) info.shadow_caster = true;
        if (settings.hidden) info.hidden = true;
        if (settings.max_distance != -1.0f) info.max_distance = settings.max_distance;
        if (!settings.instance_struct.empty()) info.instance_struct = settings.instance_struct;
        if (!settings.instance_group.empty()) info.instance_group = settings.instance_group;
        if (settings.min_update_lod > 0) info.min_update_lod = settings.min_update_lod;
        if (settings.min_draw_lod > 0) info.min_draw_lod = settings.min_draw_lod;
        if (settings.max_update_lod >= 0 && settings.max_update_lod != no_limit)
            info.max_update_lod = settings.max_update_lod;
        if (settings.max_draw_lod >= 0 && settings.max_draw_lod != no_limit)
            info.max_draw_lod = settings.max_draw_lod;
    }
    return selected.size();
}

Texture* SceneModelLoader::projection_texture(SceneModelFile& file, const std::string& name, bool cube,
                                              bool acquire) {
    std::vector<std::unique_ptr<ImageProducer>> sources;
    std::unique_ptr<Texture> texture;
    if (cube) {
        std::array<ImageProducer*, CubicTexture::face_count> faces{};
        for (std::size_t i = 0; i < faces.size(); ++i) {
            sources.push_back(std::make_unique<GeneralImageParser>(name + CubicTexture::face_suffixes[i],
                                                                   &file.texture_search_path));
            faces[i] = sources.back().get();
        }
        texture = std::make_unique<CubicTexture>(faces);
    } else {
        sources.push_back(std::make_unique<GeneralImageParser>(name, &file.texture_search_path));
        texture = std::make_unique<SimpleTexture>(sources.back().get());
    }
    texture->name = idstring(name);
    Texture* made = file.own_texture(std::move(texture), std::move(sources));
    if (acquire) {
        if (RenderSystem* system = RenderSystem::instance()) system->acquire_texture(made);
    }
    return made;
}

void SceneModelLoader::read_light(SceneModelFile& file, SceneModelDefinition& /*definition*/, const XMLNode& element,
                                  bool acquire_textures) {
    const std::string* name = element.find_parameter(attribute_name, nullptr);
    const std::string* type = element.find_parameter(attribute_type, nullptr);
    if (name == nullptr || type == nullptr) return;
    const auto found = file.objects_by_name.find(idstring(*name));
    auto* light = found != file.objects_by_name.end() ? kind_cast<Light>(found->second) : nullptr;
    if (light == nullptr) {
        std::vector<std::string_view> lights;
        for (const auto& [known, object] : file.objects_by_name) {
            if (kind_cast<Light>(object) != nullptr) lights.push_back(known.text());
        }
        warn_data_value("SceneModelLoader", element, attribute_name,
                        "names no light of the file; it is ignored", lights);
        return;
    }
    // A model file's lights take these words only.
    static const std::vector<std::string_view> type_words = {
        "omni",         "directional",        "clipped_omni",    "specular",        "shadow_caster",
        "shadowcaster", "soft_shadow_caster", "cube_projection", "plane_projection"};
    warn_unknown_light_words(element, attribute_type, "SceneModelLoader", type_words);
    on_failure([light, kind = light->kind(), properties = light->property_flags(),
                texture = light->projection_texture()] {
        light->set_kind(kind);
        light->set_property_flags(properties);
        light->set_projection_texture(texture);
    });
    const std::string* texture = element.find_parameter(attribute_texture, nullptr);
    std::vector<std::string> keywords;
    split_string(keywords, *type, "|", false);
    for (const std::string& keyword : keywords) {
        if (keyword == "omni") light->set_kind(Light::omni);
        if (keyword == "directional") light->set_kind(Light::directional);
        if (keyword == "clipped_omni") light->set_kind(Light::clipped_omni);
        if (keyword == "specular") light->set_property_flags(light->property_flags() | Light::specular);
        if (keyword == "shadow_caster" || keyword == "shadowcaster")
            light->set_property_flags(light->property_flags() | Light::shadow_caster);
        if (keyword == "soft_shadow_caster")
            light->set_property_flags(light->property_flags() | Light::soft_shadow_caster);
        const bool cube = keyword == "cube_projection";
        if ((cube || keyword == "plane_projection") && texture != nullptr)
            light->set_projection_texture(projection_texture(file, *texture, cube, acquire_textures));
    }
}

void SceneModelLoader::on_failure(std::function<void()> undo) {
    if (undo_ != nullptr) undo_->push_back(std::move(undo));
}

}  // namespace kvr
