#include "render/model/model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "render/atlas_sub_texture.h"
#include "render/geometry_producer.h"
#include "render/model/bone_blending_gp.h"
#include "render/model/bones.h"
#include "render/model/geometry.h"
#include "render/model/topology.h"
#include "render/model/uv_scale_offset_base.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/vertex_streams.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/occluder_manager.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/clone_mapping.h"
#include "utility/objects/reference_map.h"

namespace kvr {

using script::idstring;

namespace {

const idstring unnamed_model("MODEL_WITHOUT_NAME");
const idstring gouraud_template("GOURAUD");
constexpr std::uint32_t group_record_size = 24;
constexpr std::int32_t last_primitive_kind = primitive_triangle_fan;

[[noreturn]] void refuse(const Model& model, const std::string& reason) {
    throw std::runtime_error("[Model] " + model.name().text() + ": " + reason);
}

}  // namespace

// ---- Model::ShaderParameters ----

Model::ShaderParameters::ShaderParameters(const ShaderParameters& other)
    : Material::Shader(other),
      MatrixBlendingSP(other),
      BoundingVolumeSP(other),
      model(other.model),
      group(other.group),
      template_override(other.template_override) {}

Model::ShaderParameters::~ShaderParameters() = default;

CustomSP* Model::ShaderParameters::parameter_block() {
    if (combiner != nullptr) return combiner.get();
    return Material::Shader::parameter_block();
}

std::int32_t Model::ShaderParameters::depth_mode() {
    return (model->render_flags_ & flag_no_depth) != 0 ? 0 : 2;
}

idstring Model::ShaderParameters::render_template() {
    if (!template_override.empty()) return template_override;
    if (material != nullptr) return material->render_template;
    return RasterizerSP::render_template();
}

const Matrix4& Model::ShaderParameters::world_matrix() { return model->world_transform(); }

const Matrix4& Model::ShaderParameters::view_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->view_matrix() : Matrix4::identity();
}

const Matrix4& Model::ShaderParameters::proj_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
}

const LightList& Model::ShaderParameters::lights() {
    descriptions_.clear();
    lights_.clear();
    if (model->light_set_ == nullptr) return lights_;
    for (const Light* light : model->light_set_->lights) {
        // The final colour already holds the multiplier; its alpha is 0 for a light switched off.
        if (light == nullptr || light->final_rgba().a <= 0.0f) continue;
        LightDescription description;
        // The light's kinds are numbered from 1 and the devices' from 0.
        description.kind = light->kind() == Light::directional ? LightDescription::Kind::directional
                           : light->kind() == Light::spot      ? LightDescription::Kind::spot
                                                               : LightDescription::Kind::point;
        description.color = light->final_rgba();
        description.multiplier = 1.0f;
        description.position = light->world_position();
        const Matrix4& world = light->world_transform();
        description.direction = {-world.m[2][0], -world.m[2][1], -world.m[2][2]};
        description.attenuation_end = light->far_range();
        description.spot_inner = light->spot_start_radians();
        description.spot_outer = light->spot_end_radians();
        descriptions_.push_back(description);
    }
    for (const LightDescription& description : descriptions_) lights_.push_back(&description);
    return lights_;
}

const LightDescription* Model::ShaderParameters::light_at(std::int32_t index, bool second_list) {
    const AmbientCubeBlend* environment = model->render_value();
    if (environment == nullptr || index < 0 || index >= environment->light_count(second_list)) return nullptr;
    return environment->light(index, second_list);
}

const float* Model::ShaderParameters::ambient_cube() {
    static const std::array<float, 24> white = [] {
        std::array<float, 24> cube{};
        cube.fill(1.0f);
        return cube;
    }();
    AmbientCubeBlend* environment = model->render_value();
    return environment != nullptr ? environment->update() : white.data();
}

