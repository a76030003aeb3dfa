// A level part: something a library above the World attaches to every
// level (its decals, its mass units, its effects, its surfaces...), called
// at the World's named moments. The World never names the libraries its
// parts come from; each library adds its part at its subsystem's start
// stage and removes it at its stop (World::add_part, World::remove_part),
// so the World never calls a part that is gone.
//
// Within a moment the parts run in order, lower first, equal orders in the
// order they were added. A part's order is its library's rank, unless the
// part says why it needs another. Every moment does nothing unless the
// part overrides it.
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
    // After the scene's animated objects.
    virtual void animated(World& /*world*/) {}
    // After the units' update; the frame's time.
    virtual void units_updated(World& /*world*/, float /*frame_time*/) {}
    // After the GUI's update; the last of the frame's update before the
    // culling lists.
    virtual void gui_updated(World& /*world*/) {}
    // In each viewport's draw of the level, after its culled objects and
    // before the GUI.
    virtual void draw(World& /*world*/, kvr::RenderDevice* /*device*/) {}
    // In each viewport's draw of the level, after the GUI and the debug
    // lines (what is drawn over them).
    virtual void draw_over_gui(World& /*world*/, kvr::RenderDevice* /*device*/) {}
    // Before every unit of the World is deleted.
    virtual void deleting_units(World& /*world*/) {}
    // A level change or a save game about to be applied: what the part
    // started in the level goes (World::reset_dynamic_state).
    virtual void level_reset(World& /*world*/) {}
    // The level's objects are being cleared (World::clear_objects), before
    // its units go.
    virtual void level_cleared(World& /*world*/) {}
    // Later in the same clearing: the units are gone and the scene's
    // level-unloaded handlers have run; the level's bodies and scene
    // objects go next.
    virtual void units_cleared(World& /*world*/) {}
    // The level is unloaded (World::unload, after its clearing): its
    // physics world is gone; its scene data go next.
    virtual void level_unloaded(World& /*world*/) {}
};
