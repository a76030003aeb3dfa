#include "render/shadows/merged_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/material.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/vertex_streams.h"
#include "render/viewport.h"
#include "scene/camera.h"
#include "script/interned_name.h"

using kvr::GeometryAccessor;
using kvr::Material;
using kvr::Matrix4;
using kvr::Model;
using kvr::StreamUsage;
using kvr::StreamView;
using kvr::Vector3;
using kvr::VertexLayout;
using kvr::script::idstring;
using kvr::script::interned;

namespace {

bool is_float3(const StreamView& view) { return kvr::stream_format_size(view.format) == 12; }

Vector3 read3(const StreamView& view, std::uint32_t i) {
    float v[3];
    std::memcpy(v, view.element(i), sizeof v);
    return {v[0], v[1], v[2]};
}

void write3(const StreamView& view, std::uint32_t i, const Vector3& p) {
    const float v[3] = {p.x, p.y, p.z};
    std::memcpy(view.element(i), v, sizeof v);
}

// The destination view from vertex `first` on.
StreamView from_vertex(StreamView view, std::uint32_t first) {
    view.offset += first * view.stride;
    view.count = view.count > first ? view.count - first : 0;
    return view;
}

// Only the element sizes the copiers know. A usage the merged layout holds
// in another width than the source (a second width of it was dropped)
// takes what both widths hold, never more than its own element.
void copy_stream(const StreamView& destination, const StreamView& source) {
    switch (std::min(kvr::stream_format_size(source.format), kvr::stream_format_size(destination.format))) {
        case 4: kvr::VertexStreams::fill_repeating<4>(destination, source, false); break;
        case 8: kvr::VertexStreams::fill_repeating<8>(destination, source, false); break;
        case 12: kvr::VertexStreams::fill_repeating<12>(destination, source, false); break;
        case 16: kvr::VertexStreams::fill_repeating<16>(destination, source, false); break;
        default: break;
    }
}

bool transformed_usage(StreamUsage usage) {
    return usage == StreamUsage::position || usage == StreamUsage::normal || usage == StreamUsage::tangent ||
           usage == StreamUsage::binormal || usage == StreamUsage::texcoord3;
}

}  // namespace

// --- LockerGeometry -------------------------------------------------------------

LockerGeometry::~LockerGeometry() {
    for (const auto& [pair, accessor] : accessors_) accessor->release_reference();
}

void LockerGeometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout = layout_;
    vertex_count = vertex_count_;
}

void LockerGeometry::set_transform(const Matrix4& world) {
    // Rigid: the transposed rotation, and -t turned by it.
    Matrix4 inverse;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inverse.m[r][c] = world.m[c][r];
    }
    for (int c = 0; c < 3; ++c) {
        inverse.m[3][c] = -(world.m[3][0] * inverse.m[0][c] + world.m[3][1] * inverse.m[1][c] +
                            world.m[3][2] * inverse.m[2][c]);
    }
    inverse_transform_ = inverse;
}

GeometryAccessor* LockerGeometry::accessor(kvr::RenderDevice& device, kvr::GeometryProducer* vertices,
                                           kvr::IndexProducer* indices) {
    const auto key = std::make_pair(vertices, indices);
    if (const auto found = accessors_.find(key); found != accessors_.end()) return found->second;
    GeometryAccessor* made = device.geometry_accessor(vertices, indices);
    if (made == nullptr) return nullptr;
    made->add_reference();
    made->provide_stream(StreamUsage::normal);
    accessors_.emplace(key, made);
    return made;
}

void LockerGeometry::set_layout(VertexLayout layout, std::int32_t vertex_count) {
    layout_ = std::move(layout);
    vertex_count_ = vertex_count;
}

void LockerGeometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    if (count <= 0) return;
    const auto total = static_cast<std::uint32_t>(count);
    // What a source lacks reads as zeros.
    std::memset(destination, 0, static_cast<std::size_t>(kvr::layout_size(layout_)) * total);
    kvr::VertexStreams out;
    out.view_interleaved(layout_, static_cast<std::uint8_t*>(destination), total);
    const StreamView positions = out.find(StreamUsage::position);
    const StreamView normals = out.find(StreamUsage::normal);
    const StreamView tangents = out.find(StreamUsage::tangent);
    const StreamView binormals = out.find(StreamUsage::binormal);
    const StreamView lightmap = out.find(StreamUsage::texcoord3);
    const idstring scale_name = interned<"lightmap_scale">();
    const idstring offset_name = interned<"lightmap_offset">();

    // Vertex o of the merged list is written at o - first.
    std::uint32_t o = 0;
    const auto skip = static_cast<std::uint32_t>(std::max(first, 0));
    for (const Source& source : sources_) {
        kvr::VertexStreams* in = source.accessor->streams();
        if (in == nullptr) continue;
        const StreamView in_positions = in->find(StreamUsage::position);
        const std::uint32_t m = in_positions.count;
        Model* const model = source.model.get();
        // A source that went keeps its place in the list, as zeros.
        if (model == nullptr) {
            o += m;
            continue;
        }
        const StreamView in_normals = in->find(StreamUsage::normal);
        const StreamView in_tangents = in->find(StreamUsage::tangent);
        const StreamView in_binormals = in->find(StreamUsage::binormal);
        const StreamView in_lightmap = in->find(StreamUsage::texcoord3);
        float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
        if (lightmap.format != kvr::StreamFormat::none && in_lightmap.format != kvr::StreamFormat::none &&
            model->group_count() > 0) {
            if (kvr::CustomSP* block = model->shader_parameters(0).parameter_block()) {
                // Copies: a source may answer every vector through one
                // scratch value (the lightmap manager's does).
                const Vector3 scale = block->vector_value(scale_name);
                const Vector3 offset = block->vector_value(offset_name);
                sx = scale.x;
                sy = scale.y;
                ox = offset.x;
                oy = offset.y;
            }
        }
        Matrix4 t = Matrix4::multiply(model->world_transform(), inverse_transform_);
        for (int r = 0; r < 3; ++r) t.m[r][3] = 0.0f;
        t.m[3][3] = 1.0f;
        auto turn = [&t](const Vector3& v) {
            return Vector3{v.x * t.m[0][0] + v.y * t.m[1][0] + v.z * t.m[2][0],
                           v.x * t.m[0][1] + v.y * t.m[1][1] + v.z * t.m[2][1],
                           v.x * t.m[0][2] + v.y * t.m[1][2] + v.z * t.m[2][2]};
        };
        auto turned = [&](const StreamView& to, const StreamView& from, std::uint32_t i, std::uint32_t at) {
            if (to.format == kvr::StreamFormat::none || !is_float3(to)) return;
            if (from.format != kvr::StreamFormat::none && is_float3(from) && i < from.count)
                write3(to, at, turn(read3(from, i)));
        };
        for (std::uint32_t i = 0; i < m; ++i) {
            const std::uint32_t vertex = o + i;
            if (vertex < skip) continue;
            const std::uint32_t at = vertex - skip;
            if (at >= total) break;
            if (is_float3(positions) && is_float3(in_positions))
                write3(positions, at, Vector3::transform(read3(in_positions, i), t));
            turned(normals, in_normals, i, at);
            turned(tangents, in_tangents, i, at);
            turned(binormals, in_binormals, i, at);
            if (lightmap.format != kvr::StreamFormat::none && kvr::stream_format_size(lightmap.format) >= 8 &&
                in_lightmap.format != kvr::StreamFormat::none && kvr::stream_format_size(in_lightmap.format) >= 8 &&
                i < in_lightmap.count) {
                float uv[2];
                std::memcpy(uv, in_lightmap.element(i), sizeof uv);
                uv[0] = uv[0] * sx + ox;
                uv[1] = uv[1] * sy + oy;
                std::memcpy(lightmap.element(at), uv, sizeof uv);
            }
        }
        if (o + m > skip) {
            // The streams copied as they are, from the source's first vertex
            // that lands in the destination.
            const std::uint32_t lead = skip > o ? skip - o : 0;
            const std::uint32_t at = o + lead - skip;
            for (const StreamView& view : in->views) {
                if (transformed_usage(view.usage)) continue;
                const StreamView to = out.find(view.usage);
                if (to.format == kvr::StreamFormat::none) continue;
                copy_stream(from_vertex(to, at), from_vertex(view, lead));
            }
        }
        o += m;
    }
}