const std::vector<const Matrix4*>& Model::ShaderParameters::bone_matrices() {
    static const std::vector<const Matrix4*> none;
    const Bones* bones = model->bones_;
    if (bones == nullptr || group < 0 || static_cast<std::size_t>(group) >= bones->palettes().size())
        return none;
    return bones->group_matrices(group);
}

const BoundingVolume& Model::ShaderParameters::bounding_volume() { return model->bounding_volume(); }

// ---- Model ----

Model::Model() = default;

Model::Model(const Model& other) : Class(other) { copy_model_part(other); }

Model::~Model() {
    // The atoms point at the entries: they go first.
    shader_atoms_.clear();
    atoms_.clear();
    parameters_.clear();
}

void Model::fresh_parameters(std::size_t count) {
    parameters_.clear();
    parameters_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) parameters_.push_back(std::make_unique<ShaderParameters>(this));
}

void Model::copy_model_part(const Model& source) {
    atoms_ = source.atoms_;
    material_indices_ = source.material_indices_;
    material_group_ = source.material_group_;
    materials_ = source.materials_;
    light_set_ = source.light_set_;
    render_flags_ = source.render_flags_;
    bounding_volume_ = source.bounding_volume_;
    bones_ = source.bones_;
    always_render_ = source.always_render_;
    sort_depth_ = source.sort_depth_;
    shader_atoms_.clear();
    fresh_parameters(source.parameters_.size());
    // Until finish_clone connects them, no atom points at the source's entries.
    for (std::size_t i = 0; i < atoms_.size() && i < parameters_.size(); ++i)
        atoms_[i].parameters = parameters_[i].get();
}

void Model::connect_group(std::size_t group) {
    ShaderParameters& entry = *parameters_[group];
    entry.group = static_cast<std::int32_t>(group);
    entry.material = materials_[group];
    atoms_[group].parameters = &entry;
    atoms_[group].tag = atom_debug_name(materials_[group]);
}

void Model::load(Archive& archive, ReferenceMap& references) {
    RenderableObject3D::load(archive, references);
    const auto kind = read_value<std::int32_t>(archive);
    if (kind < 0 || kind > last_primitive_kind)
        refuse(*this, "unknown primitive kind " + std::to_string(kind));
    const auto index_id = read_value<std::uint32_t>(archive);
    read_value<std::uint32_t>(archive);  // the format word
    const auto vertex_id = read_value<std::uint32_t>(archive);
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, group_record_size);

    std::vector<IndexedRenderAtom> atoms(count);
    std::vector<std::int32_t> indices(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        IndexedRenderAtom& atom = atoms[i];
        atom.primitive_kind = kind;
        atom.render_layer = read_value<std::int32_t>(archive);
        atom.first_vertex = read_value<std::int32_t>(archive);
        atom.primitive_count = read_value<std::int32_t>(archive);
        atom.first_index = read_value<std::int32_t>(archive);
        atom.vertex_count = read_value<std::int32_t>(archive);
        atom.geometry.assign(1, nullptr);
        indices[i] = read_value<std::int32_t>(archive);
    }
    const auto group_id = read_value<std::uint32_t>(archive);
    const auto light_id = read_value<std::uint32_t>(archive);
    const auto flags = read_value<std::uint32_t>(archive);
    BoundingVolume volume;
    volume.min.x = read_value<float>(archive);
    volume.min.y = read_value<float>(archive);
    volume.min.z = read_value<float>(archive);
    volume.max.x = read_value<float>(archive);
    volume.max.y = read_value<float>(archive);
    volume.max.z = read_value<float>(archive);
    volume.radius = read_value<float>(archive);
    volume.flags = read_value<std::uint32_t>(archive);
    // Culling and sorting take the box as it is: one NaN or infinity there
    // makes the model's visibility and depth undefined.
    for (const float v : {volume.min.x, volume.min.y, volume.min.z, volume.max.x, volume.max.y, volume.max.z,
                          volume.radius}) {
        if (!std::isfinite(v)) refuse(*this, "a bounding volume that is not finite numbers");
    }
    const auto bones_id = read_value<std::uint32_t>(archive);

    // The record is read whole: now the model takes it, and the requests
    // point into lists that are not resized again.
    shader_atoms_.clear();
    atoms_ = std::move(atoms);
    material_indices_ = std::move(indices);
    materials_.assign(count, nullptr);
    fresh_parameters(count);
    render_flags_ = flags;
    bounding_volume_ = volume;
    for (IndexedRenderAtom& atom : atoms_) {
        references.request_ref(vertex_id, &atom.geometry[0]);
        references.request_ref(index_id, &atom.indices);
    }
    references.request_ref(group_id, &material_group_);
    references.request_ref(light_id, &light_set_);
    references.request_ref(bones_id, &bones_);
}

