#include "render/surfaces/water_surface_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/geometry_accessor.h"
#include "render/image_cache.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/texture.h"
#include "utility/objects/clone_mapping.h"

namespace kvr {

namespace {

Vector3 read_vector3(const StreamView& view, std::uint32_t i) {
    float value[3] = {0.0f, 0.0f, 0.0f};
    std::memcpy(value, view.element(i), sizeof value);
    return {value[0], value[1], value[2]};
}

}  // namespace

WaterMesh WaterMesh::read(Model& model) {
    WaterMesh mesh;
    RenderDevice* device = RenderSystem::current_device();
    if (device == nullptr || model.group_count() == 0 || model.atoms().front().geometry.empty()) return mesh;
    const IndexedRenderAtom& atom = model.atoms().front();
    GeometryAccessor* accessor = device->geometry_accessor(atom.geometry.front(), atom.indices);
    if (accessor == nullptr) return mesh;
    accessor->provide_stream(StreamUsage::position);
    const VertexStreams* streams = accessor->streams();
    if (streams == nullptr) return mesh;
    const StreamView positions = streams->find(StreamUsage::position);
    if (positions.format != StreamFormat::float3 && positions.format != StreamFormat::float3_raw &&
        positions.format != StreamFormat::float4)
        return mesh;
    mesh.positions.reserve(positions.count);
    for (std::uint32_t i = 0; i < positions.count; ++i) mesh.positions.push_back(read_vector3(positions, i));
    for (std::int32_t channel = 0; channel < channel_count; ++channel) {
        const StreamView coordinates =
            streams->find(static_cast<StreamUsage>(static_cast<std::uint32_t>(StreamUsage::texcoord0) + channel));
        if (coordinates.format != StreamFormat::float2 || coordinates.count < positions.count) continue;
        std::vector<Vector2>& out = mesh.texcoords[static_cast<std::size_t>(channel)];
        out.resize(positions.count);
        for (std::uint32_t i = 0; i < positions.count; ++i) std::memcpy(&out[i], coordinates.element(i), 8);
    }
    if (const IndexRecord* record = accessor->indices(); record != nullptr && record->indices != nullptr) {
        const std::uint32_t count = record->index_count / 3 * 3;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A triangle that points past the vertices is left out.
            if (record->indices[i] >= positions.count) {
                mesh.triangles.resize(i / 3 * 3);
                break;
            }
            mesh.triangles.push_back(record->indices[i]);
        }
        mesh.triangles.resize(mesh.triangles.size() / 3 * 3);
    }
    return mesh;
}

// ---- TextureSampleGP ----

TextureSampleGP::TextureSampleGP(Model& model) : model_(&model), mesh_(WaterMesh::read(model)) {}

TextureSampleGP::TextureSampleGP(const TextureSampleGP& other)
    : Class(other), model_(other.model_), mesh_(other.mesh_) {}

void TextureSampleGP::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout.insert(layout.end(), layout_.begin(), layout_.end());
    vertex_count = static_cast<std::int32_t>(mesh_.positions.size());
}

void TextureSampleGP::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    const auto vertices = static_cast<std::int32_t>(mesh_.positions.size());
    for (std::int32_t i = std::max(first, 0); i < first + count && i < vertices; ++i) {
        for (std::size_t s = 0; s < streams_.size(); ++s) {
            const std::uint32_t size = stream_format_size(layout_[s].format);
            std::memcpy(out, streams_[s].data() + static_cast<std::size_t>(i) * size, size);
            out += size;
        }
    }
}

void TextureSampleGP::add_clone_dependencies(CloneSet& set) {
    GeometryProducer::add_clone_dependencies(set);
    set.add(model_);
}

Clonable* TextureSampleGP::clone() const { return new TextureSampleGP(*this); }

void TextureSampleGP::patch_references(CloneMapping& mapping) {
    GeometryProducer::patch_references(mapping);
    // The clone's mesh is the copy's: the same vertices.
    model_ = mapping.map_reference(model_);
}

