#include "gui/framework/gui_workspace.h"

#include <cmath>
#include <utility>

#include "gui/framework/gui_root.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_library.h"
#include "gui/framework/workspace.h"
#include "input/input.h"
#include "input/input_controller.h"
#include "input/virtual_controller.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "script/library_helper.h"
#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "sound/sound_device.h"

namespace kvr::gui {

using script::idstring;
using script::interned;

namespace {

constexpr std::int32_t movie_frames_per_second = 30;
constexpr std::int32_t pointer_rest_updates = 10;
// The most movie frames one update hands out.
constexpr std::int32_t most_ticks = 1000;

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// hypot: far distances squared pass the largest float, and an infinite
// one would pass every cull distance.
float length(const Vector3& v) { return std::hypot(v.x, v.y, v.z); }

// The pad's names that a GUI virtual controller presents under the same
// names, in the order its controls are made.
constexpr const char* mirrored_names[] = {
    "a",     "b",    "x",          "y",          "black", "white", "left_trigger", "right_trigger",
    "start", "back", "left_stick", "right_stick"};

// The direction groups by mask bit: the source axis each reads.
constexpr const char* group_axes[] = {"left", "right", "digital"};

struct DirectionButton {
    const char* name;
    std::int32_t component;
    float min, max;
};
// Over a source range of (-1, 1): "left" and "down" take -x, "right" and
// "up" (x + 1) / 2.
constexpr DirectionButton direction_buttons[] = {
    {"left", 0, 1.0f, -1.0f}, {"right", 0, 0.0f, 1.0f}, {"up", 1, 0.0f, 1.0f}, {"down", 1, 1.0f, -1.0f}};

Vector2 screen_resolution() {
    const auto& resolution = gui_handlers().screen_resolution;
    return resolution ? resolution() : Vector2{640.0f, 480.0f};
}

}  // namespace

// Kinds

std::unique_ptr<Workspace> Workspace::world(Gui& gui, const Vector3& origin, const Vector3& x_axis,
                                            const Vector3& y_axis) {
    auto workspace = std::make_unique<Workspace>(gui);
    workspace->set_world_position(origin, x_axis, y_axis);
    return workspace;
}

std::unique_ptr<Workspace> Workspace::on_object(Gui& gui, Object3D* object, const Vector3& offset) {
    auto workspace = std::make_unique<Workspace>(gui);
    workspace->layer_->set_object(object, offset);
    return workspace;
}

std::unique_ptr<Workspace> Workspace::sub(Gui& gui, float x, float y, float w, float h) {
    auto workspace = std::make_unique<Workspace>(gui);
    Matrix4 m;
    m.m[0][0] = w;
    m.m[1][1] = h;
    m.m[3][0] = x;
    m.m[3][1] = y;
    workspace->layer_->set_matrix(m);
    return workspace;
}

std::unique_ptr<Workspace> Workspace::screen(Gui& gui, float x, float y, float w, float h) {
    auto workspace = std::make_unique<Workspace>(gui);
    workspace->layer_->set_screen(x, y, w, h);
    return workspace;
}

std::unique_ptr<Workspace> Workspace::pixel(Gui& gui, std::int32_t x, std::int32_t y) {
    auto workspace = std::make_unique<Workspace>(gui);
    workspace->set_pixel(x, y);
    return workspace;
}

Workspace::Workspace(Gui& gui)
    : Class(new kvr::Workspace),
      layer_(static_cast<kvr::Workspace*>(transformed_)),
      emitter_(std::make_unique<Object3D>()),
      gui_(&gui) {
    emitter_->set_local_position({0.5f, 0.5f, 50.0f});
    emitter_->set_parent(layer_.get());
    set_timer(&TimerManager::instance().game);
}

Workspace::~Workspace() {
    retire();
    // The layer's end leaves the emitter without a parent.
    emitter_->set_parent(nullptr);
    layer_.reset();
    emitter_.reset();
}

void Workspace::on_retire() {
    while (!connections_.empty()) drop_connection(0);
    script::dispose(std::move(movie_));
    script::dispose(std::move(pending_movie_));
    for (auto& [key, sound] : sounds_) delete sound;
    sounds_.clear();
    deferred_calls_.clear();
    layer_->unlink();
}

// Placement

void Workspace::set_world_position(const Vector3& origin, const Vector3& a, const Vector3& b) {
    pixel_placed_ = false;
    Matrix4 m;
    m.m[0][0] = a.x;
    m.m[0][1] = a.y;
    m.m[0][2] = a.z;
    m.m[1][0] = b.x;
    m.m[1][1] = b.y;
    m.m[1][2] = b.z;
    // In double: the products of a script's huge finite axes pass the
    // largest float, and the normal would read NaN.
    const double nx = double{a.y} * b.z - double{a.z} * b.y;
    const double ny = double{a.z} * b.x - double{a.x} * b.z;
    const double nz = double{a.x} * b.y - double{a.y} * b.x;
    const double n_length = std::sqrt(nx * nx + ny * ny + nz * nz);
    const Vector3 normal = n_length < 0.0001
                               ? Vector3{0.0f, 0.0f, 0.0f}
                               : Vector3{static_cast<float>(nx / n_length), static_cast<float>(ny / n_length),
                                         static_cast<float>(nz / n_length)};
    m.m[2][0] = normal.x;
    m.m[2][1] = normal.y;
    m.m[2][2] = normal.z;
    m.m[3][0] = origin.x;
    m.m[3][1] = origin.y;
    m.m[3][2] = origin.z;
    // Parent and screen flag stay: the vectors are taken in their space.
    layer_->set_local_transform(m);
}

void Workspace::set_object(Object3D* object, const Vector3& offset) {
    pixel_placed_ = false;
    layer_->set_object(object, offset);
}

void Workspace::set_screen(float x, float y, float w, float h) {
    pixel_placed_ = false;
    layer_->set_screen(x, y, w, h);
}

void Workspace::set_pixel(int x, int y) {
    const Vector2 resolution = screen_resolution();
    pixel_screen_width_ = static_cast<std::uint32_t>(resolution.x);
    pixel_screen_height_ = static_cast<std::uint32_t>(resolution.y);
    pixel_x_ = x;
    pixel_y_ = y;
    const float w = resolution.x > 0.0f ? resolution.x : 1.0f;
    const float h = resolution.y > 0.0f ? resolution.y : 1.0f;
    layer_->set_screen((static_cast<float>(x) - 0.5f) / w, (static_cast<float>(y) - 0.5f) / h, 1.0f / w,
                       1.0f / h);
    pixel_placed_ = true;
}

void Workspace::set_billboard(bool billboard) { layer_->billboard = billboard; }

Vector3 Workspace::local_to_world(const Vector3& point) const {
    return Vector3::transform(point, layer_->world_transform());
}

Vector3 Workspace::world_to_local(const Vector3& point) const {
    Matrix4 inverse = layer_->world_transform();
    inverse.invert();
    return Vector3::transform(point, inverse);
}

// Timer

void Workspace::set_timer(Timer* timer) {
    timer_ = timer;
    timer_ref_ = timer != nullptr ? script::ScriptValue::from_object(timer) : script::ScriptValue();
}

Timer* Workspace::timer() const {
    // A script's timer may go before the workspace: then there is none.
    return timer_ != nullptr && timer_ref_.to_bool() ? timer_ : nullptr;
}

// Frames

void Workspace::count_ticks() {
    ticks_ = 0;
    const Timer* clock = timer();
    const float dt = clock != nullptr ? clock->delta_time() : 0.0f;
    if (dt > 1.0f / 35.0f && dt < 1.0f / 15.0f) {
        ticks_ = 1;
        return;
    }
    const float frames = static_cast<float>(movie_frames_per_second) * dt;
    // A clock that reads no number, or runs backwards (a script timer's
    // negative multiplier), hands out no frames and owes none: carried,
    // its time would hold the movie still as long again, or for good.
    if (!(frames > 0.0f)) return;
    tick_fraction_ += frames;
    // A clock that jumps further (a script timer's huge multiplier) would
    // run the reel without end: the frames beyond are dropped.
    if (tick_fraction_ > static_cast<float>(most_ticks) + 1.0f) {
        ticks_ = most_ticks;
        tick_fraction_ = 0.0f;
        return;
    }
    while (tick_fraction_ > 1.0f) {
        tick_fraction_ -= 1.0f;
        ++ticks_;
    }
}

void Workspace::update() {
    if (frozen_ && frozen_frames_ <= 0) return;
    if (camera_distance_ > cull_distance_) return;
    ++frames_since_mouse_set_;
    if (pixel_placed_) {
        const Vector2 resolution = screen_resolution();
        if (static_cast<std::uint32_t>(resolution.x) != pixel_screen_width_ ||
            static_cast<std::uint32_t>(resolution.y) != pixel_screen_height_)
            set_pixel(pixel_x_, pixel_y_);
    }
    count_ticks();
    if (pending_movie_ != nullptr) {
        // The old movie's end may run scripts, which may play yet another.
        script::dispose(std::move(movie_));
        deferred_calls_.clear();
        movie_ = std::move(pending_movie_);
        if (movie_ != nullptr) movie_->start();
    } else if (stop_requested_) {
        script::dispose(std::move(movie_));
        deferred_calls_.clear();
    }
    stop_requested_ = false;
    layer_->apply_animation();
    update_input();
    updated_this_frame_ = false;
    emitter_->apply_animation();
    for (auto entry = sounds_.begin(); entry != sounds_.end();) {
        if (entry->second->is_playing(-1)) {
            ++entry;
            continue;
        }
        delete entry->second;
        entry = sounds_.erase(entry);
    }
}

void Workspace::render(RenderDevice* device) {
    Camera* camera = RenderingEnvironment::current_camera();
    if (!layer_->is_screen()) {
        const Vector3 p = layer_->world_position();
        camera_distance_ = camera != nullptr ? length(p - camera->world_position()) : 0.0f;
        if (camera_distance_ > cull_distance_) return;
    }
    if (!visible_) return;
    if (!layer_->is_screen() && camera != nullptr) {
        const Matrix4& world = layer_->world_transform();
        const Vector3 p = row(world, 3);
        const Vector3 r0 = row(world, 0);
        const Vector3 r1 = row(world, 1);
        const Vector3 centre = p + 0.5f * r0 + 0.5f * r1;
        const float radius = 0.5f * std::sqrt(Vector3::dot(r0, r0) + Vector3::dot(r1, r1));
        for (const auto& plane : camera->frustum().planes)
            if (Vector3::dot(centre - plane.point, plane.normal) < -radius) return;
        if (!layer_->billboard && Vector3::dot(p - camera->world_position(), row(world, 2)) < 0.0f) return;
    }
    if (!updated_this_frame_ && (!frozen_ || frozen_frames_ > 0)) {
        --frozen_frames_;
        if (movie_ != nullptr) movie_->update();
        updated_this_frame_ = true;
    }
    if (movie_ != nullptr) movie_->render(device);
}

// Movies

Movie* Workspace::play(idstring name) {
    if (retired()) return nullptr;
    MovieDefinition* definition = MovieLibrary::instance().find_or_warn(name);
    if (definition == nullptr) return nullptr;
    // A script of the pending movie (one of its objects made on demand)
    // may be running: it meets a retired movie.
    script::dispose(std::move(pending_movie_));
    if (retired()) return nullptr;
    auto made = std::make_unique<Movie>(*definition, *this);
    // The old pending movie's end may have played another meanwhile, and
    // that one's end yet another.
    while (pending_movie_ != nullptr) script::dispose(std::move(pending_movie_));
    if (retired()) {
        script::dispose(std::move(made));
        return nullptr;
    }
    pending_movie_ = std::move(made);
    return pending_movie_.get();
}

Movie* Workspace::play_with_callback(idstring name, const script::ScriptValue& callback) {
    Movie* movie = play(name);
    if (movie != nullptr) movie->set_callback_object(callback);
    return movie;
}

// Sounds

void Workspace::play_sound(idstring bank, idstring cue, std::int32_t key, bool positional) {
    if (retired()) return;
    SoundDevice* device = SoundDevice::instance();
    if (device == nullptr) return;
    Sound* sound = bank != idstring() ? device->create_sound_from_bank(bank, cue) : device->create_sound(cue);
    if (sound == nullptr) return;
    if (positional && !layer_->is_screen()) sound->set_output(emitter_.get());
    sound->start(nullptr);
    sounds_.emplace(key, sound);
}

void Workspace::stop_sound(std::int32_t key) {
    const auto [first, last] = sounds_.equal_range(key);
    for (auto entry = first; entry != last; ++entry) entry->second->stop(-1);
}

// Input

bool Workspace::connected_to(InputController* controller) const {
    for (const Connection& connection : connections_)
        if (connection.source == controller) return true;
    return false;
}

void Workspace::connect_controller(const script::ArgumentList& arguments) {
    if (arguments.empty() || retired()) return;
    InputController* source = script::to_native<InputController>(arguments[0]);
    if (source == nullptr || connected_to(source)) return;
    Connection connection;
    connection.source = source;
    connection.source_ref = arguments[0];
    connection.read = source;
    Input* input = Input::instance();
    const bool pad = source->type() == "xbox_controller" || source->name() == "Emulated Xbox Controller";
    if ((arguments.size() > 1 || pad) && input != nullptr) {
        std::uint32_t mask = 0;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const std::int32_t n = script::number_to_int32(arguments[i].to_number());
            mask |= 1u << (static_cast<std::uint32_t>(n) & 31u);
        }
        if (mask == 0) mask = 4;
        VirtualController* made = input->create_virtual_controller("GUI virtual controller");
        for (const char* name : mirrored_names) made->connect_named(source, idstring(name), idstring(name));
        for (std::uint32_t group = 0; group < 3; ++group) {
            if ((mask & (1u << group)) == 0) continue;
            const idstring axis(group_axes[group]);
            for (const DirectionButton& direction : direction_buttons) {
                VirtualController::ConnectionBuilder builder(source, made);
                builder.axis(axis, direction.component).range(-1.0f, 1.0f);
                builder.button(idstring(direction.name)).range(direction.min, direction.max);
                builder.finish();
            }
        }
        connection.virtual_controller = made;
        connection.virtual_ref = script::ScriptValue::from_object(made);
        connection.read = made;
    }
    connection.timings.resize(static_cast<std::size_t>(std::max(connection.read->num_buttons(), 0)));
    connection.id = ++next_connection_id_;
    connections_.push_back(std::move(connection));
}

