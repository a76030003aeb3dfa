#include "utility/system/system_hardware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kvr::platform {
namespace {

TEST(Hardware, PhysicalMemory) { EXPECT_GT(physical_memory_bytes(), std::uint64_t{64} << 20); }

// A DRM folder as sysfs lays it out: cards, their connectors and render nodes.
class DrmFolder : public ::testing::Test {
protected:
    void card(const std::string& name, const char* vendor, const char* device, const char* boot_vga,
              const char* vram = nullptr) {
        const std::string folder = name + "/device/";
        std::filesystem::create_directories(dir.path() / folder);
        if (vendor != nullptr) dir.write(folder + "vendor", vendor);
        if (device != nullptr) dir.write(folder + "device", device);
        if (boot_vga != nullptr) dir.write(folder + "boot_vga", boot_vga);
        if (vram != nullptr) dir.write(folder + "mem_info_vram_total", vram);
    }

    test::TempDir dir;
};

TEST_F(DrmFolder, TheBootDisplayElseTheFirstCard) {
    card("card2", "0x1002\n", "0x73bf\n", "0\n");
    card("card1", "0x10de\n", "0x2204\n", "1\n", "268435456\n");
    card("card1-HDMI-A-1", "0x9999\n", "0x9999\n", "1\n");
    card("renderD128", "0x9999\n", "0x9999\n", "1\n");
    card("card0", nullptr, nullptr, nullptr);
    GraphicsAdapterFacts facts;
    ASSERT_TRUE(default_graphics_adapter(facts, dir.path().string()));
    EXPECT_EQ(facts.vendor_id, 0x10DEu);
    EXPECT_EQ(facts.device_id, 0x2204u);
    EXPECT_EQ(facts.video_memory_bytes, 268435456u);

    std::filesystem::remove(dir.path() / "card1/device/boot_vga");
    card("card3", "0x8086\n", "0x1234\n", nullptr);
    ASSERT_TRUE(default_graphics_adapter(facts, dir.path().string()));
    EXPECT_EQ(facts.vendor_id, 0x10DEu);
    EXPECT_EQ(facts.device_id, 0x2204u);
}

TEST_F(DrmFolder, NoCardNoAnswer) {
    GraphicsAdapterFacts facts;
    facts.vendor_id = 7;
    EXPECT_FALSE(default_graphics_adapter(facts, dir.path().string()));
    card("card0", "garbage", "0x1234", "1");
    EXPECT_FALSE(default_graphics_adapter(facts, dir.path().string()));
    EXPECT_FALSE(default_graphics_adapter(facts, dir.file("missing")));
    EXPECT_EQ(facts.vendor_id, 7u);
}

TEST(Hardware, Cpuid) {
    std::uint32_t r[4] = {1, 1, 1, 1};
    cpuid(0, r);
#if defined(__x86_64__)
    ASSERT_TRUE(has_cpuid());
    char vendor[13] = {};
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    EXPECT_EQ(std::strlen(vendor), 12u);
    EXPECT_GE(r[0], 1u);
#else
    EXPECT_EQ(r[0], 0u);
#endif
}

}  // namespace
}  // namespace kvr::platform
