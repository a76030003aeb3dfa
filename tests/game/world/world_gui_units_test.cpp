// Units in GUI movies over the World's units: spawned lazily, detached,
// held still and out of the physics world, scaled into a screen element,
// shown and hidden with it, replaced by type and deleted with the element;
// material colours kept per connection; both changed by frame actions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/units/extension.h"
#include "game/units/extension_factory.h"
#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_manager_fixture.h"
#include "game/world/world.h"
#include "gui/elements/gui_unit.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_library.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/model/scene_model.h"
#include "script/checked.h"
#include "script/libraries/timer.h"
#include "script/script_error.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr::test {
namespace {

using script::idstring;

Unit* shown_unit(const script::ScriptValue& value) {
    void* const part = value.cast_to(Unit::class_id);
    return part == nullptr ? nullptr : static_cast<Unit*>(static_cast<script::ScriptInterface*>(part));
}

// The "asking" extension element: making its extension runs `asking`, as a
// script extension's create_extension would run its script; it makes none.
std::function<void(Unit&)> asking;

class AskingDescription final : public UE_Description {
public:
    AskingDescription() { set_valid(true); }
    UnitExtension* create_extension(Unit* unit) override {
        if (asking) asking(*unit);
        return nullptr;
    }
};

float row_length(const Matrix4& m, int row) {
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

class GuiUnitTest : public ::testing::Test, private StartedUp<StartUpLibrary::game_world> {
protected:
    GuiUnitTest() {
        system.set_device(&device);
        init_havok_base_system();
        files.files.mount_disk("/", TORVAN_TEST_DATA "/game/units/manager/");
        files.data.write("units/box/box.mdl", box_model_file());
        register_test_extensions(database);
        database.extension_factory().register_creator(
            idstring("asking"),
            [](const XMLNode&, UED_Factory&) -> UE_Description* { return new AskingDescription; });
        files.data.write("units/u_asking.xml", R"(<units><unit name="asker" type="prop" slot="2">
            <model file="units\box\box.xml"/><asking/></unit></units>)");
        database.load("\\units");
        world->make_unit_manager(database, {});
        // The box is 40 units wide and high; the element 0.4 by 0.4.
        files.data.write("ui/units.xml", R"(<gui><movie name="m">
            <unit name="shown" unit="crate" size="0.4 0.4">
              <connect_material material="paint" color="tint" alpha="fade"/>
              <connect_material material="trim" color="tint" start_color="0 255 0"/>
              <connect_material material="paint" color="shade"/>
            </unit>
            <unit name="spare" unit="crate"/>
            <frame><place object="shown"/></frame></movie>
            <movie name="acted"><unit name="u" unit="crate">
                <connect_material material="paint" color="shade"/><connect_material material="trim" color="tint"/>
              </unit>
              <frame><place object="u"/></frame>
              <frame skip="3"/>
              <frame><set_unit object="u" unit="bolt" material="trim" color="0 0 255" alpha="51"/></frame>
              <frame skip="3"/>
              <frame><place object="u" color="255 0 0"/></frame>
              <frame><pause/></frame></movie></gui>)");
        MovieLibrary::instance().load_path("ui/units.xml");
        workspace = gui.create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f);
        workspace->set_timer(&clock);
        workspace->play(idstring("m"));
        step();
    }
    ~GuiUnitTest() override {
        asking = nullptr;
        gui.clear_workspaces();
        MovieLibrary::instance().clear_movies();
        MovieLibrary::instance().clear_level_resources();
        world->delete_all_units();
        world.reset();
        shutdown_havok_base_system();
    }

    // The movie's objects update as their workspace draws.
    void step() {
        clock.advance(1.0f / 30.0f);
        gui.update();
        device.begin_scene();
        gui.render(&device);
        device.end_scene();
    }
    gui::Unit& element(const char* path) {
        gui::NamespaceElement* found = workspace->movie()->name_space_root().find_element(path, nullptr);
        return *static_cast<gui::Unit*>(found->object());
    }

    XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
    UnitDatabase database;
    std::unique_ptr<World> world = std::make_unique<World>("\\data\\textures\\world\\");
    Timer clock;
    gui::Gui gui{world.get()};
    gui::Workspace* workspace = nullptr;
};

TEST_F(GuiUnitTest, AShownElementSpawnsADetachedStillUnitScaledIntoIt) {
    step();
    gui::Unit& shown = element("shown");
    Unit* unit = shown_unit(shown.unit());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->name(), idstring("crate"));
    // Out of the unit manager, below the element's anchor, held still.
    EXPECT_TRUE(world->unit_manager()->units().empty());
    SceneModel* model = unit->scene_model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->root()->root(), &shown.anchor());
    EXPECT_TRUE(model->is_active());
    EXPECT_FALSE(unit->enabled());
    ASSERT_FALSE(model->bodies().empty());
    for (const auto& body : model->bodies()) {
        EXPECT_TRUE(body->motion_type() == 2 || body->pending_motion_type() == 2) << body->name().text();
        EXPECT_FALSE(body->in_world()) << body->name().text();
    }
    // In a screen workspace the 40-unit box fills the element: x and y
    // scale by size / 40 (the screen's axes are 2 long, its z axis 1), z by
    // the mean of the two factors.
    const Matrix4& placed = shown.anchor().world_transform();
    EXPECT_NEAR(row_length(placed, 0), 0.02f, 1e-6f);
    EXPECT_NEAR(row_length(placed, 1), 0.02f, 1e-6f);
    EXPECT_NEAR(row_length(placed, 2), 0.01f, 1e-6f);
    shown.set_size({0.8f, 0.4f});
    step();
    EXPECT_NEAR(row_length(placed, 0), 0.04f, 1e-6f);
    EXPECT_NEAR(row_length(placed, 1), 0.02f, 1e-6f);
    EXPECT_NEAR(row_length(placed, 2), 0.015f, 1e-6f);

    // Its atoms take the workspace's view and projection, keeping their own world.
    ASSERT_FALSE(shown.patched_sources().empty());
    auto& patched = *shown.patched_sources().front();
    EXPECT_EQ(&patched.view_matrix(), &shown.workspace_object()->shader_parameters().view_matrix());
    EXPECT_EQ(&patched.world_matrix(), &patched.wrapped()->transform_sp()->world_matrix());
    // Each wraps its atom's own source, never a patch (no chain of them forms).
    const auto wraps_no_patch = [](const gui::Unit& element) {
        for (const auto& source : element.patched_sources()) {
            if (dynamic_cast<gui::Unit::PatchedShaderParameterSource*>(source->wrapped()) != nullptr)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(wraps_no_patch(shown));

    shown.hide();
    step();
    EXPECT_FALSE(model->is_active());
    EXPECT_FALSE(model->is_visible());
    shown.show();
    step();
    EXPECT_TRUE(model->is_active());
    EXPECT_EQ(shown_unit(shown.unit()), unit);

    // The same type changes nothing; another deletes the unit at once and
    // the next shown update spawns one of the new type.
    shown.set_unit(idstring("crate"));
    EXPECT_EQ(shown_unit(shown.unit()), unit);
    const script::ScriptValue old = shown.unit();
    shown.set_unit(idstring("bolt"));
    EXPECT_EQ(shown_unit(old), nullptr);
    step();
    Unit* bolt = shown_unit(shown.unit());
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->name(), idstring("bolt"));

    EXPECT_TRUE(wraps_no_patch(shown));

    // Deleted elsewhere, a fresh one comes at the next update.
    world->delete_unit(bolt);
    step();
    ASSERT_NE(shown_unit(shown.unit()), nullptr);
    EXPECT_TRUE(wraps_no_patch(shown));

    // The element takes its unit with it.
    const script::ScriptValue last = shown.unit();
    workspace->movie()->destroy("shown");
    EXPECT_EQ(shown_unit(last), nullptr);
}

