#include "xml/xml_reader.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/system/error.h"
#include "utility/text/expression.h"
#include "utility/text/number_text.h"
#include "utility/text/text_hash.h"
#include "utility/text/utf8.h"
#include "xml/xml_macro.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

[[noreturn]] void raise_at(const XMLCharReader& reader, std::string_view text) {
    std::string message = reader.archive_name();
    message += " (";
    message += std::to_string(reader.line);
    message += "): ";
    message += text;
    // The texts read as if the file ended; say what really stopped it.
    if (!reader.stop_reason().empty()) message += " (" + reader.stop_reason() + ")";
    throw ErrorWithCStack(message);
}

// Every byte that cannot go on a name.
const std::array<bool, 256> not_identifier_part = [] {
    std::array<bool, 256> stop{};
    for (std::size_t b = 0; b < stop.size(); ++b) stop[b] = !is_identifier_part(static_cast<std::int32_t>(b));
    return stop;
}();

// The character of a numeric reference's name ("#233", "#xE9"), or 0 when
// it is not written as one or names no character that XML allows (a
// control character, a surrogate, U+FFFE, U+FFFF, beyond U+10FFFF).
std::int32_t character_reference(std::string_view name) {
    name.remove_prefix(1);
    int base = 10;
    if (!name.empty() && name.front() == 'x') {
        base = 16;
        name.remove_prefix(1);
    }
    if (name.empty()) return 0;
    std::int64_t value = 0;
    for (const char c : name) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return 0;
        }
        value = value * base + digit;
        if (value > 0x10FFFF) return 0;
    }
    const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                         (value >= 0xE000 && value <= 0xFFFD) || value >= 0x10000;
    return allowed ? static_cast<std::int32_t>(value) : 0;
}

bool is_terminator(std::int32_t c, std::string_view terminators) {
    return c > 0 && c < 0x80 && terminators.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

void append_utf8(std::string& text, std::int32_t c) {
    if (c > 0 && c < 0x80) {
        text.push_back(static_cast<char>(c));
        return;
    }
    char bytes[4];
    text.append(bytes, static_cast<std::size_t>(encode_utf8(c, bytes) - bytes));
}

XMLCharReader::XMLCharReader(std::string archive_name, const std::uint8_t* data, std::size_t size,
                             XMLEncoding encoding_)
    : encoding(encoding_),
      archive_name_(std::move(archive_name)),
      input_size_(size),
      begin_(data),
      position_(data),
      end_(data + size) {}

const std::array<bool, 256> XMLCharReader::plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (std::size_t b = 1; b < 0x80; ++b) plain[b] = b != '\r' && b != '\n' && b != '<';
    return plain;
}();

const std::array<bool, 256> XMLCharReader::name_bytes = [] {
    std::array<bool, 256> name{};
    for (std::size_t b = 0; b < name.size(); ++b) name[b] = is_identifier_part(static_cast<std::int32_t>(b));
    return name;
}();

const std::array<bool, 256> XMLCharReader::plain_value_bytes = [] {
    std::array<bool, 256> plain = plain_bytes;
    plain['"'] = false;
    plain['&'] = false;
    plain['@'] = false;
    return plain;
}();

bool XMLCharReader::take_direct_attribute(std::string_view& name, std::string_view& value) {
    skip_direct_blanks();
    if (!direct() || position_ == end_ || !is_identifier_start(*position_)) return false;
    const std::uint8_t* p = position_ + 1;
    while (p != end_ && name_bytes[*p]) ++p;
    const std::uint8_t* const name_end = p;
    while (p != end_ && (*p == ' ' || *p == '\t')) ++p;
    if (p == end_ || *p != '=') return false;
    ++p;
    while (p != end_ && (*p == ' ' || *p == '\t')) ++p;
    if (p == end_ || *p != '"') return false;
    const std::uint8_t* const value_start = ++p;
    while (p != end_ && plain_value_bytes[*p]) ++p;
    if (p == end_ || *p != '"') return false;
    name = {reinterpret_cast<const char*>(position_), static_cast<std::size_t>(name_end - position_)};
    value = {reinterpret_cast<const char*>(value_start), static_cast<std::size_t>(p - value_start)};
    position_ = p + 1;
    return true;
}

