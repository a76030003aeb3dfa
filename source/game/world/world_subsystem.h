// The world subsystem: the one World (world.h), the level that scripts load
// ("World" to scripts and the world's entry of the scene table).
//
// Stages: world makes it, in the context's textures folder + "world\\" and
// with its physics rate, and gives it to the scene subsystem for the scene
// configuration's "World" entry; scene_models gives it the scene-model
// loader; unit_definitions its unit manager over the unit types. Phases:
// its update with the game step (0 while paused); at a level load its
// units deleted, and once the level's script ran, the unit manager's first
// step. The occlusion volumes that the frame's drawing left are kept after
// it is presented and put back early in the next frame (the occlusion
// phase), before the scripts and the world ask for them. The world holds
// units, scene models and script values: the first
// stop of any of its stages deletes it, before the unit types, the loader
// and the script runtime go. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/occluder_manager.h"
#include "script/subsystem.h"

class World;

namespace kvr {

class Subsystems;

class WorldSubsystem final : public Subsystem {
public:
    explicit WorldSubsystem(Subsystems& subsystems);
    ~WorldSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;
    void step(Phase phase, Frame& frame) override;

    // The stage's step: the world in the folder + "world\\" at the physics
    // rate, which the scene subsystem's "World" entry points at.
    void make_world(const std::string& texture_folder, std::int32_t physics_rate);
    void release();

    // Null before the world stage (or after stop).
    World* world() const { return world_.get(); }

private:
    Subsystems& subsystems_;
    std::unique_ptr<World> world_;
    std::vector<occluder::Volume> kept_volumes_;
};

}  // namespace kvr
