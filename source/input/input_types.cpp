#include "input/input_types.h"

#include "input/input.h"
#include "input/input_controller.h"
#include "input/input_subsystem.h"
#include "input/virtual_controller.h"
#include "input/win32_game_controller.h"
#include "input/win32_mouse.h"
#include "script/registry.h"

namespace kvr {

void register_input_types(Registry& registry) {
    registry.add_class<InputController>();
    registry.add_class<Input>();
    registry.add_class<VirtualController>();
    registry.add_class<Win32Mouse>();
    registry.add_class<Win32GameController>();
    registry.add_subsystem<InputSubsystem>({Stage::input}, {Phase::input, Phase::triggers, Phase::reset_input});
}

}  // namespace kvr
