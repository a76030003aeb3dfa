// Byte code into the machine's steps (machine_code.h).
//
// A work list of byte-code offsets: each is translated instruction after
// instruction until the code leaves it for good (end, jump, an invalid
// instruction) or reaches an offset translated already, which it then jumps
// to. Jump targets and the continuations of fused steps are recorded as
// offsets, added to the work list, and resolved once it is empty. A jump to
// a jump goes to where that one goes, and a jump to end ends: a jump
// cannot fail, so no error position changes.
#include <cassert>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "script/language/machine_code.h"
#include "script/language/operands.h"
#include "script/script_value.h"

namespace kvr::script {

namespace {

// One instruction as it stands in the code.
struct Instruction {
    Opcode op = Opcode::end;
    bool valid = false;        // a known opcode whose operands end inside the code
    std::uint32_t offset = 0;  // of the opcode byte
    std::uint32_t next = 0;    // of the instruction after it
    std::uint32_t operand = 0; // u8, u16, u32 and f32 operands
    std::uint32_t text = 0;    // offset of a name or text operand
};

class Translator {
public:
    Translator(const std::uint8_t* code, std::uint32_t size, bool fuse) : code_(code), size_(size), fuse_(fuse) {}

    TranslatedCode run(std::uint32_t entry) {
        if (fuse_) find_local_depths(entry);
        work_.push_back(entry);
        while (!work_.empty()) {
            const std::uint32_t offset = work_.back();
            work_.pop_back();
            if (!placed_.contains(offset)) translate_from(offset);
        }
        // Targets are counted from the step that jumps.
        for (const Patch& patch : patches_)
            result_.steps[patch.step].*patch.field = placed_.at(patch.target) - patch.step;
        // A call step with a list of arguments shares its call step's cache.
        for (const std::uint32_t at : listed_calls_) {
            Step& fused = result_.steps[at];
            assert(result_.steps[at + fused.plain].op == StepOp::call);
            fused.d = result_.steps[at + fused.plain].d;
        }
        test_at_foot();
        // The entry was translated first, so it is step 0.
        return std::move(result_);
    }

private:
    struct Patch {
        std::uint32_t step;
        std::uint32_t Step::*field;
        std::uint32_t target;  // byte-code offset
    };

    // The local stack's depth above the frame base before each instruction
    // reachable from the entry, where every path to it gives the same one
    // (unknown at the entry, which takes any number of arguments, until a
    // set_locals); and the targets of the jumps. Fused steps read locals
    // below a known depth without a look at the stack's count, and a
    // set_locals to the depth it finds is no step at all.
    static constexpr std::int32_t unknown_depth = -1;

    void find_local_depths(std::uint32_t entry) {
        std::vector<std::uint32_t> work;
        auto reach = [&](std::uint32_t offset, std::int32_t depth) {
            const auto [found, fresh] = depths_.try_emplace(offset, depth);
            if (fresh) {
                work.push_back(offset);
            } else if (found->second != depth && found->second != unknown_depth) {
                found->second = unknown_depth;
                work.push_back(offset);
            }
        };
        reach(entry, unknown_depth);
        while (!work.empty()) {
            const Instruction in = decode(work.back());
            work.pop_back();
            if (!in.valid) continue;
            const std::int32_t depth = depths_.at(in.offset);
            std::int32_t after = depth;
            switch (in.op) {
                case Opcode::end:
                    continue;
                case Opcode::jump:
                    jump_targets_.insert(in.operand);
                    reach(in.operand, depth);
                    continue;
                case Opcode::jump_if_true:
                case Opcode::jump_if_false:
                    jump_targets_.insert(in.operand);
                    reach(in.operand, depth);
                    break;
                case Opcode::set_locals:
                    after = static_cast<std::int32_t>(in.operand);
                    break;
                case Opcode::push_argument:
                    // A loop of pushes meets itself with another depth: unknown.
                    after = depth == unknown_depth ? unknown_depth : depth + 1;
                    break;
                case Opcode::call:
                    after = depth == unknown_depth || depth < static_cast<std::int32_t>(in.operand)
                                ? unknown_depth
                                : depth - static_cast<std::int32_t>(in.operand);
                    break;
                default:
                    break;
            }
            reach(in.next, after);
        }
    }

    std::int32_t local_depth(std::uint32_t offset) const {
        const auto found = depths_.find(offset);
        return found == depths_.end() ? unknown_depth : found->second;
    }
    // Whether local `index` lies in the frame before the instruction at
    // `offset` whatever path led there.
    bool local_known(std::uint32_t offset, std::uint32_t index) const {
        return static_cast<std::int64_t>(index) < local_depth(offset);
    }
    // A set_locals that finds the depth it sets.
    bool changes_nothing(const Instruction& in) const {
        return fuse_ && in.valid && in.op == Opcode::set_locals &&
               local_depth(in.offset) == static_cast<std::int32_t>(in.operand);
    }

    static bool is_fused_test(StepOp op) {
        return (op >= StepOp::if_less_local_number && op <= StepOp::if_equal_local_local) ||
               op == StepOp::if_local;
    }

