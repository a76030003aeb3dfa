// Running compiled source in tests: compile a text, start its program on a
// machine of its own and call its top-level functions by name.
//
// The code buffer and the line table are copies taken from the compilation,
// kept as long as the machine (which rewrites names in the code in place).
// Errors of a call come back as text in the form native callers give them,
// "t.tsf(line): message", the line found through the generator's line table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/compiler/compile_support.h"
#include "script/library.h"
#include "script/machine_stacks.h"
#include "script/script_vm.h"
#include "script/string_class.h"

namespace kvr::script::test {

class CompiledProgram {
public:
    // Compiles and starts the program; `errors()` is not empty when either
    // failed (the machine is then absent).
    explicit CompiledProgram(const std::string& source, Library* parent = nullptr) {
        const Compilation compilation(source);
        if (!compilation.generated) {
            errors_ = compilation.errors();
            return;
        }
        code_ = compilation.generator.code();
        lines_ = compilation.generator.lines();
        machine_ = std::make_unique<ScriptVM>(parent);
        try {
            position_stack.clear();
            machine_->start(code_.data());
        } catch (const VMError& error) {
            errors_ = error_text(error);
            machine_.reset();
        }
    }

    const std::string& errors() const { return errors_; }
    ScriptVM& machine() { return *machine_; }
    const CodeBytes& code() const { return code_; }
    // The generator's line table, one entry per code byte.
    const std::vector<std::int32_t>& lines() const { return lines_; }

    // Calls a top-level function as native code does, with a fresh position
    // stack. Throws VMError.
    ScriptValue call(const char* function, ArgumentList arguments = {}) {
        position_stack.clear();
        return machine_->call_function(idstring(function), arguments);
    }

    // The call's result as describe() gives it, or the error text.
    std::string run(const char* function, ArgumentList arguments = {}) {
        if (!machine_) return errors_;
        try {
            return describe(call(function, std::move(arguments)));
        } catch (const VMError& error) {
            return error_text(error);
        }
    }

    // The source line of the instruction that a code position lies in, -1
    // when the position is outside the code or its instruction has no line
    // (the declaration block's instructions carry 0).
    // A machine error points just past the failing instruction's opcode (or
    // past the name of get_member and import), where the table holds -1, so
    // the line is the one of the nearest opcode byte before the position.
    std::int32_t line_of(const std::uint8_t* position) const {
        if (!machine_ || position <= code_.data() || position > code_.data() + code_.size()) return -1;
        for (std::size_t at = static_cast<std::size_t>(position - code_.data()); at-- > 0;) {
            if (lines_[at] != -1) return lines_[at] >= 1 ? lines_[at] : -1;
        }
        return -1;
    }

    std::string error_text(const VMError& error) const {
        return "t.tsf(" + std::to_string(line_of(error.position())) + "): " + error.what();
    }

    // Strings in double quotes, void as "void", everything else as its text.
    static std::string describe(const ScriptValue& value) {
        if (value.is_void()) return "void";
        if (value.is(ClassString::instance())) return "\"" + value.to_string() + "\"";
        return value.to_string();
    }

private:
    std::string errors_;
    CodeBytes code_;
    std::vector<std::int32_t> lines_;
    std::unique_ptr<ScriptVM> machine_;
};

}  // namespace kvr::script::test