void Model::save(Archive& archive, ReferenceMap& references) const {
    RenderableObject3D::save(archive, references);
    // Without groups the header has no atom to come from: kind 0, no producers.
    const IndexedRenderAtom none;
    const IndexedRenderAtom& first = atoms_.empty() ? none : atoms_.front();
    write_value(archive, atoms_.empty() ? 0 : first.primitive_kind);
    write_value(archive, references.id_of(first.indices, false));
    write_value(archive, format_word);
    write_value(archive, references.id_of(first.geometry.empty() ? nullptr : first.geometry[0], false));
    write_value(archive, static_cast<std::uint32_t>(atoms_.size()));
    for (std::size_t i = 0; i < atoms_.size(); ++i) {
        const IndexedRenderAtom& atom = atoms_[i];
        write_value(archive, atom.render_layer);
        write_value(archive, atom.first_vertex);
        write_value(archive, atom.primitive_count);
        write_value(archive, atom.first_index);
        write_value(archive, atom.vertex_count);
        write_value(archive, material_indices_[i]);
    }
    write_value(archive, references.id_of(material_group_, false));
    write_value(archive, references.id_of(light_set_, false));
    write_value(archive, render_flags_);
    for (const float value :
         {bounding_volume_.min.x, bounding_volume_.min.y, bounding_volume_.min.z, bounding_volume_.max.x,
          bounding_volume_.max.y, bounding_volume_.max.z, bounding_volume_.radius})
        write_value(archive, value);
    write_value(archive, bounding_volume_.flags);
    write_value(archive, references.id_of(bones_, false));
}

void Model::finish_load() {
    RenderableObject3D::finish_load();
    if (!atoms_.empty() && (atoms_.front().geometry[0] == nullptr || atoms_.front().indices == nullptr))
        refuse(*this, "render groups without a vertex source or an index producer");
    connect_materials();
    render_flags_ = 0;
    rebuild_shader_atoms();
}

void Model::connect_materials() {
    std::vector<Material*> materials(atoms_.size(), nullptr);
    for (std::size_t i = 0; i < atoms_.size(); ++i) {
        if (material_group_ == nullptr) continue;
        const std::int32_t index = material_indices_[i];
        if (index < 0 || static_cast<std::size_t>(index) >= material_group_->materials.size())
            refuse(*this, "material index " + std::to_string(index) + " is outside its material group");
        materials[i] = material_group_->materials[static_cast<std::size_t>(index)];
    }
    materials_ = std::move(materials);
    for (std::size_t i = 0; i < atoms_.size(); ++i) connect_group(i);
}

void Model::set_groups(const std::vector<IndexedRenderAtom>& atoms, MaterialGroup* group,
                       const std::vector<std::int32_t>& material_indices) {
    std::vector<std::int32_t> indices = material_indices;
    indices.resize(atoms.size(), 0);
    for (const std::int32_t index : indices) {
        if (group != nullptr && (index < 0 || static_cast<std::size_t>(index) >= group->materials.size()))
            refuse(*this, "material index " + std::to_string(index) + " is outside its material group");
    }
    shader_atoms_.clear();
    atoms_ = atoms;
    material_indices_ = std::move(indices);
    material_group_ = group;
    fresh_parameters(atoms_.size());
    connect_materials();
    rebuild_shader_atoms();
}

