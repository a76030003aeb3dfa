// The compiler's state for one source.
//
// Parser feeds the grammar driver with tokens from its scanner, keeps the
// tree of scopes with the declared names, the function and class records,
// the pool of jump lists used for backpatching, the intermediate
// instructions (intermediate.h) with the source line of each, the table of
// name and literal texts (name_table.h), and the text of every compile
// error.
//
// Ownership: the scanner is not owned (the loader owns both and destroys
// them together); everything else belongs to the parser. Scopes live until
// the parser dies: closing one only moves the current-scope pointer, and
// instructions keep the index of the scope that was current when they were
// made.
//
// Errors never stop the parser: each is recorded as one line of the error
// text ("source(line):message" or "source:message") and counted; the same
// message twice in a row is kept once. Failed declarations answer false and
// change nothing; the grammar action records the message.
//
// Local scopes are those of function parameters and blocks. Slots: the
// parameters take a function's first local slots, the locals of its body
// follow, and sibling blocks reuse the same slots.
//
// parse runs the grammar (grammar.y) over the whole source; the code is
// complete when it ends. generate then writes the byte code; it stops at the
// first error and records it as "source(line): message".
//
// One parser per compilation, on one thread; while parse runs, the parser is
// the process-wide current parser, so only one parse may run at a time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "script/language/compiler/intermediate.h"
#include "script/language/compiler/name_table.h"

namespace kvr::script {

class Generator;
class Scanner;

// What each grammar symbol carries on the driver's value stack: the static
// type code, two numbers whose meaning depends on the symbol (a number
// literal's float bits, a boolean literal's 0 or 1, jump lists, counts...)
// and a token's text. Kept small: the driver copies one for every reduction.
struct ValueRecord {
    std::int32_t type = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;     // in a two-variable for head: the second variable's name
    std::int32_t name = 0;  // a token's text, by its id in the parser's name table (0: empty)
};

// A symbol's span in the source; a token's holds its line and column twice.
struct LocationRecord {
    std::int32_t first_line = 0;
    std::int32_t first_column = 0;
    std::int32_t last_line = 0;
    std::int32_t last_column = 0;
};

class Parser {
public:
    enum ScopeKind : std::int32_t { scope_global = 0, scope_class = 1, scope_function = 2, scope_block = 3 };
    enum EntryKind : std::int32_t { entry_object = 1, entry_function = 3, entry_class = 4, entry_import = 5 };
    // Static type codes of expressions; for statements, the summary of what
    // their return statements return (type_none: no return statement).
    enum TypeCode : std::int32_t {
        type_none = 0,
        type_boolean = 1,
        type_number = 2,
        type_object = 3,
        type_string = 4,
        type_void = 5,
        type_condition = 6,  // no value: the outcome is a true and a false jump list
    };
    enum BinaryOperation : std::int32_t {
        op_add,
        op_subtract,
        op_multiply,
        op_divide,
        op_modulo,
        op_less,
        op_less_equal,
        op_equal,
        op_greater_equal,
        op_greater,
        op_not_equal,
    };
    enum Command : std::int32_t {
        command_get_value,
        command_pop,
        command_push_argument,
        command_assign,
        command_return,
        command_push_void,
        command_push_this,
        command_to_number,
        command_to_string,
        command_to_boolean,
    };

    // Declared names by id. Small scopes are searched entry by entry; a
    // scope with many entries (the global scope of a big script) keeps an
    // index by name id besides.
    struct Scope {
        std::int32_t kind = scope_global;
        std::int32_t index = 0;  // in the parser's scope list
        Scope* parent = nullptr;
        const NameTable* names = nullptr;

