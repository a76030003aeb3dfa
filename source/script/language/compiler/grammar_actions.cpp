#include "script/language/compiler/grammar_actions.h"

#include "script/language/compiler/intermediate.h"

namespace kvr::script::grammar {

void materialise(Parser& parser, ValueRecord& value) {
    if (value.type != Parser::type_condition) return;
    const std::int32_t at = parser.instruction_count();
    parser.backpatch(at, value.a);
    parser.backpatch(at + 2, value.b);
    parser.emit_boolean(true);
    parser.emit_jump(at + 3, Parser::ImGotoCond::always);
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
    parser.emit_jump(-1, Parser::ImGotoCond::always);
}

// The hidden item of a pass (the visible variable, or the pair's item) gets
// next() of the iterator; the exit jump leaves when it is void.
void loop_start(Parser& parser, const std::string& list, const std::string& iterator, const std::string& item,
                ValueRecord& head) {
    parser.emit_command(Parser::command_assign);  // list := the collection
    parser.emit_reference(iterator);
    parser.emit_value(list);
    parser.emit_member("iterator");
    parser.emit_call(0);
    parser.emit_command(Parser::command_assign);
    head.a = parser.instruction_count();
    parser.emit_reference(item);
    parser.emit_value(iterator);
    parser.emit_member("next");
    parser.emit_call(0);
    parser.emit_command(Parser::command_assign);
    parser.emit_value(item);
    parser.emit_push_void();
    parser.emit_bin_op(Parser::type_object, Parser::type_object, Parser::op_equal);
    head.b = parser.instruction_count();
    parser.emit_jump(0, Parser::ImGotoCond::if_true);
}

void assign_member(Parser& parser, const std::string& variable, const std::string& item, const char* member) {
    parser.emit_reference(variable);
    parser.emit_value(item);
    parser.emit_member(member);
    parser.emit_command(Parser::command_get_value);
    parser.emit_command(Parser::command_assign);
}

}  // namespace

void to_jumps(Parser& parser, ValueRecord& value) {
    condition_jumps(parser, value, Parser::ImGotoCond::if_false);
}

void inverted_to_jumps(Parser& parser, ValueRecord& value) {
    condition_jumps(parser, value, Parser::ImGotoCond::if_true);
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
    parser.emit_jump(-1, Parser::ImGotoCond::always);
    return list;
}

void single_loop_setup(Parser& parser, const std::string& variable, ValueRecord& head) {
    loop_start(parser, variable + "::list", variable + "::iter", variable, head);
}

void pair_loop_setup(Parser& parser, const std::string& key, const std::string& value, ValueRecord& head) {
    const std::string item = key + "::x";
    loop_start(parser, key + "::list", key + "::iter", item, head);
    assign_member(parser, key, item, "key");
    assign_member(parser, value, item, "value");
}

}  // namespace kvr::script::grammar
