// Render methods and render templates, and the library that loads them.
//
// A render template (looked up by name) holds, per technique, the list of
// render methods that draw an atom. A plain RenderMethod draws the atom in
// the render layer that the atom names; a CustomRenderMethod names a shader
// of the device's loaded shader libraries, and the device records the
// shader's index in it (bind_custom_render_methods), or -1. A method may
// also say how it uses the stencil buffer (`stencil`): the counting of
// shadow volumes, or drawing only where a volume left a count.
//
// Techniques are global: index 0 is "default", and every technique name a
// template file uses gets the next index when the file loads. Indexes never
// change during the run (the rendering environment keeps one).
//
// The library exists for the whole run (instance()). It compiles render
// template files (docs/render_templates.md) once per file name, unloads
// them by file name, and counts each change in `version`, which holders of
// template pointers compare. Two templates are built in and never unloaded:
// "GOURAUD" and "Halo", one plain method in the default technique each.
//
// Template entries never move and are never freed during the run: an atom
// may keep pointing at one. Unloading empties an entry and hides it from
// find; loading the name again fills the same entry.
//
// Failures: a file that cannot be read, is not a template file or clashes
// with a loaded template throws kvr::ErrorWithCStack with the prefix
// "[RenderMethodLibrary]"; nothing of that file is applied.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;

// How a method's draw uses the stencil buffer.
enum class StencilUse : std::int32_t {
    none = 0,
    // Shadow volumes: both faces counted where the depth test fails (back
    // faces up, front faces down), nothing else written, depth clamped so
    // that vertices at infinity stay in.
    count_volumes = 1,
    // Draws only where the count is not 0, without depth test.
    where_counted = 2,
};

// "volume" or "shadowed"; none for another text.
StencilUse parse_stencil_use(std::string_view text);

class RenderMethod {
public:
    RenderMethod() = default;
    explicit RenderMethod(StencilUse use) : stencil(use) {}
    RenderMethod(const RenderMethod&) = delete;
    RenderMethod& operator=(const RenderMethod&) = delete;
    virtual ~RenderMethod() = default;

    // The class test; a plain method is of no id.
    virtual bool is_kind_of(std::uint32_t) const { return false; }

    const StencilUse stencil = StencilUse::none;
};

class CustomRenderMethod : public RenderMethod {
public:
    static constexpr std::uint32_t class_id = 0x078B520A;

    explicit CustomRenderMethod(script::idstring shader_name, StencilUse use = StencilUse::none)
        : RenderMethod(use), shader(shader_name) {}
    bool is_kind_of(std::uint32_t id) const override { return id == class_id; }

    const script::idstring shader;
    // The shader's place among the device's loaded shaders, or -1.
    std::int32_t shader_index = -1;
};

class RenderTemplate {
public:
    using MethodList = std::vector<std::unique_ptr<RenderMethod>>;

    RenderTemplate(script::idstring template_name, std::int32_t creation_order)
        : name_(template_name), order_(creation_order) {}
    RenderTemplate(const RenderTemplate&) = delete;
    RenderTemplate& operator=(const RenderTemplate&) = delete;

    script::idstring name() const { return name_; }
    // The order in which the library made its entries (the layers' template
    // sort uses it).
    std::int32_t order() const { return order_; }
    // False once unloaded.
    bool loaded() const { return loaded_; }
    // The methods of the technique; empty for a technique the template does
    // not have (also for -1).
    const MethodList& methods(std::int32_t technique) const;
    // Whether the technique's first method is a CustomRenderMethod.
    bool is_tangent_space(std::int32_t technique) const;

private:
    friend class RenderMethodLibrary;

    script::idstring name_;
    std::int32_t order_;
    bool loaded_ = false;
    std::vector<MethodList> techniques_;
};

// A template file as read, before anything is applied.
struct RenderTemplateFile {
    struct Method {
        script::idstring shader;  // empty for a plain method
        StencilUse stencil = StencilUse::none;
    };
    struct Technique {
        script::idstring name;
        std::vector<Method> methods;
    };
    struct Template {
        script::idstring name;
        std::vector<Technique> techniques;
    };
    std::vector<Template> templates;
};

// Reads a template document; throws "[RenderMethodLibrary] ..." for a
// document that is not one (names the file and the element's line).
RenderTemplateFile parse_render_templates(const XMLNode& root, const std::string& file);

class RenderMethodLibrary {
public:
    static constexpr const char* default_technique = "default";

    // A library with the built-in templates and the default technique. The
    // process uses instance(); tests may make their own.
    RenderMethodLibrary();
    RenderMethodLibrary(const RenderMethodLibrary&) = delete;
    RenderMethodLibrary& operator=(const RenderMethodLibrary&) = delete;
    ~RenderMethodLibrary();

    // The global library, made on first use and kept to the end.
    static RenderMethodLibrary& instance();

    // Compiles the file (read through the virtual file system) unless a file
    // of that name is loaded; `flag` is passed as false by every caller and
    // changes nothing. After a change, asks the render system to have the
    // device bind the custom methods again.
    void load_render_templates(const std::string& file, bool flag = false);
    // Removes the templates loaded from the file; nothing for a file that is
    // not loaded.
    void unload_render_templates(const std::string& file);
    bool is_loaded(const std::string& file) const;

    // The loaded template of that name, or null.
    const RenderTemplate* find(script::idstring name) const;
    // Counts loads and unloads.
    std::uint32_t version() const { return version_; }

    // The index of the technique, or -1 for a name no file used.
    std::int32_t technique_index(script::idstring name) const;
    std::int32_t technique_count() const { return static_cast<std::int32_t>(techniques_.size()); }

    // Every custom method of the loaded templates.
    void custom_methods(std::vector<CustomRenderMethod*>& methods) const;

private:
    void apply(const std::string& key, const RenderTemplateFile& parsed);
    void notify_change();

    std::map<script::idstring, std::unique_ptr<RenderTemplate>> templates_;
    // Normalised file name -> names of its templates.
    std::map<std::string, std::vector<script::idstring>> files_;
    std::vector<script::idstring> techniques_;
    std::uint32_t version_ = 0;
};

}  // namespace kvr