void Model::add_clone_dependencies(CloneSet& set) {
    RenderableObject3D::add_clone_dependencies(set);
    for (const IndexedRenderAtom& atom : atoms_) {
        for (GeometryProducer* producer : atom.geometry) {
            if (producer != nullptr) set.add(producer);
        }
    }
    for (Material* material : materials_) {
        if (material != nullptr) set.add(material);
    }
    if (bones_ != nullptr) set.add(bones_);
}

void Model::patch_references(CloneMapping& mapping) {
    RenderableObject3D::patch_references(mapping);
    for (IndexedRenderAtom& atom : atoms_) {
        for (GeometryProducer*& producer : atom.geometry) producer = mapping.map_reference(producer);
    }
    for (Material*& material : materials_) material = mapping.map_reference(material);
    bones_ = mapping.map_reference(bones_);
}

void Model::finish_clone() {
    for (std::size_t i = 0; i < atoms_.size(); ++i) connect_group(i);
    shader_atoms_.clear();
    rebuild_shader_atoms();
}

idstring Model::atom_debug_name(const Material* material) const {
    std::string text;
    if (!owner_name().empty()) text = owner_name().text() + ":";
    text += name().empty() ? unnamed_model.text() : name().text();
    if (material != nullptr) text += ":" + material->name().text();
    return idstring(text);
}

bool Model::is_visible() const {
    if (always_render_ || skip_view_test_) return true;
    if (!visible) return false;
    const Camera* camera = RenderingEnvironment::current_camera();
    if (camera == nullptr) return true;
    const Vector3 position = world_position();
    const float radius = bounding_volume_.radius;
    for (const Frustum::Plane& plane : camera->frustum().planes) {
        const Vector3 d{position.x - plane.point.x, position.y - plane.point.y, position.z - plane.point.z};
        if (d.x * plane.normal.x + d.y * plane.normal.y + d.z * plane.normal.z < -radius) return false;
    }
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const OccluderManager* occluders = environment != nullptr ? environment->occluder_manager : nullptr;
    return occluders == nullptr || !occluders->is_occluded_by_any(position, radius);
}

float Model::view_depth() const {
    const Camera* camera = RenderingEnvironment::current_camera();
    if (camera == nullptr) return 0.0f;
    const Matrix4& v = camera->view_matrix();
    const Vector3 p = world_position();
    return p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2];
}

namespace {

// Vertices skinned on the processor are written again when the bones moved:
// the producers' version follows the bone set's change counter.
void follow_bones(std::vector<IndexedRenderAtom>& atoms, const Bones& bones) {
    for (IndexedRenderAtom& atom : atoms) {
        for (GeometryProducer* producer : atom.geometry) {
            if (producer != nullptr && (producer->is_kind_of(BoneBlendingGP::class_id) ||
                                        producer->is_kind_of(BoneBlendingTSGP::class_id)))
                producer->version = bones.change_counter();
        }
    }
}

}  // namespace

void Model::render(RenderDevice* device) {
    if (device == nullptr || !is_visible()) return;
    if (bones_ != nullptr) {
        bones_->update();
        follow_bones(atoms_, *bones_);
    }
    const RenderSystem* system = RenderSystem::instance();
    if (system != nullptr && (!resolved_ || system->template_version() != registry_version_))
        resolve_render_templates();
    if (device->immediate_mode()) {
        for (IndexedRenderAtom& atom : atoms_) device->render_indexed_atom(atom);
        return;
    }
    const float depth = sort_depth_ == view_sort_depth ? view_depth() : sort_depth_;
    for (IndexedRenderAtom& atom : atoms_) {
        atom.sort_depth = depth;
        device->render_indexed_atom(atom);
    }
}

