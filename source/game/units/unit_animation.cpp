// The unit's animation members: the named object animations of its scene
// model, the animator's switches and its state machine.
#include "animation/state_machine_instance.h"
#include "game/units/unit.h"
#include "scene/model/scene_model.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/string_class.h"

namespace kvr {

using script::idstring;

namespace {

// The animation's name and the numbers after it: a leading string is the
// name, else the name is empty and nothing is taken.
struct AnimationArguments {
    idstring name;
    std::size_t first_number = 0;

    explicit AnimationArguments(const script::ArgumentList& arguments) {
        if (!arguments.empty() && arguments[0].is(script::ClassString::instance())) {
            name = arguments[0].to_id();
            first_number = 1;
        }
    }
    float number(const script::ArgumentList& arguments, std::size_t index, float fallback) const {
        const std::size_t at = first_number + index;
        // Through the binding's conversion: NaN and the infinities are
        // refused with the script's place.
        return at < arguments.size() ? script::detail::Param<float>::get(arguments[at]) : fallback;
    }
};

}  // namespace

idstring Unit::play_state(idstring state) {
    if (state_machine_ == nullptr) return {};
    const animation::State* entered = state_machine_->play(state);
    return entered != nullptr ? entered->name : idstring();
}

idstring Unit::play_redirect(idstring name) {
    if (state_machine_ == nullptr) return {};
    const animation::State* entered = state_machine_->play_redirect(name);
    return entered != nullptr ? entered->name : idstring();
}

void Unit::anim_play(const script::ArgumentList& arguments) {
    const AnimationArguments a(arguments);
    if (scene_model_ != nullptr) scene_model_->anim_play(a.name, a.number(arguments, 0, 1.0f));
}

void Unit::anim_play_to(const script::ArgumentList& arguments) {
    const AnimationArguments a(arguments);
    if (scene_model_ != nullptr)
        scene_model_->anim_play_to(a.name, a.number(arguments, 0, 0.0f), a.number(arguments, 1, 1.0f));
}

void Unit::anim_set_time(const script::ArgumentList& arguments) {
    const AnimationArguments a(arguments);
    if (scene_model_ != nullptr) scene_model_->anim_set_time(a.name, a.number(arguments, 0, 0.0f));
}

float Unit::anim_time(const script::ArgumentList& arguments) const {
    return scene_model_ != nullptr ? scene_model_->anim_time(AnimationArguments(arguments).name) : 0.0f;
}

void Unit::anim_stop(const script::ArgumentList& arguments) {
    if (scene_model_ != nullptr) scene_model_->anim_stop(AnimationArguments(arguments).name);
}

bool Unit::anim_is_playing(const script::ArgumentList& arguments) const {
    return scene_model_ != nullptr && scene_model_->anim_is_playing(AnimationArguments(arguments).name);
}

bool Unit::anim_is_playing_to(const script::ArgumentList& arguments) const {
    return scene_model_ != nullptr && scene_model_->anim_is_playing_to(AnimationArguments(arguments).name);
}

float Unit::anim_playing_to(const script::ArgumentList& arguments) const {
    return scene_model_ != nullptr ? scene_model_->anim_playing_to(AnimationArguments(arguments).name) : 0.0f;
}

float Unit::anim_playing_speed(const script::ArgumentList& arguments) const {
    return scene_model_ != nullptr ? scene_model_->anim_playing_speed(AnimationArguments(arguments).name)
                                   : 0.0f;
}

float Unit::anim_length(const script::ArgumentList& arguments) const {
    return scene_model_ != nullptr ? scene_model_->anim_length(AnimationArguments(arguments).name) : 0.0f;
}

script::ScriptVector* Unit::anim_groups() const {
    auto* names = new script::ScriptVector(true);
    if (scene_model_ != nullptr) {
        for (const idstring name : scene_model_->anim_groups())
            names->push_back(script::ScriptValue::from_idstring(name));
    }
    return names;
}

void Unit::set_animations_enabled(bool on) {
    if (scene_model_ != nullptr) scene_model_->set_animations_enabled(on);
}

void Unit::set_animatable_enabled(idstring object, bool on) {
    if (scene_model_ != nullptr) scene_model_->set_animatable_enabled(object, on);
}

}  // namespace kvr
