// The process-wide state of compiled programs, in one file so that its exit
// order is fixed: objects of one file are destroyed in the reverse order of
// their definitions, so the machine's stacks and argument list release their
// values first, while the handle tables those values point into are whole.
#include <algorithm>

#include "script/language/handle_table.h"
#include "script/language/machine_code.h"
#include "script/language/machine_stacks.h"
#include "script/language/script_vm.h"
#include "script/language/script_vm_local.h"

namespace kvr::script {

// Constant-initialised: no static initialiser can run before them.
constinit ProgramTable program_table;
constinit MethodTable method_table;
constinit InstanceValueTable instance_value_table;

constinit ValueStack value_stack;
constinit ValueStack local_stack;
constinit PositionStack position_stack;
constinit ArgumentList call_arguments;
constinit CallFrameStack call_frames;

static_assert(call_frame_capacity == CallFrameStack::capacity);

#if defined(TORVAN_INSTRUCTION_BUDGET)
std::uint64_t instruction_budget = ~std::uint64_t{0};
#endif

void release_callee(const CallFrame& frame) {
    if (frame.callee == unheld_function || frame.callee == unheld_method) return;
    if (frame.method_class()) {
        ScriptVM::ClassMethod::uncount(frame.callee);
    } else {
        ProgramValueClass::uncount(frame.callee);
    }
}

const std::uint8_t* call_position(const CallFrame& frame) {
    return frame.return_code->machine->code() + frame.return_step->fault - 1;
}

std::vector<const std::uint8_t*> call_positions() {
    std::vector<const std::uint8_t*> positions;
    positions.reserve(position_stack.size() + call_frames.size());
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < call_frames.size(); ++i) {
        // A frame may count entries that native code cleared since.
        const std::uint32_t below = std::min(call_frames[i].positions_below, position_stack.size());
        for (; next < below; ++next) positions.push_back(position_stack[next]);
        positions.push_back(call_position(call_frames[i]));
    }
    for (; next < position_stack.size(); ++next) positions.push_back(position_stack[next]);
    return positions;
}

void throw_stack_overflow() { throw TSError("stack overflow"); }

}  // namespace kvr::script
