// A GUI root over the frame-log device, with movies read from text: what
// the tests of movies, workspaces and the GUI root share.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/framework/gui_object.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/movie_library.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "script/libraries/timer.h"
#include "script/library_helper.h"
#include "support/started_up.h"
#include "xml/xml_file_support.h"

namespace kvr::test {

class GuiTest : public ::testing::Test, StartedUp<StartUpLibrary::gui> {
protected:
    static constexpr float frame_time = 1.0f / 30.0f;

    GuiTest() : system("test") {
        files.data.write("gui_templates.xml", R"(<render_templates>
            <template name="Gouraud"><technique name="default"><method/></technique></template>
            <template name="Sprite"><technique name="default"><method/></technique></template>
            <template name="Diffuse"><technique name="default"><method/></technique></template>
        </render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("gui_templates.xml");
        system.set_device(&device);
    }
    ~GuiTest() override {
        gui.clear_workspaces();
        // What the workspaces held goes before the libraries it was made from.
        script::safe_point();
        MovieLibrary::instance().clear_movies();
        MovieLibrary::instance().clear_level_resources();
        RenderMethodLibrary::instance().unload_render_templates("gui_templates.xml");
        system.set_device(nullptr);
    }

    // Files the movies of the text (the children of a "gui" root).
    void load(const std::string& movies) {
        files.data.write("ui/movies.xml", "<gui>" + movies + "</gui>");
        MovieLibrary::instance().load_path("ui/movies.xml");
    }
    // A full-screen workspace on the test's clock.
    gui::Workspace& screen() {
        gui::Workspace* made = gui.create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f);
        made->set_timer(&clock);
        return *made;
    }
    // Plays the movie on a new screen workspace and runs one frame, which
    // starts it.
    gui::Movie& play(const std::string& movies, const char* name) {
        load(movies);
        gui::Workspace& workspace = screen();
        workspace.play(script::idstring(name));
        frame(0.0f);
        return *workspace.movie();
    }
    // One frame: the clock moves by dt, the GUI updates and draws in one
    // scene. Answers the draws the device logged.
    std::vector<wd3d::FrameEvent> frame(float dt = frame_time) {
        clock.advance(dt);
        gui.update();
        const std::size_t before = device.frame_log().draws().size();
        device.begin_scene();
        gui.render(&device);
        device.end_scene();
        std::vector<wd3d::FrameEvent> draws;
        const auto logged = device.frame_log().draws();
        for (std::size_t i = before; i < logged.size(); ++i) draws.push_back(*logged[i]);
        return draws;
    }
    static gui::Object& object(gui::Movie& movie, const char* path) {
        gui::NamespaceElement* found = movie.name_space_root().find_element(path, nullptr);
        EXPECT_NE(found, nullptr) << path;
        return *found->object();
    }

    test::XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system;
    wd3d::D3DRenderDevice device;
    Timer clock;
    gui::Gui gui{nullptr};
};

// Movies whose script triggers run `run_script` with the trigger's own text
// (its words inside the wrapper), for tests of what scripts do meanwhile.
class GuiScriptTest : public GuiTest {
protected:
    struct Program final : gui::TriggerProgram {
        Program(GuiScriptTest& test_, const std::string& text) : test(test_) {
            const std::size_t begin = text.rfind("\n\n\t") + 3;
            word = text.substr(begin, text.rfind("\n}") - begin);
        }
        void run() override { test.run_script(word); }
        GuiScriptTest& test;
        std::string word;
    };
    GuiScriptTest() {
        gui::MovieResources::script_compiler() = [this](const std::string& text) {
            return std::make_unique<Program>(*this, text);
        };
    }
    ~GuiScriptTest() override { gui::MovieResources::script_compiler() = nullptr; }

    std::function<void(const std::string&)> run_script = [](const std::string&) {};
};

}  // namespace kvr::test
