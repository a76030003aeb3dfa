// Materials: what a render group of a model is drawn with.
//
// A Material has a name, a "unique" flag (a unique material is never merged
// with another), an optional render-template name and fourteen texture
// channels, each a texture or nothing, in the fixed order of
// Material::channel_names. The textures belong to whoever made the material
// (a material manager); the material only points to them.
//
// choose_render_template picks the template the material is drawn with:
// its own when the render system knows it, else one chosen by the channels
// that hold textures (see material.cpp), falling back to "Gouraud"; null
// when the render system knows neither. is_compatible tells two materials
// that draw alike: the same chosen template and, on every channel where
// both have a texture, the same texture.
//
// A material is also a persistent object and a custom shader-parameter
// source (custom_sp.h): a model group's parameter block is its material's
// override block (not owned, not stored) when it has one, else the
// material, which holds no values of its own. Record, after the name: u32
// flags (bit 0 unique), the render-template name as zero-terminated text
// (empty: the channels choose), then fourteen u32 texture references in
// channel order (0 for none). A MaterialGroup is the list a model's groups
// index into; record after the name: u32 count n, n u32 material references
// (0 for a missing entry). A reference that resolves to an object of
// another kind is refused at finish_load ("[Material] ..." or
// "[MaterialGroup] ..."), so a file with such a record loads nothing.
// Saving a texture or material outside the archive throws the reference
// map's UnkownReferenceError.
//
// Material::Shader is the material's shader-parameter source, which model
// groups extend (render/model/model.h). The render core knows no camera, so
// its transforms answer the identity; what draws a material answers them.
//
// MaterialUser is what a material manager needs of a model: its materials,
// one per render group, and a refresh after they were replaced.
//
// Scripts see "<Material>" (no members yet). Main thread only. Nothing here
// throws but allocation and the records' load and save.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/custom_sp.h"
#include "render/shader_parameter_source.h"
#include "script/class.h"
#include "utility/objects/persistent_object.h"
#include "utility/text/idstring.h"

namespace kvr {

class RenderTemplate;
class Texture;

class Material : public Class<Material, PersistentObject, CustomSP, script::LibraryHelper> {
public:
    using idstring = script::idstring;
    static constexpr std::uint32_t class_id = 0x3c54609c;
    class Shader;
    static constexpr std::string_view script_name = "Material";
    static void register_members(script::MemberSet& set);

    static constexpr int channel_count = 14;
    enum Channel : int {
        diffuse_texture,
        diffuse_texture_2,
        self_illumination_texture,
        opacity_texture,
        bump_normal_texture,
        distorsion_texture,
        reflection_texture,
        ambient_texture,
        specular_texture,
        glossiness_texture,
        specular_level_texture,
        filter_color_texture,
        refraction_texture,
        displacement_texture,
    };
    // "diffuse_texture", "diffuse_texture_2", ... in channel order.
    static const std::array<script::idstring, channel_count>& channel_names();
    // The channel of that name, or -1.
    static int channel_index(script::idstring name);

    Material() = default;
    explicit Material(script::idstring material_name) { set_name(material_name); }

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    // Refuses texture references that did not resolve to textures.
    void finish_load() override;

    // A material provides no value of its own.
    std::int32_t value_kind(script::idstring /*name*/) override { return custom_kind::not_provided; }

    // The template's name by the rules alone: the own template is not
    // looked at, nor whether the render system knows the result.
    script::idstring channel_template_name() const;
    const RenderTemplate* choose_render_template() const;
    bool is_compatible(const Material& other) const;

    Texture* texture(int channel) const { return textures[static_cast<std::size_t>(channel)]; }
    bool has(int channel) const { return texture(channel) != nullptr; }

    bool unique = false;
    // Empty when the channels choose.
    script::idstring render_template;
    std::array<Texture*, channel_count> textures{};
    // Answers the material's custom inputs in its place; not owned.
    CustomSP* override_block = nullptr;

private:
    // While loading: the objects the texture references name.
    std::array<PersistentObject*, channel_count> loaded_{};
    std::array<std::uint32_t, channel_count> loaded_ids_{};
};

// The material's shader-parameter source: its rasterizer states, its
// textures and parameter block; no lights, an identity transform.
class Material::Shader : public ShaderParameterSource,
                         public RasterizerSPConfigurable,
                         public TransformSP,
                         public LightSP,
                         public ExponentialFogSP {
public:
    explicit Shader(Material* source = nullptr) : material(source) {}
    Shader(const Shader&) = default;
    Shader& operator=(const Shader&) = default;

    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    LightSP* light_sp() override { return this; }
    // This part while fog is on in the rendering environment.
    ExponentialFogSP* exponential_fog_sp() override;
    // Null without a material.
    Texture* texture(std::int32_t channel) override;
    // The override block, else the material; null without a material.
    CustomSP* parameter_block() override;

    // The material's template name, else the rasterizer's default.
    script::idstring render_template() override;

    const Matrix4& world_matrix() override;
    const Matrix4& view_matrix() override;
    const Matrix4& proj_matrix() override;

    Material* material = nullptr;
};

// The materials of a file, in the order a model's material indices count.
class MaterialGroup : public Class<MaterialGroup, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x29276b1d;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    // Refuses entries that did not resolve to materials.
    void finish_load() override;

    std::vector<Material*> materials;

private:
    std::vector<std::uint32_t> loaded_ids_;
};

class MaterialUser {
public:
    virtual ~MaterialUser() = default;
    // One entry per render group, in group order; entries may be null.
    virtual std::vector<Material*>& material_list() = 0;
    // Called after entries of the list were replaced.
    virtual void refresh_materials() = 0;
};

}  // namespace kvr