void Workspace::connect_mouse(InputController* controller, float speed, float acceleration) {
    if (controller == nullptr || connected_to(controller) || retired()) return;
    Connection connection;
    connection.read = connection.source = controller;
    connection.source_ref = script::ScriptValue::from_object(controller);
    connection.timings.resize(static_cast<std::size_t>(std::max(controller->num_buttons(), 0)));
    connection.is_mouse = true;
    connection.speed = speed;
    connection.acceleration = acceleration;
    connection.id = ++next_connection_id_;
    connections_.push_back(std::move(connection));
    set_mouse_mode(true);
}

void Workspace::drop_connection(std::size_t index) {
    Connection connection = std::move(connections_[index]);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
    Input* input = Input::instance();
    if (connection.virtual_controller != nullptr && connection.virtual_ref.to_bool() && input != nullptr)
        input->destroy_virtual_controller(connection.virtual_controller);
}

void Workspace::disconnect_controller(InputController* controller) {
    if (controller == nullptr) return;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& connection = connections_[i];
        if (connection.source == controller || connection.virtual_controller == controller) {
            drop_connection(i);
            return;
        }
    }
}

InputController* Workspace::controller(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= connections_.size()) return nullptr;
    const Connection& connection = connections_[static_cast<std::size_t>(index)];
    // Either end may have been destroyed since (a script's virtual controller).
    if (!connection.source_ref.to_bool()) return nullptr;
    if (connection.virtual_controller != nullptr && !connection.virtual_ref.to_bool()) return nullptr;
    return connection.read;
}

