// The script language's grammar. Bison builds the LALR(1) tables and the
// driver (the C skeleton, compiled as C++): three parallel stacks of 500
// entries, default reductions taken without a look-ahead, yacc-style error
// recovery, "syntax error" once per error episode and "parser stack
// overflow" (bison's "memory exhausted") when the stacks fill up.
//
// The actions declare names in the parser's scopes and append intermediate
// instructions; grammar_actions.h has the procedures they share. "line" in
// a comment means: instructions appended from here on carry that line.

%require "3.8"
%define api.pure full
%define api.prefix {kvr_script_}
%define api.token.prefix {TK_}
%define api.value.type {kvr::script::ValueRecord}
%define api.location.type {kvr::script::LocationRecord}
%locations
%parse-param {kvr::script::Parser& parser}
%lex-param {kvr::script::Parser& parser}
// Empty symbols at the very start sit at line 1, column 0.
%initial-action { @$ = kvr::script::LocationRecord{1, 0, 1, 0}; }
// The one known conflict, met in two states; see object_declarations.
%expect 2


%code requires {
#include "script/language/compiler/parser.h"
}

%{
#include <cstring>

// The driver's stacks hold 500 states and never grow.
#define YYINITDEPTH 500
#define YYMAXDEPTH 500
// The driver's own messages, in this compiler's words.
#define YY_(Message) kvr_script_driver_message(Message)
static const char* kvr_script_driver_message(const char* message) {
    return std::strcmp(message, "memory exhausted") == 0 ? "parser stack overflow" : message;
}
%}

%code {
#include <bit>
#include <string>

#include "script/language/compiler/grammar.h"
#include "script/language/compiler/grammar_actions.h"
#include "script/language/compiler/intermediate.h"
#include "script/language/compiler/scanner.h"

namespace {

using kvr::script::LocationRecord;
using kvr::script::Parser;
using kvr::script::ValueRecord;
namespace actions = kvr::script::grammar;

const std::string& text(const Parser& parser, const ValueRecord& value) { return parser.name_text(value.name); }

// `status` is the driver's error status (yyerrstatus): 3 right after an
// error, down by one for each token shifted since; what recovery reads past
// while it is not zero gives no second message (Parser::report_error_at).
void report(Parser& parser, const LocationRecord& at, const std::string& message, int status) {
    parser.report_error_at(at.first_line, message, status != 0);
}

void line(Parser& parser, const LocationRecord& at) { parser.set_current_line(at.first_line); }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// A plain object declaration in the current scope.
void declare_object(Parser& parser, const ValueRecord& name, const LocationRecord& at, int status) {
    if (!parser.declare(Parser::entry_object, name.name)) {
        report(parser, at, "Can't name two objects the same " + quoted(text(parser, name)), status);
    }
}

// A loop variable in the loop's block scope.
void declare_loop_variable(Parser& parser, std::int32_t name, const LocationRecord& at, int status) {
    if (!parser.declare(Parser::entry_object, name)) {
        report(parser, at, "Variable name in for must be unique: " + quoted(parser.name_text(name)), status);
    }
}

// A condition's lists, to_jumps applied unless it already is one.
ValueRecord as_condition(Parser& parser, ValueRecord value) {
    if (value.type != Parser::type_condition) actions::to_jumps(parser, value);
    return value;
}

void comparison(Parser& parser, ValueRecord& result, const ValueRecord& left, const ValueRecord& right,
                std::int32_t operation) {
    parser.emit_bin_op(left.type, right.type, operation);
    result.type = Parser::type_boolean;
}

void arithmetic(Parser& parser, ValueRecord& result, const ValueRecord& left, const ValueRecord& right,
                std::int32_t operation) {
    parser.emit_bin_op(left.type, right.type, operation);
    result.type = Parser::type_object;
}

// Statement results: the summary of return statements and their jump list.
void take_returns(ValueRecord& result, const ValueRecord& from) {
    result.type = from.type;
    result.a = from.a;
}

int kvr_script_lex(ValueRecord* value, LocationRecord* location, Parser& parser) {
    *value = ValueRecord{};
    return parser.next_token(*value, *location);
}

void kvr_script_error(LocationRecord*, Parser& parser, const char* message) { parser.report_syntax_error(message); }

}  // namespace
}

