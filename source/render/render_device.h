// The render device: the one interface through which renderables, the
// render set-up, the GUI and the application reach the graphics back end.
//
// RenderDevice is abstract and keeps no data; its operations are listed in
// their fixed order (the numbers in the comments). Back ends: the Direct3D
// stand-in kvr::wd3d::D3DRenderDevice (render/d3d9), EmptyRenderDevice, whose
// every operation does nothing and answers 0, false or null, and
// NilRenderDevice, the empty device the application can run with.
//
// Conventions: colours are packed ARGB (alpha in the top byte). Viewports
// are four floats (left, top, width, height) as fractions of the current
// render target, so (0, 0, 1, 1) is the whole target. Render-target slots
// are 0-3. Clear flags: render_layer.h.
//
// Contracts callers rely on: every producer and texture that is drawn is
// acquired first and released before it is destroyed (through RenderSystem);
// set_mode, read_render_target and present_frame report failure through
// their results, and code that needs a mode checks it. Operations 1, 6, 11,
// 24, 38, 39, 42, 44 and 45 have no effect and no caller that depends on
// them; the back ends answer 0.
//
// Main thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "render/render_layer.h"
#include "utility/text/idstring.h"

namespace kvr {

class GeometryAccessor;
class GeometryProducer;
class IndexProducer;
class Light;
class SimpleRenderTarget;
class Texture;
struct IndexedRenderAtom;
struct RenderAtom;

// The display's gamma ramp: 256 entries per channel.
struct GammaRamp {
    std::uint16_t red[256] = {};
    std::uint16_t green[256] = {};
    std::uint16_t blue[256] = {};

    friend bool operator==(const GammaRamp&, const GammaRamp&) = default;
};

using RenderTargetMap = std::map<script::idstring, SimpleRenderTarget*>;

// The display mode that set_mode asks for.
class RenderDeviceParameters {
public:
    virtual ~RenderDeviceParameters() = default;
    // Width and height in pixels.
    virtual const float* resolution() const = 0;
    virtual bool windowed() const = 0;
    // Hertz.
    virtual std::int32_t refresh_rate() const = 0;
};

class RenderDevice {
public:
    RenderDevice() = default;
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;
    // A device that goes is taken out of the render system when it is the
    // current one there.
    virtual ~RenderDevice();  // 0

