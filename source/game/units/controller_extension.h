// The controller extension: binds an input controller to a unit and calls
// script callbacks when the controller's buttons are pressed or released.
//
// A "controller" element with a "name" makes a UED_UnitController; its
// units answer the method of that name with the extension object, whose
// members are "controller" (also "ctrlr"), "callbacks" (the list of one
// button index, made on first request), "clear_callbacks" and "pause".
// Each frame update of the unit queues, for every button pressed and then
// every button released this frame, the calls of that button's list with
// (index, pressed, control name), and runs them once both lists are walked.
//
// The bound controller is held as a script value, so a controller that the
// input system destroys leaves the extension silent, not dangling; the
// empty controller (no controls) stands for none. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "game/units/extension.h"
#include "script/class.h"
#include "script/deferred_call.h"

namespace kvr {

class InputController;
namespace script {
class ScriptVector;
}  // namespace script

class UED_UnitController : public UE_Description {
public:
    // Valid when "name" is present and a valid name; otherwise reported
    // through error_in_xml.
    explicit UED_UnitController(const XMLNode& element);

    UnitExtension* create_extension(Unit* unit) override;
    bool is_method() const override { return true; }
    idstring member_name() const override { return name_; }

private:
    idstring name_;
};

class UE_UnitController : public Class<UE_UnitController, UnitExtension, script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0x347b6cb5;
    static constexpr std::string_view script_name = "UE_UnitController";
    static void register_members(script::MemberSet& set);  // controller_extension_members.cpp

    UE_UnitController(Unit* unit, UE_Description* description);
    ~UE_UnitController() override;

    // The extension object itself, whatever the arguments.
    script::ScriptValue call(script::ArgumentList& arguments) override;
    bool answers_calls() const override { return true; }
    void update() override;
    UE_UnitController* unit_controller() override { return this; }

    // The bound controller; the empty controller when none (or when the
    // bound one was destroyed).
    InputController* controller() const;
    // Null binds the empty controller.
    void set_controller(InputController* controller);
    // The button's list, made empty on first request; null for a negative
    // index.
    script::ScriptVector* callbacks(int button);
    void clear_callbacks();
    bool paused() const { return paused_; }
    void set_paused(bool paused) { paused_ = paused; }

private:
    void queue_callbacks(std::int32_t button, bool pressed, InputController& controller);

    script::ScriptValue self_;
    script::ScriptValue controller_;  // void: the empty controller
    // By button index: a script may ask for any index, and only the lists
    // asked for take room.
    std::map<std::int32_t, std::unique_ptr<script::ScriptVector>> callbacks_;
    bool paused_ = false;
    script::DeferredCallQueue queue_;
};

}  // namespace kvr
