#include "render/model/atom_batcher.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "render/model/batcher_registry.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"

namespace kvr::atombatcher {

namespace {

// 16-bit vertex numbers: a full batch stays below this many vertices.
constexpr std::int32_t vertex_number_limit = std::numeric_limits<std::uint16_t>::max();

}  // namespace

// ---- AtomBatcher ----

AtomBatcher::AtomBatcher(BatcherRegistry* registry, const IndexedRenderAtom& atom, GeometryAccessor* accessor,
                         const InstanceParameters& instance_struct)
    : accessor_(accessor), struct_(instance_struct), registry_(registry) {
    if (accessor == nullptr) return;
    accessor->provide_stream(StreamUsage::normal);

    std::int32_t cap = 0;
    if (const VertexStreams* streams = accessor->streams()) {
        const StreamView positions = streams->find(StreamUsage::position);
        const auto vertices = static_cast<std::int32_t>(positions.count);
        cap = vertices > 0 ? vertex_number_limit / vertices : 0;
    }
    // A struct asking for none, or a mesh too large for even one copy in
    // 16 bits, still draws one instance per batch.
    instances_per_batch_ = std::max(1, std::min(struct_.instances_per_batch, cap));

    if (const IndexRecord* record = accessor->indices(); record != nullptr && record->indices != nullptr) {
        const std::int64_t wanted = std::int64_t{atom.primitive_count} * 3;
        const std::int64_t first = std::max<std::int64_t>(atom.first_index, 0);
        const std::int64_t available = std::max<std::int64_t>(std::int64_t{record->index_count} - first, 0);
        const std::int64_t count = std::clamp<std::int64_t>(wanted, 0, available);
        // Source vertex number -> remapped number; 0xffff for not yet seen.
        std::vector<std::uint16_t> seen(std::size_t{vertex_number_limit} + 1, 0xffff);
        remapped_indices_.reserve(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) {
            const std::uint16_t source = record->indices[first + i];
            if (seen[source] == 0xffff) {
                seen[source] = static_cast<std::uint16_t>(source_vertices_.size());
                source_vertices_.push_back(source);
            }
            remapped_indices_.push_back(seen[source]);
        }
        unique_vertex_count_ = static_cast<std::int32_t>(source_vertices_.size());
        index_count_ = static_cast<std::int32_t>(count);
    }

    if (atom.parameters != nullptr) {
        if (RasterizerSP* rasterizer = atom.parameters->rasterizer_sp())
            template_name_ = rasterizer->render_template();
    }
}

AtomBatcher::~AtomBatcher() { batches_.clear(); }

void AtomBatcher::add_instance(IndexedRenderAtom* atom, std::int32_t pass) {
    // Callers never file under a negative pass; such an atom is dropped.
    if (pass < 0) return;
    if (frame_batches_.empty() && registry_ != nullptr) registry_->queue_batcher(this);
    if (first_open_.size() <= static_cast<std::size_t>(pass))
        first_open_.resize(static_cast<std::size_t>(pass) + 1, 0);
    std::size_t& open = first_open_[static_cast<std::size_t>(pass)];
    bool filed = false;
    for (std::size_t i = open; i < batches_.size() && !filed; ++i) {
        Batch& batch = *batches_[i];
        const Batch::RenderScope* scope = batch.scope(pass);
        const bool had_instances = scope != nullptr && !scope->instances.empty();
        if (batch.add(atom, pass)) {
            if (!had_instances) frame_batches_.push_back(&batch);
            filed = true;
        }
    }
    if (!filed) {
        batches_.push_back(std::make_unique<Batch>(*this));
        batches_.back()->add(atom, pass);
        frame_batches_.push_back(batches_.back().get());
    }
    while (open < batches_.size()) {
        const Batch::RenderScope* scope = batches_[open]->scope(pass);
        if (scope == nullptr || static_cast<std::int32_t>(scope->instances.size()) < instances_per_batch_)
            break;
        ++open;
    }
}

void AtomBatcher::render(RenderDevice* device, std::int32_t pass) {
    if (override_shader == nullptr) {
        const RenderSystem* system = RenderSystem::instance();
        if (system != nullptr && (!template_seen_ || system->template_version() != template_version_)) {
            resolved_ = system->find_render_template(template_name_);
            template_version_ = system->template_version();
            template_seen_ = true;
        }
    }
    for (Batch* batch : frame_batches_) {
        Batch::RenderScope* scope = batch->scope(pass);
        if (scope == nullptr) break;
        // A pass may hold no instances of a batch that another pass filled.
        if (scope->instances.empty()) continue;
        filed_count_ -= scope->instances.size();
        scope->render(device);
    }
    override_shader = nullptr;
    frame_batches_.clear();
    if (pass >= 0 && static_cast<std::size_t>(pass) < first_open_.size())
        first_open_[static_cast<std::size_t>(pass)] = 0;
}

void AtomBatcher::withdraw(const IndexedRenderAtom* first, const IndexedRenderAtom* last) {
    if (filed_count_ == 0) return;
    const auto inside = [&](const IndexedRenderAtom* atom) { return atom >= first && atom < last; };
    for (const std::unique_ptr<Batch>& batch : batches_) {
        for (std::size_t pass = 0; pass < batch->scope_count(); ++pass) {
            std::vector<IndexedRenderAtom*>& filed = batch->scope(static_cast<std::int32_t>(pass))->instances;
            const auto kept = std::remove_if(filed.begin(), filed.end(), inside);
            filed_count_ -= static_cast<std::size_t>(filed.end() - kept);
            filed.erase(kept, filed.end());
        }
    }
    // Batches before the first open one may have room again.
    std::fill(first_open_.begin(), first_open_.end(), 0);
}

void AtomBatcher::clear_batches() {
    frame_batches_.clear();
    batches_.clear();
    first_open_.clear();
    filed_count_ = 0;
}

void AtomBatcher::grow() {
    ++buffer_capacity_;
    ++geometry_.version;
    ++indices_.version;
}

// ---- Producers ----

void AtomBatcher::Geometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    vertex_count = 0;
    GeometryAccessor* accessor = owner_.accessor_.get();
    if (accessor == nullptr || accessor->vertex_layout() == nullptr) return;
    layout = *accessor->vertex_layout();
    for (VertexElement& element : layout) {
        if (element.usage == StreamUsage::position) element.format = StreamFormat::float4;
    }
    vertex_count = owner_.buffer_capacity_ * owner_.unique_vertex_count_;
}