    virtual std::uint32_t reserved_value() = 0;  // 1
    // Releases every hardware object (resources, back buffer, depth surface,
    // the device itself).
    virtual void release_device() = 0;  // 2
    // Creates the device on first use, else re-creates its objects for the
    // new mode. False when the mode cannot be set; the device stays usable
    // for another set_mode.
    virtual bool set_mode(RenderDeviceParameters& parameters) = 0;  // 3
    virtual void set_viewport(float left, float top, float width, float height) = 0;  // 4
    // The four floats last set; null from the empty devices.
    virtual const float* viewport() = 0;  // 5
    // The viewport last set, or the whole target when the device has none.
    std::array<float, 4> viewport_or_whole() {
        std::array<float, 4> rect{0.0f, 0.0f, 1.0f, 1.0f};
        if (const float* current = viewport()) std::copy_n(current, 4, rect.begin());
        return rect;
    }
    virtual void acquire_atom(RenderAtom* atom) = 0;  // 6
    virtual void acquire_index_producer(IndexProducer* producer) = 0;  // 7
    virtual void acquire_geometry_producer(GeometryProducer* producer) = 0;  // 8
    virtual void acquire_texture(Texture* texture) = 0;  // 9
    virtual void acquire_light(Light* light) = 0;  // 10
    // Told that an atom is destroyed.
    virtual void release_atom(RenderAtom* atom) = 0;  // 11
    virtual void release_index_producer(IndexProducer* producer) = 0;  // 12
    virtual void release_geometry_producer(GeometryProducer* producer) = 0;  // 13
    // Unbinds the texture from every target slot, then drops its resource.
    virtual void release_texture(Texture* texture) = 0;  // 14
    virtual void release_light(Light* light) = 0;  // 15
    virtual Texture* back_buffer_copy_texture() = 0;  // 16
    virtual Texture* back_buffer_texture() = 0;  // 17
    virtual Texture* depth_stencil_texture() = 0;  // 18
    // The device's CPU view of a producer pair (either may be null), kept
    // in its cache and answered again on later calls; null when the device
    // has none. Ownership: geometry_accessor.h.
    virtual GeometryAccessor* geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) = 0;  // 19
    // Copies the target's pixels (bytes per pixel x width x height) into
    // destination; false when it cannot.
    virtual bool read_render_target(SimpleRenderTarget* target, void* destination) = 0;  // 20
    // Records in each custom render method of the render-method library the
    // index of its shader among the loaded ones, or -1.
    virtual void bind_custom_render_methods() = 0;  // 21
    // Replaces the table of named render targets with a copy (nothing when
    // given the device's own table).
    virtual void set_render_targets(const RenderTargetMap& targets) = 0;  // 22
    virtual const RenderTargetMap& render_targets() = 0;  // 23
    virtual void set_reserved_value(std::uint32_t value) = 0;  // 24
    virtual void set_clear_color(std::uint32_t argb) = 0;  // 25
    virtual std::uint32_t clear_color() = 0;  // 26
    virtual void set_gamma_ramp(const GammaRamp* ramp) = 0;  // 27
    // Fills the caller's ramp with the current one.
    virtual void gamma_ramp(GammaRamp* ramp) = 0;  // 28
    // Installs the five default layers.
    virtual void reset_render_layers() = 0;  // 29
    virtual void render_layers(std::vector<RenderLayer>& layers) = 0;  // 30
    virtual void set_render_layers(const std::vector<RenderLayer>& layers) = 0;  // 31
    virtual std::int32_t render_layer_count() = 0;  // 32
    virtual void set_layer_callbacks_disabled(bool disabled) = 0;  // 33
    virtual bool layer_callbacks_disabled() = 0;  // 34
    // While set, atoms are not culled against clip planes before queueing.
    virtual void set_culling_disabled(bool disabled) = 0;  // 35
    virtual bool culling_disabled() = 0;  // 36
    // World viewports the application has drawn on this device.
    virtual std::int32_t world_render_count() = 0;  // 37
    virtual std::uint64_t statistic_counter_a() = 0;  // 38
    virtual std::uint64_t statistic_counter_b() = 0;  // 39
    virtual std::int32_t texture_count() = 0;  // 40
    virtual std::int32_t texture_memory() = 0;  // 41
    virtual std::int32_t reserved_count() = 0;  // 42
    // Bytes of vertex and index buffers.
    virtual std::int32_t buffer_memory() = 0;  // 43
    virtual std::int32_t resource_count() = 0;  // 44
    virtual void maintain_resources() = 0;  // 45
    // True: atoms are drawn when handed over. False: queued per layer and
    // drawn by end_scene.
    virtual void set_immediate_mode(bool immediate) = 0;  // 46
    virtual bool immediate_mode() = 0;  // 47
    virtual void set_wireframe(bool wireframe) = 0;  // 48
    virtual bool wireframe() = 0;  // 49
    // Binds a target to a slot (nothing when it is bound there). Null at 0
    // binds the back buffer, at 1-3 leaves the slot empty. Binding makes the
    // target's size the reference of the viewport fractions.
    virtual void set_render_target(std::int32_t index, SimpleRenderTarget* target) = 0;  // 50
    // Null binds the device's own depth-stencil surface.
    virtual void set_depth_stencil_target(SimpleRenderTarget* target) = 0;  // 51
    virtual void begin_scene() = 0;  // 52
    // rect: four floats (left, top, right, bottom) in -1..1 device
    // coordinates; the cleared area is clamped to the viewport.
    virtual void clear_rect(const float* rect, std::uint32_t flags) = 0;  // 53
    // Clears the viewport: colour (with the clear colour), depth (to 1),
    // stencil (to 0); flags 0 clear nothing.
    virtual void clear(std::uint32_t flags) = 0;  // 54
    virtual void render_indexed_atom(IndexedRenderAtom& atom) = 0;  // 55
    virtual void render_atom(RenderAtom& atom) = 0;  // 56
    // In queued mode draws every layer, then ends the scene.
    virtual void end_scene() = 0;  // 57
    // False when the frame was not shown.
    virtual bool present_frame() = 0;  // 58
};

