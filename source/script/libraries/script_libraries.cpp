#include "script/libraries/script_libraries.h"

#include <memory>

#include "script/global_libraries.h"
#include "script/libraries/containers_library.h"
#include "script/libraries/math_library.h"
#include "script/libraries/script_utility.h"
#include "script/libraries/timer_manager.h"

namespace kvr::script {

void offer_script_libraries(GlobalLibraries& libraries) {
    libraries.offer("Math", libraries.keep(std::make_unique<MathLibrary>()));
    ContainersLibrary& containers = libraries.keep(std::make_unique<ContainersLibrary>());
    libraries.offer("C_Containers", containers);
    libraries.offer("Containers", containers);
    libraries.offer("TimerManager", TimerManager::instance());
    libraries.offer("Utility", libraries.keep(std::make_unique<ScriptUtility>()));
}

}  // namespace kvr::script
