// The value classes of compiled programs, private to the machine's files.
//
// Payloads are handles (handle_table.h), never pointers:
// - ScriptedLibrary, ClassFunction, ScriptedClassFactory: a program-table
//   handle, (machine, 0), (machine, body offset) or (machine, class); each
//   copy counts on that entry.
// - ClassMethod: a method-table handle (class, row, own program handle,
//   body offset). Each copy counts on the entry and the machine's own entry;
//   every copy beyond the first (the one the instance's own member holds)
//   also counts on the instance row, so a method held elsewhere keeps its
//   instance alive.
// - ClassInstance: an instance-value-table handle (class, row, own program
//   handle, tag); each copy counts on the entry, the row and the machine's
//   own entry.
// A value's program is alive while the program entry it names has a machine.
// Once it is gone the values report it ("Program containing ... ") and
// releases no longer touch instance rows, which went with the classes.
//
// The three reference classes belong to one machine each and count nothing:
// their payload is a local-stack index, a global slot or a member index.
//
// Main thread only.
#pragma once

#include <string>

#include "script/language/handle_table.h"
#include "script/language/machine_stacks.h"
#include "script/language/script_vm.h"

namespace kvr::script {

inline bool program_alive(std::int32_t handle) { return program_table.entry(handle).machine != nullptr; }

// Conversions of values that go with their program: -1, true and the type
// name while it is alive, then 0, false and the empty text.
template <class Derived>
class ProgramBoundClass : public ScriptClass {
public:
    using ScriptClass::ScriptClass;
    float to_number(std::uint32_t payload) override { return Derived::alive(payload) ? -1.0f : 0.0f; }
    bool to_bool(std::uint32_t payload) override { return Derived::alive(payload); }
    std::string to_string(std::uint32_t payload) override {
        return Derived::alive(payload) ? this->type_name(payload) : "";
    }
};

// Values whose payload is a program-table handle. The counting is also
// offered without the class object, for the machine, which copies function
// values for every call.
class ProgramValueClass : public ProgramBoundClass<ProgramValueClass> {
public:
    using ProgramBoundClass::ProgramBoundClass;
    void add_ref(std::uint32_t payload) override { count(payload); }
    void release(std::uint32_t payload) override { uncount(payload); }
    static void count(std::uint32_t payload) { program_table.add_ref(handle(payload)); }
    static void uncount(std::uint32_t payload) { program_table.release(handle(payload)); }

    static std::int32_t handle(std::uint32_t payload) { return static_cast<std::int32_t>(payload); }
    static bool alive(std::uint32_t payload) { return program_alive(handle(payload)); }
};

class ScriptVM::ScriptedLibrary final : public ProgramValueClass {
public:
    static ScriptedLibrary& instance();
    std::string type_name(std::uint32_t payload) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
};

class ScriptVM::ClassFunction final : public ProgramValueClass {
public:
    ClassFunction() : ProgramValueClass(Counting::references, detail::function_class_index) {}
    static ClassFunction& instance();
    std::string type_name(std::uint32_t payload) override;
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;
};

class ScriptVM::ScriptedClassFactory final : public ProgramValueClass {
public:
    static ScriptedClassFactory& instance();
    std::string type_name(std::uint32_t payload) override;
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;
};

class ScriptVM::ClassMethod final : public ProgramBoundClass<ScriptVM::ClassMethod> {
public:
    ClassMethod() : ProgramBoundClass(Counting::references, detail::method_class_index) {}
    static ClassMethod& instance();
    // A method value of the row's method that starts at `offset`; its first
    // reference does not count on the row.
    ScriptValue make(ScriptedClassBase& script_class, std::int32_t row, std::uint32_t offset);

    void add_ref(std::uint32_t payload) override { count(payload); }
    void release(std::uint32_t payload) override { uncount(payload); }
    std::string type_name(std::uint32_t payload) override;
    ScriptValue call(std::uint32_t payload, ArgumentList& arguments) override;

    static bool alive(std::uint32_t payload);
    // The counting, also for the machine, which copies method values for
    // every method call: each copy counts on the method entry and the
    // program's own entry; every copy beyond the first (the instance's own
    // member) also on the instance row, so that a method held elsewhere
    // keeps its instance alive.
    static void count(std::uint32_t payload) {
        const auto handle = static_cast<std::int32_t>(payload);
        const MethodEntry& entry = method_table.entry(handle);
        method_table.add_ref(handle);
        if (method_table.count(handle) > 1 && program_alive(entry.program))
            entry.script_class->instances().add_ref(entry.row);
        program_table.add_ref(entry.program);
    }
    static void uncount(std::uint32_t payload) {
        const auto handle = static_cast<std::int32_t>(payload);
        const MethodEntry entry = method_table.entry(handle);
        if (method_table.release(handle) != 0 && program_alive(entry.program))
            entry.script_class->instances().release(entry.row);
        program_table.release(entry.program);
    }
};

class ScriptVM::ClassInstance final : public ProgramBoundClass<ScriptVM::ClassInstance> {
public:
    ClassInstance() : ProgramBoundClass(Counting::references, detail::instance_class_index) {}
    static ClassInstance& instance();
    // A new value for the instance in `row`, with a void tag.
    ScriptValue make(ScriptedClassBase& script_class, std::int32_t row);