        // Entry index of the name, or -1.
        std::int32_t index_of(std::int32_t name) const;
        std::int32_t index_of(std::string_view name) const;
        // Adds the entry; false, and nothing added, when the scope has the name.
        bool add(std::int32_t name, std::int32_t entry_kind);
        std::int32_t entry_count() const { return count_; }
        // The entry's name id and kind (entry below entry_count).
        std::int32_t entry_id(std::int32_t entry) const { return entry_at(entry).id; }
        std::int32_t entry_kind(std::int32_t entry) const { return entry_at(entry).kind; }
        const std::string& entry_name(std::int32_t entry) const { return names->text(entry_id(entry)); }
        // The entries' kinds in declaration order.
        std::vector<std::int32_t> entry_kinds() const;
        // The entries' names in declaration order.
        std::vector<std::string> entry_names() const;
        bool is_local() const { return kind == scope_function || kind == scope_block; }

        // Steps up through this and the consecutive local scopes above it to
        // the first that has the name; -1 when none has.
        std::int32_t local_depth(std::int32_t name) const;
        std::int32_t local_depth(std::string_view name) const;
        // The frame slot of a name found at `depth`: its index there plus the
        // entry counts of the consecutive local scopes above that one.
        std::int32_t local_slot(std::int32_t name, std::int32_t depth) const;
        std::int32_t local_slot(std::string_view name, std::int32_t depth) const;
        // Entries of this and the consecutive local scopes above it; 0 when
        // this scope is not local.
        std::int32_t local_count() const;
        // The nearest class scope on the way up, or null.
        const Scope* class_scope() const;
        // The name's index in the nearest class scope, or -1.
        std::int32_t class_member_index(std::string_view name) const;

    private:
        struct Entry {
            std::int32_t id = 0;
            std::int32_t kind = 0;
        };
        // Most scopes (parameters, blocks) hold a few entries: those need no
        // memory of their own.
        static constexpr std::int32_t inline_entries = 4;
        static constexpr std::int32_t indexed_from = 16;
        const Entry& entry_at(std::int32_t entry) const {
            return entry < inline_entries ? inline_[entry]
                                          : more_[static_cast<std::size_t>(entry - inline_entries)];
        }

        Entry inline_[inline_entries];
        std::int32_t count_ = 0;
        std::vector<Entry> more_;            // the entries after the inline ones
        std::vector<std::int32_t> by_name_;  // name id -> entry index + 1, once the scope is large
    };

    struct FunctionRecord {
        std::int32_t entry_instruction = 0;  // index of the function's first instruction
        std::int32_t name = 0;
        // Parameters declared, a rejected duplicate included.
        std::int32_t parameter_count = 0;
    };

    struct ClassRecord {
        std::int32_t first_instruction = 0;
        std::int32_t name = 0;
        Scope* scope = nullptr;
    };

    // Makes the global scope current.
    explicit Parser(Scanner& scanner);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Parses the whole source, with this parser as the current parser. True
    // when the grammar accepted it and no error was recorded.
    bool parse();
    // The parser whose parse is running, or null.
    static Parser* current();
    // Writes the program's byte code: the declaration block in the global
    // scope's order, its end, then every instruction. False at the first
    // error, which is added to the error text; what was written stays.
    bool generate(Generator& generator);

    Scanner& scanner() const { return scanner_; }
    bool in_class() const { return in_class_; }
    // The position of the token last delivered by next_token; either output
    // may be null.
    void position(std::int32_t* line, std::int32_t* column) const;

    // The driver's token source: delivers the scanner's look-ahead token and
    // has it scan the next. A ScannerError is recorded with the token line,
    // and the kind tok::scan_failure is returned with an empty text; the
    // token that was already scanned comes with the next call.
    std::int32_t next_token(ValueRecord& value, LocationRecord& location);

    // ---- error recording
    // Every message names its line where one is known. The driver's
    // "syntax error" opens an error episode, which lasts while the driver
    // recovers (until it has shifted three tokens): the first message of a
    // recovery rule in it follows "syntax error", and every other report in
    // it is dropped. Scanner failures are always recorded, and the "syntax
    // error" of their token is not: the scanner's message says it.
    //
    // The driver's own message ("syntax error", "parser stack overflow"),
    // at the line of the token last delivered ("source:message" before the
    // first token).
    void report_syntax_error(const std::string& message);
    // Records "source(line):message". `recovering`: the driver is still
    // recovering from an error (its error status is not zero).
    void report_error_at(std::int32_t line, const std::string& message, bool recovering = false);
    // The recorded messages, one a line; past max_error_lines only counted,
    // and a last line says how many more there were.
    std::string error_text() const;
    static constexpr std::int32_t max_error_lines = 20;
    std::int32_t error_count() const { return error_count_; }

