#include "scene/light.h"

#include <algorithm>
#include <string>
#include <vector>

#include "render/render_system.h"
#include "scene/degrees.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/files/path.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

struct Word {
    std::string_view text;
    std::int32_t kind;
    std::uint32_t flag;
};

// The words of the properties text; a kind word has flag 0, a flag word
// kind 0. Reading lists the first spelling of each.
constexpr Word words[] = {
    {"omni", Light::omni, 0},
    {"spot", Light::spot, 0},
    {"directional", Light::directional, 0},
    {"clipped_omni", Light::clipped_omni, 0},
    {"ambient_cube", Light::ambient_cube, 0},
    {"specular", 0, Light::specular},
    {"shadow_caster", 0, Light::shadow_caster},
    {"shadowcaster", 0, Light::shadow_caster},
    {"soft_shadow_caster", 0, Light::soft_shadow_caster},
};

// Above 1 becomes 1, below 0 becomes 0; NaN is kept.
float unit_clamp(float v) {
    if (v > 1.0f) return 1.0f;
    if (v < 0.0f) return 0.0f;
    return v;
}

bool valid_side(int side) { return side >= 0 && side < Light::ambient_cube_side_count; }

}  // namespace

Light::Light(const Light& other) : Light() { copy(other); }

Light::~Light() { retire(); }

void Light::on_retire() {
    Object3D::on_retire();
    if (RenderSystem* system = RenderSystem::instance()) system->release_light(this);
}

void Light::copy(const Light& from) {
    if (&from == this) return;
    Object3D::copy(from);
    kind_ = from.kind_;
    multiplier_ = from.multiplier_;
    color_ = from.color_;
    final_color_ = from.final_color_;
    reserved_ = from.reserved_;
    far_range_ = from.far_range_;
    spot_start_ = from.spot_start_;
    spot_end_ = from.spot_end_;
    far_range_squared_ = from.far_range_squared_;
    inverse_far_range_squared_ = from.inverse_far_range_squared_;
    brightness_ = from.brightness_;
    properties_ = from.properties_;
    enabled_ = from.enabled_;
    change_counter_ = from.change_counter_;
    derived_counter_ = from.derived_counter_;
    color_set_by_script_ = from.color_set_by_script_;
    projection_texture_ = from.projection_texture_;
    ambient_cube_ = from.ambient_cube_;
    shadow_projection_ = from.shadow_projection_;
}

// Persistence.

void Light::load(Archive& archive, ReferenceMap& references) {
    Object3D::load(archive, references);
    enabled_ = read_value<std::uint8_t>(archive) != 0;
    kind_ = read_value<std::int32_t>(archive);
    (void)read_value<std::uint32_t>(archive);  // the marker
    float color[4];
    read_finite_floats(archive, color, 4, "colour");
    float ranges[4];
    read_finite_floats(archive, ranges, 4, "range");
    color_ = Color{color[0], color[1], color[2], color[3]};
    reserved_ = ranges[0];
    far_range_ = ranges[1];
    spot_start_ = ranges[2];
    spot_end_ = ranges[3];
    properties_ = read_value<std::uint32_t>(archive);
    derive_ranges();
}

void Light::save(Archive& archive, ReferenceMap& references) const {
    Object3D::save(archive, references);
    write_value(archive, static_cast<std::uint8_t>(enabled_ ? 1 : 0));
    write_value(archive, kind_);
    write_value(archive, record_marker);
    write_value(archive, color_);
    write_value(archive, reserved_);
    write_value(archive, far_range_);
    write_value(archive, spot_start_);
    write_value(archive, spot_end_);
    write_value(archive, properties_);
}

void Light::finish_load() {
    Object3D::finish_load();
    properties_ = default_properties;
}

// Animation.

void Light::derive_ranges() {
    far_range_squared_ = far_range_ * far_range_;
    inverse_far_range_squared_ = far_range_squared_ == 0.0f ? 0.0f : 1.0f / far_range_squared_;
    brightness_ = (final_color_.b + final_color_.g + final_color_.r) * final_color_.a;
}

void Light::derive() {
    final_color_.r = color_.r * multiplier_;
    final_color_.g = color_.g * multiplier_;
    final_color_.b = color_.b * multiplier_;
    final_color_.a = enabled_ ? 1.0f : 0.0f;
    derive_ranges();
    derived_counter_ = change_counter_;
}

