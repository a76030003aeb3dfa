// The byte-code machine: one loaded script program and the interpreter that
// runs its code (opcodes.h gives the instruction set).
//
// A ScriptVM is made over a parent library (where `import` finds names; not
// owned, may be null) and started once with the program's code buffer, which
// runs the top-level code: it declares the global slots, top-level functions
// and classes. Afterwards native code calls top-level functions by name, and
// the values that stand for the program's functions, classes, instances and
// methods (script_vm_local.h) call back into the same interpreter. The code
// buffer is not owned and must outlive the machine; the machine writes into
// it once per name operand (operands.h), so it must be saved before its
// first run. The machine runs its own translation of the code
// (machine_code.h), made for each entry the first time it runs.
//
// All machines share the stacks of machine_stacks.h. A run leaves exactly
// its result count of values above the value-stack count it found, and the
// local stack as it found it, also when it throws.
//
// Errors: a TSError raised by an instruction leaves the run as VMError with
// the same message and the instruction's code position (just past its opcode
// byte; for import and get_member, just past the name). A VMError from a
// nested run passes through unchanged, so the innermost position wins; other
// exceptions pass unchanged too. The position stack then still lists the
// call instructions from the outermost to the failing one.
//
// Stopping: a stop request (the user's Ctrl-C or SIGTERM, which the process
// entry turns into request_stop) makes every run throw TSError
// stop_request_message at its next backward jump or call, so a script stuck
// in a loop ends with its position and call stack. The request stays until
// cleared; request_stop may be called from a signal handler or any thread.
//
// Values of a program may outlive its machine; their operations then report
// that the program is gone. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/language/handle_table.h"
#include "script/language/id_map.h"
#include "script/library.h"
#include "script/script_error.h"
#include "script/script_value.h"

namespace kvr::script {

struct TranslatedCode;

#if defined(TORVAN_INSTRUCTION_BUDGET)
// Fuzz builds only: instructions the machine may still run; when none are
// left the next one throws TSError "instruction budget spent".
extern std::uint64_t instruction_budget;
#endif

inline constexpr const char* stop_request_message = "Stopped: the program was asked to end (Ctrl-C or SIGTERM)";

// Read at every backward jump, so kept to one plain load.
inline constinit std::atomic<bool> stop_request{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// How many call frames the execute loop may hold: its frame stack's
// capacity, and none while a stop is requested, so that the room check every
// script call makes also catches the request.
inline constexpr std::uint32_t call_frame_capacity = 5000;
inline constinit std::atomic<std::uint32_t> call_frame_limit{call_frame_capacity};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "set from a signal handler");

inline void request_stop() noexcept {
    stop_request.store(true, std::memory_order_relaxed);
    call_frame_limit.store(0, std::memory_order_relaxed);
}
inline void clear_stop_request() noexcept {
    call_frame_limit.store(call_frame_capacity, std::memory_order_relaxed);
    stop_request.store(false, std::memory_order_relaxed);
}
inline bool stop_requested() noexcept { return stop_request.load(std::memory_order_relaxed); }

// Whether some machine's run is in progress: native code that a script
// called is calling back into scripts.
bool machine_running() noexcept;

// A script error with the code position at which it happened.
class VMError : public TSBaseError {
public:
    VMError(const std::string& message, const std::uint8_t* position)
        : TSBaseError(message), position_(position) {}
    // A pointer into the failing program's code buffer.
    const std::uint8_t* position() const { return position_; }

private:
    const std::uint8_t* position_;
};

// One compiled class: its members in declaration order (variables and
// methods), and its instances, one row of member values each. Owned by its
// machine; its instances' member values go with it.
class ScriptedClassBase {
public:
    ScriptedClassBase(std::string name, ScriptVM& machine);
    virtual ~ScriptedClassBase() = default;
    ScriptedClassBase(const ScriptedClassBase&) = delete;
    ScriptedClassBase& operator=(const ScriptedClassBase&) = delete;

    // Sets every member of the row, methods included, to void.
    virtual void clear_instance(std::int32_t row);

    const std::string& name() const { return name_; }
    ScriptVM& machine() const { return *machine_; }
    std::size_t member_count() const { return member_kinds_.size(); }
    // The class as it stands, for the machine's member caches: its serial
    // (never 0, and no other class's until 2^32 classes were made) above
    // its member count. A cache keyed by the class's address would match
    // another class made where this one was.
    std::uint64_t member_key() const { return member_key_; }
    std::int32_t live_instances() const { return instances_.live(); }

    void add_variable(idstring name);
    void add_method(idstring name, std::uint32_t offset);
    // Member index of the name, or -1.
    std::int32_t find_member(idstring name) const { return member_map_.value(name, -1); }

    // A class-factory value for a new program-table entry (machine, class).
    ScriptValue factory_value();
    // A new instance, its variables void and its methods bound to it.
    ScriptValue create_instance();