    // Each jump to a fused test becomes a copy of the test (machine_code.h),
    // with its targets, which count from the step, moved by the distance.
    // A stop request still meets the copy's jump back into the loop. The
    // copy keeps the jump's position for the error of a stop request.
    void test_at_foot() {
        std::vector<Step>& steps = result_.steps;
        for (std::uint32_t at = 0; at < steps.size(); ++at) {
            if (steps[at].op != StepOp::jump) continue;
            const std::uint32_t distance = steps[at].c;
            const Step& test = steps[at + distance];
            if (!is_fused_test(test.op)) continue;
            Step copy = test;
            copy.d += distance;
            copy.e += distance;
            copy.plain = distance;
            copy.fault = steps[at].fault;
            steps[at] = copy;
        }
    }

    Instruction decode(std::uint32_t offset) const {
        Instruction in;
        in.offset = offset;
        if (offset >= size_ || !is_valid_opcode(code_[offset])) return in;
        in.op = static_cast<Opcode>(code_[offset]);
        const std::uint32_t first = offset + 1;
        const std::uint32_t room = size_ - first;
        std::uint32_t bytes = 0;
        switch (info(in.op).operands) {
            case Operands::none:
                break;
            case Operands::u8:
                if (room < 1) return in;
                in.operand = code_[first];
                bytes = 1;
                break;
            case Operands::u16:
                if (room < 2) return in;
                in.operand = read_u16(code_ + first);
                bytes = 2;
                break;
            case Operands::offset:
            case Operands::f32:
                if (room < 4) return in;
                in.operand = read_u32(code_ + first);
                bytes = 4;
                break;
            case Operands::name:
            case Operands::string: {
                const std::uint32_t text = text_bytes(first, info(in.op).operands == Operands::name);
                if (text == 0) return in;
                in.text = first;
                bytes = text;
                break;
            }
            case Operands::offset_name: {
                if (room < 4) return in;
                in.operand = read_u32(code_ + first);
                const std::uint32_t text = text_bytes(first + 4, true);
                if (text == 0) return in;
                in.text = first + 4;
                bytes = 4 + text;
                break;
            }
            case Operands::invalid:
                return in;
        }
        in.valid = true;
        in.next = first + bytes;
        return in;
    }

    // The bytes of the name or text operand at `at`, in either form of a
    // name; 0 when it does not end inside the code.
    std::uint32_t text_bytes(std::uint32_t at, bool name) const {
        if (at >= size_) return 0;
        const std::uint32_t room = size_ - at;
        if (name && is_interned_name(code_ + at)) {
            if (room < min_text_operand_size) return 0;
            const std::uint32_t bytes = interned_name_size(code_ + at);
            return bytes >= min_text_operand_size && bytes <= room ? bytes : 0;
        }
        std::uint32_t length = 0;
        while (length < room && code_[at + length] != 0) ++length;
        if (length == room) return 0;
        const std::uint32_t bytes = text_operand_size(length);
        return bytes <= room ? bytes : 0;
    }

    // Where a jump to `offset` really goes: through jumps, a few of them.
    std::uint32_t jump_destination(std::uint32_t offset) const {
        for (int hops = 0; hops < 8; ++hops) {
            const Instruction in = decode(offset);
            if (!in.valid || in.op != Opcode::jump) break;
            offset = in.operand;
        }
        return offset;
    }

    void target(std::uint32_t step, std::uint32_t Step::*field, std::uint32_t offset) {
        const std::uint32_t destination = jump_destination(offset);
        patches_.push_back({step, field, destination});
        work_.push_back(destination);
    }

    std::uint32_t emit(const Step& step) {
        result_.steps.push_back(step);
        return static_cast<std::uint32_t>(result_.steps.size() - 1);
    }

    std::uint32_t new_member_cache() {
        result_.member_caches.emplace_back();
        return static_cast<std::uint32_t>(result_.member_caches.size() - 1);
    }

    // The plain step of one instruction; false when the code does not go on
    // after it.
    bool emit_plain(const Instruction& in) {
        placed_.try_emplace(in.offset, static_cast<std::uint32_t>(result_.steps.size()));
        if (!in.valid) {
            emit({.op = StepOp::invalid, .fault = in.offset + 1});
            return false;
        }
        Step step{.op = static_cast<StepOp>(in.op), .fault = in.offset + 1};
        switch (in.op) {
            case Opcode::end:
                emit(step);
                return false;
            case Opcode::jump: {
                const std::uint32_t destination = jump_destination(in.operand);
                const Instruction there = decode(destination);
                if (there.valid && there.op == Opcode::end) {
                    emit({.op = StepOp::end, .fault = there.offset + 1});
                } else {
                    target(emit(step), &Step::c, destination);
                }
                return false;
            }
            case Opcode::jump_if_true:
            case Opcode::jump_if_false: {
                // c: where it jumps; d: where it goes on otherwise.
                const std::uint32_t at = emit(step);
                target(at, &Step::c, in.operand);
                target(at, &Step::d, in.next);
                return true;
            }
            case Opcode::import:
            case Opcode::get_member:
                // The error position is past the name.
                step.fault = in.next;
                step.c = in.text;
                if (in.op == Opcode::get_member) step.d = new_member_cache();
                break;
            case Opcode::declare_variable:
            case Opcode::begin_class:
            case Opcode::push_string:
                step.c = in.text;
                break;
            case Opcode::declare_function:
                step.c = in.operand;
                step.d = in.text;
                break;
            case Opcode::set_locals:
            case Opcode::push_local:
            case Opcode::push_local_ref:
            case Opcode::push_member:
            case Opcode::push_member_ref:
                step.a = static_cast<std::uint8_t>(in.operand);
                break;
            case Opcode::call:
                step.a = static_cast<std::uint8_t>(in.operand);
                result_.call_caches.emplace_back();
                step.d = static_cast<std::uint32_t>(result_.call_caches.size() - 1);
                break;
            default:
                step.c = in.operand;
                break;
        }
        emit(step);
        return true;
    }

