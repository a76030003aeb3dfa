#include "render/shadows/shader_shadow_method.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "render/model/bones.h"
#include "render/model/model.h"
#include "render/model/triangle_normals.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/shadows/edges.h"
#include "render/shadows/mesh_view.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "utility/objects/clone_mapping.h"

namespace kvr {

namespace {

constexpr std::uint16_t no_vertex = 0xFFFF;
// Vertices numbered below no_vertex: a shadow mesh with more cannot be
// indexed in 16 bits (its numbers would wrap onto other vertices).
constexpr std::uint32_t most_vertices = no_vertex;

Vector3 unit_normal(const std::vector<Vector3>& normals, std::uint32_t triangle) {
    if (triangle >= normals.size()) return {};
    Vector3 n = normals[triangle];
    n.normalize();
    return n;
}

bool normals_differ(const std::vector<Vector3>& normals, const EdgeRecord& edge) {
    if (edge.first_triangle >= normals.size() || edge.second_triangle >= normals.size()) return true;
    return !(normals[edge.first_triangle] == normals[edge.second_triangle]);
}

const std::vector<Vector3>& normals_of(TriangleNormals* normals) {
    static const std::vector<Vector3> none;
    return normals != nullptr ? normals->normals() : none;
}

// 16-bit local bone numbers (low byte used) and float weights of a vertex.
struct Influences {
    StreamView indices;
    StreamView weights;

    std::uint8_t local_bone(std::uint32_t vertex, int j) const {
        std::uint16_t value = 0;
        if (vertex < indices.count)
            std::memcpy(&value, indices.element(vertex) + 2 * j, sizeof value);
        return static_cast<std::uint8_t>(value & 0xFF);
    }
    float weight(std::uint32_t vertex, int j) const {
        float value = 0.0f;
        const auto floats = static_cast<int>(weights.format);
        if (vertex < weights.count && j < floats)
            std::memcpy(&value, weights.element(vertex) + 4 * j, sizeof value);
        return value;
    }
};

// The render group of each triangle, by the groups' primitive counts.
class GroupOfTriangle {
public:
    explicit GroupOfTriangle(const Model& model) {
        std::uint32_t end = 0;
        for (const IndexedRenderAtom& atom : model.atoms()) {
            end += static_cast<std::uint32_t>(std::max(atom.primitive_count, 0));
            ends_.push_back(end);
        }
    }
    std::size_t operator()(std::uint32_t triangle) const {
        const auto found = std::upper_bound(ends_.begin(), ends_.end(), triangle);
        return std::min<std::size_t>(static_cast<std::size_t>(found - ends_.begin()), ends_.empty() ? 0 : ends_.size() - 1);
    }

private:
    std::vector<std::uint32_t> ends_;
};

}  // namespace

// --- the method -------------------------------------------------------------

ShaderShadowMethod::ShaderShadowMethod(const ShaderShadowMethod& other)
    : ShadowMethod(other),
      index_producer(other.index_producer),
      geometry_producer(other.geometry_producer),
      atoms(other.atoms) {
    for (const auto& source : other.parameters) parameters.push_back(std::make_unique<ShaderParameters>(*source));
}

ShaderShadowMethod::~ShaderShadowMethod() { release_producers(); }

void ShaderShadowMethod::release_producers() {
    // A copy that was never finished holds no count.
    if (index_producer != nullptr && index_producer->reference_count() > 0) index_producer->release_reference();
    if (geometry_producer != nullptr && geometry_producer->reference_count() > 0)
        geometry_producer->release_reference();
    index_producer = nullptr;
    geometry_producer = nullptr;
}

void ShaderShadowMethod::add_clone_dependencies(CloneSet& set) {
    ShadowMethod::add_clone_dependencies(set);
    set.add(index_producer);
    set.add(geometry_producer);
}

void ShaderShadowMethod::patch_references(CloneMapping& mapping) {
    ShadowMethod::patch_references(mapping);
    EdgeIP* indices = mapping.map_reference(index_producer);
    ShadowGP* geometry = dynamic_cast<ShadowGP*>(mapping.map_reference(static_cast<Clonable*>(geometry_producer)));
    shares_geometry = (geometry_producer != nullptr && geometry == geometry_producer) ||
                      (index_producer != nullptr && indices == index_producer);
    index_producer = indices;
    geometry_producer = geometry;
}

void ShaderShadowMethod::finish_clone() {
    if (!shares_geometry) {
        index_producer = nullptr;
        geometry_producer = nullptr;
        prepare();
        return;
    }
    if (index_producer != nullptr) index_producer->add_reference();
    if (geometry_producer != nullptr) geometry_producer->add_reference();
    const Model* model = caster->model;
    const bool skinned = model != nullptr && model->has_bones();
    if (auto* skinned_gp = dynamic_cast<SkinnedEdgeGP*>(geometry_producer); skinned && skinned_gp != nullptr)
        skinned_gp->build_palettes(palettes, *model->bones());
    const RenderTemplate* shadow_template = find_shadow_template(skinned ? "skinned_shadow_volume" : "shadow_volume");
    for (std::size_t i = 0; i < atoms.size() && i < parameters.size(); ++i) {
        ShaderParameters& entry = *parameters[i];
        entry.model = model;
        entry.caster = caster;
        entry.palette = skinned && i < palettes.size() ? &palettes[i] : nullptr;
        // A skinned mesh may have more batches than the model has groups.
        entry.material = model != nullptr && i < model->materials().size()
                             ? model->materials()[i]
                             : nullptr;
        atoms[i].render_template = shadow_template;
    }
    connect_atoms();
}

void ShaderShadowMethod::connect_atoms() {
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        IndexedRenderAtom& atom = atoms[i];
        atom.parameters = i < parameters.size() ? parameters[i].get() : nullptr;
        atom.indices = index_producer;
        atom.geometry.assign(1, geometry_producer);
    }
}

