// The global libraries of the script libraries: "Math", "C_Containers" and
// "Containers" (one object under both names), "TimerManager" (the program's
// timer manager) and "Utility".
#pragma once

namespace kvr::script {

class GlobalLibraries;

void offer_script_libraries(GlobalLibraries& libraries);

}  // namespace kvr::script
