// A level part: something a library above the World attaches to every
// level (its decals, its mass units, its physics effects...), called at the
// World's named moments. The World never names the libraries its parts
// come from; each library adds its part at its subsystem's start stage and
// removes it at its stop (World::add_part, World::remove_part), so the
// World never calls a part that is gone.
//
// Within a moment the parts run in library order: each part gives its
// library's rank as its order, lower first, equal orders in the order they
// were added. Every moment does nothing unless the part overrides it.
//
// Main thread only.
#pragma once

namespace kvr {
class RenderDevice;
}  // namespace kvr

class World;

class LevelPart {
public:
    virtual ~LevelPart() = default;

    // The level's physics world was just made (World::create_physics_world).
    virtual void physics_world_made(World& /*world*/) {}
    // After each fixed physics step, before the deferred script calls.
    virtual void physics_stepped(World& /*world*/, float /*step*/) {}
    // After the scene's animated objects and the level's effect surfaces.
    virtual void animated(World& /*world*/) {}
    // After the units' update; the frame's time.
    virtual void units_updated(World& /*world*/, float /*frame_time*/) {}
    // After the GUI's update, before the visual effects'.
    virtual void gui_updated(World& /*world*/) {}
    // In each viewport's draw of the level, after its culled objects.
    virtual void draw(World& /*world*/, kvr::RenderDevice* /*device*/) {}
    // Before every unit of the World is deleted.
    virtual void deleting_units(World& /*world*/) {}
    // A level change or a save game about to be applied: what the part
    // started in the level goes (World::reset_dynamic_state).
    virtual void level_reset(World& /*world*/) {}
    // The level's objects are being cleared (World::clear_objects), before
    // its units go.
    virtual void level_cleared(World& /*world*/) {}
};
