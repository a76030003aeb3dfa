// The script members of lights and cameras.
#include <gtest/gtest.h>

#include <string>

#include "scene/camera.h"
#include "scene/light.h"
#include "script/member_conversion.h"
#include "script/member_set.h"
#include "script/script_error.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;

using script::test::call;
using script::test::member;
using script::test::num;
using script::test::vec;

void assign(const ScriptValue& object, const char* name, const ScriptValue& value) {
    member(object, name).assign(value);
}
ScriptValue read(const ScriptValue& object, const char* name) { return member(object, name).get_value(); }

struct Signature {
    const char* member;
    const char* signature;
};

// The node's seventeen members come first in both tables.
constexpr std::size_t node_members = 17;

TEST(LightMembers, SignaturesAfterTheNodesMembers) {
    const Signature cases[] = {
        {"color", "<Vector3 property>"},
        {"final_color", "<member():Vector3>"},
        {"far_range", "<number property>"},
        {"spot_angle_start", "<number property>"},
        {"spot_angle_end", "<number property>"},
        {"enable", "<object property>"},
        {"properties", "<string property>"},
        {"set_ambient_cube_side", "<member(number, Vector3)>"},
        {"ambient_cube_side", "<member(number):Vector3>"},
        {"local_pos", "<Vector3 property>"},
    };
    Light light;
    const ScriptValue value = light.make_value();
    EXPECT_EQ(value.to_string(), "<Light>");
    for (const Signature& c : cases) {
        EXPECT_EQ(member(value, c.member).type_name(), std::string("<Light>.") + c.signature) << c.member;
    }
    EXPECT_EQ(script::StaticMemberSet<Light>::members().size(), node_members + 9);
}

TEST(LightMembers, ScriptsDriveALight) {
    Light light;
    const ScriptValue l = light.make_value();
    EXPECT_EQ(read(l, "properties").to_string(), "omni");
    assign(l, "properties", ScriptValue::from_string("directional"));
    EXPECT_EQ(read(l, "properties").to_string(), "directional");

    assign(l, "color", vec(2, -1, 0.5f));
    EXPECT_EQ(read(l, "color").to_vector3(), Vector3(1, 0, 0.5f));
    const std::uint32_t counter = light.change_counter();
    assign(l, "far_range", num(300));
    assign(l, "enable", ScriptValue::from_bool(false));
    EXPECT_EQ(light.change_counter(), counter + 2);
    EXPECT_FALSE(read(l, "enable").to_bool());
    light.apply_animation();
    EXPECT_EQ(call(l, "final_color").to_vector3(), Vector3(1, 0, 0.5f));

    // Degrees at the boundary, radians inside; the angles raise nothing.
    assign(l, "spot_angle_start", num(30));
    assign(l, "spot_angle_end", num(45));
    EXPECT_NEAR(read(l, "spot_angle_start").to_number(), 30.0f, 1e-4f);
    EXPECT_NEAR(light.spot_start_radians(), 0.5235988f, 1e-6f);
    EXPECT_NEAR(light.spot_end_radians(), 0.7853982f, 1e-6f);
    EXPECT_EQ(light.change_counter(), counter + 2);

    call(l, "set_ambient_cube_side", {num(2), vec(0.5f, 0.25f, 1)});
    EXPECT_EQ(call(l, "ambient_cube_side", {num(2)}).to_vector3(), Vector3(0.5f, 0.25f, 1));
    call(l, "set_ambient_cube_side", {num(6), vec(1, 1, 1)});  // no seventh side
    EXPECT_EQ(call(l, "ambient_cube_side", {num(6)}).to_vector3(), Vector3());

    assign(l, "local_pos", vec(1, 2, 3));
    EXPECT_EQ(light.local_position(), Vector3(1, 2, 3));
}

TEST(CameraMembers, SignaturesAfterTheNodesMembers) {
    const Signature cases[] = {
        {"target_dist", "<number property>"},
        {"fov", "<number property>"},
        {"far_range", "<number property>"},
        {"near_range", "<number property>"},
        {"width_multiplyer", "<number property>"},
        {"width_multiplier", "<number property>"},
        {"world_to_screen", "<member(Vector3):Vector3>"},
        {"screen_to_world", "<member(Vector3):Vector3>"},
        {"debug_draw_frustum", "<member(number, number, number)>"},
        {"debug_draw_custom_clip_plane", "<member(number, number, number, number)>"},
        {"set_projection_type", "<member(object)>"},
        {"set_orthographic_screen", "<member(number, number, number, number)>"},
    };
    Camera camera;
    const ScriptValue value = camera.make_value();
    EXPECT_EQ(value.to_string(), "<Camera>");
    for (const Signature& c : cases) {
        EXPECT_EQ(member(value, c.member).type_name(), std::string("<Camera>.") + c.signature) << c.member;
    }
    EXPECT_EQ(script::StaticMemberSet<Camera>::members().size(), node_members + 12);
}

TEST(CameraMembers, ScriptsDriveACamera) {
    Camera camera;
    camera.apply_animation();
    const ScriptValue c = camera.make_value();
    const float before = camera.projection_matrix().m[0][0];
    assign(c, "fov", num(90));
    EXPECT_NEAR(read(c, "fov").to_number(), 90.0f, 1e-4f);
    EXPECT_NEAR(camera.fov_radians(), 1.5707964f, 1e-6f);
    EXPECT_EQ(camera.projection_matrix().m[0][0], before);  // until the next update
    camera.apply_animation();
    EXPECT_NEAR(camera.projection_matrix().m[0][0], 1.0f, 1e-5f);

    assign(c, "width_multiplier", num(2));
    EXPECT_EQ(read(c, "width_multiplyer").to_number(), 2.0f);
    assign(c, "target_dist", num(12));
    assign(c, "near_range", num(5));
    assign(c, "far_range", num(50));
    EXPECT_EQ(camera.target_dist(), 12.0f);
    EXPECT_EQ(camera.near_range(), 5.0f);
    EXPECT_EQ(camera.far_range(), 50.0f);

    call(c, "set_projection_type", {ScriptValue::from_string("orthographic")});
    call(c, "set_orthographic_screen", {num(0), num(800), num(0), num(600)});
    camera.apply_animation();
    EXPECT_EQ(camera.projection_type(), Camera::orthographic);
    EXPECT_NEAR(camera.projection_matrix().m[0][0], 0.0025f, 1e-7f);

    camera.set_projection_type(script::idstring("perspective"));
    camera.apply_animation();
    const Vector3 screen = call(c, "world_to_screen", {vec(0, 0, -20)}).to_vector3();
    EXPECT_EQ(screen, Vector3(0, 0, 20));
    EXPECT_EQ(call(c, "screen_to_world", {ScriptValue::from_vector3(screen)}).to_vector3(),
              Vector3(0, 0, -20));

    EXPECT_THROW(call(c, "set_orthographic_screen", {num(0), num(1)}), script::TSError);  // too few
    EXPECT_THROW(call(c, "world_to_screen", {num(1)}), script::TSError);                  // not a vector
}

}  // namespace
}  // namespace kvr
