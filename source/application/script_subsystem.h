// The application's script subsystem: the script runtime, the libraries the
// other subsystems offer, the combined library that is the scripts' root,
// and the three timed-callback lists.
//
// Start-up makes the runtime, then the two library sets (the application
// has the registry and the subsystems fill the offered one), then the
// callback lists; register_global_libraries finally fills the combined
// library in its fixed order and makes it the runtime's root. Teardown:
// release_callbacks first (the lists hold script values), release after
// every other holder of script values has gone: the runtime, then the
// combined library and the offered libraries. The destructor runs whichever
// has not run. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "application/scene_configuration.h"

namespace kvr::script {
class CombinedLibrary;
class GlobalLibraries;
class Library;
class ScriptRTE;
class ScriptTCList;
}  // namespace kvr::script

class ScriptSubsystem {
public:
    // The libraries of the scripts' root that the application's own
    // subsystems hold (each null when there is none); the offered set
    // gives the others by name.
    struct RootLibraries {
        kvr::script::Library* application = nullptr;
        kvr::script::Library* world = nullptr;
        // Every scene that its entry owns, under its name.
        const SceneTable* scenes = nullptr;
        kvr::script::Library* global_settings = nullptr;
        kvr::script::Library* sound = nullptr;
        kvr::script::Library* platform_settings = nullptr;
        kvr::script::Library* network = nullptr;
        kvr::script::Library* render_settings = nullptr;
        kvr::script::Library* render_caps = nullptr;
        kvr::script::Library* unit_database = nullptr;
        kvr::script::Library* system_info = nullptr;
    };

    ScriptSubsystem();
    ~ScriptSubsystem();
    ScriptSubsystem(const ScriptSubsystem&) = delete;
    ScriptSubsystem& operator=(const ScriptSubsystem&) = delete;

    // Start-up steps, in the order the application calls them.
    // The runtime over the library folder "\\data\\lib" with the save mode
    // (2: compiled scripts are written); without line tables it keeps no
    // line information (a machine short of memory).
    void make_runtime(std::int32_t save_mode, bool line_tables = true);
    // An empty combined library and an empty offered set.
    void make_libraries();
    // The three lists, not script-owned.
    void make_callback_lists();
    // Fills the combined library (a later name replaces an earlier one) and
    // makes it the runtime's root:
    // "Application", "Math", "C_Containers", "Containers", the scenes,
    // "Input", "File", "Global", "Localizer", "Sound", "SoundSettings",
    // "TimerManager", "PlatformSettings", "Network", "SilhouetteTexturizer",
    // "Utility", "RenderSettings", "RenderCaps", "SystemInfo". A name whose
    // library does not exist is left out, so scripts see it missing rather
    // than empty.
    void register_global_libraries(const RootLibraries& own);

    void release_callbacks();
    void release();

    // Null before they are made (or after release).
    kvr::script::ScriptRTE* runtime() const { return runtime_.get(); }
    kvr::script::CombinedLibrary* global_library() const { return global_library_.get(); }
    kvr::script::GlobalLibraries* offered_libraries() const { return offered_libraries_.get(); }
    kvr::script::ScriptTCList* running_callbacks() const { return tc_running_.get(); }
    kvr::script::ScriptTCList* paused_callbacks() const { return tc_paused_.get(); }
    kvr::script::ScriptTCList* both_callbacks() const { return tc_both_.get(); }
    // The three lists: running, paused, both.
    std::array<kvr::script::ScriptTCList*, 3> callback_lists() const {
        return {tc_running_.get(), tc_paused_.get(), tc_both_.get()};
    }

private:
    std::unique_ptr<kvr::script::ScriptRTE> runtime_;
    std::unique_ptr<kvr::script::CombinedLibrary> global_library_;
    // The libraries the subsystems offer, by name; owns those it made.
    std::unique_ptr<kvr::script::GlobalLibraries> offered_libraries_;
    std::unique_ptr<kvr::script::ScriptTCList> tc_running_;
    std::unique_ptr<kvr::script::ScriptTCList> tc_paused_;
    std::unique_ptr<kvr::script::ScriptTCList> tc_both_;
};
