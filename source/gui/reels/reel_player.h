// Players of frames: the interface through which actions, triggers and
// scripts drive anything that plays (a movie's reel, a sprite's, a video),
// and the reel player, which walks a reel and runs the actions of each
// frame it reaches.
//
// Commands only change the player's state; frames run in start and update.
// Each update step either takes a pending jump (running the frame jumped
// to) or, while playing, moves one frame forwards or backwards and runs
// that frame; then a target that the current frame has reached stops the
// player. Playing never stops or wraps at the ends of the reel: frames
// outside it run nothing. A target is compared after each move, so one
// equal to the current frame is passed over. Labels the reel lacks change
// nothing.
//
// The player never owns its reel. It is a member of the element it runs
// for, so an action whose script destroys that element ends the player's
// work at once: start, update and run_frame then answer false, having
// touched nothing after the action. Main thread only; nothing here throws
// but what the frame actions throw.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/reels/frame_action.h"
#include "utility/text/idstring.h"

namespace kvr::script {
class ScriptValue;
using ArgumentList = std::vector<ScriptValue>;
}  // namespace kvr::script

namespace kvr::gui {

class AbstractPlayer {
public:
    virtual ~AbstractPlayer() = default;
    virtual void play(bool /*backwards*/) {}
    virtual void pause() {}
    virtual void rewind() {}
    virtual void goto_label(script::idstring /*label*/) {}
    virtual void goto_frame(std::int32_t /*frame*/) {}
    virtual void play_to_label(script::idstring /*label*/) {}
    virtual void play_to_frame(std::int32_t /*frame*/) {}
    virtual void play_back_to_label(script::idstring /*label*/) {}
    virtual void play_back_to_frame(std::int32_t /*frame*/) {}
    virtual void play_by(std::int32_t /*delta*/) {}
    // The reel it plays; null for a player of no reel (a video).
    virtual const Reel* reel() const { return nullptr; }
};

class ReelPlayer : public AbstractPlayer {
public:
    ReelPlayer(const Reel& reel, ActionContext context) : reel_(&reel), context_(context) {}

    void play(bool backwards) override;
    void pause() override;
    void rewind() override { goto_frame(0); }
    void goto_label(script::idstring label) override;
    void goto_frame(std::int32_t frame) override;
    void play_to_label(script::idstring label) override;
    void play_to_frame(std::int32_t frame) override;
    void play_back_to_label(script::idstring label) override;
    void play_back_to_frame(std::int32_t frame) override;
    void play_by(std::int32_t delta) override;
    const Reel* reel() const override { return reel_; }

    // Frame 0, playing (the direction kept), no target; frame 0 runs.
    // False when its element was destroyed (see above).
    bool start();
    // `ticks` steps (see above).
    bool update(std::int32_t ticks);
    // Runs the frame's actions when the reel has the frame.
    bool run_frame(std::int32_t frame);

    std::int32_t current_frame() const { return current_; }
    bool playing() const { return playing_; }
    bool backwards() const { return backwards_; }
    bool running_to_target() const { return run_to_target_; }
    const ActionContext& context() const { return context_; }

private:
    const Reel* reel_;
    ActionContext context_;
    std::int32_t current_ = 0;
    bool jump_pending_ = false;
    std::int32_t jump_frame_ = 0;
    std::int32_t target_ = 0;
    bool run_to_target_ = false;
    bool playing_ = false;
    bool backwards_ = false;
};

// What a script's frame argument asks of a player: a number is a frame
// (truncated towards zero), anything else names a label; none does nothing.
enum class FrameSeek { go_to, play_to, play_back_to };
void seek_frame(AbstractPlayer& player, FrameSeek seek, const script::ArgumentList& arguments);

}  // namespace kvr::gui
