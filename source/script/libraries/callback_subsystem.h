// The timed-callback lists that the frame updates (timed_callbacks.h):
// "running" moves with the game step while the game runs, "paused" with the
// main step while it is paused, "both" with the main step in either state.
//
// Stage callback_lists makes the three lists, not script-owned; stopping it
// deletes them (they hold script values, and the stage comes after the
// script runtime's, so they go first). A level load empties them, then
// every script vector, list and map made with the level-scoped flag.
// Main thread only.
#pragma once

#include <array>
#include <memory>

#include "script/subsystem.h"

namespace kvr {

class Subsystems;

namespace script {
class ScriptTCList;
}  // namespace script

class CallbackSubsystem final : public Subsystem {
public:
    explicit CallbackSubsystem(Subsystems& subsystems);
    ~CallbackSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    void make_lists();
    void release();

    // Null before they are made (or after stop).
    script::ScriptTCList* running() const { return running_.get(); }
    script::ScriptTCList* paused() const { return paused_.get(); }
    script::ScriptTCList* both() const { return both_.get(); }
    // running, paused, both.
    std::array<script::ScriptTCList*, 3> lists() const { return {running_.get(), paused_.get(), both_.get()}; }

private:
    std::unique_ptr<script::ScriptTCList> running_;
    std::unique_ptr<script::ScriptTCList> paused_;
    std::unique_ptr<script::ScriptTCList> both_;
};

}  // namespace kvr
