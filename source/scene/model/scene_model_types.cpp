#include "scene/model/scene_model_types.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "physics/body_description.h"
#include "physics/constraints.h"
#include "render/general_image_parser.h"
#include "render/render_system.h"
#include "render/surfaces/landscape_parameters.h"
#include "render/texture.h"
#include "scene/model/scene_model_handlers.h"
#include "scene/model/scene_model_loader.h"
#include "scene/model/scene_model_subsystem.h"
#include "scene/model/vehicle_interface.h"
#include "script/interned_name.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

using script::idstring;
using script::interned;
using Reading = SceneModelReading;

const idstring attribute_reader_name("name");
const idstring attribute_attached_object("object");
const idstring attribute_model("model");
const idstring attribute_group_name("group_name");
const idstring attribute_from_local("from_local");
const idstring attribute_to_local("to_local");
const idstring attribute_life("life");
const idstring attribute_follow("follow");
const idstring attribute_color("color");
const idstring attribute_alpha("alpha");
const idstring attribute_aspect("aspect");
const idstring attribute_sweeper_texture("texture");
const idstring attribute_rendertemplate("rendertemplate");
const idstring attribute_traceback_distance("traceback_distance");
const idstring attribute_traceforward_distance("traceforward_distance");
const idstring attribute_floating_height("floating_height");
const idstring attribute_playing("playing");
const idstring attribute_start_time("start_time");
const idstring attribute_gravity("gravity");
const idstring attribute_wind("wind");
const idstring attribute_stiffness("stiffness");
const idstring attribute_source("source");
const idstring attribute_bank("bank");
const idstring attribute_cue("cue");
const idstring tag_object("object");

// The texture of a sweeper and the image parser behind it, which the
// definition keeps.
class SweeperTexture : public SceneModelDefinition::Owned {
public:
    SweeperTexture(const std::string& file, const SearchPath& path)
        : parser(file, &path), texture(&parser) {}
    GeneralImageParser parser;
    SimpleTexture texture;
};

void hand_to_device(Texture* texture) {
    if (RenderSystem* system = RenderSystem::instance()) system->acquire_texture(texture);
}

// The opacity byte of an alpha, truncated toward zero; a negative, NaN or
// too large alpha of a file stays within the byte.
std::uint32_t alpha_byte(float alpha) {
    if (!(alpha > 0.0f)) return 0;
    if (alpha >= 1.0f) return 255;
    return static_cast<std::uint32_t>(alpha * 255.0f);
}

bool read_sweepers(Reading& reading, const XMLNode& element) {
    SceneModelDefinition& definition = reading.definition;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (!child.has_parameter_id(attribute_group_name)) {
            // Refused whole: said once, not again for each attribute.
            warn_data_place("SceneModelLoader", data_element_place(child),
                            "has no group_name; the sweeper is left out" +
                                absent_attribute_hint(child, attribute_group_name));
            child.mark_tree_read();
            continue;
        }
        auto sweeper = std::make_unique<SweeperDefinition>();
        child.read_vector3(sweeper->from_local, attribute_from_local);
        child.read_vector3(sweeper->to_local, attribute_to_local);
        child.read_float(sweeper->life, attribute_life);
        if (!std::isfinite(sweeper->life)) {
            // Edges older than the life fade out; one that never ends would
            // keep every frame's edge for good.
            child.warn_unread(attribute_life, *child.find_parameter(attribute_life, nullptr),
                              "is not a finite number; the sweeper keeps no trail");
            sweeper->life = 0.0f;
        }
        child.read_bool(sweeper->follow, attribute_follow);
        std::uint32_t color = 0xffffff;
        child.read_hex(color, attribute_color);
        float alpha = 1.0f;
        child.read_float(alpha, attribute_alpha);
        sweeper->color = (alpha_byte(alpha) << 24) | (color & 0xffffffu);
        float aspect = 1.0f;
        child.read_float(aspect, attribute_aspect);
        const Vector3 span = sweeper->to_local - sweeper->from_local;
        sweeper->length_scale = aspect / std::sqrt(Vector3::dot(span, span));
        if (!std::isfinite(sweeper->length_scale)) {
            // A sweeper of no length (or a stretch past the float range)
            // would give every edge infinite or NaN texture coordinates.
            warn_data_place("SceneModelLoader", data_element_place(child),
                            "has no length from from_local to to_local for its aspect; its texture is "
                            "not stretched");
            sweeper->length_scale = 1.0f;
        }
        if (const std::string* file = child.find_parameter(attribute_sweeper_texture, nullptr)) {
            auto texture = std::make_unique<SweeperTexture>(*file, reading.file->texture_search_path);
            hand_to_device(&texture->texture);
            sweeper->texture = &texture->texture;
            sweeper->texture_source = &texture->parser;
            definition.owned_objects.push_back(std::move(texture));
            hand_to_device(sweeper->texture);
        }
        child.read_id(sweeper->render_template, attribute_rendertemplate);
        child.read_id(sweeper->object, attribute_attached_object);
        sweeper->object_place = data_value_place(child, attribute_attached_object);
        child.read_id(sweeper->group_name, attribute_group_name);
        definition.sweepers.push_back(std::move(sweeper));
    }
    return true;
}

