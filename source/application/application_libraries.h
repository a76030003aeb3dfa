// The global libraries of the application folder: "Localizer" (the
// process-wide localizer) and, when a render device is given,
// "SilhouetteTexturizer" over it.
//
// The set owns the texturizer; the localizer outlives it. The device must
// outlive the set. Main thread only.
#pragma once

namespace kvr {
class RenderDevice;
namespace script {
class GlobalLibraries;
}  // namespace script
}  // namespace kvr

void offer_application_libraries(kvr::script::GlobalLibraries& libraries,
                                    kvr::RenderDevice* render_device);
