// The input subsystem: the input system over the program's main window
// (input.h), and the "Input" library and its kin.
//
// Stage input makes the input system when the program provides a main
// window (application/context/win32_window.h), with the context's Windows
// key setting, and offers its libraries; without a window there is none.
// Phases: each frame the window's typed text and edit keys go to the input
// system and every controller updates (without an input system the window's
// text and keys are dropped); later the fired triggers run; a level load
// resets it. Stopping the stage deletes it (its triggers hold script
// values). Main thread only.
#pragma once

#include <memory>

#include "script/subsystem.h"

namespace kvr {

class Input;
class Subsystems;

class InputSubsystem final : public Subsystem {
public:
    explicit InputSubsystem(Subsystems& subsystems);
    ~InputSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // Null without a window (or after stop).
    Input* input() const { return input_.get(); }
    // Puts another input system in place (tests drive fake devices).
    void use_input(std::unique_ptr<Input> input);

private:
    Subsystems& subsystems_;
    std::unique_ptr<Input> input_;
};

}  // namespace kvr
