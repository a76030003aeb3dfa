#include "render/model/bone_blending_gp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "render/model/bones.h"
#include "render/model/geometry.h"
#include "render/model/topology.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/clone_mapping.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

// One float at a time: a 12-byte copy goes through the stack as 8 + 4
// bytes, and reading it back as floats stalls on the store.
float load1(const std::uint8_t* at) {
    float f;
    std::memcpy(&f, at, sizeof f);
    return f;
}

Vector3 load3(const std::uint8_t* at) { return {load1(at), load1(at + 4), load1(at + 8)}; }

void store3(std::uint8_t* at, const Vector3& v) {
    std::memcpy(at, &v.x, 4);
    std::memcpy(at + 4, &v.y, 4);
    std::memcpy(at + 8, &v.z, 4);
}

// The table square root; a zero vector stays zero.
Vector3 fast_normalise(const Vector3& v) {
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(s > 0.0f)) return {};
    return v * (1.0f / fast_sqrt(s));
}

// The output layout both producers share.
void blended_layout(const Geometry* geometry, VertexLayout& layout, std::int32_t& vertex_count) {
    layout.clear();
    vertex_count = 0;
    if (geometry != nullptr) {
        for (const VertexElement& element : geometry->layout()) {
            if (element.usage != StreamUsage::blend_indices0 && element.usage != StreamUsage::blend_weights0)
                layout.push_back(element);
        }
        vertex_count = static_cast<std::int32_t>(geometry->vertex_count());
    }
    const auto position = std::find_if(layout.begin(), layout.end(), [](const VertexElement& e) {
        return e.usage == StreamUsage::position;
    });
    const auto at = position == layout.end() ? layout.begin() : position + 1;
    layout.insert(at, {StreamFormat::float3, StreamUsage::normal});
}

// Where the skinned positions and the normals went in the destination.
struct BlendTarget {
    std::uint8_t* positions = nullptr;  // null without a blended position
    std::uint8_t* normals = nullptr;
    std::uint32_t stride = 0;
    std::uint32_t count = 0;

    Vector3 position(std::uint32_t i) const {
        return positions != nullptr ? load3(positions + std::size_t{i} * stride) : Vector3();
    }
    std::uint8_t* normal(std::uint32_t i) const { return normals + std::size_t{i} * stride; }
};

// K weights per vertex (0: none, the first bone counts fully), unrolled.
template <std::uint32_t K>
void blend_rows(const StreamView& p, const StreamView& bones_of, const StreamView& weights,
                const std::vector<Matrix4>& matrices, std::uint8_t* out, std::uint32_t stride,
                std::uint32_t n) {
    constexpr std::uint32_t used = K != 0 ? K : 1;
    // Every bone byte resolved once per write, so that the vertex loop has no
    // range test: a byte past the bone set reads the zero matrix, as does a
    // zero weight, which therefore never fetches its bone.
    static constexpr Matrix4 none{{}};
    const Matrix4* bone[256];
    for (std::size_t i = 0; i < 256; ++i) bone[i] = i < matrices.size() ? &matrices[i] : &none;
    // Locals, so that the stores through the byte pointer do not make the
    // compiler read them again for every vertex.
    const std::uint8_t* position = p.element(0);
    const std::uint8_t* bone_bytes = bones_of.element(0);
    const std::uint8_t* weight_bytes = K != 0 ? weights.element(0) : nullptr;
    const std::size_t position_stride = p.stride, bone_stride = bones_of.stride;
    const std::size_t weight_stride = K != 0 ? weights.stride : 0;
    for (std::uint32_t v = 0; v < n; ++v) {
        const std::uint8_t* at = position + v * position_stride;
        const float xyz[3] = {load1(at), load1(at + 4), load1(at + 8)};
        const std::uint8_t* index = bone_bytes + v * bone_stride;
        float w[used] = {1.0f};
        if constexpr (K != 0) {
            for (std::uint32_t j = 0; j < K; ++j) w[j] = load1(weight_bytes + v * weight_stride + 4 * j);
        }
        float x = 0.0f, y = 0.0f, z = 0.0f;
        for (std::uint32_t j = 0; j < used; ++j) {
            const float(&r)[4][4] = (w[j] != 0.0f ? bone[index[j]] : &none)->m;
            x += w[j] * (xyz[0] * r[0][0] + xyz[1] * r[1][0] + xyz[2] * r[2][0] + r[3][0]);
            y += w[j] * (xyz[0] * r[0][1] + xyz[1] * r[1][1] + xyz[2] * r[2][1] + r[3][1]);
            z += w[j] * (xyz[0] * r[0][2] + xyz[1] * r[1][2] + xyz[2] * r[2][2] + r[3][2]);
        }
        store3(out + std::size_t{v} * stride, {x, y, z});
    }
}