    void add_ref(std::uint32_t payload) override;
    void release(std::uint32_t payload) override;
    std::string type_name(std::uint32_t payload) override;
    ScriptValue get_tag(std::uint32_t payload) override;
    void set_tag(std::uint32_t payload, ScriptValue value) override;
    ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;
    bool has_member(std::uint32_t payload, idstring member) override;
    bool less(std::uint32_t payload, ScriptValue right) override;
    void clear(std::uint32_t payload) override;

    static bool alive(std::uint32_t payload);
};

// Base of the three reference classes of one machine.
class ReferenceClass : public ScriptClass {
public:
    explicit ReferenceClass(ScriptVM& machine) : ScriptClass(Counting::none), machine_(machine) {}
    float to_number(std::uint32_t) override { return -1.0f; }
    bool to_bool(std::uint32_t) override { return true; }
    std::string to_string(std::uint32_t payload) override { return type_name(payload); }

    // The referred entry; throws TSError when the payload names none.
    virtual ScriptValue& target(std::uint32_t payload) = 0;
    void assign(std::uint32_t payload, ScriptValue value) override { target(payload) = stored_value(std::move(value)); }
    // "&" and the referred value's type name.
    std::string type_name(std::uint32_t payload) override;
    // Reads through the referred value (a stored property or reference).
    ScriptValue get_value(std::uint32_t payload) override;

    // What a slot (local, global, member, argument) keeps of `value`: a
    // reference is read through, so no slot ever holds one and no chain of
    // references can form, let alone one that refers to itself. Code from a
    // file can still hand references to other classes' operations, so
    // following one is bounded too (`Follow`).
    static ScriptValue stored_value(ScriptValue value) {
        if (value.counts() || !dynamic_cast<const ReferenceClass*>(&value.script_class())) return value;
        return value.get_value();
    }

protected:
    // One step along a chain of references; throws TSError past a depth no
    // program that keeps the rule above can reach.
    class Follow {
    public:
        Follow();
        ~Follow() { --depth_; }
        Follow(const Follow&) = delete;
        Follow& operator=(const Follow&) = delete;

    private:
        static inline std::uint32_t depth_ = 0;
    };

    ScriptVM& machine_;
};

class ScriptVM::ClassLocalRef final : public ReferenceClass {
public:
    using ReferenceClass::ReferenceClass;
    ScriptValue& target(std::uint32_t payload) override;
};

class ScriptVM::ClassGlobalRef final : public ReferenceClass {
public:
    using ReferenceClass::ReferenceClass;
    ScriptValue& target(std::uint32_t payload) override;
};

class ScriptVM::ClassCurrentClassMemberRef final : public ReferenceClass {
public:
    using ReferenceClass::ReferenceClass;
    ScriptValue& target(std::uint32_t payload) override;
    std::string type_name(std::uint32_t payload) override;
    // A copy of the member, not read through.
    ScriptValue get_value(std::uint32_t payload) override { return target(payload); }
};

struct ScriptVM::ReferenceClasses {
    explicit ReferenceClasses(ScriptVM& machine) : local(machine), member(machine), global(machine) {}
    ClassLocalRef local;
    ClassCurrentClassMemberRef member;
    ClassGlobalRef global;
};

// Runs `run` (a run with one result) and takes the result off the value
// stack. A failed run leaves the value stack as it found it: native callers
// that catch script errors would otherwise find one stray entry per error.
template <class Run>
ScriptValue take_result(Run&& run) {
    const std::uint32_t before = value_stack.size();
    try {
        run();
    } catch (...) {
        while (value_stack.size() > before) value_stack.drop();
        throw;
    }
    return value_stack.pop();
}

// One call into a machine: sets its current class (null for a plain
// function) and that class's current row, and restores both on every way out.
struct ScriptVM::Call {
    Call(ScriptVM& machine, ScriptedClassBase* script_class, std::int32_t row)
        : machine_(machine), saved_class_(machine.current_class_), script_class_(script_class) {
        if (script_class_) {
            saved_row_ = script_class_->current_row;
            script_class_->current_row = row;
        }
        machine.current_class_ = script_class;
    }
    ~Call() {
        if (script_class_) script_class_->current_row = saved_row_;
        machine_.current_class_ = saved_class_;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    ScriptVM& machine_;
    ScriptedClassBase* saved_class_;
    ScriptedClassBase* script_class_;
    std::int32_t saved_row_ = 0;
};

}  // namespace kvr::script