TEST_F(GuiUnitTest, AHiddenElementSpawnsOnlyWhenAsked) {
    step();
    gui::Unit& spare = element("spare");
    spare.hide();
    step();
    EXPECT_EQ(spare.patched_sources().size(), 0u);
    EXPECT_FLOAT_EQ(spare.aspect(), 1.0f);
    Unit* unit = shown_unit(spare.unit());
    ASSERT_NE(unit, nullptr);
    EXPECT_FALSE(unit->scene_model()->is_active());
}

TEST_F(GuiUnitTest, MaterialColoursFollowTheirConnections) {
    gui::Unit& shown = element("shown");
    // Without a start colour a connection wants 1000 in every component.
    EXPECT_FLOAT_EQ(shown.material_red(idstring("paint")), 255000.0f);
    EXPECT_FLOAT_EQ(shown.material_green(idstring("trim")), 255.0f);
    EXPECT_FLOAT_EQ(shown.material_red(idstring("none")), 255.0f);
    // Without a colour target the element and its first connection only.
    shown.script_set_color(255, 0, 0, 255);
    EXPECT_FLOAT_EQ(shown.blue(), 255.0f);
    EXPECT_FLOAT_EQ(shown.material_blue(idstring()), 255.0f);
    EXPECT_FLOAT_EQ(shown.material_red(idstring("trim")), 0.0f);
    // A material's colour reaches every connection of it, not the element.
    shown.set_material_color(idstring("paint"), 255, 255, 0, 0);
    EXPECT_FLOAT_EQ(shown.material_red(idstring("paint")), 255.0f);
    EXPECT_FLOAT_EQ(shown.material_blue(idstring("paint")), 0.0f);
    EXPECT_FLOAT_EQ(shown.blue(), 255.0f);
    shown.script_set_color(255, 0, 255, 0);
    EXPECT_FLOAT_EQ(shown.material_green(idstring("paint")), 255.0f);
    EXPECT_FLOAT_EQ(shown.material_green(idstring("trim")), 255.0f);
}