// False (nothing written) for weights of a format that holds no 2-4 weights.
bool blend_positions(const StreamView& p, const StreamView& bones_of, const StreamView& weights,
                     const std::vector<Matrix4>& matrices, std::uint8_t* out, std::uint32_t stride,
                     std::uint32_t n) {
    if (weights.data == nullptr) {
        blend_rows<0>(p, bones_of, weights, matrices, out, stride, n);
        return true;
    }
    switch (weights.format) {
        case StreamFormat::float2:
            blend_rows<2>(p, bones_of, weights, matrices, out, stride, n);
            return true;
        case StreamFormat::float3:
            blend_rows<3>(p, bones_of, weights, matrices, out, stride, n);
            return true;
        case StreamFormat::float4:
            blend_rows<4>(p, bones_of, weights, matrices, out, stride, n);
            return true;
        default:
            return false;
    }
}

// Steps shared by both producers: blended positions, every other element
// copied, the normals (and `trailing` bytes after the blended layout in
// every vertex) zeroed. Returns where positions and normals lie.
BlendTarget blend_and_copy(Geometry* geometry, const Bones* bones, void* destination, std::int32_t count,
                           std::uint32_t trailing) {
    BlendTarget target;
    if (geometry == nullptr || destination == nullptr || count <= 0) return target;
    VertexLayout layout;
    std::int32_t vertex_count = 0;
    blended_layout(geometry, layout, vertex_count);
    target.count = std::min(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(vertex_count));
    target.stride = layout_size(layout) + trailing;
    auto* out = static_cast<std::uint8_t*>(destination);

    VertexStreams source;
    view_geometry(source, *geometry);
    StreamView position, indices, weights;
    bool have_position = false;
    std::uint32_t offset = 0;
    bool normal_placed = false;
    std::vector<std::pair<StreamView, std::uint32_t>> copies;
    if (std::none_of(source.views.begin(), source.views.end(),
                     [](const StreamView& v) { return v.usage == StreamUsage::position; })) {
        target.normals = out;
        offset = 12;
        normal_placed = true;
    }
    for (const StreamView& view : source.views) {
        if (view.usage == StreamUsage::blend_indices0) {
            indices = view;
            continue;
        }
        if (view.usage == StreamUsage::blend_weights0) {
            weights = view;
            continue;
        }
        if (view.usage == StreamUsage::position && !have_position) {
            have_position = true;
            position = view;
            target.positions = out + offset;
        } else {
            copies.emplace_back(view, offset);
        }
        offset += stream_format_size(view.format);
        if (!normal_placed && have_position) {
            target.normals = out + offset;
            offset += 12;
            normal_placed = true;
        }
    }

    // Every byte of a row is written below: copied, blended (or zeroed), or,
    // for normals and frames, by the runs that cover every vertex.
    const std::uint32_t n = target.count;
    for (const auto& [view, at] : copies) {
        const std::uint32_t size = stream_format_size(view.format);
        const std::uint32_t rows = std::min(n, view.count);
        for (std::uint32_t v = 0; v < rows; ++v)
            std::memcpy(out + at + std::size_t{v} * target.stride, view.element(v), size);
    }
    const bool blendable = position.format == StreamFormat::float3 && indices.data != nullptr &&
                           stream_format_size(indices.format) == 4 && bones != nullptr &&
                           position.count >= n && indices.count >= n &&
                           (weights.data == nullptr || weights.count >= n);
    const bool blended = blendable && blend_positions(position, indices, weights, bones->matrices(),
                                                      target.positions, target.stride, n);
    if (!blended && target.positions != nullptr) {
        for (std::uint32_t v = 0; v < n; ++v) store3(target.positions + std::size_t{v} * target.stride, {});
    }
    return target;
}

template <class F>
void each_triangle(const Topology* topology, std::uint32_t limit, F&& f) {
    if (topology == nullptr) return;
    // Locals: the callers store through byte pointers, which may alias the
    // vector's own fields and would make it read them again per triangle.
    const std::uint16_t* const list = topology->indices.data();
    const std::size_t size = topology->indices.size();
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        const std::uint32_t a = list[i], b = list[i + 1], c = list[i + 2];
        if (a < limit && b < limit && c < limit) f(a, b, c);
    }
}

