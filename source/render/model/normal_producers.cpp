#include "render/model/normal_producers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "render/model/geometry.h"
#include "render/model/topology.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"

namespace kvr {

namespace {

Vector3 get3(const StreamView& view, std::uint32_t i) {
    Vector3 v;
    std::memcpy(&v, view.element(i), sizeof v);
    return v;
}

void put3(const StreamView& view, std::uint32_t i, const Vector3& v) {
    std::memcpy(view.element(i), &v, sizeof v);
}

Vector2 get2(const StreamView& view, std::uint32_t i) {
    Vector2 v;
    std::memcpy(&v, view.element(i), sizeof v);
    return v;
}

bool holds3(const StreamView& view) {
    return view.data != nullptr &&
           (view.format == StreamFormat::float3 || view.format == StreamFormat::float4 ||
            view.format == StreamFormat::float3_raw);
}

// In double precision; short sums (cancelling faces) give zero.
Vector3 normalise(const Vector3& v) {
    const double length = std::sqrt(double{v.x} * v.x + double{v.y} * v.y + double{v.z} * v.z);
    if (length < 0.0001) return {};
    return v * static_cast<float>(1.0 / length);
}

// A sum of face normals, wide enough for faces of any float size.
struct Sum3 {
    double x = 0;
    double y = 0;
    double z = 0;
    Sum3& operator+=(const Sum3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vector3 normalised() const {
        const double length = std::sqrt(x * x + y * y + z * z);
        if (!(length >= 0.0001)) return {};
        const double inverse = 1.0 / length;
        return {static_cast<float>(x * inverse), static_cast<float>(y * inverse), static_cast<float>(z * inverse)};
    }
};

// (b - a) x (c - a), unnormalised (twice the area), in double.
Sum3 face_normal(const Vector3& a, const Vector3& b, const Vector3& c) {
    const double e1[3] = {double{b.x} - a.x, double{b.y} - a.y, double{b.z} - a.z};
    const double e2[3] = {double{c.x} - a.x, double{c.y} - a.y, double{c.z} - a.z};
    return {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
}

std::uint8_t flag_of(const Topology* topology, std::uint32_t vertex) {
    if (topology == nullptr || vertex >= topology->smoothing_flags.size()) return 0;
    return topology->smoothing_flags[vertex];
}

const std::vector<std::uint16_t>& indices_of(const Topology* topology) {
    static const std::vector<std::uint16_t> none;
    return topology != nullptr ? topology->indices : none;
}

// Calls f(a, b, c) for every whole triangle whose corners are below `limit`.
template <class F>
void for_each_triangle(const std::vector<std::uint16_t>& indices, std::uint32_t limit, F&& f) {
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a < limit && b < limit && c < limit) f(a, b, c);
    }
}

void zero_all(const StreamView& view) {
    for (std::uint32_t i = 0; i < view.count; ++i) put3(view, i, {});
}

void copy_element(const StreamView& from, const StreamView& to, std::uint32_t count) {
    const std::uint32_t size = stream_format_size(from.format);
    if (size != 4 && size != 8 && size != 12 && size != 16) return;
    if (stream_format_size(to.format) != size) return;
    count = std::min({count, from.count, to.count});
    for (std::uint32_t i = 0; i < count; ++i) std::memcpy(to.element(i), from.element(i), size);
}

// The steps both producers share around their own derived streams.
template <class Compute>
void write_derived(UVScaleOffsetBase& producer, Geometry* geometry, const Topology* topology,
                   void* destination, std::int32_t count, std::vector<StreamUsage> written,
                   Compute&& compute) {
    if (geometry == nullptr || destination == nullptr || count <= 0) return;
    VertexLayout layout;
    std::int32_t vertex_count = 0;
    producer.vertex_layout(layout, vertex_count);
    const auto n = std::min(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(vertex_count));
    VertexStreams source;
    view_geometry(source, *geometry);
    VertexStreams target;
    target.view_interleaved(layout, static_cast<std::uint8_t*>(destination), n);

    compute(source, target, n);
    if (!producer.range_mappings.empty()) {
        producer.write_mapped_uvs(source, target, indices_of(topology));
        producer.mapped_usages(written);
    }
    for (const StreamView& from : source.views) {
        if (std::find(written.begin(), written.end(), from.usage) != written.end()) continue;
        const StreamView to = target.find(from.usage);
        if (to.data == nullptr) continue;
        copy_element(from, to, n);
        written.push_back(from.usage);
    }
}

void compute_normals(const VertexStreams& source, const VertexStreams& target, std::uint32_t n,
                     const Topology* topology) {
    const StreamView positions = source.find(StreamUsage::position);
    const StreamView normals = target.find(StreamUsage::normal);
    if (!holds3(normals)) return;
    zero_all(normals);
    if (!holds3(positions)) return;
    // The face sums in double: a vast triangle's normal passes the float
    // range (its edges squared), and an infinite sum would normalise to NaN.
    const std::uint32_t limit = std::min({positions.count, normals.count, n});
    std::vector<Sum3> sums(limit);
    for_each_triangle(indices_of(topology), limit, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Sum3 f = face_normal(get3(positions, a), get3(positions, b), get3(positions, c));
        for (const std::uint32_t v : {a, b, c}) sums[v] += f;
    });
    std::uint32_t start = 0;
    while (start < n) {
        const std::uint8_t bit = flag_of(topology, start) & 1;
        std::uint32_t end = start;
        Sum3 sum;
        for (; end < n && (flag_of(topology, end) & 1) == bit; ++end) {
            if (end < limit) sum += sums[end];
        }
        const Vector3 g = sum.normalised();
        for (std::uint32_t j = start; j < end; ++j) put3(normals, j, g);
        start = end;
    }
}

void compute_frames(const VertexStreams& source, const VertexStreams& target, std::uint32_t n,
                    const Topology* topology, std::uint8_t texcoord_set) {
    const StreamView positions = source.find(StreamUsage::position);
    const StreamView uvs = source.find(
        static_cast<StreamUsage>(static_cast<std::uint32_t>(StreamUsage::texcoord0) + texcoord_set));
    const StreamView normals = target.find(StreamUsage::normal);
    const StreamView tangents = target.find(StreamUsage::tangent);
    const StreamView binormals = target.find(StreamUsage::binormal);
    if (!holds3(normals) || !holds3(tangents) || !holds3(binormals)) return;
    zero_all(normals);
    zero_all(tangents);
    zero_all(binormals);
    if (!holds3(positions) || uvs.data == nullptr || uvs.format != StreamFormat::float2) return;

    // The sums in double: a vast triangle's edges, its face normal and a
    // steep mapping's tangents pass the float range, and an infinite sum
    // would normalise to NaN.
    const std::uint32_t limit = std::min({positions.count, uvs.count, normals.count, n});
    std::vector<Sum3> face_sums(limit), tangent_sums(limit), binormal_sums(limit);
    for_each_triangle(indices_of(topology), limit, [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
        const Vector3 pi = get3(positions, i);
        const Vector3 pj = get3(positions, j);
        const Vector3 pk = get3(positions, k);
        const Sum3 e1{double{pj.x} - pi.x, double{pj.y} - pi.y, double{pj.z} - pi.z};
        const Sum3 e2{double{pk.x} - pi.x, double{pk.y} - pi.y, double{pk.z} - pi.z};
        const Vector2 ti = get2(uvs, i);
        const Vector2 tj = get2(uvs, j);
        const Vector2 tk = get2(uvs, k);
        const double du1 = double{tj.x} - ti.x, dv1 = double{tj.y} - ti.y;
        const double du2 = double{tk.x} - ti.x, dv2 = double{tk.y} - ti.y;
        const double det = du1 * dv2 - du2 * dv1;
        const auto combined = [](const Sum3& a, double x, const Sum3& b, double y, double over) {
            return Sum3{(a.x * x - b.x * y) / over, (a.y * x - b.y * y) / over, (a.z * x - b.z * y) / over};
        };
        const auto over = [](const Sum3& e, double d) { return Sum3{e.x / d, e.y / d, e.z / d}; };
        Sum3 t, b;
        if (det != 0.0) {
            t = combined(e1, dv2, e2, dv1, det);
            b = combined(e2, du1, e1, du2, det);
        } else {
            // Degenerate mapping: each edge over the first step it makes in u, resp. v.
            t = du1 != 0.0 ? over(e1, du1) : du2 != 0.0 ? over(e2, du2) : Sum3{};
            b = dv1 != 0.0 ? over(e1, dv1) : dv2 != 0.0 ? over(e2, dv2) : Sum3{};
        }
        const Sum3 f{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        for (const std::uint32_t v : {i, j, k}) {
            face_sums[v] += f;
            tangent_sums[v] += t;
            binormal_sums[v] += b;
        }
    });

    // A vertex's face-normal sum only chooses the side of the frames'
    // normals: its sign, not its length (a small face's sum is tiny).
    const auto against_faces = [&](const Vector3& g, std::uint32_t v) {
        if (v >= limit) return false;
        const Sum3& f = face_sums[v];
        return g.x * f.x + g.y * f.y + g.z * f.z < 0.0;
    };
    Sum3 tangent_sum, binormal_sum;
    Vector3 normal_sum;
    std::uint32_t tangent_start = 0, normal_start = 0;
    const auto finish_tangent_run = [&](std::uint32_t end) {
        const Vector3 t = tangent_sum.normalised();
        const Vector3 b = binormal_sum.normalised();
        Vector3 m = normalise(Vector3::cross(b, t));
        if (against_faces(m, tangent_start)) m = m * -1.0f;
        for (std::uint32_t v = tangent_start; v < end; ++v) {
            put3(tangents, v, t);
            put3(binormals, v, b);
        }
        normal_sum = normal_sum + m;
        tangent_sum = binormal_sum = {};
    };
    const auto finish_normal_run = [&](std::uint32_t end) {
        const Vector3 g = normalise(normal_sum);
        for (std::uint32_t v = normal_start; v < end; ++v)
            put3(normals, v, against_faces(g, v) ? g * -1.0f : g);
        normal_sum = {};
    };
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t flag = flag_of(topology, k);
        if ((flag & 3) != (flag_of(topology, tangent_start) & 3)) {
            finish_tangent_run(k);
            tangent_start = k;
        }
        if ((flag & 1) != (flag_of(topology, normal_start) & 1)) {
            finish_normal_run(k);
            normal_start = k;
        }
        if (k < limit) {
            tangent_sum += tangent_sums[k];
            binormal_sum += binormal_sums[k];
        }
    }
    if (n > 0) {
        finish_tangent_run(n);
        finish_normal_run(n);
    }
}

std::int32_t vertex_count_of(const Geometry* geometry) {
    return geometry != nullptr ? static_cast<std::int32_t>(geometry->vertex_count()) : 0;
}

}  // namespace

