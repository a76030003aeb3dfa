// Reading scene-model files into definitions: the document, the `torvan`
// element, the nested readers, the fix-ups on the shared model file and the
// definition cache.
#include "scene/model/scene_model_loader.h"

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "physics/body_description.h"
#include "render/model/batcher_registry.h"
#include "render/model/geometry.h"
#include "render/model/model.h"
#include "render/model/model_instance.h"
#include "render/model/topology.h"
#include "render/surfaces/landscape_parameters.h"
#include "scene/model/scene_model_handlers.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_handlers.h"
#include "script/script_warning.h"
#include "utility/files/path.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

std::string undeclared_object_text(script::idstring name, const std::string& declaring_file) {
    return "names an object of the model file that " +
           (declaring_file.empty() ? std::string("this file") : declaring_file) +
           " declares no <object> for (add <object name=\"" + name.text() + "\"/>" +
           (declaring_file.empty() ? "" : " there") + ")";
}

namespace {

using script::idstring;

const idstring tag_dynamic_object("dynamic_object");
const idstring tag_torvan("torvan");
const idstring tag_lod_object("lod_object");
const idstring tag_graphic_group("graphic_group");
const idstring attribute_file("file");
const idstring attribute_orientation_object("orientation_object");
const idstring attribute_materials("materials");
const idstring attribute_viewports("viewports");
const idstring attribute_unreferenced_texture_release("unreferenced_texture_release");
const idstring attribute_element_name("name");
const idstring attribute_start_active("start_active");
const idstring attribute_culling_object("culling_object");
const idstring tag_merge_patch("merge_patch");
const idstring attribute_patched_object("object");

// The viewport flags of a word list: "default" bit 0, "faroptic" bit 1.
std::int32_t viewport_flags(const std::string& text) {
    std::vector<std::string> words;
    split_string(words, text, " ", false);
    std::int32_t flags = 0;
    for (const std::string& word : words) {
        if (word == "default") flags |= 1;
        if (word == "faroptic") flags |= 2;
    }
    return flags;
}

// Whether the name matches "col_*", "coll_*" or "phantom".
bool is_collision_name(const std::string& name) {
    return name.rfind("col_", 0) == 0 || name.rfind("coll_", 0) == 0 || name == "phantom";
}

// Every distinct producer of the model's atoms gives up its claim on its
// source.
void release_sources(Model& model) {
    std::vector<GeometryProducer*> geometry;
    std::vector<IndexProducer*> indices;
    for (const IndexedRenderAtom& atom : model.atoms()) {
        for (GeometryProducer* producer : atom.geometry) {
            if (producer != nullptr && std::find(geometry.begin(), geometry.end(), producer) == geometry.end())
                geometry.push_back(producer);
        }
        if (atom.indices != nullptr && std::find(indices.begin(), indices.end(), atom.indices) == indices.end())
            indices.push_back(atom.indices);
    }
    for (GeometryProducer* producer : geometry) producer->release_source_data();
    for (IndexProducer* producer : indices) producer->release_source_data();
}

// SceneModelDefinition::patched_models of the file's merge patches, read
// before <torvan> loads the model file.
std::string patched_models(const XMLNode& root) {
    std::set<std::string> names;
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const std::string* object = (*it)->name_id() == tag_merge_patch
                                        ? (*it)->find_parameter(attribute_patched_object, nullptr)
                                        : nullptr;
        if (object != nullptr) names.insert(*object);
    }
    if (names.empty()) return {};
    std::string key = "\n merge patches:";
    for (const std::string& name : names) key += " " + name;
    return key;
}

// The patched model's source vertices and indices stay on the processor
// from the file's load on, before anything draws it.
void keep_patched_sources(const SceneModelDefinition& definition, const SceneModelLoader::NameMap& names) {
    for (const MergePatchDefinition& patch : definition.merge_patches) {
        const auto found = names.find(patch.object);
        auto* model = found != names.end() ? kind_cast<Model>(found->second) : nullptr;
        if (model == nullptr || model->atoms().empty() || model->atoms().front().geometry.empty()) continue;
        GeometryProducer* const producer = model->atoms().front().geometry.front();
        if (producer == nullptr) continue;
        if (Geometry* source = producer->mutable_geometry()) source->discard_after_upload = false;
        if (Topology* topology = producer->mutable_topology()) topology->discard_after_upload = false;
    }
}

}  // namespace