bool ShaderShadowMethod::prepare() {
    release_producers();
    atoms.clear();
    parameters.clear();
    palettes.clear();
    mesh_map = std::make_shared<MeshMap>();
    if (caster->model == nullptr || caster->index_producer == nullptr || caster->geometry_producer == nullptr)
        return false;
    index_producer = new EdgeIP(mesh_map, *caster);
    index_producer->add_reference();
    if (caster->model->has_bones()) return prepare_skinned();

    geometry_producer = new EdgeGP(mesh_map, *caster);
    const std::uint32_t edge_count = caster->edges != nullptr ? static_cast<std::uint32_t>(caster->edges->edges.size()) : 0;
    mesh_map->edge_counts.assign(1, edge_count);
    auto& entry = *parameters.emplace_back(std::make_unique<ShaderParameters>(caster, caster->model));
    const std::vector<Material*>& materials = caster->model->materials();
    entry.material = materials.empty() ? nullptr : materials.front();
    IndexedRenderAtom& atom = atoms.emplace_back();
    atom.render_layer = shadow_volume_layer;
    atom.primitive_kind = primitive_triangle_list;
    atom.render_template = find_shadow_template("shadow_volume");
    connect_atoms();

    std::int32_t kind = 0;
    std::int32_t count = 0;
    caster->index_producer->index_layout(kind, count);
    geometry_producer->add_reference();
    // The mesh has a vertex for each corner of each triangle.
    if (kind != primitive_triangle_list || static_cast<std::uint32_t>(std::max(count, 0)) > most_vertices)
        return false;
    const std::vector<Vector3>& normals = normals_of(caster->triangle_normals);
    if (caster->edges != nullptr) {
        for (const EdgeRecord& edge : caster->edges->edges) {
            if (normals_differ(normals, edge)) count += 6;
        }
    }
    atom.primitive_count = count / 3;
    index_producer->index_count = count;
    index_producer->rigid = true;
    return true;
}

bool ShaderShadowMethod::prepare_skinned() {
    std::int32_t kind = 0;
    std::int32_t count = 0;
    caster->index_producer->index_layout(kind, count);
    const std::size_t edge_count = caster->edges != nullptr ? caster->edges->edges.size() : 0;
    auto* skinned = new SkinnedEdgeGP(mesh_map, *caster);
    geometry_producer = skinned;
    geometry_producer->add_reference();
    if (kind != primitive_triangle_list || caster->edges == nullptr || !skinned->build(*caster->model, *caster->edges))
        return false;
    skinned->build_palettes(palettes, *caster->model->bones());
    const RenderTemplate* shadow_template = find_shadow_template("skinned_shadow_volume");
    for (std::size_t b = 0; b < skinned->index_ends.size(); ++b) {
        auto& entry = *parameters.emplace_back(std::make_unique<ShaderParameters>(caster, caster->model));
        entry.palette = &palettes[b];
        IndexedRenderAtom& atom = atoms.emplace_back();
        atom.render_layer = shadow_volume_layer;
        atom.primitive_kind = primitive_triangle_list;
        atom.first_index = b == 0 ? 0 : static_cast<std::int32_t>(skinned->index_ends[b - 1]);
        atom.primitive_count = (static_cast<std::int32_t>(skinned->index_ends[b]) - atom.first_index) / 3;
        atom.render_template = shadow_template;
    }
    connect_atoms();
    index_producer->index_count = count + static_cast<std::int32_t>(6 * edge_count);
    index_producer->rigid = false;
    return true;
}

