#include "game/units/unit_animation_owner.h"

#include <string>
#include <vector>

#include "animation/state_machine_instance.h"
#include "game/units/unit.h"
#include "online/stats_block.h"
#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "scene/model/scene_model.h"
#include "script/checked.h"
#include "script/script_warning.h"
#include "utility/text/number_reader.h"

namespace kvr {

using script::idstring;

namespace {

using animation::TriggerEvent;

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// Sets the expression variables only for programs that read them.
void evaluate_vectors(const TriggerEvent& event, const Matrix4& frame, const Matrix4& unit_frame,
                      Vector3& normal, Vector3& velocity) {
    Expression& context = animation::trigger_expressions();
    if (!event.normal.items.empty() || !event.velocity.items.empty()) {
        const animation::TriggerVariables& v = animation::trigger_variables();
        context.variable(v.p) = row(frame, 3);
        context.variable(v.x) = row(frame, 0);
        context.variable(v.y) = row(frame, 1);
        context.variable(v.z) = row(frame, 2);
        context.variable(v.ux) = row(unit_frame, 0);
        context.variable(v.uy) = row(unit_frame, 1);
        context.variable(v.uz) = row(unit_frame, 2);
    }
    normal = context.value(event.normal);
    velocity = context.value(event.velocity);
}

void set_statsblock_value(const Unit& unit, const TriggerEvent& event) {
    StatsBlock* block = unit.statsblock(unit.find_statsblock(event.statsblock));
    if (block == nullptr) return;
    const std::int32_t index = block->find_value(event.statsblock_key);
    switch (block->value_type_at(index)) {
        case StatsBlock::kind_boolean:
            block->set_bool_at(index, event.statsblock_value == "true");
            break;
        case StatsBlock::kind_number: {
            // The key's text is read when the stat's kind is known: one that
            // is not wholly a finite number leaves the stat as it was.
            const NumberReading<float> number = read_float_number(event.statsblock_value);
            if (!number) {
                script::warn("Animation", "statsblock_value=\"" + event.statsblock_value + "\" for " +
                                              event.statsblock.text() + "." + event.statsblock_key.text() +
                                              " " + number_fault_text(number, NumberRange<float>{}) +
                                              "; it is ignored");
                break;
            }
            block->set_number_at(index, number.value);
            break;
        }
        case StatsBlock::kind_string:
            block->set_string_at(index, event.statsblock_value);
            break;
        default:
            break;
    }
}

}  // namespace

Matrix4 unit_world_matrix(const Unit& unit) {
    const SceneModel* model = unit.scene_model();
    const bool driven = (model != nullptr && model->animator() != nullptr) || unit.active_mover() != nullptr;
    if (driven && !(unit.link_parent() != nullptr && unit.attached_))
        return Matrix4::from_rotation_translation(unit.requested_rotation(), unit.requested_position());
    if (model != nullptr && model->root() != nullptr) return model->root()->world_transform();
    return Matrix4::identity();
}

script::ScriptValue UnitAnimationOwner::script_value() const { return script::ScriptValue::from_object(unit_); }

Object3D* UnitAnimationOwner::object(idstring name) const {
    const SceneModel* model = unit_->scene_model();
    return model != nullptr ? model->object_by_name(name) : nullptr;
}

Vector3 UnitAnimationOwner::position() const { return unit_->local_position(); }

Matrix4 UnitAnimationOwner::frame() const {
    const Matrix4 world = unit_world_matrix(*unit_);
    GQuat rotation;
    rotation.set_from_matrix(world);
    return Matrix4::from_rotation_translation(rotation, unit_->local_position());
}

std::int32_t UnitAnimationOwner::airborne() const { return unit_->movers().empty() ? 0 : unit_->airborne_count_; }

void UnitAnimationOwner::execute(animation::StateMachineInstance& instance, const TriggerEvent& event) {
    Unit& unit = *unit_;
    const script::ScriptValue unit_value = script_value();
    const Matrix4 unit_frame = unit_world_matrix(unit);
    Object3D* named = event.object != idstring() ? object(event.object) : nullptr;
    const Matrix4 frame = named != nullptr ? named->world_transform() : unit_frame;
    const Vector3 position = row(frame, 3);
    const animation::TriggerHandlers& handlers = animation::trigger_handlers();

    // The callback and the handlers may run scripts (a spawned effect's or
    // decal's unit) that destroy the unit, or its state machine and this
    // owner: the event ends there.
    const script::Checked<Unit> held_unit(&unit);
    const script::Checked<animation::StateMachineInstance> alive(&instance);
    const auto ended = [&] { return !held_unit || !alive; };
    if (event.callback != idstring()) {
        script::ArgumentList arguments{unit_value};
        if (!event.parameters.empty()) {
            arguments.insert(arguments.end(), event.parameters.begin(), event.parameters.end());
        } else {
            arguments.push_back(script::ScriptValue::from_idstring(event.name));
        }
        unit.invoke_callback(event.class_name, instance.callback_object, event.callback, arguments,
                             event.callback_place.get());
        if (ended()) return;
    }
    if (event.effect != idstring() && event.effect_surface == idstring() && handlers.spawn_effect) {
        Vector3 normal;
        Vector3 velocity;
        evaluate_vectors(event, frame, unit_frame, normal, velocity);
        handlers.spawn_effect(event.effect, position, normal, velocity);
        if (ended()) return;
    }
    if (event.effect_surface != idstring()) {
        if (!handlers.effect_surface || !handlers.effect_surface(unit_value, event)) return;
        if (ended()) return;
    }
    if (event.decal != idstring() && handlers.place_decal) {
        handlers.place_decal(event.decal, position, {0.0f, 0.0f, 1.0f}, {}, event.slot_mask);
        if (ended()) return;
    }
    if (event.physics_effect != idstring() && handlers.play_physics_effect) {
        handlers.play_physics_effect(event.physics_effect,
                                     named != nullptr ? script::ScriptValue::from_object(named) : unit_value);
        if (ended()) return;
    }
    if (event.rumble) unit.rumble(event.rumble_side, event.amplitude, event.duration);
    if (event.sound != idstring()) {
        if (event.parameter != idstring()) {
            unit.set_control(event.sound, event.parameter, event.value);
        } else if (event.source != idstring()) {
            unit.play_on(event.sound, event.source, {});
        } else {
            unit.play_cue(event.sound, {});
        }
    }
    if (event.force_modifier != idstring()) instance.force_modifier(event.force_modifier);
    if (event.forbid_modifier != idstring()) instance.forbid_modifier(event.forbid_modifier);
    if (event.allow_modifier != idstring()) instance.allow_modifier(event.allow_modifier);
    if (event.global != idstring()) instance.set_global(event.global.text(), event.value);
    if (event.soft_global != idstring()) instance.set_global_soft(event.soft_global.text(), event.value, event.rate);
    if (event.statsblock != idstring()) set_statsblock_value(unit, event);
    if (event.test && debug_lines[0] != nullptr) debug_lines[0]->add_sphere(position, 200.0f, 0xffffffffu, 20, 2);
}

}  // namespace kvr