    static bool is_comparison(Opcode op) { return op >= Opcode::less && op <= Opcode::not_equal; }

    // Sets the fused step of comparison `op` of local a with number c (or
    // local b); answers whether the step tests the negation (less_equal is
    // not b < a, greater_equal not a < b, not_equal not equal), so that its
    // targets are swapped.
    static bool comparison_shape(Opcode op, bool number, Step& fused) {
        const bool b_less_a = op == Opcode::greater || op == Opcode::less_equal;
        const bool equality = op == Opcode::equal || op == Opcode::not_equal;
        if (equality) {
            fused.op = number ? StepOp::if_equal_local_number : StepOp::if_equal_local_local;
        } else if (!b_less_a) {
            fused.op = number ? StepOp::if_less_local_number : StepOp::if_less_local_local;
        } else if (number) {
            fused.op = StepOp::if_greater_local_number;
        } else {
            // b < a of two locals is a < b with the locals swapped.
            std::swap(fused.a, fused.b);
            fused.op = StepOp::if_less_local_local;
        }
        return op == Opcode::less_equal || op == Opcode::greater_equal || op == Opcode::not_equal;
    }

    // The same for a comparison whose left operand is on the value stack:
    // `less` is the first of the three steps of its kind (less, greater,
    // equal).
    static bool top_comparison_shape(Opcode op, StepOp less, Step& fused) {
        const bool b_less_a = op == Opcode::greater || op == Opcode::less_equal;
        const bool equality = op == Opcode::equal || op == Opcode::not_equal;
        fused.op = static_cast<StepOp>(static_cast<std::uint8_t>(less) + (equality ? 2 : b_less_a ? 1 : 0));
        fused.kind = static_cast<std::uint8_t>(op);
        return op == Opcode::less_equal || op == Opcode::greater_equal || op == Opcode::not_equal;
    }
    static bool is_conditional_jump(const Instruction& in) {
        return in.valid && (in.op == Opcode::jump_if_true || in.op == Opcode::jump_if_false);
    }

    // On two numbers number_add is add, and so on.
    static Opcode plain_arithmetic(Opcode op) {
        switch (op) {
            case Opcode::number_add:
                return Opcode::add;
            case Opcode::number_subtract:
                return Opcode::subtract;
            case Opcode::number_multiply:
                return Opcode::multiply;
            case Opcode::number_divide:
                return Opcode::divide;
            default:
                return op;
        }
    }

    static StepOp arithmetic_step(Opcode op, bool number) {
        switch (op) {
            case Opcode::add:
            case Opcode::number_add:
                return number ? StepOp::add_local_number : StepOp::add_local_local;
            case Opcode::subtract:
            case Opcode::number_subtract:
                return number ? StepOp::subtract_local_number : StepOp::subtract_local_local;
            case Opcode::multiply:
            case Opcode::number_multiply:
                return number ? StepOp::multiply_local_number : StepOp::multiply_local_local;
            default:
                return number ? StepOp::calculate_local_number : StepOp::calculate_local_local;
        }
    }
    static bool is_arithmetic(Opcode op) {
        return (op >= Opcode::add && op <= Opcode::modulo) || (op >= Opcode::number_add && op <= Opcode::number_divide);
    }

    // Emits a fused step for the sequence that starts with `first`, and
    // after it the plain steps of the sequence; false, and nothing emitted,
    // when no sequence starts there. `next` is the instruction after it.
    // `x := y <op> z` into a local or a member x, with y a local or member
    // and z a number or a local (or, into a member, a member): the steps of
    // assign_local_number and its four kin, without their plain steps;
    // false when the code is none.
    bool compound_assignment(const Instruction& first, std::vector<Instruction>& sequence, Step& fused) const {
        const bool to_local = first.op == Opcode::push_local_ref;
        const Instruction second = decode(first.next);
        if (!second.valid || second.op != (to_local ? Opcode::push_local : Opcode::push_member)) return false;
        const Instruction third = decode(second.next);
        const bool member = !to_local && third.op == Opcode::push_member;
        if (!third.valid || (third.op != Opcode::push_number && third.op != Opcode::push_local && !member))
            return false;
        const Instruction fourth = decode(third.next);
        if (!fourth.valid || !is_arithmetic(fourth.op)) return false;
        const Instruction fifth = decode(fourth.next);
        if (!fifth.valid || fifth.op != Opcode::assign) return false;
        sequence = {first, second, third, fourth, fifth};
        const bool number = third.op == Opcode::push_number;
        fused.op = to_local ? (number ? StepOp::assign_local_number : StepOp::assign_local_local)
                            : (number   ? StepOp::assign_member_number
                               : member ? StepOp::assign_member_member
                                        : StepOp::assign_member_local);
        fused.e = first.operand;
        fused.a = static_cast<std::uint8_t>(second.operand);
        if (number) {
            fused.c = third.operand;
        } else {
            fused.b = static_cast<std::uint8_t>(third.operand);
        }
        fused.kind = static_cast<std::uint8_t>(plain_arithmetic(fourth.op));
        // A counter's step (`i := i + 1`) has a step of its own.
        if (fused.op == StepOp::assign_local_number && fused.e == fused.a && fused.kind == static_cast<std::uint8_t>(Opcode::add))
            fused.op = StepOp::add_to_local;
        return true;
    }

