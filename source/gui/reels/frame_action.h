// Frame actions and reels as a movie file writes them: the small commands
// that frames, trigger bodies, button state lists and video lists hold, and
// the numbered frames of a reel with their labels. They are read here and
// run with an ActionContext (frame_action_run.cpp): the movie they run in
// and the element they run for.
//
// Object actions act on the object at `object` (relative to the context
// element), on every descendant of `children_of`, or, with neither, on the
// context element's own object. A target of another class or a missing
// player make the action do nothing. A name the action gives that names
// nothing when it runs (a path with a part that is neither an object there
// nor a definition of the movie, a trigger path that finds no trigger, a
// frame label its reel lacks) makes it do nothing too, and is said once for
// the action and its copies, at the movie file's line that wrote it:
//
//     [GUI] \data\gui\title.xml(12): object="titel" names no object or definition of the movie "title"; the
//     place action does nothing (did you mean title?)
//
// A set action keeps one value and one presence bit per attribute: only
// what the element gave is applied later. Tween keys are read like "place"
// and, through the reel's TweenBuilder, become one place action per frame
// between an opening key and the closing key of the same target, attributes
// and material.
//
// Main thread only; nothing here throws but a reel that would grow beyond
// max_frames and a movie file that would make more than its MovieBudget
// allows (MovieLimitError with the element's file and line).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utility/math/color.h"
#include "utility/math/math_types.h"
#include "utility/system/error.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

namespace kvr {
class XMLNode;
}
namespace kvr::script {
class ScriptValue;
}

namespace kvr::gui {

class AbstractPlayer;
class Movie;
class NamespaceElement;
class Object;

// What a frame action runs with: its movie and the element it runs for.
struct ActionContext {
    Movie* movie = nullptr;
    NamespaceElement* element = nullptr;
};

// A reel too long to hold, or a movie file that makes more than it may: the
// movie that has it cannot be read.
class MovieLimitError : public ErrorWithCStack {
public:
    using ErrorWithCStack::ErrorWithCStack;
};

// What one movie file may make: its frames (skipped ones too), the actions
// of its frames, tweens, triggers, buttons and videos, its tables' columns
// and what a button's "uses" copies, together at most `allowance` and
// `per_byte` more for each byte the file was read from. A few bytes can ask
// for very many of them ("skip", a tween's span, "columns", "uses"), so the
// readers spend before they make anything.
//
// While a Current lives, its budget is the one the readers spend from;
// outside any, spending takes nothing (main thread only).
class MovieBudget {
public:
    static constexpr std::int64_t allowance = std::int64_t{1} << 16;
    static constexpr std::int64_t per_byte = 16;

    explicit MovieBudget(std::uint64_t file_bytes);

    std::int64_t limit() const { return limit_; }
    std::int64_t left() const { return limit_ - spent_; }

    // Takes `count` from the current budget; when fewer are left, takes
    // nothing and throws MovieLimitError naming the node's file and line.
    static void spend(std::int64_t count, const XMLNode& node);

    class Current {
    public:
        explicit Current(MovieBudget& budget);
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;
        ~Current();

    private:
        MovieBudget* previous_;
    };

private:
    std::int64_t limit_;
    std::int64_t spent_ = 0;
};

class FrameAction {
public:
    virtual ~FrameAction() = default;
    virtual void load(const XMLNode& /*node*/) {}
    virtual void preload() {}
    virtual std::unique_ptr<FrameAction> clone() const = 0;
    virtual void execute(const ActionContext& /*context*/) {}
    // The element name the action was read from.
    script::idstring kind;