bool XMLCharReader::take_direct_blank_text() {
    if (!direct()) return false;
    const std::uint8_t* p = position_;
    std::int32_t lines = 0;
    for (; p != end_; ++p) {
        const std::uint8_t byte = *p;
        if (byte == ' ' || byte == '\t') continue;
        if (byte == '\n') {
            ++lines;
            continue;
        }
        if (byte != '\r' || p + 1 == end_ || p[1] == 0 || p[1] >= 0x80) break;
        if (p[1] == '\n') ++p;
        ++lines;
    }
    if (end_ - p < 2 || *p != '<' || p[1] == '!' || !plain_angle(p)) return false;
    position_ = p;
    line += lines;
    return true;
}

void XMLCharReader::skip_direct_blanks() {
    if (!direct()) return;
    const std::uint8_t* p = position_;
    for (; p != end_; ++p) {
        const std::uint8_t byte = *p;
        if (byte == ' ' || byte == '\t') continue;
        if (byte == '\n') {
            ++line;
            continue;
        }
        // CR LF and a lone CR are one line end; decode() reads the byte after
        // a CR and gives it back, which an ASCII byte bears.
        if (byte != '\r' || p + 1 == end_ || p[1] == 0 || p[1] >= 0x80) break;
        if (p[1] == '\n') ++p;
        ++line;
    }
    position_ = p;
}

int XMLCharReader::direct_match(std::string_view text) const {
    if (!direct()) return -1;
    const std::uint8_t* p = position_;
    for (const char wanted : text) {
        if (p == end_) return -1;
        const std::uint8_t byte = *p;
        if (!plain_bytes[byte] && !(byte == '<' && plain_angle(p))) return -1;
        if (byte != static_cast<std::uint8_t>(wanted)) return 0;
        ++p;
    }
    return 1;
}

std::string_view XMLCharReader::take_direct_name(bool& complete) {
    complete = false;
    if (!direct() || position_ == end_ || !is_identifier_start(*position_)) return {};
    const std::uint8_t* const start = position_;
    const std::uint8_t* p = start + 1;
    while (p != end_ && name_bytes[*p]) ++p;
    position_ = p;
    // At the end next() answers 0 and changes nothing.
    complete = p == end_ || plain_bytes[*p] || (*p == '<' && plain_angle(p));
    return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start)};
}

