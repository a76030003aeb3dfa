#include "render/material.h"

#include "render/render_system.h"

namespace kvr {

using script::idstring;

namespace {

const std::array<idstring, Material::channel_count> channel_ids = {
    idstring("diffuse_texture"),        idstring("diffuse_texture_2"),    idstring("self_illumination_texture"),
    idstring("opacity_texture"),        idstring("bump_normal_texture"),  idstring("distorsion_texture"),
    idstring("reflection_texture"),     idstring("ambient_texture"),      idstring("specular_texture"),
    idstring("glossiness_texture"),     idstring("specular_level_texture"), idstring("filter_color_texture"),
    idstring("refraction_texture"),     idstring("displacement_texture"),
};

const idstring gouraud("Gouraud");

const RenderTemplate* find_template(idstring name) {
    RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->find_render_template(name) : nullptr;
}

}  // namespace

void Material::register_members(script::MemberSet& /*set*/) {}

const std::array<idstring, Material::channel_count>& Material::channel_names() { return channel_ids; }

int Material::channel_index(idstring channel) {
    for (int i = 0; i < channel_count; ++i) {
        if (channel_ids[static_cast<std::size_t>(i)] == channel) return i;
    }
    return -1;
}

idstring Material::channel_template_name() const {
    if (has(bump_normal_texture)) {
        if (has(reflection_texture)) return idstring("EnvironmentalReflectionBump");
        if (has(diffuse_texture)) return idstring("DiffuseBump");
        return gouraud;
    }
    if (has(distorsion_texture)) {
        return has(self_illumination_texture) ? idstring("EMBMDistortedSelfIllumination") : gouraud;
    }
    if (has(diffuse_texture)) {
        if (has(self_illumination_texture)) return idstring("DiffuseSelfIllumination");
        if (has(reflection_texture)) return idstring("DiffuseEnvironmentalReflection");
        return idstring("Diffuse");
    }
    if (has(reflection_texture)) return idstring("Reflection");
    return gouraud;
}

const RenderTemplate* Material::choose_render_template() const {
    if (!render_template.empty()) {
        if (const RenderTemplate* own = find_template(render_template)) return own;
    }
    if (const RenderTemplate* chosen = find_template(channel_template_name())) return chosen;
    return find_template(gouraud);
}

bool Material::is_compatible(const Material& other) const {
    if (choose_render_template() != other.choose_render_template()) return false;
    for (int i = 0; i < channel_count; ++i) {
        if (has(i) && other.has(i) && texture(i) != other.texture(i)) return false;
    }
    return true;
}

}  // namespace kvr
