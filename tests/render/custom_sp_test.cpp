#include "render/custom_sp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/texture.h"
#include "script/script_error.h"
#include "script/vector_classes.h"

namespace kvr {
namespace {

using script::idstring;

// Provides nothing: every query keeps its default.
struct Bare : CustomSP {
    std::int32_t value_kind(idstring) override { return custom_kind::not_provided; }
};

TEST(CustomSP, DefaultsAreNeutral) {
    Bare bare;
    const idstring name("anything");
    EXPECT_EQ(bare.type_id(), 0x65956df7u);
    EXPECT_TRUE(bare.is_kind_of(0x65956df7));
    EXPECT_FALSE(bare.is_kind_of(0x2eb43c77));
    EXPECT_EQ(bare.float_value(name), 0.0f);
    EXPECT_EQ(bare.vector_value(name), Vector3());
    EXPECT_EQ(&bare.matrix_value(name), &Matrix4::identity());
    EXPECT_EQ(bare.texture_value(name), nullptr);
    EXPECT_EQ(bare.reference_value(name), nullptr);
    EXPECT_TRUE(bare.vector3_array(name).empty());
    EXPECT_TRUE(bare.scalar_array(name).empty());
    // One shared empty vector, every time.
    EXPECT_EQ(&bare.matrix4_array(name), &Bare().matrix4_array(idstring("other")));
}

TEST(CustomShaderParameterSource, HoldsValuesByNameAndKind) {
    CustomShaderParameterSource source;
    EXPECT_EQ(source.type_id(), 0x5de610b1u);
    EXPECT_TRUE(source.is_kind_of(0x5de610b1));
    EXPECT_TRUE(source.is_kind_of(0x65956df7));
    EXPECT_EQ(source.description(), "<CustomShaderParameterSource>");

    const idstring glow("glow"), tint("tint"), frame("frame"), map("map"), missing("missing");
    SimpleRenderTarget texture(idstring("t"), format_a8r8g8b8, 2, 2);
    source.set_float(glow, 0.75f);
    source.set_vector(tint, {1, 0.5f, 0});
    Matrix4 m;
    m.m[3][0] = 5;
    source.set_matrix(frame, m);
    source.set_texture(map, &texture);

    EXPECT_EQ(source.value_kind(glow), custom_kind::float_value);
    EXPECT_EQ(source.value_kind(tint), custom_kind::vector);
    EXPECT_EQ(source.value_kind(frame), custom_kind::matrix);
    EXPECT_EQ(source.value_kind(map), custom_kind::texture);
    EXPECT_EQ(source.value_kind(missing), custom_kind::not_provided);
    EXPECT_EQ(source.float_value(glow), 0.75f);
    EXPECT_EQ(source.vector_value(tint), Vector3(1, 0.5f, 0));
    EXPECT_EQ(source.matrix_value(frame).m[3][0], 5.0f);
    EXPECT_EQ(source.texture_value(map), &texture);
    // Asked by another kind, a name answers the default.
    EXPECT_EQ(source.float_value(tint), 0.0f);
    EXPECT_EQ(source.texture_value(glow), nullptr);

    // Script values: a vector stays a vector, anything else is its number.
    source.set_variable(glow, script::ScriptValue::from_vector3({0, 1, 0}));
    source.set_variable(tint, script::ScriptValue::from_number(0.25f));
    EXPECT_EQ(source.value_kind(glow), custom_kind::vector);
    EXPECT_EQ(source.vector_value(glow), Vector3(0, 1, 0));
    EXPECT_EQ(source.float_value(tint), 0.25f);
    // A number that is no finite number would reach every draw: refused.
    for (const float bad : {std::nanf(""), -std::numeric_limits<float>::infinity()}) {
        EXPECT_THROW(source.set_variable(tint, script::ScriptValue::from_number(bad)), script::TSError);
        EXPECT_EQ(source.float_value(tint), 0.25f);
    }

    source.remove_variable(glow);
    EXPECT_EQ(source.value_kind(glow), custom_kind::not_provided);
}

}  // namespace
}  // namespace kvr