%token IDENTIFIER 258 STRING_LITERAL 259 NUMBER_LITERAL 260 VOID 261 BOOLEAN_LITERAL 262
%token CLASS 263 OBJECT 264 NUMBER 265 STRING 266 BOOLEAN 267 THIS 268
%token NOT_EQUAL 269 EQUAL 270 LESS 271 LESS_EQUAL 272 GREATER_EQUAL 273 GREATER 274
%token AND 275 OR 276 NOT 277 ASSIGN 278
%token IF 279 ELSE 280 IMPORT 281 RETURN 282 WHILE 283 FOR 284 IN 285
%token SCAN_FAILURE 286  // stands for a token whose scanning failed; no rule takes it
%token '.' ',' ';' ':' '+' '-' '*' '/' '%' '(' ')' '{' '}'

// Operators within `operation`, loosest first. Comparisons do not chain.
%nonassoc LESS LESS_EQUAL EQUAL NOT_EQUAL GREATER GREATER_EQUAL
%left '+' '-'
%left '*' '/' '%'
%precedence NEGATIVE

%start program

%%

// ---- program structure

program
    : imports object_declarations definitions
    | error unexpected_token program
    ;

unexpected_token
    : %empty {
        // @0 spans what recovery popped, back to the program's start: the
        // token it stopped at is the one to name.
        std::int32_t at = 0;
        parser.position(&at, nullptr);
        parser.report_error_at(at, "Unexpected token", yyerrstatus != 0);
        yyclearin;
    }
    ;

imports
    : import_statement imports
    | %empty
    ;

import_statement
    : IMPORT import_list ';'
    | IMPORT error ';' { report(parser, @2, "Import error, undefined error in ID list", yyerrstatus); yyclearin; }
    ;

import_list
    : import_name import_list_rest
    ;

import_list_rest
    : ',' import_name import_list_rest
    | %empty
    ;

import_name
    : IDENTIFIER import_name_rest {
        if (!parser.declare(Parser::entry_import, parser.intern(text(parser, $1) + text(parser, $2)),
                            @1.first_line)) {
            report(parser, @1, "Identifier already imported", yyerrstatus);
        }
    }
    ;

import_name_rest
    : '.' IDENTIFIER import_name_rest {
        $$.name = parser.intern("." + text(parser, $2) + text(parser, $3));
    }
    | %empty { $$.name = 0; }
    ;

definitions
    : %empty
    | definitions function_definition
    | definitions class_definition
    ;

// ---- functions and classes

function_definition
    : function_name '(' parameter_list ')' body {
        // Every return jumps to the final return; falling off the end
        // returns void.
        parser.emit_push_void();
        if ($5.type != Parser::type_none) parser.backpatch(parser.instruction_count(), $5.a);
        parser.emit_command(Parser::command_return);
        parser.close_scope();
    }
    | IDENTIFIER error '}'
    ;

function_name
    : IDENTIFIER {
        if (!parser.begin_function($1.name)) {
            report(parser, @1, "Identifier " + text(parser, $1) + " already declared", yyerrstatus);
        }
    }
    ;

parameter_list
    : parameter parameter_list_rest { parser.emit_resize_locals(); }
    | %empty { parser.emit_resize_locals(); }
    ;

parameter_list_rest
    : ',' parameter parameter_list_rest { $$.a = $3.a + 1; }
    | %empty { $$.a = 0; }
    ;

parameter
    : IDENTIFIER {
        if (!parser.declare_parameter(Parser::entry_object, $1.name)) {
            report(parser, @1, "Can't name two parameters the same", yyerrstatus);
        }
    }
    ;

class_definition
    : class_head '{' object_declarations methods '}' class_end
    | CLASS error { report(parser, @2, "Undefined error while definine class", yyerrstatus); yyclearin; }
    ;

class_head
    : CLASS IDENTIFIER {
        if (!parser.open_class($2.name)) {
            report(parser, @1, "Identifier " + text(parser, $2) + " already declared (class)", yyerrstatus);
        }
    }
    ;

class_end
    : %empty { parser.close_class(); }
    ;

methods
    : function_definition methods
    | error { report(parser, @1, "Undefined error while definine class body", yyerrstatus); }
    | %empty
    ;

block
    : block_open object_declarations statements '}' {
        parser.close_scope();
        parser.emit_resize_locals();  // back to the enclosing frame
        take_returns($$, $3);
    }
    ;

body
    : block
    | error '{' {
        report(parser, @1, "Expected \"{\"", yyerrstatus);
        $$.type = Parser::type_none;
    }
    ;

block_open
    : '{' {
        parser.open_block_scope();
        parser.emit_resize_locals();
    }
    ;

// ---- object declarations

// The one known conflict: at the start of a block and after each leading
// declaration (two states), "object" may continue the leading declarations
// or, once this empty rule has ended them, begin a declaration statement.
// Shifting keeps it with the leading declarations; both readings declare and
// generate the same. Any other conflict fails the build (the count here and
// the count above).
object_declarations
    : object_declaration object_declarations { $$.a = $1.a + $2.a; }
    | %empty %expect 2 { $$.a = 0; }
    ;

