// The byte-code machine: declarations, the library face, and the execute
// loop, which runs the machine's translation of the code (machine_code.h).
//
// The loop dispatches through a table of label addresses (GNU computed
// goto; g++ and clang), one per step. It keeps the value stack's top in a
// register: fast paths push and pop through it, and every general path hands
// the count back to the stack first and takes it again afterwards
// (`general`), so that the classes' operations, native calls and nested runs
// see the stacks as they are. A fast path is taken only where it gives what
// the general path would, and it never fails: numbers, booleans, void and
// the machine's own references and calls; whatever it does not take, the
// general path beside it does. A VMError reports the byte-code position
// that the failing step carries.
#include "script/language/script_vm.h"

#include <cassert>
#include <cmath>
#include <ostream>

#include "script/language/machine_code.h"
#include "script/language/machine_stacks.h"
#include "script/language/script_rte.h"
#include "script/interned_name.h"
#include "script/number_classes.h"
#include "script/language/operands.h"
#include "script/language/script_vm_local.h"
#include "script/string_class.h"

namespace kvr::script {

// The machine.

namespace {

// Each machine's own, never 0 (a fresh call cache's). They would repeat
// only after 2^32 machines.
std::uint32_t next_serial() {
    static std::uint32_t last = 0;
    if (++last == 0) ++last;
    return last;
}

}  // namespace

ScriptVM::ScriptVM(Library* parent)
    : parent_(parent), serial_(next_serial()), references_(std::make_unique<ReferenceClasses>(*this)) {
    own_handle_ = new_handle(0, nullptr);
    program_table.add_ref(own_handle_);
}

ScriptVM::~ScriptVM() {
    // From here on every value of the program reports it gone. A handle that
    // was freed and given to another machine is left alone.
    for (const std::int32_t handle : owned_handles_) {
        ProgramEntry& entry = program_table.entry(handle);
        if (entry.machine == this) entry = {nullptr, entry.offset, 0, entry.script_class};
    }
    {
        const std::vector<ScriptValue> globals = std::move(globals_);
    }
    program_table.release(own_handle_);
    classes_.clear();
    owned_classes_.clear();
}

std::int32_t ScriptVM::new_handle(std::uint32_t offset, ScriptedClassBase* script_class) {
    // Room first, so that the handle is recorded once taken; grown by half,
    // as push_back grows (by one at a time, a program of many functions
    // would copy the list over and over).
    if (owned_handles_.size() == owned_handles_.capacity())
        owned_handles_.reserve(owned_handles_.size() + owned_handles_.size() / 2 + 8);
    const std::int32_t handle = program_table.allocate();
    program_table.entry(handle) = {this, offset, serial_, script_class};
    owned_handles_.push_back(handle);
    return handle;
}

void ScriptVM::start(std::uint8_t* code, std::uint32_t size) {
    code_ = code;
    code_size_ = size;
    run(0, {}, 0);
}

TranslatedCode& ScriptVM::translation(std::uint32_t offset) {
    std::unique_ptr<TranslatedCode>& found = translations_[offset];
    if (!found) {
        found = std::make_unique<TranslatedCode>(translate_code(code_, code_size_, offset, fusing_));
        found->machine = this;
    }
    return *found;
}

namespace {

// Runs of any machine in progress, nested ones included.
std::uint32_t runs_in_progress = 0;

// The machine's own stacks count the script calls, but a run that native
// code starts (a container's for_each, a replacement function, a callback
// list) nests on the C++ stack, which they do not see: a script that
// recurses through native code would overflow it and end the process. The
// runs nested in the outermost one may take this much of the C++ stack
// below where it began (the main thread's stack is 8 MiB; native code
// below the innermost run keeps the rest).
constexpr std::uintptr_t nested_run_stack = std::uintptr_t{4} << 20;
std::uintptr_t outermost_run = 0;

// Throws "stack overflow" when a nested run would pass that room.
void check_native_stack() {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (runs_in_progress == 0) {
        outermost_run = here;
    } else if (outermost_run > here && outermost_run - here > nested_run_stack) [[unlikely]] {
        throw_stack_overflow();
    }
}

}  // namespace

void ScriptVM::run(std::uint32_t offset, const ArgumentList& arguments, std::uint32_t results) {
    check_native_stack();
    value_stack.reserve(results);
    TranslatedCode& code = translation(offset);
    const std::uint32_t frame_base = local_stack.size();
    if (arguments.size() > ValueStack::capacity) throw_stack_overflow();
    local_stack.reserve(static_cast<std::uint32_t>(arguments.size()));
    for (const ScriptValue& argument : arguments) local_stack.push_unchecked(argument);
    execute(code, frame_base, results);
}

std::vector<std::string> ScriptVM::function_names() const {
    std::vector<std::string> names;
    names.reserve(functions_.size());
    for (std::size_t i = 0; i < functions_.size(); ++i)
        names.push_back(idstring::from_id(functions_.entry(static_cast<std::int32_t>(i)).id).text());
    return names;
}

ScriptValue ScriptVM::call_function(idstring name, const ArgumentList& arguments) {
    const std::int32_t position = functions_.find(name);
    if (position < 0) return {};
    const Call call(*this, nullptr, 0);
    return take_result([&] { run(functions_.entry(position).value, arguments, 1); });
}

ScriptValue ScriptVM::to_value() {
    return ScriptedLibrary::instance().make_value(static_cast<std::uint32_t>(own_handle_));
}

ScriptValue ScriptVM::get_member(idstring member) {
    const std::int32_t position = global_names_.find(member);
    if (position < 0) return {};
    return globals_[global_names_.entry(position).value];
}

void ScriptVM::collect_classes(std::vector<ClassRecord>& records) {
    for (const ScriptedClassBase* script_class : classes_) {
        records.push_back({script_class->live_instances(), script_class->name()});
    }
}

void ScriptVM::write_statistics(std::ostream& out) {
    write_program_statistics(out, program_table, [](const ScriptVM* machine) { return machine->class_count(); });
}

// Declarations.

void ScriptVM::do_import(idstring name) {
    if (!parent_ || !parent_->has_member(name)) {
        throw TSError("Script error: Cant find object to import (" + name.text() + ")" +
                      (parent_ ? import_hint(*parent_, name.text()) : std::string()));
    }
    globals_.push_back(parent_->get_member(name));
}

void ScriptVM::do_declare_variable(idstring name) {
    if (current_class_) {
        current_class_->add_variable(name);
    } else {
        globals_.emplace_back();
    }
}

void ScriptVM::do_declare_function(std::uint32_t offset, idstring name) {
    if (current_class_) {
        current_class_->add_method(name, offset);
        return;
    }
    global_names_.insert(name, static_cast<std::uint32_t>(globals_.size()));
    globals_.push_back(ClassFunction::instance().make_value(static_cast<std::uint32_t>(new_handle(offset, nullptr))));
    functions_.insert(name, offset);
}

void ScriptVM::do_begin_class(idstring name) {
    owned_classes_.push_back(std::make_unique<ScriptedClassBase>(name.text(), *this));
    current_class_ = owned_classes_.back().get();
    global_names_.insert(name, static_cast<std::uint32_t>(globals_.size()));
    globals_.push_back(current_class_->factory_value());
}

void ScriptVM::do_end_class() {
    if (!current_class_) throw TSError("Internal error: end_class outside a class");
    classes_.push_back(current_class_);
    current_class_ = nullptr;
}

// The execute loop.

namespace {

// Restores the stacks and the frame base when a run ends, by `end` or by an
// exception: the value stack to the run's target (surplus released, missing
// results void), the local stack to the frame base. It counts the run.
class FrameGuard {
public:
    FrameGuard(std::uint32_t& frame_base, std::uint32_t new_base, std::uint32_t value_target)
        : frame_base_(frame_base), saved_base_(frame_base), new_base_(new_base), value_target_(value_target) {
        frame_base = new_base;
        ++runs_in_progress;
    }
    ~FrameGuard() {
        value_stack.resize(value_target_);
        local_stack.resize(new_base_);
        frame_base_ = saved_base_;
        --runs_in_progress;
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

private:
    std::uint32_t& frame_base_;
    std::uint32_t saved_base_;
    std::uint32_t new_base_;
    std::uint32_t value_target_;
};

// to_bool of numbers, as ClassNumber answers it.
inline bool number_truth(float x) { return std::fabs(static_cast<double>(x)) > 0.00005; }

// The value model's equality of two numbers (their payloads): the same
// bits, or neither less than the other.
inline bool numbers_equal(std::uint32_t left, std::uint32_t right) {
    const float a = ClassNumber::value(left);
    const float b = ClassNumber::value(right);
    return left == right || (!(a < b) && !(b < a));
}

// Comparison `op` of two numbers (their payloads), as the instruction set
// defines each through `less`, which the number class answers by float
// comparison, and `equal` through the value model's equality.
inline bool compare_numbers(Opcode op, std::uint32_t left, std::uint32_t right) {
    const float a = ClassNumber::value(left);
    const float b = ClassNumber::value(right);
    switch (op) {
        case Opcode::less:
            return a < b;
        case Opcode::less_equal:
            return !(b < a);
        case Opcode::equal:
            return numbers_equal(left, right);
        case Opcode::greater_equal:
            return !(a < b);
        case Opcode::greater:
            return b < a;
        default:  // not_equal
            return a < b || b < a;
    }
}

// Arithmetic `op` on two numbers, as the number class and the number
// instructions give it; the translation names each by its plain opcode
// (add for number_add, and so on), most frequent first.
inline float calculate_numbers(Opcode op, float a, float b) {
    if (op == Opcode::add) return a + b;
    if (op == Opcode::subtract) return a - b;
    if (op == Opcode::multiply) return a * b;
    if (op == Opcode::divide) return a / b;
    return number_remainder(a, b);  // modulo
}

// The operation of the fused steps that compute `/` or `%` (their other
// operations have steps of their own): one test rather than the chain of
// calculate_numbers.
inline float divide_or_remainder(Opcode op, float a, float b) {
    return op == Opcode::divide ? a / b : number_remainder(a, b);
}

// The loop's small helpers that reach its registers (the top of the value
// stack, the frame base) must disappear into it: a call to one would make
// the compiler keep that state in memory throughout the loop.
// General paths stay out of it, so that the fast paths lie close together.
#if defined(__GNUC__)
#define KVR_VM_INLINE __attribute__((always_inline))
#define KVR_VM_COLD __attribute__((noinline, cold))
#else
#define KVR_VM_INLINE
#define KVR_VM_COLD
#endif

// Constructs a value in a slot that holds no value, or one that counts
// nothing (a number, a boolean, void), which needs no release.
inline void place(ScriptValue& slot, ScriptValue value) { new (&slot) ScriptValue(std::move(value)); }

// Stores a value into a slot that holds one: a value that counts nothing is
// overwritten without the release that assignment checks for.
inline void store(ScriptValue& slot, ScriptValue value) {
    if (slot.counts()) [[unlikely]] {
        slot = std::move(value);
    } else {
        place(slot, std::move(value));
    }
}

// The assignment of a number to a slot whose value counts, out of the
// loop: a value built in the loop for it would live in memory on every path.
[[gnu::noinline, gnu::cold]] void assign_number(ScriptValue& slot, std::uint32_t number_index, std::uint32_t bits) {
    slot = ScriptValue::adopt_index(number_index, bits);
}

// `store` of a number (its bits), which a slot holding a number (mostly
// the case) takes without a look at the class table.
inline void store_number(ScriptValue& slot, std::uint32_t number_index, float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    if (slot.class_index() != number_index && slot.counts()) [[unlikely]] {
        assign_number(slot, number_index, bits);
    } else {
        place(slot, ScriptValue::adopt_index(number_index, bits));
    }
}

// What a returning frame other than an unheld function's restores after
// its class: its method class's row, and its hold on the callee.
inline void leave_method_or_held(const CallFrame& frame) {
    if (ScriptedClassBase* const method_class = frame.method_class()) {
        method_class->current_row = frame.saved_row;
        if (frame.callee != unheld_method) ScriptVM::ClassMethod::uncount(frame.callee);
    } else {
        ProgramValueClass::uncount(frame.callee);
    }
}

}  // namespace

bool machine_running() noexcept { return runs_in_progress != 0; }

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif

void ScriptVM::execute(TranslatedCode& entry, std::uint32_t base, std::uint32_t results) {
    value_stack.reserve(results);
    const FrameGuard guard(frame_base_, base, value_stack.size() + results);

    // The classes exist before any of their values (their indexes are fixed).
    ClassNumber::instance();
    ClassBoolean::instance();
    ClassFunction::instance();
    ClassMethod::instance();
    ClassInstance::instance();
    constexpr std::uint32_t number_index = detail::number_class_index;
    constexpr std::uint32_t boolean_index = detail::boolean_class_index;
    constexpr std::uint32_t function_index = detail::function_class_index;
    constexpr std::uint32_t method_index = detail::method_class_index;
    constexpr std::uint32_t instance_index = detail::instance_class_index;
    const idstring extension_name = interned<"extension">();
    const idstring member_name = interned<"member">();

    auto is_number = [](const ScriptValue& v) { return v.class_index() == number_index; };
    auto number_of = [=](const ScriptValue& v) {
        return is_number(v) ? ClassNumber::value(v.payload()) : v.to_number();
    };
    auto truth = [=](const ScriptValue& v) {
        if (v.class_index() == boolean_index) return v.payload() != 0;
        if (is_number(v)) return number_truth(ClassNumber::value(v.payload()));
        return v.to_bool();
    };
    auto make_number = [](float x) {
        return ScriptValue::adopt_index(number_index, std::bit_cast<std::uint32_t>(x));
    };
    auto make_boolean = [](bool b) { return ScriptValue::adopt_index(boolean_index, b ? 1u : 0u); };
    // A value whose get_value is itself: no reference, no property. These
    // classes count nothing.
    auto plain_value = [=](const ScriptValue& v) KVR_VM_INLINE {
        return is_number(v) || v.is_void() || v.class_index() == boolean_index;
    };

    // The member of an instance's own class under the name operand at
    // `name`, as its get_member would give it, or null where get_member must
    // answer: any other kind of value, a name not yet interned, the names
    // that every value answers, a gone program, a name the class does not
    // declare (delegated to "super" or missing), a row that does not fit.
    // The member index that the name finds is kept in `cache` for the class
    // while it does not grow, under the class's serial: another class made
    // where a destroyed one was never matches. A step's name never changes,
    // so a way that fits needs no look at the name.
    auto instance_member = [=](const ScriptValue& v, const std::uint8_t* name, MemberCache& cache)
                               KVR_VM_INLINE -> const ScriptValue* {
        if (v.class_index() != instance_index) return nullptr;
        const InstanceValueEntry& instance = instance_value_table.entry(static_cast<std::int32_t>(v.payload()));
        if (!program_alive(instance.program)) return nullptr;
        ScriptedClassBase& script_class = *instance.script_class;
        const MemberCache::Way* way = cache.find(script_class.member_key());
        if (way == nullptr) {
            if (!is_interned_name(name)) return nullptr;
            const idstring id = idstring::from_id(interned_name_id(name));
            if (id == extension_name || id == member_name) return nullptr;
            const std::int32_t index = script_class.find_member(id);
            if (index < 0) return nullptr;
            cache.fill(script_class.member_key(), static_cast<std::uint32_t>(index));
            way = &cache.way[0];
        }
        return script_class.member_slot(instance.row, way->index);
    };

    // The running frame: its machine, translation, step and frame base
    // change with each script call and return.
    // The running machine is the running code's: no register of its own.
    TranslatedCode* unit = &entry;
    const Step* step = unit->steps.data();
    const std::uint32_t entry_frames = call_frames.size();
    const void* const entry_mark = call_frames.mark();
    // Local i of the running frame.
    // The fused steps read locals that the translation found in the frame
    // without a look of their own; a build with assertions checks it.
    // The frame's first local, kept beside the base so that a local is one
    // indexed load away rather than an address worked out from the stack's.
    ScriptValue* frame_values = local_stack.data() + base;
    auto local = [&](std::uint32_t i) KVR_VM_INLINE -> ScriptValue& {
        assert(base + i < local_stack.size());
        return frame_values[i];
    };
    auto local_in_frame = [&](std::uint32_t i) KVR_VM_INLINE { return base + i < local_stack.size(); };
    auto local_number = [&](std::uint32_t i) KVR_VM_INLINE { return ClassNumber::value(local(i).payload()); };
    auto locals_are_numbers = [&](std::uint32_t a, std::uint32_t b) KVR_VM_INLINE {
        return is_number(local(a)) && is_number(local(b));
    };

    // The value stack while the loop runs: sp is one past its top. The
    // stack's own count is stale until `sync` hands it back; `general`
    // does, runs the general path, which works through the stack's own
    // operations, and takes the count back. General paths take what they
    // use of the frame by copy and never touch sp, so that the compiler can
    // keep the frame's state in registers.
    ScriptValue* const stack = value_stack.data();
    ScriptValue* const stack_end = stack + ValueStack::capacity;
    ScriptValue* sp = stack + value_stack.size();
    auto sync = [&]() KVR_VM_INLINE { value_stack.set_size(static_cast<std::uint32_t>(sp - stack)); };
    auto general = [&](auto&& work) KVR_VM_INLINE {
        sync();
        work();
        sp = stack + value_stack.size();
    };
    auto push = [&](ScriptValue value) KVR_VM_INLINE { place(*sp++, std::move(value)); };
    // Takes the top by value: a cold call that reached sp itself would make
    // the compiler keep it in memory throughout the loop.
    auto throw_stopped = [stack](ScriptValue* top) KVR_VM_COLD {
        value_stack.set_size(static_cast<std::uint32_t>(top - stack));
        throw TSError(stop_request_message);
    };
    // Puts a fused arithmetic step's result where it goes, on the value
    // stack or as the next call argument (e is 1), and answers how far on
    // the code goes: past the step's plain steps, which for an argument
    // include its push_argument. 0, and nothing put, when there is no room.
    auto deliver = [&](ScriptValue value) KVR_VM_INLINE -> std::uint32_t {
        constexpr std::uint32_t past = 1 + sequence_length(StepOp::add_local_number);
        if (step->e) {
            if (local_stack.size() == ValueStack::capacity) return 0;
            local_stack.push_unchecked(std::move(value));
            return past + 1;
        }
        if (sp == stack_end) return 0;
        place(*sp++, std::move(value));
        return past;
    };

    // Binary operands in the general paths: the right one on top, the left
    // one below it.
    auto right = []() -> ScriptValue& { return value_stack.top(); };
    auto left = []() -> ScriptValue& { return value_stack[value_stack.size() - 2]; };
    // Replaces both operands with the result.
    auto replace_two = [](ScriptValue result) {
        value_stack.drop();
        value_stack.top() = std::move(result);
    };
    // Binary operands in the fast paths, and a result in their place when
    // both count nothing.
    auto both_numbers = [&]() KVR_VM_INLINE { return is_number(sp[-2]) && is_number(sp[-1]); };
    auto left_number = [&]() KVR_VM_INLINE { return ClassNumber::value(sp[-2].payload()); };
    auto right_number = [&]() KVR_VM_INLINE { return ClassNumber::value(sp[-1].payload()); };
    auto replace_numbers = [&](ScriptValue result) KVR_VM_INLINE {
        --sp;
        place(sp[-1], std::move(result));
    };

    // Leaves the script calls that a failing run still had in progress,
    // innermost first, from the machine and frame base that were running.
    // Their call positions move to the position stack, each where its call
    // was made, so that the stack still lists the calls that led to the
    // error.
    auto unwind_calls = [entry_frames](ScriptVM* callee, std::uint32_t callee_base) {
        while (call_frames.size() > entry_frames) {
            const CallFrame frame = call_frames.top();
            value_stack.resize(static_cast<std::uint32_t>(frame.value_target - value_stack.data()));
            local_stack.resize(callee_base);
            if (ScriptedClassBase* const method_class = frame.method_class())
                method_class->current_row = frame.saved_row;
            callee->current_class_ = frame.saved_class;
            callee = frame.return_code->machine;
            callee_base = frame.caller_base;
            position_stack.insert(frame.positions_below, call_position(frame));
            call_frames.forget_top();
            release_callee(frame);
        }
    };

    // Copying values. Function and method values, which every script call
    // copies, are counted through their classes' own counting, called
    // directly rather than through the class table; everything else through
    // the value's class.
    auto copy_of = [=](const ScriptValue& v) KVR_VM_INLINE -> ScriptValue {
        if (v.class_index() == number_index) return ScriptValue::adopt_index(number_index, v.payload());
        if (v.class_index() == function_index) {
            ProgramValueClass::count(v.payload());
            return ScriptValue::adopt_index(function_index, v.payload());
        }
        if (v.class_index() == method_index) {
            ClassMethod::count(v.payload());
            return ScriptValue::adopt_index(method_index, v.payload());
        }
        return v;
    };

    // The slot that one of the running machine's own references stands
    // for, as its assign finds it; null for any other value, or a reference
    // whose slot is not there.
    auto reference_target = [&](const ScriptValue& reference) KVR_VM_INLINE -> ScriptValue* {
        const std::uint32_t slot = reference.payload();
        if (reference.is(unit->machine->references_->local))
            return slot < local_stack.size() ? &local_stack[slot] : nullptr;
        if (reference.is(unit->machine->references_->member)) {
            ScriptedClassBase* const script_class = unit->machine->current_class_;
            return script_class ? script_class->member_slot(script_class->current_row, slot) : nullptr;
        }
        if (reference.is(unit->machine->references_->global))
            return slot < unit->machine->globals_.size() ? &unit->machine->globals_[slot] : nullptr;
        return nullptr;
    };

    // Whether the frame stack takes one more call: the limit is its
    // capacity, or 0 while a stop is requested.
    auto frame_room = []() KVR_VM_INLINE {
        return call_frames.has_room() && call_frame_limit.load(std::memory_order_relaxed) != 0;
    };
    static_assert(call_frame_capacity == CallFrameStack::capacity);

    // Pushes the frame of a call that returns to `return_step` and switches
    // the loop to `cache`'s body of `target`, for a method of `method_class`
    // on instance `row` (null for a function). The frame holds `callee`
    // (unheld_function or unheld_method when the caller keeps the callee
    // alive); an unheld function's frame leaves the method's fields out.
    auto enter_body = [&](const CallCache& cache, ScriptVM* target, ScriptedClassBase* method_class,
                          std::int32_t row, std::uint32_t new_base, const Step* return_step,
                          std::uint32_t callee) KVR_VM_INLINE {
        CallFrame& frame = call_frames.push_unchecked();
        frame.positions_below = position_stack.size();
        frame.return_code = unit;
        frame.return_step = return_step;
        frame.caller_base = base;
        frame.value_target = sp + 1;
        frame.saved_class = target->current_class_;
        frame.callee = callee;
        if (callee != unheld_function) {
            frame.method_class_ = method_class;
            if (method_class) {
                frame.saved_row = method_class->current_row;
                method_class->current_row = row;
            }
        }
        target->current_class_ = method_class;
        unit = cache.code;
        base = new_base;
        frame_values = local_stack.data() + new_base;
        step = cache.entry;
    };

    // Pushes the `count` arguments of the recipes from `first` as the next
    // call's; false, with none of them left, when arithmetic meets a local
    // that holds no number (the plain steps then do the work). The caller
    // made room. A recipe may read an argument pushed before it, as the
    // plain steps would.
    auto drop_arguments = [](std::uint32_t below) KVR_VM_COLD { local_stack.resize(below); };
    auto push_arguments = [&](std::uint32_t first, std::uint32_t count) KVR_VM_INLINE {
        const std::uint32_t below = local_stack.size();
        const ArgumentRecipe* recipe = unit->arguments.data() + first;
        for (const ArgumentRecipe* const end = recipe + count; recipe != end; ++recipe) {
            switch (recipe->shape) {
                case ArgumentRecipe::Shape::local:
                    local_stack.push_unchecked(copy_of(local(recipe->a)));
                    break;
                case ArgumentRecipe::Shape::number:
                    local_stack.push_unchecked(ScriptValue::adopt_index(number_index, recipe->number));
                    break;
                case ArgumentRecipe::Shape::local_number:
                    if (!is_number(local(recipe->a))) [[unlikely]] {
                        drop_arguments(below);
                        return false;
                    }
                    local_stack.push_unchecked(make_number(
                        calculate_numbers(static_cast<Opcode>(recipe->op), local_number(recipe->a),
                                          ClassNumber::value(recipe->number))));
                    break;
                default:  // local_local
                    if (!locals_are_numbers(recipe->a, recipe->b)) [[unlikely]] {
                        drop_arguments(below);
                        return false;
                    }
                    local_stack.push_unchecked(make_number(calculate_numbers(
                        static_cast<Opcode>(recipe->op), local_number(recipe->a), local_number(recipe->b))));
                    break;
            }
        }
        return true;
    };
    // Room for `count` arguments, the result and a frame.
    auto call_room = [&](std::uint32_t count) KVR_VM_INLINE {
        return sp != stack_end && ValueStack::capacity - local_stack.size() >= count && frame_room();
    };

    // The cached body of the method that a call of the member (cache
    // `members`) on the instance in `receiver` runs, when the member holds
    // the instance's own method, which `calls` names; null otherwise. The
    // program entry is read once: the instance's and its own method's are
    // the class's machine's.
    auto cached_method = [&](const ScriptValue& receiver, MemberCache& members, CallCaches& calls,
                             ScriptedClassBase*& script_class, std::int32_t& row)
                             KVR_VM_INLINE -> const CallCache* {
        if (receiver.class_index() != instance_index) return nullptr;
        const InstanceValueEntry& instance =
            instance_value_table.entry(static_cast<std::int32_t>(receiver.payload()));
        // A gone program's classes went with it: nothing of the class is read.
        const ProgramEntry& program = program_table.entry(instance.program);
        if (!program.machine) return nullptr;
        script_class = instance.script_class;
        row = instance.row;
        const MemberCache::Way* const found = members.find(script_class->member_key());
        if (!found) return nullptr;
        const ScriptValue* const member = script_class->member_slot(row, found->index);
        if (!member || member->class_index() != method_index) return nullptr;
        const MethodEntry& method = method_table.entry(static_cast<std::int32_t>(member->payload()));
        if (method.script_class != script_class || method.row != row || method.program != instance.program)
            return nullptr;
        return calls.find(call_cache_key(program.serial, method.offset));
    };

    // Where a script call's return goes on, given the step after its call
    // and its result on top: past the get_value that reads the result (a
    // statement's call: the pop that drops it) where that step would do
    // nothing else (a plain result; one that counts nothing).
    auto past_result = [&](const Step* next) KVR_VM_INLINE -> const Step* {
        if (next->op == StepOp::get_value) {
            if (plain_value(sp[-1])) ++next;
        } else if (next->op == StepOp::pop && !sp[-1].counts()) {
            --sp;
            ++next;
        }
        return next;
    };

#define KVR_VM_LABEL(name, operands, pops, pushes) &&step_##name,
    // Past the steps' own handlers: a function called with a worked-out
    // argument (`f(n - 1)`, mostly recursion) has a handler of its own,
    // which asks nothing of the call's kind, and one more for a difference
    // (the recursion's usual step), which asks nothing of the operation.
    static const void* const dispatch[] = {KVR_MACHINE_STEPS(KVR_VM_LABEL) &&step_call_global_function_calculated,
                                           &&step_call_global_function_difference};
#undef KVR_VM_LABEL
    static_assert(sizeof dispatch / sizeof dispatch[0] == step_op_count + 2);
    // Each step carries its handler, so a dispatch is one load and a jump.
    auto thread = [](TranslatedCode& code) KVR_VM_COLD {
        for (Step& step_of_code : code.steps) {
            const void* handler = dispatch[static_cast<std::uint8_t>(step_of_code.op)];
            if (step_of_code.op == StepOp::call_global_function && step_of_code.kind == 3)
                handler = dispatch[step_op_count + (step_of_code.b == static_cast<std::uint8_t>(Opcode::subtract))];
            step_of_code.handler = handler;
        }
        code.threaded = true;
    };
    if (!entry.threaded) thread(entry);

// A computed goto runs no destructors: every handler ends the scope of its
// locals before it dispatches.
#if defined(TORVAN_INSTRUCTION_BUDGET)
#define KVR_VM_DISPATCH()                                  \
    do {                                                   \
        if (instruction_budget == 0) {                     \
            sync();                                        \
            throw TSError("instruction budget spent");     \
        }                                                  \
        --instruction_budget;                              \
        goto* step->handler;                           \
    } while (false)
#else
#define KVR_VM_DISPATCH() goto* step->handler
#endif
#define KVR_VM_NEXT() \
    do {              \
        ++step;       \
        KVR_VM_DISPATCH(); \
    } while (false)
// Targets are step counts from the step that jumps. A jump back (every
// loop takes one) honours a stop request.
#define KVR_VM_GO(target)                                              \
    do {                                                               \
        const auto to = static_cast<std::int32_t>(target);             \
        if (to <= 0 && stop_requested()) [[unlikely]] throw_stopped(sp); \
        step += to;                                                    \
        KVR_VM_DISPATCH();                                             \
    } while (false)

// A fused step goes on `count` steps ahead, past its plain steps: a count
// the handler knows, so that the next step's address waits on no load.
#define KVR_VM_ON(count)  \
    do {                  \
        step += (count);  \
        KVR_VM_DISPATCH(); \
    } while (false)
#define KVR_VM_PAST(name) KVR_VM_ON(1 + sequence_length(StepOp::name))

    try {
        KVR_VM_DISPATCH();

    step_end:
        if (call_frames.mark() == entry_mark) {
            sync();
            return;
        }
        {
            // The usual return: a function called from a global (its frame
            // holds nothing), the result in its place, one local that counts
            // nothing. The checks come first and the work after, with no
            // path joining it halfway: a label there would be aligned
            // (CMakeLists.txt), with padding run through on every return.
            CallFrame& frame = call_frames.top();
            if (sp == frame.value_target && local_stack.size() == base + 1 &&
                frame_values[0].class_index() <= boolean_index && frame.callee == unheld_function) [[likely]] {
                local_stack.set_size(base);
                unit->machine->current_class_ = frame.saved_class;
                unit = frame.return_code;
                step = past_result(frame.return_step + 1);
                base = frame.caller_base;
                frame_values = local_stack.data() + base;
                call_frames.forget(frame);
                KVR_VM_DISPATCH();
            }
        }
        {
            // A script call returns. Its result is where the caller expects
            // it, unless the callee left more values or none: the stack's
            // own resize then evens it out.
            // The frame's fields are read where they are used, after the
            // stores and calls before them: read first, they would be kept
            // on the C++ stack across those calls, a store and a load more
            // each than one load from the frame, whose address stays in a
            // register.
            CallFrame& frame = call_frames.top();
            ScriptValue* const value_target = frame.value_target;
            if (sp != value_target) [[unlikely]] {
                sync();
                value_stack.resize(static_cast<std::uint32_t>(value_target - stack));
                sp = value_target;
            }
            // The callee's locals go. Void, numbers and booleans (the lowest
            // class indexes) are forgotten; when anything else is among
            // them, or the stack lies below the frame, the stack's own
            // resize evens it out.
            {
                const ScriptValue* local_value = frame_values;
                const ScriptValue* const locals_end = local_stack.data() + local_stack.size();
                while (local_value < locals_end && local_value->class_index() <= boolean_index) ++local_value;
                if (local_value != locals_end) [[unlikely]] {
                    local_stack.resize(base);
                } else {
                    local_stack.set_size(base);
                }
            }
            unit->machine->current_class_ = frame.saved_class;
            if (frame.callee == unheld_method) {
                // A method whose instance its caller holds: only the row goes back.
                frame.method_class_->current_row = frame.saved_row;
            } else if (frame.callee != unheld_function) [[unlikely]] {
                leave_method_or_held(frame);
            }
            unit = frame.return_code;
            step = past_result(frame.return_step + 1);
            base = frame.caller_base;
            frame_values = local_stack.data() + base;
            call_frames.forget(frame);
        }
        KVR_VM_DISPATCH();

        // Declarations run once per program: all general.
    step_import:
        general([=]() KVR_VM_COLD { unit->machine->do_import(take_name(unit->machine->code_ + step->c).id); });
        KVR_VM_NEXT();
    step_declare_variable:
        general([=]() KVR_VM_COLD { unit->machine->do_declare_variable(take_name(unit->machine->code_ + step->c).id); });
        KVR_VM_NEXT();
    step_declare_function:
        general([=]() KVR_VM_COLD { unit->machine->do_declare_function(step->c, take_name(unit->machine->code_ + step->d).id); });
        KVR_VM_NEXT();
    step_begin_class:
        general([=]() KVR_VM_COLD { unit->machine->do_begin_class(take_name(unit->machine->code_ + step->c).id); });
        KVR_VM_NEXT();
    step_end_class:
        general([=]() KVR_VM_COLD { unit->machine->do_end_class(); });
        KVR_VM_NEXT();

        // Pushes: the fast paths need room on the stack and operands that
        // exist; the general paths report what is missing.
    step_push_number:
        if (sp != stack_end) {
            push(ScriptValue::adopt_index(number_index, step->c));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.push(ScriptValue::adopt_index(number_index, step->c)); });
        KVR_VM_NEXT();
    step_push_string:
        general([=]() KVR_VM_COLD { value_stack.push(ClassString::make_value(std::string(operand_text(unit->machine->code_ + step->c)))); });
        KVR_VM_NEXT();
    step_push_true:
        if (sp != stack_end) {
            push(make_boolean(true));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.push(make_boolean(true)); });
        KVR_VM_NEXT();
    step_push_false:
        if (sp != stack_end) {
            push(make_boolean(false));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.push(make_boolean(false)); });
        KVR_VM_NEXT();
    step_push_void:
        if (sp != stack_end) {
            push({});
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.push({}); });
        KVR_VM_NEXT();
    step_push_this:
        general([=]() KVR_VM_COLD {
            ScriptedClassBase* const script_class = unit->machine->current_class_;
            if (!script_class || !script_class->row_in_use(script_class->current_row))
                throw TSError("Internal error: No current instance");
            value_stack.reserve(1);
            value_stack.push_unchecked(ClassInstance::instance().make(*script_class, script_class->current_row));
        });
        KVR_VM_NEXT();
    step_push_global:
        if (sp != stack_end) {
            // Compared as addresses, without a count worked out from the
            // ends (integers: an index past the end makes no pointer).
            const auto global = reinterpret_cast<std::uintptr_t>(unit->machine->globals_.data()) + step->c * sizeof(ScriptValue);
            if (global < reinterpret_cast<std::uintptr_t>(std::to_address(unit->machine->globals_.end()))) {
                // Mostly a function about to be called: its own path.
                const ScriptValue& value = *reinterpret_cast<const ScriptValue*>(global);
                if (value.class_index() == function_index) {
                    ProgramValueClass::count(value.payload());
                    push(ScriptValue::adopt_index(function_index, value.payload()));
                    KVR_VM_NEXT();
                }
                push(copy_of(value));
                KVR_VM_NEXT();
            }
        }
        general([=]() KVR_VM_COLD {
            if (step->c >= unit->machine->globals_.size()) throw TSError("Internal error: Invalid global " + std::to_string(step->c));
            value_stack.push_copy(unit->machine->globals_[step->c]);
        });
        KVR_VM_NEXT();
    step_push_global_ref:
        if (sp != stack_end) {
            push(ScriptValue::adopt(unit->machine->references_->global, step->c));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.push(ScriptValue::adopt(unit->machine->references_->global, step->c)); });
        KVR_VM_NEXT();
    step_push_member:
        if (ScriptedClassBase* const script_class = unit->machine->current_class_; script_class && sp != stack_end) {
            if (const ScriptValue* member = script_class->member_slot(script_class->current_row, step->a)) {
                push(copy_of(*member));
                KVR_VM_NEXT();
            }
        }
        general([=]() KVR_VM_COLD {
            ScriptedClassBase* const script_class = unit->machine->current_class_;
            if (!script_class) throw TSError("Internal error: No current instance");
            value_stack.push_copy(script_class->member(script_class->current_row, step->a));
        });
        KVR_VM_NEXT();
    step_push_member_ref:
        if (sp != stack_end) {
            push(ScriptValue::adopt(unit->machine->references_->member, step->a));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.push(ScriptValue::adopt(unit->machine->references_->member, step->a)); });
        KVR_VM_NEXT();
    step_push_local:
        if (sp != stack_end && local_in_frame(step->a)) {
            push(copy_of(local(step->a)));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD {
            if (base + step->a >= local_stack.size())
                throw TSError("Internal error: Invalid local " + std::to_string(step->a));
            value_stack.push_copy(local_stack[base + step->a]);
        });
        KVR_VM_NEXT();
    step_push_local_ref:
        if (sp != stack_end) {
            push(ScriptValue::adopt(unit->machine->references_->local, base + step->a));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.push(ScriptValue::adopt(unit->machine->references_->local, base + step->a)); });
        KVR_VM_NEXT();

    step_to_number:
        if (is_number(sp[-1])) KVR_VM_NEXT();
        general([=]() KVR_VM_COLD { value_stack.top() = make_number(value_stack.top().to_number()); });
        KVR_VM_NEXT();
    step_to_string:
        general([=]() KVR_VM_COLD { value_stack.top() = ClassString::make_value(value_stack.top().to_string()); });
        KVR_VM_NEXT();
    step_to_boolean:
        if (is_number(sp[-1]) || sp[-1].class_index() == boolean_index) {
            place(sp[-1], make_boolean(truth(sp[-1])));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.top() = make_boolean(truth(value_stack.top())); });
        KVR_VM_NEXT();
    step_pop:
    step_discard:
        if (!sp[-1].counts()) {
            --sp;
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.drop(); });
        KVR_VM_NEXT();

        // Arithmetic: two numbers give what the number class gives.
    step_add:
        if (both_numbers()) {
            replace_numbers(make_number(left_number() + right_number()));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD {
            if (is_number(left())) {
                replace_two(make_number(ClassNumber::value(left().payload()) + number_of(right())));
            } else {
                replace_two(left().add(right()));
            }
        });
        KVR_VM_NEXT();
    step_subtract:
        if (both_numbers()) {
            replace_numbers(make_number(left_number() - right_number()));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD {
            if (is_number(left())) {
                replace_two(make_number(ClassNumber::value(left().payload()) - number_of(right())));
            } else {
                replace_two(left().subtract(right()));
            }
        });
        KVR_VM_NEXT();
    step_multiply:
        if (both_numbers()) {
            replace_numbers(make_number(left_number() * right_number()));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD {
            // A number on the left lets the right operand's class decide
            // (number * vector is the vector's product).
            if (is_number(left())) {
                replace_two(right().multiply(left()));
            } else {
                replace_two(left().multiply(right()));
            }
        });
        KVR_VM_NEXT();
    step_divide:
        if (both_numbers()) {
            replace_numbers(make_number(left_number() / right_number()));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD {
            if (is_number(left())) {
                replace_two(make_number(ClassNumber::value(left().payload()) / number_of(right())));
            } else {
                replace_two(left().divide(right()));
            }
        });
        KVR_VM_NEXT();
    step_modulo:
        if (both_numbers()) {
            replace_numbers(make_number(number_remainder(left_number(), right_number())));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { replace_two(make_number(number_remainder(number_of(left()), number_of(right())))); });
        KVR_VM_NEXT();
    step_negate:
        if (is_number(sp[-1])) {
            place(sp[-1], make_number(-ClassNumber::value(sp[-1].payload())));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { value_stack.top() = make_number(-number_of(value_stack.top())); });
        KVR_VM_NEXT();
    step_number_add:
        if (both_numbers()) {
            replace_numbers(make_number(left_number() + right_number()));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { replace_two(make_number(number_of(left()) + number_of(right()))); });
        KVR_VM_NEXT();
    step_number_subtract:
        if (both_numbers()) {
            replace_numbers(make_number(left_number() - right_number()));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { replace_two(make_number(number_of(left()) - number_of(right()))); });
        KVR_VM_NEXT();
    step_number_multiply:
        if (both_numbers()) {
            replace_numbers(make_number(left_number() * right_number()));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { replace_two(make_number(number_of(left()) * number_of(right()))); });
        KVR_VM_NEXT();
    step_number_divide:
        if (both_numbers()) {
            replace_numbers(make_number(left_number() / right_number()));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD { replace_two(make_number(number_of(left()) / number_of(right()))); });
        KVR_VM_NEXT();

        // Comparisons: two numbers compare as floats, which is what the
        // number class's `less` does; other pairs ask the classes.
    step_less:
    step_less_equal:
    step_equal:
    step_greater_equal:
    step_greater:
    step_not_equal:
        if (both_numbers()) {
            replace_numbers(make_boolean(compare_numbers(static_cast<Opcode>(step->op), sp[-2].payload(), sp[-1].payload())));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD {
            switch (static_cast<Opcode>(step->op)) {
                case Opcode::less:
                    replace_two(make_boolean(left().less(right())));
                    break;
                case Opcode::less_equal:
                    replace_two(make_boolean(!right().less(left())));
                    break;
                case Opcode::equal:
                    replace_two(left().equals(right()));
                    break;
                case Opcode::greater_equal:
                    replace_two(make_boolean(!left().less(right())));
                    break;
                case Opcode::greater:
                    replace_two(make_boolean(right().less(left())));
                    break;
                default:
                    replace_two(make_boolean(left().less(right()) || right().less(left())));
                    break;
            }
        });
        KVR_VM_NEXT();

    step_set_locals: {
        // Mostly a body's locals after its arguments, void to start with,
        // or a block's locals going at its end: those that count nothing
        // (void, numbers, booleans) are forgotten, as a return forgets them.
        const std::uint32_t size = local_stack.size();
        const std::uint32_t wanted = base + step->a;
        if (size == wanted) KVR_VM_NEXT();
        ScriptValue* const slots = local_stack.data();
        if (size < wanted && wanted <= ValueStack::capacity) {
            for (std::uint32_t i = size; i < wanted; ++i) place(slots[i], {});
            local_stack.set_size(wanted);
            KVR_VM_NEXT();
        }
        if (size > wanted) {
            std::uint32_t i = wanted;
            while (i < size && slots[i].class_index() <= boolean_index) ++i;
            if (i == size) {
                local_stack.set_size(wanted);
                KVR_VM_NEXT();
            }
        }
    }
        general([=]() KVR_VM_COLD { local_stack.resize(base + step->a); });
        KVR_VM_NEXT();
    step_assign: {
        // The machine's own references store straight into their target,
        // as their assign would; anything else goes through its class.
        ScriptValue* const target = reference_target(sp[-2]);
        // A reference as the value goes the general way, which reads it
        // through (no slot holds a reference).
        if (target && (sp[-1].counts() || plain_value(sp[-1]))) {
            // References count nothing: both slots are simply left.
            sp -= 2;
            store(*target, std::move(sp[1]));
            KVR_VM_NEXT();
        }
    }
        general([=]() KVR_VM_COLD {
            ScriptValue value = value_stack.pop();
            const ScriptValue reference = value_stack.pop();
            // A native property's warnings name this line, as a native
            // call's do; an error finds the stack as it was.
            struct Position {
                std::uint32_t below = position_stack.size();
                ~Position() { position_stack.truncate(below); }
            } position;
            position_stack.push(unit->machine->code_ + step->fault - 1);
            reference.assign(ReferenceClass::stored_value(std::move(value)));
        });
        KVR_VM_NEXT();
    step_jump:
        KVR_VM_GO(step->c);
    step_jump_if_true:
    step_jump_if_false: {
        // c: where it jumps; d: where it goes on otherwise.
        const bool jump_when = step->op == StepOp::jump_if_true;
        if (is_number(sp[-1]) || sp[-1].class_index() == boolean_index) {
            const bool value = truth(*--sp);
            KVR_VM_GO(value == jump_when ? step->c : step->d);
        }
        sync();
        const bool value = truth(value_stack.top());
        value_stack.drop();
        sp = stack + value_stack.size();
        KVR_VM_GO(value == jump_when ? step->c : step->d);
    }
    step_get_member: {
        if (const ScriptValue* member = instance_member(sp[-1], unit->machine->code_ + step->c, unit->member_caches[step->d])) {
            {
                // Copied out first: dropping the instance may free its row.
                ScriptValue copy = copy_of(*member);
                sp[-1] = std::move(copy);
            }
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD {
            const idstring id = take_name(unit->machine->code_ + step->c).id;
            ScriptValue& top = value_stack.top();
            top = top.get_member(id, true);
        });
        KVR_VM_NEXT();
    }
    step_call: {
        // Functions and methods of compiled programs run in this loop, with
        // their arguments where they lie as their first locals. A call the
        // fast path takes cannot fail: the callee's program is alive, the
        // arguments are there, and the stacks have room.
        const ScriptValue& callee = sp[-1];
        // The callee's frame base: below the caller's when arguments are
        // missing (the counts are far below 2^31, so compared as signed).
        auto callee_base = [&]() KVR_VM_INLINE { return local_stack.size() - step->a; };
        // A requested stop leaves no room, for the general path to report.
        auto room = [&]() KVR_VM_INLINE {
            return static_cast<std::int32_t>(callee_base()) >= static_cast<std::int32_t>(base) &&
                   frame_room();
        };
        CallCaches& caches = unit->call_caches[step->d];
        // A cache that names the callee's machine by its serial names a live
        // one: a destroyed machine's entries have serial 0, which no filled
        // cache has, and a fresh cache's offset is no body's.
        auto cached = [&](std::uint32_t serial, std::uint32_t body)
                          KVR_VM_INLINE { return caches.find(call_cache_key(serial, body)); };
        auto fill_cache = [&](ScriptVM* target, std::uint32_t serial, std::uint32_t body) KVR_VM_INLINE {
            sync();  // translating allocates, and may fail
            TranslatedCode& code = target->translation(body);
            if (!code.threaded) thread(code);
            // A body opens with set_locals, which changes nothing when
            // it keeps the arguments as they came.
            const Step* first = code.steps.data();
            if (first->op == StepOp::set_locals && first->a == step->a) ++first;
            return &caches.fill({call_cache_key(serial, body), &code, first, code.machine});
        };
        // Switches the loop to the cached body of `target`, for a method of
        // `method_class` on instance `row` (null for a function).
        auto enter = [&](const CallCache& cache, ScriptVM* target, ScriptedClassBase* method_class,
                         std::int32_t row) KVR_VM_INLINE {
            // The callee leaves the value stack for the frame, which takes
            // over its reference (the slot is left as it is), and the result
            // takes its place.
            --sp;
            enter_body(cache, target, method_class, row, callee_base(), step, sp->payload());
        };
        if (callee.class_index() == function_index) {
            const ProgramEntry& function = program_table.entry(static_cast<std::int32_t>(callee.payload()));
            if (const CallCache* const cache = cached(function.serial, function.offset); cache && room()) {
                enter(*cache, function.machine, nullptr, 0);
                KVR_VM_DISPATCH();
            }
            if (function.machine && room()) [[unlikely]] {
                const CallCache* const cache = fill_cache(function.machine, function.serial, function.offset);
                enter(*cache, function.machine, nullptr, 0);
                KVR_VM_DISPATCH();
            }
        } else if (callee.class_index() == method_index) {
            const MethodEntry& method = method_table.entry(static_cast<std::int32_t>(callee.payload()));
            const ProgramEntry& program = program_table.entry(method.program);
            ScriptVM* const target = program.machine;
            if (const CallCache* const cache = cached(program.serial, method.offset); cache && room()) {
                enter(*cache, target, method.script_class, method.row);
                KVR_VM_DISPATCH();
            }
            if (target && room()) [[unlikely]] {
                const CallCache* const cache = fill_cache(target, program.serial, method.offset);
                enter(*cache, target, method.script_class, method.row);
                KVR_VM_DISPATCH();
            }
        }
    }
        // Native callees, and every call that fails.
        general([=]() KVR_VM_COLD {
            // A recursion without loops honours a stop request here.
            if (stop_requested()) throw TSError(stop_request_message);
            const std::uint32_t count = step->a;
            const std::uint32_t positions_below = position_stack.size();
            position_stack.push(unit->machine->code_ + step->fault - 1);
            ScriptValue callee = value_stack.pop();
            if (count > local_stack.size() - base) throw TSError("Internal error: Missing call arguments");
            const std::uint32_t first = local_stack.size() - count;
            if (callee.class_index() == function_index) {
                if (!program_table.entry(static_cast<std::int32_t>(callee.payload())).machine)
                    throw TSError("Program containing function has been destroyed");
                throw_stack_overflow();  // the fast path takes every other function call
            }
            if (callee.class_index() == method_index) {
                const MethodEntry& method = method_table.entry(static_cast<std::int32_t>(callee.payload()));
                if (!program_table.entry(method.program).machine)
                    throw TSError("Program containing method has been destroyed");
                throw_stack_overflow();
            }
            // The callee holds the shared list while it runs: scripts it runs
            // make calls of their own, which must not clear its arguments. The
            // storage comes back after, so a call that nests none allocates none.
            ArgumentList arguments = std::move(call_arguments);
            arguments.clear();
            for (std::uint32_t i = first; i < local_stack.size(); ++i) arguments.push_back(local_stack[i]);
            local_stack.resize(first);
            value_stack.push(callee.call(arguments));
            arguments.clear();
            call_arguments = std::move(arguments);
            // Also what a failed script run that the callee caught left.
            position_stack.truncate(positions_below);
        });
        KVR_VM_NEXT();
    step_push_argument:
        if (local_stack.size() < ValueStack::capacity && (sp[-1].counts() || plain_value(sp[-1]))) {
            local_stack.push_unchecked(std::move(*--sp));
            KVR_VM_NEXT();
        }
        general([=]() KVR_VM_COLD {
            local_stack.reserve(1);
            local_stack.push_unchecked(ReferenceClass::stored_value(value_stack.pop()));
        });
        KVR_VM_NEXT();
    step_get_value:
        if (plain_value(sp[-1])) KVR_VM_NEXT();
        general([=]() KVR_VM_COLD { value_stack.top() = value_stack.top().get_value(); });
        KVR_VM_NEXT();

    step_invalid:
        general([]() KVR_VM_COLD { throw TSError("Internal error: Invalid opcode"); });
        KVR_VM_NEXT();

        // Fused steps: the work of a whole sequence, or nothing and on to
        // the sequence's plain steps.
    step_if_less_local_number:
        if (is_number(local(step->a))) {
            KVR_VM_GO(local_number(step->a) < ClassNumber::value(step->c) ? step->d : step->e);
        }
        KVR_VM_GO(step->plain);
    step_if_greater_local_number:
        if (is_number(local(step->a))) {
            KVR_VM_GO(ClassNumber::value(step->c) < local_number(step->a) ? step->d : step->e);
        }
        KVR_VM_GO(step->plain);
    step_if_equal_local_number:
        if (is_number(local(step->a))) {
            KVR_VM_GO(numbers_equal(local(step->a).payload(), step->c) ? step->d : step->e);
        }
        KVR_VM_GO(step->plain);
    step_if_less_local_local:
        if (locals_are_numbers(step->a, step->b)) {
            KVR_VM_GO(local_number(step->a) < local_number(step->b) ? step->d : step->e);
        }
        KVR_VM_GO(step->plain);
    step_if_equal_local_local:
        if (locals_are_numbers(step->a, step->b)) {
            KVR_VM_GO(numbers_equal(local(step->a).payload(), local(step->b).payload()) ? step->d : step->e);
        }
        KVR_VM_GO(step->plain);

    step_argument_local:
        if (local_stack.size() < ValueStack::capacity) {
            local_stack.push_unchecked(copy_of(local(step->a)));
            KVR_VM_PAST(argument_local);
        }
        KVR_VM_NEXT();
    step_argument_number:
        if (local_stack.size() < ValueStack::capacity) {
            local_stack.push_unchecked(ScriptValue::adopt_index(number_index, step->c));
            KVR_VM_PAST(argument_number);
        }
        KVR_VM_NEXT();

    step_add_local_number:
        if (is_number(local(step->a))) {
            if (const std::uint32_t past =
                    deliver(make_number(local_number(step->a) + ClassNumber::value(step->c))))
                KVR_VM_ON(past);
        }
        KVR_VM_NEXT();
    step_subtract_local_number:
        if (is_number(local(step->a))) {
            if (const std::uint32_t past =
                    deliver(make_number(local_number(step->a) - ClassNumber::value(step->c))))
                KVR_VM_ON(past);
        }
        KVR_VM_NEXT();
    step_multiply_local_number:
        if (is_number(local(step->a))) {
            if (const std::uint32_t past =
                    deliver(make_number(local_number(step->a) * ClassNumber::value(step->c))))
                KVR_VM_ON(past);
        }
        KVR_VM_NEXT();
    step_calculate_local_number:
        if (is_number(local(step->a))) {
            if (const std::uint32_t past = deliver(make_number(divide_or_remainder(
                    static_cast<Opcode>(step->kind), local_number(step->a), ClassNumber::value(step->c)))))
                KVR_VM_ON(past);
        }
        KVR_VM_NEXT();
    step_add_local_local:
        if (locals_are_numbers(step->a, step->b)) {
            if (const std::uint32_t past =
                    deliver(make_number(local_number(step->a) + local_number(step->b))))
                KVR_VM_ON(past);
        }
        KVR_VM_NEXT();
    step_subtract_local_local:
        if (locals_are_numbers(step->a, step->b)) {
            if (const std::uint32_t past =
                    deliver(make_number(local_number(step->a) - local_number(step->b))))
                KVR_VM_ON(past);
        }
        KVR_VM_NEXT();
    step_multiply_local_local:
        if (locals_are_numbers(step->a, step->b)) {
            if (const std::uint32_t past =
                    deliver(make_number(local_number(step->a) * local_number(step->b))))
                KVR_VM_ON(past);
        }
        KVR_VM_NEXT();
    step_calculate_local_local:
        if (locals_are_numbers(step->a, step->b)) {
            if (const std::uint32_t past = deliver(make_number(divide_or_remainder(
                    static_cast<Opcode>(step->kind), local_number(step->a), local_number(step->b)))))
                KVR_VM_ON(past);
        }
        KVR_VM_NEXT();
    step_assign_local_number:
        if (is_number(local(step->a))) {
            store_number(local(step->e), number_index,
                         calculate_numbers(static_cast<Opcode>(step->kind), local_number(step->a),
                                           ClassNumber::value(step->c)));
            KVR_VM_PAST(assign_local_number);
        }
        KVR_VM_NEXT();
    step_add_to_local:
        // The local holds a number, which its new value replaces.
        if (is_number(local(step->a))) {
            place(local(step->a), make_number(local_number(step->a) + ClassNumber::value(step->c)));
            KVR_VM_PAST(add_to_local);
        }
        KVR_VM_NEXT();
    step_assign_local_local:
        if (locals_are_numbers(step->a, step->b)) {
            store_number(local(step->e), number_index,
                         calculate_numbers(static_cast<Opcode>(step->kind), local_number(step->a),
                                           local_number(step->b)));
            KVR_VM_PAST(assign_local_local);
        }
        KVR_VM_NEXT();
    step_assign_member_number:
        if (ScriptedClassBase* const script_class = unit->machine->current_class_) {
            const ScriptValue* const operand = script_class->member_slot(script_class->current_row, step->a);
            ScriptValue* const target = script_class->member_slot(script_class->current_row, step->e);
            if (operand && target && is_number(*operand)) {
                store_number(*target, number_index,
                             calculate_numbers(static_cast<Opcode>(step->kind), ClassNumber::value(operand->payload()),
                                               ClassNumber::value(step->c)));
                KVR_VM_PAST(assign_member_number);
            }
        }
        KVR_VM_NEXT();
    step_assign_member_local:
        if (ScriptedClassBase* const script_class = unit->machine->current_class_;
            script_class && is_number(local(step->b))) {
            const ScriptValue* const operand = script_class->member_slot(script_class->current_row, step->a);
            ScriptValue* const target = script_class->member_slot(script_class->current_row, step->e);
            if (operand && target && is_number(*operand)) {
                store_number(*target, number_index,
                             calculate_numbers(static_cast<Opcode>(step->kind), ClassNumber::value(operand->payload()),
                                               local_number(step->b)));
                KVR_VM_PAST(assign_member_local);
            }
        }
        KVR_VM_NEXT();

    step_assign_member_member:
        if (ScriptedClassBase* const script_class = unit->machine->current_class_) {
            const ScriptValue* const first = script_class->member_slot(script_class->current_row, step->a);
            const ScriptValue* const second = script_class->member_slot(script_class->current_row, step->b);
            ScriptValue* const target = script_class->member_slot(script_class->current_row, step->e);
            if (first && second && target && is_number(*first) && is_number(*second)) {
                store_number(
                    *target, number_index,
                    calculate_numbers(static_cast<Opcode>(step->kind), ClassNumber::value(first->payload()),
                                      ClassNumber::value(second->payload())));
                KVR_VM_PAST(assign_member_member);
            }
        }
        KVR_VM_NEXT();

    step_calculate_top_number:
        // A number on top, and room for the number the plain steps push
        // (a full stack is their overflow).
        if (sp != stack_end && is_number(sp[-1])) {
            place(sp[-1], make_number(calculate_numbers(static_cast<Opcode>(step->kind),
                                                        ClassNumber::value(sp[-1].payload()),
                                                        ClassNumber::value(step->c))));
            KVR_VM_PAST(calculate_top_number);
        }
        KVR_VM_NEXT();

    step_remainder_top_number:
        if (sp != stack_end && is_number(sp[-1])) {
            place(sp[-1], make_number(number_remainder(ClassNumber::value(sp[-1].payload()),
                                                       ClassNumber::value(step->c))));
            KVR_VM_PAST(remainder_top_number);
        }
        KVR_VM_NEXT();

    step_calculate_assign:
        // Two numbers under which lies one of the machine's own references:
        // the plain steps would store their result through it.
        if (sp - stack >= 3 && both_numbers()) {
            if (ScriptValue* const target = reference_target(sp[-3])) {
                store_number(*target, number_index,
                             calculate_numbers(static_cast<Opcode>(step->kind), left_number(), right_number()));
                sp -= 3;
                KVR_VM_PAST(calculate_assign);
            }
        }
        KVR_VM_NEXT();

    step_assign_local_top:
        // y on top; local a still holds the x that the plain steps would
        // have pushed before y ran (y cannot change it).
        if (is_number(sp[-1]) && is_number(local(step->a))) {
            place(local(step->a), make_number(calculate_numbers(static_cast<Opcode>(step->kind), local_number(step->a),
                                                                ClassNumber::value(sp[-1].payload()))));
            --sp;
            KVR_VM_PAST(assign_local_top);
        }
    step_assign_local_top_plain:
        // The plain steps' operands: the reference and x go below y.
        if (stack_end - sp >= 2) {
            place(sp[1], std::move(sp[-1]));
            place(sp[-1], ScriptValue::adopt(unit->machine->references_->local, base + step->a));
            place(sp[0], copy_of(local(step->a)));
            sp += 2;
            KVR_VM_NEXT();
        }
        general([]() KVR_VM_COLD { throw_stack_overflow(); });
        KVR_VM_NEXT();

    step_add_local_top:
        // assign_local_top of a sum.
        if (is_number(sp[-1]) && is_number(local(step->a))) {
            place(local(step->a), make_number(local_number(step->a) + ClassNumber::value(sp[-1].payload())));
            --sp;
            KVR_VM_PAST(add_local_top);
        }
        goto step_assign_local_top_plain;

    step_ref_and_local:
        if (stack_end - sp >= 2) {
            push(ScriptValue::adopt(unit->machine->references_->local, base + step->a));
            push(copy_of(local(step->a)));
            KVR_VM_PAST(ref_and_local);
        }
        KVR_VM_NEXT();

    step_local_member: {
        // `local.name` of an instance: the member is copied straight from
        // the local, without a copy of the instance in between.
        if (sp != stack_end) {
            if (const ScriptValue* member =
                    instance_member(local(step->a), unit->machine->code_ + step->c, unit->member_caches[step->e])) {
                push(copy_of(*member));
                KVR_VM_PAST(local_member);
            }
        }
        KVR_VM_NEXT();
    }

    step_call_local_method: {
        // The call the plain steps make, where they would call the
        // instance's own method and find its body in the call's cache, with
        // room for the argument, the result and the frame; but without the
        // method value, whose counts the frame does without (machine_stacks.h).
        ScriptedClassBase* script_class;
        std::int32_t row;
        if (const CallCache* const cache = cached_method(local(step->a), unit->member_caches[step->e],
                                                         unit->call_caches[step->d], script_class, row);
            cache && sp != stack_end && local_stack.size() < ValueStack::capacity && frame_room()) {
            if (step->kind == 1) {
                local_stack.push_unchecked(copy_of(local(step->b)));
            } else if (step->kind == 2) {
                local_stack.push_unchecked(ScriptValue::adopt_index(number_index, step->c));
            }
            enter_body(*cache, cache->machine, script_class, row,
                       local_stack.size() - (step->kind == 0 ? 0 : 1),
                       step + call_local_method_length(step->kind), unheld_method);
            KVR_VM_DISPATCH();
        }
        KVR_VM_NEXT();
    }

    step_call_global_function: {
        // The call the plain steps make, where the global holds a function
        // whose body the call's cache names and there is room for the
        // argument, the result and the frame; but without the function
        // value, which the frame need not hold: it reads nothing of the
        // function's entry.
        const auto global = reinterpret_cast<std::uintptr_t>(unit->machine->globals_.data()) + step->c * sizeof(ScriptValue);
        if (global < reinterpret_cast<std::uintptr_t>(std::to_address(unit->machine->globals_.end()))) {
            const ScriptValue& callee = *reinterpret_cast<const ScriptValue*>(global);
            if (callee.class_index() == function_index) {
                const ProgramEntry& function = program_table.entry(static_cast<std::int32_t>(callee.payload()));
                const CallCache* const cache =
                    unit->call_caches[step->d].find(call_cache_key(function.serial, function.offset));
                if (cache && sp != stack_end && local_stack.size() < ValueStack::capacity && frame_room() &&
                    (step->kind != 3 || is_number(local(step->a)))) {
                    if (step->kind == 3) {
                        local_stack.push_unchecked(make_number(calculate_numbers(
                            static_cast<Opcode>(step->b), local_number(step->a), ClassNumber::value(step->e))));
                    } else if (step->kind == 1) {
                        local_stack.push_unchecked(copy_of(local(step->a)));
                    } else if (step->kind == 2) {
                        local_stack.push_unchecked(ScriptValue::adopt_index(number_index, step->e));
                    }
                    enter_body(*cache, cache->machine, nullptr, 0,
                               local_stack.size() - (step->kind == 0 ? 0 : 1),
                               step + call_global_function_length(step->kind), unheld_function);
                    KVR_VM_DISPATCH();
                }
            }
        }
        KVR_VM_NEXT();
    }