// Calls f(start, end) for each run of equal smoothing bytes in [0, n).
template <class F>
void each_run(const Topology* topology, std::uint32_t n, F&& f) {
    const std::uint8_t* flags = topology != nullptr ? topology->smoothing_flags.data() : nullptr;
    const std::size_t held = topology != nullptr ? topology->smoothing_flags.size() : 0;
    const auto flag = [&](std::uint32_t v) -> std::uint8_t { return v < held ? flags[v] : 0; };
    std::uint32_t start = 0;
    while (start < n) {
        const std::uint8_t value = flag(start);
        std::uint32_t end = start + 1;
        while (end < n && flag(end) == value) ++end;
        f(start, end);
        start = end;
    }
}

// The face normals are summed in the output's normal slots, then each run
// shares its normalised sum.
void smooth_normals(const BlendTarget& target, const Topology* topology) {
    const std::uint32_t n = target.count;
    if (target.normals == nullptr) return;
    // Locals, for the same reason as in blend_rows.
    std::uint8_t* const normals = target.normals;
    const std::uint8_t* const positions = target.positions;
    const std::size_t stride = target.stride;
    for (std::uint32_t v = 0; v < n; ++v) store3(normals + v * stride, {});
    // Without blended positions every face normal is zero.
    if (positions != nullptr) {
        each_triangle(topology, n, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            const Vector3 pa = load3(positions + a * stride);
            const Vector3 f =
                Vector3::cross(load3(positions + b * stride) - pa, load3(positions + c * stride) - pa);
            for (const std::uint32_t v : {a, b, c})
                store3(normals + v * stride, load3(normals + v * stride) + f);
        });
    }
    each_run(topology, n, [&](std::uint32_t start, std::uint32_t end) {
        Vector3 sum;
        for (std::uint32_t v = start; v < end; ++v) sum = sum + load3(normals + v * stride);
        const Vector3 g = fast_normalise(sum);
        for (std::uint32_t v = start; v < end; ++v) store3(normals + v * stride, g);
    });
}

void texture_space(const BlendTarget& target, const Geometry* geometry, const Topology* topology,
                   std::uint8_t texcoord_set, std::uint8_t* binormals, std::uint8_t* tangents) {
    const std::uint32_t n = target.count;
    if (target.normals == nullptr) return;
    VertexStreams source;
    view_geometry(source, const_cast<Geometry&>(*geometry));
    const StreamView uvs = source.find(
        static_cast<StreamUsage>(static_cast<std::uint32_t>(StreamUsage::texcoord0) + texcoord_set));
    const bool have_uvs = uvs.data != nullptr && uvs.format == StreamFormat::float2;
    std::vector<Vector3> b_sum(n), t_sum(n), faces(n);
    each_triangle(topology, have_uvs ? std::min(n, uvs.count) : n,
                  [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
                      const Vector3 pa = target.position(a);
                      const Vector3 e1 = target.position(b) - pa;
                      const Vector3 e2 = target.position(c) - pa;
                      const Vector3 f = Vector3::cross(e1, e2);
                      Vector3 binormal, tangent;
                      if (have_uvs) {
                          float ta[2], tb[2], tc[2];
                          std::memcpy(ta, uvs.element(a), sizeof ta);
                          std::memcpy(tb, uvs.element(b), sizeof tb);
                          std::memcpy(tc, uvs.element(c), sizeof tc);
                          const float du1 = tb[0] - ta[0], dv1 = tb[1] - ta[1];
                          const float du2 = tc[0] - ta[0], dv2 = tc[1] - ta[1];
                          const float det = du1 * dv2 - du2 * dv1;
                          if (det != 0.0f) {
                              binormal = (e1 * dv2 - e2 * dv1) / det;
                              tangent = (e1 * du2 - e2 * du1) / det;
                          } else {
                              // Degenerate mapping: the edge over its first step in u, resp. v,
                              // the tangent negated like the regular one.
                              binormal = du1 != 0.0f ? e1 / du1 : du2 != 0.0f ? e2 / du2 : Vector3();
                              tangent = dv1 != 0.0f ? e1 / -dv1 : dv2 != 0.0f ? e2 / -dv2 : Vector3();
                          }
                      }
                      for (const std::uint32_t v : {a, b, c}) {
                          b_sum[v] = b_sum[v] + binormal;
                          t_sum[v] = t_sum[v] + tangent;
                          faces[v] = faces[v] + f;
                      }
                  });
    each_run(topology, n, [&](std::uint32_t start, std::uint32_t end) {
        Vector3 b, t;
        for (std::uint32_t v = start; v < end; ++v) {
            b = b + b_sum[v];
            t = t + t_sum[v];
        }
        b = fast_normalise(b);
        t = fast_normalise(t);
        const Vector3 m = fast_normalise(Vector3::cross(b, t));
        for (std::uint32_t v = start; v < end; ++v) {
            const std::size_t row = std::size_t{v} * target.stride;
            store3(binormals + row, b);
            store3(tangents + row, t);
            store3(target.normal(v), Vector3::dot(m, faces[v]) < 0.0f ? m * -1.0f : m);
        }
    });
}

