#include "render/model/model_instance_group.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "render/geometry_accessor.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "script/interned_name.h"

namespace kvr {

namespace {

constexpr std::int32_t index_limit = std::numeric_limits<std::uint16_t>::max();
// Copy k's indices are offset by k x the vertex count: every vertex number
// of the last copy must still fit in 16 bits.
constexpr std::int64_t vertex_number_limit = std::int64_t{index_limit} + 1;

// Formats whose first three components are floats that a matrix can turn.
bool transformable(StreamFormat format) {
    return format == StreamFormat::float3 || format == StreamFormat::float4 ||
           format == StreamFormat::float3_raw;
}

}  // namespace

ModelInstanceGroup::ModelInstanceGroup(Model& source) : source_(&source) {
    source.unlink();
    source.set_local_transform(Matrix4::identity());
    source.apply_animation();
    geometry_.discard_after_upload = false;

    atom_.sort_depth = Model::view_sort_depth;
    atom_.tag = script::interned<"ModelInstanceGroup">();
    atom_.geometry = {&producer_};
    atom_.indices = &index_producer_;
    if (source.atoms().empty()) return;
    const IndexedRenderAtom& first = source.atoms().front();
    atom_.render_layer = first.render_layer;
    atom_.primitive_kind = first.primitive_kind;
    atom_.render_template = first.render_template;
    atom_.parameters = first.parameters;

    GeometryProducer* vertices = first.geometry.empty() ? nullptr : first.geometry[0];
    RenderDevice* device = RenderSystem::current_device();
    GeometryAccessor* accessor = device != nullptr && vertices != nullptr
                                     ? device->geometry_accessor(vertices, first.indices)
                                     : nullptr;
    if (accessor == nullptr) return;
    accessor->provide_stream(StreamUsage::normal);

    VertexLayout layout;
    std::int32_t count = 0;
    vertices->vertex_layout(layout, count);
    const VertexStreams* streams = accessor->streams();
    if (count > 0 && streams != nullptr) {
        geometry_.set_layout(static_cast<std::uint32_t>(count), layout);
        VertexStreams copy;
        view_geometry(copy, geometry_);
        copy_vertex_streams(copy, *streams, false);
    }
    if (const IndexRecord* record = accessor->indices(); record != nullptr && record->indices != nullptr)
        indices_.assign(record->indices, record->indices + record->index_count);
}

ModelInstanceGroup::~ModelInstanceGroup() = default;

void ModelInstanceGroup::add_source(const std::vector<Matrix4>* matrices) { sources_.push_back(matrices); }

void ModelInstanceGroup::remove_source(const std::vector<Matrix4>* matrices) {
    const auto found = std::find(sources_.begin(), sources_.end(), matrices);
    if (found != sources_.end()) sources_.erase(found);
}

std::int32_t ModelInstanceGroup::instance_count() const {
    std::int64_t n = 0;
    for (const std::vector<Matrix4>* list : sources_) n += static_cast<std::int64_t>(list->size());
    return static_cast<std::int32_t>(std::min<std::int64_t>(n, max_instances()));
}

std::int32_t ModelInstanceGroup::max_instances() const {
    const std::size_t per_copy = indices_.size();
    std::int64_t most = per_copy > 0 ? static_cast<std::int64_t>(index_limit / per_copy) : index_limit;
    if (const std::int64_t vertices = geometry_.vertex_count(); vertices > 0)
        most = std::min(most, vertex_number_limit / vertices);
    return static_cast<std::int32_t>(most);
}

void ModelInstanceGroup::render(RenderDevice* device) {
    const std::int32_t n = instance_count();
    if (device == nullptr || n == 0 || source_->atoms().empty()) return;
    const RenderSystem* system = RenderSystem::instance();
    const std::uint32_t version = system != nullptr ? system->template_version() : 0;
    if (!templates_seen_ || version != template_version_) {
        source_->resolve_render_templates();
        atom_.render_template = source_->atoms().front().render_template;
        template_version_ = version;
        templates_seen_ = true;
    }
    atom_.primitive_count = index_count() * n / 3;
    atom_.vertex_count = vertex_count() * n;
    ++producer_.version;
    device->render_indexed_atom(atom_);
}

void ModelInstanceGroup::Geometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    layout = owner_.geometry_.layout();
    vertex_count = owner_.vertex_count() * owner_.instance_count();
}

