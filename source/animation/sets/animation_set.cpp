#include "animation/sets/animation_set.h"

#include <utility>

#include "animation/sets/animation.h"
#include "script/interned_name.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

AnimationSet::AnimationSet(const AnimatableSet* set) : animatable_set_(set) {}

AnimationSet::~AnimationSet() = default;

void AnimationSet::read(const kvr::XMLNode& element, const AnimatableSetLookup& animatable_sets) {
    element.read_id(name_, interned<"name">());
    kvr::read_finite_float(element, scale_, interned<"scale">(), "Animation");
    idstring set_name;
    element.read_id(set_name, interned<"animatable_set">());
    animatable_set_ = animatable_sets ? animatable_sets(set_name) : nullptr;
    if (animatable_set_ == nullptr) return;
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != interned<"anim">()) continue;
        auto animation = std::make_unique<Animation>(*this);
        animation->read(*child);
        animations_[animation->name()] = animation.get();
        owned_.push_back(std::move(animation));
    }
}

Animation* AnimationSet::animation(idstring name) {
    const auto found = animations_.find(name);
    if (found == animations_.end()) return nullptr;
    if (!found->second->prepared()) found->second->prepare();
    return found->second;
}

}  // namespace animation
