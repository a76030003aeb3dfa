#include "physics/effects/merge_patch.h"

#include <cstring>

#include "physics/raycast.h"
#include "render/model/model.h"
#include "render/model/normal_producers.h"
#include "render/model/topology.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

// A copy of the hooked producer that reads the raycaster and traces when
// it writes its static buffer.
template <class Wrapped>
class GeometryProducerWrapper final : public Wrapped {
public:
    GeometryProducerWrapper(Wrapped& hooked, GeometryRaycaster& raycaster)
        : Wrapped(&raycaster, hooked.mutable_topology()), raycaster_(raycaster) {
        this->range_mappings = hooked.range_mappings;
        if constexpr (std::is_same_v<Wrapped, TextureSpaceGP>) this->texcoord_set = hooked.texcoord_set;
    }

    std::int32_t storage_kind() const override { return 0; }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        if (first == 0) raycaster_.update();
        Wrapped::write_vertices(destination, first, count);
    }
    // The geometry stays for the next refill.
    void release_source_data() override {}

private:
    GeometryRaycaster& raycaster_;
};

Matrix4 rigid_inverse(const Matrix4& m) {
    Matrix4 inverse;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inverse.m[r][c] = m.m[c][r];
    }
    for (int c = 0; c < 3; ++c) inverse.m[3][c] = -(m.m[3][0] * m.m[c][0] + m.m[3][1] * m.m[c][1] + m.m[3][2] * m.m[c][2]);
    return inverse;
}

}  // namespace

GeometryRaycaster::GeometryRaycaster(const Model& model, const Geometry& source,
                                     const MergePatchDescription& description, const Vector3& direction)
    : description_(description), source_(source), model_(model), ray_direction_(direction) {
    const VertexLayout& layout = source.layout();
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i].usage == StreamUsage::position && position_channel_ < 0) position_channel_ = static_cast<std::int32_t>(i);
        if (layout[i].usage == StreamUsage::color0 && colour_channel_ < 0) colour_channel_ = static_cast<std::int32_t>(i);
    }
    discard_after_upload = false;
    set_layout(source.vertex_count(), layout);
}

void GeometryRaycaster::update() {
    const std::uint32_t count = source_.vertex_count();
    if (count != vertex_count() || source_.layout() != layout()) set_layout(count, source_.layout());
    if (source_.vertex_block() == nullptr || vertex_block() == nullptr) return;
    std::memcpy(vertex_block(), source_.vertex_block(), static_cast<std::size_t>(vertex_size()) * count);
    if (position_channel_ < 0 || layout()[static_cast<std::size_t>(position_channel_)].format != StreamFormat::float3)
        return;
    const bool coloured =
        colour_channel_ >= 0 && layout()[static_cast<std::size_t>(colour_channel_)].format == StreamFormat::color;
    auto* positions = vertex_block() + stream_offsets()[static_cast<std::size_t>(position_channel_)];
    const std::uint8_t* colours =
        coloured ? source_.vertex_block() + stream_offsets()[static_cast<std::size_t>(colour_channel_)] : nullptr;

    const Matrix4& world = model_.world_transform();
    const Matrix4 inverse = rigid_inverse(world);
    const Vector3& d = ray_direction_;
    const float back = description_.traceback_distance;
    RaycastParameters ray;
    for (std::uint32_t i = 0; i < count; ++i) {
        // No colour: the vertex follows the ground fully.
        std::uint32_t colour = 0;
        if (colours != nullptr) std::memcpy(&colour, colours + 4 * static_cast<std::size_t>(i), 4);
        const float weight = static_cast<float>(colour & 0xff) / 255.0f;
        if (weight == 1.0f) continue;
        Vector3 p;
        std::memcpy(&p, positions + 12 * static_cast<std::size_t>(i), sizeof p);
        const Vector3 w = Vector3::transform(p, world);
        ray.set_ray(w - d * back, w + d * (back + description_.traceforward_distance));
        const RaycastHit hit = ray.cast();
        if (!hit.hit) continue;
        const Vector3 local = Vector3::transform(hit.position - d * description_.floating_height, inverse);
        const Vector3 traced = local * (1.0f - weight) + p * weight;
        std::memcpy(positions + 12 * static_cast<std::size_t>(i), &traced, sizeof traced);
    }
}

MergePatch::MergePatch(Model& model, const MergePatchDescription& description)
    : model_(&model), description_(description) {}

MergePatch::~MergePatch() = default;

std::unique_ptr<MergePatch> MergePatch::create(Model& model, const Vector3& direction,
                                               const MergePatchDescription& description) {
    auto& groups = model.mutable_atoms();
    if (groups.empty() || groups.front().geometry.empty() || groups.front().geometry.front() == nullptr)
        return nullptr;
    GeometryProducer* hooked = groups.front().geometry.front();
    Geometry* source = hooked->mutable_geometry();
    auto* normal_managing = kind_cast<NormalManagingGP>(hooked);
    auto* texture_space = kind_cast<TextureSpaceGP>(hooked);
    if (source == nullptr || (normal_managing == nullptr && texture_space == nullptr))
        throw ErrorWithCStack("[MergePatch] Trying to hook unsupported geometry producer.");

    std::unique_ptr<MergePatch> patch(new MergePatch(model, description));
    patch->raycaster_ = std::make_unique<GeometryRaycaster>(model, *source, patch->description_, direction);
    if (normal_managing != nullptr) {
        patch->wrapper_ = std::make_unique<GeometryProducerWrapper<NormalManagingGP>>(*normal_managing, *patch->raycaster_);
    } else {
        patch->wrapper_ = std::make_unique<GeometryProducerWrapper<TextureSpaceGP>>(*texture_space, *patch->raycaster_);
    }
    // Both keep their data for later uploads; clones share the source.
    source->discard_after_upload = false;
    if (Topology* topology = hooked->mutable_topology()) topology->discard_after_upload = false;
    for (IndexedRenderAtom& group : groups) group.geometry.assign(1, patch->wrapper_.get());
    model.rebuild_shader_atoms();
    return patch;
}

}  // namespace kvr