// Does nothing and answers 0, false or null; render_targets answers one
// empty table shared by the process. The GUI's atom batcher derives from it.
class EmptyRenderDevice : public RenderDevice {
public:
    std::uint32_t reserved_value() override { return 0; }
    void release_device() override {}
    bool set_mode(RenderDeviceParameters&) override { return false; }
    void set_viewport(float, float, float, float) override {}
    const float* viewport() override { return nullptr; }
    void acquire_atom(RenderAtom*) override {}
    void acquire_index_producer(IndexProducer*) override {}
    void acquire_geometry_producer(GeometryProducer*) override {}
    void acquire_texture(Texture*) override {}
    void acquire_light(Light*) override {}
    void release_atom(RenderAtom*) override {}
    void release_index_producer(IndexProducer*) override {}
    void release_geometry_producer(GeometryProducer*) override {}
    void release_texture(Texture*) override {}
    void release_light(Light*) override {}
    Texture* back_buffer_copy_texture() override { return nullptr; }
    Texture* back_buffer_texture() override { return nullptr; }
    Texture* depth_stencil_texture() override { return nullptr; }
    GeometryAccessor* geometry_accessor(GeometryProducer*, IndexProducer*) override { return nullptr; }
    bool read_render_target(SimpleRenderTarget*, void*) override { return false; }
    void bind_custom_render_methods() override {}
    void set_render_targets(const RenderTargetMap&) override {}
    const RenderTargetMap& render_targets() override;
    void set_reserved_value(std::uint32_t) override {}
    void set_clear_color(std::uint32_t) override {}
    std::uint32_t clear_color() override { return 0; }
    void set_gamma_ramp(const GammaRamp*) override {}
    void gamma_ramp(GammaRamp*) override {}
    void reset_render_layers() override {}
    void render_layers(std::vector<RenderLayer>&) override {}
    void set_render_layers(const std::vector<RenderLayer>&) override {}
    std::int32_t render_layer_count() override { return 0; }
    void set_layer_callbacks_disabled(bool) override {}
    bool layer_callbacks_disabled() override { return false; }
    void set_culling_disabled(bool) override {}
    bool culling_disabled() override { return false; }
    std::int32_t world_render_count() override { return 0; }
    std::uint64_t statistic_counter_a() override { return 0; }
    std::uint64_t statistic_counter_b() override { return 0; }
    std::int32_t texture_count() override { return 0; }
    std::int32_t texture_memory() override { return 0; }
    std::int32_t reserved_count() override { return 0; }
    std::int32_t buffer_memory() override { return 0; }
    std::int32_t resource_count() override { return 0; }
    void maintain_resources() override {}
    void set_immediate_mode(bool) override {}
    bool immediate_mode() override { return false; }
    void set_wireframe(bool) override {}
    bool wireframe() override { return false; }
    void set_render_target(std::int32_t, SimpleRenderTarget*) override {}
    void set_depth_stencil_target(SimpleRenderTarget*) override {}
    void begin_scene() override {}
    void clear_rect(const float*, std::uint32_t) override {}
    void clear(std::uint32_t) override {}
    void render_indexed_atom(IndexedRenderAtom&) override {}
    void render_atom(RenderAtom&) override {}
    void end_scene() override {}
    bool present_frame() override { return false; }
};

// The device the application runs with when no graphics back end is wanted.
class NilRenderDevice : public EmptyRenderDevice {
public:
    ~NilRenderDevice() override;
};

}  // namespace kvr