    // Where each name attribute was written, shared with the action's
    // copies, and whether its mistake was said.
    struct NamePlace {
        script::idstring attribute;
        DataPlace place;
        bool said = false;
    };
    struct NamePlaces {
        std::vector<NamePlace> entries;
    };

protected:
    // Keeps where the attribute was written, when the element gives it.
    void keep_place(const XMLNode& node, script::idstring attribute);
    // Says, once, that the attribute's path names nothing when looked up
    // from `start` (null: the movie) in the context's movie, naming the
    // part of the path that names nothing; nothing when each part names an
    // object or a definition (the lookup failed otherwise). `follows` says
    // what comes of it, by default that the action does nothing.
    void say_unnamed(const ActionContext& context, script::idstring attribute, std::string_view path,
                     NamespaceElement* start, std::string_view follows = {}) const;
    // Says, once, what is wrong with the attribute's value: `what` after
    // its place, with the nearest of `known`.
    void say_at(script::idstring attribute, std::string_view what,
                const std::vector<std::string_view>& known = {}, std::string_view value = {}) const;

private:
    NamePlace* place_of(script::idstring attribute) const;
    std::shared_ptr<NamePlaces> places_;
};

using ActionList = std::vector<std::unique_ptr<FrameAction>>;

// Runs the actions in order for the context's element. An action's scripts
// may destroy that element (a button, a sprite, a trigger's caller) or end
// the movie: the list then stops there, answering false. For an element or
// movie that ended already it runs nothing.
bool run_actions(const ActionList& actions, const ActionContext& context);

// Copies every action through its clone.
ActionList clone_actions(const ActionList& actions);

template <typename T, typename Base>
class ClonedAction : public Base {
public:
    std::unique_ptr<FrameAction> clone() const override {
        return std::make_unique<T>(static_cast<const T&>(*this));
    }
};

class ObjectAction : public FrameAction {
public:
    void load(const XMLNode& node) override;
    // Applies the action to each target (see above).
    void execute(const ActionContext& context) override;
    virtual void apply_to_object(const ActionContext& /*context*/, Object& /*target*/) {}
    script::idstring object;
    script::idstring children_of;
};

// The player actions: "rewind", "pause", "goto_frame", "play_to_frame".
class PlayerAction : public ObjectAction {
public:
    void load(const XMLNode& node) override;
    // The player of the target object (`object` only): a context element
    // or target without an object stands for the movie's own reel.
    void execute(const ActionContext& context) override;
    virtual void drive(AbstractPlayer& player) const = 0;
    // The frame label the action moves to, and the attribute that gives
    // it; empty for none.
    virtual script::idstring wanted_label(script::idstring& /*attribute*/) const { return {}; }
    std::int32_t number = 0;
    script::idstring label;
};
class RewindAction : public ClonedAction<RewindAction, PlayerAction> {
public:
    void drive(AbstractPlayer& player) const override;
};
class PauseAction : public ClonedAction<PauseAction, PlayerAction> {
public:
    void drive(AbstractPlayer& player) const override;
};
class GotoFrameAction : public ClonedAction<GotoFrameAction, PlayerAction> {
public:
    void drive(AbstractPlayer& player) const override;
    script::idstring wanted_label(script::idstring& attribute) const override;
};
class PlayToFrameAction : public ClonedAction<PlayToFrameAction, PlayerAction> {
public:
    void drive(AbstractPlayer& player) const override;
    script::idstring wanted_label(script::idstring& attribute) const override;
};

class PlayAction : public ClonedAction<PlayAction, PlayerAction> {
public:
    void load(const XMLNode& node) override;
    void drive(AbstractPlayer& player) const override;
    script::idstring wanted_label(script::idstring& attribute) const override;
    bool has_to = false;
    // "to" that reads as an integer from its start is a frame, else a label.
    bool to_is_label = false;
    std::int32_t to_frame = 0;
    script::idstring to_label;
    bool has_delta = false;
    std::int32_t delta = 0;
    bool backwards = false;
};

class RemoveAction : public ClonedAction<RemoveAction, ObjectAction> {
public:
    void apply_to_object(const ActionContext& context, Object& target) override;
};
class SelectButtonAction : public ClonedAction<SelectButtonAction, ObjectAction> {
public:
    void apply_to_object(const ActionContext& context, Object& target) override;
};

class SetSizeAction : public ClonedAction<SetSizeAction, ObjectAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    bool has_size = false;
    Vector2 size{0.0f, 0.0f};
};

class ScrollTableAction : public ClonedAction<ScrollTableAction, ObjectAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
};

// "connect" and "disconnect".
class ConnectionAction : public ObjectAction {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    script::idstring to;
    script::idstring signal;
    script::idstring slot;
};
class ConnectAction : public ClonedAction<ConnectAction, ConnectionAction> {};
class DisconnectAction : public ClonedAction<DisconnectAction, ConnectionAction> {};

class SetSlotAction : public ClonedAction<SetSlotAction, ObjectAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    script::idstring slot;
    script::idstring trigger;
};

class TriggerSlotAction : public ClonedAction<TriggerSlotAction, ObjectAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    script::idstring slot;
};

class EmitAction : public ClonedAction<EmitAction, ObjectAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    script::idstring signal;
};

