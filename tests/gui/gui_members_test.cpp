// The script side of GUI objects, workspaces, movies and the GUI root:
// degrees and 0..255 colours round-trip, paths that name nothing answer
// void, wrong values are refused, and scripts drive a movie through its
// workspace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test_support.h"
#include "script/language/script_rte.h"
#include "script/script_error.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;

class GuiMembersTest : public test::GuiTest {
protected:
    ~GuiMembersTest() override {
        for (auto* script : scripts) runtime.release_script(script);
    }
    // f of a script made from the text, called with the arguments.
    ScriptValue run(const std::string& source, ArgumentList arguments) {
        script::ScriptRTE::LoadedScript* script = runtime.load_script_text(source);
        scripts.push_back(script);
        return script->call_with(idstring("f"), arguments);
    }
    float number(const std::string& body, gui::Object& object) {
        return run("f(o) { " + body + " }", {ScriptValue::from_object(&object)}).to_number();
    }
    script::ScriptRTE runtime{"\\data\\lib", 0};
    std::vector<script::ScriptRTE::LoadedScript*> scripts;
};

TEST_F(GuiMembersTest, DegreesAndColoursRoundTrip) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="a"/><rect name="b"/><frame><place object="a"/></frame></movie>)",
                             "m");
    gui::Object& a = object(movie, "a");
    EXPECT_NEAR(number("o.set_rotation(90); return o.rotation();", a), 90.0f, 1e-3f);
    EXPECT_NEAR(a.rotation_radians(), 1.5707963f, 1e-6f);
    EXPECT_NEAR(number("o.rotate(0.5); return o.rotation();", a), 90.0f, 1e-3f);  // below 0.01 rad: nothing
    EXPECT_NEAR(number("o.set_color(128, 0, 0, 255); return o.alpha();", a), 128.0f, 1e-3f);
    EXPECT_NEAR(number("return o.blue() + o.red();", a), 255.0f, 1e-3f);
    EXPECT_NEAR(a.color().a, 128.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(number("o.set_alpha(0); return o.alpha() + o.blue();", a), 255.0f, 1e-3f);
    EXPECT_NEAR(number("o.set_gradient_color(255, 0, 255, 0); return o.gradient_green() + o.gradient_alpha();", a),
                510.0f, 1e-3f);
    EXPECT_NEAR(number("o.set_align(3, 4); return o.align().y * 10 + o.align().x;", a), 43.0f, 1e-4f);
    EXPECT_NEAR(number("o.set_size(5, 6); return o.width() * 10 + o.height();", a), 56.0f, 1e-4f);
    EXPECT_NEAR(run("f(o, v) { o.set_position(v); o.move(v); return o.position().z; }",
                    {ScriptValue::from_object(&a), ScriptValue::from_vector3({1.0f, 2.0f, 3.0f})})
                    .to_number(),
                6.0f, 1e-5f);
    EXPECT_NEAR(number("o.set_scale(2, 3); o.scale(2, 1); return o.scale_x() * 10 + o.scale_y();", a), 43.0f, 1e-4f);
    EXPECT_EQ(run("f(o) { return o.name(); }", {ScriptValue::from_object(&a)}).to_id(), idstring("a"));
    EXPECT_EQ(run("f(o) { o.hide(); return o.type(); }", {ScriptValue::from_object(&a)}).to_id(), idstring("a"));
    EXPECT_TRUE(a.is_hidden());
}

