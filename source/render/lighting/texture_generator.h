// The texture generator: render-to-texture graphs read from XML, made into
// effect instances and drawn pass by pass.
//
// A generator's description (docs/post_processing.md) holds named filters
// (sample patterns), materials and effects; an effect is an ordered list of
// passes ("modifiers") and the render targets they draw into. Owners make
// instances of an effect by name (create_effect_instance), hand the
// generator the handles to draw each frame (render) and destroy the
// instances they no longer need. Every instance has its own passes, its own
// copies of the materials they use and a script handle
// (TextureEffectInstanceInterface).
//
// Loading is forgiving: an element that lacks what it needs is skipped and
// the rest of the file still read; only the material reader's and the XML
// reader's errors propagate. Names that find nothing give null, and passes
// fall back as their kinds say.
//
// Drawing switches the device to immediate mode, draws the listed
// instances' visible passes in order (a pass is skipped while its
// `skip_not_dirty` target has not been drawn into since it was last
// cleared, or while one of its `render_settings` conditions fails against
// the rendering environment's render settings), then binds the
// environment's current target again and restores the immediate mode and
// the viewport.
//
// Ownership: the generator owns its definitions (with their render
// targets), instances, filters, materials and material copies. Textures of
// others that it keeps (the layer set-up's targets, an owner's default
// source and destination, what passes bind) are forgotten as they are
// destroyed: every instance's set-up and passes let go of them
// (TextureGenerator::texture_destroyed), so a pass left without its source
// samples nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/material_manager.h"
#include "render/render_device.h"
#include "render/texture.h"
#include "scene/clone_manager.h"
#include "script/class.h"
#include "utility/text/idstring.h"

namespace kvr {
class CustomShaderParameterSource;
class CustomSP;
class Material;
class RenderLayerSetup;
class RenderTemplate;
class SimpleRenderTarget;
class XMLNode;
}  // namespace kvr

namespace tg {

using kvr::script::idstring;

class EffectInstance;
class Modifier;
class TextureGenerator;

struct FilterSample {
    float x_offset = 0.0f;
    float y_offset = 0.0f;
    float weight = 0.0f;
};

struct FilterDefinition {
    idstring render_template;
    std::vector<FilterSample> samples;
};

struct RenderSettingCondition {
    enum class Kind : std::uint8_t { boolean = 0, string = 1, number = 2 };
    idstring name;
    Kind kind = Kind::boolean;
    bool boolean_value = true;
    idstring string_value;
    float number_value = 0.0f;

    friend bool operator==(const RenderSettingCondition&, const RenderSettingCondition&) = default;
};

// "a=2|b|c=word|d=false": pieces split at "|", each "name=value" (a value
// starting with a digit that is wholly a finite number is a number,
// "true"/"false" a boolean, anything else, "2d" too, a string) or a bare
// name (true).
std::vector<RenderSettingCondition> parse_render_settings(std::string_view text);

struct TextureChannelBinding {
    std::int32_t channel = 0;
    idstring target;
};

// The engine's image-format code of a render target's `format` text: 10,
// 11, 16 and 26 for "X8R8G8B8", "A8R8G8B8", "R32" and "SHADOWMAP"; 27
// otherwise.
std::int32_t render_target_format(std::string_view text);

// What the element of one pass says. parse reads the common attributes;
// kinds add their own and may refuse the element (false).
class ModifierParameters {
public:
    virtual ~ModifierParameters() = default;
    virtual bool parse(const kvr::XMLNode& element);
    virtual std::unique_ptr<Modifier> create_modifier(EffectInstance& instance) const = 0;

    // With no conditions, or when every one holds against the rendering
    // environment's render settings (absent: false, "" and -1).
    bool matches_render_settings() const;