void ShaderShadowMethod::render(RenderDevice* device) {
    const Light* light = choose_light();
    const Model* model = caster->model;
    if (light == nullptr || model == nullptr || atoms.empty()) return;
    if (!volume_visible(*model, light->world_position(), light->far_range())) return;
    // A hidden model leaves its bones where they were; its shadow may not.
    if (model->has_bones() && !model->is_visible()) model->bones()->update();
    float depth = 0.0f;
    if (const RenderingEnvironment* environment = RenderingEnvironment::instance();
        environment != nullptr && environment->camera != nullptr) {
        const Matrix4& view = environment->camera->view_matrix();
        const Vector3 p = model->world_position();
        depth = p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2];
    }
    for (auto& entry : parameters) entry->set_light(*light);
    for (IndexedRenderAtom& atom : atoms) {
        atom.sort_depth = depth;
        device->render_indexed_atom(atom);
    }
}

// --- the index producer -------------------------------------------------------

ShaderShadowMethod::EdgeIP::EdgeIP(std::shared_ptr<MeshMap> map, const ShadowCaster& caster)
    : mesh_map(std::move(map)),
      edges(caster.edges),
      source_geometry(caster.geometry_producer),
      source_indices(caster.index_producer),
      triangle_normals(caster.triangle_normals) {}

void ShaderShadowMethod::EdgeIP::index_layout(std::int32_t& primitive_kind, std::int32_t& count) {
    primitive_kind = primitive_triangle_list;
    count = index_count;
}

void ShaderShadowMethod::EdgeIP::write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) {
    std::vector<std::uint16_t> all;
    all.reserve(static_cast<std::size_t>(index_count));
    MeshView mesh;
    if (edges != nullptr && view_mesh(source_geometry, source_indices, mesh)) {
        const std::vector<Vector3>& normals = normals_of(triangle_normals);
        const std::uint32_t triangles = mesh.index_count / 3;
        std::vector<bool> written(triangles, false);
        std::size_t batch = 0;
        const auto look_up = [&](std::uint32_t triangle, std::uint32_t vertex) -> std::uint16_t {
            if (batch >= mesh_map->vertex_map.size()) return no_vertex;
            const auto& map = mesh_map->vertex_map[batch];
            const auto found = map.find(MeshMap::key(triangle, vertex));
            return found != map.end() ? static_cast<std::uint16_t>(found->second) : no_vertex;
        };
        for (std::size_t i = 0; i < edges->edges.size(); ++i) {
            while (batch < mesh_map->edge_counts.size() && i >= mesh_map->edge_counts[batch]) ++batch;
            const EdgeRecord& edge = edges->edges[i];
            const std::uint32_t t0 = edge.first_triangle;
            const std::uint32_t t1 = edge.second_triangle;
            if (t0 >= triangles || t1 >= triangles) continue;
            for (const std::uint32_t t : {t0, t1}) {
                if (written[t]) continue;
                written[t] = true;
                for (int k = 0; k < 3; ++k) all.push_back(look_up(t, mesh.corner(t, k)));
            }
            if (rigid && !normals_differ(normals, edge)) continue;
            const int e = corner_at(mesh, t1, mesh.position(edge.first_vertex));
            const int f = corner_at(mesh, t1, mesh.position(edge.second_vertex));
            const std::uint16_t a0 = look_up(t0, edge.first_vertex);
            const std::uint16_t b0 = look_up(t0, edge.second_vertex);
            const std::uint16_t a1 = e >= 0 ? look_up(t1, mesh.corner(t1, e)) : no_vertex;
            const std::uint16_t b1 = f >= 0 ? look_up(t1, mesh.corner(t1, f)) : no_vertex;
            all.insert(all.end(), {a0, a1, b0, b0, a1, b1});
        }
    }
    all.resize(static_cast<std::size_t>(std::max(index_count, 0)), no_vertex);
    // An index past the vertices would read outside the buffer: a triangle
    // that lacks a corner collapses to one point instead.
    for (std::size_t t = 0; t + 2 < all.size(); t += 3) {
        if (all[t] == no_vertex || all[t + 1] == no_vertex || all[t + 2] == no_vertex) all[t] = all[t + 1] = all[t + 2] = 0;
    }
    const auto end = std::min<std::size_t>(all.size(), static_cast<std::size_t>(first + count));
    for (auto i = static_cast<std::size_t>(first); i < end; ++i) *destination++ = all[i];
}

