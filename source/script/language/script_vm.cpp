// The byte-code machine: declarations, the library face, and the execute
// loop.
//
// The loop dispatches through a 256-entry table of label addresses (GNU
// computed goto; g++ and clang), so bytes 48-255 land on the invalid-opcode
// handler without a range check. Numbers, booleans and the machine's own
// references take short paths that give what the class operations would;
// everything else goes through the value's class. A few pairs that the
// generator always emits run as one step, without changing the code: a
// comparison of two numbers and the conditional jump after it, a
// conditional jump and the jump after it, and a local's member read from
// its instance's row. Before any operation that may throw or grow a stack,
// `protect` records the instruction's position for the VMError.
#include "script/language/script_vm.h"

#include <cmath>
#include <ostream>

#include "script/language/machine_stacks.h"
#include "script/interned_name.h"
#include "script/number_classes.h"
#include "script/language/operands.h"
#include "script/language/script_vm_local.h"
#include "script/string_class.h"

namespace kvr::script {

// The machine.

ScriptVM::ScriptVM(Library* parent) : parent_(parent), references_(std::make_unique<ReferenceClasses>(*this)) {
    own_handle_ = new_handle(0, nullptr);
    program_table.add_ref(own_handle_);
}

ScriptVM::~ScriptVM() {
    // From here on every value of the program reports it gone. A handle that
    // was freed and given to another machine is left alone.
    for (const std::int32_t handle : owned_handles_) {
        ProgramEntry& entry = program_table.entry(handle);
        if (entry.machine == this) entry.machine = nullptr;
    }
    {
        const std::vector<ScriptValue> globals = std::move(globals_);
    }
    program_table.release(own_handle_);
    classes_.clear();
    owned_classes_.clear();
}

std::int32_t ScriptVM::new_handle(std::uint32_t offset, ScriptedClassBase* script_class) {
    owned_handles_.reserve(owned_handles_.size() + 1);
    const std::int32_t handle = program_table.allocate();
    program_table.entry(handle) = {this, offset, script_class};
    owned_handles_.push_back(handle);
    return handle;
}

void ScriptVM::start(std::uint8_t* code) {
    code_ = code;
    run(0, {}, 0);
}

void ScriptVM::run(std::uint32_t offset, const ArgumentList& arguments, std::uint32_t results) {
    value_stack.reserve(results);
    const std::uint32_t frame_base = local_stack.size();
    if (arguments.size() > ValueStack::capacity) throw_stack_overflow();
    local_stack.reserve(static_cast<std::uint32_t>(arguments.size()));
    for (const ScriptValue& argument : arguments) local_stack.push_unchecked(argument);
    execute(offset, frame_base, results);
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
        throw TSError("Script error: Cant find object to import (" + name.text() + ")");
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
// results void), the local stack to the frame base.
class FrameGuard {
public:
    FrameGuard(std::uint32_t& frame_base, std::uint32_t new_base, std::uint32_t value_target)
        : frame_base_(frame_base), saved_base_(frame_base), new_base_(new_base), value_target_(value_target) {
        frame_base = new_base;
    }
    ~FrameGuard() {
        value_stack.resize(value_target_);
        local_stack.resize(new_base_);
        frame_base_ = saved_base_;
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

private:
    std::uint32_t& frame_base_;
    std::uint32_t saved_base_;
    std::uint32_t new_base_;
    std::uint32_t value_target_;
};

// Leaves the script calls that a failing run still had in progress,
// innermost first. Their call positions stay on the position stack.
template <class Leave>
void unwind_calls(std::uint32_t entry_frames, Leave& leave) {
    while (call_frames.size() > entry_frames) {
        leave(call_frames.top());
        call_frames.pop();
    }
}

// to_bool of numbers, as ClassNumber answers it.
inline bool number_truth(float x) { return std::fabs(static_cast<double>(x)) > 0.00005; }

constexpr auto jump_opcode = static_cast<std::uint8_t>(Opcode::jump);
constexpr auto get_member_opcode = static_cast<std::uint8_t>(Opcode::get_member);
constexpr auto jump_if_false_opcode = static_cast<std::uint8_t>(Opcode::jump_if_false);
constexpr auto jump_if_true_opcode = static_cast<std::uint8_t>(Opcode::jump_if_true);

// Where a conditional jump that does not jump goes on: the generator puts a
// jump right after every conditional one, taken here without a dispatch of
// its own (a jump cannot fail, so no error position changes).
inline std::uint8_t* fall_through(std::uint8_t* code, std::uint8_t* next) {
    return *next == jump_opcode ? code + read_u32(next + 1) : next;
}

}  // namespace

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif

void ScriptVM::execute(std::uint32_t offset, std::uint32_t base, std::uint32_t results) {
    value_stack.reserve(results);
    const FrameGuard guard(frame_base_, base, value_stack.size() + results);

    ClassNumber& number = ClassNumber::instance();
    ClassBoolean& boolean = ClassBoolean::instance();
    const std::uint32_t number_index = number.index();
    const std::uint32_t boolean_index = boolean.index();
    const std::uint32_t function_index = ClassFunction::instance().index();
    const std::uint32_t method_index = ClassMethod::instance().index();

    auto is_number = [number_index](const ScriptValue& v) { return v.class_index() == number_index; };
    auto number_of = [&](const ScriptValue& v) {
        return is_number(v) ? ClassNumber::value(v.payload()) : v.to_number();
    };
    auto truth = [&](const ScriptValue& v) {
        if (v.class_index() == boolean_index) return v.payload() != 0;
        if (is_number(v)) return number_truth(ClassNumber::value(v.payload()));
        return v.to_bool();
    };
    // The member that an instance's own class holds under the name, or null
    // where the instance's get_member must answer: another kind of value, a
    // name that every value answers, a gone program, a name the class does
    // not declare (delegated to "super" or missing), a row that does not fit.
    const std::uint32_t instance_index = ClassInstance::instance().index();
    const idstring extension_name = interned<"extension">();
    const idstring member_name = interned<"member">();
    auto direct_member = [&](const ScriptValue& v, idstring name) -> const ScriptValue* {
        if (v.class_index() != instance_index || name == extension_name || name == member_name) return nullptr;
        const InstanceValueEntry& entry = instance_value_table.entry(static_cast<std::int32_t>(v.payload()));
        if (!program_alive(entry.program)) return nullptr;
        ScriptedClassBase& script_class = *entry.script_class;
        const std::int32_t index = script_class.find_member(name);
        if (index < 0 || !script_class.row_in_use(entry.row)) return nullptr;
        const std::vector<ScriptValue>& members = script_class.instances().entry(entry.row);
        return static_cast<std::size_t>(index) < members.size() ? &members[static_cast<std::size_t>(index)] : nullptr;
    };
    auto make_number = [&number](float x) { return ScriptValue::adopt(number, std::bit_cast<std::uint32_t>(x)); };
    auto make_boolean = [&boolean](bool b) { return ScriptValue::adopt(boolean, b ? 1u : 0u); };

    // The running frame: its machine, code and frame base change with each
    // script call and return.
    ScriptVM* vm = this;
    std::uint8_t* code = code_;
    std::uint8_t* ip = code + offset;
    const std::uint32_t entry_frames = call_frames.size();
    // Undoes what a script call set up; the loop switches back itself.
    auto leave = [](CallFrame& frame) {
        value_stack.resize(frame.value_target);
        local_stack.resize(frame.base);
        frame.callee->frame_base_ = frame.saved_frame_base;
        if (frame.method_class) frame.method_class->current_row = frame.saved_row;
        frame.callee->current_class_ = frame.saved_class;
    };

    // The position a VMError reports; `protect` sets it before every
    // operation that may throw.
    const std::uint8_t* fault = ip;
    auto protect = [&fault, &ip]() { fault = ip; };

    // Binary operands: the right one on top, the left one below it.
    auto right = []() -> ScriptValue& { return value_stack.top(); };
    auto left = []() -> ScriptValue& { return value_stack[value_stack.size() - 2]; };
    // Replaces both operands with the result.
    auto replace_two = [](ScriptValue result) {
        value_stack.drop();
        value_stack.top() = std::move(result);
    };

    // Two numbers count nothing, so their result overwrites them in place.
    auto both_numbers = [&]() { return is_number(left()) && is_number(right()); };
    auto left_number = [&]() { return ClassNumber::value(left().payload()); };
    auto right_number = [&]() { return ClassNumber::value(right().payload()); };
    auto number_result = [&](float x) {
        value_stack.forget_top();
        value_stack.overwrite_top(make_number(x));
    };
    // A comparison of two numbers. The generator follows each condition
    // with a conditional jump, which is taken here on the plain answer: no
    // boolean is made, and neither jump can fail.
    auto number_test = [&](bool result) {
        value_stack.forget_top();
        const std::uint8_t next = *ip;
        if (next == jump_if_false_opcode || next == jump_if_true_opcode) {
            value_stack.forget_top();
            const bool jump = (next == jump_if_true_opcode) == result;
            ip = jump ? code + read_u32(ip + 1) : fall_through(code, ip + 5);
        } else {
            value_stack.overwrite_top(make_boolean(result));
        }
    };

#define KVR_VM_LABEL(name, operands, pops, pushes) &&op_##name,
#define KVR_VM_INVALID_16                                                                                 \
    &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid,     \
        &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid, \
        &&op_invalid, &&op_invalid,
    static const void* const dispatch[256] = {KVR_SCRIPT_OPCODES(KVR_VM_LABEL) KVR_VM_INVALID_16 KVR_VM_INVALID_16
                                                  KVR_VM_INVALID_16 KVR_VM_INVALID_16 KVR_VM_INVALID_16
                                                      KVR_VM_INVALID_16 KVR_VM_INVALID_16 KVR_VM_INVALID_16
                                                          KVR_VM_INVALID_16 KVR_VM_INVALID_16 KVR_VM_INVALID_16
                                                              KVR_VM_INVALID_16 KVR_VM_INVALID_16};
#undef KVR_VM_INVALID_16
#undef KVR_VM_LABEL
    static_assert(opcode_count + 13 * 16 == 256);

// A computed goto runs no destructors: every handler ends the scope of its
// locals before it dispatches.
#if defined(TORVAN_INSTRUCTION_BUDGET)
#define KVR_VM_NEXT()                                                    \
    do {                                                                 \
        if (instruction_budget == 0) {                                   \
            protect();                                                   \
            throw TSError("instruction budget spent");                  \
        }                                                                \
        --instruction_budget;                                            \
        goto* dispatch[*ip++];                                           \
    } while (false)
#else
#define KVR_VM_NEXT() goto* dispatch[*ip++]
#endif

    try {
        KVR_VM_NEXT();

    op_end:
        if (call_frames.size() == entry_frames) return;
        {
            CallFrame& frame = call_frames.top();
            leave(frame);
            vm = frame.caller;
            ip = frame.return_ip;
            call_frames.pop();
            position_stack.pop();
            code = vm->code_;
            base = vm->frame_base_;
        }
        KVR_VM_NEXT();

    op_import: {
        const NameOperand name = take_name(ip);
        ip += name.size;
        protect();
        vm->do_import(name.id);
    }
        KVR_VM_NEXT();
    op_declare_variable: {
        protect();
        const NameOperand name = take_name(ip);
        ip += name.size;
        vm->do_declare_variable(name.id);
    }
        KVR_VM_NEXT();
    op_declare_function: {
        protect();
        const std::uint32_t body = read_u32(ip);
        const NameOperand name = take_name(ip + 4);
        ip += 4 + name.size;
        vm->do_declare_function(body, name.id);
    }
        KVR_VM_NEXT();
    op_begin_class: {
        protect();
        const NameOperand name = take_name(ip);
        ip += name.size;
        vm->do_begin_class(name.id);
    }
        KVR_VM_NEXT();
    op_end_class:
        protect();
        vm->do_end_class();
        KVR_VM_NEXT();

    op_push_number:
        protect();
        value_stack.reserve(1);
        value_stack.push_unchecked(ScriptValue::adopt(number, read_u32(ip)));
        ip += 4;
        KVR_VM_NEXT();
    op_push_string: {
        protect();
        const std::string_view text = operand_text(ip);
        ip += text_operand_size(text.size());
        value_stack.push(ClassString::make_value(std::string(text)));
    }
        KVR_VM_NEXT();
    op_push_true:
        protect();
        value_stack.push(make_boolean(true));
        KVR_VM_NEXT();
    op_push_false:
        protect();
        value_stack.push(make_boolean(false));
        KVR_VM_NEXT();
    op_push_void:
        protect();
        value_stack.push({});
        KVR_VM_NEXT();
    op_push_this: {
        protect();
        ScriptedClassBase* const script_class = vm->current_class_;
        if (!script_class || !script_class->row_in_use(script_class->current_row))
            throw TSError("Internal error: No current instance");
        value_stack.reserve(1);
        value_stack.push_unchecked(ClassInstance::instance().make(*script_class, script_class->current_row));
    }
        KVR_VM_NEXT();
    op_push_global: {
        protect();
        const std::uint16_t slot = read_u16(ip);
        ip += 2;
        if (slot >= vm->globals_.size()) [[unlikely]]
            throw TSError("Internal error: Invalid global " + std::to_string(slot));
        value_stack.push_copy(vm->globals_[slot]);
    }
        KVR_VM_NEXT();
    op_push_global_ref:
        protect();
        value_stack.push(ScriptValue::adopt(vm->references_->global, read_u16(ip)));
        ip += 2;
        KVR_VM_NEXT();
    op_push_member: {
        protect();
        ScriptedClassBase* const script_class = vm->current_class_;
        if (!script_class) [[unlikely]]
            throw TSError("Internal error: No current instance");
        value_stack.push_copy(script_class->member(script_class->current_row, *ip++));
    }
        KVR_VM_NEXT();
    op_push_member_ref:
        protect();
        value_stack.push(ScriptValue::adopt(vm->references_->member, *ip++));
        KVR_VM_NEXT();
    op_push_local: {
        protect();
        const std::uint32_t local = base + *ip++;
        if (local >= local_stack.size()) [[unlikely]]
            throw TSError("Internal error: Invalid local " + std::to_string(local - base));
        value_stack.reserve(1);
        // `local.member` of an instance: the member is copied straight from
        // the local, without a copy of the instance in between. Whatever
        // the fast lookup does not answer runs as two instructions.
        if (*ip == get_member_opcode) {
            const NameOperand name = take_name(ip + 1);
            if (const ScriptValue* member = direct_member(local_stack[local], name.id)) {
                value_stack.push_unchecked(*member);
                ip += 1 + name.size;
                KVR_VM_NEXT();
            }
        }
        value_stack.push_unchecked(local_stack[local]);
    }
        KVR_VM_NEXT();
    op_push_local_ref:
        protect();
        value_stack.push(ScriptValue::adopt(vm->references_->local, base + *ip++));
        KVR_VM_NEXT();

    op_to_number: {
        protect();
        ScriptValue& top = value_stack.top();
        if (!is_number(top)) top = make_number(top.to_number());
    }
        KVR_VM_NEXT();
    op_to_string: {
        protect();
        ScriptValue& top = value_stack.top();
        top = ClassString::make_value(top.to_string());
    }
        KVR_VM_NEXT();
    op_to_boolean: {
        protect();
        ScriptValue& top = value_stack.top();
        top = make_boolean(truth(top));
    }
        KVR_VM_NEXT();
    op_pop:
    op_discard:
        protect();
        value_stack.drop();
        KVR_VM_NEXT();

    op_add:
        protect();
        if (both_numbers()) {
            number_result(left_number() + right_number());
        } else if (is_number(left())) {
            replace_two(make_number(left_number() + number_of(right())));
        } else {
            replace_two(left().add(right()));
        }
        KVR_VM_NEXT();
    op_subtract:
        protect();
        if (both_numbers()) {
            number_result(left_number() - right_number());
        } else if (is_number(left())) {
            replace_two(make_number(left_number() - number_of(right())));
        } else {
            replace_two(left().subtract(right()));
        }
        KVR_VM_NEXT();
    op_multiply:
        protect();
        if (both_numbers()) {
            number_result(left_number() * right_number());
        } else if (is_number(left())) {
            // A number on the left lets the right operand's class decide
            // (number * vector is the vector's product).
            replace_two(right().multiply(left()));
        } else {
            replace_two(left().multiply(right()));
        }
        KVR_VM_NEXT();
    op_divide:
        protect();
        if (both_numbers()) {
            number_result(left_number() / right_number());
        } else if (is_number(left())) {
            replace_two(make_number(left_number() / number_of(right())));
        } else {
            replace_two(left().divide(right()));
        }
        KVR_VM_NEXT();
    op_modulo:
        protect();
        if (both_numbers()) {
            number_result(number_remainder(left_number(), right_number()));
        } else {
            replace_two(make_number(number_remainder(number_of(left()), number_of(right()))));
        }
        KVR_VM_NEXT();
    op_negate: {
        protect();
        ScriptValue& top = value_stack.top();
        top = make_number(-number_of(top));
    }
        KVR_VM_NEXT();
    op_number_add:
        protect();
        if (both_numbers()) {
            number_result(left_number() + right_number());
        } else {
            replace_two(make_number(number_of(left()) + number_of(right())));
        }
        KVR_VM_NEXT();
    op_number_subtract:
        protect();
        if (both_numbers()) {
            number_result(left_number() - right_number());
        } else {
            replace_two(make_number(number_of(left()) - number_of(right())));
        }
        KVR_VM_NEXT();
    op_number_multiply:
        protect();
        if (both_numbers()) {
            number_result(left_number() * right_number());
        } else {
            replace_two(make_number(number_of(left()) * number_of(right())));
        }
        KVR_VM_NEXT();
    op_number_divide:
        protect();
        if (both_numbers()) {
            number_result(left_number() / right_number());
        } else {
            replace_two(make_number(number_of(left()) / number_of(right())));
        }
        KVR_VM_NEXT();

        // Comparisons: two numbers compare as floats, which is what the
        // number class's `less` does; other pairs ask the classes.
    op_less:
        protect();
        if (both_numbers()) {
            number_test(left_number() < right_number());
        } else {
            replace_two(make_boolean(left().less(right())));
        }
        KVR_VM_NEXT();
    op_less_equal:
        protect();
        if (both_numbers()) {
            number_test(!(right_number() < left_number()));
        } else {
            replace_two(make_boolean(!right().less(left())));
        }
        KVR_VM_NEXT();
    op_equal:
        protect();
        if (both_numbers()) {
            const float a = left_number();
            const float b = right_number();
            number_test(left().payload() == right().payload() || (!(a < b) && !(b < a)));
        } else {
            replace_two(left().equals(right()));
        }
        KVR_VM_NEXT();
    op_greater_equal:
        protect();
        if (both_numbers()) {
            number_test(!(left_number() < right_number()));
        } else {
            replace_two(make_boolean(!left().less(right())));
        }
        KVR_VM_NEXT();
    op_greater:
        protect();
        if (both_numbers()) {
            number_test(right_number() < left_number());
        } else {
            replace_two(make_boolean(right().less(left())));
        }
        KVR_VM_NEXT();
    op_not_equal:
        protect();
        if (both_numbers()) {
            const float a = left_number();
            const float b = right_number();
            number_test(a < b || b < a);
        } else {
            replace_two(make_boolean(left().less(right()) || right().less(left())));
        }
        KVR_VM_NEXT();

    op_set_locals:
        protect();
        local_stack.resize(base + *ip++);
        KVR_VM_NEXT();
    op_assign: {
        protect();
        ScriptValue value = value_stack.pop();
        const ScriptValue reference = value_stack.pop();
        // The machine's own references store straight into their target,
        // as their assign would; anything else goes through its class.
        const std::uint32_t slot = reference.payload();
        const ReferenceClasses& references = *vm->references_;
        ScriptedClassBase* const script_class = vm->current_class_;
        if (reference.is(references.local) && slot < local_stack.size()) {
            local_stack[slot] = std::move(value);
        } else if (reference.is(references.member) && script_class) {
            script_class->member(script_class->current_row, slot) = std::move(value);
        } else if (reference.is(references.global) && slot < vm->globals_.size()) {
            vm->globals_[slot] = std::move(value);
        } else {
            reference.assign(std::move(value));
        }
    }
        KVR_VM_NEXT();
    op_jump:
        ip = code + read_u32(ip);
        KVR_VM_NEXT();
    op_jump_if_true: {
        protect();
        const bool jump = truth(value_stack.top());
        value_stack.drop();
        ip = jump ? code + read_u32(ip) : fall_through(code, ip + 4);
    }
        KVR_VM_NEXT();
    op_jump_if_false: {
        protect();
        const bool jump = !truth(value_stack.top());
        value_stack.drop();
        ip = jump ? code + read_u32(ip) : fall_through(code, ip + 4);
    }
        KVR_VM_NEXT();
    op_get_member: {
        const NameOperand name = take_name(ip);
        ip += name.size;
        protect();
        ScriptValue& top = value_stack.top();
        if (const ScriptValue* member = direct_member(top, name.id)) {
            // Copied out first: dropping the instance may free its row.
            ScriptValue copy = *member;
            top = std::move(copy);
        } else {
            top = top.get_member(name.id, true);
        }
    }
        KVR_VM_NEXT();
    op_call: {
        protect();
        const std::uint32_t count = *ip++;
        position_stack.push(ip - 2);
        ScriptValue callee = value_stack.pop();
        if (count > local_stack.size() - base) [[unlikely]]
            throw TSError("Internal error: Missing call arguments");
        const std::uint32_t first = local_stack.size() - count;
        // Functions and methods of compiled programs run in this loop, with
        // their arguments where they lie as their first locals.
        ScriptVM* target = nullptr;
        ScriptedClassBase* method_class = nullptr;
        std::int32_t row = 0;
        std::uint32_t body = 0;
        if (callee.class_index() == function_index) {
            const ProgramEntry& entry = program_table.entry(static_cast<std::int32_t>(callee.payload()));
            if (!entry.machine) throw TSError("Program containing function has been destroyed");
            target = entry.machine;
            body = entry.offset;
        } else if (callee.class_index() == method_index) {
            const MethodEntry& entry = method_table.entry(static_cast<std::int32_t>(callee.payload()));
            target = program_table.entry(entry.program).machine;
            if (!target) throw TSError("Program containing method has been destroyed");
            method_class = entry.script_class;
            row = entry.row;
            body = entry.offset;
        }
        if (target) {
            value_stack.reserve(1);
            CallFrame& frame = call_frames.push();
            frame.caller = vm;
            frame.return_ip = ip;
            frame.callee = target;
            frame.base = first;
            frame.value_target = value_stack.size() + 1;
            frame.saved_frame_base = target->frame_base_;
            frame.saved_class = target->current_class_;
            frame.method_class = method_class;
            if (method_class) {
                frame.saved_row = method_class->current_row;
                method_class->current_row = row;
            }
            frame.callee_value = std::move(callee);
            target->frame_base_ = first;
            target->current_class_ = method_class;
            vm = target;
            code = vm->code_;
            ip = code + body;
            base = first;
            goto call_entered;
        } else {
            call_arguments.clear();
            for (std::uint32_t i = first; i < local_stack.size(); ++i) call_arguments.push_back(local_stack[i]);
            local_stack.resize(first);
            value_stack.push(callee.call(call_arguments));
            call_arguments.clear();
        }
        position_stack.pop();
    }
    call_entered:
        KVR_VM_NEXT();
    op_push_argument:
        protect();
        local_stack.reserve(1);
        local_stack.push_unchecked(value_stack.pop());
        KVR_VM_NEXT();
    op_get_value: {
        protect();
        ScriptValue& top = value_stack.top();
        if (top.counts() || !(is_number(top) || top.is_void() || top.class_index() == boolean_index))
            top = top.get_value();
    }
        KVR_VM_NEXT();

    op_invalid:
        protect();
        throw TSError("Internal error: Invalid opcode");
    } catch (const TSError& error) {
        unwind_calls(entry_frames, leave);
        throw VMError(error.what(), fault);
    } catch (...) {
        unwind_calls(entry_frames, leave);
        throw;
    }
#undef KVR_VM_NEXT
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace kvr::script