template <class P>
void load_references(P& producer, Archive& archive, ReferenceMap& references, Geometry*& geometry,
                     Topology*& topology, Bones*& bones, const char* component) {
    producer.PersistentObject::load(archive, references);
    request_source_geometry(references, read_value<std::uint32_t>(archive), geometry, producer,
                            std::string("[") + component + "] " + archive.name());
    references.request_ref(read_value<std::uint32_t>(archive), &topology);
    references.request_ref(read_value<std::uint32_t>(archive), &bones);
}

template <class P>
void save_references(const P& producer, Archive& archive, ReferenceMap& references, const Geometry* geometry,
                     const Topology* topology, const Bones* bones) {
    producer.PersistentObject::save(archive, references);
    write_value(archive, references.id_of(geometry, false));
    write_value(archive, references.id_of(topology, false));
    write_value(archive, references.id_of(bones, false));
}

void add_sources(CloneSet& set, Geometry* geometry, Topology* topology, Bones* bones) {
    set.add(geometry);
    set.add(topology);
    set.add(bones);
}

// Kept on the processor: every write reads them.
void keep_sources(Geometry* geometry, Topology* topology) {
    if (geometry != nullptr) geometry->discard_after_upload = false;
    if (topology != nullptr) topology->discard_after_upload = false;
}

}  // namespace

void BoneBlendingGP::load(Archive& archive, ReferenceMap& references) {
    load_references(*this, archive, references, geometry_, topology_, bones_, "BoneBlendingGP");
}

void BoneBlendingGP::save(Archive& archive, ReferenceMap& references) const {
    save_references(*this, archive, references, geometry_, topology_, bones_);
}

void BoneBlendingGP::finish_load() { keep_sources(geometry_, topology_); }

void BoneBlendingGP::add_clone_dependencies(CloneSet& set) { add_sources(set, geometry_, topology_, bones_); }

void BoneBlendingGP::patch_references(CloneMapping& mapping) {
    geometry_ = mapping.map_reference(geometry_);
    topology_ = mapping.map_reference(topology_);
    bones_ = mapping.map_reference(bones_);
}

void BoneBlendingGP::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    blended_layout(geometry_, layout, vertex_count);
}

void BoneBlendingGP::write_vertices(void* destination, std::int32_t /*first*/, std::int32_t count) {
    const BlendTarget target = blend_and_copy(geometry_, bones_, destination, count, 0);
    smooth_normals(target, topology_);
}

void BoneBlendingTSGP::load(Archive& archive, ReferenceMap& references) {
    load_references(*this, archive, references, geometry_, topology_, bones_, "BoneBlendingTSGP");
    texcoord_set = read_value<std::uint8_t>(archive);
}

void BoneBlendingTSGP::save(Archive& archive, ReferenceMap& references) const {
    save_references(*this, archive, references, geometry_, topology_, bones_);
    write_value(archive, texcoord_set);
}

void BoneBlendingTSGP::finish_load() { keep_sources(geometry_, topology_); }

void BoneBlendingTSGP::add_clone_dependencies(CloneSet& set) {
    add_sources(set, geometry_, topology_, bones_);
}

void BoneBlendingTSGP::patch_references(CloneMapping& mapping) {
    geometry_ = mapping.map_reference(geometry_);
    topology_ = mapping.map_reference(topology_);
    bones_ = mapping.map_reference(bones_);
}

void BoneBlendingTSGP::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    blended_layout(geometry_, layout, vertex_count);
    layout.push_back({StreamFormat::float3, StreamUsage::binormal});
    layout.push_back({StreamFormat::float3, StreamUsage::tangent});
}

void BoneBlendingTSGP::write_vertices(void* destination, std::int32_t /*first*/, std::int32_t count) {
    // The binormal and the tangent follow the plain producer's layout.
    const BlendTarget target = blend_and_copy(geometry_, bones_, destination, count, 24);
    if (target.count == 0) return;
    auto* plain_end = static_cast<std::uint8_t*>(destination) + target.stride - 24;
    texture_space(target, geometry_, topology_, texcoord_set, plain_end, plain_end + 12);
}

}  // namespace kvr
