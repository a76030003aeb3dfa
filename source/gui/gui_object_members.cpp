// The script members of GUI objects: the 2D transform (degrees), then
// colours (0..255, alpha first), visibility, alignment, size, the
// namespace and signals.
#include <cmath>

#include "gui/gui_bitmap.h"
#include "gui/gui_object.h"
#include "gui/workspace.h"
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
    set.add("position", &Object2D::position);
    set.add("set_position", &Object2D::script_set_position);
    set.add("move", &Object2D::move);
    set.add("rotation", &Object2D::rotation_degrees);
    set.add("set_rotation", &Object2D::set_rotation_degrees);
    set.add("rotate", &Object2D::rotate_degrees);
    set.add("scale_x", &Object2D::scale_x);
    set.add("scale_y", &Object2D::scale_y);
    set.add("set_scale", &Object2D::set_scale);
    set.add("scale", &Object2D::scale);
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
    return names != nullptr ? names->get_object(path, this) : nullptr;
}

Object* Object::clone(script::idstring definition, const std::string& path) {
    Namespace* names = name_space();
    return names != nullptr ? names->clone(definition, path, this) : nullptr;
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
    set.add("set_color", &Object::script_set_color);
    set.add("set_alpha", &Object::script_set_alpha);
    set.add("alpha", &Object::alpha);
    set.add("red", &Object::red);
    set.add("green", &Object::green);
    set.add("blue", &Object::blue);
    set.add("set_gradient_color", &Object::script_set_gradient_color);
    set.add("gradient_alpha", &Object::gradient_alpha);
    set.add("gradient_red", &Object::gradient_red);
    set.add("gradient_green", &Object::gradient_green);
    set.add("gradient_blue", &Object::gradient_blue);
    set.add("hide", &Object::hide);
    set.add("show", &Object::show);
    set.add("align", &Object::script_align);
    set.add("set_align", &Object::script_set_align);
    set.add("set_blend_mode", &Object::set_blend_mode);
    set.add("set_size", &Object::script_set_size);
    set.add("width", &Object::width);
    set.add("height", &Object::height);
    set.add("local_to_world", &Object::local_to_world);
    set.add("world_to_local", &Object::world_to_local);
    set.add("name", &Object::object_name);
    set.add("type", &Object::type);
    set.add("get_object", &Object::get_object);
    set.add("clone", &Object::clone);
    set.add("destroy", &Object::destroy);
    set.add("children", &Object::children);
    set.add("emit", &Object::emit);
    set.add("connect", &Object::connect);
    set.add("disconnect", &Object::disconnect);
    set.add("set_slot", &Object::set_slot);
    set.add("trigger_slot", &Object::trigger_slot);
}

void Bitmap::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add("texture", &Bitmap::texture_name);
    set.add("set_texture", &Bitmap::set_texture);
    set.add("set_uv_rect", &Bitmap::set_uv_rect);
    set.add("set_uv_coordinates", &Bitmap::set_uv_coordinates);
    set.add("tile", &Bitmap::tile);
    set.add("set_tile", &Bitmap::set_tile);
}

void Rect::register_members(script::MemberSet& set) { Object::register_members(set); }

}  // namespace kvr::gui