void Model::render_with_shader(RenderDevice* device, const RenderTemplate* shader) {
    if (device == nullptr || !is_visible()) return;
    if (bones_ != nullptr) {
        bones_->update();
        follow_bones(shader_atoms_, *bones_);
    }
    const float depth = sort_depth_ == view_sort_depth ? view_depth() : sort_depth_;
    for (IndexedRenderAtom& atom : shader_atoms_) {
        atom.render_template = shader;
        atom.sort_depth = depth;
        device->render_indexed_atom(atom);
    }
}

void Model::resolve_render_templates() {
    const RenderSystem* system = RenderSystem::instance();
    for (std::size_t i = 0; i < atoms_.size(); ++i) {
        const idstring override_id = parameters_[i]->template_override;
        const RenderTemplate* chosen = nullptr;
        if (!override_id.empty()) {
            chosen = system != nullptr ? system->find_render_template(override_id) : nullptr;
        } else if (materials_[i] != nullptr) {
            chosen = materials_[i]->choose_render_template();
        } else if (system != nullptr) {
            chosen = system->find_render_template(gouraud_template);
        }
        atoms_[i].render_template = chosen;
    }
    registry_version_ = system != nullptr ? system->template_version() : 0;
    resolved_ = system != nullptr;
}

void Model::rebuild_shader_atoms() {
    shader_atoms_.clear();
    if (atoms_.empty()) return;
    if (bones_ != nullptr) {
        shader_atoms_ = atoms_;
        return;
    }
    const IndexedRenderAtom& first = atoms_.front();
    IndexedRenderAtom whole;
    whole.render_layer = first.render_layer;
    whole.primitive_kind = first.primitive_kind;
    whole.geometry = first.geometry;
    whole.parameters = first.parameters;
    whole.tag = first.tag;
    whole.indices = first.indices;
    if (!first.geometry.empty() && first.geometry[0] != nullptr) {
        VertexLayout layout;
        std::int32_t vertices = 0;
        first.geometry[0]->vertex_layout(layout, vertices);
        whole.vertex_count = vertices;
    }
    if (first.indices != nullptr) {
        std::int32_t kind = 0;
        std::int32_t index_count = 0;
        first.indices->index_layout(kind, index_count);
        whole.primitive_count = index_count / 3;
    }
    shader_atoms_.push_back(std::move(whole));
}

void Model::set_render_groups(const std::vector<IndexedRenderAtom>& atoms,
                              const std::vector<Material*>& materials) {
    shader_atoms_.clear();
    atoms_ = atoms;
    materials_ = materials;
    materials_.resize(atoms_.size(), nullptr);
    material_indices_.assign(atoms_.size(), 0);
    fresh_parameters(atoms_.size());
    for (std::size_t i = 0; i < atoms_.size(); ++i) connect_group(i);
    render_flags_ = 0;
    rebuild_shader_atoms();
}

void Model::refresh_materials() {
    for (std::size_t i = 0; i < parameters_.size(); ++i) parameters_[i]->material = materials_[i];
    resolve_render_templates();
}

std::vector<Model::ShaderParameters*> Model::find_shader_parameters(idstring material_name) {
    std::vector<ShaderParameters*> found;
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        const Material* material = materials_[i];
        if (material_name.empty() || (material != nullptr && material->name() == material_name))
            found.push_back(parameters_[i].get());
    }
    return found;
}

IndexedRenderAtom* Model::find_atom(idstring material_name) {
    for (std::size_t i = 0; i < atoms_.size(); ++i) {
        if (materials_[i] != nullptr && materials_[i]->name() == material_name) return &atoms_[i];
    }
    return nullptr;
}

