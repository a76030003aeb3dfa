// The input library's registration (script/registry.h): controllers of
// every kind and the input system. The "Input" library is the input system
// itself, offered by whoever makes it (input_libraries.h).
#pragma once

namespace kvr {

class Registry;

void register_input_types(Registry& registry);

}  // namespace kvr
