// Models lit by the lightmap manager in the scene's model locker: the
// locker merges them per lightmap it reads from their shaders, one merged
// model per atlas page.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "render/atlas_sub_texture.h"
#include "render/lighting/lightmap_manager.h"
#include "render/lighting/radiosity_card_support.h"
#include "render/model/model_test_support.h"
#include "render/shadows/merged_model.h"
#include "render/shadows/model_locker.h"
#include "scene/culling_manager.h"

namespace kvr::test {
namespace {

using script::idstring;
using script::ScriptValue;

// A 10 x 10 panel facing up at x.
LitMesh panel_at(float x, const char* name, Material* material) {
    const Vector3 up{0.0f, 0.0f, 1.0f};
    return LitMesh({{{x, 0, 0}, up, 0, 0},
                    {{x + 10, 0, 0}, up, 1, 0},
                    {{x + 10, 10, 0}, up, 1, 1},
                    {{x, 10, 0}, up, 0, 1}},
                   {0, 1, 2, 0, 2, 3}, name, material);
}

class LightmapLockingTest : public ModelTest {
protected:
    LightmapLockingTest() { material.render_template = idstring("GOURAUD"); }

    void light(float index, LitMesh& mesh) {
        manager.add_model({ScriptValue::from_number(index), mesh.model.make_value(),
                           ScriptValue::from_number(0), ScriptValue::from_number(4),
                           ScriptValue::from_number(4), ScriptValue::from_number(0.8f),
                           ScriptValue::from_number(0), ScriptValue::from_bool(false)});
    }

    Material material{idstring("stone")};
    RadiosityGenerator generator{&device, false};
    LightmapManager manager{generator};
    culling_manager::CullingManager culling;
};

TEST_F(LightmapLockingTest, LockedModelsMergeOncePerAtlasPage) {
    LitMesh a = panel_at(0, "a", &material);
    LitMesh b = panel_at(20, "b", &material);
    LitMesh c = panel_at(40, "c", &material);
    light(0, a);
    light(1, b);
    light(2, c);
    ASSERT_TRUE(manager.allocate_lightmaps(false));
    const auto merges = [&] {
        ModelLocker locker(&device, culling);
        locker.lock_models(idstring("yard"), {&a.model, &b.model, &c.model}, false,
                           std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
        std::vector<std::size_t> sizes;
        for (const auto& merged : locker.find(idstring("yard"))->merged_models())
            sizes.push_back(merged->source_models().size());
        std::sort(sizes.begin(), sizes.end());
        locker.unlock(idstring("yard"));
        return sizes;
    };
    // Allocated: a lightmap each.
    EXPECT_EQ(merges(), (std::vector<std::size_t>{1, 1, 1}));

    // As a load from the texture database leaves them: a and b regions of
    // one atlas page, c a page of its own.
    Texture page;
    Texture other_page;
    AtlasSubTexture region_a(idstring("0_a"), &page, {});
    AtlasSubTexture region_b(idstring("1_b"), &page, {});
    AtlasSubTexture region_c(idstring("2_c"), &other_page, {});
    const auto& records = manager.lightmaps();
    records[0]->texture = &region_a;
    records[1]->texture = &region_b;
    records[2]->texture = &region_c;
    EXPECT_EQ(merges(), (std::vector<std::size_t>{1, 2}));
    for (const auto& record : records) record->texture = nullptr;
}

}  // namespace
}  // namespace kvr::test
