#include "gui/framework/atom_batcher.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "render/vertex_streams.h"
#include "script/interned_name.h"

namespace kvr {

namespace {

Texture* channel_0(const RenderAtom& atom) {
    return atom.parameters != nullptr ? atom.parameters->texture(0) : nullptr;
}

const Matrix4& identity() {
    static const Matrix4 matrix;
    return matrix;
}

TransformSP* transform_of(const RenderAtom& atom) {
    return atom.parameters != nullptr ? atom.parameters->transform_sp() : nullptr;
}

const Matrix4& world_of(const RenderAtom& atom) {
    TransformSP* transform = transform_of(atom);
    return transform != nullptr ? transform->world_matrix() : identity();
}

bool same_matrix(const Matrix4& a, const Matrix4& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}

GeometryProducer* first_producer(const RenderAtom& atom) {
    return atom.geometry.empty() ? nullptr : atom.geometry.front();
}

void transform_positions(std::uint8_t* vertices, std::int32_t count, const VertexShape& shape,
                         const Matrix4& w) {
    if (shape.position_offset < 0) return;
    std::uint8_t* at = vertices + shape.position_offset;
    for (std::int32_t i = 0; i < count; ++i, at += shape.stride) {
        float p[3];
        std::memcpy(p, at, sizeof p);
        const float x = p[0] * w.m[0][0] + p[1] * w.m[1][0] + p[2] * w.m[2][0] + w.m[3][0];
        const float y = p[0] * w.m[0][1] + p[1] * w.m[1][1] + p[2] * w.m[2][1] + w.m[3][1];
        const float z = p[0] * w.m[0][2] + p[1] * w.m[1][2] + p[2] * w.m[2][2] + w.m[3][2];
        p[0] = x;
        p[1] = y;
        p[2] = z;
        std::memcpy(at, p, sizeof p);
    }
}

}  // namespace

bool batch_entry_before(const BatchEntry& a, const BatchEntry& b) {
    const float da = a.atom->sort_depth;
    const float db = b.atom->sort_depth;
    if (da != db) return da > db;
    const auto tb = reinterpret_cast<std::uintptr_t>(channel_0(*b.atom));
    const auto ta = reinterpret_cast<std::uintptr_t>(channel_0(*a.atom));
    return ta > tb;
}

VertexShape vertex_shape(const RenderAtom& atom) {
    // One scratch list for every query: this runs once per atom and frame.
    static VertexLayout layout;
    VertexShape shape;
    GeometryProducer* producer = first_producer(atom);
    if (producer == nullptr) return shape;
    layout.clear();
    std::int32_t count = 0;
    producer->vertex_layout(layout, count);
    for (const VertexElement& element : layout) {
        if (element.usage == StreamUsage::position) shape.position_offset = shape.stride;
        shape.stride += static_cast<std::int32_t>(stream_format_size(element.format));
    }
    return shape;
}

// BatchAtom::ShaderParameters

RasterizerSP* BatchAtom::ShaderParameters::rasterizer_sp() {
    return source != nullptr ? source->rasterizer_sp() : nullptr;
}

Texture* BatchAtom::ShaderParameters::texture(std::int32_t channel) {
    return source != nullptr ? source->texture(channel) : nullptr;
}

const Matrix4& BatchAtom::ShaderParameters::view_matrix() {
    TransformSP* transform = source != nullptr ? source->transform_sp() : nullptr;
    return transform != nullptr ? transform->view_matrix() : identity();
}

const Matrix4& BatchAtom::ShaderParameters::proj_matrix() {
    TransformSP* transform = source != nullptr ? source->transform_sp() : nullptr;
    return transform != nullptr ? transform->proj_matrix() : identity();
}

// BatchAtom::Producer

void BatchAtom::Producer::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    GeometryProducer* source = batch_->first != nullptr ? first_producer(*batch_->first) : nullptr;
    std::int32_t ignored = 0;
    if (source != nullptr) source->vertex_layout(layout, ignored);
    vertex_count = 3 * batch_->atom.primitive_count;
}

void BatchAtom::Producer::write_vertices(void* destination, std::int32_t, std::int32_t) {
    auto* out = static_cast<std::uint8_t*>(destination);
    for (RenderAtom* merged : batch_->atoms) {
        const std::int32_t count = 3 * merged->primitive_count;
        batch_->owner->write_transformed(first_producer(*merged), out, count, batch_->shape,
                                         world_of(*merged), batch_);
        out += static_cast<std::size_t>(count) * static_cast<std::size_t>(batch_->shape.stride);
    }
}

// BatchAtom

BatchAtom::BatchAtom(AtomBatcher* batcher, RenderAtom* first_atom) : owner(batcher) {
    atom.primitive_kind = primitive_triangle_list;
    atom.render_layer = 2;
    atom.parameters = &shader_parameters;
    atom.geometry = {&producer};
    atom.tag = script::interned<"AtomBatcher">();
    reset(first_atom);
}

void BatchAtom::reset(RenderAtom* first_atom) {
    atom.render_template = first_atom->render_template;
    atom.sort_depth = first_atom->sort_depth;
    atom.primitive_count = 0;
    first = first_atom;
    shader_parameters.source = first_atom->parameters;
    shape = vertex_shape(*first_atom);
    atoms.clear();
}

