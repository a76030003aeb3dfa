#include "application/platform_settings.h"

#include <limits>

#include "online/stats_block.h"
#include "script/interned_name.h"

namespace {

PhysicsBaseHooks physics_hooks;

// A size from a settings file: truncated, in range, NaN as 0.
std::int32_t pixels(float size) {
    if (!(size > -2147483648.0f)) return size < 0.0f ? std::numeric_limits<std::int32_t>::min() : 0;
    if (size >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(size);
}

}  // namespace

PhysicsBaseHooks set_physics_base_hooks(PhysicsBaseHooks hooks) {
    const PhysicsBaseHooks old = physics_hooks;
    physics_hooks = hooks;
    return old;
}

void init_havok_base_system() {
    if (physics_hooks.init_base_system != nullptr) physics_hooks.init_base_system();
}

void install_custom_havok_error() {
    if (physics_hooks.install_error_handler != nullptr) physics_hooks.install_error_handler();
}

PlatformSettings::PlatformSettings() : settings(std::make_unique<kvr::StatsBlock>()) {
    using kvr::script::interned;
    init_havok_base_system();
    install_custom_havok_error();
    const std::int32_t language = settings->add_value(interned<"language">(), kvr::StatsBlock::kind_string);
    const std::int32_t parental =
        settings->add_value(interned<"parental_control_setting">(), kvr::StatsBlock::kind_number);
    settings->register_members();
    settings->set_string_at(language, "English");
    settings->set_number_at(parental, 0.0f);
    settings->set_write_protected(true);
}

PlatformSettings::~PlatformSettings() {
    settings.reset();
    if (physics_hooks.shutdown_base_system != nullptr) physics_hooks.shutdown_base_system();
}

void PlatformSettings::apply_display_mode(float width, float height, std::int32_t refresh_rate,
                                          std::int32_t desktop_refresh_rate) {
    if (refresh_rate <= 0) refresh_rate = desktop_refresh_rate > 0 ? desktop_refresh_rate : fallback_refresh_rate;
    frame_period = 1.0f / static_cast<float>(refresh_rate);
    screen_width = pixels(width);
    screen_height = pixels(height);
}
