// The Direct3D 9 render device: a memory device that, when asked to draw,
// also draws its frames on the graphics card.
//
// D3DRenderDevice implements every operation of kvr::RenderDevice: it keeps
// every state the interface exposes (display mode,
// viewport relative to the bound target, clear colour, gamma ramp, layers,
// named and bound targets, switches and counters), keeps copies of what is
// acquired (the vertices and indices producers write, the formats of
// textures, prepared from their images on acquire),
// queues atoms per render layer and sorts them at end_scene by the layer's
// sort mode, and records each frame in a frame log (begin and end of scenes,
// clears, draws in drawing order) that tests and tools read.
//
// Drawing (set_drawing before the first set_mode): set_mode then makes the
// card's device through the graphics layer (graphics_layer.h) for the
// parameters' window, or offscreen, and every clear, draw and present of
// the back buffer also happens on the card. A draw of a render method uses
// the loaded shader of the method's shader (a custom method) or the one
// named after the atom's template, case ignored ("GOURAUD" when there is
// none), with its passes in order; the engine's library (shader_library.h)
// is loaded under "engine" once the device draws. The atom's shader
// parameters give the transforms (without: the rendering environment's
// camera, through device_handlers.h, else identity), the material colour,
// ambient colour and up to four lights (lit only where the vertices have
// normals), the textures of the diffuse, bump-normal, self-illumination and
// reflection channels (A8R8G8B8 and X8R8G8B8 images; others draw white) and
// the render states (the engine's defaults without). read_render_target
// reads the back buffer's pixels as shown (through the gamma ramp) or a
// render target's. Without an installed
// graphics layer, or while the device is not drawing, it draws nothing.
//
// On the card: textures of every image format (block-compressed ones stay
// compressed), mip chains and cube textures (a cube texture in any channel
// is the reflection cube); render targets bound to slot 0 and as depth
// target take the draws and clears (a target is made on the card when it is
// bound or read as a texture, and again when its size or format changed);
// the gamma ramp; lights with their spot cones, the ambient cube and fog;
// the bone palette of skinned vertices (blend indices and weights) and the
// instance arrays of batched atoms (a parameter block with the matrix array
// "world_tm", and "diffuse_color" and "diffuse_opacity" where it has them),
// drawn in runs of platform::Palette::max_entries instances.
//
// Atoms: an atom without template or with primitive count 0, an indexed atom
// without index producer, and (queued) an atom whose layer id is in no layer
// are not drawn. Each render method of the template's current technique (the
// rendering environment's; 0 without one) draws the atom once in the atom's
// layer; a custom method whose shader is not loaded draws nothing. Queued
// atoms are kept by pointer until end_scene (render_atom.h); an atom that ends
// first takes its queued draws with it (release_atom).
//
// Producers: acquiring one writes its data into the device's copy (storage
// kind 0 and 2; a static producer may then drop its source). At each draw
// the device acquires the atom's producers it does not hold yet, writes
// producers of storage kind 1 into the frame's shared buffers (kept until
// present_frame), and writes a producer of storage kind 2 again when its
// version differs from the one of its copy.
//
// Geometry accessors (geometry_accessor.h, d3d_geometry_accessor.h): one
// per producer pair, made on first request (acquiring the pair's producers
// when needed) and cached with the accessor's first reference; a request
// first brings a dynamic producer's copy up to its version. Releasing a
// producer, release_device and the device's destruction drop the cached
// accessors that involve it.
//
// Not here yet: targets in slots 1-3 are kept but not drawn into, atoms are
// not culled against clip planes (the culling switch is only kept), lights
// get no hardware indexes, and the texture-creation switch is only kept.
//
// Display modes: windowed modes of any size from 1 to 16384 pixels a side
// are accepted; a full-screen mode must be one of the adapter's modes (the
// adapter named in the parameters, else the first; refresh rate 0 takes any).
//
// Resource handles: the device keys its copies by the object's address, sets
// the object's device_resource on acquire and clears it on release. After
// release_device, or once the device is gone, handles left in objects mean
// nothing; releasing such an object elsewhere is harmless.
//
// Ownership: it owns its three surfaces (back buffer, depth-stencil and
// back-buffer copy) and its copies; producers, textures, targets and atoms
// stay their owners'. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/d3d9/shader_library.h"
#include "render/d3d9/shader_library_manager.h"
#include "render/geometry_producer.h"
#include "render/render_device.h"
#include "render/texture.h"
#include "render/vertex_streams.h"
#include "utility/math/math_types.h"

