#include "scene/scene_configuration.h"

#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "script/interned_name.h"
#include "utility/files/path.h"
#include "utility/system/error.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

using kvr::XMLNode;
using kvr::script::idstring;
using kvr::script::interned;

namespace {

constexpr const char* failed_loading = "[Application::setup_scenes] Failed loading scene config file!";

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    kvr::split_string(words, text, "|", false);
    return words;
}

template <class Visit>
void for_each_child(const XMLNode& element, idstring name, Visit visit) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() == name) visit(**it);
    }
}

std::unique_ptr<SceneManager> make_scene(idstring type, const std::string& folder) {
    if (type == interned<"scene">()) return std::make_unique<SceneManager>(folder);
    if (type == interned<"underlay">()) return std::make_unique<Underlay>(folder);
    return nullptr;
}

}  // namespace

std::int32_t parse_clear_flags(const std::string& text) {
    struct Word {
        idstring name;
        std::int32_t flag;
    };
    static const Word table[] = {{interned<"surface">(), clear_surface},
                                 {interned<"depth">(), clear_depth},
                                 {interned<"stencil">(), clear_stencil}};
    std::int32_t flags = 0;
    for (const std::string& word : words_of(text)) {
        const idstring id(word);
        for (const Word& entry : table) {
            if (entry.name == id) flags |= entry.flag;
        }
    }
    return flags;
}

SceneEntry::SceneEntry() = default;
SceneEntry::SceneEntry(SceneEntry&&) noexcept = default;
SceneEntry& SceneEntry::operator=(SceneEntry&&) noexcept = default;
SceneEntry::~SceneEntry() = default;

void SceneEntry::parse(const XMLNode& element) {
    if (const std::string* text = element.find_parameter(interned<"pre_clear_flags">(), nullptr))
        pre_clear = parse_clear_flags(*text);
    if (const std::string* text = element.find_parameter(interned<"post_clear_flags">(), nullptr))
        post_clear = parse_clear_flags(*text);
    for_each_child(element, interned<"viewport">(), [&](const XMLNode& viewport) {
        const std::string* name = viewport.find_parameter(interned<"name">(), nullptr);
        if (name == nullptr) return;
        PostProcessorList pairs;
        for_each_child(viewport, interned<"post_processor">(), [&](const XMLNode& effect) {
            idstring effect_name;
            bool active = false;
            if (!effect.has_parameter_id(interned<"active">())) return;
            if (!effect.read_id(effect_name, interned<"name">())) return;
            effect.read_bool(active, interned<"active">());
            pairs.emplace_back(effect_name, active);
        });
        const auto& viewport_kinds = kvr::scene_handlers().viewport_kinds;
        if (!viewport_kinds) return;
        for (const std::uint32_t kind : viewport_kinds(*name)) {
            PostProcessorList& list = post_processors[kind];
            list.insert(list.end(), pairs.begin(), pairs.end());
        }
    });
}

void read_scene_configuration(SceneTable& scenes, const std::string& file, SceneManager* world,
                              const std::string& texture_folder) {
    kvr::XMLParser document;
    bool loaded = false;
    std::string reason;
    try {
        loaded = document.load_file(file);
    } catch (const kvr::ErrorWithCStack& error) {
        reason = error.what();
    }
    if (!loaded) {
        throw kvr::ErrorWithCStack(std::string(failed_loading) + " " + file + ": " +
                                   (reason.empty() ? "the file is missing or is no XML document" : reason));
    }
    if (document.root.name_id() != interned<"scenes">()) {
        throw kvr::ErrorWithCStack(std::string(failed_loading) + " " + file + " (" +
                                   std::to_string(document.root.line()) + "): the root element is <" +
                                   document.root.name() + ">, not <scenes>");
    }

    // Built apart and swapped in at the end, so a refused file changes nothing.
    SceneTable read;
    const kvr::XMLReadCheck check("Application::setup_scenes");
    const idstring world_name(world_scene_name);
    read[world_name].scene = world;
    for (auto it = document.root.children_begin(XMLNode::element); it != document.root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (element.name_id() == interned<"world">()) {
            read[world_name].parse(element);
            continue;
        }
        if (element.name_id() != interned<"scene">()) continue;
        idstring name;
        idstring type;
        if (!element.read_id(name, interned<"name">()) || !element.read_id(type, interned<"type">())) continue;
        if (name == world_name) {
            throw kvr::ErrorWithCStack("[Application::setup_scenes] A scene may not be named \"World\"");
        }
        if (read.count(name) != 0) {
            throw kvr::ErrorWithCStack("[Application::setup_scenes] The scene \"" + name.text() +
                                       "\" is named twice" +
                                       kvr::data_origin(kvr::data_value_place(element, interned<"name">())));
        }
        std::unique_ptr<SceneManager> scene = make_scene(type, texture_folder + name.text() + "\\");
        if (!scene) {
            kvr::warn_data_value(
                "Application::setup_scenes", element, interned<"type">(),
                "is no scene type (scene, underlay); the scene \"" + name.text() + "\" is skipped",
                {"scene", "underlay"});
            element.mark_tree_read();
            continue;
        }
        SceneEntry entry;
        entry.scene = scene.get();
        entry.owned_scene = std::move(scene);
        entry.parse(element);
        read[name] = std::move(entry);
    }
    check.report(document.root);

    // Entries of an earlier reading that this one does not name stay.
    for (auto& [name, entry] : read) scenes[name] = std::move(entry);
}