object_declaration
    : OBJECT declarator_list ';' { $$.a = $2.a; }
    | OBJECT error ';' { report(parser, @2, "Error declaring objects", yyerrstatus); yyclearin; }
    ;

declarator_list
    : declarator declarator_list_rest { $$.a = $2.a + 1; }
    ;

declarator_list_rest
    : ',' declarator declarator_list_rest { $$.a = $3.a + 1; }
    | %empty { $$.a = 0; }
    ;

declarator
    : plain_declarator { $$.a = 1; }
    | initialised_declarator { $$.a = 1; }
    ;

plain_declarator
    : IDENTIFIER { declare_object(parser, $1, @1, yyerrstatus); }
    ;

initialised_declarator
    : declared_name ASSIGN expression {
        const std::int32_t kind = parser.current_scope().kind;
        if (kind == Parser::scope_global) {
            report(parser, @1, "Global objects cannot have initializers.", yyerrstatus);
        } else if (kind == Parser::scope_class) {
            report(parser, @1, "Class objects cannot have initializers.", yyerrstatus);
        }
        parser.emit_command(Parser::command_assign);
    }
    ;

declared_name
    : IDENTIFIER {
        declare_object(parser, $1, @1, yyerrstatus);
        line(parser, @1);
        parser.emit_reference($1.name);
    }
    ;

// ---- statements

statements
    : statement statements { actions::merge_returns(parser, $$, $2); }
    | %empty { $$.type = Parser::type_none; }
    ;

statement
    : designator_statement
    | while_statement
    | for_statement
    | if_statement
    | return_statement
    | block
    | object_declaration { $$.type = Parser::type_none; }
    | ';' { $$.type = Parser::type_none; }
    | error {
        // At the end of the source there is no token to show.
        const std::string token = yychar == kvr::script::tok::end ? std::string("end of file") : text(parser, $1);
        report(parser, @1, "Non valid statement (token:" + token + ")", yyerrstatus);
        yyclearin;
        $$.type = Parser::type_none;
    }
    ;

designator_statement
    : designator ASSIGN expression ';' {
        parser.emit_command(Parser::command_assign);
        $$.type = Parser::type_none;
    }
    | designator ';' {
        parser.emit_command(Parser::command_pop);
        $$.type = Parser::type_none;
    }
    ;

while_statement
    : while_keyword mark test mark body {
        parser.emit_jump($2.a, kvr::script::ImInstruction::always);
        parser.backpatch($4.a, $3.a);
        parser.backpatch(parser.instruction_count(), $3.b);
        take_returns($$, $5);
    }
    | WHILE error {
        report(parser, @2, "while: Expected \"( <test expression> )\"", yyerrstatus);
        yyclearin;
        $$.type = Parser::type_none;
    }
    ;

while_keyword
    : WHILE { line(parser, @1); }
    ;

for_statement
    : FOR for_head body {
        parser.emit_jump($2.a, kvr::script::ImInstruction::always);
        parser.set_jump_target($2.b, parser.instruction_count());
        parser.close_scope();
        take_returns($$, $3);
    }
    | FOR error {
        report(parser, @2, "for: Expected (<id> in <expr>)", yyerrstatus);
        yyclearin;
        $$.type = Parser::type_none;
    }
    ;

for_head
    : '(' for_variable IN expression ')' { actions::single_loop_setup(parser, $2.name, $$); }
    | '(' for_variable_pair IN expression ')' { actions::pair_loop_setup(parser, $2.name, $2.b, $$); }
    ;

for_variable
    : IDENTIFIER {
        const std::int32_t name = $1.name;
        parser.open_block_scope();
        declare_loop_variable(parser, name, @1, yyerrstatus);
        const std::int32_t list = actions::hidden_name(parser, name, "::list");
        parser.declare(Parser::entry_object, list);
        parser.declare(Parser::entry_object, actions::hidden_name(parser, name, "::iter"));
        parser.emit_resize_locals();
        parser.emit_reference(list);
        $$.name = $1.name;
    }
    ;

for_variable_pair
    : IDENTIFIER ',' IDENTIFIER {
        const std::int32_t key = $1.name;
        parser.open_block_scope();
        declare_loop_variable(parser, key, @1, yyerrstatus);
        declare_loop_variable(parser, $3.name, @1, yyerrstatus);
        parser.declare(Parser::entry_object, actions::hidden_name(parser, key, "::x"));
        const std::int32_t list = actions::hidden_name(parser, key, "::list");
        parser.declare(Parser::entry_object, list);
        parser.declare(Parser::entry_object, actions::hidden_name(parser, key, "::iter"));
        parser.emit_resize_locals();
        parser.emit_reference(list);
        $$.name = $1.name;
        $$.b = $3.name;
    }
    ;

