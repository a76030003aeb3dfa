// The script scanner: characters of one source file in, tokens out.
//
// Scanner knows nothing of files. A subclass supplies the characters one by
// one (read_char), or a run of them at a time (read_chunk), and the
// source's name for messages; StreamScanner reads a standard input stream.
// The scanner takes characters from the current run without a call per
// character. The parser pulls one token at a time and keeps one token of
// look-ahead in the scanner (current / advance).
//
// Characters are 32-bit values: 1..255 for the bytes of the source, 0 once
// the source is exhausted (and for ever after), and `nul_byte` for a zero
// byte inside the source, so that a stray zero byte is reported as
// "Unrecognized token" instead of ending the source early.
//
// Token kinds are the parser's token numbers: single-character tokens use
// their character code, the rest are the constants of namespace `tok`.
//
// Errors: every lexical error throws ScannerError through raise_error, its
// text "source(line): message" with the line counter at the moment of the
// error. Characters read before the error stay consumed; the next scan goes
// on after them. A scanner serves one source and one parser, on one thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "script/language/compiler/compiler_error.h"

namespace kvr::script {

namespace tok {
inline constexpr std::int32_t none = -1;  // no token scanned yet
inline constexpr std::int32_t end = 0;
inline constexpr std::int32_t identifier = 258;
inline constexpr std::int32_t string_literal = 259;
inline constexpr std::int32_t number_literal = 260;
inline constexpr std::int32_t kw_void = 261;
inline constexpr std::int32_t boolean_literal = 262;  // "true" or "false", the text tells which
inline constexpr std::int32_t kw_class = 263;
inline constexpr std::int32_t kw_object = 264;
inline constexpr std::int32_t kw_number = 265;
inline constexpr std::int32_t kw_string = 266;
inline constexpr std::int32_t kw_boolean = 267;
inline constexpr std::int32_t kw_this = 268;
inline constexpr std::int32_t not_equal = 269;      // <>
inline constexpr std::int32_t equal = 270;          // =
inline constexpr std::int32_t less = 271;           // <
inline constexpr std::int32_t less_equal = 272;     // <=
inline constexpr std::int32_t greater_equal = 273;  // >=
inline constexpr std::int32_t greater = 274;        // >
inline constexpr std::int32_t kw_and = 275;
inline constexpr std::int32_t kw_or = 276;
inline constexpr std::int32_t kw_not = 277;
inline constexpr std::int32_t assign = 278;  // :=
inline constexpr std::int32_t kw_if = 279;
inline constexpr std::int32_t kw_else = 280;
inline constexpr std::int32_t kw_import = 281;
inline constexpr std::int32_t kw_return = 282;
inline constexpr std::int32_t kw_while = 283;
inline constexpr std::int32_t kw_for = 284;
inline constexpr std::int32_t kw_in = 285;
// Never scanned: what the parser is handed in place of a token whose
// scanning failed.
inline constexpr std::int32_t scan_failure = 286;
}  // namespace tok

struct Token {
    std::int32_t kind = tok::none;
    // The word; a string literal's decoded content; a number as written;
    // an operator's characters; empty at the end.
    std::string text;
    // The counters right after the token's first character was read (the
    // first character of a line is column 1); at the end, the counters then.
    std::int32_t line = 0;
    std::int32_t column = 0;
};

// The kind of a keyword (case-sensitive), or tok::identifier for any other
// word.
std::int32_t keyword_kind(const std::string& word);

class Scanner {
public:
    static constexpr std::int32_t nul_byte = 256;

    Scanner() = default;
    virtual ~Scanner() = default;
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // The name used in messages; empty in the base.
    virtual std::string source_name() const;
    // The next character (see the header note); 0 at the end, repeatedly.
    // The base has none: a subclass supplies read_char or read_chunk.
    virtual std::int32_t read_char();
    // The next run of characters into `chunk` (replacing its contents), each
    // as a byte, the character nul_byte as a zero byte; false, and nothing,
    // at the end. The base reads read_char up to a line feed.
    virtual bool read_chunk(std::string& chunk);

    // The next character: a pushed-back one first (the counters untouched),
    // else the next of the current run, counting lines and columns.
    std::int32_t get_char() {
        if (!pushed_.empty()) [[unlikely]] {
            const std::int32_t c = pushed_.back();
            pushed_.pop_back();
            return c;
        }
        std::int32_t c = 0;
        if (chunk_at_ < chunk_.size()) [[likely]] {
            c = static_cast<unsigned char>(chunk_[chunk_at_++]);
            if (c == 0) c = nul_byte;
        } else {
            c = next_chunk_char();
        }
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        return c;
    }
    void push_back(std::int32_t c) { pushed_.push_back(c); }

    // Scans the next token. Throws ScannerError.
    Token scan_token();
    // The same into `token`, whose text keeps its room; on ScannerError
    // the token holds what was scanned so far.
    void scan_into(Token& token);
    // Scans the next token into the current token; on ScannerError the
    // current token is left as it was.
    void advance();
    // The look-ahead token, scanning the first one when none is there yet
    // (which may throw ScannerError). Valid until the next advance.
    const Token& current();

    // Throws ScannerError "name(line): message", "(line): message" without
    // a name, or the message alone when the line counter is below 1.
    [[noreturn]] void raise_error(const std::string& message) const;

    std::int32_t line() const { return line_; }
    std::int32_t column() const { return column_; }

private:
    // Steps over blanks and line feeds of the current run, counting them.
    void skip_blanks();
    void skip_line_comment();
    void skip_block_comment();
    void scan_word(std::int32_t first, Token& token);
    void scan_quoted(std::int32_t quote, Token& token);
    void scan_long_string(Token& token);
    void scan_number(std::int32_t first, Token& token);
    // The token after '<', '>' or ':': `paired` when '=' (or for '<' also
    // '>') follows, else the single character's kind.
    std::int32_t scan_pair(std::int32_t first, Token& token);
    // The first character of the next run, or 0 at the end.
    std::int32_t next_chunk_char();

    // The look-ahead token and the one the next scan goes into, in turn, so
    // that their texts keep their room.
    Token tokens_[2];
    std::size_t current_ = 0;
    std::string chunk_;
    std::size_t chunk_at_ = 0;
    std::int32_t line_ = 1;
    std::int32_t column_ = 0;
    std::vector<std::int32_t> pushed_;  // last in, first out
};

// A scanner over a standard input stream (not owned). Line ends: LF, CR LF
// and LF CR each read as one LF; a lone CR is returned as 13 (which the
// scanner rejects outside strings). When the stream ends right after an LF
// or a CR, that character reads as the end (0).
class StreamScanner final : public Scanner {
public:
    StreamScanner(std::string source_name, std::istream& stream);

    std::string source_name() const override { return source_name_; }
    std::int32_t read_char() override;

private:
    std::int32_t next_byte();

    std::string source_name_;
    std::istream& stream_;
    std::int32_t pending_ = no_pending;
    static constexpr std::int32_t no_pending = -256;
};

}  // namespace kvr::script