void Model::add_custom_sp(CustomSP* source, idstring material_name) {
    for (ShaderParameters* entry : find_shader_parameters(material_name)) {
        if (entry->combiner == nullptr) {
            entry->combiner = std::make_unique<CustomSPCombiner>();
            if (entry->material != nullptr) {
                CustomSP* first = entry->material->override_block;
                entry->combiner->add_source(first != nullptr ? first : entry->material);
            }
        }
        entry->combiner->add_source(source);
    }
}

void Model::remove_custom_sp(CustomSP* source, idstring material_name) {
    for (ShaderParameters* entry : find_shader_parameters(material_name)) {
        if (entry->combiner == nullptr) continue;
        entry->combiner->remove_source(source);
        if (entry->combiner->sources().size() == 1) entry->combiner.reset();
    }
}

void Model::set_render_template(idstring template_id, idstring material_name) {
    for (ShaderParameters* entry : find_shader_parameters(material_name))
        entry->template_override = template_id;
    resolve_render_templates();
}

idstring Model::render_template(idstring material_name, bool override_only) {
    const std::vector<ShaderParameters*> entries = find_shader_parameters(material_name);
    if (entries.empty()) return {};
    const ShaderParameters& first = *entries.front();
    if (!first.template_override.empty() || override_only) return first.template_override;
    return first.material != nullptr ? first.material->render_template : idstring();
}

std::int32_t Model::vertex_count() const {
    if (atoms_.empty() || atoms_.front().geometry.empty() || atoms_.front().geometry[0] == nullptr) return 0;
    GeometryProducer* producer = atoms_.front().geometry[0];
    if (const Geometry* geometry = producer->geometry())
        return static_cast<std::int32_t>(geometry->vertex_count());
    VertexLayout layout;
    std::int32_t count = 0;
    producer->vertex_layout(layout, count);
    return count;
}

std::int32_t Model::triangle_count() const {
    if (atoms_.empty() || atoms_.front().indices == nullptr) return 0;
    std::int32_t kind = 0;
    std::int32_t count = 0;
    atoms_.front().indices->index_layout(kind, count);
    return count / 3;
}

void Model::compute_bounding_volume(BoundingVolume& out) const {
    out.flags = 0;
    if (atoms_.empty() || atoms_.front().geometry.empty() || atoms_.front().geometry[0] == nullptr) return;
    GeometryProducer* producer = atoms_.front().geometry[0];
    const Geometry* geometry = producer->geometry();
    if (geometry == nullptr || geometry->vertex_block() == nullptr) return;
    const VertexLayout& layout = geometry->layout();
    std::size_t stream = layout.size();
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i].usage == StreamUsage::position &&
            (layout[i].format == StreamFormat::float3 || layout[i].format == StreamFormat::float3_raw)) {
            stream = i;
            break;
        }
    }
    if (stream == layout.size()) return;
    constexpr float big = std::numeric_limits<float>::max();
    Vector3 low{big, big, big};
    Vector3 high{-big, -big, -big};
    const std::uint8_t* positions = geometry->vertex_block() + geometry->stream_offsets()[stream];
    for (std::uint32_t v = 0; v < geometry->vertex_count(); ++v) {
        Vector3 p;
        std::memcpy(&p, positions + std::size_t{v} * sizeof(Vector3), sizeof(Vector3));
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    out.min = low;
    out.max = high;
    const Vector3 d{high.x - low.x, high.y - low.y, high.z - low.z};
    out.radius = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    out.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
}

