// The level's visual effects and effect surfaces, two level parts of the
// World (game/world/level_part.h).
//
// The visual effects (the World's effect manager): stepped after the GUI
// (after the decals', before the culling lists), drawn over the GUI in
// every viewport but a "FaropticViewPort", every effect stopped when the
// level resets or clears.
//
// The effect surfaces: an `effect_surface` element makes a surface over the
// level's model "object" spawning "effect" (nothing without either, or
// when the object is no model), drawn through the World's default group.
// The surfaces are animated after the scene's objects, reset with the
// level and deleted when it clears, each time after the effects they
// spawned are stopped: the effects' part is added first.
//
// The subsystem (stage effects, when the effect definitions are read)
// joins both parts to the World and takes them out when it stops, the
// effects stopped and the surfaces deleted first. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/world/level_part.h"
#include "script/subsystem.h"
#include "utility/text/idstring.h"

namespace kvr {

class EffectSurface;
class Subsystems;
class XMLNode;

// The visual effects' part.
class LevelVisualEffects final : public LevelPart {
public:
    void gui_updated(World& world) override;
    void draw_over_gui(World& world, RenderDevice* device) override;
    void level_reset(World& world) override;
    void level_cleared(World& world) override;
};

class LevelEffectSurfaces final : public LevelPart {
public:
    LevelEffectSurfaces();
    ~LevelEffectSurfaces() override;
    LevelEffectSurfaces(const LevelEffectSurfaces&) = delete;
    LevelEffectSurfaces& operator=(const LevelEffectSurfaces&) = delete;

    // The part joined to that World, or null.
    static LevelEffectSurfaces* of(const World& world);

    void load_effect_surface(const XMLNode& element);
    // In element order.
    const std::vector<std::unique_ptr<EffectSurface>>& surfaces() const { return surfaces_; }
    // The surface of that name, or null.
    EffectSurface* surface(script::idstring name) const;

    void animated(World& world) override;
    void level_reset(World& world) override;
    void level_cleared(World& world) override;

private:
    friend class LevelEffects;

    void delete_surfaces();

    World* world_ = nullptr;
    std::vector<std::unique_ptr<EffectSurface>> surfaces_;
};

// Both parts, joined to one World together.
class LevelEffects {
public:
    // Their library's rank.
    static constexpr std::int32_t part_order = 187;

    LevelEffects() = default;
    ~LevelEffects() { leave(); }
    LevelEffects(const LevelEffects&) = delete;
    LevelEffects& operator=(const LevelEffects&) = delete;

    void join(World& world);
    // The effects stopped and the surfaces deleted, if the World is still
    // the one joined, then both parts out.
    void leave();

    LevelEffectSurfaces& surfaces() { return surfaces_; }

private:
    World* world_ = nullptr;
    LevelVisualEffects effects_;
    LevelEffectSurfaces surfaces_;
};

class LevelEffectsSubsystem final : public Subsystem {
public:
    explicit LevelEffectsSubsystem(Subsystems& subsystems);
    ~LevelEffectsSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;

    LevelEffects& parts() { return parts_; }

private:
    LevelEffects parts_;
};

}  // namespace kvr