void ShaderShadowMethod::EdgeIP::release_source_data() {
    mesh_map->vertex_map.clear();
    if (edges != nullptr) edges->release_data();
}

// --- the rigid geometry -------------------------------------------------------

ShaderShadowMethod::EdgeGP::EdgeGP(std::shared_ptr<MeshMap> map, const ShadowCaster& caster)
    : ShadowGP(std::move(map)),
      triangle_normals(caster.triangle_normals),
      source_geometry(caster.geometry_producer),
      source_indices(caster.index_producer) {}

void ShaderShadowMethod::EdgeGP::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout = {{StreamFormat::float3, StreamUsage::position}, {StreamFormat::float3_raw, StreamUsage::normal}};
    std::int32_t kind = 0;
    vertex_count = 0;
    if (source_indices != nullptr) source_indices->index_layout(kind, vertex_count);
}

void ShaderShadowMethod::EdgeGP::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    auto* out = static_cast<float*>(destination);
    std::memset(out, 0, static_cast<std::size_t>(count) * 6 * sizeof(float));
    mesh_map->vertex_map.assign(1, {});
    auto& map = mesh_map->vertex_map.front();
    MeshView mesh;
    if (!view_mesh(source_geometry, source_indices, mesh)) return;
    const std::vector<Vector3>& normals = normals_of(triangle_normals);
    for (std::uint32_t t = 0; t < mesh.index_count / 3; ++t) {
        const Vector3 n = unit_normal(normals, t);
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = 3 * t + static_cast<std::uint32_t>(k);
            const std::uint16_t source = mesh.corner(t, k);
            map[MeshMap::key(t, source)] = v;
            if (v < static_cast<std::uint32_t>(first) || v >= static_cast<std::uint32_t>(first + count)) continue;
            const Vector3 p = mesh.position(source);
            float* vertex = out + 6 * (v - static_cast<std::uint32_t>(first));
            const float values[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
            std::memcpy(vertex, values, sizeof values);
        }
    }
}

void ShaderShadowMethod::EdgeGP::release_source_data() {
    if (triangle_normals != nullptr) triangle_normals->release_data();
}

// --- the skinned geometry -----------------------------------------------------

ShaderShadowMethod::SkinnedEdgeGP::SkinnedEdgeGP(std::shared_ptr<MeshMap> map, const ShadowCaster& caster)
    : ShadowGP(std::move(map)),
      triangle_normals(caster.triangle_normals),
      source_geometry(caster.geometry_producer),
      source_indices(caster.index_producer) {}

void ShaderShadowMethod::SkinnedEdgeGP::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    // Two weights are written per set, whatever the model stores.
    layout = {{StreamFormat::float3, StreamUsage::position},       {StreamFormat::float3_raw, StreamUsage::normal},
              {StreamFormat::short4, StreamUsage::blend_indices0}, {StreamFormat::float2, StreamUsage::blend_weights0},
              {StreamFormat::short4, StreamUsage::blend_indices1}, {StreamFormat::float2, StreamUsage::blend_weights1}};
    std::size_t total = 0;
    for (const auto& batch : batch_vertices) total += batch.size();
    vertex_count = static_cast<std::int32_t>(total);
}