bool read_animation_group(Reading& reading, const XMLNode& element) {
    AnimationGroupDefinition group;
    element.read_id(group.name, attribute_reader_name);
    element.read_bool(group.playing, attribute_playing);
    if (const std::string* start = element.find_parameter(attribute_start_time, nullptr)) {
        if (*start == "random") {
            group.random_start = true;
        } else {
            element.read_float(group.start_time, attribute_start_time);
        }
    }
    reading.definition.animation_groups.push_back(group);
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it)
        reading.definition.animation_group_of[(*it)->parameter_id(attribute_reader_name, idstring())] = group.name;
    return true;
}

bool read_merge_patch(Reading& reading, const XMLNode& element) {
    MergePatchDefinition patch;
    if (!element.read_id(patch.object, attribute_attached_object)) {
        warn_data_place("SceneModelLoader", data_element_place(element),
                        "has no object; it patches no model and is kept as the model's script data" +
                            absent_attribute_hint(element, attribute_attached_object));
        return false;
    }
    patch.object_place = data_value_place(element, attribute_attached_object);
    // Each vertex's ray is cast from these: a NaN or infinity keeps the
    // default.
    read_finite_float(element, patch.traceback_distance, attribute_traceback_distance, "SceneModelLoader");
    read_finite_float(element, patch.traceforward_distance, attribute_traceforward_distance,
                      "SceneModelLoader");
    read_finite_float(element, patch.floating_height, attribute_floating_height, "SceneModelLoader");
    reading.definition.merge_patches.push_back(patch);
    return true;
}

bool read_cloth(Reading& reading, const XMLNode& element) {
    ClothDefinition cloth;
    if (!element.read_id(cloth.model, attribute_model)) return true;
    cloth.model_place = data_value_place(element, attribute_model);
    // The cloth simulates with these every frame: a NaN or infinity would
    // spread through every particle, so it keeps the default; so does a
    // stiffness that is not positive, which divides every rest length.
    read_finite_vector3(element, cloth.gravity, attribute_gravity, "SceneModelLoader");
    read_finite_vector3(element, cloth.wind, attribute_wind, "SceneModelLoader");
    float stiffness = cloth.stiffness;
    if (read_finite_float(element, stiffness, attribute_stiffness, "SceneModelLoader")) {
        if (stiffness > 0.0f)
            cloth.stiffness = stiffness;
        else
            element.warn_unread(attribute_stiffness, *element.find_parameter(attribute_stiffness, nullptr),
                                "is not above 0; the cloth keeps a stiffness of 1");
    }
    reading.definition.cloths.push_back(cloth);
    return true;
}

bool read_map(Reading& reading, const XMLNode& element) {
    reading.loader.read_nested_element(reading.file->objects_by_name, element, reading.definition);
    SearchMapBinding binding;
    binding.map = element.parameter_id(attribute_reader_name, idstring());
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() == tag_object) binding.objects.push_back((*it)->parameter_id(attribute_reader_name, idstring()));
    }
    reading.definition.search_maps.push_back(std::move(binding));
    return true;
}

// A named water surface, loaded by each build over the model's own objects.
bool read_water_surface(Reading& reading, const XMLNode& element) {
    if (!element.has_parameter_id(attribute_reader_name)) {
        element.mark_tree_read();
        script::warn("SceneModelLoader", "a <water_surface> without a name is not read", element.location_text());
        return true;
    }
    reading.definition.water_surfaces.add_child_copy(element);
    return true;
}

// A named landscape's parameters; parameters that do not parse are left
// out, said once.
bool read_landscape(Reading& reading, const XMLNode& element) {
    idstring name;
    if (!element.read_id(name, attribute_reader_name)) return false;
    auto parameters = LandscapeParameters::create(&reading.file->texture_search_path);
    if (!parameters->parse(element)) {
        element.mark_tree_read();
        script::warn("SceneModelLoader", parameters->failure() + "; landscape " + name.text() + " left out");
        return true;
    }
    reading.definition.landscapes[name] = std::move(parameters);
    return true;
}

bool read_ambient(Reading& reading, const XMLNode& element) {
    AmbientSoundDefinition sound;
    sound.source = element.parameter_id(attribute_source, idstring());
    sound.bank = element.parameter_id(attribute_bank, idstring());
    sound.cue = element.parameter_id(attribute_cue, idstring());
    reading.definition.ambient_sounds.push_back(sound);
    return true;
}

