// Helpers of the byte-code machine tests: a library to import from, and a
// program assembled from text and started on its own machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "script/language/assembler.h"
#include "script/library.h"
#include "script/language/machine_stacks.h"
#include "script/language/script_vm.h"
#include "script/value_test_support.h"

namespace kvr::script::test {

// A library of named values.
class TestLibrary final : public Library {
public:
    bool has_member(idstring member) override { return members.count(member.text()) != 0; }
    ScriptValue to_value() override { return {}; }
    ScriptValue get_member(idstring member) override {
        const auto found = members.find(member.text());
        return found == members.end() ? ScriptValue() : found->second;
    }
    void member_names(std::vector<std::string>& names) override {
        for (const auto& [name, value] : members) names.push_back(name);
    }

    std::map<std::string, ScriptValue> members;
};

// Assembled code and the machine that runs it. The code lives as long as
// the machine (the machine rewrites its names in place).
struct Program {
    explicit Program(std::string_view source, Library* parent = nullptr)
        : code(assemble_code(source)), machine(std::make_unique<ScriptVM>(parent)) {}

    // Assembles and runs the top-level code, with the machine's fused steps
    // or without them.
    static std::unique_ptr<Program> started(std::string_view source, Library* parent = nullptr, bool fusing = true) {
        auto program = std::make_unique<Program>(source, parent);
        program->machine->set_fusing(fusing);
        program->machine->start(program->code.data(), static_cast<std::uint32_t>(program->code.size()));
        return program;
    }

    ScriptValue call(const char* function, ArgumentList arguments = {}) {
        return machine->call_function(idstring(function), arguments);
    }
    ScriptValue global(std::size_t slot) const { return machine->globals().at(slot); }
    // The code offset of a position inside the code.
    std::ptrdiff_t offset(const std::uint8_t* position) const { return position - code.data(); }
    bool holds(const std::uint8_t* position) const {
        const auto at = reinterpret_cast<std::uintptr_t>(position);
        const auto start = reinterpret_cast<std::uintptr_t>(code.data());
        return at - start < code.size();
    }

    CodeBytes code;
    std::unique_ptr<ScriptVM> machine;
};

// The VMError of `action`, or a failed expectation.
template <class Action>
VMError vm_error(Action&& action) {
    try {
        action();
    } catch (const VMError& error) {
        return error;
    }
    ADD_FAILURE() << "no VMError";
    return VMError("no error", nullptr);
}

inline ScriptValue spy(std::uint32_t payload) { return SpyClass::instance().make_value(payload); }

}  // namespace kvr::script::test