    idstring script_name;
    idstring render_template;
    idstring destination;
    idstring material;
    bool visible = true;
    idstring skip_not_dirty;
    std::vector<RenderSettingCondition> conditions;
};

using ModifierFactory = std::function<std::unique_ptr<ModifierParameters>()>;

// The four pointers an owner hands an instance.
struct EffectInstanceSetup {
    void* user = nullptr;
    // For texture bindings whose target is not found, and the source that
    // filter passes read.
    kvr::Texture* default_source = nullptr;
    // For passes without `dst`, while it is a render target.
    kvr::Texture* default_destination = nullptr;
    // Consulted by every geometry of the instance after its own set.
    kvr::CustomSP* extra_source = nullptr;
};

// The script handle of an effect instance, owned by the instance.
class TextureEffectInstanceInterface
    : public kvr::Class<TextureEffectInstanceInterface, kvr::script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x2f9b78df;
    static constexpr std::string_view script_name = "TextureEffectInstanceInterface";
    static void register_members(kvr::script::MemberSet& set);

    // The script handle of one scriptable pass (script_interfaces.h).
    class ModifierScriptInterface;

    explicit TextureEffectInstanceInterface(const EffectInstanceSetup& instance_setup)
        : setup(instance_setup) {}

    // Script members (script_interfaces_members.cpp). The interface filed
    // under the pass's script name, or null.
    ModifierScriptInterface* modifier(idstring name) const;
    // The owner's extra source when it is a CustomShaderParameterSource,
    // else null.
    kvr::CustomShaderParameterSource* setup_sp() const;
    // A hidden instance draws none of its passes.
    bool visibility() const { return visible; }
    void set_visibility(bool on) { visible = on; }

    EffectInstanceSetup setup;
    bool visible = true;
    // The scriptable passes' interfaces by script name (the first filed
    // keeps a name).
    std::map<idstring, kvr::script::LibraryHelper*> modifiers;
    std::vector<std::unique_ptr<kvr::script::LibraryHelper>> owned_interfaces;
};

struct EffectDefinition {
    // The device's and the layer set-up's targets, then the effect's own.
    std::map<idstring, kvr::Texture*> targets;
    std::vector<std::unique_ptr<kvr::SimpleRenderTarget>> own_targets;
    std::vector<std::unique_ptr<ModifierParameters>> modifiers;
    TextureGenerator* generator = nullptr;

    EffectDefinition() = default;
    EffectDefinition(const EffectDefinition&) = delete;
    EffectDefinition& operator=(const EffectDefinition&) = delete;
    // Takes its targets out of the render system first.
    ~EffectDefinition();
};

class EffectInstance {
public:
    EffectInstance(EffectDefinition& definition, std::unique_ptr<TextureEffectInstanceInterface> handle);
    ~EffectInstance();
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    void render(kvr::RenderDevice* device);
    // The set-up and every pass let go of the texture.
    void forget_texture(const kvr::Texture* texture);

    // Null when not found.
    kvr::Texture* render_target(idstring name) const;
    kvr::SimpleRenderTarget* simple_render_target(idstring name) const;
    const FilterDefinition* filter(idstring name) const;
    // A new copy of the generator's material of that name, or null.
    kvr::Material* material(idstring name);

    TextureEffectInstanceInterface* script_interface() const { return handle_.get(); }
    const EffectInstanceSetup& setup() const { return handle_->setup; }
    const EffectDefinition& definition() const { return definition_; }
    const std::vector<std::unique_ptr<Modifier>>& modifiers() const { return modifiers_; }
    // The material copies this instance made.
    const std::vector<kvr::Material*>& materials() const { return materials_; }

private:
    friend class TextureGenerator;
    EffectDefinition& definition_;
    std::unique_ptr<TextureEffectInstanceInterface> handle_;
    std::vector<std::unique_ptr<Modifier>> modifiers_;
    std::vector<kvr::Material*> materials_;
};

// One pass of one instance.
class Modifier {
public:
    Modifier(EffectInstance& instance, const ModifierParameters& parameters);
    virtual ~Modifier() = default;
    Modifier(const Modifier&) = delete;
    Modifier& operator=(const Modifier&) = delete;

    virtual kvr::CustomSP* custom_sp() { return nullptr; }
    // The handle scripts reach a `scriptable` pass through: a plain
    // TextureEffectInstanceInterface::ModifierScriptInterface unless the
    // kind makes its own.
    virtual std::unique_ptr<kvr::script::LibraryHelper> create_script_interface();
    // Binds the destination, then draws.
    virtual void render(EffectInstance& instance, kvr::RenderDevice* device) = 0;
    // The texture is being destroyed: the pass lets go of it wherever it
    // keeps it (kinds with more than a destination add theirs).
    virtual void forget_texture(const kvr::Texture* texture);