void AtomBatcher::Geometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    GeometryAccessor* accessor = owner_.accessor_.get();
    const std::int32_t unique = owner_.unique_vertex_count_;
    if (accessor == nullptr || unique == 0 || count <= 0) return;
    VertexLayout layout;
    std::int32_t total = 0;
    vertex_layout(layout, total);
    const VertexStreams* streams = accessor->streams();
    std::vector<StreamView> sources;
    sources.reserve(layout.size());
    for (const VertexElement& element : layout)
        sources.push_back(streams != nullptr ? streams->find(element.usage) : StreamView{});

    auto* out = static_cast<std::uint8_t*>(destination);
    const std::int32_t end = first + count;
    for (std::int32_t vertex = first; vertex < end; ++vertex) {
        const std::int32_t instance = vertex / unique;
        const std::uint16_t source = owner_.source_vertices_[static_cast<std::size_t>(vertex % unique)];
        for (std::size_t e = 0; e < layout.size(); ++e) {
            const std::uint32_t size = stream_format_size(layout[e].format);
            const StreamView& view = sources[e];
            const bool present = view.data != nullptr && source < view.count;
            if (layout[e].usage == StreamUsage::position) {
                float xyzw[4] = {0.0f, 0.0f, 0.0f, static_cast<float>(instance)};
                if (present) {
                    const std::uint32_t bytes = std::min<std::uint32_t>(stream_format_size(view.format), 12);
                    std::memcpy(xyzw, view.element(source), bytes);
                }
                std::memcpy(out, xyzw, sizeof xyzw);
            } else if (present) {
                std::memcpy(out, view.element(source), std::min(size, stream_format_size(view.format)));
            } else {
                std::memset(out, 0, size);
            }
            out += size;
        }
    }
}

void AtomBatcher::Indices::index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) {
    primitive_kind = primitive_triangle_list;
    index_count = owner_.buffer_capacity_ * owner_.index_count_;
}

