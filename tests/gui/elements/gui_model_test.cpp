// Models in movies: a scene object found once by name, hung below an anchor
// that follows the element, its renderables shown and hidden with the
// element, and left in the scene without a parent when the element goes.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/elements/gui_model.h"
#include "gui/gui_test_support.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_manager.h"

namespace kvr {
namespace {

using script::idstring;

class ModelFilingScene : public SceneManager {
public:
    using SceneManager::SceneManager;
    void file(Object3D* object) { objects_by_name_[object->name()] = object; }
};

class GuiModelTest : public test::GuiTest {
protected:
    GuiModelTest() {
        ship.set_name(idstring("ship"));
        hull.set_parent(&ship);
        mast.set_parent(&ship);
        flag.set_parent(&mast);
        flag.set_visibility(false);
        scene.file(&ship);
        load(R"(<movie name="m"><model name="show" object="ship" at="0.5 0.25 0" scale="2 4"/>
            <model name="none" object="nothing"/><model name="inner" object="late"/>
            <sprite name="box"><frame><place object="inner"/></frame></sprite>
            <frame><place object="show"/><place object="none"/><place object="box"/></frame></movie>)");
        gui::Workspace* workspace = scene_gui.create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f);
        workspace->set_timer(&clock);
        workspace->play(idstring("m"));
        step();
        movie = workspace->movie();
    }
    ~GuiModelTest() override { scene_gui.clear_workspaces(); }

    // The movie's objects update as their workspace draws.
    void step() {
        clock.advance(frame_time);
        scene_gui.update();
        device.begin_scene();
        scene_gui.render(&device);
        device.end_scene();
    }
    gui::Model& model(const char* path) { return model_of(*movie, path); }
    static gui::Model& model_of(gui::Movie& in, const char* path) {
        return static_cast<gui::Model&>(object(in, path));
    }

    ModelFilingScene scene{""};
    gui::Gui scene_gui{&scene};
    gui::Movie* movie = nullptr;
    Object3D ship;
    RenderableObject3D hull;
    Object3D mast;
    RenderableObject3D flag;
};

TEST_F(GuiModelTest, TheObjectFollowsTheElementAndItsVisibility) {
    gui::Model& shown = model("show");
    ASSERT_EQ(shown.shown_object(), &ship);
    ASSERT_NE(ship.parent(), nullptr);
    EXPECT_TRUE(hull.visibility());
    // Shown, every renderable below the object is made visible.
    EXPECT_TRUE(flag.visibility());
    // The anchor carries the element's placement, its axes scaled by the
    // element's own scale (z by their mean).
    const Matrix4& anchor = ship.parent()->world_transform();
    EXPECT_NEAR(anchor.m[3][0], shown.local_to_world({0.0f, 0.0f, 0.0f}).x, 1e-4f);
    const float x_axis = std::sqrt(anchor.m[0][0] * anchor.m[0][0] + anchor.m[0][1] * anchor.m[0][1]);
    const float z_axis = std::sqrt(anchor.m[2][0] * anchor.m[2][0] + anchor.m[2][1] * anchor.m[2][1] +
                                   anchor.m[2][2] * anchor.m[2][2]);
    EXPECT_NEAR(x_axis, 2.0f, 1e-4f);
    EXPECT_NEAR(z_axis, 3.0f, 1e-4f);

    shown.hide();
    step();
    EXPECT_FALSE(hull.visibility());
    EXPECT_FALSE(flag.visibility());
    shown.show();
    step();
    EXPECT_TRUE(hull.visibility());
    EXPECT_TRUE(flag.visibility());

    // Gone, the element leaves the object in the scene, hidden and without a parent.
    movie->destroy("show");
    EXPECT_EQ(ship.parent(), nullptr);
    EXPECT_FALSE(hull.visibility());
    EXPECT_EQ(scene.get_object(idstring("ship")), &ship);
}

// A script's huge finite scale: the anchor's axes take it as given, and no
// NaN reaches the shown object's placement.
TEST_F(GuiModelTest, AHugeScaleReachesTheAnchorWhole) {
    gui::Model& shown = model("show");
    shown.set_scale(1e20f, 1e30f);
    step();
    ASSERT_NE(ship.parent(), nullptr);
    const Matrix4& anchor = ship.parent()->world_transform();
    const auto axis = [&anchor](int row) {
        return std::hypot(double{anchor.m[row][0]}, double{anchor.m[row][1]}, double{anchor.m[row][2]});
    };
    EXPECT_NEAR(axis(0), 1e20, 1e14);
    EXPECT_NEAR(axis(1), 1e30, 1e24);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_FALSE(std::isnan(anchor.m[row][column])) << row << column;
}

// An element that ended before it first showed takes no object: the object
// would hang below the freed element's anchor.
TEST_F(GuiModelTest, AnEndedElementTakesNoObject) {
    auto& late = static_cast<gui::Model&>(*movie->clone(idstring("show"), "copy"));
    Object3D* const anchor = ship.parent();
    movie->destroy("copy");
    late.show();
    late.update();
    EXPECT_EQ(late.shown_object(), nullptr);
    EXPECT_EQ(ship.parent(), anchor);
}

TEST_F(GuiModelTest, ANameLookedUpOnceAndInHiddenContainersStaysHidden) {
    EXPECT_EQ(model("none").shown_object(), nullptr);
    // Filed after the first shown update: the element stays empty.
    Object3D late;
    late.set_name(idstring("late"));
    scene.file(&late);
    gui::Model& inner = model("box/inner");
    inner.show();
    step();
    EXPECT_EQ(inner.shown_object(), nullptr);
    EXPECT_EQ(late.parent(), nullptr);
    // A shown object inside a container that hides is hidden with it.
    movie->clone(idstring("show"), "box/again");
    gui::Model& again = model("box/again");
    again.show();
    step();
    EXPECT_TRUE(hull.visibility());
    object(*movie, "box").hide();
    step();
    EXPECT_FALSE(hull.visibility());
}

// The scene may delete its objects before its GUI goes (a level's unload
// clears its objects, then its workspaces): the element then holds nothing.
TEST_F(GuiModelTest, AnObjectTheSceneDeletedIsLeftAlone) {
    auto* crate = new RenderableObject3D;
    crate->set_name(idstring("crate"));
    scene.file(crate);
    load(
        R"(<movie name="c"><model name="shown" object="crate"/><frame><place object="shown"/></frame></movie>)");
    gui::Workspace* workspace = scene_gui.create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f);
    workspace->set_timer(&clock);
    workspace->play(idstring("c"));
    step();
    gui::Model& shown = model_of(*workspace->movie(), "shown");
    ASSERT_EQ(shown.shown_object(), crate);
    delete crate;
    EXPECT_EQ(shown.shown_object(), nullptr);
    shown.hide();
    step();
    workspace->movie()->destroy("shown");
    step();
}

}  // namespace
}  // namespace kvr
