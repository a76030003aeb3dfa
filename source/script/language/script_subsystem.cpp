#include "script/language/script_subsystem.h"

#include <string>

#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/language/script_rte.h"
#include "script/subsystems.h"

namespace kvr {

namespace {

constexpr const char* library_folder = "\\data\\lib";

}  // namespace

ScriptSubsystem::ScriptSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

ScriptSubsystem::~ScriptSubsystem() { release(); }

void ScriptSubsystem::configure(std::int32_t save_mode, bool line_tables) {
    save_mode_ = save_mode;
    line_tables_ = line_tables;
}

void ScriptSubsystem::start(Stage stage) {
    switch (stage) {
        case Stage::scripts: make_runtime(); break;
        case Stage::global_library: make_global_library(); break;
        case Stage::global_libraries: register_global_libraries(); break;
        default: break;
    }
}

void ScriptSubsystem::stop(Stage stage) {
    if (stage == Stage::scripts) release();
}

void ScriptSubsystem::make_runtime() {
    runtime_ = std::make_unique<script::ScriptRTE>(library_folder, save_mode_);
    if (!line_tables_) runtime_->set_skip_line_tables(true);
}

void ScriptSubsystem::make_global_library() {
    global_library_ = std::make_unique<script::CombinedLibrary>();
    subsystems_.registry().offer_libraries(subsystems_.libraries());
}

void ScriptSubsystem::register_global_libraries() {
    script::CombinedLibrary& global = *global_library_;
    const script::GlobalLibraries& offered = subsystems_.libraries();
    for (const RootEntry& entry : subsystems_.order().root_libraries) {
        if (entry.group) {
            for (const auto& [name, library] : offered.group(entry.name)) global.add_library(name, library);
        } else if (script::Library* const library = offered.find(entry.name)) {
            global.add_library(entry.name, library);
        }
    }
    runtime_->set_root_library(global_library_.get());
}

void ScriptSubsystem::release() {
    runtime_.reset();
    global_library_.reset();
}

}  // namespace kvr