void TextureSampleGP::clear_layers() {
    layout_.clear();
    streams_.clear();
    ++version;
}

void TextureSampleGP::add_colour_layer(std::int32_t usage, std::int32_t channel, const CachedImage& image) {
    if (!mesh_.has_channel(channel)) return;
    const std::vector<Vector2>& coordinates = mesh_.texcoords[static_cast<std::size_t>(channel)];
    std::vector<std::uint8_t> stream(coordinates.size() * 4);
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        const std::uint32_t colour = sample_image(image, coordinates[i].x, coordinates[i].y);
        std::memcpy(stream.data() + i * 4, &colour, 4);
    }
    layout_.push_back({StreamFormat::color, static_cast<StreamUsage>(usage)});
    streams_.push_back(std::move(stream));
    ++version;
}

std::vector<Vector3> TextureSampleGP::map_normals(float lift, std::int32_t channel, const CachedImage& image,
                                                  int component) const {
    const std::vector<Vector2>& coordinates = mesh_.texcoords[static_cast<std::size_t>(channel)];
    std::vector<Vector3> sums(mesh_.positions.size());
    std::vector<std::int32_t> counts(mesh_.positions.size(), 0);
    const int shift = 16 - 8 * component;
    for (std::size_t t = 0; t + 2 < mesh_.triangles.size(); t += 3) {
        Vector3 lifted[3];
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t vertex = mesh_.triangles[t + static_cast<std::size_t>(k)];
            const Vector2& uv = coordinates[vertex];
            const auto value = static_cast<float>((sample_image(image, uv.x, uv.y) >> shift) & 0xFFu);
            lifted[k] = mesh_.positions[vertex];
            lifted[k].z += lift * value / 255.0f;
        }
        const Vector3 face = Vector3::cross(lifted[1] - lifted[0], lifted[2] - lifted[0]);
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t vertex = mesh_.triangles[t + static_cast<std::size_t>(k)];
            sums[vertex] = sums[vertex] + face;
            ++counts[vertex];
        }
    }
    for (std::size_t i = 0; i < sums.size(); ++i) {
        if (counts[i] == 0) continue;
        sums[i] = (sums[i] / static_cast<float>(counts[i])).normalized();
    }
    return sums;
}

void TextureSampleGP::add_direction_layers(std::int32_t usage, float lift, std::int32_t channel,
                                           const CachedImage& image) {
    if (!mesh_.has_channel(channel)) return;
    // Only an R8G8B8 map gives every wave a direction of its own.
    const int components = image.format == format_r8g8b8 ? 3 : 1;
    const std::size_t vertices = mesh_.positions.size();
    std::vector<std::uint8_t> x_stream(vertices * 12, 0);
    std::vector<std::uint8_t> y_stream(vertices * 12, 0);
    for (int component = 0; component < components; ++component) {
        const std::vector<Vector3> normals = map_normals(lift, channel, image, component);
        for (std::size_t i = 0; i < vertices; ++i) {
            const Vector3& n = normals[i];
            float dx = 0.0f;
            float dy = 0.0f;
            if (n.z != 0.0f) {
                dx = n.x / n.z;
                dy = n.y / n.z;
                const float length = std::sqrt(dx * dx + dy * dy);
                if (length > 0.0f && std::isfinite(length)) {
                    dx /= length;
                    dy /= length;
                } else {
                    dx = dy = 0.0f;
                }
            }
            std::memcpy(x_stream.data() + i * 12 + static_cast<std::size_t>(component) * 4, &dx, 4);
            std::memcpy(y_stream.data() + i * 12 + static_cast<std::size_t>(component) * 4, &dy, 4);
        }
    }
    layout_.push_back({StreamFormat::float3, static_cast<StreamUsage>(usage)});
    streams_.push_back(std::move(x_stream));
    layout_.push_back({StreamFormat::float3, static_cast<StreamUsage>(usage + 1)});
    streams_.push_back(std::move(y_stream));
    ++version;
}

