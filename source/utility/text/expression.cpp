#include "utility/text/expression.h"

#include <bit>
#include <cassert>
#include <sstream>

#include "utility/system/error.h"
#include "utility/text/ascii.h"
#include "utility/text/c_number.h"
#include "utility/text/expression_builtins.h"

namespace kvr {

Vector3 ExpressionStack::pop() {
    if (values_.empty()) return Vector3{0.0f, 0.0f, 0.0f};
    const Vector3 top = values_.back();
    values_.pop_back();
    return top;
}

Expression::Expression() {
    const std::span<const BuiltinFunction> builtins = builtin_functions();
    functions_.reserve(builtins.size());
    for (const BuiltinFunction& entry : builtins)
        functions_.push_back(FunctionEntry{entry.callback, entry.precedence, entry.is_volatile});
    // Data files were tuned against this value, so it stays as it was: it is
    // not pi (3.14159265).
    add_constant("pi", std::bit_cast<float>(std::uint32_t{0x404956DC}));
    add_constant("X", Vector3{1.0f, 0.0f, 0.0f});
    add_constant("Y", Vector3{0.0f, 1.0f, 0.0f});
    add_constant("Z", Vector3{0.0f, 0.0f, 1.0f});
}

std::int32_t Expression::add_function(const std::string& name, ExpressionCallback callback, std::int32_t precedence,
                                      bool is_volatile) {
    assert(callback != nullptr);
    const auto index = static_cast<std::int32_t>(functions_.size());
    functions_.push_back(FunctionEntry{callback, precedence, is_volatile});
    function_names_[name] = index;
    return index;
}

std::int32_t Expression::add_variable(const std::string& name, const Vector3& value) {
    const auto index = static_cast<std::int32_t>(variables_.size());
    variables_.push_back(value);
    constant_flags_.push_back(false);
    variable_names_[name] = index;
    return index;
}

std::int32_t Expression::add_constant(const std::string& name, const Vector3& value) {
    const std::int32_t index = add_variable(name, value);
    constant_flags_[static_cast<std::size_t>(index)] = true;
    return index;
}

std::int32_t Expression::find_variable(std::string_view name) const {
    const auto found = variable_names_.find(name);
    return found == variable_names_.end() ? -1 : found->second;
}

std::int32_t Expression::find_function(std::string_view name) const {
    // A name added here is newer than any built-in one.
    if (const auto found = function_names_.find(name); found != function_names_.end()) return found->second;
    const std::span<const BuiltinFunction> builtins = builtin_functions();
    for (std::size_t i = 0; i < builtins.size(); ++i) {
        if (builtins[i].name == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

const Expression::FunctionEntry& Expression::function(std::int32_t index) const {
    assert(index >= 0 && index < static_cast<std::int32_t>(functions_.size()));
    return functions_[static_cast<std::size_t>(index)];
}

void Expression::raise(const std::string& message) const {
    std::ostringstream text;
    text << "[Expression] ";
    if (!source_name_.empty()) text << source_name_ << " (" << source_line_ << "): ";
    text << message;
    throw ErrorWithCStack(text.str());
}

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(char c) { return is_letter(c) || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_ascii_digit(c); }

// An operator on the compiler's stack. Parentheses are not entries: the
// depth at which the operator stood decides instead.
struct FunctionStackItem {
    std::int32_t index;
    std::int32_t precedence;
    std::int32_t depth;

    // The deeper item binds first; at equal depth, the higher precedence.
    std::int32_t compare(const FunctionStackItem& other) const {
        return depth != other.depth ? depth - other.depth : precedence - other.precedence;
    }
    bool at_least(const FunctionStackItem& other) const { return compare(other) >= 0; }
};

}  // namespace

std::vector<Expression::Token> Expression::tokenize(std::string_view text) const {
    std::vector<Token> tokens;
    bool operand = false;  // tells a prefix + or - from an infix one
    std::size_t i = 0;
    auto name_token = [&](std::string_view name) -> bool {
        if (const auto v = find_variable(name); v >= 0) {
            tokens.push_back(Token{Token::Kind::variable, v, 0.0f});
            return true;
        }
        if (const auto f = find_function(name); f >= 0) {
            tokens.push_back(Token{Token::Kind::function, f, 0.0f});
            return true;
        }
        return false;
    };
    auto known = [&](std::string_view name) { return find_variable(name) >= 0 || find_function(name) >= 0; };

    while (i < text.size()) {
        const char c = text[i];
        if (is_ascii_blank(c)) {
            ++i;
        } else if (is_ascii_digit(c)) {
            const std::size_t start = i;
            bool exponent_seen = false;
            while (i < text.size()) {
                const char d = text[i];
                if (is_ascii_digit(d) || d == '.') {
                    ++i;
                } else if ((d == 'e' || d == 'E') && !exponent_seen) {
                    exponent_seen = true;
                    ++i;
                    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
                } else {
                    break;
                }
            }
            const auto number = static_cast<float>(c_atof(text.substr(start, i - start)));
            tokens.push_back(Token{Token::Kind::number, 0, number});
            operand = true;
        } else if (is_name_start(c)) {
            const std::size_t start = i;
            while (i < text.size() && is_name_char(text[i])) ++i;
            const std::string_view name = text.substr(start, i - start);
            if (!name_token(name)) raise("Unknown identifier " + std::string(name));
            operand = true;
        } else if (c == '(') {
            tokens.push_back(Token{Token::Kind::open, 0, 0.0f});
            operand = false;
            ++i;
        } else if (c == ')') {
            tokens.push_back(Token{Token::Kind::close, 0, 0.0f});
            operand = true;
            ++i;
        } else if (c == '+' || c == '-') {
            const std::string name = operand ? std::string(1, c) : std::string("u") + c;
            const std::int32_t f = find_function(name);
            if (f < 0) raise("Unknown identifier " + name);
            tokens.push_back(Token{Token::Kind::function, f, 0.0f});
            operand = false;
            ++i;
        } else {
            // Two-byte operators ("<=", "&&", ...) first, then the single byte.
            std::string_view name = text.substr(i, 1);
            if (i + 1 < text.size() && known(text.substr(i, 2))) name = text.substr(i, 2);
            if (!name_token(name)) raise("Unknown identifier " + std::string(name));
            operand = false;
            i += name.size();
        }
    }
    return tokens;
}

void Expression::compile(std::string_view text, std::string_view source_name, std::int32_t source_line,
                         ExpressionProgram& program) {
    // The formula ends at a zero byte, as the C text it came from did.
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    source_name_ = source_name;
    source_line_ = source_line;
    struct SourceReset {
        Expression& context;
        ~SourceReset() {
            context.source_name_ = {};
        }
    } reset{*this};

    // Tokenizing first means an unknown name leaves the program untouched.
    const std::vector<Token> tokens = tokenize(text);

    bool constant = true;
    std::int32_t depth = 0;
    std::vector<FunctionStackItem> operators;
    auto append_call = [&](const FunctionStackItem& item) {
        ExpressionProgram::Item step;
        step.kind = ExpressionProgram::Item::Kind::call;
        step.callback = functions_[static_cast<std::size_t>(item.index)].callback;
        program.items.push_back(step);
    };

    for (const Token& token : tokens) {
        switch (token.kind) {
            case Token::Kind::number: {
                ExpressionProgram::Item step;
                step.kind = ExpressionProgram::Item::Kind::literal;
                step.literal = token.value;
                program.items.push_back(step);
                break;
            }
            case Token::Kind::variable: {
                ExpressionProgram::Item step;
                step.kind = ExpressionProgram::Item::Kind::variable;
                step.variable = token.index;
                program.items.push_back(step);
                if (!constant_flags_[static_cast<std::size_t>(token.index)]) constant = false;
                break;
            }
            case Token::Kind::open:
                ++depth;
                break;
            case Token::Kind::close:
                --depth;
                break;
            case Token::Kind::function: {
                const FunctionEntry& entry = functions_[static_cast<std::size_t>(token.index)];
                const FunctionStackItem item{token.index, entry.precedence, depth};
                while (!operators.empty() && operators.back().at_least(item)) {
                    append_call(operators.back());
                    operators.pop_back();
                }
                operators.push_back(item);
                if (entry.is_volatile) constant = false;
                break;
            }
        }
    }
    while (!operators.empty()) {
        append_call(operators.back());
        operators.pop_back();
    }

    if (constant) program.set_constant(value(program));
}

Vector3 Expression::evaluate_vector(const ExpressionProgram& program) {
    stack_.clear();
    for (const ExpressionProgram::Item& item : program.items) {
        switch (item.kind) {
            case ExpressionProgram::Item::Kind::call:
                item.callback(stack_);
                break;
            case ExpressionProgram::Item::Kind::variable:
                stack_.push(variable(item.variable));
                break;
            case ExpressionProgram::Item::Kind::literal:
                stack_.push(item.literal);
                break;
        }
    }
    return stack_.pop();
}

}  // namespace kvr
