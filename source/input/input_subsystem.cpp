#include "input/input_subsystem.h"

#include <utility>

#include "application/context/context_settings.h"
#include "application/context/win32_window.h"
#include "input/input.h"
#include "input/input_libraries.h"
#include "script/subsystems.h"

namespace kvr {

InputSubsystem::InputSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

InputSubsystem::~InputSubsystem() = default;

void InputSubsystem::start(Stage stage) {
    if (stage != Stage::input) return;
    Win32Window* const window = subsystems_.find<Win32Window>();
    if (window == nullptr) return;
    input_ = Input::create(window->native_window().id(),
                           InputSettings{ContextSettings::instance().disable_windows_key()});
    offer_input_libraries(subsystems_.libraries(), *input_);
}

void InputSubsystem::use_input(std::unique_ptr<Input> input) { input_ = std::move(input); }

void InputSubsystem::stop(Stage stage) {
    if (stage == Stage::input) input_.reset();
}

void InputSubsystem::step(Phase phase, Frame&) {
    switch (phase) {
        case Phase::input: {
            Win32Window* const window = subsystems_.find<Win32Window>();
            if (window == nullptr) return;
            if (input_) {
                input_->take_window_input(window->typed_text(), window->key_events());
                input_->update();
            } else {
                window->typed_text().clear();
                window->key_events().clear();
            }
            break;
        }
        case Phase::triggers:
            if (input_) input_->run_triggers();
            break;
        case Phase::reset_input:
            if (input_) input_->reset();
            break;
        default: break;
    }
}

}  // namespace kvr