    // Whether an instruction may stand in the y of `x := x <op> y` whose
    // steps run before x is read: it cannot change a local, nor take a
    // reference that could, nor leave the straight code.
    static bool leaves_locals_alone(Opcode op) {
        switch (op) {
            case Opcode::push_number:
            case Opcode::push_string:
            case Opcode::push_true:
            case Opcode::push_false:
            case Opcode::push_void:
            case Opcode::push_this:
            case Opcode::push_global:
            case Opcode::push_member:
            case Opcode::push_local:
            case Opcode::to_number:
            case Opcode::to_string:
            case Opcode::to_boolean:
            case Opcode::negate:
            case Opcode::get_member:
            case Opcode::get_value:
            case Opcode::push_argument:
            case Opcode::call:
                return true;
            default:
                return is_arithmetic(op) || is_comparison(op);
        }
    }

    // `push_local_ref x, push_local x, y..., <op>, assign` (x := x <op> y),
    // with x known to be in the frame and y as leaves_locals_alone allows:
    // the reference and x are not pushed, and <op> is marked for the step
    // that stores into x (assign_local_top). A y that ends with a number or
    // a local is the compound assignment's, and another fused sequence
    // could take <op> into itself.
    bool defer_assignment(const Instruction& first, const Instruction& second) {
        if (!local_known(first.offset, first.operand) || jump_targets_.contains(second.offset)) return false;
        std::int32_t depth = 0;  // values y has pushed
        Instruction in = decode(second.next);
        Opcode last = Opcode::end;
        for (int count = 0;; ++count) {
            // x stays in the frame throughout: no call in y takes it as an argument.
            if (count == 64 || !in.valid || jump_targets_.contains(in.offset) || placed_.contains(in.offset) ||
                !local_known(in.offset, first.operand))
                return false;
            if (depth == 1 && is_arithmetic(in.op)) break;
            if (!leaves_locals_alone(in.op)) return false;
            depth += info(in.op).pushes - info(in.op).pops;
            // An argument may take y's value so far; nothing may take x.
            if (depth < 1 && !(depth == 0 && in.op == Opcode::push_argument)) return false;
            last = in.op;
            in = decode(in.next);
        }
        if (last == Opcode::end || last == Opcode::push_number || last == Opcode::push_local) return false;
        const Instruction assign = decode(in.next);
        if (!assign.valid || assign.op != Opcode::assign || jump_targets_.contains(assign.offset)) return false;
        const auto at = static_cast<std::uint32_t>(result_.steps.size());
        placed_.emplace(first.offset, at);
        placed_.emplace(second.offset, at);
        deferred_.emplace(in.offset, static_cast<std::uint8_t>(first.operand));
        return true;
    }

    // The step of a marked <op> (defer_assignment), then the plain steps of
    // <op> and assign; false when `in` is none.
    bool place_deferred(const Instruction& in, Instruction& next) {
        const auto found = deferred_.find(in.offset);
        if (found == deferred_.end()) return false;
        const Instruction assign = decode(in.next);
        // A sum, the most frequent, has a step of its own, which need not
        // look at its kind.
        const Opcode kind = plain_arithmetic(in.op);
        const std::uint32_t at = emit({.op = kind == Opcode::add ? StepOp::add_local_top : StepOp::assign_local_top,
                                       .a = found->second,
                                       .kind = static_cast<std::uint8_t>(kind),
                                       .fault = in.offset + 1});
        placed_.emplace(in.offset, at);
        emit_plain(in);
        emit_plain(assign);
        next = decode(assign.next);
        return true;
    }

