#include "render/material.h"

#include <string>

#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture.h"
#include "script/interned_name.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"
#include "utility/system/error.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

const std::array<idstring, Material::channel_count> channel_ids = {
    interned<"diffuse_texture">(),           interned<"diffuse_texture_2">(),
    interned<"self_illumination_texture">(), interned<"opacity_texture">(),
    interned<"bump_normal_texture">(),       interned<"distorsion_texture">(),
    interned<"reflection_texture">(),        interned<"ambient_texture">(),
    interned<"specular_texture">(),          interned<"glossiness_texture">(),
    interned<"specular_level_texture">(),    interned<"filter_color_texture">(),
    interned<"refraction_texture">(),        interned<"displacement_texture">(),
};

const idstring gouraud("Gouraud");

constexpr std::uint32_t flag_unique = 1;

std::uint32_t texture_id(Texture* texture, ReferenceMap& references, idstring material) {
    if (texture == nullptr) return 0;
    PersistentObject* archived = texture->archived_object();
    if (archived == nullptr) {
        throw UnkownReferenceError("[Material] " + material.text() + ": a texture is not an archived object");
    }
    return references.id_of(archived, false);
}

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
        if (has(reflection_texture)) return interned<"EnvironmentalReflectionBump">();
        if (has(diffuse_texture)) return interned<"DiffuseBump">();
        return gouraud;
    }
    if (has(distorsion_texture)) {
        return has(self_illumination_texture) ? interned<"EMBMDistortedSelfIllumination">() : gouraud;
    }
    if (has(diffuse_texture)) {
        if (has(self_illumination_texture)) return interned<"DiffuseSelfIllumination">();
        if (has(reflection_texture)) return interned<"DiffuseEnvironmentalReflection">();
        return interned<"Diffuse">();
    }
    if (has(reflection_texture)) return interned<"Reflection">();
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

void Material::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    unique = (read_value<std::uint32_t>(archive) & flag_unique) != 0;
    std::string template_name;
    archive.read_string(template_name);
    render_template = template_name.empty() ? idstring() : idstring(template_name);
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
        loaded_ids_[i] = read_value<std::uint32_t>(archive);
        references.request_ref(loaded_ids_[i], &loaded_[i]);
    }
}

void Material::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    write_value(archive, unique ? flag_unique : std::uint32_t{0});
    archive.write_string(render_template.text());
    for (Texture* texture : textures) write_value(archive, texture_id(texture, references, name()));
}

void Material::finish_load() {
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
        Texture* texture = texture_of(loaded_[i]);
        if (loaded_ids_[i] != 0 && texture == nullptr) {
            throw std::runtime_error("[Material] " + name().text() + ": the " + channel_ids[i].text() +
                                     " reference is not a texture");
        }
        textures[i] = texture;
        loaded_[i] = nullptr;
    }
}

ExponentialFogSP* Material::Shader::exponential_fog_sp() {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    return environment != nullptr && environment->fog_enabled ? this : nullptr;
}

Texture* Material::Shader::texture(std::int32_t channel) {
    if (material == nullptr || channel < 0 || channel >= channel_count) return nullptr;
    return material->texture(channel);
}

CustomSP* Material::Shader::parameter_block() {
    if (material == nullptr) return nullptr;
    if (material->override_block != nullptr) return material->override_block;
    return material;
}

idstring Material::Shader::render_template() {
    if (material != nullptr && !material->render_template.empty()) return material->render_template;
    return RasterizerSP::render_template();
}

const Matrix4& Material::Shader::world_matrix() { return Matrix4::identity(); }
const Matrix4& Material::Shader::view_matrix() { return Matrix4::identity(); }
const Matrix4& Material::Shader::proj_matrix() { return Matrix4::identity(); }

void MaterialGroup::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, sizeof(std::uint32_t));
    std::vector<std::uint32_t> ids(count);
    for (std::uint32_t& id : ids) id = read_value<std::uint32_t>(archive);
    // Sized once, before any request points into it.
    materials.assign(count, nullptr);
    loaded_ids_ = std::move(ids);
    for (std::size_t i = 0; i < materials.size(); ++i) references.request_ref(loaded_ids_[i], &materials[i]);
}

void MaterialGroup::save(Archive& archive, ReferenceMap& references) const {
    PersistentObject::save(archive, references);
    write_value(archive, static_cast<std::uint32_t>(materials.size()));
    for (const Material* material : materials) write_value(archive, references.id_of(material, false));
}

void MaterialGroup::finish_load() {
    for (std::size_t i = 0; i < loaded_ids_.size(); ++i) {
        if (loaded_ids_[i] != 0 && materials[i] == nullptr) {
            throw std::runtime_error("[MaterialGroup] " + name().text() + ": entry " + std::to_string(i) +
                                     " is not a material");
        }
    }
    loaded_ids_.clear();
}

}  // namespace kvr