void ModelInstanceGroup::Geometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    const std::int32_t per_copy = owner_.vertex_count();
    if (per_copy == 0 || count <= 0) return;
    // The device writes whole buffers; a partial write starts at the first copy anyway.
    (void)first;
    VertexStreams out;
    out.view_interleaved(owner_.geometry_.layout(), static_cast<std::uint8_t*>(destination),
                         static_cast<std::uint32_t>(count));
    VertexStreams in;
    view_geometry(in, owner_.geometry_);
    // Untransformed streams repeat as they are; the transform then writes
    // over the ones it turns.
    copy_vertex_streams(out, in, true);
    owner_.transform_instances(out, count / per_copy);
}

void ModelInstanceGroup::transform_instances(VertexStreams& destination, std::int32_t limit) {
    VertexStreams in;
    view_geometry(in, geometry_);

    // Positions always; directions as the current render method needs them.
    std::vector<StreamUsage> directions;
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const std::int32_t technique = environment != nullptr ? environment->technique : 0;
    bool custom = false;
    if (atom_.render_template != nullptr) {
        const RenderTemplate::MethodList& methods = atom_.render_template->methods(technique);
        custom = !methods.empty() && methods.front()->is_kind_of(CustomRenderMethod::class_id);
    }
    const VertexLayout& layout = geometry_.layout();
    if (custom && layout_has(layout, StreamUsage::tangent)) {
        directions = {StreamUsage::normal, StreamUsage::tangent, StreamUsage::binormal};
    } else if (layout_has(layout, StreamUsage::normal)) {
        directions = {StreamUsage::normal};
    }

    struct Pair {
        StreamView from;
        StreamView to;
        bool point;
    };
    std::vector<Pair> pairs;
    auto add_pair = [&](StreamUsage usage, bool point) {
        const StreamView from = in.find(usage);
        const StreamView to = destination.find(usage);
        if (transformable(from.format) && transformable(to.format) && from.data != nullptr &&
            to.data != nullptr)
            pairs.push_back({from, to, point});
    };
    add_pair(StreamUsage::position, true);
    for (const StreamUsage usage : directions) add_pair(usage, false);

    const std::uint32_t per_copy = geometry_.vertex_count();
    std::int32_t copy = 0;
    for (const std::vector<Matrix4>* list : sources_) {
        for (const Matrix4& m : *list) {
            if (copy >= limit) return;
            const std::uint32_t base = static_cast<std::uint32_t>(copy) * per_copy;
            for (const Pair& pair : pairs) {
                for (std::uint32_t v = 0; v < per_copy && v < pair.from.count; ++v) {
                    if (base + v >= pair.to.count) break;
                    std::array<float, 3> p{};
                    std::memcpy(p.data(), pair.from.element(v), sizeof p);
                    std::array<float, 3> r{};
                    for (int c = 0; c < 3; ++c) {
                        r[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c];
                        if (pair.point) r[c] += m.m[3][c];
                    }
                    std::memcpy(pair.to.element(base + v), r.data(), sizeof r);
                }
            }
            ++copy;
        }
    }
}

void ModelInstanceGroup::GIndices::index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) {
    primitive_kind = primitive_triangle_list;
    index_count = owner_.index_count() * owner_.instance_count();
}

void ModelInstanceGroup::GIndices::write_indices(std::uint16_t* destination, std::int32_t first,
                                                 std::int32_t count) {
    const std::int32_t per_copy = owner_.index_count();
    const std::int32_t vertices = owner_.vertex_count();
    if (per_copy == 0 || count <= 0) return;
    const std::int32_t end = first + count;
    for (std::int32_t i = first; i < end; ++i) {
        const std::int32_t copy = i / per_copy;
        *destination++ = static_cast<std::uint16_t>(owner_.indices_[static_cast<std::size_t>(i % per_copy)] +
                                                    copy * vertices);
    }
}

}  // namespace kvr
