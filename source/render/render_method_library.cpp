#include "render/render_method_library.h"

#include <set>

#include "render/render_system.h"
#include "utility/files/path.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

namespace {

using script::idstring;

const idstring tag_render_templates("render_templates");
const idstring tag_template("template");
const idstring tag_technique("technique");
const idstring tag_method("method");
const idstring attribute_shader("shader");
const idstring attribute_stencil("stencil");

constexpr XMLFileReader method_library_reader("RenderMethodLibrary");

bool is_element(const XMLNode& node, idstring tag) { return node.name_id() == tag; }

}  // namespace

const RenderTemplate::MethodList& RenderTemplate::methods(std::int32_t technique) const {
    static const MethodList none;
    if (technique < 0 || technique >= static_cast<std::int32_t>(techniques_.size())) return none;
    return techniques_[static_cast<std::size_t>(technique)];
}

bool RenderTemplate::is_tangent_space(std::int32_t technique) const {
    const MethodList& list = methods(technique);
    return !list.empty() && list.front()->is_kind_of(CustomRenderMethod::class_id);
}

StencilUse parse_stencil_use(std::string_view text) {
    if (text == "volume") return StencilUse::count_volumes;
    if (text == "shadowed") return StencilUse::where_counted;
    return StencilUse::none;
}

RenderTemplateFile parse_render_templates(const XMLNode& root, const std::string& file) {
    method_library_reader.expect_root(root, tag_render_templates, file, "render template");
    RenderTemplateFile parsed;
    std::set<idstring> seen;
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (!is_element(element, tag_template)) continue;
        RenderTemplateFile::Template entry;
        entry.name = method_library_reader.required_name(element, "render template");
        if (!seen.insert(entry.name).second)
            method_library_reader.fail(element.location_text() + ": render template " + entry.name.text() + " is defined twice");
        for (auto t = element.children_begin(XMLNode::element); t != element.children_end(); ++t) {
            if (!is_element(**t, tag_technique)) continue;
            RenderTemplateFile::Technique technique;
            technique.name = method_library_reader.required_name(**t, "technique");
            for (auto m = (*t)->children_begin(XMLNode::element); m != (*t)->children_end(); ++m) {
                if (!is_element(**m, tag_method)) continue;
                RenderTemplateFile::Method method;
                if (const std::string* shader = (*m)->find_parameter(attribute_shader, nullptr)) {
                    if (shader->empty()) method_library_reader.fail((*m)->location_text() + ": render method with an empty shader name");
                    method.shader = idstring(*shader);
                }
                if (const std::string* stencil = (*m)->find_parameter(attribute_stencil, nullptr)) {
                    method.stencil = parse_stencil_use(*stencil);
                    if (method.stencil == StencilUse::none)
                        method_library_reader.fail((*m)->location_text() + ": unknown stencil use " + *stencil);
                }
                technique.methods.push_back(method);
            }
            entry.techniques.push_back(std::move(technique));
        }
        parsed.templates.push_back(std::move(entry));
    }
    return parsed;
}

RenderMethodLibrary::RenderMethodLibrary() {
    techniques_.push_back(idstring(default_technique));
    for (const char* name : {"GOURAUD", "Halo"}) {
        const idstring id(name);
        auto entry = std::make_unique<RenderTemplate>(id, static_cast<std::int32_t>(templates_.size()));
        entry->techniques_.resize(1);
        entry->techniques_[0].push_back(std::make_unique<RenderMethod>());
        entry->loaded_ = true;
        templates_.emplace(id, std::move(entry));
    }
}

RenderMethodLibrary::~RenderMethodLibrary() = default;

RenderMethodLibrary& RenderMethodLibrary::instance() {
    // Never destroyed: atoms and models may point at its entries to the end.
    static RenderMethodLibrary* const library = new RenderMethodLibrary();
    return *library;
}

void RenderMethodLibrary::load_render_templates(const std::string& file, bool) {
    const std::string key = normalize_path(file);
    if (files_.count(key) != 0) return;
    XMLParser parser;
    method_library_reader.load(parser, file, "render templates ");
    const XMLReadCheck check("RenderMethodLibrary");
    const RenderTemplateFile parsed = parse_render_templates(parser.root, file);
    check.report(parser.root);
    for (const RenderTemplateFile::Template& entry : parsed.templates) {
        if (find(entry.name) != nullptr)
            method_library_reader.fail("Render template " + entry.name.text() + " of " + file + " is loaded already");
    }
    apply(key, parsed);
}

void RenderMethodLibrary::apply(const std::string& key, const RenderTemplateFile& parsed) {
    std::vector<idstring>& names = files_[key];
    for (const RenderTemplateFile::Template& source : parsed.templates) {
        std::unique_ptr<RenderTemplate>& entry = templates_[source.name];
        if (!entry) entry = std::make_unique<RenderTemplate>(source.name, static_cast<std::int32_t>(templates_.size() - 1));
        entry->techniques_.clear();
        for (const RenderTemplateFile::Technique& technique : source.techniques) {
            std::int32_t index = technique_index(technique.name);
            if (index < 0) {
                index = technique_count();
                techniques_.push_back(technique.name);
            }
            if (entry->techniques_.size() <= static_cast<std::size_t>(index)) entry->techniques_.resize(index + 1);
            RenderTemplate::MethodList& methods = entry->techniques_[static_cast<std::size_t>(index)];
            for (const RenderTemplateFile::Method& method : technique.methods) {
                if (method.shader.empty()) methods.push_back(std::make_unique<RenderMethod>(method.stencil));
                else methods.push_back(std::make_unique<CustomRenderMethod>(method.shader, method.stencil));
            }
        }
        entry->loaded_ = true;
        names.push_back(source.name);
    }
    ++version_;
    notify_change();
}

void RenderMethodLibrary::unload_render_templates(const std::string& file) {
    const auto found = files_.find(normalize_path(file));
    if (found == files_.end()) return;
    for (idstring name : found->second) {
        RenderTemplate& entry = *templates_.at(name);
        entry.techniques_.clear();
        entry.loaded_ = false;
    }
    files_.erase(found);
    ++version_;
    notify_change();
}

void RenderMethodLibrary::notify_change() {
    // Only the global library's methods are the device's business.
    if (this != &instance()) return;
    if (RenderSystem* system = RenderSystem::instance()) system->bind_custom_render_methods();
}

bool RenderMethodLibrary::is_loaded(const std::string& file) const { return files_.count(normalize_path(file)) != 0; }

const RenderTemplate* RenderMethodLibrary::find(idstring name) const {
    const auto found = templates_.find(name);
    return found == templates_.end() || !found->second->loaded_ ? nullptr : found->second.get();
}

std::int32_t RenderMethodLibrary::technique_index(idstring name) const {
    for (std::size_t i = 0; i < techniques_.size(); ++i) {
        if (techniques_[i] == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

void RenderMethodLibrary::custom_methods(std::vector<CustomRenderMethod*>& methods) const {
    for (const auto& [name, entry] : templates_) {
        for (const RenderTemplate::MethodList& list : entry->techniques_) {
            for (const auto& method : list) {
                if (method->is_kind_of(CustomRenderMethod::class_id))
                    methods.push_back(static_cast<CustomRenderMethod*>(method.get()));
            }
        }
    }
}

}  // namespace kvr
