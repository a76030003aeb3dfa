// The application's world: the one World (game/world/world.h), the level
// that scripts load, the frame updates and the "World" scene draws.
//
// Start-up makes it before the scene configuration, whose "World" entry
// points at it, with the physics rate of the context settings, gives it the
// scene-model loader once that exists and its unit manager once the unit
// types are read; the frame updates it with the
// game step (0 while paused); release deletes it, before the scene-model
// loader and the script runtime, since it holds units, scene models and
// script values. The destructor runs release when nobody did. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class UnitDatabase;
class World;

namespace kvr {
class SceneModelLoader;
struct SceneModelSettings;
}  // namespace kvr

class WorldSubsystem {
public:
    WorldSubsystem();
    ~WorldSubsystem();
    WorldSubsystem(const WorldSubsystem&) = delete;
    WorldSubsystem& operator=(const WorldSubsystem&) = delete;

    // folder: the context's textures folder; the World's is its "world\\".
    void make_world(const std::string& texture_folder, std::int32_t physics_rate);
    void set_scene_models(kvr::SceneModelLoader* loader);
    // The World's unit manager, once the unit types are read (nothing
    // before make_world).
    void make_unit_manager(UnitDatabase& database, const kvr::SceneModelSettings& settings);
    // Nothing before make_world.
    void update(float frame_time);
    void release();

    // Null before make_world (or after release).
    World* world() const { return world_.get(); }

private:
    std::unique_ptr<World> world_;
};
