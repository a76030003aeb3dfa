#include "script/language/compiler/grammar_actions.h"

#include "script/language/compiler/intermediate.h"

namespace kvr::script::grammar {

void materialise(Parser& parser, ValueRecord& value) {
    if (value.type != Parser::type_condition) return;
    const std::int32_t at = parser.instruction_count();
    parser.backpatch(at, value.a);
    parser.backpatch(at + 2, value.b);
    parser.emit_boolean(true);
    parser.emit_jump(at + 3, ImInstruction::always);
    parser.emit_boolean(false);
    value.type = Parser::type_boolean;
}

namespace {

void condition_jumps(Parser& parser, ValueRecord& value, std::int32_t fail_condition) {
    value.b = parser.new_list();
    value.a = parser.new_list();
    parser.add_to_list(value.b, parser.instruction_count());
    parser.emit_jump(-1, fail_condition);
    parser.add_to_list(value.a, parser.instruction_count());
    parser.emit_jump(-1, ImInstruction::always);
}

// The hidden item of a pass (the visible variable, or the pair's item) gets
// next() of the iterator; the exit jump leaves when it is void.
void loop_start(Parser& parser, std::int32_t list, std::int32_t iterator, std::int32_t item, ValueRecord& head) {
    parser.emit_command(Parser::command_assign);  // list := the collection
    parser.emit_reference(iterator);
    parser.emit_value(list);
    parser.emit_member(parser.intern("iterator"));
    parser.emit_call(0);
    parser.emit_command(Parser::command_assign);
    head.a = parser.instruction_count();
    parser.emit_reference(item);
    parser.emit_value(iterator);
    parser.emit_member(parser.intern("next"));
    parser.emit_call(0);
    parser.emit_command(Parser::command_assign);
    parser.emit_value(item);
    parser.emit_push_void();
    parser.emit_bin_op(Parser::type_object, Parser::type_object, Parser::op_equal);
    head.b = parser.instruction_count();
    parser.emit_jump(0, ImInstruction::if_true);
}

void assign_member(Parser& parser, std::int32_t variable, std::int32_t item, std::string_view member) {
    parser.emit_reference(variable);
    parser.emit_value(item);
    parser.emit_member(parser.intern(member));
    parser.emit_command(Parser::command_get_value);
    parser.emit_command(Parser::command_assign);
}

}  // namespace

void to_jumps(Parser& parser, ValueRecord& value) {
    condition_jumps(parser, value, ImInstruction::if_false);
}

void inverted_to_jumps(Parser& parser, ValueRecord& value) {
    condition_jumps(parser, value, ImInstruction::if_true);
}

void merge_returns(Parser& parser, ValueRecord& first, const ValueRecord& second) {
    if (second.type == Parser::type_none) return;
    if (first.type == Parser::type_none) {
        first.type = second.type;
        first.a = second.a;
        return;
    }
    if (first.type != second.type) first.type = Parser::type_object;
    first.a = parser.merge_lists(first.a, second.a);
}

std::int32_t jump_to_be_patched(Parser& parser) {
    const std::int32_t list = parser.new_list();
    parser.add_to_list(list, parser.instruction_count());
    parser.emit_jump(-1, ImInstruction::always);
    return list;
}

std::int32_t hidden_name(Parser& parser, std::int32_t variable, std::string_view suffix) {
    std::string name = parser.name_text(variable);
    name += suffix;
    return parser.intern(name);
}

void single_loop_setup(Parser& parser, std::int32_t variable, ValueRecord& head) {
    loop_start(parser, hidden_name(parser, variable, "::list"), hidden_name(parser, variable, "::iter"), variable,
               head);
}

void pair_loop_setup(Parser& parser, std::int32_t key, std::int32_t value, ValueRecord& head) {
    const std::int32_t item = hidden_name(parser, key, "::x");
    loop_start(parser, hidden_name(parser, key, "::list"), hidden_name(parser, key, "::iter"), item, head);
    assign_member(parser, key, item, "key");
    assign_member(parser, value, item, "value");
}

}  // namespace kvr::script::grammar