class Win32Window;

namespace kvr::platform {
class GraphicsDevice;
struct DrawCall;
struct ShaderConstants;
}

namespace kvr {
class RenderTemplate;
class StatsBlock;
namespace script {
class ScriptVector;
}
}  // namespace kvr

namespace kvr::wd3d {

class D3DGeometryAccessor;

// The display mode that set_mode takes: resolution 0 x 0 and an empty
// adapter name until whoever owns it fills them.
class D3DRenderDeviceParameters final : public RenderDeviceParameters {
public:
    const float* resolution() const override { return resolution_; }
    bool windowed() const override { return windowed_; }
    std::int32_t refresh_rate() const override { return refresh_rate_; }

    void set_resolution(float width, float height) {
        resolution_[0] = width;
        resolution_[1] = height;
    }
    void set_windowed(bool windowed) { windowed_ = windowed; }
    void set_refresh_rate(std::int32_t hertz) { refresh_rate_ = hertz; }

    // The adapter named in the renderer settings.
    std::string adapter;
    // The device the renderer settings name: "drawing", "memory", or empty
    // for the program's default (drawing where a graphics layer is
    // installed).
    std::string device;
    // The window the device draws into; not owned.
    Win32Window* window = nullptr;
    // The system's number of that window (0: none), where a drawing device
    // makes its context.
    std::uint32_t window_id = 0;

private:
    std::int32_t refresh_rate_ = 0;
    float resolution_[2] = {0.0f, 0.0f};
    bool windowed_ = false;
};

// The booleans of the render capabilities block. On the card: depth
// textures (drawn into as the depth surface, read as a grey level), the null
// colour target beside them, and the depth-bounds test where the card has it.
inline constexpr std::array<std::string_view, 5> render_capability_names = {
    "nv_shadow_buffer", "nv_shadow_buffer_null_render_target", "ati_depth_texture_24", "ati_depth_texture_16",
    "nv_depth_bound"};

// The adapter capabilities read when the mode is set.
struct DeviceCaps {
    std::int32_t max_anisotropy = 0;
};

struct DisplayModeState {
    float width = 0.0f;
    float height = 0.0f;
    std::int32_t refresh_rate = 0;
    bool windowed = true;
    std::string adapter;
};

struct VertexCopy {
    VertexLayout layout;
    std::int32_t vertex_count = 0;
    std::int32_t storage_kind = 0;
    std::uint32_t version = 0;
    // vertex_count x stride bytes; empty for storage kind 1, which has no
    // buffer of its own.
    std::vector<std::uint8_t> bytes;
    // The card's buffer of a drawing device; 0 until drawn.
    std::uint32_t gpu = 0;
};

struct IndexCopy {
    std::int32_t primitive_kind = 0;
    std::int32_t index_count = 0;
    std::int32_t storage_kind = 0;
    std::uint32_t version = 0;
    // index_count indices; empty for storage kind 1.
    std::vector<std::uint16_t> indices;
    // The card's buffer of a drawing device; 0 until drawn.
    std::uint32_t gpu = 0;
};

struct TextureRecord {
    TextureFormat format;
    std::uint32_t version = 0;
    // The card's texture of a drawing device; 0 for none.
    std::uint32_t gpu = 0;
    // A render target's card texture is made for this format and size.
    TextureFormat card_format;
};

// One entry of a frame log. Every entry has the scene number (scenes counted
// from 0 in the frame), the viewport as set (fractions), the viewport in
// pixels of the bound target (left, top, width, height) and the target bound
// to slot 0 (null: the back buffer).
struct FrameEvent {
    enum class Kind { begin_scene, clear, draw, end_scene };

