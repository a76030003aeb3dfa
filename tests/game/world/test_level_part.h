// A level part whose moments run the test's functions; an empty one does
// nothing. It joins the World while it lives.
#pragma once

#include <cstdint>
#include <functional>

#include "game/world/level_part.h"
#include "game/world/world.h"

namespace kvr::test {

class TestLevelPart final : public LevelPart {
public:
    TestLevelPart(World& world, std::int32_t order) : world_(world) { world.add_part(*this, order); }
    ~TestLevelPart() override { world_.remove_part(*this); }
    TestLevelPart(const TestLevelPart&) = delete;
    TestLevelPart& operator=(const TestLevelPart&) = delete;

    std::function<void()> on_physics_world_made;
    std::function<void(float)> on_physics_stepped;
    std::function<void()> on_animated;
    std::function<void(float)> on_units_updated;
    std::function<void()> on_gui_updated;
    std::function<void(RenderDevice*)> on_draw;
    std::function<void(RenderDevice*)> on_draw_over_gui;
    std::function<void()> on_deleting_units;
    std::function<void()> on_level_reset;
    std::function<void()> on_level_cleared;
    std::function<void()> on_units_cleared;
    std::function<void()> on_level_unloaded;

    void physics_world_made(World&) override { run(on_physics_world_made); }
    void physics_stepped(World&, float step) override { run(on_physics_stepped, step); }
    void animated(World&) override { run(on_animated); }
    void units_updated(World&, float frame_time) override { run(on_units_updated, frame_time); }
    void gui_updated(World&) override { run(on_gui_updated); }
    void draw(World&, RenderDevice* device) override { run(on_draw, device); }
    void draw_over_gui(World&, RenderDevice* device) override { run(on_draw_over_gui, device); }
    void deleting_units(World&) override { run(on_deleting_units); }
    void level_reset(World&) override { run(on_level_reset); }
    void level_cleared(World&) override { run(on_level_cleared); }
    void units_cleared(World&) override { run(on_units_cleared); }
    void level_unloaded(World&) override { run(on_level_unloaded); }

private:
    template <class Function, class... Arguments>
    static void run(const Function& function, Arguments... arguments) {
        if (function) function(arguments...);
    }

    World& world_;
};

}  // namespace kvr::test
