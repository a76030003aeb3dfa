#include "script/libraries/callback_subsystem.h"

#include "script/libraries/script_list.h"
#include "script/libraries/script_map.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timed_callbacks.h"

namespace kvr {

CallbackSubsystem::CallbackSubsystem(Subsystems&) {}

CallbackSubsystem::~CallbackSubsystem() { release(); }

void CallbackSubsystem::start(Stage stage) {
    if (stage == Stage::callback_lists) make_lists();
}

void CallbackSubsystem::stop(Stage stage) {
    if (stage == Stage::callback_lists) release();
}

void CallbackSubsystem::step(Phase phase, Frame& frame) {
    switch (phase) {
        case Phase::callbacks:
            if (running_ == nullptr) return;
            if (frame.paused) {
                paused_->update(frame.main_step);
            } else {
                running_->update(frame.game_step);
            }
            both_->update(frame.main_step);
            break;
        case Phase::reset_callbacks:
            for (script::ScriptTCList* list : lists()) {
                if (list != nullptr) list->clear();
            }
            break;
        case Phase::reset_containers:
            script::ScriptVector::clear_flagged_instances();
            script::ScriptList::clear_flagged_instances();
            script::ScriptMap::clear_flagged_instances();
            break;
        default: break;
    }
}

void CallbackSubsystem::make_lists() {
    running_ = std::make_unique<script::ScriptTCList>(false);
    paused_ = std::make_unique<script::ScriptTCList>(false);
    both_ = std::make_unique<script::ScriptTCList>(false);
}

void CallbackSubsystem::release() {
    running_.reset();
    paused_.reset();
    both_.reset();
}

}  // namespace kvr