TEST_F(GuiUnitTest, FrameActionsChangeTheTypeAndColourAMaterial) {
    gui::Workspace* acting = gui.create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f);
    acting->set_timer(&clock);
    acting->play(idstring("acted"));
    step();
    auto& u = *static_cast<gui::Unit*>(acting->movie()->name_space_root().find_element("u", nullptr)->object());
    EXPECT_EQ(shown_unit(u.unit())->name(), idstring("crate"));
    // The first update plays two frames, every later one a frame.
    for (int i = 0; i < 4; ++i) step();
    EXPECT_EQ(shown_unit(u.unit())->name(), idstring("bolt"));
    EXPECT_FLOAT_EQ(u.material_blue(idstring("trim")), 255.0f);
    EXPECT_FLOAT_EQ(u.material_alpha(idstring("trim")), 51.0f);
    EXPECT_FLOAT_EQ(u.blue(), 255.0f) << "the element keeps its colour";
    // A later action without a material colours the element again.
    for (int i = 0; i < 5; ++i) step();
    EXPECT_FLOAT_EQ(u.red(), 255.0f);
    EXPECT_FLOAT_EQ(u.blue(), 0.0f);
    EXPECT_FLOAT_EQ(u.material_red(idstring("trim")), 0.0f);
}

// The unit's extensions are made while the element spawns it, before the
// element holds it. Those that ask the element for its unit, its aspect or
// another type are refused with a script error, which takes the half-made
// unit and passes on to the caller; an update and a draw of the element
// meanwhile spawn nothing. One spawn makes at most one unit, and none is
// left out of the element and the unit manager (the old code spawned a
// second unit there, and the first spawn overwrote it: never freed, its
// atoms left holding the sources the first spawn's patching deleted).
TEST_F(GuiUnitTest, AUnitsExtensionsCannotStartItsSpawnAgain) {
    Camera camera;
    environment.camera = &camera;
    gui::Unit& shown = element("shown");
    step();
    shown.set_unit(idstring("asker"));
    std::vector<script::Checked<Unit>> made;
    struct Case {
        const char* member;
        std::function<void()> ask;
    };
    const Case refused[] = {
        {"unit", [&] { shown.unit(); }},
        {"aspect", [&] { shown.aspect(); }},
        {"set_unit", [&] { shown.set_unit(idstring("crate")); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.member);
        made.clear();
        asking = [&](Unit& unit) {
            made.emplace_back(&unit);
            if (made.size() == 1) c.ask();
        };
        try {
            shown.unit();
            ADD_FAILURE() << "the extension started the spawn again";
        } catch (const script::TSError& error) {
            EXPECT_NE(std::string(error.what())
                          .find(std::string("[GUI] ") + c.member +
                                ": the unit element \"shown\" is still making its unit of type \"asker\""),
                      std::string::npos)
                << error.what();
        }
        for (const auto& unit : made) EXPECT_EQ(unit.get(), nullptr);
    }
    // Drawn and updated within the spawn, the element makes nothing more.
    made.clear();
    asking = [&](Unit& unit) {
        made.emplace_back(&unit);
        if (made.size() > 1) return;
        shown.update();
        shown.render(&device);
    };
    step();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(shown_unit(shown.unit()), made.front().get());
    asking = nullptr;
    step();
    environment.camera = nullptr;
}

// Draws itself when it says so; counts its draws.
class DrawnExtension final : public UnitExtension {
public:
    DrawnExtension(Unit* unit, int& draws, bool draws_itself)
        : UnitExtension(unit, nullptr), draws_(draws), draws_itself_(draws_itself) {}
    bool renders() const override { return draws_itself_; }
    void render(RenderDevice&) override { ++draws_; }

private:
    int& draws_;
    bool draws_itself_;
};

// The element draws its unit's scene model, then the extensions that draw
// themselves, while the unit is visible.
TEST_F(GuiUnitTest, AShownUnitsExtensionsThatDrawThemselvesAreDrawnWithIt) {
    Camera camera;
    environment.camera = &camera;
    step();
    Unit* unit = shown_unit(element("shown").unit());
    ASSERT_NE(unit, nullptr);
    int drawn = 0;
    int not_drawn = 0;
    unit->attach_extension(new DrawnExtension(unit, drawn, true), unit->extension_count());
    unit->attach_extension(new DrawnExtension(unit, not_drawn, false), unit->extension_count());
    step();
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(not_drawn, 0);
    unit->set_visible(false);
    step();
    EXPECT_EQ(drawn, 1);
    environment.camera = nullptr;
}

}  // namespace
}  // namespace kvr::test