    bool fuse(const Instruction& first, Instruction& next) {
        if (!fuse_ || !first.valid) return false;
        std::vector<Instruction> sequence;
        Step fused{.fault = first.offset + 1};
        bool negated = false;
        if (first.op == Opcode::push_local_ref || first.op == Opcode::push_member_ref) {
            if (compound_assignment(first, sequence, fused)) return place_fused(fused, sequence, false, next);
            if (first.op != Opcode::push_local_ref) return false;
            const Instruction second = decode(first.next);
            if (local_store(first, second, fused))
                return place_fused(fused, {first, second, decode(second.next)}, false, next);
            if (!second.valid || second.op != Opcode::push_local || second.operand != first.operand) return false;
            if (defer_assignment(first, second)) {
                next = decode(second.next);
                return true;
            }
            fused.op = StepOp::ref_and_local;
            fused.a = static_cast<std::uint8_t>(first.operand);
            return place_fused(fused, {first, second}, false, next);
        }
        if (first.op == Opcode::push_global)
            return global_function_call(first, next) || listed_global_call(first, next);
        if (first.op == Opcode::push_member) return own_method_call(first, next);
        if (is_arithmetic(first.op)) {
            const Instruction second = decode(first.next);
            if (!second.valid || second.op != Opcode::assign) return false;
            fused.op = StepOp::calculate_assign;
            fused.kind = static_cast<std::uint8_t>(plain_arithmetic(first.op));
            return place_fused(fused, {first, second}, false, next);
        }
        if (is_comparison(first.op)) {
            const Instruction second = decode(first.next);
            if (!is_conditional_jump(second)) return false;
            const bool swapped = top_comparison_shape(first.op, StepOp::if_less_top_top, fused);
            return place_fused(fused, {first, second}, swapped, next);
        }
        if (first.op != Opcode::push_local && first.op != Opcode::push_number) return false;
        const Instruction second = decode(first.next);
        if (!second.valid) return false;
        sequence = {first, second};
        fused.a = static_cast<std::uint8_t>(first.operand);
        if (is_comparison(second.op)) {
            // The left operand lies on the stack already.
            const Instruction third = decode(second.next);
            if (!is_conditional_jump(third)) return false;
            sequence.push_back(third);
            fused.c = first.operand;
            negated = top_comparison_shape(
                second.op,
                first.op == Opcode::push_number ? StepOp::if_less_top_number : StepOp::if_less_top_local,
                fused);
        } else if (first.op == Opcode::push_local && is_conditional_jump(second)) {
            fused.op = StepOp::if_local;
        } else if (second.op == Opcode::push_argument) {
            fused.op = first.op == Opcode::push_local ? StepOp::argument_local : StepOp::argument_number;
            fused.c = first.operand;
        } else if (first.op == Opcode::push_number && is_arithmetic(second.op)) {
            fused.kind = static_cast<std::uint8_t>(plain_arithmetic(second.op));
            // The remainder (`i % 7`, frequent in loops) has a step of its own.
            fused.op =
                second.op == Opcode::modulo ? StepOp::remainder_top_number : StepOp::calculate_top_number;
            fused.c = first.operand;
        } else if (first.op != Opcode::push_local) {
            return false;
        } else if (second.op == Opcode::get_member) {
            if (local_method_call(first, second, next)) return true;
            fused.op = StepOp::local_member;
            fused.c = second.text;
            fused.e = new_member_cache();
        } else if (second.op == Opcode::push_number || second.op == Opcode::push_local) {
            const Instruction third = decode(second.next);
            if (!third.valid || !(is_comparison(third.op) || is_arithmetic(third.op))) return false;
            sequence.push_back(third);
            const bool number = second.op == Opcode::push_number;
            if (number) {
                fused.c = second.operand;
            } else {
                fused.b = static_cast<std::uint8_t>(second.operand);
            }
            fused.kind = static_cast<std::uint8_t>(is_comparison(third.op) ? third.op : plain_arithmetic(third.op));
            if (is_comparison(third.op)) {
                const Instruction fourth = decode(third.next);
                if (!fourth.valid || (fourth.op != Opcode::jump_if_true && fourth.op != Opcode::jump_if_false))
                    return false;
                sequence.push_back(fourth);
                negated = comparison_shape(third.op, number, fused);
            } else {
                fused.op = arithmetic_step(third.op, number);
                // A result that becomes the next argument goes there at once.
                const Instruction fourth = decode(third.next);
                if (fourth.valid && fourth.op == Opcode::push_argument) {
                    sequence.push_back(fourth);
                    fused.e = 1;
                }
            }
        } else {
            return false;
        }
        return place_fused(fused, sequence, negated, next);
    }

    // `push_local_ref e, <push_local a | push_number c | push_true |
    // push_false>, assign` with a other than e: copy_local or set_local;
    // false when the code is none.
    bool local_store(const Instruction& first, const Instruction& second, Step& fused) const {
        if (!second.valid) return false;
        const Instruction third = decode(second.next);
        if (!third.valid || third.op != Opcode::assign) return false;
        fused.e = first.operand;
        switch (second.op) {
            case Opcode::push_local:
                if (second.operand == first.operand) return false;
                fused.op = StepOp::copy_local;
                fused.a = static_cast<std::uint8_t>(second.operand);
                return true;
            case Opcode::push_number:
                fused.op = StepOp::set_local;
                fused.kind = static_cast<std::uint8_t>(detail::number_class_index);
                fused.c = second.operand;
                return true;
            case Opcode::push_true:
            case Opcode::push_false:
                fused.op = StepOp::set_local;
                fused.kind = static_cast<std::uint8_t>(detail::boolean_class_index);
                fused.c = second.op == Opcode::push_true ? 1 : 0;
                return true;
            default:
                return false;
        }
    }