void ShaderShadowMethod::SkinnedEdgeGP::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    constexpr std::size_t stride = 56;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::memset(out, 0, static_cast<std::size_t>(count) * stride);
    MeshView mesh;
    const bool viewed = view_mesh(source_geometry, nullptr, mesh);
    const std::vector<Vector3>& normals = normals_of(triangle_normals);
    std::int32_t number = 0;
    for (const auto& batch : batch_vertices) {
        for (const Vertex& v : batch) {
            const std::int32_t at = number++ - first;
            if (at < 0 || at >= count) continue;
            std::uint8_t* vertex = out + static_cast<std::size_t>(at) * stride;
            const Vector3 p = viewed ? mesh.position(v.source_vertex) : Vector3{};
            const Vector3 n = unit_normal(normals, v.triangle);
            const float floats[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
            std::memcpy(vertex, floats, sizeof floats);
            const std::uint16_t own[4] = {v.own_indices[0], v.own_indices[1], 0, 0};
            std::memcpy(vertex + 24, own, sizeof own);
            std::memcpy(vertex + 32, v.own_weights, sizeof v.own_weights);
            const std::uint16_t dominant[4] = {v.triangle_indices[0], v.triangle_indices[1], 0, 0};
            std::memcpy(vertex + 40, dominant, sizeof dominant);
            std::memcpy(vertex + 48, v.triangle_weights, sizeof v.triangle_weights);
        }
    }
}

void ShaderShadowMethod::SkinnedEdgeGP::release_source_data() {
    std::vector<std::vector<Vertex>>().swap(batch_vertices);
    std::vector<std::uint32_t>().swap(index_ends);
    if (triangle_normals != nullptr) triangle_normals->release_data();
}

ShaderShadowMethod::SkinnedEdgeGP::BonePair
ShaderShadowMethod::SkinnedEdgeGP::dominant_pair(const std::map<std::uint8_t, float>& sums) {
    BonePair pair;
    for (const auto& [bone, sum] : sums) {
        if (sum > pair.best_weight) {
            pair.best = bone;
            pair.best_weight = sum;
        } else if (sum > pair.second_weight) {
            pair.second = bone;
            pair.second_weight = sum;
        }
    }
    if (pair.second == 255) {
        pair.second = pair.best;
        pair.second_weight = pair.best_weight;
    }
    const float total = pair.best_weight + pair.second_weight;
    if (total > 0.0f) {
        pair.best_weight /= total;
        pair.second_weight /= total;
    } else if (!sums.empty()) {
        // No bone weighs: the triangle's lowest bone carries it, one of the
        // bones its batch's palette holds.
        pair = {sums.begin()->first, sums.begin()->first, 0.5f, 0.5f};
    } else {
        pair = {0, 0, 0.5f, 0.5f};
    }
    return pair;
}