// call_global_function of kind 3, `c(a <b> e)`: the same checks and the
// same call, with the argument worked out by `calculate`.
#define KVR_VM_CALL_CALCULATED(calculate)                                                                    \
    do {                                                                                                     \
        const auto global = reinterpret_cast<std::uintptr_t>(unit->machine->globals_.data()) +               \
                            step->c * sizeof(ScriptValue);                                                   \
        if (global < reinterpret_cast<std::uintptr_t>(std::to_address(unit->machine->globals_.end()))) {     \
            const ScriptValue& callee = *reinterpret_cast<const ScriptValue*>(global);                       \
            if (callee.class_index() == function_index && is_number(local(step->a))) {                       \
                const ProgramEntry& function =                                                               \
                    program_table.entry(static_cast<std::int32_t>(callee.payload()));                        \
                const CallCache* const cache =                                                               \
                    unit->call_caches[step->d].find(call_cache_key(function.serial, function.offset));       \
                if (cache && sp != stack_end && local_stack.size() < ValueStack::capacity && frame_room()) { \
                    local_stack.push_unchecked(                                                              \
                        make_number(calculate(local_number(step->a), ClassNumber::value(step->e))));         \
                    enter_body(*cache, cache->machine, nullptr, 0, local_stack.size() - 1,                   \
                               step + call_global_function_length(3), unheld_function);                      \
                    KVR_VM_DISPATCH();                                                                       \
                }                                                                                            \
            }                                                                                                \
        }                                                                                                    \
        KVR_VM_NEXT();                                                                                       \
    } while (false)
    step_call_global_function_calculated:
        KVR_VM_CALL_CALCULATED([&](float a, float b) KVR_VM_INLINE {
            return calculate_numbers(static_cast<Opcode>(step->b), a, b);
        });
    step_call_global_function_difference:
        KVR_VM_CALL_CALCULATED([](float a, float b) KVR_VM_INLINE { return a - b; });