bool BatchAtom::matches(const BatchEntry* position, const BatchEntry* end) {
    if (atoms.empty() || static_cast<std::size_t>(end - position) < atoms.size()) return false;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        const BatchEntry& entry = position[k];
        if (entry.atom != atoms[k] || !entry.batchable) return false;
        GeometryProducer* source = first_producer(*entry.atom);
        if (source == nullptr || !owner->is_cached(source, world_of(*entry.atom), this)) return false;
    }
    atom.render_template = position->atom->render_template;
    atom.sort_depth = position->atom->sort_depth;
    first = position->atom;
    shader_parameters.source = position->atom->parameters;
    // A new texture, template or camera leaves the vertices as they were,
    // yet the batch draws them all with its first atom's.
    for (std::size_t k = 1; k < atoms.size(); ++k)
        if (!draws_alike(position[k])) return false;
    return true;
}

bool BatchAtom::can_merge(const BatchEntry& entry) {
    return draws_alike(entry) && vertex_shape(*entry.atom) == shape;
}

bool BatchAtom::draws_alike(const BatchEntry& entry) {
    const RenderAtom& other = *entry.atom;
    if (!entry.batchable || other.render_template != atom.render_template) return false;
    if (channel_0(other) != shader_parameters.texture(0)) return false;
    TransformSP* transform = transform_of(other);
    const Matrix4& view = transform != nullptr ? transform->view_matrix() : identity();
    const Matrix4& projection = transform != nullptr ? transform->proj_matrix() : identity();
    if (!same_matrix(view, shader_parameters.view_matrix())) return false;
    return same_matrix(projection, shader_parameters.proj_matrix());
}

void BatchAtom::draw(RenderDevice& device) {
    std::int32_t primitives = 0;
    for (const RenderAtom* merged : atoms) primitives += merged->primitive_count;
    atom.primitive_count = primitives;
    device.render_atom(atom);
}

// AtomBatcher

AtomBatcher::~AtomBatcher() {
    pool_.clear();
    cache_.clear();
}

void AtomBatcher::render_indexed_atom(IndexedRenderAtom& atom) {
    if (device_ != nullptr) device_->render_indexed_atom(atom);
    recorded_.push_back({&atom, false});
}

void AtomBatcher::render_atom(RenderAtom& atom) { recorded_.push_back({&atom, true}); }

RenderDevice* AtomBatcher::drawing_device(RenderDevice* device) {
    if (const auto* batcher = dynamic_cast<const AtomBatcher*>(device)) return batcher->device_;
    return device;
}

bool AtomBatcher::is_cached(GeometryProducer* producer, const Matrix4& world, const BatchAtom* batch) {
    if (producer->storage_kind() == 1) return false;
    const CacheEntry& entry = cache_[producer];
    return entry.valid && entry.batch == batch && entry.instance_id == producer->instance_id &&
           (producer->storage_kind() == 0 || entry.version == producer->version) &&
           same_matrix(entry.world, world);
}

void AtomBatcher::write_transformed(GeometryProducer* producer, std::uint8_t* destination,
                                    std::int32_t vertex_count, const VertexShape& shape, const Matrix4& world,
                                    const BatchAtom* batch) {
    const std::size_t bytes = static_cast<std::size_t>(vertex_count) * static_cast<std::size_t>(shape.stride);
    if (bytes == 0 || producer == nullptr) return;
    if (producer->storage_kind() == 1) {
        producer->write_vertices(destination, 0, vertex_count);
        transform_positions(destination, vertex_count, shape, world);
        return;
    }
    CacheEntry& entry = cache_[producer];
    if (entry.valid && entry.instance_id == producer->instance_id &&
        (producer->storage_kind() == 0 || entry.version == producer->version) &&
        same_matrix(entry.world, world) && entry.buffer.size() == bytes) {
        std::memcpy(destination, entry.buffer.data(), bytes);
        return;
    }
    entry.buffer.resize(bytes);
    entry.valid = true;
    entry.version = producer->version;
    entry.instance_id = producer->instance_id;
    entry.world = world;
    entry.batch = batch;
    producer->write_vertices(entry.buffer.data(), 0, vertex_count);
    transform_positions(entry.buffer.data(), vertex_count, shape, world);
    std::memcpy(destination, entry.buffer.data(), bytes);
}

void AtomBatcher::flush(RenderDevice* device) {
    device = drawing_device(device);
    batch_count_ = 0;
    if (recorded_.empty()) return;
    std::stable_sort(recorded_.begin(), recorded_.end(), batch_entry_before);
    const BatchEntry* here = recorded_.data();
    const BatchEntry* const end = here + recorded_.size();
    while (true) {
        while (here != end && !here->batchable) ++here;
        if (here == end) break;
        if (static_cast<std::size_t>(batch_count_) == pool_.size())
            pool_.push_back(std::make_unique<BatchAtom>(this, here->atom));
        BatchAtom& batch = *pool_[static_cast<std::size_t>(batch_count_)];
        if (batch.matches(here, end)) {
            here += batch.atoms.size();
        } else {
            batch.reset(here->atom);
            ++batch.producer.version;
            batch.add(here->atom);
            ++here;
            while (here != end && batch.can_merge(*here)) {
                batch.add(here->atom);
                ++here;
            }
        }
        ++batch_count_;
    }
    recorded_.clear();
    if (device == nullptr) return;
    for (std::int32_t i = 0; i < batch_count_; ++i) pool_[static_cast<std::size_t>(i)]->draw(*device);
}

}  // namespace kvr
