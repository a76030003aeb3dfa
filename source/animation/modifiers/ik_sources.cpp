#include "animation/modifiers/ik_sources.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "animation/animatable_set.h"
#include "animation/modifiers/modifier_owner.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/text/number_reader.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

using kvr::script::interned;
using kvr::script::ScriptValue;

namespace animation {

namespace {


kvr::Object3D* object_named(const ModifierOwner* owner, idstring name) {
    return owner != nullptr && name != idstring() ? owner->object(name) : nullptr;
}

// The scene object a lock source follows, through a chain of the unit's
// skeleton when the object is part of it.
class LockTarget {
public:
    LockTarget(ModifierOwner* owner, const AnimatableSet& set) : owner_(owner), set_(&set) {}

    void set_object(kvr::Object3D* object) {
        object_ = object;
        // The value turns false once the object is destroyed.
        object_ref_ = object != nullptr ? ScriptValue::from_object(object) : ScriptValue();
        chain_.reset();
        if (object == nullptr) return;
        auto chain = std::make_unique<BoneChain>(owner_, object, *set_);
        if (chain->animated()) chain_ = std::move(chain);
    }

    // False without an object or once it is gone.
    bool matrix(const Pose& pose, kvr::Matrix4& out) {
        if (object_ == nullptr || !object_ref_.to_bool()) return false;
        if (chain_) {
            chain_->read_pose(pose);
            chain_->update_worlds();
            out = chain_->world(chain_->end());
        } else {
            out = object_->world_transform();
        }
        return true;
    }

private:
    ModifierOwner* owner_;
    const AnimatableSet* set_;
    kvr::Object3D* object_ = nullptr;
    ScriptValue object_ref_;
    std::unique_ptr<BoneChain> chain_;
};

// A chain of the unit's object of that name, read from each frame's pose.
class AnimatedTarget {
public:
    AnimatedTarget(ModifierOwner* owner, idstring name, const AnimatableSet& set)
        : chain_(owner, object_named(owner, name), set) {}

    // False for an empty chain (no such object).
    bool read(const Pose& pose, kvr::Matrix4& out) {
        if (chain_.empty()) return false;
        chain_.read_pose(pose);
        chain_.update_worlds();
        out = chain_.world(chain_.end());
        return true;
    }

private:
    BoneChain chain_;
};

class ScriptPositionerInstance final : public IKPositionerInstance {
public:
    bool target_position(kvr::Vector3& out, const Pose&, const kvr::Vector3&) override {
        out = position_;
        return true;
    }
    void set_position(const kvr::Vector3& position) override { position_ = position; }

private:
    kvr::Vector3 position_;
};

class LockPositionerInstance final : public IKPositionerInstance {
public:
    LockPositionerInstance(const LockPositioner& definition, ModifierOwner* owner, const AnimatableSet& set)
        : target_(owner, set), offset_(definition.offset) {
        if (kvr::Object3D* object = object_named(owner, definition.relative)) set_object(object);
    }

    bool target_position(kvr::Vector3& out, const Pose& pose, const kvr::Vector3&) override {
        kvr::Matrix4 m;
        if (!target_.matrix(pose, m)) return false;
        // The offset in the object's axes, whatever their scale.
        out = translation(m) + row(m, 0).normalized() * offset_.x + row(m, 1).normalized() * offset_.y +
              row(m, 2).normalized() * offset_.z;
        return true;
    }
    void set_position(const kvr::Vector3& position) override { offset_ = position; }
    void set_object(kvr::Object3D* object) override { target_.set_object(object); }

private:
    LockTarget target_;
    kvr::Vector3 offset_;
};

class AnimationPositionerInstance final : public IKPositionerInstance {
public:
    AnimationPositionerInstance(const AnimationPositioner& definition, ModifierOwner* owner,
                                const AnimatableSet& set)
        : target_(owner, definition.target, set) {}

