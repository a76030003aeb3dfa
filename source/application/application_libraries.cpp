#include "application/application_libraries.h"

#include <memory>

#include "application/localizer.h"
#include "application/silhouette_texturizer.h"
#include "script/global_libraries.h"

void offer_application_libraries(kvr::script::GlobalLibraries& libraries,
                                    kvr::RenderDevice* render_device) {
    libraries.offer("Localizer", Localizer::instance());
    if (render_device != nullptr)
        libraries.offer("SilhouetteTexturizer",
                        libraries.keep(std::make_unique<SilhouetteTexturizer>(*render_device)));
}
