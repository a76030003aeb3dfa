// Shared pieces of the effect tests: an effect manager over effect files
// written to a data folder, the memory render device with a camera, and a
// timer the test advances.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "effects/effect_handlers.h"
#include "effects/effect_manager.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/model/billboard_group.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/scene_manager.h"
#include "script/libraries/timer.h"
#include "support/data_tree.h"
#include "support/started_up.h"
#include "utility/files/virtual_file_system.h"

namespace kvr::test {

// Keeps the process's effect handlers and puts them back.
class KeptEffectHandlers {
public:
    KeptEffectHandlers() : saved_(effect_handlers()) {}
    KeptEffectHandlers(const KeptEffectHandlers&) = delete;
    KeptEffectHandlers& operator=(const KeptEffectHandlers&) = delete;
    ~KeptEffectHandlers() { effect_handlers() = saved_; }

private:
    EffectHandlers saved_;
};

class EffectTest : public ::testing::Test, private StartedUp<StartUpLibrary::effects> {
protected:
    EffectTest() : mount_(files_.mount_disk("/", tree_.root())) {
        system_.set_device(&device);
        camera.apply_animation();
        environment.camera = &camera;
        std::srand(1);
    }
    ~EffectTest() override { environment.camera = nullptr; }

    // One effect file in the effects folder; the effects are `body`.
    void write(const std::string& file, const std::string& body) {
        tree_.write("data/effects/" + file, "<effects>" + body + "</effects>");
    }
    void load() { manager.load("\\data\\effects\\"); }
    // The file written and the folder loaded.
    void load(const std::string& body) {
        write("e_test.xml", body);
        load();
    }

    std::int32_t spawn(const char* name, const Vector3& position = {}, float start_time = 0.0f) {
        EffectSpawnParameters params;
        params.position = position;
        return manager.spawn_effect(script::idstring(name), params, {}, start_time, every_viewport, nullptr, &timer);
    }
    // The timer advanced, then one world update.
    void step(float seconds) {
        timer.advance(seconds);
        manager.update();
    }
    // One frame of the manager's drawing.
    std::vector<const wd3d::FrameEvent*> draw() {
        device.present_frame();
        device.begin_scene();
        manager.render(&device);
        device.end_scene();
        return device.frame_log().draws();
    }
    // The quads the first billboard group made draws this frame.
    const std::vector<BillboardQuad>& quads() const {
        drawn_ = manager.billboard_groups().at(0)->drawn_list();
        return drawn_;
    }
    mutable std::vector<BillboardQuad> drawn_;

    DataTree tree_;
    VirtualFileSystem files_;
    std::int32_t mount_;
    RenderSystem system_{""};
    wd3d::D3DRenderDevice device;
    RenderingEnvironment environment;
    Camera camera;
    Timer timer;
    // The scene the light pool's lights join.
    SceneManager scene{""};
    EffectManager manager{&scene};
};

}  // namespace kvr::test
