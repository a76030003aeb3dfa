// The script members of models.
#include <gtest/gtest.h>

#include <array>

#include "model_test_support.h"
#include "render/lighting.h"
#include "render/model/model.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "script/member_set.h"
#include "script/value_test_support.h"

namespace kvr::test {
namespace {

using script::ScriptValue;
using script::test::call;

// A lighting environment whose cube's colours count up.
class CountingCube : public AmbientCubeBlend {
public:
    CountingCube() {
        for (std::size_t i = 0; i < cube.size(); ++i) cube[i] = static_cast<float>(i);
    }
    const float* update() override { return cube.data(); }
    std::int32_t light_count(bool) const override { return 0; }
    const LightDescription* light(std::int32_t, bool) const override { return nullptr; }
    std::array<float, 24> cube{};
};

class ModelMembers : public ModelTest {};

TEST_F(ModelMembers, FiveReadOnlyMembersAfterTheNodes) {
    const auto& members = script::StaticMemberSet<Model>::members();
    EXPECT_EQ(members.size(), script::StaticMemberSet<RenderableObject3D>::members().size() + 5);
    PanelFile panel;
    Model& model = *panel.model;
    const ScriptValue value = model.make_value();
    EXPECT_EQ(model.description(), "<Model>");
    // Its kinds: itself, the drawable node, the node, the renderable and the publisher.
    for (const std::uint32_t id :
         {0x62212d88u, 0x3a6e0f0du, 0x0ffcd100u, 0x22e21827u, 0x01392443u, 0x2eb43c77u})
        EXPECT_TRUE(model.is_kind_of(id)) << std::hex << id;
    EXPECT_EQ(model.type_id(), 0x62212d88u);
    EXPECT_EQ(model.cast_to(Model::class_id), static_cast<script::ScriptInterface*>(&model));
    EXPECT_FALSE(call(value, "has_bones").to_bool());
    EXPECT_FALSE(call(value, "has_opacity").to_bool());
    EXPECT_FALSE(call(value, "cast_shadows").to_bool());
    model.set_render_flags(Model::flag_has_opacity | Model::flag_cast_shadows);
    EXPECT_TRUE(call(value, "has_opacity").to_bool());
    EXPECT_TRUE(call(value, "cast_shadows").to_bool());
    EXPECT_EQ(call(value, "name").to_string(), "panel");

    // Materials A, B, A: one entry per group.
    const ScriptValue materials = call(value, "materials");
    ASSERT_EQ(materials.to_script_vector()->size(), 3);
    const Material* expected[] = {panel.a, panel.b, panel.a};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(script::to_native<Material>(materials.to_script_vector()->get(i)), expected[i]);

    // Null without a lighting environment; else red, green and blue of the six colours.
    EXPECT_TRUE(call(value, "ambient_cube").is_void());
    CountingCube cube;
    model.set_render_value(&cube);
    const ScriptValue sides = call(value, "ambient_cube");
    ASSERT_EQ(sides.to_script_vector()->size(), 6);
    EXPECT_EQ(sides.to_script_vector()->get(5).to_vector3(), Vector3(20, 21, 22));
    model.set_render_value(nullptr);
}

}  // namespace
}  // namespace kvr::test