    // ---- names and texts
    NameTable& names() { return names_; }
    const NameTable& names() const { return names_; }
    std::int32_t intern(std::string_view text) { return names_.intern(text); }
    const std::string& name_text(std::int32_t name) const { return names_.text(name); }

    // ---- declarations, in the current scope
    // An import's full name is first appended to the import names (with
    // `line`, where it is written, so that a failed import names its line),
    // and the part after its last "." is declared. False when the scope
    // already has the name.
    bool declare(std::int32_t kind, std::int32_t name, std::int32_t line = 0);
    bool declare(std::int32_t kind, std::string_view name) { return declare(kind, intern(name)); }
    // Adds the parameter to the most recently begun function, then declares it.
    bool declare_parameter(std::int32_t kind, std::int32_t name);
    bool declare_parameter(std::int32_t kind, std::string_view name) {
        return declare_parameter(kind, intern(name));
    }
    // Begins a function record, declares the name as a function, opens its
    // parameter scope and appends its resize-parameters instruction; the
    // scope and the instruction are made even when the declaration fails.
    bool begin_function(std::int32_t name);
    bool begin_function(std::string_view name) { return begin_function(intern(name)); }
    // Makes a class record, declares the name as a class, opens the class
    // scope and sets the in-class flag.
    bool open_class(std::int32_t name);
    bool open_class(std::string_view name) { return open_class(intern(name)); }
    void close_class();
    void open_scope(std::int32_t kind);
    void open_block_scope() { open_scope(scope_block); }
    // Makes the parent current; the global scope stays current.
    void close_scope();

    const Scope& global_scope() const { return scopes_.front(); }
    Scope& current_scope() const { return *current_scope_; }
    const BlockList<Scope, 9>& scopes() const { return scopes_; }
    const std::vector<std::string>& import_names() const { return import_names_; }
    // The line of each import name, in the same order.
    const std::vector<std::int32_t>& import_lines() const { return import_lines_; }
    const std::vector<FunctionRecord>& function_records() const { return functions_; }
    const std::vector<ClassRecord>& class_records() const { return classes_; }

    // The name's index in the global scope, or -1; the kind of an entry of
    // the global scope, and of the nearest class scope above `scope`.
    std::int32_t global_index(std::string_view name) const { return global_scope().index_of(name); }
    std::int32_t global_entry_kind(std::int32_t index) const;
    static std::int32_t class_entry_kind(const Scope& scope, std::int32_t index);

    // ---- intermediate instructions
    std::int32_t instruction_count() const { return static_cast<std::int32_t>(instructions_.size()); }
    // Throw std::out_of_range for an index outside the list.
    const ImInstruction& instruction(std::int32_t index) const {
        return instructions_.at(static_cast<std::size_t>(index));
    }
    std::int32_t instruction_line(std::int32_t index) const { return instruction(index).line; }
    // Where generation put the instruction's code; -1 before.
    std::int32_t code_position(std::int32_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < code_positions_.size()
                   ? code_positions_[static_cast<std::size_t>(index)]
                   : -1;
    }
    // Writes the instruction's listing text and a line feed, and flushes.
    void print_instruction(std::int32_t index, std::ostream& out) const;
    // The line stored with every instruction appended from now on.
    std::int32_t current_line() const { return current_line_; }
    void set_current_line(std::int32_t line) { current_line_ = line; }
    // Appends a jump (condition 0 unconditional, 1 if true, 2 if false) to
    // an instruction index; -1 while the target is not known.
    void emit_jump(std::int32_t target, std::int32_t condition);
    // The result type (type_object for arithmetic, type_boolean for a
    // comparison); an unknown operation appends nothing and answers -1.
    std::int32_t emit_bin_op(std::int32_t left_type, std::int32_t right_type, std::int32_t operation);
    // Negation; answers the operand type.
    std::int32_t emit_negate(std::int32_t type);
    void emit_command(std::int32_t command);
    std::int32_t emit_push_void();
    std::int32_t emit_push_this();
    std::int32_t emit_number(float value);
    // The text by its id.
    std::int32_t emit_string(std::int32_t text);
    std::int32_t emit_boolean(bool value);
    // A member access by name.
    void emit_member(std::int32_t name);
    // A reference to, or the value of, a name as seen from the current
    // scope; resolved while generating.
    void emit_reference(std::int32_t name);
    std::int32_t emit_value(std::int32_t name);
    // Sizes the frame for the current scope.
    void emit_resize_locals();
    void emit_call(std::int32_t argument_count);

