#include "script/language/compiler/parser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iostream>

#include "script/language/compiler/grammar.h"
#include "script/language/compiler/intermediate.h"
#include "script/language/compiler/scanner.h"
#include "utility/text/number_text.h"

namespace kvr::script {

Parser::Parser(Scanner& scanner) : scanner_(scanner), fixed_texts_(tok::scan_failure + 1, -1) {
    Scope& global = scopes_.append();
    global.names = &names_;
    current_scope_ = &global;
}

Parser::~Parser() = default;

namespace {
Parser* current_parser = nullptr;
}  // namespace

Parser* Parser::current() { return current_parser; }

bool Parser::parse() {
    // Cleared on every way out, a throwing action included.
    struct Current {
        explicit Current(Parser* parser) { current_parser = parser; }
        ~Current() { current_parser = nullptr; }
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;
    } current(this);
    return parse_script(*this) == 0 && error_count_ == 0;
}

void Parser::position(std::int32_t* line, std::int32_t* column) const {
    if (line != nullptr) *line = token_line_;
    if (column != nullptr) *column = token_column_;
}

std::int32_t Parser::next_token(ValueRecord& value, LocationRecord& location) {
    scan_failed_ = false;
    auto failed = [&](const ScannerError& error) {
        // The scanner's message already names the source and the line.
        record_error(error.what());
        scan_failed_ = true;
        value.name = 0;
        location = {token_line_, token_column_, token_line_, token_column_};
        return tok::scan_failure;
    };
    std::int32_t kind = tok::none;
    try {
        const Token& token = scanner_.current();
        token_line_ = token.line;
        token_column_ = token.column;
        kind = token.kind;
        token_kind_ = kind;
        // Keywords and operators always read the same: their text is
        // looked up once.
        const bool fixed = kind >= 0 && kind < static_cast<std::int32_t>(fixed_texts_.size()) &&
                           kind != tok::identifier && kind != tok::string_literal &&
                           kind != tok::number_literal && kind != tok::boolean_literal;
        if (!fixed) {
            value.name = names_.intern(token.text);
        } else {
            std::int32_t& id = fixed_texts_[static_cast<std::size_t>(kind)];
            if (id < 0) id = names_.intern(token.text);
            value.name = id;
        }
    } catch (const ScannerError& error) {
        return failed(error);
    }
    if (kind == tok::number_literal) {
        const float number = parse_float_prefix(names_.text(value.name)).value_or(0.0f);
        // Digits past the float range would read as infinity.
        if (!std::isfinite(number)) {
            report_error_at(token_line_,
                            "The number " + names_.text(value.name) + " is larger than the largest number",
                            false);
        }
        value.a = std::bit_cast<std::int32_t>(number);
    } else if (kind == tok::boolean_literal) {
        value.a = names_.text(value.name) == "true" ? 1 : 0;
    }
    // The scanner holds the following token from here on; when this scan
    // fails, the token just read stays its look-ahead and comes next time.
    try {
        scanner_.advance();
    } catch (const ScannerError& error) {
        return failed(error);
    }
    location = {token_line_, token_column_, token_line_, token_column_};
    token_name_ = value.name;
    return kind;
}

// ---- error recording

void Parser::report_syntax_error(const std::string& message) {
    const bool syntax = message == "syntax error";
    // The scanner said what is wrong with this token; only an overflow is
    // news.
    if (syntax && scan_failed_) return;
    // No token read yet: no line to name.
    std::string text = scanner_.source_name() +
                       (token_line_ > 0 ? "(" + std::to_string(token_line_) + "):" : std::string(":")) +
                       message;
    if (syntax)
        text +=
            " (token:" + (token_kind_ == tok::end ? std::string("end of file") : names_.text(token_name_)) +
            ")";
    const std::int32_t count = error_count_;
    record_error(text);
    episode_open_ = syntax && error_count_ != count;
    episode_line_ = token_line_;
}

void Parser::report_error_at(std::int32_t line, const std::string& message, bool recovering) {
    if (!recovering) {
        episode_open_ = false;
        record_error(scanner_.source_name() + "(" + std::to_string(line) + "):" + message);
        return;
    }
    if (!episode_open_) return;
    // The rule says what "syntax error" found; the mistake lies at or before
    // the token that showed it, whichever line the rule's symbols start on.
    episode_open_ = false;
    record_error(scanner_.source_name() + "(" + std::to_string(std::min(line, episode_line_)) +
                 "):" + message);
}

void Parser::record_error(const std::string& text) {
    if (text == last_message_) return;
    last_message_ = text;
    ++error_count_;
    // A file that is no script at all would give one line per token.
    if (error_count_ > max_error_lines) return;
    if (!error_text_.empty()) error_text_ += '\n';
    error_text_ += text;
}

std::string Parser::error_text() const {
    if (error_count_ <= max_error_lines) return error_text_;
    return error_text_ + "\n... and " + std::to_string(error_count_ - max_error_lines) + " more errors";
}

// ---- declarations

bool Parser::declare(std::int32_t kind, std::int32_t name, std::int32_t line) {
    std::int32_t declared = name;
    if (kind == entry_import) {
        const std::string& full = names_.text(name);
        import_names_.push_back(full);
        import_lines_.push_back(line);
        const auto dot = full.rfind('.');
        if (dot != std::string::npos) declared = names_.intern(std::string_view(full).substr(dot + 1));
    }
    return current_scope_->add(declared, kind);
}

bool Parser::declare_parameter(std::int32_t kind, std::int32_t name) {
    if (!functions_.empty()) ++functions_.back().parameter_count;
    return declare(kind, name);
}

bool Parser::begin_function(std::int32_t name) {
    FunctionRecord record;
    record.entry_instruction = instruction_count();
    record.name = name;
    functions_.push_back(record);
    const auto function = static_cast<std::int32_t>(functions_.size()) - 1;
    const bool declared = declare(entry_function, name);
    open_scope(scope_function);
    ImInstruction resize;
    resize.kind = ImKind::resize_parameters;
    resize.operand = function;
    append(resize);
    return declared;
}

bool Parser::open_class(std::int32_t name) {
    ClassRecord record;
    record.first_instruction = instruction_count();
    record.name = name;
    const bool declared = declare(entry_class, name);
    open_scope(scope_class);
    record.scope = current_scope_;
    classes_.push_back(record);
    in_class_ = true;
    return declared;
}

void Parser::close_class() {
    in_class_ = false;
    close_scope();
}

void Parser::open_scope(std::int32_t kind) {
    Scope& scope = scopes_.append();
    scope.kind = kind;
    scope.index = static_cast<std::int32_t>(scopes_.size()) - 1;
    scope.parent = current_scope_;
    scope.names = &names_;
    current_scope_ = &scope;
}

void Parser::close_scope() {
    if (current_scope_->parent != nullptr) current_scope_ = current_scope_->parent;
}

std::int32_t Parser::global_entry_kind(std::int32_t index) const {
    const Scope& global = global_scope();
    return index >= 0 && index < global.entry_count() ? global.entry_kind(index) : -1;
}

std::int32_t Parser::class_entry_kind(const Scope& scope, std::int32_t index) {
    const Scope* owner = scope.class_scope();
    return owner != nullptr && index >= 0 && index < owner->entry_count() ? owner->entry_kind(index) : -1;
}

// ---- instructions

void Parser::emit_jump(std::int32_t target, std::int32_t condition) {
    ImInstruction jump;
    jump.kind = ImKind::jump;
    jump.code = static_cast<std::uint8_t>(condition);
    jump.operand = target;
    append(jump);
}

ImInstruction* Parser::jump_at(std::int32_t index) {
    if (index < 0 || index >= instruction_count()) return nullptr;
    ImInstruction& instruction = instructions_[static_cast<std::size_t>(index)];
    return instruction.kind == ImKind::jump ? &instruction : nullptr;
}

// ---- jump lists

std::int32_t Parser::new_list() {
    if (free_head_ != -1) {
        const std::int32_t list = free_head_;
        free_head_ = free_links_[list];
        free_links_[list] = -1;
        lists_[list].clear();
        return list;
    }
    lists_.emplace_back();
    free_links_.push_back(-1);
    return static_cast<std::int32_t>(lists_.size()) - 1;
}

void Parser::add_to_list(std::int32_t list, std::int32_t index) {
    std::vector<std::int32_t>& indexes = lists_.at(list);
    const auto at = std::lower_bound(indexes.begin(), indexes.end(), index);
    if (at == indexes.end() || *at != index) indexes.insert(at, index);
}

std::int32_t Parser::merge_lists(std::int32_t a, std::int32_t b) {
    if (a == b) return a;  // freeing b would free a as well
    for (const std::int32_t index : lists_.at(b)) add_to_list(a, index);
    free_list(b);
    return a;
}

void Parser::free_list(std::int32_t list) {
    lists_.at(list).clear();
    free_links_[list] = free_head_;
    free_head_ = list;
}

void Parser::backpatch(std::int32_t target, std::int32_t list) {
    for (const std::int32_t index : lists_.at(list)) {
        if (index <= 0) continue;
        if (ImInstruction* jump = jump_at(index)) jump->operand = target;
    }
    free_list(list);
}

void Parser::set_jump_target(std::int32_t index, std::int32_t target) {
    if (ImInstruction* jump = jump_at(index)) jump->operand = target;
}

// ---- listing

void Parser::print_listing() const { print_listing(std::cout); }

void Parser::print_listing(std::ostream& out) const {
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        const Scope& scope = scopes_[i];
        std::size_t depth = 1;
        for (const Scope* up = scope.parent; up != nullptr; up = up->parent) ++depth;
        std::vector<std::string> names = scope.entry_names();
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) out << std::string(depth, '\t') << name << '\n';
        out << '\n';
    }
    for (std::int32_t i = 0; i < instruction_count(); ++i) {
        out << i << "(" << code_position(i) << "):";
        print_instruction(i, out);
    }
}

}  // namespace kvr::script
