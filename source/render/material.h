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
// MaterialUser is what a material manager needs of a model: its materials,
// one per render group, and a refresh after they were replaced.
//
// Scripts see "<Material>" (no members yet). Main thread only. Nothing here
// throws but allocation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "script/class.h"
#include "utility/text/idstring.h"

namespace kvr {

class RenderTemplate;
class Texture;

class Material : public Class<Material> {
public:
    static constexpr std::uint32_t class_id = 0x3c54609c;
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
    explicit Material(script::idstring material_name) : name(material_name) {}

    // The template's name by the rules alone: the own template is not
    // looked at, nor whether the render system knows the result.
    script::idstring channel_template_name() const;
    const RenderTemplate* choose_render_template() const;
    bool is_compatible(const Material& other) const;

    Texture* texture(int channel) const { return textures[static_cast<std::size_t>(channel)]; }
    bool has(int channel) const { return texture(channel) != nullptr; }

    script::idstring name;
    bool unique = false;
    // Empty when the channels choose.
    script::idstring render_template;
    std::array<Texture*, channel_count> textures{};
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