bool XMLCharReader::take_direct_text(std::string& out, const std::array<bool, 256>& stop,
                                     const std::array<bool, 256>& terminator) {
    if (!direct()) return false;
    const std::uint8_t* p = position_;
    const std::uint8_t* run = p;
    bool at_terminator = false;
    for (;;) {
        while (p != end_ && !stop[*p]) ++p;
        if (p == end_) break;
        const std::uint8_t byte = *p;
        if (terminator[byte]) {
            // A comment where a "<" ends the text is dropped by next(), and
            // the text goes on after it.
            at_terminator = byte != '<' || plain_angle(p);
            break;
        }
        if (byte == '\n') {
            ++line;
            ++p;
        } else if (byte == '\r') {
            if (p + 1 == end_ || p[1] == 0 || p[1] >= 0x80) break;
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            out.push_back('\n');
            ++line;
            p += p[1] == '\n' ? 2 : 1;
            run = p;
        } else if (byte == '<' && plain_angle(p)) {
            ++p;
        } else {
            break;
        }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    position_ = p;
    return at_terminator;
}

bool XMLCharReader::take_direct_entity(std::string_view& name) {
    if (!direct() || position_ == end_ || *position_ != '&') return false;
    // Names of entities are short; a longer one goes the slow way.
    constexpr std::ptrdiff_t longest = 32;
    const std::uint8_t* const limit = end_ - position_ > longest ? position_ + longest : end_;
    const std::uint8_t* p = position_ + 1;
    while (p != limit && *p != ';' && plain_bytes[*p]) ++p;
    if (p == limit || *p != ';') return false;
    name = {reinterpret_cast<const char*>(position_ + 1), static_cast<std::size_t>(p - position_ - 1)};
    position_ = p + 1;
    return true;
}

void XMLCharReader::stop_at(const std::uint8_t* at, const char* what) {
    if (stop_reason_.empty()) {
        char byte[8];
        std::snprintf(byte, sizeof(byte), "0x%02X", static_cast<unsigned>(*at));
        stop_reason_ = std::string(what) + " " + byte + " at byte offset " + std::to_string(at - begin_);
    }
    finish();
}

void XMLCharReader::push_back_text(std::string_view text) {
    std::vector<std::int32_t> code_points;
    code_points.reserve(text.size());
    for (const char* p = text.data(); p != text.data() + text.size();) {
        std::int32_t c = 0;
        p = decode_utf8(p, text.data() + text.size(), c);
        code_points.push_back(c);
    }
    pushed_back_.insert(pushed_back_.end(), code_points.rbegin(), code_points.rend());
}

bool XMLCharReader::read_byte(std::uint32_t& value) {
    if (position_ == end_) return false;
    value = *position_++;
    return true;
}

bool XMLCharReader::read_unit(std::uint32_t& value, int bytes) {
    if (end_ - position_ < bytes) return false;
    const bool big_endian = encoding == XMLEncoding::utf16_be || encoding == XMLEncoding::utf32_be;
    value = 0;
    for (int i = 0; i < bytes; ++i) {
        const std::uint32_t byte = position_[big_endian ? i : bytes - 1 - i];
        value = (value << 8) | byte;
    }
    position_ += bytes;
    return true;
}

std::int32_t XMLCharReader::decode_unit() {
    const std::uint8_t* const start = position_;
    std::uint32_t value = 0;
    bool ok = false;
    switch (encoding) {
        case XMLEncoding::single_byte:
            ok = read_byte(value);
            break;
        case XMLEncoding::utf8: {
            ok = read_byte(value);
            if (!ok || value < 0x80) break;
            int more = 0;
            if ((value & 0xE0) == 0xC0) {
                more = 1;
                value &= 0x1F;
            } else if ((value & 0xF0) == 0xE0) {
                more = 2;
                value &= 0x0F;
            } else if ((value & 0xF8) == 0xF0) {
                more = 3;
                value &= 0x07;
            } else {
                // A continuation byte or 11111xxx cannot start a character.
                stop_at(start, "invalid UTF-8: byte");
                return 0;
            }
            for (; ok && more > 0; --more) {
                std::uint32_t next_byte = 0;
                ok = read_byte(next_byte);
                // A byte that continues no character (a Latin-1 letter in a
                // UTF-8 file, say) would swallow the characters after it.
                if (ok && (next_byte & 0xC0) != 0x80) {
                    stop_at(start, "invalid UTF-8: byte");
                    return 0;
                }
                value = (value << 6) | (next_byte & 0x3F);
            }
            break;
        }
        case XMLEncoding::utf16_le:
        case XMLEncoding::utf16_be:
            ok = read_unit(value, 2);
            if (ok && value >= 0xD800 && value <= 0xDBFF) {
                std::uint32_t second = 0;
                ok = read_unit(second, 2);
                value = 0x10000 + ((value & 0x3FF) << 10) + (second & 0x3FF);
            }
            break;
        case XMLEncoding::utf32_le:
        case XMLEncoding::utf32_be:
            ok = read_unit(value, 4);
            break;
    }
    if (!ok) {
        if (start != end_ && stop_reason_.empty()) stop_at(start, "a character cut off by the end of the file: byte");
        finish();
        return 0;
    }
    if (value == 0) {
        stop_at(start, "a zero character: byte");
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t XMLCharReader::decode() {
    const std::int32_t c = decode_unit();
    if (c == '\n') {
        ++line;
    } else if (c == '\r') {
        const std::uint8_t* before = position_;
        if (decode_unit() != '\n') position_ = before;
        ++line;
        return '\n';
    }
    return c;
}

std::int32_t XMLCharReader::decode_skipping_comments() {
    for (;;) {
        const std::int32_t c = decode();
        if (c != '<' || !skip_comments) return c;
        // "<" opens a comment only when "!--" follows; otherwise what was read
        // ahead is given back.
        constexpr std::string_view opener = "!--";
        std::size_t matched = 0;
        std::int32_t mismatch = 0;
        for (; matched < opener.size(); ++matched) {
            mismatch = decode();
            if (mismatch != opener[matched]) break;
        }
        if (matched < opener.size()) {
            if (mismatch != 0) push_back(mismatch);
            for (std::size_t i = matched; i > 0; --i) push_back(opener[i - 1]);
            return '<';
        }
        // XML forbids "--" inside a comment ("--->" too); files written
        // so still read, as the comment ends at the first "-->".
        int dashes = 0;
        std::int32_t dashes_line = line;
        bool warned = false;
        for (;;) {
            const std::int32_t d = decode();
            if (d == 0) raise_at(*this, "XML parser: expected -->");
            const bool closes = d == '>' && dashes >= 2;
            if (dashes >= 2 && (!closes || dashes > 2) && !warned) {
                warned = true;
                script::warn("XML", "\"--\" inside a comment, which XML does not allow",
                             archive_name_ + "(" + std::to_string(dashes_line) + ")");
            }
            if (closes) break;
            if (d != '-') {
                dashes = 0;
            } else if (dashes++ == 0) {
                dashes_line = line;
            }
        }
    }
}

XMLParseContext::XMLParseContext(XMLCharReader& reader_, std::string file_name_,
                                 std::map<script::idstring, std::string>& entities_, bool& failed_,
                                 XMLMacroRegistry& macros_, XMLParser* document_)
    : reader(&reader_),
      file_name(std::move(file_name_)),
      source(file_name),
      entities(&entities_),
      failed(&failed_),
      macros(&macros_),
      document(document_),
      macro_work_limit(std::min(max_macro_work, min_macro_work + macro_work_per_input_byte * reader_.input_size())) {}

XMLParseContext::~XMLParseContext() {
    for (XMLNode* node : pending_children) delete node;
}

void XMLParseContext::raise(std::string_view text) const {
    // Only at the text's real end: a byte that stopped the reading says so.
    if (text == "Unexpected end of file" && !open_element.empty() && reader->stop_reason().empty()) {
        raise_at(*reader, std::string(text) + ": <" + open_element.text() + "> of line " +
                              std::to_string(open_line) + " is not closed");
    }
    raise_at(*reader, text);
}

void XMLParseContext::warn(std::string_view text) const {
    script::warn("XML", text, reader->archive_name() + "(" + std::to_string(reader->line) + ")");
}

std::int32_t XMLParseContext::peek() {
    const std::int32_t direct = reader->direct_char();
    if (direct >= 0) return direct;
    const std::int32_t c = reader->next();
    if (c != 0) reader->push_back(c);
    return c;
}

void XMLParseContext::skip_whitespace() {
    for (;;) {
        reader->skip_direct_blanks();
        if (reader->direct_char() >= 0) return;
        const std::int32_t c = reader->next();
        if (c == '\t' || c == '\n' || c == ' ') continue;
        if (c != 0) reader->push_back(c);
        return;
    }
}

void XMLParseContext::expect(std::int32_t c) {
    if (reader->direct_char() == c) {
        reader->skip_direct();
        return;
    }
    if (reader->next() == c) return;
    std::string text = "Expected ";
    append_utf8(text, c);
    raise(text);
}

void XMLParseContext::expect_text(std::string_view text) {
    for (const char c : text) expect(static_cast<unsigned char>(c));
}

bool XMLParseContext::looking_at(std::string_view text) {
    const int direct = reader->direct_match(text);
    if (direct >= 0) return direct == 1;
    std::size_t matched = 0;
    bool equal = true;
    for (; matched < text.size(); ++matched) {
        const std::int32_t c = reader->next();
        if (c != static_cast<unsigned char>(text[matched])) {
            if (c != 0) reader->push_back(c);
            equal = false;
            break;
        }
    }
    for (std::size_t i = matched; i > 0; --i) reader->push_back(static_cast<unsigned char>(text[i - 1]));
    return equal;
}

void XMLParseContext::finish_identifier(std::string& name) {
    std::int32_t c = reader->next();
    while (is_identifier_part(c)) {
        name.push_back(static_cast<char>(c));
        reader->read_plain_run(name, not_identifier_part);
        c = reader->next();
    }
    if (c != 0) reader->push_back(c);
}

std::string XMLParseContext::read_identifier() {
    bool complete = false;
    const std::string_view direct = reader->take_direct_name(complete);
    std::string name(direct);
    if (direct.empty()) {
        const std::int32_t c = reader->next();
        if (!is_identifier_start(c)) raise("Expected identifier");
        name.push_back(static_cast<char>(c));
        reader->read_plain_run(name, not_identifier_part);
    } else if (complete) {
        return name;
    }
    finish_identifier(name);
    return name;
}

script::idstring XMLParseContext::intern_name(std::string_view text) {
    const std::uint32_t hash = text_hash(text);
    CachedName& cached = names_[hash % names_.size()];
    if (!cached.id.empty() && same_text(cached.text, text)) return cached.id;
    cached.id = script::idstring::from_id(script::idstring_table::instance().intern(text, hash));
    cached.text = cached.id.text();
    return cached.id;
}

bool XMLParseContext::read_direct_attribute(script::idstring& name, std::string& value) {
    std::string_view name_text;
    std::string_view value_text;
    if (!reader->take_direct_attribute(name_text, value_text)) return false;
    // As read_text starts a text it expands.
    begin_macro_text();
    name = intern_name(name_text);
    value.assign(value_text);
    return true;
}

script::idstring XMLParseContext::read_name() {
    bool complete = false;
    const std::string_view direct = reader->take_direct_name(complete);
    if (complete) return intern_name(direct);
    std::string name(direct);
    if (direct.empty()) {
        const std::int32_t c = reader->next();
        if (!is_identifier_start(c)) raise("Expected identifier");
        name.push_back(static_cast<char>(c));
        reader->read_plain_run(name, not_identifier_part);
    }
    finish_identifier(name);
    return intern_name(name);
}

bool XMLParseContext::read_name_matching(const std::string& expected, std::string& found) {
    bool complete = false;
    const std::string_view direct = reader->take_direct_name(complete);
    if (complete && direct == expected) return true;
    found.assign(direct);
    if (direct.empty()) {
        const std::int32_t c = reader->next();
        if (!is_identifier_start(c)) raise("Expected identifier");
        found.push_back(static_cast<char>(c));
        reader->read_plain_run(found, not_identifier_part);
    }
    if (!complete) finish_identifier(found);
    return found == expected;
}

const XMLParseContext::StopTable& XMLParseContext::stop_entry(std::string_view terminators, bool expand) {
    // Callers name their terminators by literals: a table is found by the
    // literal's address first.
    for (const StopTable& table : stop_tables_) {
        if (table.expand == expand && table.literal == terminators.data() &&
            table.terminators.size() == terminators.size())
            return table;
    }
    for (StopTable& table : stop_tables_) {
        if (table.expand == expand && table.terminators == terminators) {
            table.literal = terminators.data();
            return table;
        }
    }
    StopTable& table = stop_tables_.emplace_back();
    table.literal = terminators.data();
    table.terminators = terminators;
    table.expand = expand;
    for (std::size_t b = 0x80; b < 0x100; ++b) table.stop[b] = true;
    for (const unsigned char c : std::string_view("\0\r\n<", 4)) table.stop[c] = true;
    for (const unsigned char c : terminators) {
        table.stop[c] = true;
        if (c > 0 && c < 0x80) table.terminator[c] = true;
    }
    table.terminator['\r'] = table.terminator['\n'];
    if (expand) table.stop['&'] = true;
    return table;
}

std::string XMLParseContext::read_text(bool expand, std::string_view terminators) {
    if (expand) begin_macro_text();
    const StopTable& table = stop_entry(terminators, expand);
    for (;;) {
        std::string text;
        for (;;) {
            if (reader->take_direct_text(text, table.stop, table.terminator)) break;
            std::string_view entity;
            if (expand && reader->take_direct_entity(entity)) {
                text += entity_text(entity);
                continue;
            }
            reader->read_plain_run(text, table.stop);
            const std::int32_t c = reader->next();
            if (c == 0) raise("Unexpected end of file");
            if (is_terminator(c, terminators)) {
                reader->push_back(c);
                break;
            }
            if (c == '&' && expand) {
                reader->push_back(c);
                text += read_entity();
                continue;
            }
            append_utf8(text, c);
        }
        if (!expand || text.find('@') == std::string::npos) return text;
        std::string expanded = macros->expand(text, *this);
        if (expanded == text) return text;
        // The result is read as if it had stood in the file.
        count_macro_step();
        count_macro_output(expanded.size());
        reader->push_back_text(expanded);
    }
}

std::string XMLParseContext::read_until(std::string_view terminator, bool expand) {
    std::string result;
    for (;;) {
        result += read_text(expand, terminator.substr(0, 1));
        if (looking_at(terminator)) return result;
        append_utf8(result, reader->next());
    }
}

std::string XMLParseContext::read_entity() {
    expect('&');
    std::string name = read_text(false, ";");
    expect(';');
    return entity_text(name);
}

std::string XMLParseContext::entity_text(std::string_view name) {
    if (!name.empty() && name.front() == '#') {
        // What a tool writes for a character it would not write as it is
        // (Python's ElementTree: a line feed in an attribute, "&#10;").
        const std::int32_t c = character_reference(name);
        if (c > 0) {
            std::string character;
            append_utf8(character, c);
            return character;
        }
        *failed = true;
        warn("&" + std::string(name) + "; names no character that XML allows; the file is not read");
        return "&" + std::string(name) + ";";
    }
    // The predefined ones without the name table's look-up.
    for (const script::idstring predefined :
         {script::interned<"amp">(), script::interned<"lt">(), script::interned<"gt">(),
          script::interned<"quot">(), script::interned<"apos">()}) {
        if (name != predefined.text()) continue;
        const auto found = entities->find(predefined);
        if (found != entities->end()) return found->second;
        break;
    }
    // A name never interned cannot be an entity; looking it up interns nothing.
    const std::int32_t id = script::idstring_table::instance().find(name);
    if (id >= 0) {
        const auto found = entities->find(script::idstring::from_id(id));
        if (found != entities->end()) return found->second;
    }
    *failed = true;
    // The document is refused: say why.
    warn("&" + std::string(name) +
         "; is no entity this XML knows (&lt; &gt; &amp; &apos; &quot;); the file is not read");
    return "&" + std::string(name) + ";";
}

std::string XMLParseContext::read_double_quoted() {
    expect('"');
    std::string value = read_text(true, "\"");
    expect('"');
    return value;
}

std::string XMLParseContext::read_single_quoted() {
    expect('\'');
    std::string value = read_text(false, "'");
    expect('\'');
    return value;
}

std::string XMLParseContext::read_unquoted() { return read_text(false, " \n\t\r>/"); }

void XMLParseContext::count_macro_step() {
    if (++macro_steps > max_macro_steps) raise("Macro expansion does not end");
}

void XMLParseContext::count_macro_output(std::size_t length) {
    macro_work += length;
    if (length > max_macro_text || macro_work > macro_work_limit) raise("Macro expansion too long");
}

void XMLParseContext::count_macro_work(std::size_t bytes) {
    macro_work += bytes;
    if (macro_work > macro_work_limit) raise("Macro expansion too long");
}

std::string XMLParseContext::evaluate_expression(const std::string& formula) {
    if (!expression_) expression_ = std::make_unique<Expression>();
    ExpressionProgram program;
    expression_->compile(formula, reader->archive_name(), reader->line, program);
    return format_fixed(static_cast<double>(expression_->number(program)), 6);
}

}  // namespace kvr