void NormalManagingGP::load(Archive& archive, ReferenceMap& references) {
    request_source_geometry(references, read_value<std::uint32_t>(archive), geometry_, *this,
                            "[NormalManagingGP] " + archive.name());
    references.request_ref(read_value<std::uint32_t>(archive), &topology_);
}

void NormalManagingGP::save(Archive& archive, ReferenceMap& references) const {
    write_value(archive, references.id_of(geometry_, false));
    write_value(archive, references.id_of(topology_, false));
}

void NormalManagingGP::finish_load() {
    add_pending_upload(geometry_);
    claims_source_ = true;
}

void NormalManagingGP::release_source_data() {
    if (!std::exchange(claims_source_, false)) return;
    complete_upload(geometry_);
}

void NormalManagingGP::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout.clear();
    if (geometry_ != nullptr) layout = geometry_->layout();
    add_uv_streams(layout);
    std::size_t at = 0;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i].usage == StreamUsage::position) at = i + 1;
        if (layout[i].usage == StreamUsage::blend_weights0) {
            at = i + 1;
            break;
        }
    }
    layout.insert(layout.begin() + static_cast<std::ptrdiff_t>(at),
                  {StreamFormat::float3, StreamUsage::normal});
    vertex_count = vertex_count_of(geometry_);
}

