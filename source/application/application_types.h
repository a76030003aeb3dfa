// The application's registration (script/registry.h): the application, its
// system information, localizer, silhouette texturizer and game viewports;
// the game's pause for scenes; the physics kit's base system for the
// platform settings (platform_settings.h).
// Its global libraries need the render device, so the application offers
// them when it has one (application_libraries.h).
#pragma once

namespace kvr {

class Registry;

void register_application_types(Registry& registry);

}  // namespace kvr