// --- LightmapSP ------------------------------------------------------------------

void MergedModel::LightmapSP::declare_variables(kvr::CustomSPTable& table) {
    table.insert(interned<"lightmap_texture">(), kvr::custom_kind::texture, 0);
    table.insert(interned<"lightmap_scale">(), kvr::custom_kind::vector, 0);
    table.insert(interned<"lightmap_offset">(), kvr::custom_kind::vector, 1);
}

const Vector3& MergedModel::LightmapSP::vector_value(idstring name) {
    static const Vector3 unit_scale{1.0f, 1.0f, 0.0f};
    return name == interned<"lightmap_scale">() ? unit_scale : Vector3::zero();
}

kvr::Texture* MergedModel::LightmapSP::texture_value(idstring name) {
    return name == interned<"lightmap_texture">() ? texture : nullptr;
}

// --- MergedModel --------------------------------------------------------------------

MergedModel::MergedModel(ModelLocker::Lock& lock, idstring name, std::vector<Model*> sources) : lock_(lock) {
    source_models_.reserve(sources.size());
    for (Model* source : sources) source_models_.emplace_back(source);
    set_name(name);
    set_skip_view_test(true);
}

std::vector<Model*> MergedModel::source_models() const {
    std::vector<Model*> live;
    live.reserve(source_models_.size());
    for (const kvr::script::Checked<Model>& source : source_models_) {
        if (Model* model = source.get()) live.push_back(model);
    }
    return live;
}

MergedModel::~MergedModel() = default;

