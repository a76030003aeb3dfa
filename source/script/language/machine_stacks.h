// The byte-code machine's process-wide stacks, shared by every machine and
// every nested run.
//
// - value_stack: operands, results and temporaries of running instructions.
// - local_stack: the arguments and locals of every active frame, then the
//   arguments gathered for the next call.
// - position_stack: the address of each call instruction in progress that
//   has no call frame (native callees, and every call the execute loop does
//   not take itself), outermost first; after an error it still lists all
//   the calls that led to it, those of the frames left included.
// - call_arguments: the storage of the argument list that call instructions
//   reuse; a native callee holds the list while it runs, so that the calls
//   of scripts it runs fill another.
// - call_frames: the calls from script functions and methods to script
//   functions and methods that the execute loop runs without recursing on
//   the C++ stack; what each must restore when it returns, which also
//   gives its call's position. call_positions() merges the two into one
//   list of positions.
//
// Each stack is a fixed array of 5000 entries allocated with the program;
// pushing never allocates. A push past the capacity throws TSError "stack
// overflow" and writes nothing. Entries above the count are not values: a
// value stack only holds what it counts.
//
// They are defined in one file with the handle tables (machine_state.cpp),
// after them, so that at exit the stacks release what they hold while the
// tables are still whole. Main thread only.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "script/script_value.h"

namespace kvr::script {

class ScriptVM;
class ScriptedClassBase;
struct Step;
struct TranslatedCode;

inline constexpr std::uint32_t machine_stack_capacity = 5000;

[[noreturn]] void throw_stack_overflow();

class ValueStack {
public:
    static constexpr std::uint32_t capacity = machine_stack_capacity;

    constexpr ValueStack() {}
    ~ValueStack() { resize(0); }
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;

    std::uint32_t size() const { return count_; }
    ScriptValue& operator[](std::uint32_t index) { return slots_[index].value; }
    ScriptValue& top() { return slots_[count_ - 1].value; }

    // The entries as an array, for the machine's loop, which keeps the top
    // in a register while it runs and hands the count back (set_size)
    // before anything else may look at the stack.
    ScriptValue* data() { return &slots_[0].value; }
    void set_size(std::uint32_t size) { count_ = size; }

    // Throws "stack overflow" unless `more` entries fit above the count.
    void reserve(std::uint32_t more) const {
        if (more > capacity - count_) [[unlikely]]
            throw_stack_overflow();
    }

    void push(ScriptValue value) {
        reserve(1);
        push_unchecked(std::move(value));
    }
    // The caller made room (reserve, or a pop before).
    void push_unchecked(ScriptValue value) {
        new (&slots_[count_].value) ScriptValue(std::move(value));
        ++count_;
    }
    void push_copy(const ScriptValue& value) {
        reserve(1);
        new (&slots_[count_].value) ScriptValue(value);
        ++count_;
    }

    // The moved-from slot holds void, which needs no release.
    ScriptValue pop() { return std::move(slots_[--count_].value); }
    // Releases the top value. The count drops first, so a release that
    // reaches the machine sees a consistent stack.
    void drop() { slots_[--count_].value.~ScriptValue(); }

    // For a top value that counts nothing (a number, a boolean): it is
    // forgotten, or overwritten, without a release.
    void forget_top() { --count_; }
    void overwrite_top(ScriptValue value) { new (&slots_[count_ - 1].value) ScriptValue(std::move(value)); }

    // Releases the entries above `size`, or pushes void values up to it
    // (throwing "stack overflow" past the capacity).
    void resize(std::uint32_t size) {
        while (count_ > size) drop();
        if (size > count_) {
            reserve(size - count_);
            while (count_ < size) push_unchecked({});
        }
    }

private:
    // Raw room for one value: the stack constructs and destroys it. A slot
    // is exactly a value, so the slots are an array of values.
    union Slot {
        constexpr Slot() : empty() {}
        ~Slot() {}
        char empty;
        ScriptValue value;
    };

    static_assert(sizeof(Slot) == sizeof(ScriptValue));

    std::uint32_t count_ = 0;
    Slot slots_[capacity];
};

class PositionStack {
public:
    // Pushes past this many throw "stack overflow". The room above it takes
    // the positions of the frames an error leaves, which have their own
    // stack of the same capacity.
    static constexpr std::uint32_t capacity = machine_stack_capacity;

    std::uint32_t size() const { return count_; }
    const std::uint8_t* operator[](std::uint32_t index) const { return entries_[index]; }

