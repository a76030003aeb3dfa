#include "render/render_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/line_object_3d.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/render_test_support.h"

namespace kvr {
namespace {

using test::RecordingDevice;

// Calls every operation the render system passes on, each with its own
// argument, and answers the lines a recording device would write.
std::vector<std::string> pass_everything(RenderSystem& system) {
    auto* texture = reinterpret_cast<Texture*>(0x10);
    auto* geometry = reinterpret_cast<GeometryProducer*>(0x20);
    auto* indices = reinterpret_cast<IndexProducer*>(0x30);
    auto* light = reinterpret_cast<Light*>(0x40);
    auto* atom = reinterpret_cast<RenderAtom*>(0x50);
    system.acquire_texture(texture);
    system.acquire_geometry_producer(geometry);
    system.acquire_index_producer(indices);
    system.acquire_light(light);
    system.release_texture(texture);
    system.release_geometry_producer(geometry);
    system.release_index_producer(indices);
    system.release_light(light);
    system.release_atom(atom);
    system.bind_custom_render_methods();
    return {RecordingDevice::line("acquire_texture", texture),
            RecordingDevice::line("acquire_geometry_producer", geometry),
            RecordingDevice::line("acquire_index_producer", indices),
            RecordingDevice::line("acquire_light", light),
            RecordingDevice::line("release_texture", texture),
            RecordingDevice::line("release_geometry_producer", geometry),
            RecordingDevice::line("release_index_producer", indices),
            RecordingDevice::line("release_light", light),
            RecordingDevice::line("release_atom", atom),
            RecordingDevice::line("bind_custom_render_methods", nullptr)};
}

TEST(RenderSystem, PassesOnOnlyWithADevice) {
    RenderSystem system("");
    RecordingDevice device;
    EXPECT_EQ(system.device(), nullptr);
    EXPECT_EQ(RenderSystem::current_device(), nullptr);
    pass_everything(system);  // nothing to reach, nothing breaks

    system.set_device(&device);
    EXPECT_EQ(RenderSystem::current_device(), &device);
    EXPECT_EQ(pass_everything(system), device.calls);

    device.calls.clear();
    system.set_device(nullptr);
    pass_everything(system);
    EXPECT_TRUE(device.calls.empty());
}

TEST(RenderSystem, DestroyedProducersAndTexturesAreReleased) {
    RenderSystem system("");
    RecordingDevice device;
    system.set_device(&device);
    // The lines are written while the objects live: a pointer to an ended
    // object may not even be read.
    std::vector<std::string> expected;
    {
        test::NumberedGeometry geometry(1);
        test::CountingIndices indices(3);
        test::FixedTexture texture({});
        expected = {RecordingDevice::line("release_texture", &texture),
                    RecordingDevice::line("release_index_producer", &indices),
                    RecordingDevice::line("release_geometry_producer", &geometry)};
    }
    EXPECT_EQ(device.calls, expected);
    system.set_device(nullptr);
}

TEST(RenderSystem, PublishesFiveDebugLineObjects) {
    for (LineObject3D* lines : debug_lines) EXPECT_EQ(lines, nullptr);
    {
        RenderSystem system("");
        for (int i = 0; i < RenderSystem::debug_line_count; ++i) {
            EXPECT_EQ(debug_lines[i], &system.debug_lines(i));
            EXPECT_TRUE(debug_lines[i]->accepts_lines);
        }
        EXPECT_NE(debug_lines[0], debug_lines[4]);
    }
    for (LineObject3D* lines : debug_lines) EXPECT_EQ(lines, nullptr);
}

TEST(RenderSystem, TemplatesThroughTheLibrary) {
    RenderSystem system("");
    EXPECT_EQ(system.find_render_template(script::idstring("GOURAUD")),
              RenderMethodLibrary::instance().find(script::idstring("GOURAUD")));
    EXPECT_NE(system.find_render_template(script::idstring("Halo")), nullptr);
    EXPECT_EQ(system.find_render_template(script::idstring("NoSuchTemplate")), nullptr);
    EXPECT_EQ(system.template_version(), RenderMethodLibrary::instance().version());
}

}  // namespace
}  // namespace kvr
