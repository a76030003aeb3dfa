#include "render/d3d9/d3d_render_device.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "online/stats_block.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/d3d_geometry_accessor.h"
#include "render/d3d9/graphics_layer.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "script/interned_name.h"

namespace kvr::wd3d {

namespace {

// Floats map to unsigned keys of the same order (negative below positive,
// -0 equal to 0, NaN at the ends), so that any depth sorts without breaking
// the sort.
std::uint32_t depth_key(float depth) {
    const auto bits = std::bit_cast<std::uint32_t>(depth + 0.0f);
    return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

// A float in pixels as a whole number inside [low, high]; NaN gives low.
std::int32_t to_pixel(float value, float low, float high) {
    if (!(value >= low)) return static_cast<std::int32_t>(low);
    if (!(value <= high)) return static_cast<std::int32_t>(high);
    return static_cast<std::int32_t>(value);
}

constexpr float pixel_limit = 1e9f;

std::int32_t clamp_to_int(std::int64_t value) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::vector<const FrameEvent*> FrameLog::draws() const {
    std::vector<const FrameEvent*> found;
    for (const FrameEvent& event : events) {
        if (event.kind == FrameEvent::Kind::draw) found.push_back(&event);
    }
    return found;
}

D3DRenderDevice::D3DRenderDevice()
    : shader_libraries(*this),
      back_buffer_(
          std::make_unique<SimpleRenderTarget>(script::interned<"back_buffer">(), format_x8r8g8b8, 0, 0)),
      depth_stencil_(std::make_unique<SimpleRenderTarget>(script::interned<"depth_buffer">(),
                                                          format_depth_stencil, 0, 0)),
      back_buffer_copy_(std::make_unique<SimpleRenderTarget>(script::interned<"back_buffer_copy">(),
                                                             format_x8r8g8b8, 0, 0)) {
    for (int i = 0; i < 256; ++i) {
        const auto entry = static_cast<std::uint16_t>(i * 257);
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = entry;
    }
    reset_render_layers();
    render_caps_block_ = std::make_unique<StatsBlock>();
    for (const std::string_view name : render_capability_names)
        render_caps_block_->add_value(script::idstring(name), StatsBlock::kind_boolean);
    render_caps_block_->register_members();
    render_caps_block_->set_write_protected(true);
    render_caps = render_caps_block_.get();
}

D3DRenderDevice::~D3DRenderDevice() {
    // Before the members go: their destruction must not reach this device
    // through the render system.
    if (RenderSystem* system = RenderSystem::instance(); system != nullptr && system->device() == this)
        system->set_device(nullptr);
    drop_accessors(nullptr);
}

void D3DRenderDevice::load_shader_library(const std::string& name) { shader_libraries.load(name); }

void D3DRenderDevice::rebuild_resources() {
    ++rebuilds_;
    if (!graphics_) return;
    for (auto& [producer, copy] : vertices_) {
        if (copy->gpu != 0) graphics_->destroy_buffer(copy->gpu);
    }
    for (auto& [producer, copy] : indices_) {
        if (copy->gpu != 0) graphics_->destroy_buffer(copy->gpu);
    }
    for (auto& [texture, record] : textures_) {
        if (record->gpu != 0) graphics_->destroy_texture(record->gpu);
    }
    for (auto& [pass, program] : programs_) {
        if (program != 0) graphics_->destroy_program(program);
    }
    for (std::uint32_t buffer : frame_buffers_) graphics_->destroy_buffer(buffer);
    if (frame_index_buffer_ != 0) graphics_->destroy_buffer(frame_index_buffer_);
    forget_card_objects();
    // Made again: the static buffers and the textures now, the programs and
    // the frame buffers at their next draw.
    for (auto& [producer, copy] : vertices_) {
        if (!copy->bytes.empty())
            copy->gpu = graphics_->create_buffer(false, copy->bytes.data(), copy->bytes.size(),
                                                 copy->storage_kind == 2);
    }
    for (auto& [producer, copy] : indices_) {
        if (!copy->indices.empty())
            copy->gpu = graphics_->create_buffer(true, copy->indices.data(), copy->indices.size() * 2,
                                                 copy->storage_kind == 2);
    }
    for (auto& [texture, record] : textures_) upload_texture(*texture, *record);
    bind_card_targets();
}

SimpleRenderTarget* D3DRenderDevice::bound_target(std::int32_t index) const {
    if (index < 0 || index >= RenderLayer::max_targets) return nullptr;
    return bound_[static_cast<std::size_t>(index)];
}

const VertexCopy* D3DRenderDevice::vertex_copy(const GeometryProducer* producer) const {
    const auto found = vertices_.find(producer);
    return found == vertices_.end() ? nullptr : found->second.get();
}

const IndexCopy* D3DRenderDevice::index_copy(const IndexProducer* producer) const {
    const auto found = indices_.find(producer);
    return found == indices_.end() ? nullptr : found->second.get();
}

const TextureRecord* D3DRenderDevice::texture_record(const Texture* texture) const {
    const auto found = textures_.find(texture);
    return found == textures_.end() ? nullptr : found->second.get();
}

void D3DRenderDevice::release_device() {
    forget_card_objects();
    graphics_.reset();
    card_.clear();
    drop_accessors(nullptr);
    vertices_.clear();
    indices_.clear();
    textures_.clear();
    texture_bytes_ = 0;
    buffer_bytes_ = 0;
    for (auto& queue : queues_) queue.clear();
    bound_ = {};
    depth_target_ = nullptr;
    reference_ = nullptr;
    created_ = false;
    resize_surfaces(0, 0);
    update_pixel_viewport();
}

bool D3DRenderDevice::set_mode(RenderDeviceParameters& parameters) {
    const float* size = parameters.resolution();
    const float width = size[0];
    const float height = size[1];
    if (!(width >= 1.0f && width <= max_mode_size && height >= 1.0f && height <= max_mode_size)) return false;
    const auto* named = dynamic_cast<const D3DRenderDeviceParameters*>(&parameters);
    const std::string adapter_name = named != nullptr ? named->adapter : std::string();
    const std::int32_t refresh = parameters.refresh_rate();
    if (!parameters.windowed()) {
        const AdapterList adapters = enumerate_adapters();
        auto chosen = std::find_if(adapters.begin(), adapters.end(),
                                   [&](const AdapterInfo& adapter) { return adapter.description == adapter_name; });
        if (chosen == adapters.end()) chosen = adapters.begin();
        if (chosen == adapters.end()) return false;
        const bool offered = std::any_of(chosen->modes.begin(), chosen->modes.end(), [&](const DisplayMode& mode) {
            return mode.width == width && mode.height == height && (refresh == 0 || mode.refresh_rate == refresh);
        });
        if (!offered) return false;
    }
    if (drawing_wanted_ || graphics_) {
        if (!start_drawing(parameters, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
            return false;
    }
    created_ = true;
    mode_ = {width, height, refresh, parameters.windowed(), adapter_name};
    caps.max_anisotropy = reported_max_anisotropy;
    fill_render_caps();
    resize_surfaces(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    bind_card_targets();
    update_pixel_viewport();
    return true;
}

void D3DRenderDevice::resize_surfaces(std::int32_t width, std::int32_t height) {
    back_buffer_->resize(width, height);
    depth_stencil_->resize(width, height);
    back_buffer_copy_->resize(width, height);
}

void D3DRenderDevice::set_viewport(float left, float top, float width, float height) {
    viewport_ = {left, top, width, height};
    update_pixel_viewport();
}

void D3DRenderDevice::fill_render_caps() {
    const bool card = graphics_ != nullptr;
    for (std::int32_t i = 0; i < render_caps_block_->value_count(); ++i) {
        const bool depth_bounds = render_caps_block_->name_at(i) == script::interned<"nv_depth_bound">();
        render_caps_block_->set_bool_at(i, card && (!depth_bounds || graphics_->has_depth_bounds()));
    }
}

bool D3DRenderDevice::null_color_target() const {
    const SimpleRenderTarget* color = bound_[0];
    return color != nullptr && color->null_color && depth_target_ != nullptr;
}

void D3DRenderDevice::update_pixel_viewport() {
    const SimpleRenderTarget* reference = null_color_target() ? depth_target_
                                          : reference_ != nullptr ? reference_
                                                                  : back_buffer_.get();
    const auto target_width = static_cast<float>(reference->format().width);
    const auto target_height = static_cast<float>(reference->format().height);
    pixel_viewport_ = {to_pixel(viewport_[0] * target_width, -pixel_limit, pixel_limit),
                       to_pixel(viewport_[1] * target_height, -pixel_limit, pixel_limit),
                       to_pixel(viewport_[2] * target_width, -pixel_limit, pixel_limit),
                       to_pixel(viewport_[3] * target_height, -pixel_limit, pixel_limit)};
    if (draws_to_card()) graphics_->set_viewport(pixel_viewport_);
}

bool D3DRenderDevice::fill_copy(GeometryProducer& producer, VertexCopy& copy) {
    VertexCopy fresh;
    std::int32_t count = 0;
    producer.vertex_layout(fresh.layout, count);
    fresh.vertex_count = std::max(count, 0);
    fresh.storage_kind = producer.storage_kind();
    fresh.version = producer.version;
    if (fresh.storage_kind != 1) {
        const std::int64_t bytes = static_cast<std::int64_t>(layout_size(fresh.layout)) * fresh.vertex_count;
        if (bytes > max_buffer_bytes) return false;
        fresh.bytes.resize(static_cast<std::size_t>(bytes));
        if (bytes > 0) producer.write_vertices(fresh.bytes.data(), 0, fresh.vertex_count);
    }
    copy = std::move(fresh);
    return true;
}

bool D3DRenderDevice::fill_copy(IndexProducer& producer, IndexCopy& copy) {
    IndexCopy fresh;
    std::int32_t count = 0;
    producer.index_layout(fresh.primitive_kind, count);
    fresh.index_count = std::max(count, 0);
    fresh.storage_kind = producer.storage_kind();
    fresh.version = producer.version;
    if (fresh.storage_kind != 1) {
        if (static_cast<std::int64_t>(fresh.index_count) * 2 > max_buffer_bytes) return false;
        fresh.indices.resize(static_cast<std::size_t>(fresh.index_count));
        if (fresh.index_count > 0) producer.write_indices(fresh.indices.data(), 0, fresh.index_count);
    }
    copy = std::move(fresh);
    return true;
}

void D3DRenderDevice::acquire_geometry_producer(GeometryProducer* producer) {
    if (producer == nullptr) return;
    VertexCopy fresh;
    if (!fill_copy(*producer, fresh)) return;
    if (fresh.storage_kind == 0) producer->release_source_data();
    // Filled in place: accessors that share the copy see the new data.
    std::shared_ptr<VertexCopy>& slot = vertices_[producer];
    if (slot) buffer_bytes_ -= static_cast<std::int64_t>(slot->bytes.size());
    else slot = std::make_shared<VertexCopy>();
    const std::uint32_t gpu = slot->gpu;
    *slot = std::move(fresh);
    slot->gpu = gpu;
    if (gpu != 0 && graphics_) graphics_->write_buffer(gpu, slot->bytes.data(), slot->bytes.size());
    buffer_bytes_ += static_cast<std::int64_t>(slot->bytes.size());
    producer->device_resource = slot.get();
}

void D3DRenderDevice::acquire_index_producer(IndexProducer* producer) {
    if (producer == nullptr) return;
    IndexCopy fresh;
    if (!fill_copy(*producer, fresh)) return;
    if (fresh.storage_kind == 0) producer->release_source_data();
    std::shared_ptr<IndexCopy>& slot = indices_[producer];
    if (slot) buffer_bytes_ -= static_cast<std::int64_t>(slot->indices.size() * 2);
    else slot = std::make_shared<IndexCopy>();
    const std::uint32_t gpu = slot->gpu;
    *slot = std::move(fresh);
    slot->gpu = gpu;
    if (gpu != 0 && graphics_) graphics_->write_buffer(gpu, slot->indices.data(), slot->indices.size() * 2);
    buffer_bytes_ += static_cast<std::int64_t>(slot->indices.size() * 2);
    producer->device_resource = slot.get();
}

void D3DRenderDevice::acquire_texture(Texture* texture) {
    if (texture == nullptr) return;
    // Its image decides the format; a texture that cannot read it is not kept.
    texture->prepare();
    auto& slot = textures_[texture];
    if (slot) texture_bytes_ -= slot->format.byte_size();
    else slot = std::make_unique<TextureRecord>();
    slot->format = texture->format();
    slot->version = texture->version;
    if (graphics_) upload_texture(*texture, *slot);
    texture_bytes_ += slot->format.byte_size();
    texture->device_resource = slot.get();
}

void D3DRenderDevice::release_geometry_producer(GeometryProducer* producer) {
    drop_accessors(producer);
    const auto found = vertices_.find(producer);
    if (found == vertices_.end()) return;
    buffer_bytes_ -= static_cast<std::int64_t>(found->second->bytes.size());
    if (graphics_ && found->second->gpu != 0) graphics_->destroy_buffer(found->second->gpu);
    vertices_.erase(found);
    producer->device_resource = nullptr;
}

void D3DRenderDevice::release_index_producer(IndexProducer* producer) {
    drop_accessors(producer);
    const auto found = indices_.find(producer);
    if (found == indices_.end()) return;
    buffer_bytes_ -= static_cast<std::int64_t>(found->second->indices.size() * 2);
    if (graphics_ && found->second->gpu != 0) graphics_->destroy_buffer(found->second->gpu);
    indices_.erase(found);
    producer->device_resource = nullptr;
}

void D3DRenderDevice::release_texture(Texture* texture) {
    if (texture == nullptr) return;
    for (std::int32_t slot = RenderLayer::max_targets - 1; slot >= 0; --slot) {
        if (bound_[static_cast<std::size_t>(slot)] == texture) set_render_target(slot, nullptr);
    }
    if (depth_target_ == texture) depth_target_ = nullptr;
    const auto found = textures_.find(texture);
    if (found == textures_.end()) return;
    texture_bytes_ -= found->second->format.byte_size();
    if (graphics_ && found->second->gpu != 0) graphics_->destroy_texture(found->second->gpu);
    textures_.erase(found);
    texture->device_resource = nullptr;
}

GeometryAccessor* D3DRenderDevice::geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) {
    if (geometry == nullptr && indices == nullptr) return nullptr;
    // A dynamic producer's copy is brought up to its version first, so the
    // accessor shows the data the producer has now.
    if (const auto found = vertices_.find(geometry);
        found != vertices_.end() && found->second->storage_kind == 2 && found->second->version != geometry->version)
        acquire_geometry_producer(geometry);
    if (const auto found = indices_.find(indices);
        found != indices_.end() && found->second->storage_kind == 2 && found->second->version != indices->version)
        acquire_index_producer(indices);
    const std::pair<const GeometryProducer*, const IndexProducer*> key(geometry, indices);
    if (const auto found = accessors_.find(key); found != accessors_.end()) return found->second;
    std::shared_ptr<const VertexCopy> vertex_data;
    if (geometry != nullptr) {
        if (!vertices_.contains(geometry)) acquire_geometry_producer(geometry);
        if (const auto found = vertices_.find(geometry); found != vertices_.end()) vertex_data = found->second;
    }
    std::shared_ptr<const IndexCopy> index_data;
    if (indices != nullptr) {
        if (!indices_.contains(indices)) acquire_index_producer(indices);
        if (const auto found = indices_.find(indices); found != indices_.end()) index_data = found->second;
    }
    auto* accessor = new D3DGeometryAccessor(geometry, std::move(vertex_data), indices, std::move(index_data));
    accessors_.emplace(key, accessor);
    return accessor;
}

void D3DRenderDevice::drop_accessors(const void* producer) {
    for (auto it = accessors_.begin(); it != accessors_.end();) {
        if (producer != nullptr && it->first.first != producer && it->first.second != producer) {
            ++it;
            continue;
        }
        D3DGeometryAccessor* accessor = it->second;
        it = accessors_.erase(it);
        accessor->detach();
        accessor->release_reference();
    }
}

std::int32_t D3DRenderDevice::texture_memory() { return clamp_to_int(texture_bytes_); }

std::int32_t D3DRenderDevice::buffer_memory() { return clamp_to_int(buffer_bytes_); }

std::int32_t D3DRenderDevice::resource_count() {
    return clamp_to_int(static_cast<std::int64_t>(vertices_.size() + indices_.size() + textures_.size()));
}

void D3DRenderDevice::bind_custom_render_methods() {
    std::vector<CustomRenderMethod*> methods;
    RenderMethodLibrary::instance().custom_methods(methods);
    for (CustomRenderMethod* method : methods) method->shader_index = shader_libraries.shader_index(method->shader);
}

void D3DRenderDevice::set_render_targets(const RenderTargetMap& targets) {
    if (&targets != &targets_) targets_ = targets;
}

void D3DRenderDevice::set_gamma_ramp(const GammaRamp* ramp) {
    if (ramp == nullptr) return;
    gamma_ = *ramp;
    if (!graphics_) return;
    std::array<std::uint16_t, 768> ramps{};
    std::copy_n(gamma_.red, 256, ramps.begin());
    std::copy_n(gamma_.green, 256, ramps.begin() + 256);
    std::copy_n(gamma_.blue, 256, ramps.begin() + 512);
    graphics_->set_gamma_ramp(ramps);
}

void D3DRenderDevice::gamma_ramp(GammaRamp* ramp) {
    if (ramp != nullptr) *ramp = gamma_;
}

void D3DRenderDevice::reset_render_layers() { set_render_layers(default_render_layers()); }

void D3DRenderDevice::set_render_layers(const std::vector<RenderLayer>& layers) {
    if (&layers != &layers_) layers_ = layers;
    queues_.assign(layers_.size(), {});
}

std::int32_t D3DRenderDevice::layer_index(std::int32_t id) const {
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        if (layers_[i].id == id) return static_cast<std::int32_t>(i);
    }
    return -1;
}

SimpleRenderTarget* D3DRenderDevice::named_target(script::idstring name) const {
    const auto found = targets_.find(name);
    return found == targets_.end() ? nullptr : found->second;
}

void D3DRenderDevice::set_render_target(std::int32_t index, SimpleRenderTarget* target) {
    if (index < 0 || index >= RenderLayer::max_targets) return;
    if (target == back_buffer_.get()) target = nullptr;
    SimpleRenderTarget*& slot = bound_[static_cast<std::size_t>(index)];
    if (slot == target) return;
    SimpleRenderTarget* const previous = slot;
    slot = target;
    if (target != nullptr) {
        target->drawn = true;
        reference_ = target;
    } else if (index == 0 || reference_ == previous) {
        reference_ = bound_[0];
    }
    bind_card_targets();
    update_pixel_viewport();
}

void D3DRenderDevice::set_depth_stencil_target(SimpleRenderTarget* target) {
    if (target == depth_stencil_.get()) target = nullptr;
    if (depth_target_ == target) return;
    depth_target_ = target;
    bind_card_targets();
    update_pixel_viewport();
}

FrameEvent D3DRenderDevice::frame_event(FrameEvent::Kind kind) const {
    FrameEvent event;
    event.kind = kind;
    event.scene = scene_;
    event.viewport = viewport_;
    event.pixels = pixel_viewport_;
    event.target = bound_[0];
    return event;
}

void D3DRenderDevice::begin_scene() {
    ++scene_;
    current_.events.push_back(frame_event(FrameEvent::Kind::begin_scene));
}

void D3DRenderDevice::record_clear(std::uint32_t flags, const std::array<std::int32_t, 4>& pixels) {
    FrameEvent event = frame_event(FrameEvent::Kind::clear);
    event.pixels = pixels;
    event.clear_flags = flags;
    event.clear_color = clear_color_;
    current_.events.push_back(event);
}

void D3DRenderDevice::clear(std::uint32_t flags) {
    flags &= clear_surface | clear_depth | clear_stencil;
    if (flags == 0) return;
    record_clear(flags, pixel_viewport_);
    if (draws_to_card()) graphics_->clear(pixel_viewport_, flags, clear_color_);
}

void D3DRenderDevice::clear_rect(const float* rect, std::uint32_t flags) {
    flags &= clear_surface | clear_depth | clear_stencil;
    if (rect == nullptr || flags == 0) return;
    const auto left = static_cast<float>(pixel_viewport_[0]);
    const auto top = static_cast<float>(pixel_viewport_[1]);
    const auto right = left + static_cast<float>(pixel_viewport_[2]);
    const auto bottom = top + static_cast<float>(pixel_viewport_[3]);
    // Device x runs left to right, device y bottom to top, both -1..1 across
    // the viewport.
    auto x = [&](float ndc) { return left + (ndc + 1.0f) * 0.5f * (right - left); };
    auto y = [&](float ndc) { return top + (1.0f - ndc) * 0.5f * (bottom - top); };
    const std::int32_t x0 = to_pixel(std::min(x(rect[0]), x(rect[2])), left, right);
    const std::int32_t x1 = to_pixel(std::max(x(rect[0]), x(rect[2])), left, right);
    const std::int32_t y0 = to_pixel(std::min(y(rect[1]), y(rect[3])), top, bottom);
    const std::int32_t y1 = to_pixel(std::max(y(rect[1]), y(rect[3])), top, bottom);
    const std::array<std::int32_t, 4> cleared{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
    record_clear(flags, cleared);
    if (draws_to_card()) graphics_->clear(cleared, flags, clear_color_);
}

void D3DRenderDevice::render_indexed_atom(IndexedRenderAtom& atom) {
    if (atom.indices != nullptr) submit(atom, true);
}

void D3DRenderDevice::submit(RenderAtom& atom, bool indexed) {
    if (atom.render_template == nullptr || atom.primitive_count <= 0) return;
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const std::int32_t technique = environment != nullptr ? environment->technique : 0;
    const RenderTemplate::MethodList& methods = atom.render_template->methods(technique);
    std::int32_t layer = -1;
    if (!immediate_) {
        layer = layer_index(atom.render_layer);
        if (layer < 0) return;
    }
    for (std::size_t m = 0; m < methods.size(); ++m) {
        const RenderMethod& method = *methods[m];
        if (method.is_kind_of(CustomRenderMethod::class_id) &&
            static_cast<const CustomRenderMethod&>(method).shader_index < 0)
            continue;
        const auto method_index = static_cast<std::int32_t>(m);
        if (immediate_) {
            const std::int32_t known = layer_index(atom.render_layer);
            const script::idstring name = known < 0 ? script::idstring() : layers_[static_cast<std::size_t>(known)].name;
            record_draw(atom, name, atom.render_layer, technique, method_index, indexed);
            continue;
        }
        std::uint64_t key = 0;
        switch (layers_[static_cast<std::size_t>(layer)].sort_mode) {
            case LayerSortMode::none:
                break;
            case LayerSortMode::front_to_back:
                key = depth_key(atom.sort_depth);
                break;
            case LayerSortMode::back_to_front:
                key = ~depth_key(atom.sort_depth);
                break;
            case LayerSortMode::by_template:
                key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(atom.render_template->order())) << 32 |
                      depth_key(atom.sort_depth);
                break;
        }
        queues_[static_cast<std::size_t>(layer)].push_back({&atom, key, method_index, technique, indexed});
    }
}

void D3DRenderDevice::sort_queue(std::vector<Queued>& queue) {
    // A stable radix sort on the key's bytes, least significant first;
    // bytes that are the same in every key take no pass. Equal keys keep
    // the order in which the atoms were handed over.
    constexpr int bytes = 8;
    const std::size_t count = queue.size();
    if (count < 2) return;
    std::array<std::array<std::uint32_t, 256>, bytes> histogram{};
    for (const Queued& queued : queue) {
        for (int b = 0; b < bytes; ++b) ++histogram[b][(queued.key >> (8 * b)) & 0xFF];
    }
    sort_scratch_.resize(count);
    std::vector<Queued>* from = &queue;
    std::vector<Queued>* to = &sort_scratch_;
    for (int b = 0; b < bytes; ++b) {
        auto& counts = histogram[b];
        if (counts[(queue.front().key >> (8 * b)) & 0xFF] == count) continue;
        std::uint32_t offset = 0;
        for (std::uint32_t& bucket : counts) {
            const std::uint32_t size = bucket;
            bucket = offset;
            offset += size;
        }
        for (const Queued& queued : *from) (*to)[counts[(queued.key >> (8 * b)) & 0xFF]++] = queued;
        std::swap(from, to);
    }
    if (from != &queue) queue.swap(*from);
}

void D3DRenderDevice::prepare_producers(const RenderAtom& atom, bool indexed) {
    stream_at_.assign(atom.geometry.size(), std::string::npos);
    std::size_t stream = 0;
    for (GeometryProducer* producer : atom.geometry) {
        const std::size_t this_stream = stream++;
        if (producer == nullptr) continue;
        const auto found = vertices_.find(producer);
        if (found == vertices_.end()) {
            acquire_geometry_producer(producer);
            if (!vertices_.contains(producer)) continue;
        } else if (found->second->storage_kind == 2 && found->second->version != producer->version) {
            acquire_geometry_producer(producer);
        }
        VertexCopy& copy = *vertices_[producer];
        if (copy.storage_kind != 1) continue;
        // A per-frame producer's count and layout may change from draw to
        // draw (a decal type's vertices gain a tangent frame under a shader
        // technique): it is written in the layout it reports now.
        VertexLayout layout;
        std::int32_t count = 0;
        producer->vertex_layout(layout, count);
        copy.layout = std::move(layout);
        copy.vertex_count = std::max(count, 0);
        const std::int64_t bytes = static_cast<std::int64_t>(layout_size(copy.layout)) * copy.vertex_count;
        if (bytes <= 0 || static_cast<std::int64_t>(frame_vertices_.size()) + bytes > max_buffer_bytes) continue;
        const std::size_t at = frame_vertices_.size();
        frame_vertices_.resize(at + static_cast<std::size_t>(bytes));
        producer->write_vertices(frame_vertices_.data() + at, 0, copy.vertex_count);
        stream_at_[this_stream] = at;
    }
    if (!indexed) return;
    IndexProducer* producer = static_cast<const IndexedRenderAtom&>(atom).indices;
    const auto found = indices_.find(producer);
    if (found == indices_.end()) {
        acquire_index_producer(producer);
        if (!indices_.contains(producer)) return;
    } else if (found->second->storage_kind == 2 && found->second->version != producer->version) {
        acquire_index_producer(producer);
    }
    IndexCopy& copy = *indices_[producer];
    if (copy.storage_kind != 1) return;
    std::int32_t kind = 0;
    std::int32_t count = 0;
    producer->index_layout(kind, count);
    copy.index_count = std::max(count, 0);
    if (copy.index_count <= 0) return;
    if ((static_cast<std::int64_t>(frame_indices_.size()) + copy.index_count) * 2 > max_buffer_bytes) return;
    const std::size_t at = frame_indices_.size();
    frame_indices_.resize(at + static_cast<std::size_t>(copy.index_count));
    producer->write_indices(frame_indices_.data() + at, 0, copy.index_count);
    indices_at_ = at;
}

void D3DRenderDevice::record_draw(const RenderAtom& atom, script::idstring layer_name, std::int32_t layer_id,
                                  std::int32_t technique, std::int32_t method, bool indexed) {
    prepare_producers(atom, indexed);
    FrameEvent& event = current_.events.emplace_back(frame_event(FrameEvent::Kind::draw));
    event.layer = layer_name;
    event.layer_id = layer_id;
    event.atom = &atom;
    event.tag = atom.tag;
    event.sort_depth = atom.sort_depth;
    event.render_template = atom.render_template;
    event.technique = technique;
    event.method = method;
    event.primitive_kind = atom.primitive_kind;
    event.primitive_count = atom.primitive_count;
    event.indexed = indexed;
    if (draws_to_card()) draw_on_card(atom, technique, method, indexed);
}

void D3DRenderDevice::draw_layer(std::size_t index) {
    // Copies: a callback may change the device's layer list.
    const RenderLayer layer = layers_[index];
    std::vector<Queued> work;
    work.swap(queues_[index]);

    const bool binds = layer.depth_target != script::idstring() ||
                       std::any_of(layer.targets.begin(), layer.targets.end(),
                                   [](script::idstring name) { return !name.empty(); });
    const auto saved_targets = bound_;
    SimpleRenderTarget* const saved_depth = depth_target_;
    if (binds) {
        for (std::size_t slot = 0; slot < layer.targets.size(); ++slot) {
            if (!layer.targets[slot].empty())
                set_render_target(static_cast<std::int32_t>(slot), named_target(layer.targets[slot]));
        }
        if (!layer.depth_target.empty()) set_depth_stencil_target(named_target(layer.depth_target));
    }
    if (layer.clear_flags != 0 && (bound_[0] == nullptr || !bound_[0]->disable_clear)) clear(layer.clear_flags);

    if (layer.sort_mode != LayerSortMode::none) sort_queue(work);
    current_.events.reserve(current_.events.size() + work.size());
    for (const Queued& queued : work)
        record_draw(*queued.atom, layer.name, layer.id, queued.technique, queued.method, queued.indexed);
    // Hand the room back for the next scene.
    work.clear();
    if (index < queues_.size() && queues_[index].empty()) work.swap(queues_[index]);

    if (!layer_callbacks_disabled_) {
        for (RenderLayerCallback* callback : layer.callbacks) callback->after_layer(*this, layer);
    }
    if (binds) {
        for (std::int32_t slot = RenderLayer::max_targets - 1; slot >= 0; --slot)
            set_render_target(slot, saved_targets[static_cast<std::size_t>(slot)]);
        set_depth_stencil_target(saved_depth);
    }
}

void D3DRenderDevice::release_atom(RenderAtom* atom) {
    for (auto& queue : queues_)
        std::erase_if(queue, [atom](const Queued& queued) { return queued.atom == atom; });
}

void D3DRenderDevice::end_scene() {
    if (!immediate_) {
        for (std::size_t i = 0; i < layers_.size(); ++i) draw_layer(i);
    }
    current_.events.push_back(frame_event(FrameEvent::Kind::end_scene));
}

bool D3DRenderDevice::write_back_buffer(const void* pixels, std::int32_t width, std::int32_t height) {
    return graphics_ != nullptr && pixels != nullptr && graphics_->write_back_buffer(pixels, width, height);
}

bool D3DRenderDevice::present_back_buffer() { return graphics_ != nullptr && graphics_->present(); }

bool D3DRenderDevice::present_frame() {
    frame_vertices_.clear();
    frame_indices_.clear();
    std::swap(current_, presented_);
    current_.events.clear();
    current_.frame = presented_.frame + 1;
    scene_ = -1;
    if (graphics_ && !graphics_->present()) return false;
    return created_;
}

}  // namespace kvr::wd3d