void Light::apply_animation() {
    Object3D::apply_animation();
    const std::uint32_t mask = active_mask();
    const auto animated = [mask](int channel) { return (mask & (1u << channel)) != 0; };
    if (animated(channel_number::light_colour) && !color_set_by_script_) {
        Vector3 rgb(1.0f, 1.0f, 1.0f);
        evaluate_vector3_channel(channel_number::light_colour, &rgb);
        color_.r = rgb.x;
        color_.g = rgb.y;
        color_.b = rgb.z;
        ++change_counter_;
    }
    if (animated(channel_number::light_multiplier)) {
        multiplier_ = 1.0f;
        evaluate_float_channel(channel_number::light_multiplier, &multiplier_);
        ++change_counter_;
    }
    const std::pair<int, float*> ranges[] = {{channel_number::light_far_range, &far_range_},
                                             {channel_number::light_spot_start, &spot_start_},
                                             {channel_number::light_spot_end, &spot_end_}};
    for (const auto& [channel, value] : ranges) {
        if (!animated(channel)) continue;
        evaluate_float_channel(channel, value);
        ++change_counter_;
    }
    if (change_counter_ != derived_counter_) derive();
}

// Properties text.

std::string Light::properties() const {
    std::string text;
    for (const Word& word : words) {
        if (word.kind != 0 && word.kind == kind_) text.append(word.text).push_back('|');
    }
    std::uint32_t listed = 0;
    for (const Word& word : words) {
        if (word.flag == 0 || (properties_ & word.flag) == 0 || (listed & word.flag) != 0) continue;
        listed |= word.flag;
        text.append(word.text).push_back('|');
    }
    if (!text.empty()) text.pop_back();
    return text;
}

void Light::set_properties(const std::string& text) {
    std::vector<std::string> pieces;
    split_string(pieces, text, "|", false);
    for (const std::string& piece : pieces) {
        for (const Word& word : words) {
            if (piece != word.text) continue;
            if (word.kind != 0) kind_ = word.kind;
            properties_ |= word.flag;
            break;
        }
    }
}

std::vector<std::string_view> light_type_words() {
    std::vector<std::string_view> known = {"cube_projection", "plane_projection"};
    for (const Word& word : words) known.push_back(word.text);
    return known;
}

void warn_unknown_light_words(const XMLNode& element, script::idstring attribute, std::string_view component,
                              const std::vector<std::string_view>& known) {
    const std::string* text = element.find_parameter(attribute, nullptr);
    if (text == nullptr) return;
    std::vector<std::string> pieces;
    split_string(pieces, *text, "|", false);
    for (const std::string& piece : pieces) {
        if (piece.empty() || std::find(known.begin(), known.end(), std::string_view(piece)) != known.end())
            continue;
        DataPlace place = data_value_place(element, attribute);
        place.value = piece;
        warn_data_place(
            component, place,
            "holds the word \"" + piece + "\", which names no light type or property here; it is ignored",
            known);
    }
}

// Script-facing accessors.

void Light::set_color(const Vector3& rgb) {
    color_.r = unit_clamp(rgb.x);
    color_.g = unit_clamp(rgb.y);
    color_.b = unit_clamp(rgb.z);
    color_set_by_script_ = true;
    ++change_counter_;
}

void Light::set_far_range(float range) {
    far_range_ = range;
    ++change_counter_;
}

float Light::spot_angle_start() const { return spot_start_ * degrees_per_radian; }
float Light::spot_angle_end() const { return spot_end_ * degrees_per_radian; }
void Light::set_spot_angle_start(float degrees) { spot_start_ = degrees * radians_per_degree; }
void Light::set_spot_angle_end(float degrees) { spot_end_ = degrees * radians_per_degree; }

void Light::set_enable(bool on) {
    enabled_ = on;
    ++change_counter_;
}

void Light::set_ambient_cube_side(int side, const Vector3& rgb) {
    if (!valid_side(side)) return;
    ambient_cube_[static_cast<std::size_t>(side)] = {rgb.x, rgb.y, rgb.z, 1.0f};
}

Vector3 Light::ambient_cube_side(int side) const {
    const Color c = ambient_cube_color(side);
    return {c.r, c.g, c.b};
}

void Light::set_ambient_cube_color(int side, const Color& rgba) {
    if (valid_side(side)) ambient_cube_[static_cast<std::size_t>(side)] = rgba;
}

Color Light::ambient_cube_color(int side) const {
    if (!valid_side(side)) return {0.0f, 0.0f, 0.0f, 0.0f};
    return ambient_cube_[static_cast<std::size_t>(side)];
}

}  // namespace kvr