SceneModelDefinition::SceneModelDefinition() : bodies(std::make_unique<BodyDescriptionSet>()) {
    extra->set_name(tag_dynamic_object);
}

SceneModelDefinition::~SceneModelDefinition() {
    // Scripts may be inside a member of the script data (a for_each whose
    // function unloaded the level, which purges the caches).
    XMLNode::dispose_tree(std::move(extra));
}

SceneModelLoader::SceneModelLoader(SceneModelSettings settings) : settings_(std::move(settings)) {}

SceneModelLoader::~SceneModelLoader() {
    free_retired_models();
    clone_manager_.clear();
    purge();
}

// The element's file and line, and the script line whose spawn read it;
// once: a file refused is read again at every spawn that asks for it.
void SceneModelLoader::report(const XMLNode& element, const std::string& reason) {
    const std::string place = element.location_text();
    if (first_failure(place + ": " + reason)) script::warn("SceneModelLoader", place + ": " + reason);
}

// An element that no reader reads is the model's script data, which only
// scripts read; one whose tag is a slip of a reader's is said.
void SceneModelLoader::say_near_tag(const XMLNode& element, const SceneModelHandlers& handlers) {
    std::vector<std::string_view> tags = handlers.tags();
    tags.push_back(tag_torvan.text());
    const std::string near = nearest_name(element.name(), tags);
    if (near.empty()) return;
    report(element, "<" + element.name() +
                        "> is read by no model reader and is kept as the model's script data "
                        "(did you mean <" +
                        near + ">?)");
}

SceneModelDefinition* SceneModelLoader::definition(const std::string& file_name) const {
    const auto found = definitions_.find(file_name);
    return found != definitions_.end() ? found->second.get() : nullptr;
}

void SceneModelLoader::preload(const std::string& file_name, bool acquire_textures, idstring owner) {
    if (definition(file_name) == nullptr) load(file_name, acquire_textures, owner);
}

XMLNode* SceneModelLoader::script_data(const std::string& file_name) {
    SceneModelDefinition* cached = definition(file_name);
    if (cached == nullptr) cached = load(file_name, true, idstring());
    return cached != nullptr ? cached->extra.get() : nullptr;
}

