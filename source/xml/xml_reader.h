// The character reader and tokenizer of the XML text parser.
//
// Private to the XML library (the parser, macros and includes use it). Both
// objects live on the stack of one XMLParser::parse call.
//
// XMLCharReader decodes the document's bytes into code points (0 is the end
// of input, also for a zero byte or an undecodable one, and stays the end),
// turns CR, LF and CR LF into one line feed and counts lines, and drops
// comments ("<!-- ... -->") wherever they stand: after every "<" it decodes
// it looks three characters ahead. Characters can be given back (a stack);
// given-back characters are not looked at for comments again.
//
// XMLParseContext carries what an element parse needs and the tokenizer
// operations. Every stored text is UTF-8. Errors are kvr::ErrorWithCStack
// with the message "<archive name> (<line>): <text>".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utility/text/idstring.h"

class Archive;

namespace kvr {

class Expression;
class XMLMacroRegistry;
class XMLNode;
class XMLParser;

enum class XMLEncoding : std::int32_t {
    utf8 = 0,
    single_byte = 1,  // ISO-8859-1: each byte is its code point
    utf16_le = 2,
    utf16_be = 3,
    utf32_le = 4,
    utf32_be = 5,
};

// A file's bytes read whole into a block that is not cleared first (a
// large file's clearing costs about as much as its reading).
struct ArchiveCopy {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    const std::uint8_t* data() const { return bytes.get(); }
};

// The bytes of the archive from its start: the memory store's own bytes
// when it has them, else a copy read into `copy` (cut short where the store
// stops delivering). The position goes back to 0.
const std::uint8_t* archive_bytes(Archive& archive, ArchiveCopy& copy);

// Appends the code point as UTF-8 (nothing for those above 0x10FFFF).
void append_utf8(std::string& text, std::int32_t c);

// Names start with an ASCII letter or "_" and go on with letters, digits,
// "_" and ":".
inline bool is_identifier_start(std::int32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool is_identifier_part(std::int32_t c) {
    return is_identifier_start(c) || (c >= '0' && c <= '9') || c == ':';
}

class XMLCharReader {
public:
    // Reads [data, data + size); the bytes must outlive the reader.
    XMLCharReader(std::string archive_name, const std::uint8_t* data, std::size_t size, XMLEncoding encoding);

    std::int32_t next() {
        if (!pushed_back_.empty()) {
            const std::int32_t c = pushed_back_.back();
            pushed_back_.pop_back();
            return c;
        }
        return decode_skipping_comments();
    }
    void push_back(std::int32_t c) { pushed_back_.push_back(c); }
    // Gives back a UTF-8 text, so that its characters are read next, in order.
    void push_back_text(std::string_view text);

    // Appends to `out` the bytes up to the first one that `stop` marks, as
    // long as nothing is given back and the encoding is one byte a character
    // for ASCII (UTF-8, single byte). Bytes from 0x80 up, CR, LF, "<" and the
    // zero byte must be marked.
    void read_plain_run(std::string& out, const std::array<bool, 256>& stop) {
        if (!pushed_back_.empty() || (encoding != XMLEncoding::utf8 && encoding != XMLEncoding::single_byte))
            return;
        const std::uint8_t* start = position_;
        const std::uint8_t* p = position_;
        while (p != end_ && !stop[*p]) ++p;
        out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
        position_ = p;
    }

    // Direct reading. While nothing is given back and the encoding is one
    // byte a character for ASCII, the tokenizer reads the bytes in place,
    // one memory scan a run, where next() would decode them one by one. It
    // takes only what next() would deliver as the bytes stand: an ASCII
    // character but the zero byte, CR and LF (which the runs below take
    // themselves, counting lines), and a "<" that opens no comment and whose
    // look-ahead (what next() reads after it to tell) meets only such
    // characters; anything else is left to next().
    bool direct() const {
        return pushed_back_.empty() &&
               (encoding == XMLEncoding::utf8 || encoding == XMLEncoding::single_byte);
    }
    // The character at the position when it reads directly, else -1.
    std::int32_t direct_char() const {
        if (!direct() || position_ == end_) return -1;
        const std::uint8_t byte = *position_;
        if (plain_bytes[byte]) return byte;
        return byte == '<' && plain_angle(position_) ? '<' : -1;
    }
    // Steps over a character that direct_char answered.
    void skip_direct() { ++position_; }
    // Skips blanks (tab, space and line ends, counted) as long as they read
    // directly.
    void skip_direct_blanks();
    // Whether the bytes at the position read directly as `text` (each of
    // its characters one that direct_char would answer): 1 when they do,
    // 0 when one differs, -1 when next() must tell. Takes nothing.
    int direct_match(std::string_view text) const;
    // Takes a name as it reads directly: an identifier start, then
    // identifier characters; empty (nothing taken) when the first does not
    // read directly as a start. `complete`: the character after it reads
    // directly (and is no identifier character), so the name ends there.
    std::string_view take_direct_name(bool& complete);
    // Appends to `out` what reads directly, up to a terminator (`stop`
    // marks every byte that is not plain text: those of plain_bytes' zero
    // entries and the terminators; `terminator` the terminators, with LF
    // standing for CR too). Line ends are taken as next() takes them.
    // True when it stopped at a terminator (left in place); false where
    // next() must go on.
    bool take_direct_text(std::string& out, const std::array<bool, 256>& stop,
                          const std::array<bool, 256>& terminator);
    // An attribute as it reads directly, at a blank or at its name: blanks
    // (taken in any case), a name, "=" (blanks around it), and a double-
    // quoted value of plain bytes that asks for nothing to be replaced (no
    // "&", no "@"). Takes it and answers true with the name and the value's
    // bytes; false when it does not read so, having taken only the blanks.
    bool take_direct_attribute(std::string_view& name, std::string_view& value);
    // Text of blanks before a "<" that opens an element or closes one (no
    // comment, no CDATA section, no declaration): takes the blanks. False,
    // nothing taken, for any other text.
    bool take_direct_blank_text();
    // An entity reference as it reads directly: "&", a name of plain
    // bytes, ";". Takes it and answers the name; false (nothing taken) when
    // it does not read so.
    bool take_direct_entity(std::string_view& name);

    const std::string& archive_name() const { return archive_name_; }
    // Why the text ended early (an undecodable or zero byte, and where), or
    // empty when the reader reached the true end or has not stopped.
    const std::string& stop_reason() const { return stop_reason_; }
    // The bytes it was given.
    std::size_t input_size() const { return input_size_; }

    std::int32_t line = 1;
    XMLEncoding encoding;
    bool skip_comments = true;

private:
    // The bytes that read directly as themselves anywhere: ASCII but the
    // zero byte, CR, LF and "<".
    static const std::array<bool, 256> plain_bytes;
    static const std::array<bool, 256> name_bytes;
    // What a double-quoted value may hold to be taken as it stands.
    static const std::array<bool, 256> plain_value_bytes;

    // Whether the "<" at `at` reads directly: next() looks for "!--" after
    // it, and gives back what it read once a character differs; given-back
    // characters are not looked at again, so that character must be plain
    // (no "<", no line end counted early, nothing undecodable).
    bool plain_angle(const std::uint8_t* at) const {
        if (!skip_comments) return true;
        const std::uint8_t* p = at + 1;
        for (const char wanted : {'!', '-', '-'}) {
            if (p == end_) return false;
            if (*p != static_cast<std::uint8_t>(wanted)) return plain_bytes[*p];
            ++p;
        }
        return false;
    }
    std::int32_t decode_skipping_comments();
    // One character with line ends converted and counted.
    std::int32_t decode();
    // One unit of the encoding as it stands; 0 at the end (which then stays).
    std::int32_t decode_unit();
    // The next 8-, 16- or 32-bit unit; false at the end.
    bool read_byte(std::uint32_t& value);
    bool read_unit(std::uint32_t& value, int bytes);
    void finish() { position_ = end_; }
    // Ends the text at the unit that starts at `at`, saying why.
    void stop_at(const std::uint8_t* at, const char* what);

    std::string archive_name_;
    std::string stop_reason_;
    std::size_t input_size_;
    const std::uint8_t* begin_;
    const std::uint8_t* position_;
    const std::uint8_t* end_;
    std::vector<std::int32_t> pushed_back_;
};

struct XMLParseContext {
    // Limits far above real data. Elements deeper than this would exhaust the
    // stack; macro expansion that keeps producing itself would never end.
    static constexpr int max_element_depth = 1000;
    // Replacements and re-reads while one text is expanded.
    static constexpr int max_macro_steps = 100'000;
    // Length of one expanded text.
    static constexpr std::size_t max_macro_text = std::size_t{16} << 20;
    // Work that macro expansion may do during one parse, in bytes produced,
    // read again, searched or looked up: a bounded multiple of the input's
    // size (at least min_macro_work), never more than max_macro_work. Each
    // unit costs some nanoseconds (far more in a debug or sanitizer build),
    // so a fixed 64 MB let a file of a few hundred bytes hold the reader for
    // seconds.
    static constexpr std::uint64_t max_macro_work = std::uint64_t{64} << 20;
    static constexpr std::uint64_t min_macro_work = std::uint64_t{1} << 20;
    static constexpr std::uint64_t macro_work_per_input_byte = 256;

    XMLParseContext(XMLCharReader& reader, std::string file_name,
                    std::map<script::idstring, std::string>& entities, bool& failed, XMLMacroRegistry& macros,
                    XMLParser* document);
    ~XMLParseContext();
    XMLParseContext(const XMLParseContext&) = delete;
    XMLParseContext& operator=(const XMLParseContext&) = delete;

    // Raises text at the reader's line; "Unexpected end of file" inside an
    // element, at the end of the text, also names the element left open
    // and its line.
    [[noreturn]] void raise(std::string_view text) const;
    // A warning on standard error at the reader's line ("[XML]
    // <file>(<line>): <text>"), for what the dialect reads otherwise than
    // XML does.
    void warn(std::string_view text) const;

    std::int32_t peek();
    void skip_whitespace();
    void expect(std::int32_t c);
    void expect_text(std::string_view text);
    bool looking_at(std::string_view text);
    std::string read_identifier();
    // An attribute as XMLCharReader::take_direct_attribute reads it, its
    // name interned and its value copied; false (only blanks taken) when
    // the general reading must go on.
    bool read_direct_attribute(script::idstring& name, std::string& value);
    // read_identifier's name, interned (names repeat: a small cache by
    // text spares the name table's hash and lock for most).
    script::idstring read_name();
    // Reads a name and answers whether it is `expected`; `found` gets the
    // name when it is not.
    bool read_name_matching(const std::string& expected, std::string& found);
    // Up to (not including) the first terminator. With `expand`, entity
    // references are replaced and macros applied, and a changed text is read
    // again. End of input raises "Unexpected end of file".
    std::string read_text(bool expand, std::string_view terminators);
    // Up to (not including) the terminator text.
    std::string read_until(std::string_view terminator, bool expand);
    std::string read_entity();
    // What an entity's name stands for (after "&", before ";").
    std::string entity_text(std::string_view name);
    std::string read_double_quoted();
    std::string read_single_quoted();
    std::string read_unquoted();

    // Macro expansion's accounting: raise once a text takes too many steps or
    // grows too long, or the parse produced too much.
    void begin_macro_text() { macro_steps = 0; }
    void count_macro_step();
    void count_macro_output(std::size_t length);
    // Bytes searched or looked up.
    void count_macro_work(std::size_t bytes);
    // The formula's value printed as "%f" prints it.
    std::string evaluate_expression(const std::string& formula);

    XMLCharReader* reader;
    std::string file_name;
    script::idstring source;  // the file name, interned: what parsed nodes keep
    std::map<script::idstring, std::string>* entities;
    bool* failed;
    XMLMacroRegistry* macros;
    XMLParser* document;

    // Scratch lists of the element parse (xml_element.cpp): the attributes
    // of the start tag being read, and the children of the open elements,
    // each element's above those of the elements around it, until it takes
    // them. Nodes left here when the parse ends are deleted with it.
    std::vector<std::pair<script::idstring, std::string>> attributes;
    std::vector<XMLNode*> pending_children;

    int depth = 0;
    // The element being read (its start tag or its content), and the line
    // of its start tag: an end of file there names it.
    script::idstring open_element;
    std::int32_t open_line = 0;
    int macro_steps = 0;
    std::uint64_t macro_work = 0;
    std::uint64_t macro_work_limit = max_macro_work;

private:
    struct StopTable {
        const char* literal = nullptr;  // where the terminators were last named
        std::string terminators;
        bool expand = false;
        std::array<bool, 256> stop{};
        // The terminators' bytes; CR with LF, as next() reads CR as LF.
        std::array<bool, 256> terminator{};
    };
    const StopTable& stop_entry(std::string_view terminators, bool expand);
    // The rest of a name whose start was read (possibly none of it).
    void finish_identifier(std::string& name);
    script::idstring intern_name(std::string_view text);

    std::deque<StopTable> stop_tables_;  // references stay valid as it grows
    struct CachedName {
        std::string_view text;
        script::idstring id;
    };
    std::array<CachedName, 256> names_{};
    std::unique_ptr<Expression> expression_;
};

}  // namespace kvr