    Kind kind = Kind::draw;
    std::int32_t scene = 0;
    std::array<float, 4> viewport{};
    std::array<std::int32_t, 4> pixels{};
    SimpleRenderTarget* target = nullptr;
    // clear: the flags and colour; the cleared pixels are `pixels`.
    std::uint32_t clear_flags = 0;
    std::uint32_t clear_color = 0;
    // draw
    script::idstring layer;
    std::int32_t layer_id = 0;
    const RenderAtom* atom = nullptr;
    script::idstring tag;
    float sort_depth = 0.0f;
    const RenderTemplate* render_template = nullptr;
    std::int32_t technique = 0;
    std::int32_t method = 0;
    std::int32_t primitive_kind = 0;
    std::int32_t primitive_count = 0;
    bool indexed = false;
};

struct FrameLog {
    // Frames presented before this one.
    std::uint64_t frame = 0;
    std::vector<FrameEvent> events;

    // The draw entries, in drawing order.
    std::vector<const FrameEvent*> draws() const;
};

class D3DRenderDevice final : public RenderDevice {
public:
    static constexpr float max_mode_size = 16384.0f;
    // Copies larger than this are not taken (the acquire does nothing).
    static constexpr std::int64_t max_buffer_bytes = std::int64_t{1} << 28;
    // The capability the memory device reports.
    static constexpr std::int32_t reported_max_anisotropy = 16;

    // Set once at start-up when the editor is not selected.
    inline static bool texture_creation_enabled = false;

    D3DRenderDevice();
    ~D3DRenderDevice() override;

    // Loads a shader library by name; throws (std::runtime_error) when it
    // cannot.
    void load_shader_library(const std::string& name);
    // Makes every resource again: a drawing device releases everything it
    // holds on the card and makes it again from its copies (the copies stay
    // as they are); called after each level load.
    void rebuild_resources();

    // Whether set_mode makes the card's device; false (the memory device)
    // after construction. Taken into account by the next set_mode that
    // finds no card device; false there when the graphics layer cannot
    // make one.
    void set_drawing(bool drawing) { drawing_wanted_ = drawing; }
    // Whether frames reach the card now.
    bool drawing() const { return graphics_ != nullptr; }
    // The video player's way past the renderer: the back buffer replaced by
    // a picture of its size (A8R8G8B8, top row first, rows packed) and
    // presented as it stands; false without a card, when the card fails or
    // when the back buffer is not of that size. The playback thread may call
    // these two: they read nothing else of the device.
    bool write_back_buffer(const void* pixels, std::int32_t width, std::int32_t height);
    bool present_back_buffer();
    // The card and driver while drawing; empty otherwise.
    const std::string& card_description() const { return card_; }
    // Why the last set_mode could not make the card's device.
    const std::string& drawing_error() const { return drawing_error_; }

    // Fields the application uses.
    bool option_flag = false;
    // World viewports drawn; the application adds 1 per world viewport.
    std::int32_t world_viewports = 0;
    // The render capabilities block: the device's own, its booleans
    // (render_capability_names) set by each set_mode from the card, all
    // false without one; scripts cannot write it.
    StatsBlock* render_caps = nullptr;
    DeviceCaps caps;
    // The render information list (not owned), its switch and count.
    script::ScriptVector* render_info_list = nullptr;
    bool render_info_recording = false;
    std::int32_t render_info_count = 0;
    ShaderLibraryManager shader_libraries;

