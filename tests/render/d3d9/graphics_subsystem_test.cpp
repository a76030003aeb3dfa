// The graphics subsystem's teardown steps and a device of another kind.
#include "render/d3d9/graphics_subsystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "online/stats_block.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "script/registry.h"
#include "script/subsystems.h"
#include "support/data_tree.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using script::ScriptValue;

// A running set of no subsystems, which the graphics are made with.
struct NoSubsystems {
    Registry registry;
    Subsystems subsystems{registry, {}};
};

// What holds script values, or points at the stats' block, is let go while
// the device and the environment still exist, so that neither is left
// pointing at freed memory; the device goes before the environment and the
// render system.
TEST(GraphicsSubsystem, TeardownLetsGoOfScriptValuesThenTheDeviceThenTheRest) {
    StatsBlock render_settings;
    NoSubsystems none;
    GraphicsSubsystem graphics(none.subsystems);
    graphics.make_texture_database();
    graphics.make_device(&render_settings);
    graphics.set_render_info(ScriptValue::from_number(1.0f));
    graphics.display_modes().push_back(ScriptValue::from_number(2.0f));
    wd3d::D3DRenderDevice* const device = graphics.d3d_device();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->render_info_list, graphics.render_info_list());
    ASSERT_EQ(graphics.environment()->render_settings, &render_settings);

    graphics.release_script_values();
    EXPECT_EQ(device->render_info_list, nullptr);
    EXPECT_EQ(graphics.render_info_list(), nullptr);
    EXPECT_TRUE(graphics.render_info().is_void());
    EXPECT_TRUE(graphics.display_modes().empty());
    EXPECT_EQ(graphics.environment()->render_settings, nullptr);
    EXPECT_EQ(graphics.device(), device);

    graphics.release_device();
    EXPECT_EQ(graphics.device(), nullptr);
    EXPECT_EQ(graphics.d3d_device(), nullptr);
    EXPECT_EQ(graphics.render_system()->device(), nullptr);
    EXPECT_EQ(RenderingEnvironment::instance(), graphics.environment());

    graphics.release();
    EXPECT_EQ(RenderingEnvironment::instance(), nullptr);
    EXPECT_EQ(RenderSystem::instance(), nullptr);
    EXPECT_EQ(graphics.texture_database(), nullptr);
}

TEST(GraphicsSubsystem, AnotherDeviceHasNoDirect3DView) {
    NoSubsystems none;
    GraphicsSubsystem graphics(none.subsystems);
    graphics.make_device(nullptr);
    auto made = std::make_unique<EmptyRenderDevice>();
    RenderDevice* const device = made.get();
    graphics.use_device(std::move(made));
    EXPECT_EQ(graphics.device(), device);
    EXPECT_EQ(graphics.d3d_device(), nullptr);
    EXPECT_EQ(graphics.render_system()->device(), device);
    EXPECT_EQ(graphics.render_caps(), nullptr) << "no \"RenderCaps\" without the Direct3D device";
    graphics.set_render_info(ScriptValue::from_number(1.0f));
    EXPECT_NE(graphics.render_info_list(), nullptr) << "the list is kept all the same";
}

// A data folder on read-only media: every write fails as the system says.
class ReadOnlyDisk final : public DiskFileSystem {
public:
    using DiskFileSystem::DiskFileSystem;
    Archive open(const std::string& path, const std::string& mode) override {
        if (mode.find_first_of("wa+") != std::string::npos) throw ErrorWithCStack("Read-only file system");
        return DiskFileSystem::open(path, mode);
    }
};

// An unusable settings file that cannot be written anew: the run ends with
// that failure alone, not after a line that says it is written.
TEST(GraphicsSubsystem, SettingsThatCannotBeWrittenAnewSayOnlyTheFailure) {
    test::DataTree data;
    data.write("data/settings/renderer_settings.xml", "<renderer_config><d3d_device");
    wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
        displays.push_back({"Card", "d", {{800, 600, 60}}});
        return true;
    });
    ReadOnlyDisk disk{data.root()};
    VirtualFileSystem files;
    files.mount("/", &disk, false);
    NoSubsystems none;
    GraphicsSubsystem graphics(none.subsystems);
    StatsBlock render_settings;
    testing::internal::CaptureStderr();
    std::string failure;
    try {
        graphics.read_display_settings("\\data\\settings\\renderer_settings.xml", render_settings);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failure.rfind("[Application] Cannot write \\data\\settings\\renderer_settings.xml", 0), 0u)
        << failure;
    EXPECT_EQ(said.find("written anew"), std::string::npos) << said;
    wd3d::set_display_source({});
}

}  // namespace
}  // namespace kvr