if_statement
    : if_keyword test mark body else_jump ELSE mark body {
        parser.backpatch($3.a, $2.a);
        parser.backpatch($7.a, $2.b);
        parser.backpatch(parser.instruction_count(), $5.a);
        ValueRecord returns = $4;
        actions::merge_returns(parser, returns, $8);
        take_returns($$, returns);
    }
    | if_keyword test mark body else_jump ELSE mark if_statement {
        parser.backpatch($3.a, $2.a);
        parser.backpatch($7.a, $2.b);
        parser.backpatch(parser.instruction_count(), $5.a);
        ValueRecord returns = $4;
        actions::merge_returns(parser, returns, $8);
        take_returns($$, returns);
    }
    | if_keyword test mark body {
        parser.backpatch($3.a, $2.a);
        parser.backpatch(parser.instruction_count(), $2.b);
        take_returns($$, $4);
    }
    | IF error {
        report(parser, @2, "if: error in statement", yyerrstatus);
        yyclearin;
        $$.type = Parser::type_none;
    }
    ;

else_jump
    : %empty { $$.a = actions::jump_to_be_patched(parser); }
    ;

if_keyword
    : IF { line(parser, @1); }
    ;

return_statement
    : return_keyword ';' {
        $$.type = parser.emit_push_void();
        $$.a = actions::jump_to_be_patched(parser);
    }
    | return_keyword expression ';' {
        $$.type = $2.type;
        $$.a = actions::jump_to_be_patched(parser);
    }
    ;

return_keyword
    : RETURN { line(parser, @1); }
    ;

// The identifier before it is pushed as a value when a suffix chain follows.
designator_start
    : %empty {
        line(parser, @0);
        parser.emit_value($0.name);
    }
    ;

designator
    : IDENTIFIER designator_start postfix_chain
    | IDENTIFIER {
        line(parser, @1);
        parser.emit_reference($1.name);
    }
    ;

// ---- expressions

expression
    : disjunction { actions::materialise(parser, $$); }
    ;

test
    : '(' disjunction ')' {
        const ValueRecord condition = as_condition(parser, $2);
        $$.a = condition.a;
        $$.b = condition.b;
    }
    | '(' error ')' {
        report(parser, @1, "Not a valid test expression", yyerrstatus);
        yyclearin;
        $$.a = parser.new_list();
        $$.b = parser.new_list();
    }
    // A missing ')': the body that follows is read as the body, rather than
    // everything up to the next ')' being skipped.
    | '(' error {
        report(parser, @1, "Not a valid test expression", yyerrstatus);
        $$.a = parser.new_list();
        $$.b = parser.new_list();
    }
    ;

mark
    : %empty { $$.a = parser.instruction_count(); }
    ;

disjunction
    : disjunction_jumps OR mark conjunction_jumps {
        parser.backpatch($3.a, $1.b);
        $$.a = parser.merge_lists($1.a, $4.a);
        $$.b = $4.b;
        $$.type = Parser::type_condition;
    }
    | conjunction
    ;

disjunction_jumps
    : disjunction { $$ = as_condition(parser, $1); }
    ;

conjunction
    : conjunction_jumps AND mark negation_jumps {
        parser.backpatch($3.a, $1.a);
        $$.b = parser.merge_lists($1.b, $4.b);
        $$.a = $4.a;
        $$.type = Parser::type_condition;
    }
    | negation
    ;

conjunction_jumps
    : conjunction { $$ = as_condition(parser, $1); }
    ;

negation
    : NOT negation {
        ValueRecord operand = $2;
        if (operand.type == Parser::type_condition) {
            std::swap(operand.a, operand.b);
        } else {
            actions::inverted_to_jumps(parser, operand);
        }
        $$.a = operand.a;
        $$.b = operand.b;
        $$.type = Parser::type_condition;
    }
    | operation
    ;

negation_jumps
    : negation { $$ = as_condition(parser, $1); }
    ;

