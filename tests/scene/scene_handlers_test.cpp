#include "scene/scene_handlers.h"

#include <gtest/gtest.h>

#include "application/start_up.h"
#include "scene/scene_types.h"
#include "script/registry.h"

namespace kvr {
namespace {

TEST(SceneHandlers, TheSceneRegistersItsElementsInTheRegistryItIsGiven) {
    start_up<StartUpLibrary::scene>();
    const SceneHandlers& process = scene_handlers();
    EXPECT_EQ(&process, &Registry::instance().handlers<SceneHandlers>());
    ASSERT_EQ(process.element_handlers("fog_start").size(), 1u);

    Registry own;
    register_scene_types(own);
    const SceneHandlers& table = own.handlers<SceneHandlers>();
    EXPECT_NE(&table, &process);
    for (const char* tag : {"object", "ghost", "light", "default_shadow_light", "global_ambient", "animation_group",
                            "topssurface", "fog_enable", "fog_start", "fog_end", "fog_color"}) {
        EXPECT_EQ(table.element_handlers(tag).size(), 1u) << tag;
    }
    EXPECT_TRUE(table.element_handlers("load_scene").empty());
    // Nothing from above: the scene registers none of those.
    EXPECT_FALSE(table.model_kind || table.shadow_caster_kind || table.create_gui || table.game_paused);
    // The process's table is left as it was.
    EXPECT_EQ(process.element_handlers("fog_start").size(), 1u);
}

}  // namespace
}  // namespace kvr