    // What the memory device keeps, for tests and tools.
    bool created() const { return created_; }
    const DisplayModeState& mode() const { return mode_; }
    // The viewport in pixels of the target bound for reference.
    const std::array<std::int32_t, 4>& pixel_viewport() const { return pixel_viewport_; }
    SimpleRenderTarget* bound_target(std::int32_t index) const;
    // Null: the device's own depth-stencil surface.
    SimpleRenderTarget* bound_depth_stencil() const { return depth_target_; }
    const VertexCopy* vertex_copy(const GeometryProducer* producer) const;
    const IndexCopy* index_copy(const IndexProducer* producer) const;
    // What producers of storage kind 1 wrote into this frame's shared
    // buffers, one draw after another.
    const std::vector<std::uint8_t>& frame_vertices() const { return frame_vertices_; }
    const std::vector<std::uint16_t>& frame_indices() const { return frame_indices_; }
    // Accessors in the cache.
    std::size_t accessor_count() const { return accessors_.size(); }
    const TextureRecord* texture_record(const Texture* texture) const;
    std::int32_t rebuild_count() const { return rebuilds_; }
    // The frame being recorded, and the last one presented.
    const FrameLog& frame_log() const { return current_; }
    const FrameLog& presented_frame() const { return presented_; }

    // kvr::RenderDevice
    std::uint32_t reserved_value() override { return 0; }
    void release_device() override;
    bool set_mode(RenderDeviceParameters& parameters) override;
    void set_viewport(float left, float top, float width, float height) override;
    const float* viewport() override { return viewport_.data(); }
    void acquire_atom(RenderAtom*) override {}
    void acquire_index_producer(IndexProducer* producer) override;
    void acquire_geometry_producer(GeometryProducer* producer) override;
    void acquire_texture(Texture* texture) override;
    void acquire_light(Light*) override {}
    // Drops the atom's queued draws: the queues keep only its pointer.
    void release_atom(RenderAtom* atom) override;
    void release_index_producer(IndexProducer* producer) override;
    void release_geometry_producer(GeometryProducer* producer) override;
    void release_texture(Texture* texture) override;
    void release_light(Light*) override {}
    Texture* back_buffer_copy_texture() override { return back_buffer_copy_.get(); }
    Texture* back_buffer_texture() override { return back_buffer_.get(); }
    Texture* depth_stencil_texture() override { return depth_stencil_.get(); }
    GeometryAccessor* geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) override;
    // The pixels, top row first: the back buffer's as shown (A8R8G8B8) for
    // the back buffer or null; a render target's in its format (A8R8G8B8,
    // or floats for the float and depth formats). False while not drawing
    // and for a target the card has not made.
    bool read_render_target(SimpleRenderTarget* target, void* destination) override;
    void bind_custom_render_methods() override;
    void set_render_targets(const RenderTargetMap& targets) override;
    const RenderTargetMap& render_targets() override { return targets_; }
    void set_reserved_value(std::uint32_t) override {}
    void set_clear_color(std::uint32_t argb) override { clear_color_ = argb; }
    std::uint32_t clear_color() override { return clear_color_; }
    void set_gamma_ramp(const GammaRamp* ramp) override;
    void gamma_ramp(GammaRamp* ramp) override;
    void reset_render_layers() override;
    void render_layers(std::vector<RenderLayer>& layers) override { layers = layers_; }
    void set_render_layers(const std::vector<RenderLayer>& layers) override;
    std::int32_t render_layer_count() override { return static_cast<std::int32_t>(layers_.size()); }
    void set_layer_callbacks_disabled(bool disabled) override { layer_callbacks_disabled_ = disabled; }
    bool layer_callbacks_disabled() override { return layer_callbacks_disabled_; }
    void set_culling_disabled(bool disabled) override { culling_disabled_ = disabled; }
    bool culling_disabled() override { return culling_disabled_; }
    std::int32_t world_render_count() override { return world_viewports; }
    std::uint64_t statistic_counter_a() override { return 0; }
    std::uint64_t statistic_counter_b() override { return 0; }
    std::int32_t texture_count() override { return static_cast<std::int32_t>(textures_.size()); }
    std::int32_t texture_memory() override;
    std::int32_t reserved_count() override { return 0; }
    std::int32_t buffer_memory() override;
    std::int32_t resource_count() override;
    void maintain_resources() override {}
    void set_immediate_mode(bool immediate) override { immediate_ = immediate; }
    bool immediate_mode() override { return immediate_; }
    void set_wireframe(bool wireframe) override { wireframe_ = wireframe; }
    bool wireframe() override { return wireframe_; }
    void set_render_target(std::int32_t index, SimpleRenderTarget* target) override;
    void set_depth_stencil_target(SimpleRenderTarget* target) override;
    void begin_scene() override;
    void clear_rect(const float* rect, std::uint32_t flags) override;
    void clear(std::uint32_t flags) override;
    void render_indexed_atom(IndexedRenderAtom& atom) override;
    void render_atom(RenderAtom& atom) override { submit(atom, false); }
    void end_scene() override;
    bool present_frame() override;

private:
    struct Queued {
        const RenderAtom* atom;
        std::uint64_t key;
        std::int32_t method;
        std::int32_t technique;
        bool indexed;
    };