    // ---- jump lists: sets of instruction indexes, named by pool position
    // A list from the free chain, else a new one.
    std::int32_t new_list();
    void add_to_list(std::int32_t list, std::int32_t index);
    // Moves b's indexes into a, frees b and answers a.
    std::int32_t merge_lists(std::int32_t a, std::int32_t b);
    void free_list(std::int32_t list);
    // The list's indexes, ascending.
    const std::vector<std::int32_t>& list(std::int32_t list) const { return lists_.at(list); }
    // Points every jump of the list (indexes above 0 and below
    // instruction_count; other instructions are left alone) at `target`,
    // then frees the list.
    void backpatch(std::int32_t target, std::int32_t list);
    // Sets the target of the jump at `index` (nothing when it is no jump).
    void set_jump_target(std::int32_t index, std::int32_t target);

    // Debugging aid: every scope's names (in name order, indented one tab
    // per ancestor plus one, an empty line after each scope), then one line
    // per instruction: "index(code position):" and its listing text.
    void print_listing() const;
    void print_listing(std::ostream& out) const;

private:
    void record_error(const std::string& text);
    // Adds a generation error: no duplicate check, the last message kept.
    void add_generation_error(const std::string& text);
    void generate_declarations(Generator& generator);
    // Writes instruction `index`'s byte code (intermediate.cpp).
    void generate_instruction(Generator& generator, std::int32_t index);
    // Writes the code position of every generated instruction into the
    // operands that wait for it.
    void patch_labels(Generator& generator) const;
    void append(const ImInstruction& instruction) {
        instructions_.push_back(instruction).line = current_line_;
    }
    ImInstruction* jump_at(std::int32_t index);

    bool in_class_ = false;
    Scanner& scanner_;
    std::int32_t token_column_ = 0;
    std::int32_t token_line_ = 0;
    std::int32_t error_count_ = 0;
    std::int32_t current_line_ = -1;
    std::string error_text_;
    std::string last_message_;
    // An episode's "syntax error" was recorded and no rule's message has
    // followed it yet.
    bool episode_open_ = false;
    std::int32_t episode_line_ = 0;
    // The last token delivered was a scan failure, already reported.
    bool scan_failed_ = false;
    // The kind and text of the last token delivered, for "syntax error".
    std::int32_t token_kind_ = 0;
    std::int32_t token_name_ = 0;
    NameTable names_;
    // Per token kind that always has the same text: its id, -1 until seen.
    std::vector<std::int32_t> fixed_texts_;
    // Scopes stay where they were made.
    BlockList<Scope, 9> scopes_;
    Scope* current_scope_ = nullptr;
    std::vector<std::string> import_names_;
    std::vector<std::int32_t> import_lines_;
    std::vector<FunctionRecord> functions_;
    std::vector<ClassRecord> classes_;
    std::vector<std::vector<std::int32_t>> lists_;
    std::vector<std::int32_t> free_links_;  // per list: the next free list, -1 when not on the chain
    std::int32_t free_head_ = -1;
    ImInstructionList instructions_;
    // Per instruction generated so far, in order: its code position.
    BlockList<std::int32_t, 14> code_positions_;
    // While generating: code positions of operands written before the
    // instruction they name was generated, with that instruction's index.
    struct Label {
        std::int32_t position;
        std::int32_t instruction;
    };
    std::vector<Label> labels_;
};

}  // namespace kvr::script
