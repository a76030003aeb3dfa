#include "script/language/compiler/parser.h"

#include <gtest/gtest.h>

#include <bit>
#include <sstream>
#include <string>

#include "script/language/compiler/intermediate.h"
#include "script/language/compiler/scanner.h"

namespace kvr::script {
namespace {

// A parser over a source text.
class ParserState : public ::testing::Test {
protected:
    explicit ParserState(const std::string& source = "") : stream_(source) {}
    void use_source(const std::string& source) { stream_.str(source); }

    std::istringstream stream_;
    StreamScanner scanner_{"t.tsf", stream_};
    Parser parser_{scanner_};
};

TEST_F(ParserState, NextTokenFillsTheValueAndLocationRecords) {
    use_source("x := 1.5\n  true false");
    ValueRecord value;
    LocationRecord location;
    EXPECT_EQ(parser_.next_token(value, location), tok::identifier);
    EXPECT_EQ(parser_.name_text(value.name), "x");
    EXPECT_EQ(parser_.next_token(value, location), tok::assign);
    EXPECT_EQ(parser_.next_token(value, location), tok::number_literal);
    EXPECT_EQ(parser_.name_text(value.name), "1.5");
    EXPECT_EQ(value.a, std::bit_cast<std::int32_t>(1.5f));
    EXPECT_EQ(location.first_column, 6);
    EXPECT_EQ(parser_.next_token(value, location), tok::boolean_literal);
    EXPECT_EQ(value.a, 1);
    EXPECT_EQ(parser_.next_token(value, location), tok::boolean_literal);
    EXPECT_EQ(value.a, 0);
    EXPECT_EQ(location.first_line, 2);
    EXPECT_EQ(location.last_line, 2);
    EXPECT_EQ(location.first_column, 8);
    EXPECT_EQ(location.last_column, 8);
    std::int32_t line = 0, column = 0;
    parser_.position(&line, &column);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(column, 8);
    parser_.position(nullptr, nullptr);
    EXPECT_EQ(parser_.next_token(value, location), tok::end);
    EXPECT_EQ(parser_.error_count(), 0);
}

TEST_F(ParserState, AScanFailureIsRecordedAndTheLookAheadComesNext) {
    use_source("a $ b\n@");
    std::vector<std::pair<std::int32_t, std::string>> delivered;
    for (;;) {
        ValueRecord value;
        LocationRecord location;
        const std::int32_t kind = parser_.next_token(value, location);
        delivered.emplace_back(kind, parser_.name_text(value.name));
        if (kind == tok::end) break;
    }
    const std::vector<std::pair<std::int32_t, std::string>> expected = {{tok::scan_failure, ""},
                                                                        {tok::identifier, "a"},
                                                                        {tok::scan_failure, ""},
                                                                        {tok::identifier, "b"},
                                                                        {tok::end, ""}};
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(parser_.error_text(),
              "t.tsf(1): Unrecognized token '$'\n"
              "t.tsf(2): Unrecognized token '@'");
    EXPECT_EQ(parser_.error_count(), 2);
}

TEST_F(ParserState, AFailureOnTheFirstTokenNamesTheScannersLine) {
    use_source("$ a");
    ValueRecord value;
    LocationRecord location;
    EXPECT_EQ(parser_.next_token(value, location), tok::scan_failure);
    EXPECT_EQ(parser_.next_token(value, location), tok::identifier);
    EXPECT_EQ(parser_.error_text(), "t.tsf(1): Unrecognized token '$'");
}

TEST_F(ParserState, RecordingDropsOnlyARepeatOfTheLastMessage) {
    EXPECT_EQ(parser_.error_text(), "");
    parser_.report_error_at(3, "Unexpected token");
    parser_.report_error_at(3, "Unexpected token");
    EXPECT_EQ(parser_.error_text(), "t.tsf(3):Unexpected token");
    EXPECT_EQ(parser_.error_count(), 1);
    parser_.report_error_at(4, "Identifier f already declared");
    parser_.report_error_at(3, "Unexpected token");
    EXPECT_EQ(parser_.error_text(),
              "t.tsf(3):Unexpected token\nt.tsf(4):Identifier f already declared\nt.tsf(3):Unexpected token");
    EXPECT_EQ(parser_.error_count(), 3);
}

TEST_F(ParserState, BeforeAnyTokenTheDriversMessageNamesNoLine) {
    parser_.report_syntax_error("parser stack overflow");
    EXPECT_EQ(parser_.error_text(), "t.tsf:parser stack overflow");
}

TEST_F(ParserState, AnEpisodeSaysSyntaxErrorThenItsFirstRulesMessage) {
    use_source("a\nb");
    ValueRecord value;
    LocationRecord location;
    parser_.next_token(value, location);
    parser_.next_token(value, location);
    parser_.report_syntax_error("syntax error");
    EXPECT_EQ(parser_.error_text(), "t.tsf(2):syntax error (token:b)");
    // The rule's symbols start later than the token that showed the mistake.
    parser_.report_error_at(5, "Non valid statement (token:b)", true);
    parser_.report_error_at(6, "Non valid statement (token:c)", true);
    EXPECT_EQ(parser_.error_text(),
              "t.tsf(2):syntax error (token:b)\nt.tsf(2):Non valid statement (token:b)");
    EXPECT_EQ(parser_.error_count(), 2);
    // Out of recovery, a report is a new mistake.
    parser_.report_error_at(7, "Identifier f already declared");
    EXPECT_EQ(parser_.error_count(), 3);
}

TEST_F(ParserState, ImportsDeclareTheirLastPart) {
    EXPECT_TRUE(parser_.declare(Parser::entry_import, "a.b.c"));
    EXPECT_TRUE(parser_.declare(Parser::entry_import, "d"));
    EXPECT_FALSE(parser_.declare(Parser::entry_import, "x.c"));
    EXPECT_EQ(parser_.import_names(), (std::vector<std::string>{"a.b.c", "d", "x.c"}));
    const Parser::Scope& global = parser_.global_scope();
    EXPECT_EQ(global.entry_names(), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(global.entry_kinds(), (std::vector<std::int32_t>{Parser::entry_import, Parser::entry_import}));
    EXPECT_EQ(parser_.global_index("c"), 0);
    EXPECT_EQ(parser_.global_index("a.b.c"), -1);
}

TEST_F(ParserState, ADuplicateDeclarationChangesNothing) {
    EXPECT_TRUE(parser_.declare(Parser::entry_object, "g"));
    EXPECT_FALSE(parser_.declare(Parser::entry_function, "g"));
    EXPECT_EQ(parser_.global_scope().entry_count(), 1);
    EXPECT_EQ(parser_.global_entry_kind(0), Parser::entry_object);
    EXPECT_EQ(parser_.global_entry_kind(1), -1);
}

TEST_F(ParserState, FunctionsRecordTheirEntryAndParameters) {
    parser_.set_current_line(4);
    EXPECT_TRUE(parser_.begin_function("f"));
    EXPECT_TRUE(parser_.declare_parameter(Parser::entry_object, "p"));
    EXPECT_FALSE(parser_.declare_parameter(Parser::entry_object, "p"));
    parser_.close_scope();
    // A second function of the same name still gets its scope and entry.
    parser_.set_current_line(9);
    EXPECT_FALSE(parser_.begin_function("f"));
    EXPECT_EQ(parser_.current_scope().kind, Parser::scope_function);
    parser_.close_scope();

    ASSERT_EQ(parser_.function_records().size(), 2u);
    const Parser::FunctionRecord& f = parser_.function_records()[0];
    EXPECT_EQ(f.entry_instruction, 0);
    EXPECT_EQ(f.parameter_count, 2) << "the parameter count keeps the rejected name";
    EXPECT_EQ(parser_.function_records()[1].entry_instruction, 1);
    EXPECT_EQ(parser_.instruction_count(), 2);
    EXPECT_EQ(parser_.instruction_line(0), 4);
    EXPECT_EQ(parser_.instruction_line(1), 9);
    EXPECT_EQ(parser_.scopes()[1].entry_names(), (std::vector<std::string>{"p"}));
    EXPECT_EQ(&parser_.current_scope(), &parser_.global_scope());
}

TEST_F(ParserState, ClassesOpenAScopeAndSetTheInClassFlag) {
    EXPECT_TRUE(parser_.declare(Parser::entry_object, "K"));
    EXPECT_FALSE(parser_.open_class("K"));
    EXPECT_TRUE(parser_.in_class());
    EXPECT_EQ(parser_.current_scope().kind, Parser::scope_class);
    parser_.declare(Parser::entry_object, "m");
    parser_.close_class();
    EXPECT_FALSE(parser_.in_class());
    EXPECT_EQ(&parser_.current_scope(), &parser_.global_scope());
    parser_.close_scope();
    EXPECT_EQ(&parser_.current_scope(), &parser_.global_scope());
    ASSERT_EQ(parser_.class_records().size(), 1u);
    EXPECT_EQ(parser_.class_records()[0].scope->entry_names(), (std::vector<std::string>{"m"}));
}

// g; f(p, q) { a; { b } { c, d } }, with the scopes kept for inspection.
TEST_F(ParserState, SiblingBlocksReuseSlotsAfterTheParameters) {
    parser_.declare(Parser::entry_object, "g");
    parser_.begin_function("f");
    parser_.declare_parameter(Parser::entry_object, "p");
    parser_.declare_parameter(Parser::entry_object, "q");
    const Parser::Scope& parameters = parser_.current_scope();
    parser_.open_block_scope();
    parser_.declare(Parser::entry_object, "a");
    const Parser::Scope& body = parser_.current_scope();
    parser_.open_block_scope();
    parser_.declare(Parser::entry_object, "b");
    const Parser::Scope& first = parser_.current_scope();
    parser_.close_scope();
    parser_.open_block_scope();
    parser_.declare(Parser::entry_object, "c");
    parser_.declare(Parser::entry_object, "d");
    const Parser::Scope& second = parser_.current_scope();

    EXPECT_EQ(parameters.local_slot("q", 0), 1);
    EXPECT_EQ(body.local_slot("a", 0), 2);
    EXPECT_EQ(first.local_slot("b", 0), 3);
    EXPECT_EQ(second.local_slot("c", 0), 3);
    EXPECT_EQ(second.local_slot("d", 0), 4);
    EXPECT_EQ(second.local_depth("p"), 2);
    EXPECT_EQ(second.local_slot("p", 2), 0);
    EXPECT_EQ(second.local_slot("a", second.local_depth("a")), 2);
    EXPECT_EQ(second.local_depth("g"), -1) << "the walk stops at the global scope";
    EXPECT_EQ(second.local_depth("b"), -1) << "a sibling's locals are not visible";
    EXPECT_EQ(parameters.local_count(), 2);
    EXPECT_EQ(first.local_count(), 4);
    EXPECT_EQ(second.local_count(), 5);
    EXPECT_EQ(parser_.global_scope().local_count(), 0);
}

TEST_F(ParserState, ALocalHidesAParameterAndIsFoundOnlyOnceDeclared) {
    parser_.begin_function("f");
    parser_.declare_parameter(Parser::entry_object, "x");
    parser_.open_block_scope();
    const Parser::Scope& body = parser_.current_scope();
    EXPECT_EQ(body.local_depth("x"), 1);
    EXPECT_EQ(body.local_slot("x", 1), 0);
    EXPECT_EQ(body.local_depth("later"), -1);
    EXPECT_TRUE(parser_.declare(Parser::entry_object, "x"));
    EXPECT_TRUE(parser_.declare(Parser::entry_object, "later"));
    EXPECT_EQ(body.local_depth("x"), 0);
    EXPECT_EQ(body.local_slot("x", 0), 1);
    EXPECT_EQ(body.local_depth("later"), 0);
}

TEST_F(ParserState, AMemberIsFoundBeforeAGlobalInsideAClass) {
    parser_.declare(Parser::entry_object, "g");
    parser_.open_class("K");
    parser_.declare(Parser::entry_object, "h");
    parser_.begin_function("m");
    parser_.open_block_scope();
    parser_.declare(Parser::entry_object, "local");
    const Parser::Scope& inner = parser_.current_scope();
    EXPECT_EQ(inner.class_member_index("m"), 1);
    EXPECT_EQ(Parser::class_entry_kind(inner, 1), Parser::entry_function);
    EXPECT_EQ(inner.class_member_index("g"), -1);
    parser_.close_scope();
    parser_.close_scope();
    parser_.declare(Parser::entry_object, "g");
    EXPECT_EQ(inner.class_member_index("g"), 2) << "members are resolved against the whole class";
    EXPECT_EQ(Parser::class_entry_kind(inner, 2), Parser::entry_object);
    EXPECT_EQ(parser_.global_index("g"), 0);
    parser_.close_class();
    EXPECT_EQ(parser_.global_scope().class_member_index("g"), -1);
    EXPECT_EQ(Parser::class_entry_kind(parser_.global_scope(), 0), -1);
}

TEST_F(ParserState, FreedJumpListsAreReusedLastFreedFirst) {
    const std::int32_t a = parser_.new_list();
    const std::int32_t b = parser_.new_list();
    const std::int32_t c = parser_.new_list();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 2);
    parser_.add_to_list(a, 5);
    parser_.add_to_list(b, 3);
    parser_.add_to_list(b, 5);
    EXPECT_EQ(parser_.merge_lists(a, b), a);
    EXPECT_EQ(parser_.list(a), (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(parser_.merge_lists(a, a), a);
    EXPECT_EQ(parser_.list(a).size(), 2u);
    parser_.add_to_list(c, 1);
    parser_.free_list(c);
    EXPECT_EQ(parser_.new_list(), c);
    EXPECT_TRUE(parser_.list(c).empty());
    EXPECT_EQ(parser_.new_list(), b);
    EXPECT_EQ(parser_.new_list(), 3);
}

TEST_F(ParserState, BackpatchSetsTheJumpsOfAListThenFreesIt) {
    parser_.emit_jump(-1, ImInstruction::always);    // 0: never patched by a list
    parser_.begin_function("f");                          // 1: not a jump
    parser_.emit_jump(-1, ImInstruction::if_true);   // 2
    parser_.emit_jump(-1, ImInstruction::if_false);  // 3
    parser_.emit_jump(-1, ImInstruction::always);    // 4
    const std::int32_t list = parser_.new_list();
    for (const std::int32_t index : {0, 1, 2, 4, 7}) parser_.add_to_list(list, index);
    parser_.backpatch(4, list);
    const auto target = [&](std::int32_t index) { return parser_.instruction(index).operand; };
    EXPECT_EQ(target(0), -1);
    EXPECT_EQ(target(2), 4);
    EXPECT_EQ(target(3), -1);
    EXPECT_EQ(target(4), 4);
    EXPECT_EQ(parser_.instruction(1).kind, ImKind::resize_parameters);
    EXPECT_EQ(parser_.instruction(1).operand, 0) << "not a jump: left alone";
    EXPECT_EQ(parser_.new_list(), list) << "backpatching frees the list";
    parser_.set_jump_target(3, 0);
    parser_.set_jump_target(1, 0);
    parser_.set_jump_target(99, 0);
    EXPECT_EQ(target(3), 0);
}

TEST_F(ParserState, ListingShowsScopesThenInstructions) {
    parser_.declare(Parser::entry_object, "zeta");
    parser_.declare(Parser::entry_object, "alpha");
    parser_.begin_function("f");
    parser_.declare_parameter(Parser::entry_object, "p");
    parser_.open_block_scope();
    parser_.declare(Parser::entry_object, "x");
    parser_.emit_jump(0, ImInstruction::always);
    parser_.emit_jump(2, ImInstruction::if_true);
    parser_.emit_jump(-1, ImInstruction::if_false);
    std::ostringstream out;
    parser_.print_listing(out);
    EXPECT_EQ(out.str(),
              "\talpha\n\tf\n\tzeta\n\n"
              "\t\tp\n\n"
              "\t\t\tx\n\n"
              "0(-1):\tresize_parameters\t1\n"
              "1(-1):\tbra\t0\n"
              "2(-1):\tbrif\t2\n"
              "3(-1):\tbrifn\t-1\n");
}

}  // namespace
}  // namespace kvr::script
