// The platform settings: the application's first member.
//
// PlatformSettings holds the settings block that scripts see as the global
// library "PlatformSettings" ("language" "English", "parental_control_setting"
// 0; locked and write-protected, so neither scripts nor anyone else add
// values or write through set_value), the frame period and the screen size.
// The start-up and every display-mode change set the last three through
// apply_display_mode.
//
// Building it also starts the physics kit's base system through two hooks,
// in this order: the base start, then the kit's error handler; destroying it
// stops the base system through a third, after its block is gone. The
// application's registration installs them with the physics library's
// (set_physics_base_hooks, application_types.cpp), so the kit runs while an
// application made after start-up lives; until then they do nothing.
//
// The object owns its block. Nothing here fails. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace kvr {
class StatsBlock;
}

// The physics kit's start, called by the PlatformSettings constructor.
struct PhysicsBaseHooks {
    void (*init_base_system)() = nullptr;
    void (*install_error_handler)() = nullptr;
    void (*shutdown_base_system)() = nullptr;
};
// Replaces both hooks (a null member does nothing); answers the old ones.
PhysicsBaseHooks set_physics_base_hooks(PhysicsBaseHooks hooks);
// Start the kit's base system (memory, streams, console, error reporting)
// and install the program's own error handler of the kit, through the hooks.
void init_havok_base_system();
void install_custom_havok_error();

class PlatformSettings {
public:
    // Seconds per displayed frame before a display mode is set.
    static constexpr float default_frame_period = 1.0f / 60.0f;
    // What a display without a known refresh rate is taken to run at.
    static constexpr std::int32_t fallback_refresh_rate = 60;

    PlatformSettings();
    PlatformSettings(const PlatformSettings&) = delete;
    PlatformSettings& operator=(const PlatformSettings&) = delete;
    ~PlatformSettings();

    // A display mode is in use: the frame period becomes 1 / its refresh
    // rate and the screen size its resolution, truncated. A rate of 0 or
    // below (a settings file without one) takes the desktop's rate, and
    // when that is unknown too, 60.
    void apply_display_mode(float width, float height, std::int32_t refresh_rate, std::int32_t desktop_refresh_rate);

    // Owned; never null.
    std::unique_ptr<kvr::StatsBlock> settings;
    float frame_period = default_frame_period;
    std::int32_t screen_width = 640;
    std::int32_t screen_height = 480;
};
