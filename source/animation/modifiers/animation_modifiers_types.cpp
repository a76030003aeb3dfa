#include "animation/modifiers/animation_modifiers_types.h"

#include "animation/modifiers/body_modifiers.h"
#include "animation/modifiers/ground_modifiers.h"
#include "animation/modifiers/ik_modifier.h"
#include "script/interned_name.h"
#include "script/registry.h"

using kvr::script::interned;

namespace kvr {

namespace {

template <class Kind>
std::unique_ptr<animation::Modifier> make(const animation::AnimatableSet* set) {
    return std::make_unique<Kind>(set);
}

}  // namespace

void register_animation_modifiers_types(Registry& registry) {
    registry.add_class<animation::IKModifierInstance>();
    registry.add_class<animation::ShoulderModifierInstance>();
    registry.add_class<animation::DisplacementModifierInstance>();

    auto& kinds = registry.handlers<animation::ModifierKinds>().kinds;
    kinds[interned<"ik">()] = &make<animation::IKModifier>;
    kinds[interned<"stand">()] = &make<animation::StandModifier>;
    kinds[interned<"drop">()] = &make<animation::DropModifier>;
    kinds[interned<"group">()] = &make<animation::GroupModifier>;
    kinds[interned<"shoulder">()] = &make<animation::ShoulderModifier>;
    kinds[interned<"displacement">()] = &make<animation::DisplacementModifier>;
}

}  // namespace kvr