    // Member `member` of a row that is in use, or null when the row has no
    // such member (code that does not fit the class).
    ScriptValue* member_slot(std::int32_t row, std::uint32_t member) {
        // A freed row is empty, so the size check also refuses it.
        std::vector<ScriptValue>* const members = instances_.find(row);
        if (!members || member >= members->size()) [[unlikely]]
            return nullptr;
        return members->data() + member;
    }
    // The same; throws TSError when there is no such member.
    ScriptValue& member(std::int32_t row, std::uint32_t member) {
        ScriptValue* const slot = member_slot(row, member);
        if (slot == nullptr) [[unlikely]]
            throw_invalid_member(member);
        return *slot;
    }
    // Whether the row holds a live instance (freed rows are emptied, and a
    // class that can run a method has members).
    bool row_in_use(std::int32_t row) const {
        return row >= 0 && row < instances_.size() && !instances_.entry(row).empty();
    }
    InstanceTable& instances() { return instances_; }

    // The instance whose method is running.
    std::int32_t current_row = 0;

private:
    friend class ScriptVM;

    [[noreturn]] void throw_invalid_member(std::uint32_t member) const;

    // The member count into the low half of member_key_.
    void count_members() { member_key_ = (member_key_ >> 32 << 32) | member_kinds_.size(); }

    ScriptVM* machine_;
    std::uint64_t member_key_;
    std::string name_;
    std::vector<std::uint32_t> member_kinds_;  // 0 variable, 1 method
    IdMap<std::int32_t> member_map_;
    std::vector<std::uint32_t> method_offsets_;
    InstanceTable instances_;
};

class ScriptVM : public Library {
public:
    using ScriptedClassBase = kvr::script::ScriptedClassBase;

    // The values of programs (script_vm_local.h).
    class ScriptedLibrary;
    class ClassFunction;
    class ScriptedClassFactory;
    class ClassMethod;
    class ClassInstance;
    class ClassLocalRef;
    class ClassGlobalRef;
    class ClassCurrentClassMemberRef;

    explicit ScriptVM(Library* parent);
    ~ScriptVM() override;
    ScriptVM(const ScriptVM&) = delete;
    ScriptVM& operator=(const ScriptVM&) = delete;

    // Runs the top-level code at offset 0 of `code` (of `size` bytes), which
    // must stay alive and writable as long as the machine. Throws VMError.
    void start(std::uint8_t* code, std::uint32_t size);

    // Runs code from `offset` until `end` with the arguments as the first
    // locals, and leaves `results` values above the value-stack count it
    // found (void for each the code did not leave). Throws VMError, or
    // TSError "stack overflow" before anything ran. Whatever a native member
    // throws (a std::exception of any kind) becomes a VMError at the step
    // that called it; a nested run's VMError and a loaded script's
    // ScriptRTE::Error keep their own place.
    void run(std::uint32_t offset, const ArgumentList& arguments, std::uint32_t results);

    // Calls the top-level function; void without running anything when the
    // program has none of that name.
    ScriptValue call_function(idstring name, const ArgumentList& arguments);
    bool has_function(idstring name) const { return functions_.contains(name); }
    // The names of the program's top-level functions, in no set order.
    std::vector<std::string> function_names() const;

    // Library: top-level functions and classes by name.
    bool has_member(idstring member) override { return global_names_.contains(member); }
    ScriptValue to_value() override;
    ScriptValue get_member(idstring member) override;
    void collect_classes(std::vector<ClassRecord>& records) override;

    std::size_t class_count() const { return classes_.size(); }
    const std::vector<ScriptValue>& globals() const { return globals_; }
    std::int32_t own_handle() const { return own_handle_; }
    ScriptedClassBase* current_class() const { return current_class_; }
    const std::uint8_t* code() const { return code_; }

    // The program-table statistics report (handle_table.h) over all machines.
    static void write_statistics(std::ostream& out);

    // Whether translations fuse instruction sequences into one step
    // (machine_code.h): on unless turned off before the code first runs.
    // The plain translation gives the same results; tests compare the two.
    void set_fusing(bool on) { fusing_ = on; }

private:
    friend class kvr::script::ScriptedClassBase;
    struct ReferenceClasses;
    struct Call;

    // The translation of the code from `offset`, made when first asked for.
    TranslatedCode& translation(std::uint32_t offset);
    // Runs with the frame's arguments already on the local stack from
    // `frame_base` up.
    void execute(TranslatedCode& code, std::uint32_t frame_base, std::uint32_t results);
    std::int32_t new_handle(std::uint32_t offset, ScriptedClassBase* script_class);

    // Instructions that run rarely, kept out of the loop.
    void do_import(idstring name);
    void do_declare_variable(idstring name);
    void do_declare_function(std::uint32_t offset, idstring name);
    void do_begin_class(idstring name);
    void do_end_class();

    Library* parent_;
    IdMap<std::uint32_t> functions_;
    IdMap<std::uint32_t> global_names_;
    std::uint8_t* code_ = nullptr;
    std::uint32_t code_size_ = 0;
    std::unordered_map<std::uint32_t, std::unique_ptr<TranslatedCode>> translations_;
    bool fusing_ = true;
    std::vector<ScriptValue> globals_;
    std::uint32_t frame_base_ = 0;
    ScriptedClassBase* current_class_ = nullptr;
    // Closed classes in end_class order; every class begun is owned below.
    std::vector<ScriptedClassBase*> classes_;
    std::vector<std::unique_ptr<ScriptedClassBase>> owned_classes_;
    std::vector<std::int32_t> owned_handles_;
    std::int32_t own_handle_ = -1;
    std::uint32_t serial_ = 0;
    std::unique_ptr<ReferenceClasses> references_;
};

}  // namespace kvr::script