SceneModelDefinition* SceneModelLoader::load(const std::string& file_name, bool acquire_textures, idstring owner) {
    XMLParser parser;
    const std::string path = settings_.object_folder + file_name;
    std::string reason;
    if (!XMLFileReader::try_load(parser, path, &reason)) {
        if (first_failure(path)) {
            script::warn("SceneModelLoader", "Cannot read the scene model " + path + ": " + reason +
                                                 (asker_ != nullptr ? data_origin(*asker_) : std::string()) +
                                                 did_you_mean_path(path));
        }
        return nullptr;
    }
    if (parser.root.name_id() != tag_dynamic_object) {
        report(parser.root, "the root element is not dynamic_object");
        return nullptr;
    }
    auto made = std::make_unique<SceneModelDefinition>();
    made->file_name = file_name;
    SceneModelReading reading{*this, *made, nullptr, acquire_textures, owner};
    // Elements that no handler reads are the model's script data, passed on
    // whole; what the handlers leave unread is said once the file is read.
    const XMLReadCheck check("SceneModelLoader");

    // What this load changed on shared objects, and the model file it
    // added to the cache, are taken back unless it succeeds.
    std::vector<std::function<void()>> undo;
    undo_ = &undo;
    std::string fresh_key;
    const auto fail = [&] {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
        if (!fresh_key.empty()) model_files_.erase(fresh_key);
        undo_ = nullptr;
        current_names_ = nullptr;
    };
    made->patched_models = patched_models(parser.root);
    try {
        bool seen_torvan = false;
        bool already_loaded = false;
        const SceneModelHandlers& handlers = scene_model_handlers();
        for (auto it = parser.root.children_begin(XMLNode::element); it != parser.root.children_end(); ++it) {
            const XMLNode& element = **it;
            if (element.name_id() == tag_torvan) {
                // An incomplete element refuses the file before a repeated one throws.
                const bool complete = element.has_parameter_id(attribute_file) &&
                                      element.has_parameter_id(attribute_orientation_object);
                if (seen_torvan && complete) {
                    throw std::runtime_error("[SceneModelLoader] Encountered torvan tag more than once for file " +
                                             file_name);
                }
                if (!read_torvan(reading, element, already_loaded)) {
                    fail();
                    return nullptr;
                }
                if (!already_loaded) fresh_key = made->model_file_key();
                seen_torvan = true;
                continue;
            }
            const SceneModelHandlers::Element* entry = handlers.element(element.name_id());
            if (entry != nullptr && entry->needs_model_file && reading.file == nullptr) {
                report(element, "<" + element.name() + "> comes before <torvan>");
                fail();
                return nullptr;
            }
            if (entry == nullptr) say_near_tag(element, handlers);
            if (entry == nullptr || !entry->read || !entry->read(reading, element))
                made->extra->add_child_copy(element);
        }
        if (reading.file == nullptr) {
            report(parser.root, "no <torvan> element names the model file");
            fail();
            return nullptr;
        }
        apply_fix_ups(*made, *reading.file, already_loaded);
    } catch (...) {
        // Whoever catches it says it, once.
        fail();
        throw;
    }
    undo_ = nullptr;
    current_names_ = nullptr;
    check.report(parser.root);
    made->extra->set_read_only(true);
    SceneModelDefinition* result = made.get();
    definitions_[file_name] = std::move(made);
    return result;
}

bool SceneModelLoader::read_torvan(SceneModelReading& reading, const XMLNode& element, bool& already_loaded) {
    SceneModelDefinition& definition = reading.definition;
    const std::string* file = element.find_parameter(attribute_file, nullptr);
    const std::string* orientation = element.find_parameter(attribute_orientation_object, nullptr);
    if (file == nullptr || orientation == nullptr) {
        report(element, "<torvan> needs file and orientation_object" +
                            absent_attribute_hint(
                                element, file == nullptr ? attribute_file : attribute_orientation_object));
        return false;
    }
    definition.model_file = normalize_path(*file, false, true);
    definition.bodies->set_name(definition.model_file);
    std::string materials;
    element.read_string(materials, attribute_materials);
    definition.materials_file = normalize_path(materials, false, true);
    already_loaded = model_file_count(definition.model_file_key()) != 0;
    SceneModelFile* loaded = load_model_file(definition, reading.acquire_textures, reading.owner);
    if (loaded == nullptr) {
        if (first_failure(definition.model_file))
            report(element, "cannot open the model file " + definition.model_file);
        return false;
    }
    definition.author_tag_id = loaded->author_tag_id;
    definition.author_tag_text = loaded->author_tag_text;
    if (const std::string* viewports = element.find_parameter(attribute_viewports, nullptr))
        definition.viewports = viewport_flags(*viewports);
    element.read_bool(definition.unreferenced_texture_release, attribute_unreferenced_texture_release);
    current_names_ = &loaded->objects_by_name;
    definition.orientation_object = idstring(*orientation);
    if (!current_names_->contains(definition.orientation_object)) {
        std::vector<std::string_view> known;
        for (const auto& [name, object] : *current_names_) known.push_back(name.text());
        report(element, "orientation_object=\"" + *orientation + "\" names no object of the model file " +
                            definition.model_file + did_you_mean(*orientation, known));
    }
    reading.file = loaded;
    return true;
}

