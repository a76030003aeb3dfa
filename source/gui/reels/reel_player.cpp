#include "gui/reels/reel_player.h"

#include "script/number_classes.h"
#include "script/script_value.h"
#include "script/script_warning.h"
#include "utility/math/saturated.h"
#include "utility/text/near_name.h"

namespace kvr::gui {

namespace {

// The frame of the label; a label the reel lacks is said, and is -1.
std::int32_t labelled_frame(const Reel& reel, script::idstring label) {
    const std::int32_t frame = reel.label_frame(label);
    if (frame >= 0) return frame;
    std::vector<std::string_view> known;
    for (const auto& [name, unused] : reel.labels()) known.push_back(name.text());
    script::warn("GUI", "No frame label \"" + label.text() + "\" in the reel; it stays where it is" +
                            did_you_mean(label.text(), known));
    return -1;
}

}  // namespace

void ReelPlayer::play(bool backwards) {
    playing_ = true;
    run_to_target_ = false;
    backwards_ = backwards;
}

void ReelPlayer::pause() {
    playing_ = false;
    run_to_target_ = false;
}

void ReelPlayer::goto_label(script::idstring label) {
    const std::int32_t frame = labelled_frame(*reel_, label);
    if (frame >= 0) goto_frame(frame);
}

void ReelPlayer::goto_frame(std::int32_t frame) {
    jump_pending_ = true;
    jump_frame_ = frame;
    run_to_target_ = false;
}

void ReelPlayer::play_to_label(script::idstring label) {
    const std::int32_t frame = labelled_frame(*reel_, label);
    if (frame >= 0) play_to_frame(frame);
}

void ReelPlayer::play_to_frame(std::int32_t frame) {
    playing_ = true;
    target_ = frame;
    run_to_target_ = true;
    backwards_ = false;
}

void ReelPlayer::play_back_to_label(script::idstring label) {
    const std::int32_t frame = labelled_frame(*reel_, label);
    if (frame >= 0) play_back_to_frame(frame);
}

void ReelPlayer::play_back_to_frame(std::int32_t frame) {
    playing_ = true;
    target_ = frame;
    run_to_target_ = true;
    backwards_ = true;
}

void ReelPlayer::play_by(std::int32_t delta) {
    if (delta > 0) {
        // Frame numbers come from files and scripts: moves stop at the
        // ends of the range (frames there run nothing either way).
        play_to_frame(saturated_add(current_, delta));
    } else {
        play_back_to_frame(saturated_add(current_, delta));
    }
}

bool ReelPlayer::start() {
    run_to_target_ = false;
    current_ = 0;
    playing_ = true;
    return run_frame(0);
}

bool ReelPlayer::run_frame(std::int32_t frame) {
    const auto& frames = reel_->frames();
    if (frame < 0 || static_cast<std::size_t>(frame) >= frames.size()) return true;
    // The element owns this player: the actions run with a copy of the
    // context and stop with the element, before anything of the player is
    // touched again. An action may make objects whose creation reads this
    // frame's list; it never changes the list itself (the reel is the
    // definition's).
    const ActionContext context = context_;
    return run_actions(frames[static_cast<std::size_t>(frame)], context);
}

bool ReelPlayer::update(std::int32_t ticks) {
    for (std::int32_t i = 0; i < ticks; ++i) {
        if (jump_pending_) {
            current_ = jump_frame_;
            // Cleared before the frame runs: a jump its actions ask for
            // takes the next step.
            jump_pending_ = false;
            if (!run_frame(current_)) return false;
        } else if (playing_) {
            current_ = saturated_add(current_, backwards_ ? -1 : 1);  // past the ends: stays there
            if (!run_frame(current_)) return false;
        }
        if (run_to_target_ && current_ == target_) {
            run_to_target_ = false;
            playing_ = false;
        }
    }
    return true;
}

void seek_frame(AbstractPlayer& player, FrameSeek seek, const script::ArgumentList& arguments) {
    if (arguments.empty()) return;
    const script::ScriptValue& first = arguments.front();
    if (first.class_index() == script::detail::number_class_index) {
        const std::int32_t frame = script::number_to_int32(first.to_number());
        switch (seek) {
            case FrameSeek::go_to:
                player.goto_frame(frame);
                break;
            case FrameSeek::play_to:
                player.play_to_frame(frame);
                break;
            case FrameSeek::play_back_to:
                player.play_back_to_frame(frame);
                break;
        }
        return;
    }
    const script::idstring label(first.to_string());
    switch (seek) {
        case FrameSeek::go_to:
            player.goto_label(label);
            break;
        case FrameSeek::play_to:
            player.play_to_label(label);
            break;
        case FrameSeek::play_back_to:
            player.play_back_to_label(label);
            break;
    }
}

}  // namespace kvr::gui
