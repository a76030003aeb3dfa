#include "effects/composite_effects.h"

#include <cstdlib>

#include "effects/effect_handlers.h"
#include "effects/effect_manager.h"
#include "online/stats_block.h"
#include "render/viewport.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "xml/xml_node.h"

namespace kvr::EffectClasses {

using script::idstring;
using script::interned;

EffectInstance* EmptyEffect::create_instance(const EffectSpawnParameters&, const EffectPoints&, float, Timer* timer,
                                             ViewPort*) {
    answer_.clock.timer = timer;
    return &answer_;
}

// --- Groups.

class EffectCombiner::Instance final : public EffectInstance {
public:
    Instance(EffectCombiner& owner, const Timer* timer) : EffectInstance(timer), combiner(owner) {}

    void render(RenderDevice* device) override {
        if (elapsed < combiner.delay_) return;
        for (EffectInstance* child : children) child->render(device);
    }

    void update() override {
        if (combiner.delay_ != 0.0f) {
            if (!clock.paused && !clock.at_end()) elapsed += clock.timer->delta_time() * clock.speed;
            if (elapsed < combiner.delay_) {
                if (!holding) {
                    for (EffectInstance* child : children) child->pause();
                    holding = true;
                }
                return;
            }
            if (holding) {
                for (EffectInstance* child : children) child->reset();
                for (EffectInstance* child : children) child->resume();
                holding = false;
            }
        }
        for (EffectInstance* child : children) {
            // A child's update may call out and stop the whole group.
            if (ended()) return;
            child->update();
        }
    }

    bool is_alive() override {
        if (elapsed < combiner.delay_) return true;
        for (EffectInstance* child : children) {
            if (child->is_alive()) return true;
        }
        return false;
    }

    void release() override {
        for (EffectInstance* child : children) child->release();
        combiner.pool_.push_back(this);
    }

    void pause() override {
        EffectInstance::pause();
        for (EffectInstance* child : children) child->pause();
    }
    bool resume() override {
        bool last = EffectInstance::resume();
        for (EffectInstance* child : children) last = child->resume();
        return last;
    }
    void follow_timer() override {
        EffectInstance::follow_timer();
        for (EffectInstance* child : children) child->follow_timer();
    }
    void reset() override {
        EffectInstance::reset();
        for (EffectInstance* child : children) child->reset();
    }
    void set_ended(bool on) override {
        EffectInstance::set_ended(on);
        for (EffectInstance* child : children) child->set_ended(on);
    }

    std::vector<EffectInstance*> children;
    EffectCombiner& combiner;
    float elapsed = 0.0f;
    bool holding = false;
};

EffectCombiner::EffectCombiner(float delay) : delay_(delay) {}

EffectCombiner::~EffectCombiner() = default;

EffectInstance* EffectCombiner::create_instance(const EffectSpawnParameters& params, const EffectPoints& points,
                                                float start_time, Timer* timer, ViewPort* viewport) {
    Instance* instance;
    if (!pool_.empty()) {
        instance = pool_.back();
        pool_.pop_back();
        instance->children.clear();
    } else {
        instance = made_.emplace_back(std::make_unique<Instance>(*this, timer)).get();
        instance->children.reserve(children_.size());
    }
    // A group released while held or paused would otherwise never start
    // its children again.
    instance->restart_clock(timer, 0.0f);
    instance->holding = false;
    instance->elapsed = 0.0f;
    instance->set_next_effect({});
    for (const auto& child : children_) {
        EffectInstance* made = child->create_instance(params, points, start_time, timer, viewport);
        if (made == nullptr) continue;
        instance->children.push_back(made);
        instance->set_next_effect(made->next_effect());
        if (!instance->next_effect().empty()) break;
    }
    return instance;
}

// --- Randomizers.

EffectInstance* EffectRandomizer::create_instance(const EffectSpawnParameters& params, const EffectPoints& points,
                                                  float start_time, Timer* timer, ViewPort* viewport) {
    if (children_.empty()) return nullptr;
    const auto pick = static_cast<unsigned>(effect_rand()) % static_cast<unsigned>(children_.size());
    return children_[pick]->create_instance(params, points, start_time, timer, viewport);
}

std::unique_ptr<EffectProducer> parse_effect_randomizer(const XMLNode& element, EffectManager& manager) {
    auto randomizer = std::make_unique<EffectRandomizer>();
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const bool known = is_effect_kind(**it);
        std::unique_ptr<EffectProducer> child = create_effect(**it, manager);
        if (!child) {
            if (!known) warn_no_effect_kind(**it, "the <effect_randomizer> that holds it makes nothing");
            element.mark_tree_read();
            return nullptr;
        }
        randomizer->add_child(std::move(child));
    }
    return randomizer;
}

// --- Selectors.

bool EffectSelector::holds(const SelectorCondition& condition) const {
    const StatsBlock* block = manager_.stats_block(condition.statsblock);
    if (block == nullptr) return true;
    const std::string* value = block->find_string(condition.var_name);
    return value == nullptr || *value == condition.var_value;
}

EffectInstance* EffectSelector::create_instance(const EffectSpawnParameters& params, const EffectPoints&, float,
                                                Timer* timer, ViewPort* viewport) {
    float distance = 0.0f;
    if (viewport != nullptr) {
        if (const Camera* camera = viewport->camera()) distance = (camera->world_position() - params.position).length();
    }
    for (const SelectorRule& rule : rules_) {
        bool ok = !rule.physx || effect_physics_hardware_active();
        if (rule.max_dist >= 0.0f && distance > rule.max_dist) ok = false;
        if (!ok) continue;
        bool all = true;
        for (const SelectorCondition& condition : rule.conditions) {
            if (!holds(condition)) {
                all = false;
                break;
            }
        }
        if (!all) continue;
        answer_.clock.timer = timer;
        answer_.set_next_effect(rule.effect);
        return &answer_;
    }
    return nullptr;
}

std::unique_ptr<EffectProducer> parse_effect_selector(const XMLNode& element, EffectManager& manager) {
    auto selector = std::make_unique<EffectSelector>(manager);
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& entry = **it;
        if (entry.name_id() != interned<"effect">()) continue;
        SelectorRule rule;
        entry.read_id(rule.effect, interned<"name">());
        entry.read_bool(rule.physx, interned<"physx">());
        entry.read_float(rule.max_dist, interned<"max_dist">());
        for (auto c = entry.children_begin(XMLNode::element); c != entry.children_end(); ++c) {
            if ((*c)->name_id() != interned<"statsblock_rule">()) continue;
            SelectorCondition condition;
            (*c)->read_id(condition.statsblock, interned<"statsblock">());
            (*c)->read_id(condition.var_name, interned<"var_name">());
            (*c)->read_string(condition.var_value, interned<"var_value">());
            rule.conditions.push_back(std::move(condition));
        }
        selector->add_rule(std::move(rule));
    }
    return selector;
}

}  // namespace kvr::EffectClasses
