// The lightmap subsystem: what it offers the scripts, the level change that
// empties the manager and the generator (whose records point at the leaving
// level's models), and the scenes' drawing of the debug view.
#include "render/lighting/lightmap_subsystem.h"

#include <gtest/gtest.h>

#include <memory>

#include "application/context/context_settings.h"
#include "application/context/data_directory.h"

#include "render/lighting/lighting_handlers.h"
#include "render/lighting/lightmap_manager.h"
#include "render/lighting/radiosity_generator.h"
#include "render/lighting/render_lighting_types.h"
#include "render/model/model_test_support.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"
#include "script/subsystems.h"
#include "support/data_tree.h"

namespace kvr::test {
namespace {

using script::ScriptValue;

class LightmapSubsystemTest : public ModelTest {
protected:
    // A lightmap server's context, read from a data folder of its own.
    LightmapSubsystemTest() {
        data.write("Context.XML", R"(<context><script mode="lightmap_server"/></context>)");
        ::data_directory = data.root();
        settings = std::make_unique<ContextSettings>("\\context.xml");
    }
    ~LightmapSubsystemTest() override {
        settings.reset();
        ::data_directory.clear();
    }

    DataTree data;
    std::unique_ptr<ContextSettings> settings;
    Registry registry;
    Subsystems subsystems{registry, {}};
};

TEST_F(LightmapSubsystemTest, OffersBothLibrariesAndALevelChangeEmptiesThem) {
    LightmapSubsystem lightmaps(subsystems);
    lightmaps.start(Stage::lightmaps);
    ASSERT_NE(lightmaps.manager(), nullptr);
    EXPECT_EQ(subsystems.libraries().find("RadiosityGenerator"), lightmaps.generator());
    EXPECT_EQ(subsystems.libraries().find("LightmapManager"), lightmaps.manager());
    EXPECT_TRUE(lightmaps.generator()->distributed_mode());

    Material material;
    Model model;
    model.set_render_groups({IndexedRenderAtom{}}, {&material});
    lightmaps.manager()->add_model({ScriptValue::from_number(0), model.make_value(),
                                    ScriptValue::from_number(0), ScriptValue::from_number(2),
                                    ScriptValue::from_number(2), ScriptValue::from_number(0.8f),
                                    ScriptValue::from_number(0), ScriptValue::from_bool(false)});
    ASSERT_TRUE(lightmaps.manager()->allocate_lightmaps(false));
    lightmaps.manager()->add_underlay_model({model.make_value(), ScriptValue::from_number(1)});

    Frame frame;
    lightmaps.step(Phase::unload_lightmaps, frame);
    EXPECT_TRUE(lightmaps.manager()->lightmaps().empty());
    EXPECT_EQ(lightmaps.generator()->num_models(), 0);
    EXPECT_TRUE(lightmaps.generator()->underlays().empty());

    lightmaps.stop(Stage::lightmaps);
    EXPECT_EQ(lightmaps.manager(), nullptr);
    EXPECT_EQ(lightmaps.generator(), nullptr);
}

// A screen bitmap that counts its drawings.
class CountingBitmap final : public tg::ScreenBitmap {
public:
    explicit CountingBitmap(int& drawn) : drawn_(drawn) {}
    void show(Texture* texture) override { shown_ = texture; }
    Texture* shown() const override { return shown_; }
    void render(RenderDevice*) override { ++drawn_; }

private:
    int& drawn_;
    Texture* shown_ = nullptr;
};

TEST_F(LightmapSubsystemTest, ScenesDrawTheDebugViewWhileItIsActiveAndTheSubsystemRuns) {
    // The library's registration gives the scenes the drawing.
    Registry::instance().run("render_lighting", &register_render_lighting_types);
    int drawn = 0;
    auto& handlers = tg::lighting_handlers();
    const auto kept = handlers.screen_bitmap;
    handlers.screen_bitmap = [&drawn] { return std::make_unique<CountingBitmap>(drawn); };
    // Every scene's drawing after its GUI.
    const auto draw_scene = [this] {
        for (const auto& draw : scene_handlers().drawings_after_gui) draw(&device);
    };
    {
        LightmapSubsystem lightmaps(subsystems);
        lightmaps.start(Stage::lightmaps);
        RadiosityGenerator& generator = *lightmaps.generator();
        generator.set_renderer(script::idstring("hemicube"));
        generator.set_render_resolution(4);
        generator.set_debug_view("renderer_target");
        draw_scene();
        EXPECT_EQ(drawn, 0) << "inactive";
        generator.set_debug_view_active(true);
        draw_scene();
        EXPECT_EQ(drawn, 1);
        lightmaps.stop(Stage::lightmaps);
        draw_scene();
        EXPECT_EQ(drawn, 1) << "stopped";
    }
    handlers.screen_bitmap = kept;
}

}  // namespace
}  // namespace kvr::test
