// The lightmap subsystem: what it offers the scripts, and the level change
// that empties the manager and the generator (whose records point at the
// leaving level's models).
#include "render/lighting/lightmap_subsystem.h"

#include <gtest/gtest.h>

#include <memory>

#include "application/context/context_settings.h"
#include "application/context/data_directory.h"

#include "render/lighting/lightmap_manager.h"
#include "render/lighting/radiosity_generator.h"
#include "render/model/model_test_support.h"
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

}  // namespace
}  // namespace kvr::test
