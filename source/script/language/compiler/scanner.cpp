#include "script/language/compiler/scanner.h"

#include <cstdio>
#include <istream>
#include <string_view>

namespace kvr::script {

namespace {

bool is_letter(std::int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(std::int32_t c) { return c >= '0' && c <= '9'; }
bool is_word_char(std::int32_t c) { return is_letter(c) || is_digit(c); }
// Punctuation that is a token of its own character code.
bool is_single(std::int32_t c) {
    switch (c) {
        case '%':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case '-':
        case '.':
        case ';':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

constexpr std::int32_t line_feed = 10;
constexpr std::int32_t carriage_return = 13;

}  // namespace

std::int32_t keyword_kind(const std::string& word) {
    // By length, then by text: most words are ruled out by one comparison.
    const std::string_view w = word;
    switch (w.size()) {
        case 2:
            if (w == "if") return tok::kw_if;
            if (w == "or") return tok::kw_or;
            if (w == "in") return tok::kw_in;
            break;
        case 3:
            if (w == "and") return tok::kw_and;
            if (w == "not") return tok::kw_not;
            if (w == "for") return tok::kw_for;
            break;
        case 4:
            if (w == "void") return tok::kw_void;
            if (w == "true") return tok::boolean_literal;
            if (w == "this") return tok::kw_this;
            if (w == "else") return tok::kw_else;
            break;
        case 5:
            if (w == "false") return tok::boolean_literal;
            if (w == "class") return tok::kw_class;
            if (w == "while") return tok::kw_while;
            break;
        case 6:
            if (w == "object") return tok::kw_object;
            if (w == "number") return tok::kw_number;
            if (w == "string") return tok::kw_string;
            if (w == "import") return tok::kw_import;
            if (w == "return") return tok::kw_return;
            break;
        case 7:
            if (w == "boolean") return tok::kw_boolean;
            break;
        default:
            break;
    }
    return tok::identifier;
}

std::string Scanner::source_name() const { return {}; }

std::int32_t Scanner::read_char() { return 0; }

bool Scanner::read_chunk(std::string& chunk) {
    chunk.clear();
    for (;;) {
        const std::int32_t c = read_char();
        if (c == 0) break;
        chunk.push_back(c == nul_byte ? '\0' : static_cast<char>(c));
        if (c == line_feed) break;
    }
    return !chunk.empty();
}

std::int32_t Scanner::next_chunk_char() {
    chunk_at_ = 0;
    if (!read_chunk(chunk_) || chunk_.empty()) {
        chunk_.clear();
        return 0;
    }
    const auto c = static_cast<unsigned char>(chunk_[chunk_at_++]);
    return c == 0 ? nul_byte : c;
}

namespace {

// The character a message names: itself when it prints, else its byte.
std::string character_text(std::int32_t c) {
    if (c == Scanner::nul_byte) return "(a zero byte)";
    if (c > ' ' && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    char text[16];
    std::snprintf(text, sizeof(text), "(byte 0x%02X)", static_cast<unsigned>(c) & 0xFFu);
    return text;
}

// A token's text of one character. std::string::assign(1, c) is a general
// replace out of line, called for most tokens.
void set_text(Token& token, char c) {
    token.text.clear();
    token.text.push_back(c);
}

}  // namespace

void Scanner::raise_error(const std::string& message) const {
    if (line_ < 1) throw ScannerError(message);
    const std::string name = source_name();
    throw ScannerError(name + "(" + std::to_string(line_) + "): " + message);
}

Token Scanner::scan_token() {
    Token token;
    scan_into(token);
    return token;
}

void Scanner::advance() {
    // The current token stays as it was when the scan throws.
    scan_into(tokens_[current_ ^ 1]);
    current_ ^= 1;
}

const Token& Scanner::current() {
    if (tokens_[current_].kind == tok::none) advance();
    return tokens_[current_];
}

void Scanner::skip_blanks() {
    if (!pushed_.empty()) return;
    // As get_char would count them.
    const std::size_t size = chunk_.size();
    std::size_t at = chunk_at_;
    for (; at < size; ++at) {
        const char c = chunk_[at];
        if (c == ' ' || c == '\t') {
            ++column_;
        } else if (c == '\n') {
            ++line_;
            column_ = 0;
        } else {
            break;
        }
    }
    chunk_at_ = at;
}

void Scanner::skip_line_comment() {
    for (;;) {
        const std::int32_t c = get_char();
        if (c == line_feed || c == 0) return;
    }
}

// Nesting: "/*" opens one more level, "*/" closes one. A character that does
// not complete a pair is examined again, so "**/" closes.
void Scanner::skip_block_comment() {
    int depth = 1;
    std::int32_t c = get_char();
    for (;;) {
        if (c == 0) raise_error("Unexpected end of file - */ expected");
        if (c == '/') {
            c = get_char();
            if (c == '*') {
                ++depth;
                c = get_char();
            }
        } else if (c == '*') {
            c = get_char();
            if (c == '/') {
                if (--depth == 0) return;
                c = get_char();
            }
        } else {
            c = get_char();
        }
    }
}

void Scanner::scan_into(Token& token) {
    token.kind = tok::none;
    token.text.clear();
    std::int32_t c = 0;
    for (;;) {
        skip_blanks();
        c = get_char();
        if (c == 0) {
            token.kind = tok::end;
            token.line = line_;
            token.column = column_;
            return;
        }
        if (c == '\t' || c == line_feed || c == ' ') continue;
        if (c != '/') break;
        // The slash's own position, before the look-ahead moves the counters.
        token.line = line_;
        token.column = column_;
        const std::int32_t next = get_char();
        if (next == '/') {
            skip_line_comment();
        } else if (next == '*') {
            skip_block_comment();
        } else {
            push_back(next);
            token.kind = '/';
            set_text(token, '/');
            return;
        }
    }

    token.line = line_;
    token.column = column_;
    if (is_letter(c)) {
        scan_word(c, token);
    } else if (c == '"') {
        const std::int32_t second = get_char();
        const std::int32_t third = get_char();
        if (second == '"' && third == '"') {
            scan_long_string(token);
        } else {
            push_back(third);
            push_back(second);
            scan_quoted('"', token);
        }
    } else if (c == '\'') {
        scan_quoted('\'', token);
    } else if (is_digit(c)) {
        scan_number(c, token);
    } else if (is_single(c)) {
        token.kind = c;
        set_text(token, static_cast<char>(c));
    } else {
        switch (c) {
            case '=':
                token.kind = tok::equal;
                set_text(token, '=');
                break;
            case '<':
            case '>':
            case ':':
                token.kind = scan_pair(c, token);
                break;
            default:
                raise_error("Unrecognized token " + character_text(c));
        }
    }
}

void Scanner::scan_word(std::int32_t first, Token& token) {
    set_text(token, static_cast<char>(first));
    // The rest of the word as one run of the current line. When the
    // character after it is in the run too, it stays there unread: it is
    // counted once either way, when it is read.
    if (pushed_.empty()) {
        std::size_t end = chunk_at_;
        while (end < chunk_.size() && is_word_char(static_cast<unsigned char>(chunk_[end]))) ++end;
        token.text.append(chunk_, chunk_at_, end - chunk_at_);
        column_ += static_cast<std::int32_t>(end - chunk_at_);
        const bool ended = end < chunk_.size();
        chunk_at_ = end;
        if (ended) {
            token.kind = keyword_kind(token.text);
            return;
        }
    }
    for (;;) {
        const std::int32_t c = get_char();
        if (!is_letter(c) && !is_digit(c)) {
            push_back(c);
            break;
        }
        token.text.push_back(static_cast<char>(c));
    }
    token.kind = keyword_kind(token.text);
}

void Scanner::scan_quoted(std::int32_t quote, Token& token) {
    token.kind = tok::string_literal;
    for (;;) {
        std::int32_t c = get_char();
        if (c == 0) raise_error("Unexpected end of file - \" expected");
        if (c == line_feed) raise_error("Can't have strings over multiple lines \" expected");
        if (c == nul_byte) raise_error("Unrecognized token (a zero byte)");
        if (c == quote) return;
        if (c == '\\') {
            c = get_char();
            // The end, a line feed or a zero byte after the backslash get the
            // messages they get elsewhere in a string, so no message carries
            // a control character.
            if (c == 0) raise_error("Unexpected end of file - \" expected");
            if (c == line_feed) raise_error("Can't have strings over multiple lines \" expected");
            if (c == nul_byte) raise_error("Unrecognized token (a zero byte)");
            switch (c) {
                case 'n':
                    c = line_feed;
                    break;
                case 'r':
                    c = carriage_return;
                    break;
                case 't':
                    c = '\t';
                    break;
                case '\\':
                    break;
                default:
                    if (c != quote) {
                        raise_error("Unrecognized escape sequence \"\\" +
                                    std::string(1, static_cast<char>(c)) + "\"");
                    }
            }
        }
        token.text.push_back(static_cast<char>(c));
    }
}

// Verbatim up to the next three double quotes; a double quote that two more
// do not follow is text, and the two characters read to see that are read
// again.
void Scanner::scan_long_string(Token& token) {
    token.kind = tok::string_literal;
    for (;;) {
        const std::int32_t c = get_char();
        if (c == 0) raise_error("Unexpected end of file - \"\"\" expected");
        if (c == nul_byte) raise_error("Unrecognized token (a zero byte)");
        if (c == '"') {
            const std::int32_t second = get_char();
            const std::int32_t third = get_char();
            if (second == '"' && third == '"') return;
            push_back(third);
            push_back(second);
        }
        token.text.push_back(static_cast<char>(c));
    }
}

void Scanner::scan_number(std::int32_t first, Token& token) {
    token.kind = tok::number_literal;
    set_text(token, static_cast<char>(first));
    std::int32_t c = get_char();
    while (is_digit(c)) {
        token.text.push_back(static_cast<char>(c));
        c = get_char();
    }
    if (c == '.') {
        token.text.push_back('.');
        c = get_char();
        while (is_digit(c)) {
            token.text.push_back(static_cast<char>(c));
            c = get_char();
        }
    }
    push_back(c);
}

std::int32_t Scanner::scan_pair(std::int32_t first, Token& token) {
    const std::int32_t c = get_char();
    set_text(token, static_cast<char>(first));
    if (c == '=') {
        token.text.push_back('=');
        return first == '<' ? tok::less_equal : first == '>' ? tok::greater_equal : tok::assign;
    }
    if (first == '<' && c == '>') {
        token.text.push_back('>');
        return tok::not_equal;
    }
    push_back(c);
    return first == '<' ? tok::less : first == '>' ? tok::greater : ':';
}

StreamScanner::StreamScanner(std::string source_name, std::istream& stream)
    : source_name_(std::move(source_name)), stream_(stream) {}

// -1 at the end of the stream, else the byte 0..255.
std::int32_t StreamScanner::next_byte() {
    const auto c = stream_.get();
    if (c == std::istream::traits_type::eof()) return -1;
    return static_cast<unsigned char>(std::istream::traits_type::to_char_type(c));
}

std::int32_t StreamScanner::read_char() {
    std::int32_t c = pending_;
    if (c != no_pending) {
        pending_ = no_pending;
    } else {
        c = next_byte();
        if (c < 0) return 0;
    }
    if (c == line_feed || c == carriage_return) {
        const std::int32_t next = next_byte();
        if (next < 0) return 0;
        const std::int32_t partner = c == line_feed ? carriage_return : line_feed;
        if (next != partner) pending_ = next;
        return next == partner ? line_feed : c;
    }
    return c == 0 ? nul_byte : c;
}

}  // namespace kvr::script