TEST_F(GuiMembersTest, PathsNamingNothingAnswerVoid) {
    gui::Movie& movie = play(R"(<movie name="m"><rect name="a"/><rect name="b"/><frame><place object="a/b"/></frame></movie>)",
                             "m");
    const ScriptValue a = ScriptValue::from_object(&object(movie, "a"));
    const ScriptValue m = ScriptValue::from_object(&movie);
    EXPECT_TRUE(run("f(o) { return o.get_object(\"nothing/here\"); }", {a}).is_void());
    EXPECT_TRUE(run("f(m) { return m.get_object(\"a/nothing\"); }", {m}).is_void());
    EXPECT_TRUE(run("f(o) { return o.clone(\"nothing\", \"c\"); }", {a}).is_void());
    EXPECT_EQ(run("f(o) { return o.get_object(\"b\"); }", {a}).cast_to(gui::Object::class_id),
              static_cast<script::ScriptInterface*>(&object(movie, "a/b")));
    EXPECT_EQ(run("f(m) { return m.children().size(); }", {m}).to_number(), 2.0f);
    EXPECT_TRUE(run("f(m) { return m.object_context(); }", {m}).is_void());
    run("f(o) { o.destroy(\"b\"); }", {a});
    EXPECT_EQ(run("f(m) { return m.children().size(); }", {m}).to_number(), 1.0f);
    // A number is no object; void is no target.
    try {
        run("f(o) { o.connect(\"go\", 1, \"hide\"); }", {a});
        ADD_FAILURE() << "a number was taken for an object";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Value is not of type <Object> it is of type "), std::string::npos)
            << error.what();
    }
    run("f(o) { o.connect(\"go\", void, \"hide\"); o.emit(\"go\"); }", {a});
    EXPECT_EQ(object(movie, "a").connections().size(), 1u);
    EXPECT_FALSE(run("f(o) { return o.trigger_slot(\"hide\", void); }", {a}).to_bool());
    EXPECT_TRUE(object(movie, "a").is_hidden());
}

TEST_F(GuiMembersTest, ScriptsDriveAMovieThroughItsWorkspace) {
    load(R"(<movie name="m"><rect name="a"/><frame/><frame name="end"/><frame/></movie>)");
    const ScriptValue root = ScriptValue::from_object(&gui);
    const ScriptValue workspace = run(R"(f(g) {
        object w := g.create_screen_workspace(0, 0, 1, 1);
        w.play("m");
        if (w.has_movie()) { return void; }
        return w;
    })",
                                      {root});
    ASSERT_FALSE(workspace.is_void());
    gui.workspaces().back()->set_timer(&clock);
    frame();
    run("f(w) { w.movie().pause(); w.movie().goto_frame(\"end\"); }", {workspace});
    frame();
    frame();
    EXPECT_EQ(run("f(w) { return w.movie().frame(); }", {workspace}).to_number(), 1.0f);
    EXPECT_TRUE(run("f(w) { return w.play(\"missing\"); }", {workspace}).is_void());
    EXPECT_TRUE(run("f(w) { return w.controller(0); }", {workspace}).is_void());
    run("f(g, w) { g.destroy_workspace(w); }", {root, workspace});
    frame();
    EXPECT_TRUE(gui.workspaces().empty());
    EXPECT_FALSE(workspace.to_bool());  // the handle knows the workspace is gone
}

// A script may nest objects as deep as it loops (a button in a sprite in a
// button...): the tree stops at Namespace::deepest_tree levels, said, and
// updating, drawing and ending the deepest tree stay within the stack.
TEST_F(GuiMembersTest, AScriptNestsObjectsNoDeeperThanTheDeepestTree) {
    gui::Movie& movie = play(R"(<movie name="m"><sprite name="s"/><button name="b"/>
        <frame><place object="s"/></frame></movie>)",
                             "m");
    testing::internal::CaptureStderr();
    const ScriptValue made = run(R"(f(m) {
        object o := m.get_object("s");
        object i := 1;
        object kind := "b";
        while (i < 1100) {
            object c := o.clone(kind, "c");
            if (c = void) { return i; }
            c.show();
            o := c;
            i := i + 1;
            if (kind = "b") { kind := "s"; } else { kind := "b"; }
        }
        return i;
    })",
                                 {ScriptValue::from_object(&movie)});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(made.to_number(), static_cast<float>(gui::Namespace::deepest_tree));
    EXPECT_NE(said.find("not made: the tree of objects holds no more than 1024 levels"), std::string::npos)
        << said;
    std::size_t depth = 0;
    for (gui::NamespaceElement* at = &object(movie, "s"); at != nullptr; at = at->find_child("c")) ++depth;
    EXPECT_EQ(depth, gui::Namespace::deepest_tree);
    frame();
    frame();
    run("f(m) { m.destroy(\"s\"); }", {ScriptValue::from_object(&movie)});
    script::safe_point();
    EXPECT_EQ(movie.find_child("s"), nullptr);
    frame();
}

}  // namespace
}  // namespace kvr
