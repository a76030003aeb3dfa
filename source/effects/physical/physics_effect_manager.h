// The World's physics-effect manager: loads the definitions, starts
// effects on a target under increasing keys (never reused while it lives),
// steps them after each physics step and stops them by key, by effect
// name, by unit or all at once. The World's own is one of its level
// parts (level_part.h): stepped after each physics step, every effect
// stopped when the level resets or clears.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "effects/physical/physics_effects.h"
#include "game/world/level_part.h"
#include "game/world/physic_effects.h"

namespace kvr::physics_effects {

class PhysicsEffectManager final : public PhysicEffectManagerInterface, public LevelPart {
public:
    static constexpr std::string_view console_name = "pe";
    static constexpr std::string_view console_help = "control physics effects";

    // Offers the developer console its command, when a console exists.
    PhysicsEffectManager();
    ~PhysicsEffectManager() override;
    PhysicsEffectManager(const PhysicsEffectManager&) = delete;
    PhysicsEffectManager& operator=(const PhysicsEffectManager&) = delete;

    void load(const std::string& folder) override;
    // One file, as load reads each.
    void load_file(const std::string& path);
    std::int32_t play(const script::ArgumentList& arguments) override;
    void set_parameter(idstring effect, std::int32_t index, const script::ScriptValue& value) override;
    void set_parameter(std::int32_t key, std::int32_t index, const script::ScriptValue& value) override;
    bool is_running(idstring effect) const override;
    bool is_running(std::int32_t key) const override;
    void stop(idstring effect) override;
    void stop(std::int32_t key) override;
    void stop_for_unit(const Unit* unit) override;
    void stop_all() override;
    void update(float step) override;
    void unload() override;
    std::int32_t effect_index(idstring effect) const override;
    idstring effect_name(std::int32_t index) const override;

    // The part's place among the World's: this library's rank.
    static constexpr std::int32_t part_order = 185;
    // Joins the World as its level part until this manager goes.
    void join(World& world);
    void physics_stepped(World& world, float step) override;
    void level_reset(World& world) override;
    void level_cleared(World& world) override;

    const EffectLoader::Definitions& definitions() const { return definitions_; }
    EffectContext& context() { return context_; }
    std::size_t running_count() const { return running_.size(); }

private:
    struct RunningEffect {
        std::int32_t key = 0;
        const Effect* effect = nullptr;
        std::unique_ptr<EffectInstance> instance;
    };

    const Effect* find(idstring effect) const;
    // As find, and an effect of no such name is said once where it is
    // asked for (an animation key or a script may ask at every frame), with
    // what the call does `instead`, for callers that name it.
    const Effect* find_named(idstring effect, std::string_view instead) const;
    // Takes the running effects that `stops` names out of the list; while
    // the steps run they are ended and kept until the steps are done.
    template <class Stops>
    void remove_running(Stops stops);

    EffectContext context_;
    EffectLoader::Definitions definitions_;
    // In key order (keys rise as effects are played).
    std::vector<RunningEffect> running_;
    std::int32_t last_key_ = 0;
    World* world_ = nullptr;
    // Steps in progress, and the effects stopped meanwhile (an action's
    // call-out: a body's water-entry effect may run scripts), freed when
    // the steps are done.
    std::int32_t stepping_ = 0;
    std::vector<RunningEffect> stopped_;
};

// The World's creator (installed by the library's registration).
std::unique_ptr<PhysicEffectManagerInterface> create_physic_effect_manager(World& world);

}  // namespace kvr::physics_effects
