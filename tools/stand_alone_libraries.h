// The global script libraries that torvan-script offers: those of the
// libraries it links (the engine's start-up up to XML). The script reference
// (script_reference.cpp) lists them from here, so that it says what the tool
// does; every other global library needs the engine.
#pragma once

#include "application/start_up.h"
#include "script/global_libraries.h"

namespace kvr::tools {

inline void offer_stand_alone_libraries(script::GlobalLibraries& libraries) {
    start_up<StartUpLibrary::xml>().offer_libraries(libraries);
}

}  // namespace kvr::tools
