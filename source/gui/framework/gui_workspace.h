// A GUI workspace: the flat surface one movie plays on, placed in the
// world (an origin and two edges), on a scene object (its bounding box), on
// a rectangle of the screen (fractions, v running down) or in screen pixels
// (one local unit one pixel, placed again when the resolution changes).
// Its placement lives in its layer, a kvr::Workspace scene node, which its
// Object2D members move, turn and scale.
//
// Frames: each update counts the movie frames (30 a second of its timer)
// for the movie's next update, swaps in a movie played since, runs the
// input step (pointer and controller buttons) and drops finished sounds.
// The movie itself advances only inside render, at most once a frame, so a
// workspace that is hidden, culled, beyond its cull distance or seen from
// behind stands still. Frozen, it allows two more movie updates and then
// only draws.
//
// Input: scripts connect controllers. A keyboard or mouse connects
// directly; a game pad (or a controller given with direction groups) goes
// through a "GUI virtual controller" that mirrors its button names and
// turns stick or pad axes into the buttons "left", "right", "up" and
// "down". Presses and repeats of held buttons (after a delay, then at an
// interval) go to the movie; a mouse connection moves the pointer, which
// is clamped to a rectangle of the face and follows its target at the
// follow speed. The triggers a press runs may connect and disconnect
// controllers: the input step goes on with the connections still there.
//
// Ownership: the GUI root owns its workspaces; a workspace owns its layer,
// its movies, its emitter and sounds, and its queue of movie callbacks;
// the input system owns the virtual controllers, which a connection
// destroys when it goes. Scripts see "<Workspace>". A movie that stops or
// is replaced, and a workspace that goes, is retired at once and freed at
// the next safe point (script/library_helper.h): a workspace's end drops
// its connections, stops its sounds, ends its movies and leaves the object
// it hangs on. Its movies' ends run scripts that may still reach it: an
// ending workspace plays, connects and sounds nothing more, since nothing
// would end what it made. Main thread only; no errors of its own.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "gui/framework/gui_object.h"
#include "script/deferred_call.h"
#include "script/script_value.h"

namespace kvr {
class InputController;
class Object3D;
class RenderDevice;
class Sound;
class Timer;
class VirtualController;
class Workspace;
}  // namespace kvr

namespace kvr::gui {

class Gui;
class Movie;

class Workspace : public Class<Workspace, Object2D> {
public:
    static constexpr std::uint32_t class_id = 0x4261791c;
    static constexpr std::string_view script_name = "Workspace";
    static void register_members(script::MemberSet& set);  // gui_workspace_members.cpp

    static constexpr float no_limit = std::numeric_limits<float>::max();

    struct ButtonTiming {
        float pressed_at = 0.0f;
        float repeated_at = 0.0f;
    };
    struct ButtonRepeat {
        float delay = 0.5f;
        float interval = 0.2f;
    };
    struct MouseClamp {
        float min_x = 0.0f, max_x = 1.0f, min_y = 0.0f, max_y = 1.0f;
    };
    struct Connection {
        InputController* read = nullptr;
        InputController* source = nullptr;
        // False once the source is gone.
        script::ScriptValue source_ref;
        VirtualController* virtual_controller = nullptr;
        // False once the virtual controller is gone.
        script::ScriptValue virtual_ref;
        std::vector<ButtonTiming> timings;
        bool is_mouse = false;
        float speed = 1.0f;
        float acceleration = 0.0f;
        // Unique in the workspace: the input step finds its connection
        // again after a press ran a trigger.
        std::uint32_t id = 0;
    };

    // The kinds; each places the layer as its name says.
    static std::unique_ptr<Workspace> world(Gui& gui, const Vector3& origin, const Vector3& x_axis,
                                            const Vector3& y_axis);
    static std::unique_ptr<Workspace> on_object(Gui& gui, Object3D* object, const Vector3& offset);
    static std::unique_ptr<Workspace> sub(Gui& gui, float x, float y, float w, float h);
    static std::unique_ptr<Workspace> screen(Gui& gui, float x, float y, float w, float h);
    static std::unique_ptr<Workspace> pixel(Gui& gui, std::int32_t x, std::int32_t y);

    explicit Workspace(Gui& gui);
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() override;

    void update();
    void render(RenderDevice* device);
    void run_deferred_calls() { deferred_calls_.run(); }

    // Placement.
    void set_world_position(const Vector3& origin, const Vector3& x_axis, const Vector3& y_axis);
    void set_object(Object3D* object, const Vector3& offset);
    void set_screen(float x, float y, float w, float h);
    void set_pixel(int x, int y);
    void set_billboard(bool billboard);
    void show() { visible_ = true; }
    void hide() { visible_ = false; }
    bool visible() const { return visible_; }

