#include "physics/body_template.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "physics/body_template_database.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/system/error.h"
#include "utility/text/number_reader.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

using script::idstring;
using script::interned;

BodyTemplateDatabase& database() {
    BodyTemplateDatabase* found = BodyTemplateDatabase::instance();
    if (found == nullptr) throw ErrorWithCStack("[BodyTemplate] No body-template database");
    return *found;
}

constexpr std::string_view template_component = "BodyTemplate";

// Whole numbers apart by white space, each a group's bit (its low five
// bits, as a collision group's); false, said with the file and line, when
// any is not a whole number.
bool read_group_list(const XMLNode& element, std::uint32_t& mask) {
    const std::string* text = element.find_parameter(interned<"collides_with">(), nullptr);
    if (text == nullptr) return false;
    std::int32_t groups[most_listed];
    std::size_t count = 0;
    const NumberFault fault = read_int32_list(*text, groups, most_listed, count);
    const bool blank = text->find_first_not_of(" \t\n\v\f\r") == std::string::npos;
    if (fault != NumberFault::none && !blank) {
        script::warn(template_component,
                     "collides_with=\"" + *text + "\" is not up to " + std::to_string(most_listed) +
                         " whole numbers; it is ignored",
                     element.location_text());
        return false;
    }
    mask = 0;
    for (std::size_t i = 0; i < count; ++i) mask |= 1u << (groups[i] & 31);
    return true;
}

bool read_number(const XMLNode& element, float& value, idstring key) {
    return read_finite_float(element, value, key, template_component);
}

void read_water(const XMLNode& element, WaterReaction& water, const idstring& effect, const idstring& script_tag,
                const idstring& effect_filter, const idstring& script_filter) {
    element.read_id(water.effect, effect);
    element.read_id(water.script_tag, script_tag);
    read_number(element, water.effect_filter, effect_filter);
    read_number(element, water.script_filter, script_filter);
}

}  // namespace

BodyTemplate::BodyTemplate() {
    const BodyTemplateDatabase& base = database();
    angular_damping = base.angular_damping;
    linear_damping = base.linear_damping;
    friction = base.friction;
    restitution = base.restitution;
}

bool BodyTemplate::read_flag(const XMLNode& element, idstring key, std::uint32_t bit) {
    bool on = false;
    if (!element.read_bool(on, key)) return false;
    flags = on ? flags | bit : flags & ~bit;
    return true;
}