void Workspace::set_mouse_mode(bool mouse_mode) {
    mouse_mode_ = mouse_mode;
    if (movie_ != nullptr) movie_->set_mouse_mode(mouse_mode);
    if (pending_movie_ != nullptr) pending_movie_->set_mouse_mode(mouse_mode);
}

void Workspace::set_mouse_pos(const Vector3& position) {
    const Vector3 target = frames_since_mouse_set_ >= pointer_rest_updates
                               ? position
                               : mouse_follow_speed_ * position + (1.0f - mouse_follow_speed_) * mouse_pos_;
    Vector3 p = world_to_local(target);
    p.x = p.x > mouse_clamp_.max_x ? mouse_clamp_.max_x : p.x < mouse_clamp_.min_x ? mouse_clamp_.min_x : p.x;
    p.y = p.y > mouse_clamp_.max_y ? mouse_clamp_.max_y : p.y < mouse_clamp_.min_y ? mouse_clamp_.min_y : p.y;
    const Vector3 world = local_to_world(p);
    // A target that is no number (a script's, a follow speed's, or an axis
    // run off to infinity) would leave the pointer nowhere for good, since
    // each move starts from where it is: it stays where it was.
    if (!Vector3::is_finite(p) || !Vector3::is_finite(world)) return;
    mouse_pos_local_ = p;
    mouse_pos_ = world;
    if (movie_ != nullptr) movie_->set_mouse_pos(mouse_pos_);
    if (pending_movie_ != nullptr) pending_movie_->set_mouse_pos(mouse_pos_);
    frames_since_mouse_set_ = 0;
}

