// An application with just what its script members need (data folder,
// render system and Direct3D device, display parameters, callback lists,
// script runtime with the script libraries) and a helper that runs a
// script body as f() of a script importing the application and Math.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "application/application.h"
#include "application_test_support.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/language/script_rte.h"
#include "script/libraries/script_libraries.h"
#include "script/libraries/timed_callbacks.h"

namespace kvr::test {

class ScriptedApplication {
public:
    // prepare writes data files before the context is read (the file
    // systems list a folder once).
    explicit ScriptedApplication(const std::function<void(DataTree&)>& prepare = {},
                                 std::string_view context = "<context/>") {
        if (prepare) prepare(folder.tree);
        app.context_settings = folder.settings(context);
        app.render_system = std::make_unique<RenderSystem>("");
        auto device = std::make_unique<wd3d::D3DRenderDevice>();
        app.d3d_device = device.get();
        app.render_device = std::move(device);
        app.render_system->set_device(app.render_device.get());
        app.display_parameters = std::make_unique<wd3d::D3DRenderDeviceParameters>();
        app.display_parameters->set_resolution(640.0f, 480.0f);
        app.display_parameters->set_windowed(true);
        app.display_parameters->set_refresh_rate(60);
        app.tc_running = std::make_unique<script::ScriptTCList>(false);
        app.tc_paused = std::make_unique<script::ScriptTCList>(false);
        app.tc_both = std::make_unique<script::ScriptTCList>(false);
        app.script_runtime = std::make_unique<script::ScriptRTE>("\\data\\lib", 0);
        app.global_library = std::make_unique<script::CombinedLibrary>();
        app.offered_libraries = std::make_unique<script::GlobalLibraries>();
        script::offer_script_libraries(*app.offered_libraries);
        app.offered_libraries->register_all(*app.global_library);
        app.global_library->add_library("Application", &app);
        app.script_runtime->set_root_library(app.global_library.get());
    }

    // The text of f()'s result.
    std::string run(const std::string& body) {
        script::ScriptRTE::LoadedScript* script = app.script_runtime->load_script_text(
            "import Application;\nimport Math;\nimport Containers;\nf() {\n" + body + "\n}\n");
        struct Release {
            script::ScriptRTE& runtime;
            script::ScriptRTE::LoadedScript* script;
            ~Release() { runtime.release_script(script); }
        } release{*app.script_runtime, script};
        return script->call(script::idstring("f")).to_string();
    }

    // The message of the error that running the body raises; empty when none.
    std::string error_of(const std::string& body) {
        try {
            run(body);
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    DataFolder folder;
    Application app;
};

}  // namespace kvr::test
