// An effect instance and its scriptable passes as scripts reach them:
// through the members of their handles.
#include "render/lighting/script_interfaces.h"

#include <gtest/gtest.h>

#include <string>

#include "render/custom_sp.h"
#include "render/lighting/lighting_test_support.h"
#include "render/lighting/modifiers.h"
#include "render/lighting/pass_geometry.h"
#include "render/model/model.h"
#include "render/render_test_support.h"
#include "script/script_value.h"

namespace kvr::test {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;
using ScriptInterfaceTest = LightingTest;

ScriptValue call(const ScriptValue& object, const char* member, ArgumentList arguments = {}) {
    return object.get_member(idstring(member), true).call(arguments);
}

constexpr const char* scripted_effect = R"(<post_processor><effect name="fx">
  <render_target name="colour" width="4" height="2" format="A8R8G8B8"/>
  <clipper scriptable="edge" render_template="Tint"/>
  <model scriptable="redraw" render_template="Tint"/>
  <image_reader scriptable="reader" src="colour"/>
  <image_reader scriptable="plain" src="none"/>
  <clipper render_template="Tint"/>
</effect></post_processor>)";

TEST_F(ScriptInterfaceTest, PassesAreReachedByTheirScriptNamesAndEditedThroughThem) {
    auto generator = generator_of(scripted_effect);
    tg::TextureEffectInstanceInterface* handle = generator->create_effect_instance(idstring("fx"), nullptr);
    ASSERT_NE(handle, nullptr);
    const ScriptValue instance = handle->make_value();
    EXPECT_TRUE(call(instance, "modifier", {ScriptValue::from_string("missing")}).is_void());
    EXPECT_TRUE(call(instance, "setup_sp").is_void()) << "no extra source";

    const ScriptValue edge = call(instance, "modifier", {ScriptValue::from_string("edge")});
    ASSERT_NE(edge.cast_to(tg::ClipperScriptInterface::class_id), nullptr);
    EXPECT_NE(edge.cast_to(tg::ModifierScriptInterface::class_id), nullptr);
    auto& clipper = pass<tg::ClipperModifier>(*generator, handle, 0);
    call(edge, "add_point", {ScriptValue::from_vector3({-1, 0, 0})});
    call(edge, "add_point", {ScriptValue::from_vector3({1, 0.5f, 0})});
    EXPECT_EQ(clipper.geometry.points.size(), 2u);
    call(edge, "clear");
    EXPECT_TRUE(clipper.geometry.points.empty());

    const ScriptValue reader = call(instance, "modifier", {ScriptValue::from_string("reader")});
    EXPECT_EQ(call(reader, "width").to_number(), 4.0f);
    EXPECT_EQ(call(reader, "height").to_number(), 2.0f);
    auto& reading = pass<tg::ImageReaderModifier>(*generator, handle, 2);
    reading.buffer.assign(reading.buffer.size(), 255);
    EXPECT_EQ(
        call(reader, "get_pixel", {ScriptValue::from_number(1), ScriptValue::from_number(1)}).to_vector3(),
        (Vector3{1, 1, 1}));
    EXPECT_EQ(call(call(instance, "modifier", {ScriptValue::from_string("plain")}), "width").to_number(),
              0.0f);

    const ScriptValue redraw = call(instance, "modifier", {ScriptValue::from_string("redraw")});
    ASSERT_NE(redraw.cast_to(tg::ModelScriptInterface::class_id), nullptr);
    Model model;
    model.set_render_groups({IndexedRenderAtom{}}, {nullptr});
    call(redraw, "set_model", {model.make_value()});
    EXPECT_EQ(pass<tg::ModelModifier>(*generator, handle, 1).geometry.atoms.size(), 1u);
    call(redraw, "set_model", {ScriptValue::from_number(3)});
    EXPECT_TRUE(pass<tg::ModelModifier>(*generator, handle, 1).geometry.atoms.empty());
}

TEST_F(ScriptInterfaceTest, VisibilityHidesTheInstanceOrOnePass) {
    auto generator = generator_of(scripted_effect);
    CustomShaderParameterSource extra;
    tg::EffectInstanceSetup setup;
    setup.extra_source = &extra;
    tg::TextureEffectInstanceInterface* handle = generator->create_effect_instance(idstring("fx"), &setup);
    const ScriptValue instance = handle->make_value();
    EXPECT_EQ(call(instance, "setup_sp").cast_to(CustomShaderParameterSource::class_id),
              static_cast<script::ScriptInterface*>(&extra));

    const ScriptValue edge = call(instance, "modifier", {ScriptValue::from_string("edge")});
    instance.get_member(idstring("visibility"), true).assign(ScriptValue::from_bool(false));
    EXPECT_FALSE(handle->visible);
    EXPECT_FALSE(instance.get_member(idstring("visibility"), true).get_value().to_bool());
    handle->visible = true;
    edge.get_member(idstring("visibility"), true).assign(ScriptValue::from_bool(false));
    EXPECT_FALSE(pass<tg::ClipperModifier>(*generator, handle, 0).visible);
    EXPECT_TRUE(pass<tg::ClipperModifier>(*generator, handle, 4).visible);
    EXPECT_TRUE(call(edge, "material").is_void());

    // Gone with the instance.
    generator->destroy_effect_instance(handle);
    EXPECT_THROW(call(edge, "clear"), std::exception);
}

}  // namespace
}  // namespace kvr::test
