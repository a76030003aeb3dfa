#include "render/render_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/render_atom.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "render/texture.h"

namespace kvr {
namespace {

class Mode : public RenderDeviceParameters {
public:
    const float* resolution() const override { return size; }
    bool windowed() const override { return true; }
    std::int32_t refresh_rate() const override { return 60; }
    float size[2] = {800, 600};
};

std::string pointer(const void* p) { return p == nullptr ? "null" : "object"; }

// Every operation of an empty device, called with real arguments, and its
// answer as text ("" for operations without a result). The setters run
// first, so the getters after them show that nothing was kept.
TEST(EmptyRenderDevice, AnswersTable) {
    Mode mode;
    SimpleRenderTarget target(script::idstring("t"), format_a8r8g8b8, 4, 4);
    test::NumberedGeometry geometry(3);
    test::CountingIndices indices(3);
    RenderAtom atom;
    RenderTargetMap table{{script::idstring("t"), &target}};
    GammaRamp ramp;
    ramp.red[7] = 7;
    std::vector<RenderLayer> layers = default_render_layers();
    const float rect[4] = {-1, -1, 1, 1};
    std::uint8_t pixels[64] = {};

    struct Row {
        const char* operation;
        std::function<std::string(RenderDevice&)> call;
        const char* answer;
    };
    const std::vector<Row> rows = {
        {"set_viewport", [](RenderDevice& d) { d.set_viewport(0.5f, 0.5f, 0.5f, 0.5f); return ""; }, ""},
        {"set_clear_color", [](RenderDevice& d) { d.set_clear_color(0xFF00FF00u); return ""; }, ""},
        {"set_gamma_ramp", [&](RenderDevice& d) { d.set_gamma_ramp(&ramp); return ""; }, ""},
        {"set_render_layers", [&](RenderDevice& d) { d.set_render_layers(layers); return ""; }, ""},
        {"reset_render_layers", [](RenderDevice& d) { d.reset_render_layers(); return ""; }, ""},
        {"set_render_targets", [&](RenderDevice& d) { d.set_render_targets(table); return ""; }, ""},
        {"set_layer_callbacks_disabled", [](RenderDevice& d) { d.set_layer_callbacks_disabled(true); return ""; }, ""},
        {"set_culling_disabled", [](RenderDevice& d) { d.set_culling_disabled(true); return ""; }, ""},
        {"set_immediate_mode", [](RenderDevice& d) { d.set_immediate_mode(true); return ""; }, ""},
        {"set_wireframe", [](RenderDevice& d) { d.set_wireframe(true); return ""; }, ""},
        {"set_render_target", [&](RenderDevice& d) { d.set_render_target(0, &target); return ""; }, ""},
        {"set_depth_stencil_target", [&](RenderDevice& d) { d.set_depth_stencil_target(&target); return ""; }, ""},
        {"set_reserved_value", [](RenderDevice& d) { d.set_reserved_value(5); return ""; }, ""},
        {"acquire_atom", [&](RenderDevice& d) { d.acquire_atom(&atom); return ""; }, ""},
        {"acquire_index_producer", [&](RenderDevice& d) { d.acquire_index_producer(&indices); return ""; }, ""},
        {"acquire_geometry_producer", [&](RenderDevice& d) { d.acquire_geometry_producer(&geometry); return ""; }, ""},
        {"acquire_texture", [&](RenderDevice& d) { d.acquire_texture(&target); return ""; }, ""},
        {"acquire_light", [](RenderDevice& d) { d.acquire_light(nullptr); return ""; }, ""},
        {"begin_scene", [](RenderDevice& d) { d.begin_scene(); return ""; }, ""},
        {"clear_rect", [&](RenderDevice& d) { d.clear_rect(rect, 7); return ""; }, ""},
        {"clear", [](RenderDevice& d) { d.clear(7); return ""; }, ""},
        {"render_indexed_atom", [&](RenderDevice& d) { d.render_indexed_atom(atom); return ""; }, ""},
        {"render_atom", [&](RenderDevice& d) { d.render_atom(atom); return ""; }, ""},
        {"end_scene", [](RenderDevice& d) { d.end_scene(); return ""; }, ""},
        {"bind_custom_render_methods", [](RenderDevice& d) { d.bind_custom_render_methods(); return ""; }, ""},
        {"maintain_resources", [](RenderDevice& d) { d.maintain_resources(); return ""; }, ""},
        {"release_atom", [&](RenderDevice& d) { d.release_atom(&atom); return ""; }, ""},
        {"release_index_producer", [&](RenderDevice& d) { d.release_index_producer(&indices); return ""; }, ""},
        {"release_geometry_producer", [&](RenderDevice& d) { d.release_geometry_producer(&geometry); return ""; }, ""},
        {"release_texture", [&](RenderDevice& d) { d.release_texture(&target); return ""; }, ""},
        {"release_light", [](RenderDevice& d) { d.release_light(nullptr); return ""; }, ""},
        {"release_device", [](RenderDevice& d) { d.release_device(); return ""; }, ""},
        {"reserved_value", [](RenderDevice& d) { return std::to_string(d.reserved_value()); }, "0"},
        {"set_mode", [&](RenderDevice& d) { return std::to_string(d.set_mode(mode)); }, "0"},
        {"viewport", [](RenderDevice& d) { return pointer(d.viewport()); }, "null"},
        {"back_buffer_copy_texture", [](RenderDevice& d) { return pointer(d.back_buffer_copy_texture()); }, "null"},
        {"back_buffer_texture", [](RenderDevice& d) { return pointer(d.back_buffer_texture()); }, "null"},
        {"depth_stencil_texture", [](RenderDevice& d) { return pointer(d.depth_stencil_texture()); }, "null"},
        {"geometry_accessor", [&](RenderDevice& d) { return pointer(d.geometry_accessor(&geometry, &indices)); },
         "null"},
        {"read_render_target", [&](RenderDevice& d) { return std::to_string(d.read_render_target(&target, pixels)); },
         "0"},
        {"render_targets", [](RenderDevice& d) { return std::to_string(d.render_targets().size()); }, "0"},
        {"clear_color", [](RenderDevice& d) { return std::to_string(d.clear_color()); }, "0"},
        {"gamma_ramp", [&](RenderDevice& d) { d.gamma_ramp(&ramp); return std::to_string(ramp.red[7]); }, "7"},
        {"render_layers", [&](RenderDevice& d) { d.render_layers(layers); return std::to_string(layers.size()); },
         "5"},
        {"render_layer_count", [](RenderDevice& d) { return std::to_string(d.render_layer_count()); }, "0"},
        {"layer_callbacks_disabled", [](RenderDevice& d) { return std::to_string(d.layer_callbacks_disabled()); },
         "0"},
        {"culling_disabled", [](RenderDevice& d) { return std::to_string(d.culling_disabled()); }, "0"},
        {"world_render_count", [](RenderDevice& d) { return std::to_string(d.world_render_count()); }, "0"},
        {"statistic_counter_a", [](RenderDevice& d) { return std::to_string(d.statistic_counter_a()); }, "0"},
        {"statistic_counter_b", [](RenderDevice& d) { return std::to_string(d.statistic_counter_b()); }, "0"},
        {"texture_count", [](RenderDevice& d) { return std::to_string(d.texture_count()); }, "0"},
        {"texture_memory", [](RenderDevice& d) { return std::to_string(d.texture_memory()); }, "0"},
        {"reserved_count", [](RenderDevice& d) { return std::to_string(d.reserved_count()); }, "0"},
        {"buffer_memory", [](RenderDevice& d) { return std::to_string(d.buffer_memory()); }, "0"},
        {"resource_count", [](RenderDevice& d) { return std::to_string(d.resource_count()); }, "0"},
        {"immediate_mode", [](RenderDevice& d) { return std::to_string(d.immediate_mode()); }, "0"},
        {"wireframe", [](RenderDevice& d) { return std::to_string(d.wireframe()); }, "0"},
        {"present_frame", [](RenderDevice& d) { return std::to_string(d.present_frame()); }, "0"},
    };
    std::vector<std::unique_ptr<RenderDevice>> devices;
    devices.push_back(std::make_unique<EmptyRenderDevice>());
    devices.push_back(std::make_unique<NilRenderDevice>());
    for (const auto& device : devices) {
        for (const Row& row : rows) EXPECT_EQ(row.call(*device), row.answer) << row.operation;
    }
    // What the devices were handed is as it was.
    EXPECT_EQ(geometry.writes, 0);
    EXPECT_EQ(geometry.device_resource, nullptr);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_FALSE(target.drawn);
}

TEST(EmptyRenderDevice, OneSharedEmptyTargetTable) {
    EmptyRenderDevice first;
    NilRenderDevice second;
    const RenderTargetMap& table = first.render_targets();
    EXPECT_EQ(&table, &second.render_targets());
    first.set_render_targets(table);  // its own table: harmless
    EXPECT_TRUE(first.render_targets().empty());
}

TEST(RenderDevice, LeavesTheRenderSystemWhenDestroyed) {
    RenderSystem system("");
    auto device = std::make_unique<NilRenderDevice>();
    EmptyRenderDevice other;
    system.set_device(device.get());
    device.reset();
    EXPECT_EQ(system.device(), nullptr);
    // Another device going leaves the current one alone.
    system.set_device(&other);
    { NilRenderDevice passing; }
    EXPECT_EQ(system.device(), &other);
    system.set_device(nullptr);
}

TEST(Texture, PixelSizesAndFormatRecord) {
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{0, 1},  {9, 3},   {10, 4}, {11, 4}, {17, 8},
                                                           {18, 16}, {19, 4}, {26, 4}, {27, 0}, {-1, 0}};
    for (const auto& [code, bytes] : sizes) EXPECT_EQ(bytes_per_pixel(code), bytes) << code;
    EXPECT_EQ((TextureFormat{11, 256, 128}.byte_size()), 256 * 128 * 4);
    EXPECT_EQ((TextureFormat{11, -2, 128}.byte_size()), 0);
    SimpleRenderTarget target(script::idstring("glow"), 11, 64, 32);
    EXPECT_EQ(target.format(), (TextureFormat{11, 64, 32}));
    target.resize(8, 8);
    EXPECT_EQ(target.format(), (TextureFormat{11, 8, 8}));
}

}  // namespace
}  // namespace kvr