    void submit(RenderAtom& atom, bool indexed);
    // Fills the copy from the producer; false (the copy unchanged) when it
    // would be larger than a buffer may be.
    static bool fill_copy(GeometryProducer& producer, VertexCopy& copy);
    static bool fill_copy(IndexProducer& producer, IndexCopy& copy);
    // The draw-time work on an atom's producers (see the file comment).
    void prepare_producers(const RenderAtom& atom, bool indexed);
    // Drops the cached accessors whose pair holds the producer (null: all).
    void drop_accessors(const void* producer);
    void draw_layer(std::size_t index);
    void sort_queue(std::vector<Queued>& queue);
    void record_draw(const RenderAtom& atom, script::idstring layer_name, std::int32_t layer_id,
                     std::int32_t technique, std::int32_t method, bool indexed);
    void record_clear(std::uint32_t flags, const std::array<std::int32_t, 4>& pixels);
    FrameEvent frame_event(FrameEvent::Kind kind) const;
    // The index of the layer with that id, or -1.
    std::int32_t layer_index(std::int32_t id) const;
    void update_pixel_viewport();
    // A colour target marked null_color bound over a depth target: it
    // stands for none (the card draws depth alone) and the viewport follows
    // the depth.
    bool null_color_target() const;
    void fill_render_caps();
    SimpleRenderTarget* named_target(script::idstring name) const;
    void resize_surfaces(std::int32_t width, std::int32_t height);

    // The card's side (d3d_render_device_drawing.cpp).
    bool start_drawing(RenderDeviceParameters& parameters, std::int32_t width, std::int32_t height);
    bool draws_to_card() const { return graphics_ != nullptr && card_targets_bound_; }
    void upload_texture(const Texture& texture, TextureRecord& record);
    // The card texture of a render target, made (or made again for a new
    // size or format) when needed; 0 when the card cannot make it.
    std::uint32_t card_target(SimpleRenderTarget* target);
    // The texture's handle on the card, acquired again when its version
    // changed; 0 for none or one the card could not make.
    std::uint32_t card_texture(Texture* texture);
    // Points the card's draws at the bound targets.
    void bind_card_targets();
    // The palette of the atom's bones or instances (0 instances: none).
    std::int32_t fill_palette(const RenderAtom& atom, bool skinned, std::int32_t weights);
    void draw_on_card(const RenderAtom& atom, std::int32_t technique, std::int32_t method, bool indexed);
    std::uint32_t program_for(const D3DShaderPass& pass);
    // Points the constants at the program's variables, read from the
    // atom's custom parameters (none without a parameter block).
    void fill_custom(std::uint32_t program, const RenderAtom& atom, platform::ShaderConstants& constants);
    std::uint32_t frame_buffer(std::size_t stream, bool indices, const void* data, std::size_t bytes);
    // Forgets every handle of the card (its objects are gone or going).
    void forget_card_objects();

