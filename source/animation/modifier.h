// Modifiers: procedural corrections of a unit's blended pose (reaches,
// footing, twists, displacements) that run after the mixer and before the
// pose reaches the scene objects.
//
// A Modifier is the definition, read once from a "modifier" element and
// owned by the animation database under (animatable set, name); a
// ModifierInstance is one unit's running copy with its fade weight. The
// mixer keeps the active instances; the animator fades and applies them.
//
// read_modifier makes the kind of the element's "type" from the kind table,
// which the library that builds the kinds fills when it registers
// (script/registry.h); any other "type" gives null, and the database skips
// the element. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "animation/blend_ramp.h"
#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

using kvr::script::idstring;

class AnimatableSet;
class ModifierInstance;
class StateMachineInstance;

// The mixer's per-bone result: local position and rotation, whether this
// update gave the bone a value, and whether updates recompute it at all
// (modifiers never touch that flag).
struct PoseEntry {
    kvr::Vector3 position;
    kvr::GQuat rotation;
    bool set = false;
    bool enabled = true;
};
using Pose = std::vector<PoseEntry>;

class Modifier {
public:
    explicit Modifier(const AnimatableSet* set) : set_(set) {}
    Modifier(const Modifier&) = delete;
    Modifier& operator=(const Modifier&) = delete;
    virtual ~Modifier();

    // The attributes every kind has; kinds call this first.
    virtual void read(const kvr::XMLNode& element);
    virtual std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance& owner) const = 0;

    idstring name() const { return name_; }
    const AnimatableSet* animatable_set() const { return set_; }
    float blend_in() const { return blend_in_; }
    float blend_out() const { return blend_out_; }

private:
    idstring name_;
    const AnimatableSet* set_;
    float blend_in_ = 0.0f;
    float blend_out_ = 0.0f;
};

// Scripts see every kind as a ModifierInstance; kinds with members of their
// own declare their own class.
class ModifierInstance : public kvr::Class<ModifierInstance> {
public:
    static constexpr std::uint32_t class_id = 0xa0d9d1c3;
    static constexpr std::string_view script_name = "ModifierInstance";
    static void register_members(kvr::script::MemberSet&) {}

    explicit ModifierInstance(const Modifier& modifier);
    ModifierInstance(const ModifierInstance&) = delete;
    ModifierInstance& operator=(const ModifierInstance&) = delete;
    virtual ~ModifierInstance();

    virtual void reset();
    virtual void fade_in();
    virtual void fade_out();
    virtual bool is_finished() const;
    virtual void advance(float dt);
    // Runs for every active instance before the first apply.
    virtual void prepare(Pose& pose);
    virtual void apply(Pose& pose) = 0;

    const Modifier& modifier() const { return *modifier_; }
    float weight() const { return ramp_.value; }
    const BlendRamp& ramp() const { return ramp_; }

private:
    const Modifier* modifier_;
    float fade_in_time_;
    float fade_out_time_;
    BlendRamp ramp_;
};

// The modifier kinds by their "type" word; a later kind of a word replaces
// the earlier. The table is a value, so a test can keep a copy and put it
// back.
struct ModifierKinds {
    using Make = std::unique_ptr<Modifier> (*)(const AnimatableSet* set);
    std::map<idstring, Make> kinds;
};

// The table of the process's registry.
ModifierKinds& modifier_kinds();

// The modifier of the element's "type" for the set, read; null for a
// missing or unknown type.
std::unique_ptr<Modifier> read_modifier(const AnimatableSet* set, const kvr::XMLNode& element);

// One animation update's modifier pass: finished instances leave the list,
// every instance prepares, then each advances by dt and applies in list
// order, so each sees the pose as those before it left it.
void run_modifiers(std::vector<ModifierInstance*>& active, Pose& pose, float dt);

}  // namespace animation