// A name of an <object> or <ghost> that selects no object of the model
// file: its settings reach nothing (a slip, or an object the file lost).
void say_no_object(const SceneModelLoader::NameMap& names, const XMLNode& element) {
    const idstring attribute =
        element.has_parameter_id(attribute_reader_name) ? attribute_reader_name : attribute_attached_object;
    if (!element.has_parameter_id(attribute)) return;
    std::vector<std::string_view> known;
    known.reserve(names.size());
    for (const auto& [name, object] : names) known.push_back(name.text());
    std::sort(known.begin(), known.end());
    warn_data_value_once("SceneModelLoader", element, attribute,
                         "names no object of the model file; its settings are not applied", known);
}

void register_readers(SceneModelHandlers& handlers) {
    const auto object_reader = [](Reading& reading, const XMLNode& element) {
        const SceneModelLoader::NameMap& names = reading.file->objects_by_name;
        if (reading.loader.read_object(names, element, reading.definition) == 0)
            say_no_object(names, element);
        return true;
    };
    const auto body_reader = [](Reading& reading, const XMLNode& element) {
        reading.definition.bodies->load_element(element, reading.file->objects_by_name);
        reading.loader.read_nested_elements(reading.file->objects_by_name, element, reading.definition);
        return true;
    };
    handlers.set_element(
        interned<"animation_set">(),
        [](Reading& reading, const XMLNode& element) {
            element.read_id(reading.definition.animation_set, attribute_reader_name);
            reading.definition.animation_set_place = data_value_place(element, attribute_reader_name);
            return true;
        },
        false);
    handlers.set_element(interned<"ghost">(), object_reader);
    handlers.set_element(interned<"object">(), object_reader);
    handlers.set_element(interned<"lod_object">(), [](Reading& reading, const XMLNode& element) {
        reading.loader.read_lod_object(reading.file->objects_by_name, element, reading.definition);
        return true;
    });
    for (const char* tag : {"body", "phantom", "bodies", "collidable_group"})
        handlers.set_element(idstring(tag), body_reader);
    handlers.set_element(interned<"sweepers">(), &read_sweepers);
    handlers.set_element(
        interned<"collision_detection">(),
        [](Reading& reading, const XMLNode& element) {
            return reading.loader.read_collision_detection(element, reading.definition);
        },
        false);
    handlers.set_element(interned<"light">(), [](Reading& reading, const XMLNode& element) {
        reading.loader.read_light(*reading.file, reading.definition, element, reading.acquire_textures);
        return true;
    });
    handlers.set_element(interned<"graphic_group">(), [](Reading& reading, const XMLNode& element) {
        reading.loader.read_graphic_group(reading.file->objects_by_name, element, reading.definition);
        return true;
    });
    handlers.set_element(interned<"merge_patch">(), &read_merge_patch, false);
    handlers.set_element(interned<"water_surface">(), &read_water_surface, false);
    handlers.set_element(interned<"landscape">(), &read_landscape);
    handlers.set_element(interned<"animation_group">(), &read_animation_group, false);
    handlers.set_element(interned<"cloth">(), &read_cloth, false);
    handlers.set_element(interned<"occluder">(), [](Reading& reading, const XMLNode& element) {
        const SceneModelLoader::NameMap& names = reading.file->objects_by_name;
        if (reading.loader.read_object(names, element, reading.definition) == 0)
            say_no_object(names, element);
        reading.definition.occluders.push_back(element.parameter_id(attribute_reader_name, idstring()));
        return true;
    });
    handlers.set_element(interned<"constraints">(), [](Reading& reading, const XMLNode& element) {
        reading.definition.constraints.reset(ConstraintsInit::create(element, reading.file->objects_by_name));
        return true;
    });
    handlers.set_element(interned<"map">(), &read_map);
    handlers.set_element(interned<"ambient">(), &read_ambient, false);
}

}  // namespace

void SceneModelHandlers::set_element(idstring tag, ElementReader reader, bool needs_model_file) {
    elements_[tag] = Element{std::move(reader), needs_model_file};
}

std::vector<std::string_view> SceneModelHandlers::tags() const {
    std::vector<std::string_view> names;
    names.reserve(elements_.size());
    for (const auto& [tag, entry] : elements_) names.push_back(tag.text());
    std::sort(names.begin(), names.end());
    return names;
}

const SceneModelHandlers::Element* SceneModelHandlers::element(idstring tag) const {
    const auto found = elements_.find(tag);
    return found != elements_.end() ? &found->second : nullptr;
}

SceneModelHandlers& scene_model_handlers() {
    // The process's registry and its tables live for the process.
    static SceneModelHandlers& handlers = Registry::instance().handlers<SceneModelHandlers>();
    return handlers;
}

void register_scene_model_types(Registry& registry) {
    register_readers(registry.handlers<SceneModelHandlers>());
    registry.add_class<VehicleInterface>();
    registry.add_subsystem<SceneModelSubsystem>({Stage::scene_models});
}

}  // namespace kvr