#undef KVR_VM_CALL_CALCULATED

    step_call_function_arguments: {
        // call_global_function of a list of arguments: the same checks and
        // the same call, with the arguments worked out from their recipes.
        const auto global =
            reinterpret_cast<std::uintptr_t>(unit->machine->globals_.data()) + step->c * sizeof(ScriptValue);
        if (global < reinterpret_cast<std::uintptr_t>(std::to_address(unit->machine->globals_.end()))) {
            const ScriptValue& callee = *reinterpret_cast<const ScriptValue*>(global);
            if (callee.class_index() == function_index) {
                const ProgramEntry& function =
                    program_table.entry(static_cast<std::int32_t>(callee.payload()));
                const CallCache* const cache =
                    unit->call_caches[step->d].find(call_cache_key(function.serial, function.offset));
                if (cache && call_room(step->a) && push_arguments(step->e, step->a)) {
                    enter_body(*cache, cache->machine, nullptr, 0, local_stack.size() - step->a,
                               step + step->plain, unheld_function);
                    KVR_VM_DISPATCH();
                }
            }
        }
        KVR_VM_NEXT();
    }

    step_call_method_arguments: {
        // call_local_method of a list of arguments.
        ScriptedClassBase* script_class;
        std::int32_t row;
        if (const CallCache* const cache = cached_method(local(step->a), unit->member_caches[step->e],
                                                         unit->call_caches[step->d], script_class, row);
            cache && call_room(step->b) && push_arguments(step->c, step->b)) {
            enter_body(*cache, cache->machine, script_class, row, local_stack.size() - step->b,
                       step + step->plain, unheld_method);
            KVR_VM_DISPATCH();
        }
        KVR_VM_NEXT();
    }

    step_call_own_method: {
        // `m(...)` in a method: the plain steps copy the method value out
        // of the running instance's member and call it. Where the member
        // holds the instance's own method and the running call keeps the
        // instance alive (its frame holds the method it runs, or its
        // caller's local holds the instance: not a run that native code
        // started), the call needs no copy: nothing the callee does can end
        // the instance before the running call returns.
        if (ScriptedClassBase* const script_class = unit->machine->current_class_;
            script_class && call_frames.mark() != entry_mark && call_frames.top().callee != unheld_function) {
            const std::int32_t row = script_class->current_row;
            const ScriptValue* const member = script_class->member_slot(row, step->a);
            if (member && member->class_index() == method_index) {
                const MethodEntry& method = method_table.entry(static_cast<std::int32_t>(member->payload()));
                const CallCache* const cache = unit->call_caches[step->d].find(
                    call_cache_key(program_table.entry(method.program).serial, method.offset));
                if (method.script_class == script_class && method.row == row && cache && call_room(step->b) &&
                    push_arguments(step->e, step->b)) {
                    enter_body(*cache, cache->machine, script_class, row, local_stack.size() - step->b,
                               step + step->plain, unheld_method);
                    KVR_VM_DISPATCH();
                }
            }
        }
        KVR_VM_NEXT();
    }

        // Tests of a value on the stack: the plain steps' comparison of two
        // numbers, and their jump, without the boolean between them. The
        // number or the local the plain steps push needs room.
    step_if_less_top_number:
        if (sp != stack_end && is_number(sp[-1])) {
            const bool holds = ClassNumber::value((--sp)->payload()) < ClassNumber::value(step->c);
            KVR_VM_GO(holds ? step->d : step->e);
        }
        KVR_VM_NEXT();
    step_if_greater_top_number:
        if (sp != stack_end && is_number(sp[-1])) {
            const bool holds = ClassNumber::value(step->c) < ClassNumber::value((--sp)->payload());
            KVR_VM_GO(holds ? step->d : step->e);
        }
        KVR_VM_NEXT();
    step_if_equal_top_number:
        if (sp != stack_end && is_number(sp[-1])) {
            const bool holds = numbers_equal((--sp)->payload(), step->c);
            KVR_VM_GO(holds ? step->d : step->e);
        }
        KVR_VM_NEXT();
    step_if_less_top_local:
        if (sp != stack_end && is_number(sp[-1]) && is_number(local(step->a))) {
            const bool holds = ClassNumber::value((--sp)->payload()) < local_number(step->a);
            KVR_VM_GO(holds ? step->d : step->e);
        }
        KVR_VM_NEXT();
    step_if_greater_top_local:
        if (sp != stack_end && is_number(sp[-1]) && is_number(local(step->a))) {
            const bool holds = local_number(step->a) < ClassNumber::value((--sp)->payload());
            KVR_VM_GO(holds ? step->d : step->e);
        }
        KVR_VM_NEXT();
    step_if_equal_top_local:
        if (sp != stack_end && is_number(sp[-1]) && is_number(local(step->a))) {
            const bool holds = numbers_equal((--sp)->payload(), local(step->a).payload());
            KVR_VM_GO(holds ? step->d : step->e);
        }
        KVR_VM_NEXT();
    step_if_less_top_top:
        if (both_numbers()) {
            const bool holds = left_number() < right_number();
            sp -= 2;
            KVR_VM_GO(holds ? step->d : step->e);
        }
        KVR_VM_NEXT();
    step_if_greater_top_top:
        if (both_numbers()) {
            const bool holds = right_number() < left_number();
            sp -= 2;
            KVR_VM_GO(holds ? step->d : step->e);
        }
        KVR_VM_NEXT();
    step_if_equal_top_top:
        if (both_numbers()) {
            const bool holds = numbers_equal(sp[-2].payload(), sp[-1].payload());
            sp -= 2;
            KVR_VM_GO(holds ? step->d : step->e);
        }
        KVR_VM_NEXT();
    step_if_local:
        // A number's or a boolean's truth, as jump_if_true reads it.
        if (sp != stack_end && (is_number(local(step->a)) || local(step->a).class_index() == boolean_index)) {
            KVR_VM_GO(truth(local(step->a)) ? step->d : step->e);
        }
        KVR_VM_GO(step->plain);

        // Stores into a local of a value that counts nothing over one that
        // counts nothing: no release, no reference to read through. The
        // plain steps' reference and value need room.
    step_copy_local:
        if (stack_end - sp >= 2 && local(step->a).class_index() <= boolean_index &&
            local(step->e).class_index() <= boolean_index) {
            place(local(step->e),
                  ScriptValue::adopt_index(local(step->a).class_index(), local(step->a).payload()));
            KVR_VM_PAST(copy_local);
        }
        KVR_VM_NEXT();
    step_set_local:
        if (stack_end - sp >= 2 && local(step->e).class_index() <= boolean_index) {
            place(local(step->e), ScriptValue::adopt_index(step->kind, step->c));
            KVR_VM_PAST(set_local);
        }
        KVR_VM_NEXT();
    } catch (const TSError& error) {
        const std::uint8_t* const fault = unit->machine->code_ + step->fault;
        unwind_calls(unit->machine, base);
        throw VMError(error.what(), fault);
    } catch (const VMError&) {
        // A machine that this step called into: the place is its own.
        unwind_calls(unit->machine, base);
        throw;
    } catch (const ScriptRTE::Error&) {
        // A loaded script's error (an import, a script run from native
        // code), which names its own file and line.
        unwind_calls(unit->machine, base);
        throw;
    } catch (const std::exception& error) {
        // Whatever else a native member throws (a string position past the
        // end, a container's range, an engine component's error) is the
        // script's error at this step, with its place.
        const std::uint8_t* const fault = unit->machine->code_ + step->fault;
        unwind_calls(unit->machine, base);
        throw VMError(error.what(), fault);
    } catch (...) {
        unwind_calls(unit->machine, base);
        throw;
    }
#undef KVR_VM_GO
#undef KVR_VM_ON
#undef KVR_VM_PAST
#undef KVR_VM_NEXT
#undef KVR_VM_DISPATCH
}

#undef KVR_VM_COLD
#undef KVR_VM_INLINE

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace kvr::script
