// An application with just what its script members need (data folder,
// render system, Direct3D device and rendering environment, display
// parameters, callback lists, script runtime with the script libraries),
// made by the subsystems' own start-up steps, and a helper that runs a
// script body as f() of a script importing the application and Math.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "application/application.h"
#include "application_test_support.h"
#include "online/stats_block_database.h"
#include "render/d3d9/d3d_render_device.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/language/script_rte.h"
#include "script/libraries/timed_callbacks.h"
#include "script/subsystems.h"

namespace kvr::test {

// The application's callback lists and script runtime, with the script
// libraries and the application itself as the scripts' global libraries.
inline void start_scripts(Application& app) {
    app.callbacks().make_lists();
    app.scripts().make_runtime();
    app.scripts().make_global_library();
    app.subsystems().libraries().offer("Application", app);
    app.scripts().register_global_libraries();
}

class ScriptedApplication {
public:
    // prepare writes data files before the context is read (the file
    // systems list a folder once).
    explicit ScriptedApplication(const std::function<void(DataTree&)>& prepare = {},
                                 std::string_view context = "<context/>") {
        if (prepare) prepare(folder.tree);
        app.context_settings = folder.settings(context);
        app.graphics().make_device(nullptr);
        wd3d::D3DRenderDeviceParameters& parameters = app.graphics().display_parameters();
        parameters.set_resolution(640.0f, 480.0f);
        parameters.set_windowed(true);
        parameters.set_refresh_rate(60);
        start_scripts(app);
    }

    // The stats subsystem over the data folder's templates (written by
    // prepare), with the render settings block when there is a template
    // for it.
    void load_templates() {
        app.statsblocks().load_templates(app.context_settings->statsblock_templates());
        if (app.statsblocks().database()->has_template(script::idstring("render_settings")))
            app.statsblocks().make_render_settings();
    }

    // The text of f()'s result.
    std::string run(const std::string& body) {
        script::ScriptRTE::LoadedScript* script = app.scripts().runtime()->load_script_text(
            "import Application;\nimport Math;\nimport Containers;\nf() {\n" + body + "\n}\n");
        struct Release {
            script::ScriptRTE& runtime;
            script::ScriptRTE::LoadedScript* script;
            ~Release() { runtime.release_script(script); }
        } release{*app.scripts().runtime(), script};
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
