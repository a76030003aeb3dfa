// Running compiled source in tests: the run-time environment compiles a
// text, starts its program on a machine of its own, and calls its top-level
// functions by name.
//
// Without an environment in the process the helper makes one (over an
// empty virtual file system) for its own life. Errors of a call come back as
// text in the form native callers give them, "<string>(line): message".
// Every program compiled here must also pass the check of code from outside.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "script/language/compiled_file.h"
#include "script/language/compiler/compile_support.h"
#include "script/language/machine_stacks.h"
#include "script/language/script_rte.h"
#include "script/language/script_vm.h"
#include "script/library.h"
#include "script/string_class.h"
#include "utility/files/virtual_file_system.h"

namespace kvr::script::test {

// An environment for tests that need nothing mounted, over the test's own
// virtual file system when it has one, else over an empty one.
struct TestEnvironment {
    struct FilesIfNone {
        std::optional<VirtualFileSystem> files;
        FilesIfNone() {
            if (!VirtualFileSystem::exists()) files.emplace();
        }
    } files;  // made before the environment
    ScriptRTE environment{"\\data\\lib", 0};
};

class CompiledProgram {
public:
    // Compiles and starts the program; `errors()` is not empty when either
    // failed (the machine is then absent).
    explicit CompiledProgram(const std::string& source, Library* parent = nullptr) {
        if (ScriptRTE::instance() == nullptr) owned_ = std::make_unique<TestEnvironment>();
        ScriptRTE& environment = *ScriptRTE::instance();
        {
            const Compilation compilation(source);
            lines_ = compilation.generator.lines();
        }
        try {
            position_stack.clear();
            const std::int32_t program = environment.compile_text(source);
            const ScriptRTE::Program& record = environment.program(program);
            EXPECT_EQ(verify_code(record.code.get(), record.code_size), "") << "compiler output fails the check";
            script_ = environment.instantiate(program, std::string(), parent);
        } catch (const ScriptRTE::Error& error) {
            errors_ = error.what();
        }
    }
    ~CompiledProgram() {
        if (ScriptRTE* environment = ScriptRTE::instance()) environment->release_script(script_);
    }
    CompiledProgram(const CompiledProgram&) = delete;
    CompiledProgram& operator=(const CompiledProgram&) = delete;

    const std::string& errors() const { return errors_; }
    ScriptVM& machine() { return script_->machine(); }
    ScriptRTE::LoadedScript& script() { return *script_; }
    // The program's code as the machine runs it.
    std::span<const std::uint8_t> code() const {
        const ScriptRTE::Program& record = ScriptRTE::instance()->program(script_->program());
        return {record.code.get(), record.code_size};
    }
    // The generator's line table, one entry per code byte.
    const std::vector<std::int32_t>& lines() const { return lines_; }

    // Calls a top-level function as native code does, with a fresh position
    // stack. Throws VMError.
    ScriptValue call(const char* function, ArgumentList arguments = {}) {
        position_stack.clear();
        return machine().call_function(idstring(function), arguments);
    }

    // The call's result as describe() gives it, or the error text.
    std::string run(const char* function, ArgumentList arguments = {}) {
        if (!script_) return errors_;
        try {
            return describe(script_->call_with(idstring(function), arguments));
        } catch (const ScriptRTE::Error& error) {
            return error.what();
        }
    }

    std::string error_text(const VMError& error) const { return ScriptRTE::instance()->format_error(error); }

    // Strings in double quotes, void as "void", everything else as its text.
    static std::string describe(const ScriptValue& value) {
        if (value.is_void()) return "void";
        if (value.is(ClassString::instance())) return "\"" + value.to_string() + "\"";
        return value.to_string();
    }

private:
    std::unique_ptr<TestEnvironment> owned_;
    std::string errors_;
    std::vector<std::int32_t> lines_;
    ScriptRTE::LoadedScript* script_ = nullptr;
};

}  // namespace kvr::script::test