void AtomBatcher::Indices::write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) {
    const std::int32_t per_instance = owner_.index_count_;
    if (per_instance == 0 || count <= 0) return;
    const std::int32_t end = first + count;
    for (std::int32_t i = first; i < end; ++i) {
        const std::int32_t instance = i / per_instance;
        const std::int32_t index = owner_.remapped_indices_[static_cast<std::size_t>(i % per_instance)];
        *destination++ = static_cast<std::uint16_t>(index + instance * owner_.unique_vertex_count_);
    }
}

// ---- Batch ----

AtomBatcher::Batch::~Batch() = default;

AtomBatcher::Batch::RenderScope* AtomBatcher::Batch::scope(std::int32_t pass) const {
    if (pass < 0 || static_cast<std::size_t>(pass) >= scopes_.size()) return nullptr;
    return scopes_[static_cast<std::size_t>(pass)].get();
}

bool AtomBatcher::Batch::add(IndexedRenderAtom* atom, std::int32_t pass) {
    if (pass < 0) return false;
    while (scopes_.size() <= static_cast<std::size_t>(pass))
        scopes_.push_back(std::make_unique<RenderScope>(batcher_));
    RenderScope& target = *scopes_[static_cast<std::size_t>(pass)];
    const auto held = static_cast<std::int32_t>(target.instances.size());
    if (held >= batcher_.instances_per_batch_) return false;
    if (held > 0 && !batcher_.struct_.same_textures(*target.instances.front(), *atom)) return false;
    target.instances.push_back(atom);
    ++batcher_.filed_count_;
    if (held + 1 > batcher_.buffer_capacity_) batcher_.grow();
    return true;
}

// ---- RenderScope ----

AtomBatcher::Batch::RenderScope::RenderScope(AtomBatcher& batcher)
    : parameters(batcher.struct_), batcher_(batcher) {
    instances.reserve(static_cast<std::size_t>(batcher.instances_per_batch_));
    atom.primitive_kind = primitive_triangle_list;
    atom.parameters = &shader_parameters;
    atom.geometry = {&batcher.geometry_};
    atom.tag = batcher.name;
    atom.indices = &batcher.indices_;
}

void AtomBatcher::Batch::RenderScope::render(RenderDevice* device) {
    first_instance = instances.front();
    float depth = 0.0f;
    for (const IndexedRenderAtom* instance : instances) depth += instance->sort_depth;
    const auto count = static_cast<std::int32_t>(instances.size());
    atom.sort_depth = depth / static_cast<float>(count);
    parameters.collect(instances);
    atom.render_template =
        batcher_.override_shader != nullptr ? batcher_.override_shader : batcher_.resolved_;
    // The layer the instances would have been drawn in on their own.
    atom.render_layer = first_instance->render_layer;
    atom.tag = batcher_.name;
    atom.primitive_count = (batcher_.index_count_ / 3) * count;
    atom.vertex_count = batcher_.unique_vertex_count_ * count;
    if (device != nullptr) device->render_indexed_atom(atom);
    instances.clear();
}

RasterizerSP* AtomBatcher::Batch::RenderScope::ShaderParameters::rasterizer_sp() {
    const IndexedRenderAtom* first = scope_.first_instance;
    return first != nullptr && first->parameters != nullptr ? first->parameters->rasterizer_sp() : nullptr;
}

Texture* AtomBatcher::Batch::RenderScope::ShaderParameters::texture(std::int32_t channel) {
    const IndexedRenderAtom* first = scope_.first_instance;
    return first != nullptr && first->parameters != nullptr ? first->parameters->texture(channel) : nullptr;
}

CustomSP* AtomBatcher::Batch::RenderScope::ShaderParameters::parameter_block() { return &scope_.parameters; }

const Matrix4& AtomBatcher::Batch::RenderScope::ShaderParameters::view_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->view_matrix() : Matrix4::identity();
}

const Matrix4& AtomBatcher::Batch::RenderScope::ShaderParameters::proj_matrix() {
    const Camera* camera = RenderingEnvironment::current_camera();
    return camera != nullptr ? camera->projection_matrix() : Matrix4::identity();
}

}  // namespace kvr::atombatcher
