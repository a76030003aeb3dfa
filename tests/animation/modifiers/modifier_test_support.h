// What the modifier tests share: a skeleton of named scene objects with its
// animatable set, an owner that stands in for the unit, and a state
// machine instance over a mixer that the modifiers are made for.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_mixer.h"
#include "animation/modifiers/modifier_owner.h"
#include "animation/state_machine.h"
#include "animation/state_machine_instance.h"
#include "scene/object_3d.h"
#include "xml/xml_parser.h"

namespace animation::test {

inline constexpr float degree = 0.017453292f;

inline void expect_near(const kvr::Vector3& actual, const kvr::Vector3& expected, float tolerance = 1e-3f,
                        const std::string& what = {}) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class FakeOwner final : public ModifierOwner {
public:
    kvr::script::ScriptValue script_value() const override { return kvr::script::ScriptValue::from_number(1); }
    void execute(StateMachineInstance&, const TriggerEvent& event) override { executed.push_back(event.name.text()); }
    kvr::Object3D* object(idstring name) const override {
        const auto found = objects.find(name);
        return found == objects.end() ? nullptr : found->second;
    }
    kvr::Vector3 position() const override { return unit_position; }
    kvr::Matrix4 frame() const override { return kvr::Matrix4::from_rotation_translation({}, unit_position); }
    std::int32_t airborne() const override { return airborne_count; }

    std::map<idstring, kvr::Object3D*> objects;
    kvr::Vector3 unit_position;
    std::int32_t airborne_count = 0;
    std::vector<std::string> executed;
};

// Named scene objects, parents before children; the set has one bone per
// name given to it.
class Skeleton {
public:
    kvr::Object3D& add(const std::string& name, const std::string& parent, const kvr::Vector3& position) {
        auto& node = nodes_.emplace_back(std::make_unique<kvr::Object3D>());
        node->set_name(idstring(name));
        if (!parent.empty()) node->set_parent(find(parent));
        node->set_local_position(position);
        return *node;
    }
    kvr::Object3D* find(const std::string& name) const {
        for (const auto& node : nodes_) {
            if (node->name().text() == name) return node.get();
        }
        return nullptr;
    }
    // World matrices from the locals, parents first.
    void update() {
        for (const auto& node : nodes_) node->update_world_transform();
    }
    const std::vector<std::unique_ptr<kvr::Object3D>>& nodes() const { return nodes_; }

private:
    std::vector<std::unique_ptr<kvr::Object3D>> nodes_;
};

inline void read_set(AnimatableSet& set, const std::string& bones) {
    kvr::XMLParser parser;
    ASSERT_TRUE(parser.parse_memory("<animatable_set name='body'>" + bones + "</animatable_set>"));
    set.read(parser.root);
}

// A state machine instance without states, owned by a fake unit that
// answers every object of the skeleton.
class Rig {
public:
    Rig(const AnimatableSet& set, const Skeleton& skeleton) : mixer(set) {
        auto made = std::make_unique<FakeOwner>();
        owner = made.get();
        for (const auto& node : skeleton.nodes()) owner->objects[node->name()] = node.get();
        StateMachineInstance::Binding binding;
        binding.mixer = &mixer;
        binding.owner = std::move(made);
        instance = std::make_unique<StateMachineInstance>(machine, std::move(binding));
    }

    StateMachine machine;
    AnimationMixer mixer;
    FakeOwner* owner = nullptr;
    std::unique_ptr<StateMachineInstance> instance;
};

inline const kvr::XMLNode& parse(kvr::XMLParser& parser, const std::string& text) {
    EXPECT_TRUE(parser.parse_memory(text)) << text;
    return parser.root;
}

}  // namespace animation::test
