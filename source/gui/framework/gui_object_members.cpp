// The script members of GUI objects: the 2D transform (degrees), then
// colours (0..255, alpha first), visibility, alignment, size, the
// namespace and signals.
#include <cmath>

#include "gui/elements/gui_bitmap.h"
#include "gui/framework/gui_object.h"
#include "gui/framework/movie.h"
#include "gui/framework/workspace.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr::gui {

namespace {

constexpr float to_degrees = 57.295776f;
constexpr float to_radians = 0.017453292f;
constexpr float from_byte = 0.003921569f;

}  // namespace

float Object2D::rotation_degrees() const { return rotation_radians() * to_degrees; }

void Object2D::set_rotation_degrees(float degrees) { set_rotation_radians(degrees * to_radians); }

void Object2D::rotate_degrees(float degrees) { rotate_radians(degrees * to_radians); }

void Object2D::register_members(script::MemberSet& set) {
    set.add({"position", "its position in its parent's units"}, &Object2D::position);
    set.add(
        {"set_position", "(position) places it in its parent's units (z orders it: larger is drawn first)"},
        &Object2D::script_set_position);
    set.add({"move", "(offset) moves it by the offset"}, &Object2D::move);
    set.add({"rotation", "its rotation, in degrees"}, &Object2D::rotation_degrees);
    set.add({"set_rotation", "(angle) sets its rotation, in degrees"}, &Object2D::set_rotation_degrees);
    set.add({"rotate", "(angle) turns it by the angle, in degrees"}, &Object2D::rotate_degrees);
    set.add({"scale_x", "its horizontal scale"}, &Object2D::scale_x);
    set.add({"scale_y", "its vertical scale"}, &Object2D::scale_y);
    set.add({"set_scale", "(x, y) sets its scale"}, &Object2D::set_scale);
    set.add({"scale", "(x, y) multiplies its scale"}, &Object2D::scale);
}

void Object::script_set_color(float alpha, float red, float green, float blue) {
    set_argb(alpha * from_byte, red * from_byte, green * from_byte, blue * from_byte);
}

void Object::script_set_alpha(float value) {
    const Color current = color();
    set_argb(value / 255.0f, current.r, current.g, current.b);
}

float Object::alpha() const { return color().a * 255.0f; }
float Object::red() const { return color().r * 255.0f; }
float Object::green() const { return color().g * 255.0f; }
float Object::blue() const { return color().b * 255.0f; }

void Object::script_set_gradient_color(float alpha, float red, float green, float blue) {
    set_gradient({red * from_byte, green * from_byte, blue * from_byte, alpha * from_byte});
}

float Object::gradient_alpha() const { return gradient_color().a * 255.0f; }
float Object::gradient_red() const { return gradient_color().r * 255.0f; }
float Object::gradient_green() const { return gradient_color().g * 255.0f; }
float Object::gradient_blue() const { return gradient_color().b * 255.0f; }

Vector3 Object::script_align() const {
    const Vector2 a = align();
    return {a.x, a.y, 0.0f};
}

Object* Object::get_object(const std::string& path) {
    Namespace* names = name_space();
    if (names == nullptr) return nullptr;
    Object* const found = names->get_object(path, this);
    // The object may have ended while objects were made on the way.
    if (found == nullptr && !retired() && names->owner() != nullptr) {
        Movie* const movie = names->owner()->as_movie();
        if (movie != nullptr && !movie->ended()) movie->say_unfound("get_object", path, this);
    }
    return found;
}

Object* Object::clone(script::idstring definition, const std::string& path) {
    Namespace* names = name_space();
    if (names == nullptr) return nullptr;
    Object* const made = names->clone(definition, path, this);
    if (made == nullptr && !retired() && names->owner() != nullptr) {
        Movie* const movie = names->owner()->as_movie();
        if (movie != nullptr && !movie->ended()) movie->say_unfound("clone", path, this, definition);
    }
    return made;
}

void Object::destroy(const std::string& path) {
    if (Namespace* names = name_space()) names->destroy_path(path, this);
}

script::ScriptVector* Object::children() {
    Namespace* names = name_space();
    return names != nullptr ? names->children(this) : new script::ScriptVector(true);
}