void Workspace::set_mouse_pos_local(const Vector3& position) { set_mouse_pos(local_to_world(position)); }

Workspace::Connection* Workspace::live_connection(std::uint32_t id) {
    for (Connection& connection : connections_) {
        if (connection.id != id) continue;
        if (!connection.source_ref.to_bool()) return nullptr;
        if (connection.virtual_controller != nullptr && !connection.virtual_ref.to_bool()) return nullptr;
        return &connection;
    }
    return nullptr;
}

void Workspace::update_input() {
    if (movie_ == nullptr) return;
    const Timer* clock = timer();
    const float now = clock != nullptr ? clock->time() : 0.0f;
    // By id: a press runs triggers, which may connect and disconnect
    // controllers (a disconnected pad's virtual controller is destroyed).
    std::vector<std::uint32_t> ids;
    ids.reserve(connections_.size());
    for (const Connection& connection : connections_) ids.push_back(connection.id);
    for (const std::uint32_t id : ids) {
        Connection* connection = live_connection(id);
        if (connection == nullptr) continue;
        if (connection->is_mouse) {
            const InputController::AxisState* axis =
                connection->read->axis_state_by_name(interned<"mouse">());
            if (axis != nullptr) {
                const Vector3 d = connection->speed * axis->value;
                const Vector3 target =
                    mouse_pos_local_ + d * (1.0f + 100.0f * connection->acceleration * length(d));
                set_mouse_pos(local_to_world(target));
            }
        }
        read_buttons(id, now);
    }
}