    // `push_local a, get_member name, [push_local b | push_number c,
    // push_argument], call` (a.name(), a.name(b), a.name(c)), with its locals
    // known to be in the frame and entered only at its start: the
    // call_local_method step, then the steps the sequence takes without it,
    // whose member and call caches the step shares. False, and nothing
    // emitted, when the code is none.
    bool local_method_call(const Instruction& first, const Instruction& second, Instruction& next) {
        if (!local_known(first.offset, first.operand)) return false;
        Step fused{.op = StepOp::call_local_method, .a = static_cast<std::uint8_t>(first.operand),
                   .fault = first.offset + 1};
        std::vector<Instruction> sequence{first, second};
        Instruction in = decode(second.next);
        if (in.valid && (in.op == Opcode::push_local || in.op == Opcode::push_number)) {
            const Instruction push = decode(in.next);
            if (!push.valid || push.op != Opcode::push_argument)
                return listed_method_call(first, second, next);
            if (in.op == Opcode::push_local) {
                if (!local_known(in.offset, in.operand)) return listed_method_call(first, second, next);
                fused.kind = 1;
                fused.b = static_cast<std::uint8_t>(in.operand);
            } else {
                fused.kind = 2;
                fused.c = in.operand;
            }
            sequence.push_back(in);
            sequence.push_back(push);
            in = decode(push.next);
        }
        if (!in.valid || in.op != Opcode::call || in.operand != (fused.kind == 0 ? 0u : 1u))
            return listed_method_call(first, second, next);
        sequence.push_back(in);
        if (!entered_at_start(sequence)) return false;
        const std::uint32_t at = emit(fused);
        placed_.emplace(first.offset, at);
        // The member step and its plain steps, as fuse() makes them.
        const std::uint32_t member_cache = new_member_cache();
        emit({.op = StepOp::local_member, .a = fused.a, .c = second.text, .e = member_cache, .fault = first.offset + 1});
        emit_plain(first);
        emit_plain(second);
        if (fused.kind != 0) {
            const Instruction& push = sequence[2];
            placed_.emplace(push.offset, emit({.op = fused.kind == 1 ? StepOp::argument_local : StepOp::argument_number,
                                               .a = static_cast<std::uint8_t>(push.operand),
                                               .c = push.operand,
                                               .fault = push.offset + 1}));
            emit_plain(push);
            emit_plain(sequence[3]);
        }
        const auto call = static_cast<std::uint32_t>(result_.steps.size());
        emit_plain(sequence.back());
        assert(call - at == call_local_method_length(fused.kind));
        result_.steps[at].e = member_cache;
        result_.steps[at].d = result_.steps[call].d;
        next = decode(sequence.back().next);
        return true;
    }

    // Whether none of the sequence's instructions but the first is entered
    // from elsewhere, nor translated already.
    bool entered_at_start(const std::vector<Instruction>& sequence) const {
        for (const Instruction& part : sequence) {
            if (placed_.contains(part.offset)) return false;
            if (part.offset != sequence.front().offset && jump_targets_.contains(part.offset)) return false;
        }
        return true;
    }

    // `push_global c, [push_local a | push_number e | push_local a,
    // push_number e, <+ - *>, push_argument], call` (c(), c(a), c(e),
    // c(a <op> e)), with its local known to be in the frame and entered only
    // at its start: the call_global_function step, then the steps the
    // sequence takes without it, whose call cache the step shares. False,
    // and nothing emitted, when the code is none.
    bool global_function_call(const Instruction& first, Instruction& next) {
        Step fused{.op = StepOp::call_global_function, .c = first.operand, .fault = first.offset + 1};
        std::vector<Instruction> sequence{first};
        Instruction in = decode(first.next);
        if (in.valid && (in.op == Opcode::push_local || in.op == Opcode::push_number)) {
            if (in.op == Opcode::push_local && !local_known(in.offset, in.operand)) return false;
            const Instruction second = decode(in.next);
            if (!second.valid) return false;
            if (second.op == Opcode::push_argument) {
                fused.kind = in.op == Opcode::push_local ? 1 : 2;
                sequence.insert(sequence.end(), {in, second});
            } else if (in.op == Opcode::push_local && second.op == Opcode::push_number) {
                const Instruction third = decode(second.next);
                const Opcode op = plain_arithmetic(third.op);
                if (!third.valid || (op != Opcode::add && op != Opcode::subtract && op != Opcode::multiply)) return false;
                const Instruction fourth = decode(third.next);
                if (!fourth.valid || fourth.op != Opcode::push_argument) return false;
                fused.kind = 3;
                fused.b = static_cast<std::uint8_t>(op);
                fused.e = second.operand;
                sequence.insert(sequence.end(), {in, second, third, fourth});
            } else {
                return false;
            }
            if (in.op == Opcode::push_local) {
                fused.a = static_cast<std::uint8_t>(in.operand);
            } else {
                fused.e = in.operand;
            }
            in = decode(sequence.back().next);
        }
        if (!in.valid || in.op != Opcode::call || in.operand != (fused.kind == 0 ? 0u : 1u)) return false;
        sequence.push_back(in);
        if (!entered_at_start(sequence)) return false;
        const std::uint32_t at = emit(fused);
        placed_.emplace(first.offset, at);
        emit_plain(first);
        if (fused.kind != 0) {
            // The argument's step as fuse() makes it, and its plain steps.
            const Instruction& push = sequence[1];
            Step argument{.a = static_cast<std::uint8_t>(push.operand), .c = push.operand, .fault = push.offset + 1};
            if (fused.kind == 3) {
                argument.op = arithmetic_step(sequence[3].op, true);
                argument.kind = fused.b;
                argument.c = fused.e;
                argument.e = 1;
            } else {
                argument.op = fused.kind == 1 ? StepOp::argument_local : StepOp::argument_number;
            }
            placed_.emplace(push.offset, emit(argument));
            for (std::size_t i = 1; i + 1 < sequence.size(); ++i) emit_plain(sequence[i]);
        }
        const auto call = static_cast<std::uint32_t>(result_.steps.size());
        emit_plain(sequence.back());
        assert(call - at == call_global_function_length(fused.kind));
        result_.steps[at].d = result_.steps[call].d;
        next = decode(sequence.back().next);
        return true;
    }

