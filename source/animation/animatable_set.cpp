#include "animation/animatable_set.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/interned_name.h"
#include "utility/files/path.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

namespace {

// The names of a space-separated list, empty pieces dropped.
std::vector<std::string> alias_names(const kvr::XMLNode& element) {
    std::vector<std::string> names;
    std::string text;
    if (element.read_string(text, interned<"alias">()) && !text.empty()) {
        kvr::split_string(names, text, " ", false);
    }
    return names;
}

}  // namespace

AnimatableSet::AnimatableSet() = default;
AnimatableSet::~AnimatableSet() = default;

void AnimatableSet::read(const kvr::XMLNode& element) {
    element.read_id(name_, interned<"name">());
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element) continue;
        const int index = static_cast<int>(bones_.size());
        Bone bone;
        child->read_id(bone.name, interned<"name">());
        bone.place = kvr::data_value_place(*child, interned<"name">());
        child->read_bool(bone.root, interned<"root">());
        bool alignment = false;
        child->read_bool(alignment, interned<"alignment">());
        if (alignment) alignment_index_ = index;
        if (index_by_name_.count(bone.name) != 0) {
            kvr::warn_data_value("AnimationDatabase", *child, interned<"name">(),
                                 "names a bone that the animatable set \"" + name_.text() +
                                     "\" has already; the name finds this one");
        }
        index_by_name_[bone.name] = index;
        indices_by_alias_[bone.name].push_back(index);
        for (const std::string& alias : alias_names(*child))
            indices_by_alias_[idstring(alias)].push_back(index);
        bones_.push_back(bone);
    }
}

int AnimatableSet::index_of(idstring name) const {
    const auto found = index_by_name_.find(name);
    return found == index_by_name_.end() ? -1 : found->second;
}

const std::vector<int>& AnimatableSet::alias_indices(idstring alias) const {
    static const std::vector<int> nothing;
    const auto found = indices_by_alias_.find(alias);
    return found == indices_by_alias_.end() ? nothing : found->second;
}

int AnimatableSet::read_alias(const kvr::XMLNode& element, idstring attribute) const {
    idstring alias;
    if (!element.read_id(alias, attribute)) return -1;
    const int index = alias_index(alias);
    if (index < 0) {
        std::vector<std::string> names;
        for (const auto& [name, indices] : indices_by_alias_) names.push_back(name.text());
        const std::vector<std::string_view> known(names.begin(), names.end());
        const std::string what =
            "names no bone of the animatable set \"" + name_.text() + "\"; the modifier leaves it out";
        // A bone near the name may be the misspelt one: the set's own line
        // is named beside it, since "did you mean" would point at the slip.
        const std::string near = kvr::nearest_name(alias.text(), known);
        const int near_index = near.empty() ? -1 : alias_index(idstring(near));
        const Bone* const near_bone =
            near_index < 0 ? nullptr : &bones_[static_cast<std::size_t>(near_index)];
        if (near_bone != nullptr && near_bone->name.text() == near && !near_bone->place.where.empty()) {
            kvr::warn_data_value("Animation", element, attribute,
                                 what + " (the set's bone \"" + near + "\" is near it, at " +
                                     near_bone->place.where + ": one of the two names is misspelt)");
        } else {
            kvr::warn_data_value("Animation", element, attribute, what, known);
        }
    }
    return index;
}

int AnimatableSet::alias_index(idstring alias) const {
    const std::vector<int>& indices = alias_indices(alias);
    return indices.empty() ? -1 : indices.front();
}

BlendSet* AnimatableSet::blend_set(idstring name) const {
    const auto found = blend_sets_.find(name);
    return found == blend_sets_.end() ? nullptr : found->second;
}

BlendSet& AnimatableSet::file_blend_set(std::unique_ptr<BlendSet> blend_set) {
    BlendSet& filed = *blend_set;
    blend_sets_[filed.name()] = &filed;
    owned_blend_sets_.push_back(std::move(blend_set));
    return filed;
}

BlendSet::BlendSet(const AnimatableSet& set)
    : set_(&set), weights_(static_cast<std::size_t>(set.bone_count()), 0.0f) {}

void BlendSet::read(const kvr::XMLNode& element) {
    element.read_id(name_, interned<"name">());
    const auto give = [this](int bone, float weight) {
        if (bone >= 0 && static_cast<std::size_t>(bone) < weights_.size()) {
            weights_[static_cast<std::size_t>(bone)] = weight;
        }
    };
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != interned<"blend">()) continue;
        float weight = 1.0f;
        kvr::read_finite_float(*child, weight, interned<"weight">(), "Animation");
        for (const std::string& alias : alias_names(*child)) {
            for (const int bone : set_->alias_indices(idstring(alias))) give(bone, weight);
        }
        idstring bone_name;
        if (child->read_id(bone_name, interned<"name">())) give(set_->index_of(bone_name), weight);
    }
}

float BlendSet::weight(int bone) const {
    return bone >= 0 && static_cast<std::size_t>(bone) < weights_.size()
               ? weights_[static_cast<std::size_t>(bone)]
               : 0.0f;
}

}  // namespace animation