void Workspace::read_buttons(std::uint32_t id, float now) {
    // Moving the pointer may have run scripts too.
    const Connection* const connected = live_connection(id);
    if (connected == nullptr) return;
    InputController* read = connected->read;
    // Copies: the controller may go with any press.
    const std::vector<std::int32_t> pressed = read->pressed_buttons();
    const std::vector<std::int32_t> down = read->down_buttons();
    for (const std::int32_t i : pressed) {
        Connection* connection = live_connection(id);
        if (connection == nullptr || movie_ == nullptr) return;
        if (i < 0 || static_cast<std::size_t>(i) >= connection->timings.size()) continue;
        connection->timings[static_cast<std::size_t>(i)] = {now, now};
        movie_->button_pressed(read, i);
    }
    for (const std::int32_t i : down) {
        Connection* connection = live_connection(id);
        if (connection == nullptr || movie_ == nullptr) return;
        if (i < 0 || static_cast<std::size_t>(i) >= connection->timings.size()) continue;
        ButtonRepeat timing = repeat_;
        for (const auto& [name, value] : repeat_for_) {
            if (read->button_index(name) == i) {
                timing = value;
                break;
            }
        }
        ButtonTiming& last = connection->timings[static_cast<std::size_t>(i)];
        if (now - last.pressed_at > timing.delay && now - last.repeated_at > timing.interval) {
            last.repeated_at = now;
            movie_->button_repeated(read, i);
        }
    }
}

}  // namespace kvr::gui
