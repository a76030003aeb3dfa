#include "animation/modifier.h"

#include <algorithm>

#include "script/interned_name.h"
#include "script/registry.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

Modifier::~Modifier() = default;

void Modifier::read(const kvr::XMLNode& element) {
    element.read_id(name_, interned<"name">());
    kvr::read_finite_float(element, blend_in_, interned<"blend_in">(), "Animation");
    kvr::read_finite_float(element, blend_out_, interned<"blend_out">(), "Animation");
}

ModifierInstance::ModifierInstance(const Modifier& modifier)
    : modifier_(&modifier), fade_in_time_(modifier.blend_in()), fade_out_time_(modifier.blend_out()) {}

ModifierInstance::~ModifierInstance() = default;

void ModifierInstance::reset() { ramp_ = BlendRamp{}; }

void ModifierInstance::fade_in() {
    ramp_.start = ramp_.value;
    ramp_.target = 1.0f;
    ramp_.duration = fade_in_time_;
    ramp_.elapsed = 0.0f;
    if (fade_in_time_ == 0.0f) ramp_.value = ramp_.start = 1.0f;
}

void ModifierInstance::fade_out() { ramp_.fade_out(fade_out_time_); }

bool ModifierInstance::is_finished() const { return ramp_.target == 0.0f && ramp_.value == 0.0f; }

void ModifierInstance::advance(float dt) { ramp_.update(dt); }

void ModifierInstance::prepare(Pose&) {}

ModifierKinds& modifier_kinds() {
    // The process's registry and its tables live for the process.
    static ModifierKinds& kinds = kvr::Registry::instance().handlers<ModifierKinds>();
    return kinds;
}

std::unique_ptr<Modifier> read_modifier(const AnimatableSet* set, const kvr::XMLNode& element) {
    idstring type;
    const auto& kinds = modifier_kinds().kinds;
    const bool typed = element.read_id(type, interned<"type">());
    const auto found = kinds.find(type);
    if (found == kinds.end()) {
        // Said once here, rather than each attribute as unread.
        if (typed) element.warn_unread(interned<"type">(), type.text(), "is no modifier kind; it makes no modifier");
        element.mark_tree_read();
        return nullptr;
    }
    std::unique_ptr<Modifier> modifier = found->second(set);
    modifier->read(element);
    return modifier;
}

void run_modifiers(std::vector<ModifierInstance*>& active, Pose& pose, float dt) {
    std::erase_if(active, [](const ModifierInstance* instance) { return instance->is_finished(); });
    for (ModifierInstance* instance : active) instance->prepare(pose);
    for (ModifierInstance* instance : active) {
        instance->advance(dt);
        instance->apply(pose);
    }
}

}  // namespace animation