    // The template by name, looked up again after the library changed.
    const kvr::RenderTemplate* current_template();
    void set_template_name(idstring name);
    idstring template_name() const { return template_name_; }

    kvr::SimpleRenderTarget* destination = nullptr;
    kvr::Material* material = nullptr;
    bool visible = true;
    const ModifierParameters& parameters;

protected:
    // The pass's destination, else the instance's default destination
    // while that is a render target, else the environment's current target,
    // as render target 0.
    void bind_destination(EffectInstance& instance, kvr::RenderDevice* device) const;

private:
    idstring template_name_;
    const kvr::RenderTemplate* template_ = nullptr;
    std::uint32_t template_version_ = 0;
    bool resolved_ = false;
};

class TextureGeneratorInterface {
public:
    virtual ~TextureGeneratorInterface() = default;
    virtual void load(const kvr::XMLNode& root) = 0;
    virtual TextureEffectInstanceInterface* create_effect_instance(idstring effect,
                                                                   const EffectInstanceSetup* setup) = 0;
    virtual void destroy_effect_instance(TextureEffectInstanceInterface* handle) = 0;
    virtual void register_modifier(idstring element, ModifierFactory factory) = 0;
    virtual void render(kvr::RenderDevice* device,
                        std::span<TextureEffectInstanceInterface* const> handles) = 0;
};

class TextureGenerator final : public TextureGeneratorInterface, private kvr::TextureHolder {
public:
    // Targets come from the layer set-up (device and named targets); null:
    // none but the effects' own.
    explicit TextureGenerator(const kvr::RenderLayerSetup* layers = nullptr);
    ~TextureGenerator() override;
    TextureGenerator(const TextureGenerator&) = delete;
    TextureGenerator& operator=(const TextureGenerator&) = delete;

    static std::unique_ptr<TextureGenerator> create(const kvr::RenderLayerSetup* layers = nullptr) {
        return std::make_unique<TextureGenerator>(layers);
    }

    // May be called more than once; each call adds.
    void load(const kvr::XMLNode& root) override;
    // Null for an effect the generator lacks.
    TextureEffectInstanceInterface* create_effect_instance(idstring effect,
                                                           const EffectInstanceSetup* setup) override;
    // Nothing for a handle of no instance of this generator.
    void destroy_effect_instance(TextureEffectInstanceInterface* handle) override;
    // The first registration of a name stays.
    void register_modifier(idstring element, ModifierFactory factory) override;
    void render(kvr::RenderDevice* device, std::span<TextureEffectInstanceInterface* const> handles) override;

    const FilterDefinition* filter(idstring name) const;
    const EffectDefinition* effect(idstring name) const;
    std::size_t effect_count() const { return effects_.size(); }
    // The names create_effect_instance finds, for messages.
    std::vector<std::string_view> effect_names() const {
        std::vector<std::string_view> names;
        for (const auto& [name, effect] : effects_) names.push_back(name.text());
        return names;
    }
    const std::vector<std::unique_ptr<EffectInstance>>& instances() const { return instances_; }
    kvr::MaterialManager& materials() { return materials_; }
    // A copy of the material with what it depends on; null when unknown.
    kvr::Material* copy_material(idstring name);
    void release_material(kvr::Material* copy);

private:
    // The definitions' targets and every instance let go of the texture.
    void texture_destroyed(const kvr::Texture* texture) override;
    void read_filters(const kvr::XMLNode& element);
    void read_effect(const kvr::XMLNode& element);
    void read_render_target(const kvr::XMLNode& element, EffectDefinition& definition);

    const kvr::RenderLayerSetup* layers_;
    std::map<std::string, FilterDefinition> filters_;
    std::map<idstring, std::unique_ptr<EffectDefinition>> effects_;
    std::vector<std::unique_ptr<EffectInstance>> instances_;
    std::map<idstring, ModifierFactory> modifier_kinds_;
    kvr::MaterialManager materials_;
    kvr::CloneManager clones_;
    std::map<kvr::Material*, std::uint32_t> material_sets_;
};

}  // namespace tg
