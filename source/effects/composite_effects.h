// Effects that show nothing themselves but combine or choose others:
//   - EffectCombiner, a group: every child starts together, after `delay`
//     seconds of the group's effect time (children are held paused until
//     then and start from effect time 0);
//   - EffectRandomizer (`effect_randomizer`): each start plays one child,
//     rand() modulo the number of children;
//   - EffectSelector (`effect_selector`): each start redirects to the first
//     rule's effect whose conditions hold: effect-physics hardware, distance
//     from the viewport's camera, and string values of stats blocks;
//   - EmptyEffect (`empty_effect`, and `fluid` without hardware): every
//     start fails.
// Selectors and empty effects answer through an EmptyInstance they hold,
// never alive, whose release does nothing. A group whose child redirects
// redirects as a whole.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/effect.h"

namespace kvr {

class EffectManager;
class XMLNode;

namespace EffectClasses {

class EmptyInstance final : public EffectInstance {
public:
    EmptyInstance() : EffectInstance(nullptr) {}
    void render(RenderDevice*) override {}
    void update() override {}
    bool is_alive() override { return false; }
    void release() override {}
};

class EmptyEffect final : public EffectProducer {
public:
    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

private:
    EmptyInstance answer_;
};

class EffectCombiner final : public EffectProducer {
public:
    class Instance;

    explicit EffectCombiner(float delay);
    ~EffectCombiner() override;

    void add_child(std::unique_ptr<EffectProducer> child) { children_.push_back(std::move(child)); }
    const std::vector<std::unique_ptr<EffectProducer>>& children() const { return children_; }
    float delay() const { return delay_; }

    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

private:
    // Every instance made; the released ones wait in pool_.
    std::vector<std::unique_ptr<Instance>> made_;
    std::vector<Instance*> pool_;
    std::vector<std::unique_ptr<EffectProducer>> children_;
    float delay_;
};

class EffectRandomizer final : public EffectProducer {
public:
    void add_child(std::unique_ptr<EffectProducer> child) { children_.push_back(std::move(child)); }
    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

private:
    std::vector<std::unique_ptr<EffectProducer>> children_;
};

struct SelectorCondition {
    script::idstring statsblock;
    script::idstring var_name;
    std::string var_value;
};

struct SelectorRule {
    script::idstring effect;
    bool physx = false;
    // Below 0: no distance test.
    float max_dist = -1.0f;
    std::vector<SelectorCondition> conditions;
};

class EffectSelector final : public EffectProducer {
public:
    explicit EffectSelector(EffectManager& manager) : manager_(manager) {}
    void add_rule(SelectorRule rule) { rules_.push_back(std::move(rule)); }
    const std::vector<SelectorRule>& rules() const { return rules_; }

    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

private:
    bool holds(const SelectorCondition& condition) const;

    EmptyInstance answer_;
    std::vector<SelectorRule> rules_;
    EffectManager& manager_;
};

// The factory's entries: null when a child cannot be built (randomizer); a
// selector is always built.
std::unique_ptr<EffectProducer> parse_effect_randomizer(const XMLNode& element, EffectManager& manager);
std::unique_ptr<EffectProducer> parse_effect_selector(const XMLNode& element, EffectManager& manager);

}  // namespace EffectClasses

}  // namespace kvr