void Object::register_members(script::MemberSet& set) {
    Object2D::register_members(set);
    set.add({"set_color", "(alpha, red, green, blue) its colour, each 0-255"}, &Object::script_set_color);
    set.add({"set_alpha", "(alpha) its opacity, 0-255"}, &Object::script_set_alpha);
    set.add({"alpha", "its opacity, 0-255"}, &Object::alpha);
    set.add({"red", "its colour's red, 0-255"}, &Object::red);
    set.add({"green", "its colour's green, 0-255"}, &Object::green);
    set.add({"blue", "its colour's blue, 0-255"}, &Object::blue);
    set.add({"set_gradient_color", "(alpha, red, green, blue) the colour its gradient runs to, each 0-255"},
            &Object::script_set_gradient_color);
    set.add({"gradient_alpha", "its gradient colour's opacity, 0-255"}, &Object::gradient_alpha);
    set.add({"gradient_red", "its gradient colour's red, 0-255"}, &Object::gradient_red);
    set.add({"gradient_green", "its gradient colour's green, 0-255"}, &Object::gradient_green);
    set.add({"gradient_blue", "its gradient colour's blue, 0-255"}, &Object::gradient_blue);
    set.add({"hide", "hides it (and what is below it)"}, &Object::hide);
    set.add({"show", "shows it again"}, &Object::show);
    set.add({"align", "the point of it, in fractions of its size, that its position places, as (x, y, 0)"},
            &Object::script_align);
    set.add({"set_align", "(x, y) the point of it, in fractions of its size (0-1), that its position places"},
            &Object::script_set_align);
    set.add({"set_blend_mode", "(mode) \"normal\" or \"add\"; another name changes nothing"},
            &Object::set_blend_mode);
    set.add({"set_size", "(width, height) its size in its parent's units"}, &Object::script_set_size);
    set.add({"width", "its width in its parent's units"}, &Object::width);
    set.add({"height", "its height in its parent's units"}, &Object::height);
    set.add({"local_to_world", "(point) its local point in world space"}, &Object::local_to_world);
    set.add({"world_to_local", "(point) the world point in its local space"}, &Object::world_to_local);
    set.add({"name", "its name in the movie"}, &Object::object_name);
    set.add({"type", "its element kind (\"bitmap\", \"text\", \"button\"...)"}, &Object::type);
    set.add({"get_object",
             "(path) the object at the \"/\"-separated path from it (\"..\": the parent; \"/a\": from the "
             "root), made from the movie's definition when missing; void when the path finds nothing"},
            &Object::get_object);
    set.add({"clone",
             "(definition, path) the object at the path (\"parent/name\"), made from the movie's definition "
             "when it is not there yet; void when the parent is not found"},
            &Object::clone);
    set.add({"destroy", "(path) destroys the object at the path and everything below it"}, &Object::destroy);
    set.add({"children", "a vector of every object below it"}, &Object::children);
    set.add({"emit", "(signal) runs the slots connected to the signal, in connection order"}, &Object::emit);
    set.add(
        {"connect", "(signal, target, slot) runs the target's slot whenever this object emits the signal"},
        &Object::connect);
    set.add({"disconnect", "(signal, target, slot) removes the matching connections (empty or void: any)"},
            &Object::disconnect);
    set.add({"set_slot", "(slot, trigger) binds the slot to the movie's trigger of that name"},
            &Object::set_slot);
    set.add({"trigger_slot",
             "(slot, sender) runs the slot as a signal from the sender would; true only when the element "
             "answered the slot itself (a trigger's \"trigger\", a button's \"down\"...), not for a slot's "
             "trigger or \"hide\" and \"show\""},
            &Object::trigger_slot);
}

void Bitmap::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"texture", "the name of the library texture it shows"}, &Bitmap::texture_name);
    set.add({"set_texture",
             "(name) shows the library texture of that name; a value that is no string changes nothing"},
            &Bitmap::set_texture);
    set.add(
        {"set_uv_rect", "(x, y, width, height) the part of the texture it shows, in texture fractions (0-1)"},
        &Bitmap::set_uv_rect);
    set.add({"set_uv_coordinates",
             "(top_left, top_right, bottom_left, bottom_right) the texture coordinates (x, y) of its four "
             "corners"},
            &Bitmap::set_uv_coordinates);
    set.add({"tile", "whether the texture repeats"}, &Bitmap::tile);
    set.add({"set_tile", "(tile) whether the texture repeats"}, &Bitmap::set_tile);
}

void Rect::register_members(script::MemberSet& set) { Object::register_members(set); }

}  // namespace kvr::gui