// ---- WaterSurface::SurfaceModel ----

WaterSurface::SurfaceModel::SurfaceModel(Model& model, std::string material)
    : model_(&model),
      material_(std::move(material)),
      owned_gp_(std::make_unique<TextureSampleGP>(model)) {
    sample_gp_ = owned_gp_.get();
    const WaterMesh& mesh = sample_gp_->mesh();
    const BoundingVolume& box = model.bounding_volume();
    // The vertices nearest the box's corners; the later one wins a tie.
    std::size_t low = 0;
    std::size_t high = 0;
    float low_distance = -1.0f;
    float high_distance = -1.0f;
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const float to_low = (mesh.positions[i] - box.min).length_squared();
        const float to_high = (mesh.positions[i] - box.max).length_squared();
        if (low_distance < 0.0f || to_low <= low_distance) {
            low = i;
            low_distance = to_low;
        }
        if (high_distance < 0.0f || to_high <= high_distance) {
            high = i;
            high_distance = to_high;
        }
    }
    if (!mesh.positions.empty()) {
        const Vector3& a = mesh.positions[low];
        const Vector3& b = mesh.positions[high];
        origin_ = {a.x, a.y};
        for (std::int32_t channel = 0; channel < WaterMesh::channel_count; ++channel) {
            if (!mesh.has_channel(channel)) continue;
            const auto at = static_cast<std::size_t>(channel);
            const Vector2& ta = mesh.texcoords[at][low];
            const Vector2& tb = mesh.texcoords[at][high];
            offset_[at] = ta;
            // Corners that share an x or a y give no slope along it.
            scale_[at] = {b.x != a.x ? (tb.x - ta.x) / (b.x - a.x) : 0.0f,
                          b.y != a.y ? (tb.y - ta.y) / (b.y - a.y) : 0.0f};
        }
    }
    for (IndexedRenderAtom& atom : model.mutable_atoms()) atom.geometry.push_back(sample_gp_);
    update_inverse_transform();
}

WaterSurface::SurfaceModel::SurfaceModel(const SurfaceModel& other)
    : Clonable(other),
      model_(other.model_),
      material_(other.material_),
      sample_gp_(other.sample_gp_),
      inverse_world_(other.inverse_world_),
      origin_(other.origin_),
      scale_(other.scale_),
      offset_(other.offset_) {}

WaterSurface::SurfaceModel::~SurfaceModel() {
    if (!owned_gp_) return;
    for (IndexedRenderAtom& atom : model_->mutable_atoms()) std::erase(atom.geometry, sample_gp_);
}

void WaterSurface::SurfaceModel::update_inverse_transform() {
    const Matrix4& w = model_->world_transform();
    inverse_world_ = w;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inverse_world_.m[r][c] = w.m[c][r];
    }
    for (int j = 0; j < 3; ++j)
        inverse_world_.m[3][j] = -(w.m[3][0] * w.m[j][0] + w.m[3][1] * w.m[j][1] + w.m[3][2] * w.m[j][2]);
}

Vector2 WaterSurface::SurfaceModel::texture_coordinate(const Vector3& local, std::int32_t channel) const {
    if (channel < 0 || channel >= WaterMesh::channel_count) return {};
    const auto at = static_cast<std::size_t>(channel);
    return {(local.x - origin_.x) * scale_[at].x + offset_[at].x,
            (local.y - origin_.y) * scale_[at].y + offset_[at].y};
}

void WaterSurface::SurfaceModel::add_clone_dependencies(CloneSet& set) {
    set.add(model_);
    set.add(sample_gp_);
}

Clonable* WaterSurface::SurfaceModel::clone() const { return new SurfaceModel(*this); }

void WaterSurface::SurfaceModel::patch_references(CloneMapping& mapping) {
    model_ = mapping.map_reference(model_);
    sample_gp_ = mapping.map_reference(sample_gp_);
}

}  // namespace kvr