void BodyTemplate::read(const XMLNode& element) {
    BodyTemplateDatabase& base = database();
    using namespace body_flags;

    idstring base_name;
    const bool has_template = element.read_id(base_name, interned<"template">());
    if (has_template) {
        if (const BodyTemplate* found = base.find_template(base_name)) {
            *this = *found;
        } else {
            std::vector<std::string_view> known;
            for (const auto& [known_name, record] : base.templates()) known.push_back(known_name.text());
            warn_data_value(template_component, element, interned<"template">(),
                            "names no body template of the physics settings; it is ignored", known);
        }
    }
    std::string text;
    if (element.has_parameter_id(interned<"material">())) material = base.material_named_by(element);

    std::int32_t group = 0;
    if (element.read_int(group, interned<"collision_group">())) {
        collision_group = group == -1 ? 0xffffffffu : 1u << (group & 31);
        if (!collides_with_given) collides_with = group == -1 ? 0xffffffffu : ~collision_group;
    }
    if (read_group_list(element, collides_with)) collides_with_given = true;
    element.read_id(name, interned<"name">());
    read_number(element, angular_damping, interned<"ang_damping">());
    read_number(element, linear_damping, interned<"lin_damping">());
    if (element.read_string(text, interned<"ray">())) {
        if (text == "block") {
            ray_mode = ray_block;
        } else if (text == "ignore") {
            ray_mode = ray_ignore;
        } else if (text == "pass") {
            ray_mode = ray_pass;
        } else {
            warn_data_value(template_component, element, interned<"ray">(),
                            "is none of block, ignore, pass; the ray mode stays",
                            {"block", "ignore", "pass"});
        }
    }
    if (element.read_string(text, interned<"add_ray_type">())) ray_types |= base.parse_group_mask(text);
    if (element.read_string(text, interned<"remove_ray_type">())) ray_types &= ~base.parse_group_mask(text);
    read_number(element, friction, interned<"friction">());
    read_number(element, restitution, interned<"restitution">());

    element.read_id(collision.effect, interned<"collision_effect">());
    element.read_id(collision.script_tag, interned<"collision_script_tag">());
    read_number(element, collision.effect_filter, interned<"collision_effect_filter">());
    read_number(element, collision.effect_quiet_time, interned<"collision_effect_quiet_time">());
    read_number(element, collision.script_filter, interned<"collision_script_filter">());
    read_number(element, collision.script_quiet_time, interned<"collision_script_quiet_time">());
    // Always assigned: an absent attribute means every slot, also over a
    // base template's mask.
    static const std::string empty;
    collision.effect_slot_mask =
        SlotMask::parse(*element.find_parameter(interned<"collision_effect_slot_mask">(), &empty), SlotMask::all());
    collision.script_slot_mask =
        SlotMask::parse(*element.find_parameter(interned<"collision_script_slot_mask">(), &empty), SlotMask::all());

    read_water(element, enter_water, interned<"enter_water_effect">(), interned<"enter_water_script_tag">(),
               interned<"enter_water_effect_filter">(), interned<"enter_water_script_filter">());
    read_water(element, exit_water, interned<"exit_water_effect">(), interned<"exit_water_script_tag">(),
               interned<"exit_water_effect_filter">(), interned<"exit_water_script_filter">());

    element.read_id(activate_tag, interned<"activate_tag">());
    element.read_id(deactivate_tag, interned<"deactivate_tag">());
    element.read_bool(start_active, interned<"start_active">());
    element.read_id(on_collision, interned<"on_collision">());
    read_number(element, filter_velocity, interned<"filter_velocity">());
    element.read_id(tag, interned<"tag">());
    read_number(element, max_velocity, interned<"max_velocity">());
    float revolutions = 0.0f;
    if (read_number(element, revolutions, interned<"max_angular_velocity">()))
        max_angular_velocity = revolutions * 6.2831855f;
    element.read_bool(sweep, interned<"sweep">());
    read_number(element, sweep_velocity, interned<"sweep_velocity">());
    if (sweep_velocity < 600.0f) sweep_velocity = 600.0f;
    float degrees = 0.0f;
    if (read_number(element, degrees, interned<"max_walk_angle">())) {
        max_walk_angle_given = true;
        max_walk_cosine = std::cos(degrees * 0.017453292f);
        if (max_walk_cosine < 0.01f) max_walk_cosine = 0.01f;
    }
    float stiffness = 0.0f;
    if (read_number(element, stiffness, interned<"stiffness">())) {
        if (stiffness > 0.0f) {
            flags |= keyframed;
        } else {
            flags &= ~keyframed;
        }
    }
    read_flag(element, interned<"keyframed">(), keyframed);
    read_flag(element, interned<"fixed">(), fixed);
    read_flag(element, interned<"editable">(), editable);
    if (has(editable)) {
        if (base.editor_mode()) {
            flags = (flags | keyframed) & ~fixed;
        } else {
            flags = (flags | fixed) & ~keyframed;
        }
    }
    bool collision_key = read_flag(element, interned<"collides_with_mover">(), collides_with_mover);
    collision_key |= read_flag(element, interned<"pushed_by_mover">(), pushed_by_mover);
    if (read_flag(element, interned<"minor_body">(), minor_body)) {
        collision_key = true;
        if (has(minor_body)) {
            flags &= ~collides_with_wheels;
        } else {
            flags |= collides_with_wheels;
        }
    }
    collision_key |= read_flag(element, interned<"no_collision">(), no_collision);
    collision_key |= read_flag(element, interned<"ignore_static">(), ignore_static);
    collision_key |= read_flag(element, interned<"collision_force_from_mover">(), collision_force_from_mover);
    collision_key |= read_flag(element, interned<"give_standing_velocity">(), give_standing_velocity);
    collision_key |= read_flag(element, interned<"get_standing_weight">(), get_standing_weight);
    read_flag(element, interned<"collides_as_ray">(), collides_as_ray);
    read_flag(element, interned<"synchronized">(), synchronized);
    read_flag(element, interned<"collides_with_wheels">(), collides_with_wheels);
    read_flag(element, interned<"novodex_disabled">(), novodex_disabled);
    read_flag(element, interned<"novodex_exclusive">(), novodex_exclusive);
    read_flag(element, interned<"welded">(), welded);

    // A keyframed body that says nothing of its collisions meets nothing.
    if (!has_template && !collision_key && has(keyframed)) {
        flags = (flags | ignore_static | no_collision) & ~(collides_with_mover | pushed_by_mover);
    }
}

bool test_collision_pair(const CollisionPairSubject& a, const CollisionPairSubject& b) {
    using namespace body_flags;
    const BodyTemplate& ta = *a.body_template;
    const BodyTemplate& tb = *b.body_template;
    if (a.unit == b.unit &&
        ((tb.collides_with & ta.collision_group) == 0 || (ta.collides_with & tb.collision_group) == 0))
        return false;
    if ((a.ignored_unit != nullptr && a.ignored_unit == b.unit) ||
        (b.ignored_unit != nullptr && b.ignored_unit == a.unit))
        return false;
    if (ta.has(collides_as_ray)) return b.ray_mode == ray_block;
    if (tb.has(collides_as_ray)) return a.ray_mode == ray_block;
    if (ta.has(minor_body) && tb.has(minor_body)) return false;
    if (ta.has(no_collision) || tb.has(no_collision)) return false;
    if (a.keyframed_or_fixed && b.keyframed_or_fixed) return false;
    if ((ta.has(ignore_static) && b.keyframed_or_fixed) || (tb.has(ignore_static) && a.keyframed_or_fixed))
        return false;
    return true;
}

}  // namespace kvr
