// The application's registration (script/registry.h): the application, its
// system information, localizer, silhouette texturizer and game viewports.
// Its global libraries need the render device, so the application offers
// them when it has one (application_libraries.h).
#pragma once

namespace kvr {

class Registry;

void register_application_types(Registry& registry);

}  // namespace kvr
