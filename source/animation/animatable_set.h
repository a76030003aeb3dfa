// Animatable sets and blend sets: what one kind of skeleton can move, and
// which part of it an animation moves.
//
// An animatable set lists its bones (animatables) in file order; a bone's
// index there is how animations, state machines, modifiers and the mixer
// address it. Every bone is found under its own name and under each alias
// it declares; an alias may stand for several bones. One bone may be the
// alignment animatable, whose movement is the animation's own travel; root
// bones are placed through a track's root transform and keep their keys
// when a loop is eased.
//
// A blend set gives each bone of its set a weight (0 unless a "blend"
// element reaches it). The set owns the blend sets filed with it; one filed
// under a name already present takes the name over while the earlier one
// stays alive for whoever holds it.
//
// Sets are read once at start-up and only looked up afterwards. Lookups
// never throw: an unknown name gives -1, an empty list or null. Main thread
// only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

using kvr::script::idstring;

class BlendSet;

class AnimatableSet {
public:
    struct Bone {
        std::uint32_t reserved = 0;
        idstring name;
        bool root = false;
        // Where its name is written: a name that no model object has is
        // said there, not where a modifier names the right one.
        kvr::DataPlace place;
    };

    AnimatableSet();
    AnimatableSet(const AnimatableSet&) = delete;
    AnimatableSet& operator=(const AnimatableSet&) = delete;
    ~AnimatableSet();

    // Reads an "animatable_set" element: "name", then every child element
    // as one bone ("name", "root", "alias" names separated by spaces,
    // "alignment"). A later bone of a name takes the name over; a later
    // alignment bone wins.
    void read(const kvr::XMLNode& element);

    idstring name() const { return name_; }
    const std::vector<Bone>& bones() const { return bones_; }
    int bone_count() const { return static_cast<int>(bones_.size()); }
    // -1 when no bone is the alignment animatable.
    int alignment_index() const { return alignment_index_; }

    // -1 for an unknown name.
    int index_of(idstring name) const;
    // The bones filed under the alias, in declaration order; a shared empty
    // list for an unknown alias.
    const std::vector<int>& alias_indices(idstring alias) const;
    // The first of alias_indices; -1 for an unknown alias.
    int alias_index(idstring alias) const;
    // alias_index of the element's attribute; an alias that names no bone
    // is said where written, with the bone meant. -1 without the attribute.
    int read_alias(const kvr::XMLNode& element, idstring attribute) const;

    BlendSet* blend_set(idstring name) const;
    // Takes the blend set and files it under its name.
    BlendSet& file_blend_set(std::unique_ptr<BlendSet> blend_set);

private:
    idstring name_;
    std::map<idstring, int> index_by_name_;
    std::map<idstring, std::vector<int>> indices_by_alias_;
    std::vector<Bone> bones_;
    int alignment_index_ = -1;
    std::map<idstring, BlendSet*> blend_sets_;
    std::vector<std::unique_ptr<BlendSet>> owned_blend_sets_;
};

class BlendSet {
public:
    // An unnamed blend set with weight 0 for every bone of the set.
    explicit BlendSet(const AnimatableSet& set);

    // Reads a "blend_set" element: "name", then each "blend" child, in
    // order, gives its "weight" (1 when absent) to the bones of each alias
    // of its "alias" list and then to the bone of its "name". A later
    // assignment overwrites an earlier one; unknown names give nothing.
    void read(const kvr::XMLNode& element);

    idstring name() const { return name_; }
    const AnimatableSet& animatable_set() const { return *set_; }
    const std::vector<float>& weights() const { return weights_; }
    // 0 for an index outside the set.
    float weight(int bone) const;

private:
    idstring name_;
    const AnimatableSet* set_;
    std::vector<float> weights_;
};

}  // namespace animation