void MergedModel::merge(kvr::RenderDevice* device, kvr::Texture* lightmap) {
    lightmap_sp_.texture = lightmap;

    // Placement and bounds: the sources' world box.
    Vector3 lo{1.0f, 1.0f, 1.0f};
    Vector3 hi{-1.0f, -1.0f, -1.0f};
    bool empty = true;
    // Made just now from live models: merge runs right after construction.
    const std::vector<Model*> sources = source_models();
    for (const Model* source : sources) {
        const kvr::BoundingVolume& volume = source->bounding_volume();
        for (int k = 0; k < 8; ++k) {
            const Vector3 p = Vector3::transform(volume.corner(k), source->world_transform());
            if (empty) {
                lo = hi = p;
                empty = false;
                continue;
            }
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    const Vector3 centre = (lo + hi) * 0.5f;
    Matrix4 placed;
    placed.m[3][0] = centre.x;
    placed.m[3][1] = centre.y;
    placed.m[3][2] = centre.z;
    set_world_transform(placed);
    kvr::BoundingVolume bounds;
    bounds.min = lo - centre;
    bounds.max = hi - centre;
    bounds.radius = std::sqrt(std::max(bounds.min.length_squared(), bounds.max.length_squared()));
    bounds.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
    set_bounding_volume(bounds);
    EventPublisher::publish(kvr::event_code::bounds_changed);
    apply_animation();

    geometry_ = std::make_unique<LockerGeometry>();
    geometry_->set_transform(world_transform());

    // The sources' groups, filed by material in the order met.
    struct Filed {
        const kvr::IndexedRenderAtom* group;
        GeometryAccessor* accessor;
        std::int32_t base;
        // The vertices the source gives the merged list.
        std::int32_t vertex_count;
    };
    std::vector<Material*> materials;
    std::map<Material*, std::vector<Filed>> filed;
    VertexLayout layout;
    std::int32_t vertices = 0;
    std::int32_t triangles = 0;
    bool casts_shadows = false;
    for (Model* source : sources) {
        source->set_visibility(false);
        // Lit as its first lit source: without a light set of its own the
        // merged model took no lights and drew in the ambient light alone.
        if (light_set() == nullptr) set_light_set(source->light_set());
        if (source->cast_shadows()) casts_shadows = true;
        if (source->group_count() == 0 || source->atoms().front().geometry.empty()) continue;
        const kvr::IndexedRenderAtom& first = source->atoms().front();
        kvr::GeometryProducer* producer = first.geometry[0];
        if (producer == nullptr) continue;
        VertexLayout own;
        std::int32_t n = 0;
        producer->vertex_layout(own, n);
        for (const kvr::VertexElement& element : own) {
            if (std::find(layout.begin(), layout.end(), element) == layout.end()) layout.push_back(element);
        }
        GeometryAccessor* accessor =
            device != nullptr ? geometry_->accessor(*device, producer, first.indices) : nullptr;
        if (accessor == nullptr) continue;
        geometry_->add_source(accessor, source);
        const std::vector<Material*>& own_materials = source->material_list();
        for (std::size_t g = 0; g < source->atoms().size(); ++g) {
            const kvr::IndexedRenderAtom& group = source->atoms()[g];
            Material* material = g < own_materials.size() ? own_materials[g] : nullptr;
            if (std::find(materials.begin(), materials.end(), material) == materials.end())
                materials.push_back(material);
            // A group with producers of its own is read through them.
            GeometryAccessor* reader = accessor;
            if (!group.geometry.empty() && (group.geometry[0] != producer || group.indices != first.indices))
                reader = geometry_->accessor(*device, group.geometry[0], group.indices);
            if (reader != nullptr) filed[material].push_back({&group, reader, vertices, n});
        }
        if (const kvr::IndexRecord* indices = accessor->indices())
            triangles += static_cast<std::int32_t>(indices->index_count / 3);
        vertices += n;
    }

    // Classes of interchangeable materials, by their first material.
    struct MaterialClass {
        Material* representative;
        std::vector<Material*> members;
    };
    std::vector<MaterialClass> classes;
    auto compatible = [](const Material* a, const Material* b) {
        if (a == nullptr || b == nullptr) return a == b;
        return a->is_compatible(*b);
    };
    for (Material* material : materials) {
        MaterialClass* home = nullptr;
        for (MaterialClass& c : classes) {
            if (compatible(c.representative, material) &&
                (home == nullptr || std::less<Material*>{}(c.representative, home->representative)))
                home = &c;
        }
        if (home == nullptr) {
            classes.push_back({material, {}});
            home = &classes.back();
        }
        home->members.insert(std::upper_bound(home->members.begin(), home->members.end(), material,
                                              std::less<Material*>{}),
                             material);
    }
    std::sort(classes.begin(), classes.end(), [](const MaterialClass& a, const MaterialClass& b) {
        return std::less<Material*>{}(a.representative, b.representative);
    });

    // The streams no class material needs.
    auto any_has = [&](int channel) {
        return std::any_of(classes.begin(), classes.end(), [channel](const MaterialClass& c) {
            return c.representative != nullptr && c.representative->has(channel);
        });
    };
    auto drop_first = [&layout](StreamUsage usage) {
        const auto found = std::find_if(layout.begin(), layout.end(),
                                        [usage](const kvr::VertexElement& e) { return e.usage == usage; });
        if (found != layout.end()) layout.erase(found);
    };
    if (!any_has(Material::bump_normal_texture)) {
        drop_first(StreamUsage::binormal);
        drop_first(StreamUsage::tangent);
        drop_first(StreamUsage::texcoord1);
    }
    if (!any_has(Material::opacity_texture)) drop_first(StreamUsage::texcoord4);
    geometry_->set_layout(layout, vertices);

    topology_ = std::make_unique<kvr::Topology>(kvr::primitive_triangle_list, 0);
    topology_->indices.reserve(static_cast<std::size_t>(3 * triangles));
    // Kept, so that the lock can hand its buffers to the device again.
    topology_->discard_after_upload = false;
    index_producer_ = std::make_unique<kvr::TopologyIP>(topology_.get());

    std::vector<kvr::IndexedRenderAtom> groups;
    std::vector<Material*> group_materials;
    for (const MaterialClass& c : classes) {
        kvr::IndexedRenderAtom record;
        record.geometry = {geometry_.get()};
        record.indices = index_producer_.get();
        record.primitive_kind = kvr::primitive_triangle_list;
        record.first_index = static_cast<std::int32_t>(topology_->indices.size());
        std::int32_t lowest = ModelLocker::max_batch_vertices;
        std::int32_t highest = 0;
        std::int32_t count = 0;
        bool layered = false;
        for (Material* member : c.members) {
            for (const Filed& entry : filed[member]) {
                const kvr::IndexRecord* indices = entry.accessor->indices();
                if (indices == nullptr || indices->indices == nullptr) continue;
                if (!layered) {
                    record.render_layer = entry.group->render_layer;
                    layered = true;
                }
                const auto start = static_cast<std::uint64_t>(std::max(entry.group->first_index, 0));
                const auto wanted = static_cast<std::uint64_t>(std::max(entry.group->primitive_count, 0)) * 3;
                // Never past the indices the source holds, and whole triangles
                // only: a loose index would shift the next source's triangles.
                std::uint64_t end = std::min<std::uint64_t>(indices->index_count, start + wanted);
                if (end > start) end -= (end - start) % 3;
                for (std::uint64_t i = start; i < end; i += 3) {
                    // A triangle naming a vertex past its source's own would
                    // take the next source's vertex, or one the list lacks.
                    const std::uint16_t* corner = indices->indices + i;
                    if (corner[0] >= entry.vertex_count || corner[1] >= entry.vertex_count ||
                        corner[2] >= entry.vertex_count)
                        continue;
                    for (int k = 0; k < 3; ++k) {
                        const std::int32_t index = entry.base + corner[k];
                        topology_->indices.push_back(static_cast<std::uint16_t>(index));
                        lowest = std::min(lowest, index);
                        highest = std::max(highest, index);
                    }
                    ++count;
                }
            }
        }
        record.first_vertex = count > 0 ? lowest : 0;
        record.vertex_count = count > 0 ? highest - lowest + 1 : 0;
        record.primitive_count = count;
        groups.push_back(record);
        group_materials.push_back(c.representative);
    }
    topology_->index_count = static_cast<std::int32_t>(topology_->indices.size());
    set_render_groups(groups, group_materials);
    if (casts_shadows) set_render_flags(render_flags() | Model::flag_cast_shadows);
    add_custom_sp(&lightmap_sp_, idstring());
}

void MergedModel::render(kvr::RenderDevice* device) {
    if (lock_.has_range()) {
        const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
        const kvr::ViewPort* viewport = environment != nullptr ? environment->viewport : nullptr;
        if (kvr::viewport_of_kind(viewport, "faroptic")) {
            if (lock_.near() == std::numeric_limits<float>::lowest()) return;
        } else if (const kvr::Camera* camera = environment != nullptr ? environment->camera : nullptr) {
            const Matrix4& v = camera->view_matrix();
            const Vector3 p = world_position();
            const float depth = p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2];
            const float r = bounding_volume().radius;
            if (depth + r < lock_.near() || depth - r > lock_.far()) return;
        }
    }
    if (lock_.depth_only()) {
        const kvr::RenderSystem* system = kvr::RenderSystem::instance();
        render_with_shader(device, system != nullptr ? system->find_render_template(interned<"depth_only">()) : nullptr);
        return;
    }
    Model::render(device);
}