namespace {

// The texture channels a group's atlas mapping covers, with the usage of
// their coordinates.
constexpr std::pair<int, StreamUsage> mapped_channels[] = {
    {Material::diffuse_texture, StreamUsage::texcoord0},
    {Material::bump_normal_texture, StreamUsage::texcoord1},
    {Material::self_illumination_texture, StreamUsage::texcoord2},
    {Material::opacity_texture, StreamUsage::texcoord4},
};

UVScaleOffsetBase::RangeMapping atlas_mapping(std::uint32_t first, std::uint32_t last,
                                              const Material* material, const VertexLayout& layout) {
    UVScaleOffsetBase::RangeMapping range{first, last, {}};
    if (material == nullptr) return range;
    for (const auto& [channel, usage] : mapped_channels) {
        const Texture* texture = material->texture(channel);
        if (texture == nullptr) continue;
        UVScaleOffsetBase::ChannelMapping mapping;
        mapping.source_usage = layout_has(layout, usage) ? usage : StreamUsage::texcoord0;
        mapping.target_usage = usage;
        if (const auto* region = texture->as_atlas_region()) {
            mapping.uv_offset = region->uv_offset();
            mapping.uv_scale = region->uv_scale();
            mapping.keep_u = region->entry().keep_u;
            mapping.keep_v = region->entry().keep_v;
            mapping.rotation = region->entry().rotation;
        }
        mapping.texture_name = texture->name;
        range.channels.push_back(mapping);
    }
    return range;
}

// The order of the merge map: equivalent keys draw alike.
struct GroupKey {
    Material* material;
    std::vector<std::uint32_t> palette;
};

bool palette_less(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](std::uint32_t x, std::uint32_t y) {
            return static_cast<std::int32_t>(x) < static_cast<std::int32_t>(y);
        });
}

// -1, 0 or 1 for the texture channel of two materials.
int compare_channel(const Texture* a, const Texture* b) {
    const std::less<const void*> before;
    if (a == nullptr || b == nullptr) {
        if (a == b) return 0;
        return a == nullptr ? -1 : 1;
    }
    const auto* region_a = a->as_atlas_region();
    const auto* region_b = b->as_atlas_region();
    if (region_a != nullptr && region_b != nullptr) {
        if (region_a->page() == region_b->page()) return 0;
        return before(region_a->page(), region_b->page()) ? -1 : 1;
    }
    if (region_a != nullptr) return 1;  // plain textures first
    if (region_b != nullptr) return -1;
    if (a == b) return 0;
    return before(a, b) ? -1 : 1;
}

struct GroupKeyLess {
    bool operator()(const GroupKey& a, const GroupKey& b) const {
        if (palette_less(a.palette, b.palette)) return true;
        if (palette_less(b.palette, a.palette)) return false;
        const std::less<const void*> before;
        const Material* x = a.material;
        const Material* y = b.material;
        if (x == nullptr || y == nullptr || x->unique || y->unique) return before(x, y);
        for (int channel = 0; channel < Material::channel_count; ++channel) {
            const int order = compare_channel(x->texture(channel), y->texture(channel));
            if (order != 0) return order < 0;
        }
        return before(x->choose_render_template(), y->choose_render_template());
    }
};

}  // namespace