    bool created_ = false;
    DisplayModeState mode_;
    std::array<float, 4> viewport_{0.0f, 0.0f, 1.0f, 1.0f};
    std::array<std::int32_t, 4> pixel_viewport_{};
    std::uint32_t clear_color_ = 0;
    GammaRamp gamma_;
    std::vector<RenderLayer> layers_;
    std::vector<std::vector<Queued>> queues_;
    std::vector<Queued> sort_scratch_;
    RenderTargetMap targets_;
    bool layer_callbacks_disabled_ = false;
    bool culling_disabled_ = false;
    bool immediate_ = false;
    bool wireframe_ = false;
    std::array<SimpleRenderTarget*, RenderLayer::max_targets> bound_{};
    SimpleRenderTarget* depth_target_ = nullptr;
    // The surface whose size the viewport fractions refer to; null: the back
    // buffer.
    SimpleRenderTarget* reference_ = nullptr;
    std::unique_ptr<StatsBlock> render_caps_block_;
    std::unique_ptr<SimpleRenderTarget> back_buffer_;
    std::unique_ptr<SimpleRenderTarget> depth_stencil_;
    std::unique_ptr<SimpleRenderTarget> back_buffer_copy_;
    // Shared with the accessors that show them.
    std::map<const GeometryProducer*, std::shared_ptr<VertexCopy>> vertices_;
    std::map<const IndexProducer*, std::shared_ptr<IndexCopy>> indices_;
    std::map<std::pair<const GeometryProducer*, const IndexProducer*>, D3DGeometryAccessor*> accessors_;
    std::vector<std::uint8_t> frame_vertices_;
    std::vector<std::uint16_t> frame_indices_;
    std::map<const Texture*, std::unique_ptr<TextureRecord>> textures_;
    std::int64_t texture_bytes_ = 0;
    std::int64_t buffer_bytes_ = 0;
    std::int32_t rebuilds_ = 0;
    std::int32_t scene_ = -1;
    FrameLog current_;
    FrameLog presented_;
    // Where prepare_producers put the atom's storage-kind-1 data in the
    // frame buffers (per stream; npos for none).
    std::vector<std::size_t> stream_at_;
    std::size_t indices_at_ = 0;

    bool drawing_wanted_ = false;
    std::string card_;
    std::string drawing_error_;
    std::map<const D3DShaderPass*, std::uint32_t> programs_;
    // Per program, its own variables: name and type (ProgramVariable's),
    // filled from the atom's custom parameters into custom_values_.
    std::map<std::uint32_t, std::vector<std::pair<script::idstring, std::int32_t>>> program_variables_;
    std::vector<float> custom_values_;
    std::uint32_t programs_version_ = 0;
    // The shader of each template's plain methods, while the shader table
    // has the version noted.
    std::map<const RenderTemplate*, const D3DShader*> template_shaders_;
    std::uint32_t template_shaders_version_ = 0;
    // Reused by every draw, so that a draw allocates nothing.
    std::unique_ptr<platform::DrawCall> call_;
    // Buffers for the frame data of storage kind 1, one per stream and one
    // for indices.
    std::vector<std::uint32_t> frame_buffers_;
    std::uint32_t frame_index_buffer_ = 0;
    // Whether the bound targets have card surfaces that draws reach.
    bool card_targets_bound_ = true;
    // The palette of one draw, reused.
    std::vector<float> palette_matrices_;
    std::vector<float> palette_colors_;
    // The camera position of the last view matrix seen.
    Matrix4 eye_view_;
    std::array<float, 3> eye_{};
    // Last: the card's objects go before the copies that name them.
    std::unique_ptr<platform::GraphicsDevice> graphics_;
};

}  // namespace kvr::wd3d
