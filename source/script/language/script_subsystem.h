// The script subsystem: the script runtime and the combined library that is
// the scripts' root.
//
// Stages: scripts makes the runtime over the library folder "\\data\\lib"
// with the options configure gave (the application gives those of the
// context file before the stage); global_library makes the combined library
// and offers the libraries the registry's libraries offer (script/registry.h)
// into the running set's libraries; global_libraries fills the combined
// library from the running set's libraries in the root order
// (script/subsystems.h: a name nobody offered is left out, so scripts see it
// missing rather than empty; a later name replaces an earlier one) and makes
// it the runtime's root. The runtime is the last thing to go: stopping the
// scripts stage deletes it, then the combined library. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "script/subsystem.h"

namespace kvr {

class Subsystems;

namespace script {
class CombinedLibrary;
class ScriptRTE;
}  // namespace script

class ScriptSubsystem final : public Subsystem {
public:
    explicit ScriptSubsystem(Subsystems& subsystems);
    ~ScriptSubsystem() override;

    // Save mode 2 writes compiled scripts; without line tables the runtime
    // keeps no line information (a machine short of memory).
    void configure(std::int32_t save_mode, bool line_tables);

    void start(Stage stage) override;
    void stop(Stage stage) override;

    // The steps of the stages, for tools and tests that start only some.
    void make_runtime();
    void make_global_library();
    void register_global_libraries();

    // Null before they are made (or after stop).
    script::ScriptRTE* runtime() const { return runtime_.get(); }
    script::CombinedLibrary* global_library() const { return global_library_.get(); }

private:
    void release();

    Subsystems& subsystems_;
    std::int32_t save_mode_ = 0;
    bool line_tables_ = true;
    std::unique_ptr<script::ScriptRTE> runtime_;
    std::unique_ptr<script::CombinedLibrary> global_library_;
};

}  // namespace kvr