void Model::optimize_render_groups(bool keep_materials) {
    if (atoms_.empty() || atoms_.front().geometry.empty()) return;
    auto* producer = kind_cast<UVScaleOffsetBase>(atoms_.front().geometry.front());
    if (producer == nullptr) return;
    VertexLayout layout;
    if (const Geometry* source = producer->geometry()) layout = source->layout();
    IndexProducer* index_producer = atoms_.front().indices;
    Topology* topology = index_producer != nullptr ? index_producer->mutable_topology() : nullptr;
    // A second call describes the index list as it is now.
    producer->range_mappings.clear();

    // In 64 bits: three times a count from the file does not fit in 32.
    const auto triangles_of = [](const IndexedRenderAtom& atom) {
        return std::uint64_t{static_cast<std::uint32_t>(std::max(atom.primitive_count, 0))} * 3u;
    };
    // Merging reads the groups' indices from the topology: they must all be there.
    bool indices_held = topology != nullptr;
    for (const IndexedRenderAtom& atom : atoms_) {
        if (!indices_held) break;
        const auto first = static_cast<std::uint64_t>(std::max(atom.first_index, 0));
        indices_held = atom.first_index >= 0 && first + triangles_of(atom) <= topology->indices.size();
    }

    if (keep_materials || atoms_.size() < 2 || !indices_held) {
        std::uint32_t start = 0;
        for (std::size_t g = 0; g < atoms_.size(); ++g) {
            // The index list is 32-bit addressed: a larger count ends the walk's ranges there.
            const auto count = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(triangles_of(atoms_[g]), std::numeric_limits<std::uint32_t>::max()));
            // A group without triangles has no range the walk could end.
            if (count != 0)
                producer->range_mappings.push_back(
                    atlas_mapping(start, start + count - 1, materials_[g], layout));
            start += count;
        }
        return;
    }

    std::map<GroupKey, std::vector<std::size_t>, GroupKeyLess> merged_groups;
    for (std::size_t g = 0; g < atoms_.size(); ++g) {
        GroupKey key{materials_[g], {}};
        if (bones_ != nullptr && g < bones_->palettes().size()) key.palette = bones_->palettes()[g];
        merged_groups[key].push_back(g);
    }

    std::vector<Material*> materials;
    std::vector<std::vector<std::uint32_t>> palettes;
    std::vector<std::uint16_t> indices;
    std::vector<IndexedRenderAtom> atoms;
    std::vector<std::unique_ptr<ShaderParameters>> parameters;
    for (const auto& [key, groups] : merged_groups) {
        materials.push_back(key.material);
        if (bones_ != nullptr) palettes.push_back(key.palette);
        IndexedRenderAtom merged = atoms_[groups.front()];
        merged.primitive_count = 0;
        merged.first_index = static_cast<std::int32_t>(indices.size());
        std::int64_t low = std::numeric_limits<std::int64_t>::max();
        std::int64_t end = 0;
        for (const std::size_t g : groups) {
            const IndexedRenderAtom& atom = atoms_[g];
            merged.primitive_count += atom.primitive_count;
            low = std::min<std::int64_t>(low, atom.first_vertex);
            end = std::max<std::int64_t>(end, std::int64_t{atom.first_vertex} + atom.vertex_count);
            merged.geometry = atom.geometry;
            merged.render_template = atom.render_template;
            merged.render_layer = atom.render_layer;
            merged.primitive_kind = atom.primitive_kind;
            merged.indices = atom.indices;
            // Held: the count lies within the topology's list.
            const auto count = static_cast<std::uint32_t>(triangles_of(atom));
            const auto start = static_cast<std::uint32_t>(indices.size());
            const auto from = topology->indices.begin() + atom.first_index;
            indices.insert(indices.end(), from, from + count);
            if (count != 0)
                producer->range_mappings.push_back(
                    atlas_mapping(start, start + count - 1, materials_[g], layout));
        }
        merged.first_vertex = static_cast<std::int32_t>(low);
        merged.vertex_count = static_cast<std::int32_t>(end - low);
        atoms.push_back(merged);
        const idstring name = key.material != nullptr ? key.material->name() : idstring();
        std::size_t source = groups.front();
        for (std::size_t g = 0; g < materials_.size(); ++g) {
            if (materials_[g] != nullptr && key.material != nullptr && materials_[g]->name() == name) {
                source = g;
                break;
            }
        }
        parameters.push_back(std::make_unique<ShaderParameters>(*parameters_[source]));
    }

    materials_ = std::move(materials);
    if (bones_ != nullptr) {
        bones_->set_palettes(std::move(palettes));
        bones_->rebuild_palettes();
    }
    topology->indices = std::move(indices);
    atoms_ = std::move(atoms);
    parameters_ = std::move(parameters);
    for (std::size_t g = 0; g < atoms_.size(); ++g) {
        parameters_[g]->model = this;
        connect_group(g);
    }
    resolved_ = false;
    shader_atoms_.clear();
    rebuild_shader_atoms();
}

}  // namespace kvr