void NormalManagingGP::write_vertices(void* destination, std::int32_t /*first*/, std::int32_t count) {
    write_derived(*this, geometry_, topology_, destination, count, {StreamUsage::normal},
                  [&](const VertexStreams& source, const VertexStreams& target, std::uint32_t n) {
                      compute_normals(source, target, n, topology_);
                  });
}

void TextureSpaceGP::load(Archive& archive, ReferenceMap& references) {
    read_value<std::uint32_t>(archive);
    read_value<std::uint32_t>(archive);
    request_source_geometry(references, read_value<std::uint32_t>(archive), geometry_, *this,
                            "[TextureSpaceGP] " + archive.name());
    references.request_ref(read_value<std::uint32_t>(archive), &topology_);
    texcoord_set = read_value<std::uint8_t>(archive);
}

void TextureSpaceGP::save(Archive& archive, ReferenceMap& references) const {
    write_value(archive, format_word_1);
    write_value(archive, format_word_2);
    write_value(archive, references.id_of(geometry_, false));
    write_value(archive, references.id_of(topology_, false));
    write_value(archive, texcoord_set);
}

void TextureSpaceGP::finish_load() {
    add_pending_upload(geometry_);
    claims_source_ = true;
}

void TextureSpaceGP::release_source_data() {
    if (!std::exchange(claims_source_, false)) return;
    complete_upload(geometry_);
}

void TextureSpaceGP::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout.clear();
    if (geometry_ != nullptr) layout = geometry_->layout();
    add_uv_streams(layout);
    layout.push_back({StreamFormat::float3, StreamUsage::binormal});
    layout.push_back({StreamFormat::float3, StreamUsage::tangent});
    layout.push_back({StreamFormat::float3, StreamUsage::normal});
    vertex_count = vertex_count_of(geometry_);
}

void TextureSpaceGP::write_vertices(void* destination, std::int32_t /*first*/, std::int32_t count) {
    write_derived(*this, geometry_, topology_, destination, count,
                  {StreamUsage::normal, StreamUsage::binormal, StreamUsage::tangent},
                  [&](const VertexStreams& source, const VertexStreams& target, std::uint32_t n) {
                      compute_frames(source, target, n, topology_, texcoord_set);
                  });
}

}  // namespace kvr