    // Movies: the new one waits for the next update; null for a name the
    // movie library does not hold, and on an ending workspace.
    Movie* play(script::idstring name);
    Movie* play_with_callback(script::idstring name, const script::ScriptValue& callback);
    void stop() { stop_requested_ = true; }
    bool has_movie() const { return movie_ != nullptr; }
    Movie* movie() const { return movie_.get(); }
    Movie* pending_movie() const { return pending_movie_.get(); }

    // Input.
    void connect_controller(const script::ArgumentList& arguments);
    void connect_mouse(InputController* controller, float speed, float acceleration);
    void disconnect_controller(InputController* controller);
    InputController* controller(int index) const;
    void set_mouse_pos(const Vector3& position);
    void set_mouse_pos_local(const Vector3& position);
    bool mouse_mode() const { return mouse_mode_; }
    void set_mouse_mode(bool mouse_mode);
    void set_mouse_follow_speed(float speed) { mouse_follow_speed_ = speed; }
    void set_mouse_clamp(float min_x, float min_y, float max_x, float max_y) {
        mouse_clamp_ = {min_x, max_x, min_y, max_y};
    }
    void clear_mouse_clamp() { mouse_clamp_ = {-no_limit, no_limit, -no_limit, no_limit}; }
    Vector3 mouse_pos() const { return mouse_pos_; }
    Vector3 mouse_pos_local() const { return mouse_pos_local_; }
    void set_button_repeat(float delay, float interval) { repeat_ = {delay, interval}; }
    void set_button_repeat_for(script::idstring button, float delay, float interval) {
        repeat_for_[button] = {delay, interval};
    }
    // The input step of one update.
    void update_input();

    // v x W and v x W^-1, W the layer's world matrix.
    virtual Vector3 local_to_world(const Vector3& point) const;
    virtual Vector3 world_to_local(const Vector3& point) const;

    void set_timer(Timer* timer);
    Timer* timer() const;
    void set_frozen(bool frozen) {
        frozen_ = frozen;
        frozen_frames_ = 2;
    }
    void set_cull_distance(float distance) { cull_distance_ = distance; }

    // The movie's sound actions.
    void play_sound(script::idstring bank, script::idstring cue, std::int32_t key, bool positional);
    void stop_sound(std::int32_t key);

    kvr::Workspace& layer() const { return *layer_; }
    Gui& gui() const { return *gui_; }
    std::int32_t ticks() const { return ticks_; }
    float tick_fraction() const { return tick_fraction_; }
    bool pixel_placed() const { return pixel_placed_; }
    script::DeferredCallQueue& deferred_calls() { return deferred_calls_; }
    const std::vector<Connection>& connections() const { return connections_; }
    const std::multimap<std::int32_t, Sound*>& sounds() const { return sounds_; }
    Object3D& emitter() const { return *emitter_; }
    float camera_distance() const { return camera_distance_; }

protected:
    // Its end (see above).
    void on_retire() override;

private:
    void count_ticks();
    void drop_connection(std::size_t index);
    bool connected_to(InputController* controller) const;
    // The connection of that id while it is connected and both its ends
    // live; null otherwise.
    Connection* live_connection(std::uint32_t id);
    // The controller's presses and repeats of this update, handed to the
    // movie. Each may run triggers that connect or disconnect controllers.
    void read_buttons(std::uint32_t id, float now);

    std::unique_ptr<kvr::Workspace> layer_;
    bool visible_ = true;
    bool pixel_placed_ = false;
    std::unique_ptr<Movie> movie_;
    std::vector<Connection> connections_;
    std::uint32_t next_connection_id_ = 0;
    bool stop_requested_ = false;
    std::unique_ptr<Movie> pending_movie_;
    std::unique_ptr<Object3D> emitter_;
    std::multimap<std::int32_t, Sound*> sounds_;
    bool updated_this_frame_ = false;
    MouseClamp mouse_clamp_;
    bool mouse_mode_ = false;
    float mouse_follow_speed_ = 1.0f;
    Vector3 mouse_pos_;
    Vector3 mouse_pos_local_;
    std::int32_t frames_since_mouse_set_ = 0;
    Timer* timer_ = nullptr;
    // Refers to the timer, to notice its end.
    script::ScriptValue timer_ref_;
    std::int32_t ticks_ = 0;
    float tick_fraction_ = 0.0f;
    std::map<script::idstring, ButtonRepeat> repeat_for_;
    ButtonRepeat repeat_;
    script::DeferredCallQueue deferred_calls_;
    Gui* gui_;
    std::uint32_t pixel_screen_width_ = 0;
    std::uint32_t pixel_screen_height_ = 0;
    std::int32_t pixel_x_ = 0;
    std::int32_t pixel_y_ = 0;
    float camera_distance_ = 0.0f;
    float cull_distance_ = no_limit;
    bool frozen_ = false;
    std::int32_t frozen_frames_ = 0;
};

}  // namespace kvr::gui
