#include "render/model/render_model_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "animation/sets/animation_file_handlers.h"
#include "render/model/model.h"
#include "scene/light_set.h"
#include "scene/scene_handlers.h"
#include "script/object_factory.h"
#include "script/registry.h"

namespace kvr {
namespace {

TEST(RenderModelTypes, EveryArchiveClassIsMadeByItsId) {
    const std::uint32_t ids[] = {0x62212d88, 0x7ab072d3, 0x4c507a13, 0x003b15e1, 0x32741afd, 0x45367e67,
                                 0x03b634bd, 0x65cc1825, 0x72d27441,
                                 // the producers that derive normals, frames and skinned vertices
                                 0x2c1f096f, 0x5ed2532f, 0x1bd84428, 0x261701f4,
                                 // halos and billboard groups
                                 0x145350d0, 0x02814227};
    Registry models;
    register_render_model_types(models);
    const ObjectFactory registry(models);
    EXPECT_EQ(registry.size(), std::size(ids));
    for (const std::uint32_t id : ids) {
        const std::unique_ptr<PersistentObject> object(registry.create(id));
        ASSERT_NE(object, nullptr) << id;
        EXPECT_EQ(object->type_id(), id);
    }
    EXPECT_FALSE(registry.has_factory(0x57892a08));  // the abstract bone set has none
}

// Animation files drop the models' data that exporters write beside them.
TEST(RenderModelTypes, ListsTheModelDataThatAnimationFilesDrop) {
    Registry models;
    register_render_model_types(models);
    EXPECT_EQ(
        models.handlers<animation::AnimationFileHandlers>().model_data_classes,
        (std::vector<std::uint32_t>{0x7ab072d3, 0x4c507a13, 0x5ed2532f, 0x03b634bd, 0x65cc1825, 0x2c1f096f}));
}

// Scenes treat the loaded models as models.
TEST(RenderModelTypes, FillsTheScenesModelKind) {
    Registry models;
    register_render_model_types(models);
    const auto& kind = models.handlers<SceneHandlers>().model_kind;
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->class_id(), 0x62212d88u);
    Model model;
    EXPECT_TRUE(kind->includes(&model));
    kind->add_render_flags(model, SceneModelKind::cast_shadows);
    kind->add_render_flags(model, SceneModelKind::has_opacity);
    EXPECT_EQ(model.render_flags(), 9u);
    kind->set_sort_depth(model, 4.0f);
    EXPECT_EQ(model.sort_depth(), 4.0f);
    LightSet lights;
    kind->set_light_set(model, &lights);
    EXPECT_EQ(model.light_set(), &lights);
}

}  // namespace
}  // namespace kvr
