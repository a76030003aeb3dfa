// The application's registration (script/registry.h): the application, its
// localizer, silhouette texturizer and game viewports; the game's pause and
// the viewport kinds for scenes; the physics kit's base system for the
// platform settings (platform_settings.h); the application's own stages and
// phases (application_subsystem.h), which offer its global libraries
// (application_libraries.h).
#pragma once

namespace kvr {

class Registry;

void register_application_types(Registry& registry);

}  // namespace kvr