// Comparisons, sums, products and negatives in one symbol, their order
// and grouping by the precedences declared above: a primary reaches an
// expression in a few reductions rather than through a level for each
// operator. A left operand is materialised before the right one's code,
// by the action after its operator.
operation
    : operation LESS { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        comparison(parser, $$, $1, $4, Parser::op_less);
    }
    | operation LESS_EQUAL { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        comparison(parser, $$, $1, $4, Parser::op_less_equal);
    }
    | operation EQUAL { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        comparison(parser, $$, $1, $4, Parser::op_equal);
    }
    | operation NOT_EQUAL { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        comparison(parser, $$, $1, $4, Parser::op_not_equal);
    }
    | operation GREATER { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        comparison(parser, $$, $1, $4, Parser::op_greater);
    }
    | operation GREATER_EQUAL { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        comparison(parser, $$, $1, $4, Parser::op_greater_equal);
    }
    | operation '+' { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        arithmetic(parser, $$, $1, $4, Parser::op_add);
    }
    | operation '-' { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        arithmetic(parser, $$, $1, $4, Parser::op_subtract);
    }
    | operation '*' { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        arithmetic(parser, $$, $1, $4, Parser::op_multiply);
    }
    | operation '/' { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        arithmetic(parser, $$, $1, $4, Parser::op_divide);
    }
    | operation '%' { actions::materialise(parser, $1); } operation {
        actions::materialise(parser, $4);
        arithmetic(parser, $$, $1, $4, Parser::op_modulo);
    }
    | '-' operation %prec NEGATIVE {
        actions::materialise(parser, $2);
        $$.type = parser.emit_negate($2.type);
    }
    | primary_value postfix_value { $$.type = Parser::type_object; }
    | primary
    ;

primary_value
    : primary { actions::materialise(parser, $$); }
    ;

primary
    : '(' disjunction ')' {
        $$.type = $2.type;
        $$.a = $2.a;
        $$.b = $2.b;
    }
    | NUMBER_LITERAL {
        line(parser, @1);
        $$.type = parser.emit_number(std::bit_cast<float>($1.a));
    }
    | STRING_LITERAL {
        line(parser, @1);
        $$.type = parser.emit_string($1.name);
    }
    | BOOLEAN_LITERAL {
        line(parser, @1);
        $$.type = parser.emit_boolean($1.a != 0);
    }
    | VOID {
        line(parser, @1);
        $$.type = parser.emit_push_void();
    }
    | IDENTIFIER {
        line(parser, @1);
        $$.type = parser.emit_value($1.name);
    }
    | THIS {
        if (parser.in_class()) {
            line(parser, @1);
            $$.type = parser.emit_push_this();
        } else {
            report(parser, @1, "\"this\" can only be used from within a class", yyerrstatus);
        }
    }
    ;

postfix_value
    : postfix_chain { parser.emit_command(Parser::command_get_value); }
    ;

postfix_chain
    : suffixes suffix
    ;

suffixes
    : suffixes suffix
    | %empty { $$.a = 0; }
    ;

suffix
    : '.' IDENTIFIER {
        line(parser, @2);
        parser.emit_member($2.name);
        $$.type = Parser::type_object;
    }
    | '.' NUMBER {
        line(parser, @2);
        parser.emit_command(Parser::command_to_number);
        $$.type = Parser::type_number;
    }
    | '.' STRING {
        line(parser, @2);
        parser.emit_command(Parser::command_to_string);
        $$.type = Parser::type_string;
    }
    | '.' BOOLEAN {
        line(parser, @2);
        parser.emit_command(Parser::command_to_boolean);
        $$.type = Parser::type_boolean;
    }
    | '.' error { report(parser, @2, "Expected ID as member reference", yyerrstatus); yyclearin; }
    | '(' argument_list ')' {
        parser.emit_call($2.a);
        $$.type = Parser::type_object;
    }
    ;

argument_list
    : argument argument_list_rest { $$.a = $2.a + 1; }
    | %empty { $$.a = 0; }
    ;

argument_list_rest
    : ',' argument argument_list_rest { $$.a = $3.a + 1; }
    | %empty { $$.a = 0; }
    ;

argument
    : expression { parser.emit_command(Parser::command_push_argument); }
    ;

%%

namespace kvr::script {

namespace {
// The token numbers are the scanner's token kinds.
static_assert(TK_IDENTIFIER == tok::identifier && TK_STRING_LITERAL == tok::string_literal);
static_assert(TK_NUMBER_LITERAL == tok::number_literal && TK_BOOLEAN_LITERAL == tok::boolean_literal);
static_assert(TK_VOID == tok::kw_void && TK_THIS == tok::kw_this && TK_NOT_EQUAL == tok::not_equal);
static_assert(TK_ASSIGN == tok::assign && TK_IN == tok::kw_in && TK_SCAN_FAILURE == tok::scan_failure);
}  // namespace

std::int32_t parse_script(Parser& parser) { return kvr_script_parse(parser); }

}  // namespace kvr::script