    // One argument of a list at `in` (its instructions up to and including
    // its push_argument) as a recipe, `in` then the instruction after it;
    // false when it is none of the recipes' shapes.
    bool argument_recipe(Instruction& in, ArgumentRecipe& recipe, std::vector<Instruction>& sequence) const {
        if (!in.valid || (in.op != Opcode::push_local && in.op != Opcode::push_number)) return false;
        if (in.op == Opcode::push_local && !local_known(in.offset, in.operand)) return false;
        const Instruction second = decode(in.next);
        if (!second.valid) return false;
        if (second.op == Opcode::push_argument) {
            recipe.shape =
                in.op == Opcode::push_local ? ArgumentRecipe::Shape::local : ArgumentRecipe::Shape::number;
            recipe.a = static_cast<std::uint8_t>(in.operand);
            recipe.number = in.operand;
            sequence.insert(sequence.end(), {in, second});
            in = decode(second.next);
            return true;
        }
        if (in.op != Opcode::push_local) return false;
        recipe.a = static_cast<std::uint8_t>(in.operand);
        if (second.op == Opcode::push_number) {
            recipe.shape = ArgumentRecipe::Shape::local_number;
            recipe.number = second.operand;
        } else if (second.op == Opcode::push_local && local_known(second.offset, second.operand)) {
            recipe.shape = ArgumentRecipe::Shape::local_local;
            recipe.b = static_cast<std::uint8_t>(second.operand);
        } else {
            return false;
        }
        const Instruction third = decode(second.next);
        if (!third.valid || !is_arithmetic(third.op)) return false;
        recipe.op = static_cast<std::uint8_t>(plain_arithmetic(third.op));
        const Instruction fourth = decode(third.next);
        if (!fourth.valid || fourth.op != Opcode::push_argument) return false;
        sequence.insert(sequence.end(), {in, second, third, fourth});
        in = decode(fourth.next);
        return true;
    }

    // The arguments from `in` to a call that takes exactly them, as
    // recipes; false when one is none or another instruction comes first.
    // `sequence` gains their instructions and the call.
    bool argument_list(Instruction in, std::vector<ArgumentRecipe>& recipes,
                       std::vector<Instruction>& sequence) const {
        // A call takes at most 255 arguments (its operand is a byte).
        while (in.valid && in.op != Opcode::call && recipes.size() < 255) {
            ArgumentRecipe recipe;
            if (!argument_recipe(in, recipe, sequence)) return false;
            recipes.push_back(recipe);
        }
        if (!in.valid || in.op != Opcode::call || in.operand != recipes.size()) return false;
        sequence.push_back(in);
        return entered_at_start(sequence);
    }

    // Emits a call step with a list of arguments for the sequence from
    // `head` (the instructions before the arguments, whose steps `emit_head`
    // emits after it): its recipes, and a patch that tells it where the call
    // step falls once the arguments' steps are made. The code goes on with
    // the arguments, translated as they would be without the step.
    void place_listed_call(Step fused, std::uint32_t Step::*first_recipe,
                           const std::vector<ArgumentRecipe>& recipes, const Instruction& head,
                           const Instruction& call, const std::function<void()>& emit_head,
                           Instruction& next) {
        fused.*first_recipe = static_cast<std::uint32_t>(result_.arguments.size());
        result_.arguments.insert(result_.arguments.end(), recipes.begin(), recipes.end());
        const std::uint32_t at = emit(fused);
        placed_.emplace(head.offset, at);
        emit_head();
        patches_.push_back({at, &Step::plain, call.offset});
        listed_calls_.push_back(at);
        next = decode(head.next);
    }

    // `push_global c, arguments..., call`: call_function_arguments.
    bool listed_global_call(const Instruction& first, Instruction& next) {
        std::vector<ArgumentRecipe> recipes;
        std::vector<Instruction> sequence{first};
        if (!argument_list(decode(first.next), recipes, sequence)) return false;
        const Step fused{.op = StepOp::call_function_arguments,
                         .a = static_cast<std::uint8_t>(recipes.size()),
                         .c = first.operand,
                         .fault = first.offset + 1};
        place_listed_call(
            fused, &Step::e, recipes, first, sequence.back(), [&] { emit_plain(first); }, next);
        return true;
    }

    // `push_local a, get_member name, arguments..., call`, where
    // local_method_call takes none: call_method_arguments, then the member
    // step as fuse() makes it.
    bool listed_method_call(const Instruction& first, const Instruction& second, Instruction& next) {
        std::vector<ArgumentRecipe> recipes;
        std::vector<Instruction> sequence{first, second};
        if (!argument_list(decode(second.next), recipes, sequence)) return false;
        const std::uint32_t member_cache = new_member_cache();
        const Step fused{.op = StepOp::call_method_arguments,
                         .a = static_cast<std::uint8_t>(first.operand),
                         .b = static_cast<std::uint8_t>(recipes.size()),
                         .e = member_cache,
                         .fault = first.offset + 1};
        const auto emit_member = [&] {
            emit({.op = StepOp::local_member,
                  .a = fused.a,
                  .c = second.text,
                  .e = member_cache,
                  .fault = first.offset + 1});
            emit_plain(first);
            emit_plain(second);
        };
        place_listed_call(fused, &Step::c, recipes, first, sequence.back(), emit_member, next);
        next = decode(second.next);
        return true;
    }

