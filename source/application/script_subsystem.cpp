#include "application/script_subsystem.h"

#include "scene/scene_manager.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/language/script_rte.h"
#include "script/libraries/timed_callbacks.h"

namespace {

constexpr const char* library_folder = "\\data\\lib";

}  // namespace

ScriptSubsystem::ScriptSubsystem() = default;

ScriptSubsystem::~ScriptSubsystem() {
    release_callbacks();
    release();
}

void ScriptSubsystem::make_runtime(std::int32_t save_mode, bool line_tables) {
    runtime_ = std::make_unique<kvr::script::ScriptRTE>(library_folder, save_mode);
    if (!line_tables) runtime_->set_skip_line_tables(true);
}

void ScriptSubsystem::make_libraries() {
    global_library_ = std::make_unique<kvr::script::CombinedLibrary>();
    offered_libraries_ = std::make_unique<kvr::script::GlobalLibraries>();
}

void ScriptSubsystem::make_callback_lists() {
    tc_running_ = std::make_unique<kvr::script::ScriptTCList>(false);
    tc_paused_ = std::make_unique<kvr::script::ScriptTCList>(false);
    tc_both_ = std::make_unique<kvr::script::ScriptTCList>(false);
}

void ScriptSubsystem::register_global_libraries(const RootLibraries& own) {
    kvr::script::CombinedLibrary& global = *global_library_;
    const kvr::script::GlobalLibraries& offered = *offered_libraries_;
    auto add = [&global](const char* name, kvr::script::Library* library) {
        if (library != nullptr) global.add_library(name, library);
    };
    add("Application", own.application);
    add("Math", offered.find("Math"));
    add("C_Containers", offered.find("C_Containers"));
    add("Containers", offered.find("Containers"));
    add("World", own.world);
    if (own.scenes != nullptr) {
        for (const auto& [name, entry] : *own.scenes) {
            if (entry.owned_scene) add(name.text().c_str(), entry.owned_scene.get());
        }
    }
    add("Input", offered.find("Input"));
    add("File", offered.find("File"));
    add("Global", own.global_settings);
    add("Localizer", offered.find("Localizer"));
    add("Sound", own.sound);
    add("SoundSettings", offered.find("SoundSettings"));
    add("TimerManager", offered.find("TimerManager"));
    add("PlatformSettings", own.platform_settings);
    add("Network", own.network);
    add("SilhouetteTexturizer", offered.find("SilhouetteTexturizer"));
    add("Utility", offered.find("Utility"));
    add("RenderSettings", own.render_settings);
    add("RenderCaps", own.render_caps);
    add("UnitDatabase", own.unit_database);
    add("SystemInfo", own.system_info);
    runtime_->set_root_library(global_library_.get());
}

void ScriptSubsystem::release_callbacks() {
    tc_running_.reset();
    tc_paused_.reset();
    tc_both_.reset();
}

void ScriptSubsystem::release() {
    runtime_.reset();
    global_library_.reset();
    offered_libraries_.reset();
}