    void prepare(const Pose& pose) override {
        kvr::Matrix4 m;
        found_ = target_.read(pose, m);
        if (found_) position_ = translation(m);
    }
    bool target_position(kvr::Vector3& out, const Pose&, const kvr::Vector3&) override {
        if (!found_) return false;
        out = position_;
        return true;
    }

private:
    AnimatedTarget target_;
    kvr::Vector3 position_;
    bool found_ = false;
};

class ScriptRotatorInstance final : public IKRotatorInstance {
public:
    bool target_rotation(const Pose&, kvr::GQuat& q) override {
        if (axis_ == -1) {
            q = rotation_;
        } else {
            align_axis(q, axis_, direction_);
        }
        return true;
    }
    void set_rotation(const kvr::GQuat& rotation) override {
        rotation_ = rotation;
        axis_ = -1;
    }
    void set_axis(int axis, const kvr::Vector3& direction) override {
        axis_ = axis;
        direction_ = direction.normalized();
    }

private:
    kvr::GQuat rotation_;
    int axis_ = -1;
    kvr::Vector3 direction_;
};

class LockRotatorInstance final : public IKRotatorInstance {
public:
    LockRotatorInstance(const LockRotator& definition, ModifierOwner* owner, const AnimatableSet& set)
        : target_(owner, set), rotation_(definition.rotation) {
        if (kvr::Object3D* object = object_named(owner, definition.relative)) set_object(object);
    }

    bool target_rotation(const Pose& pose, kvr::GQuat& q) override {
        kvr::Matrix4 m;
        if (!target_.matrix(pose, m)) return false;
        q = kvr::GQuat::multiply(rotation_of(m), rotation_);
        return true;
    }
    void set_rotation(const kvr::GQuat& rotation) override { rotation_ = rotation; }
    void set_object(kvr::Object3D* object) override { target_.set_object(object); }

private:
    LockTarget target_;
    kvr::GQuat rotation_;
};

class AnimationRotatorInstance final : public IKRotatorInstance {
public:
    AnimationRotatorInstance(const AnimationRotator& definition, ModifierOwner* owner, const AnimatableSet& set)
        : target_(owner, definition.target, set), axis_(definition.axis) {}

