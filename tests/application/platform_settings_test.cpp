#include "application/platform_settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "online/stats_block.h"
#include "script/value_test_support.h"

namespace {

using kvr::StatsBlock;
using kvr::script::idstring;

std::string physics_calls;

// Installs recording hooks for the test's scope.
class PhysicsHooks {
public:
    PhysicsHooks()
        : old_(set_physics_base_hooks({[] { physics_calls += "base "; }, [] { physics_calls += "errors "; },
                                       [] { physics_calls += "stop "; }})) {
        physics_calls.clear();
    }
    PhysicsHooks(const PhysicsHooks&) = delete;
    PhysicsHooks& operator=(const PhysicsHooks&) = delete;
    ~PhysicsHooks() { set_physics_base_hooks(old_); }

private:
    PhysicsBaseHooks old_;
};

TEST(PlatformSettings, TheDefaultsInAWriteProtectedBlock) {
    const PhysicsHooks hooks;
    auto made = std::make_unique<PlatformSettings>();
    PlatformSettings& platform = *made;
    EXPECT_EQ(physics_calls, "base errors ");
    EXPECT_EQ(std::bit_cast<std::uint32_t>(platform.frame_period), 0x3C888889u);
    EXPECT_EQ(platform.screen_width, 640);
    EXPECT_EQ(platform.screen_height, 480);

    StatsBlock& block = *platform.settings;
    ASSERT_EQ(block.value_count(), 2);
    EXPECT_EQ(block.get_string(idstring("language")), "English");
    EXPECT_EQ(block.value_type_at(1), StatsBlock::kind_number);
    EXPECT_EQ(block.get_number(idstring("parental_control_setting")), 0.0f);
    EXPECT_TRUE(block.write_protected());
    EXPECT_EQ(block.add_value(idstring("video_widescreen"), StatsBlock::kind_boolean), -1);

    // Scripts neither write nor add.
    const kvr::script::ScriptValue value = block.make_value();
    kvr::script::ArgumentList write{kvr::script::test::num(0), kvr::script::test::str("German")};
    value.get_member(idstring("set_value"), true).call(write);
    EXPECT_EQ(block.get_string(idstring("language")), "English");
    kvr::script::ArgumentList none;
    EXPECT_TRUE(value.get_member(idstring("write_protected"), true).call(none).to_bool());
    made.reset();
    EXPECT_EQ(physics_calls, "base errors stop ");
}

TEST(PlatformSettings, WithoutPhysicsHooksNothingIsStarted) {
    const PhysicsBaseHooks old = set_physics_base_hooks({});
    PlatformSettings platform;
    EXPECT_EQ(platform.settings->value_count(), 2);
    set_physics_base_hooks(old);
}

TEST(PlatformSettings, DisplayModeGivesFramePeriodAndScreenSize) {
    struct Case {
        float width, height;
        std::int32_t refresh, desktop;
        float period;
        std::int32_t screen_width, screen_height;
    };
    const Case cases[] = {
        {1024.9f, 768.2f, 85, 60, 1.0f / 85, 1024, 768},
        {800, 600, 0, 75, 1.0f / 75, 800, 600},  // no rate in the settings: the desktop's
        {800, 600, 0, 0, 1.0f / 60, 800, 600},   // neither known
        {800, 600, -5, 0, 1.0f / 60, 800, 600},
        {NAN, 1e20f, 60, 60, 1.0f / 60, 0, 2147483647},
    };
    for (const Case& c : cases) {
        PlatformSettings platform;
        platform.apply_display_mode(c.width, c.height, c.refresh, c.desktop);
        EXPECT_EQ(platform.frame_period, c.period) << c.refresh << " " << c.desktop;
        EXPECT_EQ(platform.screen_width, c.screen_width);
        EXPECT_EQ(platform.screen_height, c.screen_height);
    }
}

}  // namespace
