// The script side of ray casts: reading a script's argument list into the
// parameters, the result tables, the pass-through function and the debug
// lines of script casts.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/stats_block.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "physics/raycast.h"
#include "render/line_object_3d.h"
#include "script/interned_name.h"
#include "script/member_conversion.h"
#include "script/script_warning.h"
#include "script/variant.h"
#include "utility/text/near_name.h"

namespace kvr {

namespace {

using script::ArgumentList;
using script::interned;
using script::ScriptValue;
using script::Variant;

enum ResultValue : std::int32_t {
    result_body = 0,
    result_unit = 1,
    result_distance = 2,
    result_position = 3,
    result_ray = 4,
    result_normal = 5,
};

constexpr std::uint32_t opaque_green = 0xff00ff00u;
constexpr std::uint32_t opaque_red = 0xffff0000u;
constexpr std::uint32_t opaque_yellow = 0xffffff00u;

// The unit direction from one point to another; zero when they (nearly)
// coincide.
Vector3 ray_direction(const Vector3& from, const Vector3& to) {
    const Vector3 d = to - from;
    const float length = d.length();
    return length < 0.0001f ? Vector3{} : d * (1.0f / length);
}

StatsBlock* result_table(const ScriptValue& body, const Unit* unit, float distance, const Vector3& position,
                         const Vector3& ray, const Vector3& normal) {
    StatsBlock* table = Raycaster::instance().make_result();
    table->set_value(result_body, body);
    table->set_value(result_unit, unit_script_value(unit));
    table->set_value(result_distance, ScriptValue::from_number(distance));
    table->set_value(result_position, ScriptValue::from_vector3(position));
    table->set_value(result_ray, ScriptValue::from_vector3(ray));
    table->set_value(result_normal, ScriptValue::from_vector3(normal));
    return table;
}

ScriptValue object_value(Physic* physic) {
    return physic != nullptr ? ScriptValue::from_object(physic) : ScriptValue();
}

// A phantom passed through shows as no body.
StatsBlock* pass_table(const RaycastHit& hit) {
    return result_table(object_value(hit.body), hit.unit, hit.distance, hit.position,
                        ray_direction(hit.from, hit.position), hit.normal);
}

// The script cast's debug lines (show_raycast): the ray, and where it
// stopped.
void draw_cast(const RaycastHit& hit, float sphere_radius) {
    LineObject3D& lines = *debug_lines[0];
    const bool sphere = sphere_radius > 0.0f;
    if (!hit.hit) {
        lines.add_line(hit.from, hit.to, opaque_green);
        if (sphere) lines.add_cylinder(hit.from, hit.to, sphere_radius, opaque_green, 20, 4, 10);
        return;
    }
    lines.add_line(hit.from, hit.position, opaque_red);
    lines.add_line(hit.position, hit.position + hit.normal * 100.0f, opaque_yellow);
    if (sphere) {
        lines.add_cylinder(hit.from, hit.position, sphere_radius, opaque_red, 20, 4, 10);
        lines.add_sphere(hit.position, sphere_radius, opaque_yellow, 20, 2);
    } else {
        lines.add_sphere(hit.position, 10.0f, opaque_yellow, 20, 2);
    }
    if (hit.physic != nullptr) hit.physic->draw_debug(lines, opaque_red);
}

// The value after a key: present and not void, else the list is unread.
bool has_value(const ArgumentList& arguments, std::size_t index) {
    return index < arguments.size() && !arguments[index].is_void();
}

// An object value of the named form.
const ScriptValue& object_argument(const ArgumentList& arguments, std::size_t index, Variant& holder) {
    holder = Variant(arguments, index);
    holder.expect_type(Variant::kind_value);
    return holder.as_value();
}

bool is_text(const ScriptValue& value) { return Variant(value).kind == Variant::kind_string; }

// The ray type and slot values that end a positional list.
void read_positional_tail(RaycastParameters& parameters, const ArgumentList& arguments, std::size_t first) {
    if (first < arguments.size() && is_text(arguments[first])) {
        parameters.set_ray_type(arguments[first].to_string());
        ++first;
    }
    ArgumentList slots;
    for (std::size_t i = first; i < arguments.size(); ++i) slots.push_back(arguments[i]);
    parameters.slot_mask = SlotMask::from_script_values(slots);
}

}  // namespace

namespace raycast_detail {

bool debug_switch(script::idstring name) {
    const PhysicsHandlers& handlers = physics_handlers();
    const StatsBlock* settings = handlers.debug_settings ? handlers.debug_settings() : nullptr;
    if (settings == nullptr) return false;
    const std::int32_t index = settings->find_value_of_kind(name, StatsBlock::kind_boolean);
    return index >= 0 && settings->get_bool_at(index);
}

}  // namespace raycast_detail

void RaycastParameters::read_script_arguments(const ArgumentList& arguments, bool ballistic) {
    const auto refuse = [&](std::string reason) {
        invalid = true;
        invalid_reason = std::move(reason);
    };
    if (arguments.empty()) return refuse("no arguments are given");
    if (is_text(arguments[0])) {
        std::size_t i = 0;
        Variant holder;
        while (i < arguments.size()) {
            if (!is_text(arguments[i]))
                return refuse("argument " + std::to_string(i + 1) + " is no name of a value");
            if (!has_value(arguments, i + 1))
                return refuse("the name \"" + arguments[i].to_string() + "\" has no value after it");
            const script::idstring key = arguments[i].to_id();
            const std::size_t value = i + 1;
            if (key == interned<"slot_mask">()) {
                ArgumentList run{arguments[value]};
                i = value + 1;
                while (i < arguments.size() && Variant(arguments[i]).kind == Variant::kind_number) {
                    run.push_back(arguments[i++]);
                }
                slot_mask = SlotMask::from_script_values(run);
                continue;
            }
            if (key == interned<"ray_type">()) {
                set_ray_type(Variant(arguments, value).as_string());
            } else if (key == interned<"ignore_body">()) {
                ignore_body = script::to_native<Body>(object_argument(arguments, value, holder));
            } else if (key == interned<"target_body">()) {
                target_body = script::to_native<Body>(object_argument(arguments, value, holder));
            } else if (key == interned<"ignore_unit">()) {
                ignore_unit = script_value_unit(object_argument(arguments, value, holder));
            } else if (key == interned<"target_unit">()) {
                target_unit = script_value_unit(object_argument(arguments, value, holder));
            } else if (key == interned<"sphere_cast_radius">()) {
                sphere_cast_radius = script::finite_argument(Variant(arguments, value).as_number());
            } else if (key == interned<"passed">()) {
                set_passed(object_argument(arguments, value, holder));
            } else if (key == interned<"gravity">()) {
                gravity = Variant(arguments, value).as_vector();
            } else if (key == interned<"wind_speed">()) {
                wind_speed = Variant(arguments, value).as_vector();
            } else if (key == interned<"drag">()) {
                drag = script::finite_argument(Variant(arguments, value).as_number());
            } else if (key == interned<"ray">()) {
                const Vector3 start = Variant(arguments, value).as_vector();
                set_ray(start, Variant(arguments, value + 1).as_vector());
                i = value + 2;
                continue;
            } else if (key == interned<"trajectory">()) {
                const Vector3 start = Variant(arguments, value).as_vector();
                const Vector3 initial_velocity = Variant(arguments, value + 1).as_vector();
                set_trajectory(start, initial_velocity,
                               script::finite_argument(Variant(arguments, value + 2).as_number()));
                i = value + 3;
                continue;
            } else {
                std::vector<std::string_view> known;
                for (const char* name :
                     {"slot_mask", "ray_type", "ignore_body", "target_body", "ignore_unit", "target_unit",
                      "sphere_cast_radius", "passed", "gravity", "wind_speed", "drag", "ray", "trajectory"})
                    known.push_back(name);
                return refuse("\"" + key.text() + "\" names no value of a ray cast" +
                              did_you_mean(key.text(), known));
            }
            i = value + 1;
        }
        return;
    }
    if (!ballistic) {
        if (arguments.size() < 3)
            return refuse("the positional form takes from, to and passed (3 arguments or more), " +
                          std::to_string(arguments.size()) + " given");
        const Vector3 ray_start = script::detail::Param<Vector3>::get(arguments[0]);
        set_ray(ray_start, script::detail::Param<Vector3>::get(arguments[1]));
        set_passed(arguments[2]);
        read_positional_tail(*this, arguments, 3);
        return;
    }
    if (arguments.size() < 7)
        return refuse(
            "the positional form takes start, velocity, range, gravity, wind, drag and passed (7 "
            "arguments or more), " +
            std::to_string(arguments.size()) + " given");
    // Every number is read before any is kept: a refused one changes nothing.
    const Vector3 start = script::detail::Param<Vector3>::get(arguments[0]);
    const Vector3 initial_velocity = script::detail::Param<Vector3>::get(arguments[1]);
    const float trajectory_range = script::detail::Param<float>::get(arguments[2]);
    const Vector3 trajectory_gravity = script::detail::Param<Vector3>::get(arguments[3]);
    const Vector3 trajectory_wind = script::detail::Param<Vector3>::get(arguments[4]);
    const float trajectory_drag = script::detail::Param<float>::get(arguments[5]);
    set_trajectory(start, initial_velocity, trajectory_range);
    gravity = trajectory_gravity;
    wind_speed = trajectory_wind;
    drag = trajectory_drag;
    set_passed(arguments[6]);
    read_positional_tail(*this, arguments, 7);
}

StatsBlock* RaycastParameters::cast_to_script() const {
    const bool shown = raycast_detail::debug_switch(interned<"show_raycast">()) && debug_lines[0] != nullptr;
    RaycastHit hit;
    std::vector<RaycastHit> passes;
    cast(hit, passes);
    // Everything the hits name is read before the pass receivers run: they
    // may delete it.
    std::vector<ScriptValue> pass_tables;
    if (passed == nullptr) {
        for (const RaycastHit& pass : passes)
            pass_tables.push_back(ScriptValue::from_object(pass_table(pass)));
    }
    std::unique_ptr<StatsBlock> table;
    if (hit.hit) {
        table.reset(result_table(object_value(hit.physic), hit.unit, hit.distance, hit.position,
                                 ray_direction(hit.from, hit.position), hit.normal));
    }
    if (shown) draw_cast(hit, sphere_cast_radius);
    if (passed != nullptr) {
        for (const RaycastHit& pass : passes) passed->pass_hit(pass);
    } else {
        for (const ScriptValue& pass : pass_tables) {
            ArgumentList arguments{pass};
            passed_function.call(arguments);
        }
    }
    return table.release();
}

void ScriptPassReceiver::pass_hit(const RaycastHit& hit) {
    ArgumentList arguments{ScriptValue::from_object(pass_table(hit))};
    function_.call(arguments);
}

StatsBlock* script_raycast(const ArgumentList& arguments, bool ballistic, const Unit* caller) {
    RaycastParameters parameters;
    parameters.read_script_arguments(arguments, ballistic);
    // A list that cannot be read misses: said, or the miss is taken for
    // open space.
    if (parameters.invalid)
        script::warn("World", std::string(ballistic ? "ballistic_raycast" : "raycast") + ": " +
                                  parameters.invalid_reason + "; nothing is cast, and the answer is void");
    if (caller != nullptr) parameters.ignore_unit = caller;
    return parameters.cast_to_script();
}

Raycaster::Raycaster() : result_template_(new StatsBlock()) {
    result_template_->set_name(interned<"raycast">());
    result_template_->add_value(interned<"body">(), StatsBlock::kind_object);
    result_template_->add_value(interned<"unit">(), StatsBlock::kind_object);
    result_template_->add_value(interned<"distance">(), StatsBlock::kind_number);
    result_template_->add_value(interned<"position">(), StatsBlock::kind_object);
    result_template_->add_value(interned<"ray">(), StatsBlock::kind_object);
    result_template_->add_value(interned<"normal">(), StatsBlock::kind_object);
    result_template_->register_members();
}

StatsBlock* Raycaster::make_result() const {
    auto* table = new StatsBlock(*result_template_);
    table->set_script_owned(true);
    return table;
}

}  // namespace kvr
