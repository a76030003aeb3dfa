#include "gui/framework/gui_subsystem.h"

#include <cstdio>
#include <memory>
#include <string>

#include "application/context/context_settings.h"
#include "gui/framework/font_maker_font.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/movie_library.h"
#include "render/d3d9/graphics_subsystem.h"
#include "script/interned_name.h"
#include "script/language/script_rte.h"
#include "script/language/script_subsystem.h"
#include "script/language/script_vm.h"
#include "script/subsystems.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

// A GUI trigger's script, loaded in the runtime that the GUI started with;
// it lets go of the script only in that runtime.
class TriggerScript final : public gui::TriggerProgram {
public:
    TriggerScript(script::ScriptRTE& runtime, script::ScriptRTE::LoadedScript* script)
        : runtime_(&runtime), script_(script) {}
    ~TriggerScript() override {
        if (script::ScriptRTE::instance() == runtime_) runtime_->release_script(script_);
    }
    void run() override { script_->call(script::interned<"run">()); }

private:
    script::ScriptRTE* runtime_;
    script::ScriptRTE::LoadedScript* script_;
};

// The statistics line's font, tried now: a debugging aid whose font cannot
// be made is left out with a word on standard error, not a failed frame.
script::idstring statistics_font(const std::string& name) {
    if (name.empty()) return {};
    const script::idstring font(name);
    try {
        FontCache::instance().acquire(font);
        FontCache::instance().release(font);
    } catch (const ErrorWithCStack& error) {
        std::fprintf(stderr, "[GUI] No statistics line: %s\n", error.what());
        return {};
    }
    return font;
}

}  // namespace

void GuiSubsystem::start(Stage stage) {
    if (stage != Stage::gui_movies) return;
    const ContextSettings& context = ContextSettings::instance();
    FontCache::instance().set_folder(context.fonts_folder());
    gui::gui_handlers().statistics_font = statistics_font(context.gui_statistics());
    const GraphicsSubsystem* graphics = subsystems_.find<GraphicsSubsystem>();
    gui::gui_handlers().video_texture_pool = graphics != nullptr ? graphics->video_texture_pool() : nullptr;
    gui::MovieResources::script_compiler() =
        [runtime = subsystems_.get<ScriptSubsystem>().runtime()](
            const std::string& text) -> std::unique_ptr<gui::TriggerProgram> {
        // A trigger that does not compile runs nothing; its movie still loads.
        try {
            return std::make_unique<TriggerScript>(*runtime, runtime->load_script_text(text));
        } catch (const script::ScriptRTE::Error& error) {
            std::fprintf(stderr, "[GUI] Trigger script does not compile: %s\n", error.what());
        } catch (const script::VMError& error) {
            std::fprintf(stderr, "[GUI] Trigger script does not compile: %s\n", error.what());
        }
        return nullptr;
    };
    if (!context.gui().empty())
        MovieLibrary::instance().load_path(context.gui(), context.origin(context.gui()));
}

void GuiSubsystem::stop(Stage stage) {
    if (stage != Stage::gui_movies) return;
    gui::MovieResources::script_compiler() = nullptr;
    gui::gui_handlers().statistics_font = {};
    gui::gui_handlers().video_texture_pool = nullptr;
    MovieLibrary::instance().clear_movies();
    MovieLibrary::instance().clear_level_resources();
}

void GuiSubsystem::step(Phase phase, Frame&) {
    if (phase == Phase::unload_gui) MovieLibrary::instance().clear_level_resources();
}

}  // namespace kvr