    void prepare(const Pose& pose) override {
        kvr::Matrix4 m;
        found_ = target_.read(pose, m);
        if (found_) rotation_ = rotation_of(m);
    }
    bool target_rotation(const Pose&, kvr::GQuat& q) override {
        if (!found_) return false;
        if (axis_ == -1) {
            q = rotation_;
        } else {
            align_axis(q, axis_, row(rotation_.to_matrix(), axis_));
        }
        return true;
    }

private:
    AnimatedTarget target_;
    int axis_;
    kvr::GQuat rotation_;
    bool found_ = false;
};

// Up to four numbers apart by white space: an axis and degrees (numbers
// not given stay 0); false when the attribute is absent or is not wholly
// finite numbers (said with the file and line).
bool read_axis_angle(const kvr::XMLNode& element, idstring attribute, kvr::GQuat& out) {
    const std::string* text = element.find_parameter(attribute, nullptr);
    if (text == nullptr) return false;
    float values[4] = {};
    std::size_t count = 0;
    if (kvr::read_float_list(*text, values, 4, count) != kvr::NumberFault::none) {
        kvr::script::warn(
            "Animation",
            attribute.text() + "=\"" + *text + "\" " + kvr::float_list_fault_text(4) + "; it is ignored",
            element.location_text());
        return false;
    }
    out = kvr::GQuat::from_axis_angle(kvr::Vector3{values[0], values[1], values[2]}.normalized(),
                                      values[3] * radians_per_degree);
    return true;
}

template <class Source, class Kinds>
std::unique_ptr<Source> read_source(const AnimatableSet* set, const kvr::XMLNode& element) {
    idstring type;
    element.read_id(type, interned<"type">());
    std::unique_ptr<Source> made;
    if (type == interned<"script">()) {
        made = std::make_unique<typename Kinds::Script>(set);
    } else if (type == interned<"lock">()) {
        made = std::make_unique<typename Kinds::Lock>(set);
    } else if (type == interned<"animation">()) {
        made = std::make_unique<typename Kinds::Animation>(set);
    } else {
        // Said once here rather than each of its attributes as not read.
        kvr::warn_data_value("Animation", element, interned<"type">(),
                             "is none of script, lock, animation; the modifier has no " + element.name(),
                             {"script", "lock", "animation"});
        element.mark_tree_read();
    }
    if (made) made->read(element);
    return made;
}

struct PositionerKinds {
    using Script = ScriptPositioner;
    using Lock = LockPositioner;
    using Animation = AnimationPositioner;
};
struct RotatorKinds {
    using Script = ScriptRotator;
    using Lock = LockRotator;
    using Animation = AnimationRotator;
};

}  // namespace

void align_axis(kvr::GQuat& q, int axis, const kvr::Vector3& t) {
    const kvr::Vector3 c = row(q.to_matrix(), axis);
    const kvr::Vector3 d = c - t;
    constexpr float tolerance = 0.00001f;
    if (std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance && std::fabs(d.z) <= tolerance) return;
    const kvr::Vector3 n = kvr::Vector3::cross(c, t);
    const float s = std::clamp(n.length(), -1.0f, 1.0f);
    q = kvr::GQuat::multiply(kvr::GQuat::from_axis_angle(n.normalized(), std::asin(s)), q);
}

std::unique_ptr<IKPositionerInstance> ScriptPositioner::create_instance(StateMachineInstance&) const {
    return std::make_unique<ScriptPositionerInstance>();
}

void LockPositioner::read(const kvr::XMLNode& element) {
    element.read_id(relative, interned<"relative">());
    element.read_vector3(offset, interned<"offset">());
}

std::unique_ptr<IKPositionerInstance> LockPositioner::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<LockPositionerInstance>(*this, owner_of(owner), animatables_or_none(set_));
}

void AnimationPositioner::read(const kvr::XMLNode& element) { element.read_id(target, interned<"target">()); }

std::unique_ptr<IKPositionerInstance> AnimationPositioner::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<AnimationPositionerInstance>(*this, owner_of(owner), animatables_or_none(set_));
}

std::unique_ptr<IKRotatorInstance> ScriptRotator::create_instance(StateMachineInstance&) const {
    return std::make_unique<ScriptRotatorInstance>();
}

void LockRotator::read(const kvr::XMLNode& element) {
    element.read_id(relative, interned<"relative">());
    rotation = kvr::GQuat{};
    for (const idstring attribute : {interned<"rot1">(), interned<"rot2">(), interned<"rot3">()}) {
        kvr::GQuat turn;
        if (read_axis_angle(element, attribute, turn)) rotation = kvr::GQuat::multiply(rotation, turn);
    }
}

std::unique_ptr<IKRotatorInstance> LockRotator::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<LockRotatorInstance>(*this, owner_of(owner), animatables_or_none(set_));
}

void AnimationRotator::read(const kvr::XMLNode& element) {
    element.read_id(target, interned<"target">());
    idstring word;
    element.read_id(word, interned<"axis">());
    axis = word == interned<"x">() ? 0 : word == interned<"y">() ? 1 : word == interned<"z">() ? 2 : -1;
}

std::unique_ptr<IKRotatorInstance> AnimationRotator::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<AnimationRotatorInstance>(*this, owner_of(owner), animatables_or_none(set_));
}

std::unique_ptr<IKPositioner> read_positioner(const AnimatableSet* set, const kvr::XMLNode& element) {
    return read_source<IKPositioner, PositionerKinds>(set, element);
}

std::unique_ptr<IKRotator> read_rotator(const AnimatableSet* set, const kvr::XMLNode& element) {
    return read_source<IKRotator, RotatorKinds>(set, element);
}

}  // namespace animation