class SetAction : public ObjectAction {
public:
    // Presence bits of the set attributes.
    enum Given : std::uint32_t {
        at = 1u << 0,
        rotation_given = 1u << 1,
        scale_given = 1u << 2,
        material_given = 1u << 3,
        color_given = 1u << 4,
        alpha_given = 1u << 5,
        gradient_color_given = 1u << 6,
        gradient_alpha_given = 1u << 7,
        align_given = 1u << 8,
        size_given = 1u << 9,
        track_mouse_given = 1u << 10,
        grid_given = 1u << 11,
        mouse_visibility_given = 1u << 12,
        volume_given = 1u << 13,
    };
    // The attributes a tween blends between its keys.
    static constexpr std::uint32_t blended = at | rotation_given | scale_given | color_given | alpha_given |
                                             gradient_color_given | gradient_alpha_given | align_given |
                                             size_given;
    // Axis mask bits.
    static constexpr std::uint32_t axis_x = 1, axis_y = 2, axis_z = 4;

    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    bool has(std::uint32_t bit) const { return (given & bit) != 0; }
    // The attributes every object takes; false when the target ended
    // meanwhile (placing the pointer for a tracker may run scripts), and
    // then the action does nothing more to it.
    bool set_common(const ActionContext& context, Object& target) const;

    std::uint32_t given = 0;
    std::uint32_t axes = axis_x | axis_y | axis_z;
    Vector3 position;
    float rotation = 0.0f;  // radians
    Vector2 scale{1.0f, 1.0f};
    script::idstring material;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    Color gradient_color{1.0f, 1.0f, 1.0f, 1.0f};
    Vector2 align{0.0f, 0.0f};
    Vector2 size{1.0f, 1.0f};
    bool track_mouse = false;
    std::vector<Vector2> grid;
    std::int32_t mouse_visibility = 0;
    float volume = 0.0f;
};

// Sets, then shows the target.
class PlaceAction : public ClonedAction<PlaceAction, SetAction> {
public:
    void apply_to_object(const ActionContext& context, Object& target) override;
};

class SetTextAction : public ClonedAction<SetTextAction, SetAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    std::map<script::idstring, std::string> texts;  // "text", "caret", "filter" when given
    script::idstring text_id;
    script::idstring font;
    std::map<script::idstring, bool> flags;     // the flag options given
    std::map<script::idstring, float> numbers;  // "wrap_width", "kern", "line_height" when given
    bool has_monospace = false;
    float monospace = 0.0f;
    // -1: no size given; else the size mode 0, 1 or 2.
    std::int32_t size_mode = -1;
    Vector2 text_size{0.1f, 0.1f};
    std::int32_t log_rows = -1;
};

class SetBitmapAction : public ClonedAction<SetBitmapAction, SetAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    bool has_texture = false;
    script::idstring texture;
    bool has_tile = false;
    bool tile = false;
    bool has_uv = false;
    // Top left, top right, bottom left, bottom right.
    Vector2 uv[4];
};

class SetVideoAction : public ClonedAction<SetVideoAction, SetAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    std::string video;
    bool has_video_size = false;
    Vector2 video_size{0.0f, 0.0f};
    bool has_loop = false;
    bool loop = false;
};

class SetButtonAction : public ClonedAction<SetButtonAction, SetAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    // "trigger", "left", "right", "up", "down", "mode", "state" when given.
    std::map<script::idstring, script::idstring> names;
    bool has_enabled = false;
    bool enabled = false;
    bool has_buttons = false;
    std::vector<script::idstring> buttons;
    bool has_repeat = false;
    bool repeat = false;
};

class SetLineAction : public ClonedAction<SetLineAction, SetAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    float line_width = 0.0f;  // applied when greater than 0
    bool has_to = false;
    Vector3 to;
};

class SetUnitAction : public ClonedAction<SetUnitAction, SetAction> {
public:
    void load(const XMLNode& node) override;
    void apply_to_object(const ActionContext& context, Object& target) override;
    bool has_unit = false;
    script::idstring unit;
};

class SoundAction : public ClonedAction<SoundAction, FrameAction> {
public:
    void load(const XMLNode& node) override;
    void execute(const ActionContext& context) override;
    script::idstring bank;
    script::idstring cue;
    script::idstring id;
    bool world = true;
};

class StopSoundAction : public ClonedAction<StopSoundAction, FrameAction> {
public:
    void load(const XMLNode& node) override;
    void execute(const ActionContext& context) override;
    script::idstring id;
};

class CloneAction : public ClonedAction<CloneAction, FrameAction> {
public:
    void load(const XMLNode& node) override;
    void execute(const ActionContext& context) override;
    script::idstring object;
    script::idstring name;
};