void SceneModelLoader::apply_fix_ups(SceneModelDefinition& definition, SceneModelFile& file, bool already_loaded) {
    const NameMap& names = file.objects_by_name;
    keep_patched_sources(definition, names);
    for (const auto& [name, info] : definition.objects) {
        if (!info.hidden) continue;
        const auto found = names.find(name);
        auto* renderable = found != names.end() ? kind_cast<RenderableObject3D>(found->second) : nullptr;
        if (renderable != nullptr && renderable->visibility()) renderable->set_visibility(false);
    }
    if (SceneShadowCasterKind* casters = scene_handlers().shadow_caster_kind.get()) {
        for (const auto& [name, info] : definition.objects) {
            if (!info.shadow_caster) continue;
            const auto found = names.find(idstring(name.text() + ".ShadowCaster"));
            // A model file that other definitions loaded already has its
            // casters prepared: their edge lists may be gone to the device.
            if (found != names.end() && casters->includes(found->second) && !casters->ready(*found->second))
                casters->set_method(*found->second, 1);
        }
    }
    if (!already_loaded) {
        for (const auto& [name, object] : names) {
            if (auto* model = kind_cast<Model>(object)) model->optimize_render_groups(settings_.keep_materials);
        }
    }
    const bool editor = settings_.editor;
    const std::vector<PersistentObject*> objects = file.objects;
    for (PersistentObject* object : objects) {
        if (auto* model = kind_cast<Model>(object)) {
            const auto info = definition.objects.find(model->name());
            atombatcher::BatcherRegistry* batchers = atombatcher::BatcherRegistry::instance();
            if (info != definition.objects.end() && !info->second.instance_struct.empty() &&
                model->type_id() == Model::class_id) {
                auto instance = std::make_unique<atombatcher::ModelInstance>(*model);
                if (batchers != nullptr)
                    batchers->add_model(*instance, info->second.instance_struct, info->second.instance_group);
                file.replace(model, std::move(instance));
            } else if (!editor && is_collision_name(model->name().text()) && !model->is_visible()) {
                release_sources(*model);
            }
        }
        if (!editor) continue;
        if (auto* geometry = kind_cast<Geometry>(object)) geometry->discard_after_upload = false;
        if (auto* topology = kind_cast<Topology>(object)) topology->discard_after_upload = false;
    }
}

void SceneModelLoader::read_lod_object(const NameMap& names, const XMLNode& element,
                                       SceneModelDefinition& definition) {
    LodObjectDefinition& entry = definition.lod_objects[element.parameter_id(attribute_element_name, idstring())];
    element.read_id(entry.orientation_object, attribute_orientation_object);
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        entry.levels.push_back((*it)->parameter_id(attribute_element_name, idstring()));
        read_object(names, **it, definition);
    }
}

void SceneModelLoader::read_graphic_group(const NameMap& names, const XMLNode& element,
                                          SceneModelDefinition& definition) {
    GraphicGroupDefinition group;
    group.name = element.parameter_id(attribute_element_name, idstring());
    element.read_bool(group.start_active, attribute_start_active);
    element.read_id(group.culling_object, attribute_culling_object);
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() == tag_lod_object) {
            if (child.children_begin(XMLNode::element) != child.children_end())
                read_lod_object(names, child, definition);
        } else {
            read_object(names, child, definition);
        }
        const idstring member = child.parameter_id(attribute_element_name, idstring());
        if (std::find(group.members.begin(), group.members.end(), member) == group.members.end())
            group.members.push_back(member);
    }
    definition.graphic_groups.push_back(std::move(group));
}

void SceneModelLoader::read_nested_element(const NameMap& names, const XMLNode& element,
                                           SceneModelDefinition& definition) {
    if (element.name_id() == tag_lod_object) {
        read_lod_object(names, element, definition);
    } else if (element.name_id() == tag_graphic_group) {
        read_graphic_group(names, element, definition);
    } else {
        read_object(names, element, definition);
    }
}

void SceneModelLoader::read_nested_elements(const NameMap& names, const XMLNode& element,
                                            SceneModelDefinition& definition) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it)
        read_nested_element(names, **it, definition);
}

}  // namespace kvr