    void push(const std::uint8_t* position) {
        if (count_ >= capacity) [[unlikely]]
            throw_stack_overflow();
        entries_[count_++] = position;
    }
    // Puts `position` below the entries from `index` up (at the top when
    // `index` is past them).
    void insert(std::uint32_t index, const std::uint8_t* position) {
        if (count_ == room) return;  // cannot happen: see capacity
        if (index > count_) index = count_;
        for (std::uint32_t i = count_; i > index; --i) entries_[i] = entries_[i - 1];
        entries_[index] = position;
        ++count_;
    }
    // Drops the entries from `size` up.
    void truncate(std::uint32_t size) {
        if (size < count_) count_ = size;
    }
    void clear() { count_ = 0; }

private:
    static constexpr std::uint32_t room = 2 * capacity;

    std::uint32_t count_ = 0;
    const std::uint8_t* entries_[room] = {};
};

// One script call in progress inside the execute loop: where it returns
// to and what it must restore. The callee's machine and frame base are the
// loop's while the callee runs, or the next frame's caller's. The frame
// holds one reference to the called value (a function value for a function,
// a method value for a method), which keeps a method's instance alive while
// it runs; `release_callee` lets it go. Two kinds of frame hold nothing: a
// method called on an instance that a local of the caller holds, through the
// instance's own method (`unheld_method`: no code that runs before the call
// returns can reach that local, so the instance outlives the call anyway;
// so too a method that the running method calls on its own instance, which
// the running frame keeps),
// and a function called from a global (`unheld_function`: nothing reads the
// function's entry until the call returns). Most calls are the latter, so
// their frames are the smallest: the method's fields are left unwritten
// (method_class() reads them only for the other kinds).
struct alignas(64) CallFrame {  // a power of two in size: found by a shift
    const Step* return_step;          // the caller's call step
    TranslatedCode* return_code;      // the caller's code (and so its machine)
    ScriptValue* value_target;        // one past the result on the value stack
    ScriptedClassBase* saved_class;   // the callee machine's current class before the call
    std::uint32_t caller_base;        // the caller's frame base
    std::uint32_t callee;             // payload of the held function or method value, or an unheld kind
    std::uint32_t positions_below;    // the position stack's count when the call was made
    std::int32_t saved_row;           // a method: its class's current row before the call
    ScriptedClassBase* method_class_; // a method's class, or null for a held function

    ScriptedClassBase* method_class() const;
};

// The callees of frames that hold no reference (no handle is this large).
inline constexpr std::uint32_t unheld_function = ~0u;
inline constexpr std::uint32_t unheld_method = ~0u - 1;

inline ScriptedClassBase* CallFrame::method_class() const {
    return callee == unheld_function ? nullptr : method_class_;
}

// Lets go of the frame's reference to its callee.
void release_callee(const CallFrame& frame);

// The address of the frame's call instruction, worked out when asked for
// (stack dumps, errors) rather than stored by every call.
const std::uint8_t* call_position(const CallFrame& frame);

class CallFrameStack {
public:
    static constexpr std::uint32_t capacity = machine_stack_capacity;

    constexpr CallFrameStack() {}
    ~CallFrameStack() {
        while (top_ != slots_) release_callee((--top_)->frame);
    }
    CallFrameStack(const CallFrameStack&) = delete;
    CallFrameStack& operator=(const CallFrameStack&) = delete;

    std::uint32_t size() const { return static_cast<std::uint32_t>(top_ - slots_); }
    // Whether a frame fits above the top.
    bool has_room() const { return top_ != slots_ + capacity; }
    // The top's place, which marks a count of frames: the loop compares it
    // with its entry's to know whether a return leaves the run.
    const void* mark() const { return top_; }
    CallFrame& top() { return top_[-1].frame; }
    const CallFrame& operator[](std::uint32_t index) const { return slots_[index].frame; }
    // A new top frame for the caller to fill; the caller made sure the
    // stack is below its capacity (call_frame_limit).
    CallFrame& push_unchecked() { return (top_++)->frame; }
    // Drops the top frame; its callee was let go already.
    void forget_top() { --top_; }
    // The same, given the top frame, whose address the caller holds: no
    // load of the top, which a store through any pointer could have changed.
    void forget(CallFrame& top) { top_ = reinterpret_cast<Slot*>(&top); }

private:
    // Raw room for one frame, as in ValueStack: frames above the top are
    // never touched, so an idle stack costs no pages, not even at exit.
    union Slot {
        constexpr Slot() : empty() {}
        char empty;
        CallFrame frame;
    };

    // One past the top frame: a call and a return move it, with no count
    // to scale.
    Slot* top_ = slots_;
    Slot slots_[capacity];
};

// The positions of the calls in progress, outermost first: the position
// stack's entries with those of the call frames among them, each where its
// call was made.
std::vector<const std::uint8_t*> call_positions();

extern ValueStack value_stack;
extern ValueStack local_stack;
extern PositionStack position_stack;
extern ArgumentList call_arguments;
extern CallFrameStack call_frames;

}  // namespace kvr::script