bool ShaderShadowMethod::SkinnedEdgeGP::build(const Model& model, const Edges& edge_list) {
    MeshMap& map = *mesh_map;
    map.vertex_map.clear();
    map.edge_counts.clear();
    batch_vertices.clear();
    batch_bones.clear();
    index_ends.clear();
    Influences influences;
    MeshView mesh;
    if (!view_mesh(source_geometry, source_indices, mesh, StreamUsage::blend_indices0, &influences.indices,
                   StreamUsage::blend_weights0, &influences.weights))
        return false;
    if (influences.indices.data == nullptr || influences.indices.format == StreamFormat::none ||
        influences.weights.data == nullptr || influences.weights.format == StreamFormat::none)
        return false;
    const Bones* bones = model.bones();
    const GroupOfTriangle group_of(model);
    const std::uint32_t triangles = mesh.index_count / 3;
    const auto model_bone = [&](std::uint32_t triangle, std::uint8_t local) -> std::uint8_t {
        if (bones == nullptr) return local;
        const auto& bone_palettes = bones->palettes();
        const std::size_t group = group_of(triangle);
        if (group >= bone_palettes.size() || local >= bone_palettes[group].size()) return local;
        return static_cast<std::uint8_t>(bone_palettes[group][local] & 0xFF);
    };

    std::map<std::uint8_t, std::uint8_t> palette;  // model bone -> palette index
    using RecordKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t, float, float,
                                 std::uint8_t, std::uint8_t, float, float>;
    std::map<RecordKey, std::uint32_t> known;
    std::vector<bool> emitted(triangles, false);
    std::uint32_t vertex_counter = 0;
    std::uint32_t triangle_counter = 0;
    std::uint32_t edge_counter = 0;
    const auto close_batch = [&] {
        map.edge_counts.push_back(edge_counter);
        index_ends.push_back(3 * triangle_counter);
        std::vector<std::uint8_t> list(palette.size());
        for (const auto& [bone, index] : palette) list[index] = bone;
        batch_bones.push_back(std::move(list));
        palette.clear();
        known.clear();
    };
    batch_vertices.emplace_back();
    map.vertex_map.emplace_back();

    for (const EdgeRecord& edge : edge_list.edges) {
        const std::uint32_t t0 = edge.first_triangle;
        const std::uint32_t t1 = edge.second_triangle;
        if (t0 >= triangles || t1 >= triangles) {
            ++edge_counter;
            continue;
        }
        const int e = corner_at(mesh, t1, mesh.position(edge.first_vertex));
        const int f = corner_at(mesh, t1, mesh.position(edge.second_vertex));
        std::set<std::uint8_t> edge_bones;
        std::map<std::uint8_t, float> sums[2];
        for (int side = 0; side < 2; ++side) {
            const std::uint32_t t = side == 0 ? t0 : t1;
            for (int k = 0; k < 3; ++k) {
                const std::uint16_t v = mesh.corner(t, k);
                for (int j = 0; j < 2; ++j) {
                    const std::uint8_t bone = model_bone(t, influences.local_bone(v, j));
                    edge_bones.insert(bone);
                    sums[side][bone] += influences.weight(v, j);
                }
            }
        }
        const BonePair pairs[2] = {dominant_pair(sums[0]), dominant_pair(sums[1])};
        struct Pair {
            std::uint32_t triangle;
            std::uint32_t vertex;
            int side;
        };
        std::vector<Pair> pairs_needed;
        std::uint32_t new_triangles = 0;
        for (int side = 0; side < 2; ++side) {
            const std::uint32_t t = side == 0 ? t0 : t1;
            if (emitted[t]) continue;
            emitted[t] = true;
            ++new_triangles;
            for (int k = 0; k < 3; ++k) pairs_needed.push_back({t, mesh.corner(t, k), side});
        }
        pairs_needed.push_back({t0, edge.first_vertex, 0});
        pairs_needed.push_back({t0, edge.second_vertex, 0});
        pairs_needed.push_back({t1, e >= 0 ? mesh.corner(t1, e) : 0xFFFFu, 1});
        pairs_needed.push_back({t1, f >= 0 ? mesh.corner(t1, f) : 0xFFFFu, 1});

        std::size_t missing = 0;
        for (const std::uint8_t bone : edge_bones) missing += palette.count(bone) == 0 ? 1 : 0;
        if (palette.size() + missing > max_batch_bones) {
            close_batch();
            batch_vertices.emplace_back();
            map.vertex_map.emplace_back();
        }
        for (const std::uint8_t bone : edge_bones) {
            if (palette.count(bone) == 0) palette.emplace(bone, static_cast<std::uint8_t>(palette.size()));
        }
        for (const Pair& pair : pairs_needed) {
            if (pair.vertex == 0xFFFFu) continue;
            const BonePair& dominant = pairs[pair.side];
            Vertex record;
            record.source_vertex = pair.vertex;
            record.triangle = pair.triangle;
            for (int j = 0; j < 2; ++j) {
                record.own_indices[j] = palette[model_bone(pair.triangle, influences.local_bone(pair.vertex, j))];
                record.own_weights[j] = influences.weight(pair.vertex, j);
            }
            record.triangle_indices[0] = palette[dominant.best];
            record.triangle_indices[1] = palette[dominant.second];
            record.triangle_weights[0] = dominant.best_weight;
            record.triangle_weights[1] = dominant.second_weight;
            const RecordKey key{record.source_vertex,       record.triangle,           record.own_indices[0],
                                record.own_indices[1],      record.own_weights[0],     record.own_weights[1],
                                record.triangle_indices[0], record.triangle_indices[1], record.triangle_weights[0],
                                record.triangle_weights[1]};
            auto [found, fresh] = known.try_emplace(key, vertex_counter);
            if (fresh) {
                batch_vertices.back().push_back(record);
                ++vertex_counter;
            }
            map.vertex_map.back()[MeshMap::key(pair.triangle, pair.vertex)] = found->second;
        }
        triangle_counter += new_triangles + 2;
        ++edge_counter;
    }
    close_batch();
    return vertex_counter <= most_vertices;
}

void ShaderShadowMethod::SkinnedEdgeGP::build_palettes(std::vector<std::vector<const Matrix4*>>& out,
                                                       const Bones& bones) const {
    const std::vector<Matrix4>& matrices = bones.matrices();
    out.assign(batch_bones.size(), {});
    for (std::size_t b = 0; b < batch_bones.size(); ++b) {
        for (const std::uint8_t bone : batch_bones[b])
            out[b].push_back(bone < matrices.size() ? &matrices[bone] : &Matrix4::identity());
    }
}

}  // namespace kvr