    // `push_member m, arguments..., call`: call_own_method.
    bool own_method_call(const Instruction& first, Instruction& next) {
        std::vector<ArgumentRecipe> recipes;
        std::vector<Instruction> sequence{first};
        if (!argument_list(decode(first.next), recipes, sequence)) return false;
        const Step fused{.op = StepOp::call_own_method,
                         .a = static_cast<std::uint8_t>(first.operand),
                         .b = static_cast<std::uint8_t>(recipes.size()),
                         .fault = first.offset + 1};
        place_listed_call(
            fused, &Step::e, recipes, first, sequence.back(), [&] { emit_plain(first); }, next);
        return true;
    }

    // Whether the locals that the fused step reads or stores lie in the
    // frame wherever the sequence is entered from, so that the step need
    // not look.
    bool reads_known_locals(const Step& fused, std::uint32_t offset) const {
        switch (fused.op) {
            case StepOp::if_less_local_local:
            case StepOp::if_equal_local_local:
            case StepOp::add_local_local:
            case StepOp::subtract_local_local:
            case StepOp::multiply_local_local:
            case StepOp::calculate_local_local:
                return local_known(offset, fused.a) && local_known(offset, fused.b);
            case StepOp::assign_local_number:
                return local_known(offset, fused.a) && local_known(offset, fused.e);
            case StepOp::assign_local_local:
                return local_known(offset, fused.a) && local_known(offset, fused.b) && local_known(offset, fused.e);
            case StepOp::assign_member_local:
                return local_known(offset, fused.b);
            case StepOp::copy_local:
                return local_known(offset, fused.a) && local_known(offset, fused.e);
            case StepOp::set_local:
                return local_known(offset, fused.e);
            case StepOp::if_less_top_number:
            case StepOp::if_greater_top_number:
            case StepOp::if_equal_top_number:
            case StepOp::if_less_top_top:
            case StepOp::if_greater_top_top:
            case StepOp::if_equal_top_top:
            case StepOp::assign_member_number:
            case StepOp::assign_member_member:
            case StepOp::argument_number:
            case StepOp::calculate_top_number:
            case StepOp::remainder_top_number:
            case StepOp::calculate_assign:
                return true;
            default:  // the steps of one local, a
                return local_known(offset, fused.a);
        }
    }

    // Emits the fused step for the sequence, then the sequence's plain
    // steps; false, and nothing emitted, when another path entered the
    // sequence already (it then stays plain).
    bool place_fused(const Step& fused, const std::vector<Instruction>& sequence, bool negated, Instruction& next) {
        if (!reads_known_locals(fused, sequence.front().offset)) return false;
        for (const Instruction& in : sequence) {
            if (placed_.contains(in.offset)) return false;
        }
        // The fused step stands for the first instruction; the first plain
        // step is reached only by falling through from it.
        const Instruction& first = sequence.front();
        const std::uint32_t at = emit(fused);
        placed_.emplace(first.offset, at);
        const Instruction& last = sequence.back();
        if (is_comparison(static_cast<Opcode>(fused.kind)) || fused.op == StepOp::if_local) {
            // d when the comparison holds, e when it does not.
            const bool jump_when_holds = (last.op == Opcode::jump_if_true) != negated;
            target(at, &Step::d, jump_when_holds ? last.operand : last.next);
            target(at, &Step::e, jump_when_holds ? last.next : last.operand);
        } else {
            // The code that follows comes right after the plain steps (the
            // caller translates it next, or a jump to it).
            [[maybe_unused]] const bool to_argument = sequence_length(fused.op) == 3 &&
                                                      fused.op != StepOp::copy_local &&
                                                      fused.op != StepOp::set_local && fused.e == 1;
            assert(sequence.size() == sequence_length(fused.op) + (to_argument ? 1 : 0));
        }
        for (const Instruction& in : sequence) emit_plain(in);
        next = decode(last.next);
        return true;
    }

    void translate_from(std::uint32_t offset) {
        Instruction in = decode(offset);
        for (;;) {
            if (const auto found = placed_.find(in.offset); found != placed_.end()) {
                const auto at = static_cast<std::uint32_t>(result_.steps.size());
                emit({.op = StepOp::jump, .c = found->second - at, .fault = in.offset + 1});
                return;
            }
            if (changes_nothing(in)) {
                placed_.emplace(in.offset, static_cast<std::uint32_t>(result_.steps.size()));
                in = decode(in.next);
                continue;
            }
            // Every fused sequence goes on after its last instruction.
            Instruction next;
            if (place_deferred(in, next) || fuse(in, next)) {
                in = next;
                continue;
            }
            if (!emit_plain(in)) return;
            in = decode(in.next);
        }
    }

    const std::uint8_t* code_;
    std::uint32_t size_;
    bool fuse_;
    TranslatedCode result_;
    std::unordered_map<std::uint32_t, std::uint32_t> placed_;
    std::unordered_map<std::uint32_t, std::int32_t> depths_;  // offset -> local depth
    std::unordered_set<std::uint32_t> jump_targets_;
    std::unordered_map<std::uint32_t, std::uint8_t> deferred_;  // offset of <op> -> the local x
    std::vector<std::uint32_t> work_;
    std::vector<Patch> patches_;
    std::vector<std::uint32_t> listed_calls_;  // call steps with a list of arguments
};

}  // namespace

TranslatedCode translate_code(const std::uint8_t* code, std::uint32_t size, std::uint32_t entry, bool fuse) {
    return Translator(code, size, fuse).run(entry);
}

}  // namespace kvr::script