class CallbackAction : public FrameAction {
public:
    void load(const XMLNode& node) override;
    // The parameters as strings, the objects at the paths (void for none),
    // then the movie.
    std::vector<script::ScriptValue> arguments(const ActionContext& context) const;
    std::unique_ptr<FrameAction> clone() const override { return std::make_unique<CallbackAction>(*this); }
    // Posts the call when the movie's callback object has the method; a
    // callback object without it is said once (a slip of the name would
    // leave a game waiting for a call that never comes).
    void execute(const ActionContext& context) override;
    script::idstring function;
    std::vector<script::idstring> parameters;
    std::vector<script::idstring> objects;
    // Where the function was named, for messages.
    kvr::DataPlace place;

protected:
    // True when the movie's callback object lacks the function: said the
    // first time for the action and its clones.
    bool lacks_function(const Movie& movie);

private:
    std::shared_ptr<bool> lack_said_ = std::make_shared<bool>(false);
};

class PlayMovieAction : public CallbackAction {
public:
    void load(const XMLNode& node) override;
    std::unique_ptr<FrameAction> clone() const override { return std::make_unique<PlayMovieAction>(*this); }
    // A name of no movie is said once for the action and its clones, where
    // the movie file names it; nothing is played then.
    void execute(const ActionContext& context) override;
    script::idstring name;
    kvr::DataPlace name_place;

private:
    std::shared_ptr<bool> name_said_ = std::make_shared<bool>(false);
};

// The action an element names, loaded; null for a name that is no action.
std::unique_ptr<FrameAction> read_action(const XMLNode& node);
// Appends every element child that is an action, in document order.
void read_actions(const XMLNode& node, ActionList& actions);
// "uv_rect" then "uv_coordinates" into the corners top left, top right,
// bottom left, bottom right; `given` set when either is present.
void read_uv_corners(const XMLNode& node, Vector2 (&uv)[4], bool& given);

// A tween between two keys of one target: the place actions of its start
// and end frames. Its target and attributes are those of its keys.
struct Tween {
    std::int32_t start_frame = 0;
    std::int32_t end_frame = 0;
    PlaceAction start;
    PlaceAction end;
};

// The tweens of one reel as its frames are read: keys open pending tweens,
// and a closing key of the same target, attributes and material generates
// the place actions (and video volumes) of every frame of the span behind
// what those frames held. Tweens still pending when the reel is read make
// nothing.
class TweenBuilder {
public:
    using Frames = std::vector<ActionList>;

    // One "tween_start", "tween_middle" or "tween_end" element at the
    // frame; `frames` are the reel's, the frame included. Throws
    // MovieLimitError when the movie file's budget does not cover the
    // actions made.
    void read_key(const XMLNode& node, std::int32_t frame, Frames& frames);
    void clear() { pending_.clear(); }
    // Opened and not closed yet: their start frames and actions.
    const std::vector<Tween>& pending() const { return pending_; }

private:
    // Adds the actions of the tween to its frames.
    static void generate(const Tween& tween, Frames& frames);

    std::vector<Tween> pending_;
};

class Reel {
public:
    using Frame = ActionList;
    // Over nine hours at 30 frames a second.
    static constexpr std::int32_t max_frames = 1 << 20;

    Reel() = default;
    Reel(const Reel& other);
    Reel& operator=(const Reel& other);
    Reel(Reel&&) = default;
    Reel& operator=(Reel&&) = default;

    // One "frame" element: its skipped empty frames, then the frame itself.
    // A label given to a second frame moves to it, and is said there.
    // Throws MovieLimitError when the reel would hold more than max_frames
    // or the movie file's budget does not cover what the element makes.
    void read_frame(const XMLNode& node);
    void preload();
    // Drops the tweens still open once the reel is read.
    void finish() { tween_builder_.clear(); }

    const std::vector<Frame>& frames() const { return frames_; }
    const std::map<script::idstring, std::int32_t>& labels() const { return labels_; }
    // The frame of the label; -1 when none.
    std::int32_t label_frame(script::idstring label) const;

    const TweenBuilder& tween_builder() const { return tween_builder_; }

private:
    std::vector<Frame> frames_;
    std::map<script::idstring, std::int32_t> labels_;
    // Not copied with the reel: a copy is of a reel already read.
    TweenBuilder tween_builder_;
    // Where each label was written, while the reel is read (not copied).
    std::map<script::idstring, std::string> label_places_;
};

}  // namespace kvr::gui
