// The script members of scene nodes and drawable scene nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "scene/object_3d.h"
#include "scene/renderable_object_3d.h"
#include "script/libraries/script_vector.h"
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
using script::test::vec;

TEST(Object3DMembers, SignaturesInTableOrder) {
    struct Case {
        const char* member;
        const char* signature;
    };
    const Case cases[] = {
        {"name", "<member():string>"},
        {"local_pos", "<Vector3 property>"},
        {"local_rot", "<Rotation property>"},
        {"parent", "<member():Object3D>"},
        {"world_pos", "<member():Vector3>"},
        {"world_rot", "<member():Rotation>"},
        {"unlink", "<member()>"},
        {"bounding_quad_on_plane", "<member(Vector3):ScriptVector>"},
        {"print_tree", "<member()>"},
        {"root", "<member():Object3D>"},
        {"children", "<member():ScriptVector>"},
        {"object_pos", "<member():Vector3>"},
        {"object_rot", "<member():Rotation>"},
        {"inside_bv", "<member(Vector3):object>"},
        {"inside_oobb", "<member(Vector3):object>"},
        {"inside_bs", "<member(Vector3):object>"},
        {"visibility", "<object property>"},
    };
    Object3D node;
    RenderableObject3D drawable;
    for (const ScriptValue& value : {node.make_value(), drawable.make_value()}) {
        for (const Case& c : cases) {
            EXPECT_EQ(member(value, c.member).type_name(), std::string("<Object3D>.") + c.signature) << c.member;
        }
        EXPECT_EQ(value.to_string(), "<Object3D>");
    }
    EXPECT_EQ(script::StaticMemberSet<Object3D>::members().size(), std::size(cases));
    EXPECT_EQ(script::StaticMemberSet<RenderableObject3D>::members().size(), std::size(cases));
}

TEST(Object3DMembers, ScriptsReadAndMoveNodes) {
    Object3D root, child;
    root.set_name("Root");
    child.set_parent(&root);
    root.set_local_position({10, 0, 0});
    root.apply_animation_recursive();
    const ScriptValue r = root.make_value();
    const ScriptValue c = child.make_value();

    EXPECT_EQ(call(r, "name").to_string(), "Root");
    EXPECT_TRUE(call(r, "parent").is_void());
    EXPECT_EQ(script::to_native<Object3D>(call(c, "parent")), &root);
    EXPECT_EQ(script::to_native<Object3D>(call(r, "root")), &root);
    EXPECT_EQ(script::to_native<Object3D>(call(c, "root")), &root);

    // Assigned and read back at once; the world follows at the next update.
    member(c, "local_pos").assign(vec(0, 1, 0));
    EXPECT_EQ(member(c, "local_pos").get_value().to_vector3(), Vector3(0, 1, 0));
    EXPECT_EQ(call(c, "world_pos").to_vector3(), Vector3(10, 0, 0));
    root.apply_animation_recursive();
    EXPECT_EQ(call(c, "world_pos").to_vector3(), Vector3(10, 1, 0));
    EXPECT_EQ(call(c, "object_pos").to_vector3(), Vector3(10, 1, 0));

    member(c, "local_rot").assign(ScriptValue::from_rotation(GQuat::from_axis_angle({0, 0, 1}, 1.5707964f)));
    EXPECT_EQ(child.local_position(), Vector3(0, 1, 0));
    EXPECT_NEAR(child.local_transform().m[0][1], 1.0f, 1e-6f);
    const GQuat turned = member(c, "local_rot").get_value().to_rotation();
    EXPECT_NEAR(std::fabs(turned.z), 0.7071f, 1e-3f);
    EXPECT_NEAR(std::fabs(call(c, "world_rot").to_rotation().w), 1.0f, 1e-6f) << "not yet updated";

    // Each call makes a new vector; a leaf has none.
    const ScriptValue kids = call(r, "children");
    ASSERT_NE(kids.to_script_vector(), nullptr);
    ASSERT_EQ(kids.to_script_vector()->size(), 1);
    EXPECT_EQ(script::to_native<Object3D>(kids.to_script_vector()->get(0)), &child);
    EXPECT_NE(call(r, "children").to_script_vector(), kids.to_script_vector());
    EXPECT_EQ(call(c, "children").to_script_vector()->size(), 0);

    EXPECT_TRUE(call(c, "inside_bv", {vec(1e6f, 0, 0)}).to_bool());
    EXPECT_TRUE(call(c, "inside_oobb", {vec(0, 0, 0)}).to_bool());
    EXPECT_TRUE(call(c, "inside_bs", {vec(0, 0, 0)}).to_bool());
    const ScriptValue quad = call(c, "bounding_quad_on_plane", {vec(0, 0, 1)});
    ASSERT_EQ(quad.to_script_vector()->size(), 4);
    EXPECT_EQ(quad.to_script_vector()->get(0).type_name(), "<vector3>");

    call(c, "print_tree");
    call(c, "unlink");
    EXPECT_EQ(child.parent(), nullptr);
    EXPECT_TRUE(root.children().empty());
}

TEST(Object3DMembers, VisibilityOfPlainAndDrawableNodes) {
    Object3D plain;
    const ScriptValue p = plain.make_value();
    member(p, "visibility").assign(ScriptValue::from_bool(true));
    EXPECT_FALSE(member(p, "visibility").get_value().to_bool());

    struct Count : EventSubscriber {
        int events = 0;
        void notify(EventPublisher&, std::int32_t code) override { events += code == 0 ? 1 : 100; }
    } count;
    RenderableObject3D drawable;
    drawable.add_subscriber(&count);
    const ScriptValue d = drawable.make_value();
    EXPECT_TRUE(member(d, "visibility").get_value().to_bool());
    member(d, "visibility").assign(ScriptValue::from_bool(false));
    member(d, "visibility").assign(ScriptValue::from_bool(false));
    EXPECT_FALSE(drawable.visibility());
    EXPECT_EQ(count.events, 1);

    // A drawable node passes where scripts expect a node, and casts to itself.
    EXPECT_EQ(script::to_native<Object3D>(d), &drawable);
    EXPECT_EQ(script::to_native<RenderableObject3D>(d), &drawable);
    EXPECT_EQ(drawable.cast_to(0x22e21827), nullptr);
}

TEST(Object3DMembers, ANodeThatIsGone) {
    auto node = std::make_unique<Object3D>();
    const ScriptValue value = node->make_value();
    const ScriptValue position = member(value, "local_pos");
    const ScriptValue name = member(value, "name");
    node.reset();
    EXPECT_TRUE(position.get_value().is_void());
    try {
        position.assign(vec(1, 2, 3));
        ADD_FAILURE();
    } catch (const script::TSError& e) {
        EXPECT_STREQ(e.what(), "Object already destroyed");
    }
    ArgumentList none;
    EXPECT_THROW(name.call(none), script::TSError);
}

TEST(Object3DMembers, TooFewArguments) {
    Object3D node;
    try {
        call(node.make_value(), "inside_bv");
        ADD_FAILURE();
    } catch (const script::TSError& e) {
        EXPECT_STREQ(e.what(),
                     "To few arguments to: <Object3D>.<member(Vector3):object> (Object3D.inside_bv takes 1 "
                     "argument, 0 given)");
    }
}

}  // namespace
}  // namespace kvr
