#include "input/input_libraries.h"

#include "input/input.h"
#include "script/global_libraries.h"

namespace kvr {

void offer_input_libraries(script::GlobalLibraries& libraries, Input& input) { libraries.offer("Input", input); }

}  // namespace kvr
