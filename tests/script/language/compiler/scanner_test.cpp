#include "script/language/compiler/scanner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kvr::script {
namespace {

using Tokens = std::vector<std::pair<std::int32_t, std::string>>;

// Every token up to the end (the end token included), or the first error's
// text after the tokens before it.
struct Scan {
    Tokens tokens;
    std::string error;
};

Scan scan_all(const std::string& source, const std::string& name = "t.tsf") {
    std::istringstream stream(source);
    StreamScanner scanner(name, stream);
    Scan result;
    try {
        for (;;) {
            const Token token = scanner.scan_token();
            result.tokens.emplace_back(token.kind, token.text);
            if (token.kind == tok::end) break;
        }
    } catch (const ScannerError& error) {
        result.error = error.what();
    }
    return result;
}

TEST(Scanner, TokenTable) {
    const struct {
        std::string source;
        Tokens tokens;  // without the end token
    } cases[] = {
        {"", {}},
        {"a<b", {{tok::identifier, "a"}, {tok::less, "<"}, {tok::identifier, "b"}}},
        {"a<>b", {{tok::identifier, "a"}, {tok::not_equal, "<>"}, {tok::identifier, "b"}}},
        {"a<=b>=c>d",
         {{258, "a"},
          {tok::less_equal, "<="},
          {258, "b"},
          {tok::greater_equal, ">="},
          {258, "c"},
          {tok::greater, ">"},
          {258, "d"}}},
        {"x:=1", {{tok::identifier, "x"}, {tok::assign, ":="}, {tok::number_literal, "1"}}},
        {"a:b", {{258, "a"}, {':', ":"}, {258, "b"}}},
        {"1.2.3", {{tok::number_literal, "1.2"}, {'.', "."}, {tok::number_literal, "3"}}},
        {"1a 5. .5", {{260, "1"}, {258, "a"}, {260, "5."}, {'.', "."}, {260, "5"}}},
        {"%()*+,-.;{}=/",
         {{'%', "%"},
          {'(', "("},
          {')', ")"},
          {'*', "*"},
          {'+', "+"},
          {',', ","},
          {'-', "-"},
          {'.', "."},
          {';', ";"},
          {'{', "{"},
          {'}', "}"},
          {tok::equal, "="},
          {'/', "/"}}},
        {"_x9\ty_ If", {{258, "_x9"}, {258, "y_"}, {258, "If"}}},
        {"void true false class object number string boolean this and or not",
         {{261, "void"},
          {262, "true"},
          {262, "false"},
          {263, "class"},
          {264, "object"},
          {265, "number"},
          {266, "string"},
          {267, "boolean"},
          {268, "this"},
          {275, "and"},
          {276, "or"},
          {277, "not"}}},
        {"if else import return while for in",
         {{279, "if"},
          {280, "else"},
          {281, "import"},
          {282, "return"},
          {283, "while"},
          {284, "for"},
          {285, "in"}}},
        // Comments: nesting, "**/" closing, a slash that opens nothing inside.
        {"a /* x /* y */ z */ b", {{258, "a"}, {258, "b"}}},
        {"/* a **/b", {{258, "b"}}},
        {"/*/ */c /* // */d", {{258, "c"}, {258, "d"}}},
        {"a // c\nb // at the end", {{258, "a"}, {258, "b"}}},
        {"a/b", {{258, "a"}, {'/', "/"}, {258, "b"}}},
        // Strings.
        {R"("" "x")", {{259, ""}, {259, "x"}}},
        {R"("""a"b""")", {{259, "a\"b"}}},
        {"\"\"\"x\n'y'\\n\"\"\"", {{259, "x\n'y'\\n"}}},
        {R"x("""a"")""")x", {{259, "a\"\")"}}},
        {R"("q\"\\\n\r\t'")", {{259, "q\"\\\n\r\t'"}}},
        {R"('it\'s\\' '' 'a"b')", {{259, "it's\\"}, {259, ""}, {259, "a\"b"}}},
        {"\"\xe4\xb8\xad\r\"", {{259, "\xe4\xb8\xad\r"}}},
        // Line ends: CR LF and LF CR are one line end.
        {"a\r\nb\n\rc", {{258, "a"}, {258, "b"}, {258, "c"}}},
    };
    for (const auto& c : cases) {
        Tokens expected = c.tokens;
        expected.emplace_back(tok::end, "");
        const Scan scan = scan_all(c.source);
        EXPECT_EQ(scan.error, "") << c.source;
        EXPECT_EQ(scan.tokens, expected) << c.source;
    }
}

TEST(Scanner, ErrorTable) {
    const struct {
        std::string source;
        std::string message;
    } cases[] = {
        {"a\rb", "t.tsf(1): Unrecognized token (byte 0x0D)"},
        {std::string("a\0b", 3), "t.tsf(1): Unrecognized token (a zero byte)"},
        {"\n\n $", "t.tsf(3): Unrecognized token '$'"},
        {"\x80", "t.tsf(1): Unrecognized token (byte 0x80)"},
        {R"("a\qb")", R"(t.tsf(1): Unrecognized escape sequence "\q")"},
        {R"('a\"')", R"(t.tsf(1): Unrecognized escape sequence "\"")"},
        {R"("a\'")", R"(t.tsf(1): Unrecognized escape sequence "\'")"},
        {"\"abc", "t.tsf(1): Unexpected end of file - \" expected"},
        {"'abc", "t.tsf(1): Unexpected end of file - \" expected"},
        {"\"abc\\", "t.tsf(1): Unexpected end of file - \" expected"},
        // The line counter has passed the line feed that ends the string.
        {"\"abc\nd\"", "t.tsf(2): Can't have strings over multiple lines \" expected"},
        {"'a\\\nb'", "t.tsf(2): Can't have strings over multiple lines \" expected"},
        {std::string("\"a\0b\"", 5), "t.tsf(1): Unrecognized token (a zero byte)"},
        {std::string("\"\"\"a\0\"\"\"", 8), "t.tsf(1): Unrecognized token (a zero byte)"},
        {"\"\"\"abc\n\"\"", "t.tsf(2): Unexpected end of file - \"\"\" expected"},
        {"/* a /* b */\n ", "t.tsf(2): Unexpected end of file - */ expected"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_all(c.source).error, c.message) << c.source;
    EXPECT_EQ(scan_all("$", "").error, "(1): Unrecognized token '$'");
}

TEST(Scanner, ZeroByteInACommentIsSkipped) {
    const Scan scan = scan_all(std::string("a /* \0 */ // \0\nb", 16));
    EXPECT_EQ(scan.error, "");
    EXPECT_EQ(scan.tokens, (Tokens{{258, "a"}, {258, "b"}, {0, ""}}));
}

TEST(Scanner, ScanningGoesOnAfterTheCharactersAnErrorConsumed) {
    std::istringstream stream("a $ \"x\\qy\" b\"");
    StreamScanner scanner("t", stream);
    EXPECT_EQ(scanner.scan_token().text, "a");
    EXPECT_THROW(scanner.scan_token(), ScannerError);
    EXPECT_THROW(scanner.scan_token(), ScannerError);
    // The rest of the broken string is scanned anew: y, then a string
    // opened by its closing quote.
    EXPECT_EQ(scanner.scan_token().text, "y");
    const Token rest = scanner.scan_token();
    EXPECT_EQ(rest.kind, tok::string_literal);
    EXPECT_EQ(rest.text, " b");
}

TEST(Scanner, TokenPositionsAreTheCountersAfterTheFirstCharacter) {
    std::istringstream stream("ab +\n  cd/e\n\n/* x\n */ \"s\"");
    StreamScanner scanner("t", stream);
    const struct { std::int32_t line, column; } expected[] = {{1, 1}, {1, 4}, {2, 3}, {2, 5}, {2, 6}, {5, 5}};
    for (const auto& position : expected) {
        const Token token = scanner.scan_token();
        EXPECT_EQ(token.line, position.line) << token.text;
        EXPECT_EQ(token.column, position.column) << token.text;
    }
    const Token end = scanner.scan_token();
    EXPECT_EQ(end.kind, tok::end);
    EXPECT_EQ(end.line, scanner.line());
    EXPECT_EQ(end.column, scanner.column());
}

TEST(Scanner, CurrentScansTheFirstTokenAndAdvanceMovesOn) {
    std::istringstream stream("a b $");
    StreamScanner scanner("t", stream);
    EXPECT_EQ(scanner.current().text, "a");
    EXPECT_EQ(scanner.current().text, "a");
    scanner.advance();
    EXPECT_EQ(scanner.current().text, "b");
    EXPECT_THROW(scanner.advance(), ScannerError);
    EXPECT_EQ(scanner.current().text, "b");
    scanner.advance();
    EXPECT_EQ(scanner.current().kind, tok::end);
}

// A scanner handed one character per run, so that every word and blank
// goes through the character-at-a-time path.
class CharacterScanner final : public Scanner {
public:
    explicit CharacterScanner(std::string text) : text_(std::move(text)) {}
    std::string source_name() const override { return "t.tsf"; }
    bool read_chunk(std::string& chunk) override {
        chunk.clear();
        if (at_ == text_.size()) return false;
        chunk.push_back(text_[at_++]);
        return true;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};

// Kind, text, line and column of every token, then the error if any.
std::string positions(Scanner& scanner) {
    std::string out;
    try {
        for (;;) {
            const Token token = scanner.scan_token();
            out += std::to_string(token.kind) + " [" + token.text + "] " + std::to_string(token.line) + ":" +
                   std::to_string(token.column) + "\n";
            if (token.kind == tok::end) break;
        }
    } catch (const ScannerError& error) {
        out += error.what();
    }
    return out;
}

TEST(Scanner, RunsOfALineScanAsCharactersOneByOne) {
    const std::string cases[] = {
        "ab +\n  cd/e\n\n/* x\n */ \"s\"",
        "word\tx_1 _y2z(a,b)  \n\n  if else while_ w2",
        // (Not ending in a line feed: the stream scanner reads one there as the end.)
        "f0(a, b) {\n    object x := a * 2 + b - 17;\n    return x + \"17\".size;\n}",
        "abc",  // a word that ends the source without a line feed
        "a<=b<>c:d:=e 1.5.x 2",
        "x $ y",
        "name\rrest",
        std::string("ab\0cd", 5),
        "'it\\'s' \"\"\"long \"\" one\"\"\" z",
    };
    for (const std::string& source : cases) {
        std::istringstream stream(source);
        StreamScanner lines("t.tsf", stream);
        CharacterScanner characters(source);
        EXPECT_EQ(positions(lines), positions(characters)) << source;
    }
}

TEST(StreamScanner, ReadCharJoinsLineEndPairsAndMarksZeroBytes) {
    const struct {
        std::string bytes;
        std::vector<std::int32_t> chars;  // up to the first 0
    } cases[] = {
        {"a\r\nb", {'a', 10, 'b'}},
        {"a\n\rb", {'a', 10, 'b'}},
        {"a\rb", {'a', 13, 'b'}},
        {"\r\r\nx", {13, 10, 'x'}},
        {"\n\nx", {10, 10, 'x'}},
        // The stream ending right after a line end reads as the end.
        {"a\n", {'a'}},
        {"a\r", {'a'}},
        {std::string("a\0\xff", 3), {'a', Scanner::nul_byte, 255}},
        {std::string("\n\0", 2), {10, Scanner::nul_byte}},
    };
    for (const auto& c : cases) {
        std::istringstream stream(c.bytes);
        StreamScanner scanner("t", stream);
        std::vector<std::int32_t> chars;
        for (std::int32_t ch = scanner.read_char(); ch != 0; ch = scanner.read_char()) chars.push_back(ch);
        EXPECT_EQ(chars, c.chars);
        EXPECT_EQ(scanner.read_char(), 0) << "the end repeats";
    }
}

TEST(Scanner, KeywordLookupIsExact) {
    EXPECT_EQ(keyword_kind("while"), tok::kw_while);
    EXPECT_EQ(keyword_kind("While"), tok::identifier);
    EXPECT_EQ(keyword_kind("whilex"), tok::identifier);
    EXPECT_EQ(keyword_kind("false"), tok::boolean_literal);
}

}  // namespace
}  // namespace kvr::script
