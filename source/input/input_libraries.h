// The global library of the input folder: "Input", the input system.
//
// The input system is the application's; it must outlive the set and the
// combined library it is registered in. Main thread only.
#pragma once

namespace kvr {
class Input;
namespace script {
class GlobalLibraries;
}  // namespace script

void offer_input_libraries(script::GlobalLibraries& libraries, Input& input);

}  // namespace kvr
