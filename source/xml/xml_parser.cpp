#include "xml/xml_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/text/ascii.h"
#include "utility/text/utf8.h"
#include "xml/xml_macro.h"
#include "xml/xml_no_text.h"
#include "xml/xml_reader.h"

namespace kvr {

namespace {

bool rethrow = true;

constexpr const char* internal_file_name = "#internal_file";

bool is_blank(std::int32_t c) { return c == '\t' || c == '\n' || c == ' '; }

// What stood where something else was expected, for the message.
std::string found_text(std::int32_t c) {
    if (c > ' ' && c < 0x7F) return std::string(" (found '") + static_cast<char>(c) + "')";
    char text[32];
    std::snprintf(text, sizeof(text), " (found U+%04X)", static_cast<unsigned>(c));
    return text;
}

XMLEncoding detect_encoding(const std::uint8_t* b, std::size_t size, const std::string& name) {
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) {
        // What a power cut leaves of a file being written: its length, no bytes.
        if (std::all_of(b, b + size, [](std::uint8_t byte) { return byte == 0; })) {
            throw XMLNoText("Archive " + name + " holds only zero bytes (" + std::to_string(size) +
                            "), no text: a write cut short, by a power cut or a crash, leaves such a file");
        }
        throw ErrorWithCStack("Error in archive " + name +
                              ": it begins with four zero bytes, as no XML text does");
    }
    if ((b[0] == 0 && b[1] == 0 && b[2] == 0) || (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)) {
        return XMLEncoding::utf32_be;
    }
    if (b[0] == 0 && b[1] != 0 && b[2] == 0) return XMLEncoding::utf16_be;
    if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return XMLEncoding::utf32_le;
    if (b[0] == 0xFF && b[1] == 0xFE) return XMLEncoding::utf16_le;
    if (b[0] == 0xFE && b[1] == 0xFF) return XMLEncoding::utf16_be;
    if (b[0] == 0xEF && b[1] == 0xBB) return b[2] == 0xBF ? XMLEncoding::utf8 : XMLEncoding::single_byte;
    if (b[1] == 0 && b[2] == 0 && b[3] == 0) return XMLEncoding::utf32_le;
    if (b[1] == 0 && b[3] == 0) return XMLEncoding::utf16_le;
    if (b[0] == 0x4C && b[1] == 0x6F && b[2] == 0xA7 && b[3] == 0x94) {
        throw ErrorWithCStack("Error in archive " + name + " EBCDIC not supported");
    }
    return XMLEncoding::single_byte;
}

// A file without a byte-order mark or a declared encoding: UTF-8 as XML
// has it when its bytes are UTF-8 (what every current tool writes), else
// ISO-8859-1, as the engine has always read such files. Bytes of Latin-1
// text are almost never well-formed UTF-8 by chance.
bool reads_as_utf8(const std::uint8_t* bytes, std::size_t size) {
    return is_well_formed_utf8(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// The offset of the first byte beyond ASCII, or `size`; a word a step.
std::size_t first_beyond_ascii(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        std::uint64_t words[4];
        std::memcpy(words, bytes + at, sizeof(words));
        if (((words[0] | words[1] | words[2] | words[3]) & high_bits) != 0) break;
    }
    while (at < size && bytes[at] < 0x80) ++at;
    return at;
}

// The line of the first byte that breaks UTF-8 in a text that also holds
// well-formed UTF-8 beyond ASCII (an editor's UTF-8 file with one Latin-1
// word pasted in); 0 for any other text. Such a text reads as ISO-8859-1,
// which garbles its UTF-8 part, so the reader says so.
std::int64_t mixed_utf8_line(const std::uint8_t* bytes, std::size_t size) {
    const char* const begin = reinterpret_cast<const char*>(bytes);
    const char* const end = begin + size;
    bool utf8_seen = false;
    const char* bad = nullptr;
    for (const char* at = begin; at < end && !(utf8_seen && bad != nullptr);) {
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        std::int32_t code_point = 0;
        const char* const next = decode_utf8(at, end, code_point);
        if (is_well_formed_utf8(std::string_view(at, static_cast<std::size_t>(next - at)))) {
            utf8_seen = true;
        } else if (bad == nullptr) {
            bad = at;
        }
        at = next;
    }
    if (!utf8_seen || bad == nullptr) return 0;
    return 1 + std::count(begin, bad, '\n');
}

// The encoding pseudo-attribute of a file without a byte-order mark. Names
// compare without case (as XML has them) and with their usual aliases; an
// ASCII file is read as one without a declared encoding, since its bytes
// below 0x80 read the same either way.
void apply_declared_encoding(XMLParseContext& context, const std::string& value, bool utf8_bytes) {
    const std::string name = ascii_lower(value);
    if (name == "utf-8" || name == "utf8") {
        context.reader->encoding = XMLEncoding::utf8;
    } else if (name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968") {
        if (utf8_bytes) context.reader->encoding = XMLEncoding::utf8;
    } else if (name != "iso-8859-1" && name != "iso8859-1" && name != "iso_8859-1" && name != "latin1" &&
               name != "latin-1" && name != "l1" && name != "cp819" && name != "ibm819") {
        context.raise("Encoding " + value + " not valid");
    }
}

std::int32_t next_non_blank(XMLCharReader& reader) {
    std::int32_t c = reader.next();
    while (is_blank(c)) c = reader.next();
    return c;
}

// The XML declaration after "<?xml"; answers the character after "?>".
// `encoding_named`: whether it named the encoding of a single-byte file.
std::int32_t read_declaration(XMLParseContext& context, bool utf8_bytes, bool& encoding_named) {
    XMLCharReader& reader = *context.reader;
    std::int32_t c = 0;
    for (;;) {
        c = next_non_blank(reader);
        if (c == '?' || c == 0) break;
        if (!is_identifier_start(c)) context.raise("Expected > or identifier");
        std::string name;
        for (; is_identifier_part(c); c = reader.next()) append_utf8(name, c);
        if (c != 0) reader.push_back(c);
        std::string value;
        c = next_non_blank(reader);
        if (c == '=') {
            c = next_non_blank(reader);
            if (c == '"' || c == '\'') {
                const std::int32_t quote = c;
                for (c = reader.next(); c != quote; c = reader.next()) {
                    if (c == 0) context.raise(std::string(" Unmatched ") + static_cast<char>(quote));
                    append_utf8(value, c);
                }
            } else {
                for (; c != 0 && !is_blank(c) && c != '/' && c != '>'; c = reader.next()) {
                    append_utf8(value, c);
                }
                if (c != 0) reader.push_back(c);
            }
        } else if (c != 0) {
            reader.push_back(c);
        }
        if (name == "encoding" && reader.encoding == XMLEncoding::single_byte && !encoding_named) {
            encoding_named = true;
            apply_declared_encoding(context, value, utf8_bytes);
        }
    }
    // Anything up to "?>".
    std::int32_t previous = c;
    for (;;) {
        c = reader.next();
        if (c == 0) context.raise("Unexpected end of file");
        if (previous == '?' && c == '>') break;
        previous = c;
    }
    c = reader.next();
    if (c == 0) context.raise("Unexpected end of file");
    return c;
}

// Byte-order mark, XML declaration and one "<!...>" declaration; leaves the
// reader at the root element's "<". `utf8_bytes`: a single-byte file whose
// bytes are UTF-8 (reads_as_utf8); `mixed_line`: mixed_utf8_line's.
void read_prolog(XMLParseContext& context, bool utf8_bytes, std::int64_t mixed_line) {
    XMLCharReader& reader = *context.reader;
    bool encoding_named = false;
    std::int32_t c = reader.next();
    if (c == 0xFEFF) c = reader.next();
    if (c == '<') {
        const std::int32_t d = reader.next();
        if (d == '?') {
            std::array<std::int32_t, 3> word{reader.next(), reader.next(), reader.next()};
            if ((word[0] == 'x' || word[0] == 'X') && (word[1] == 'm' || word[1] == 'M') &&
                (word[2] == 'l' || word[2] == 'L')) {
                c = read_declaration(context, utf8_bytes, encoding_named);
            } else {
                for (std::size_t i = word.size(); i > 0; --i) {
                    if (word[i - 1] != 0) reader.push_back(word[i - 1]);
                }
                reader.push_back('?');
            }
        } else if (d != 0) {
            reader.push_back(d);
        }
    }
    // Nothing read so far lies beyond ASCII but a byte-order mark, which
    // fixed the encoding already.
    if (utf8_bytes && !encoding_named) reader.encoding = XMLEncoding::utf8;
    if (mixed_line > 0 && !encoding_named)
        script::warn(
            "XML",
            "a byte here is not UTF-8 though the rest of the text is: the file is read as "
            "ISO-8859-1, which garbles its UTF-8 letters (save it as UTF-8, or declare its encoding)",
            reader.archive_name() + "(" + std::to_string(mixed_line) + ")");
    bool declaration_skipped = false;
    for (;;) {
        while (is_blank(c)) c = reader.next();
        if (c == 0) context.raise("Unexpected end of file");
        if (c != '<') context.raise("Expected <" + found_text(c));
        if (declaration_skipped) break;
        const std::int32_t d = reader.next();
        if (d != '!') {
            if (d != 0) reader.push_back(d);
            break;
        }
        do {
            c = reader.next();
            if (c == 0) context.raise("Unexpected end of file");
        } while (c != '>');
        declaration_skipped = true;
        c = reader.next();
    }
    reader.push_back('<');
}

struct PredefinedEntity {
    script::idstring name;
    const char* text;
};

const std::array<PredefinedEntity, 5>& predefined_entities() {
    static const std::array<PredefinedEntity, 5> entities{{
        {script::interned<"lt">(), "<"},
        {script::interned<"gt">(), ">"},
        {script::interned<"apos">(), "'"},
        {script::interned<"quot">(), "\""},
        {script::interned<"amp">(), "&"},
    }};
    return entities;
}

// What follows the root element is not read, as XML allows only blanks,
// comments and processing instructions there; a second root or text is a
// mistake the author should hear of (the reader drops comments itself).
void look_after_root(XMLParseContext& context, const std::string& root) {
    XMLCharReader& reader = *context.reader;
    std::int32_t c = reader.next();
    while (is_blank(c) || c == '\r') c = reader.next();
    if (c == 0) return;
    if (c != '<') {
        context.warn("text after the root element <" + root + "> is not read");
        return;
    }
    const std::int32_t d = reader.next();
    if (is_identifier_start(d)) {
        std::string name;
        for (std::int32_t e = d; is_identifier_part(e) && name.size() < 64; e = reader.next())
            append_utf8(name, e);
        context.warn("a second root element <" + name + "> is not read (a document has one root, <" + root +
                     ">)");
        return;
    }
    context.warn("what follows the root element <" + root + "> is not read");
}

void warn_after_root(XMLParseContext& context, const std::string& root) {
    try {
        look_after_root(context, root);
    } catch (const ErrorWithCStack&) {
        // An unclosed comment there: still nothing the document holds.
        context.warn("what follows the root element <" + root + "> is not read");
    }
}

std::string too_short(const std::string& name, std::int64_t size) {
    return "Archive " + name + " empty (" + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
           "; an XML file holds at least 4)";
}

}  // namespace

// The bytes of the archive from its start: the store's own memory when it
// has some, else a copy.
const std::uint8_t* archive_bytes(Archive& archive, ArchiveCopy& copy) {
    const auto size = static_cast<std::uint64_t>(archive.size());
    const auto start = static_cast<std::uint64_t>(archive.start());
    if (const auto* memory = dynamic_cast<const ConstMemoryDataStore*>(archive.store());
        memory != nullptr && start + size <= memory->size()) {
        return memory->data() + start;
    }
    if (const auto* memory = dynamic_cast<const MemoryDataStore*>(archive.store());
        memory != nullptr && start + size <= memory->size()) {
        return memory->data() + start;
    }
    copy.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
    copy.size = static_cast<std::size_t>(size);
    archive.set_position(0, 0);
    std::size_t done = 0;
    while (done < copy.size) {
        const std::uint32_t step =
            static_cast<std::uint32_t>(std::min<std::size_t>(copy.size - done, 1u << 30));
        const std::uint32_t got = archive.checked_read(copy.bytes.get() + done, step);
        if (got == 0) break;
        done += got;
    }
    // Bytes the store did not deliver end the text.
    copy.size = done;
    archive.set_position(0, 0);
    return copy.data();
}

void set_xml_rethrow(bool flag) { rethrow = flag; }
bool xml_rethrow_enabled() { return rethrow; }

XMLParser::XMLParser() : macros_(new XMLMacroRegistry) {}

XMLParser::~XMLParser() {
    if (owns_macros_) delete macros_;
}

void XMLParser::share_macros(XMLMacroRegistry& registry) {
    if (owns_macros_) delete macros_;
    macros_ = &registry;
    owns_macros_ = false;
}

void XMLParser::set_file_name(const std::string& path) {
    file_name_ = path;
    const std::string normalized = normalize_path(path);
    const std::size_t slash = normalized.rfind('\\');
    if (slash == std::string::npos) {
        directory_.clear();
        file_part_ = path;
    } else {
        directory_ = normalized.substr(0, slash + 1);
        file_part_ = normalized.substr(slash + 1);
    }
}

void XMLParser::add_included_file(const std::string& path, const FileStamp& stamp) {
    std::string normalized = normalize_path(path);
    included_stamps_[normalized] = stamp;
    included_files_.insert(std::move(normalized));
}

void XMLParser::add_included_files(const XMLParser& other) {
    for (const auto& [path, stamp] : other.included_stamps_) add_included_file(path, stamp);
    input_bytes_ += other.input_bytes_;
}

bool XMLParser::parse_memory(std::string_view text) {
    file_name_ = internal_file_name;
    Archive archive(internal_file_name, new ConstMemoryDataStore(text.data(), text.size()), 0,
                    static_cast<std::int64_t>(text.size()), false);
    return parse(archive);
}

bool XMLParser::parse(Archive& archive) {
    if (archive.size() == 0) return false;
    bool failed = false;
    try {
        parse_text(archive, failed);
    } catch (const std::runtime_error&) {
        if (rethrow) throw;
        root = XMLNode();
        root.set_macro(XMLMacro());
        return false;
    }
    return !failed;
}

void XMLParser::parse_text(Archive& archive, bool& failed) {
    if (archive.size() < 4) throw XMLNoText(too_short(archive.name(), archive.size()));
    ArchiveCopy copy;
    const std::uint8_t* bytes = archive_bytes(archive, copy);
    const std::size_t size = bytes == copy.data() ? copy.size : static_cast<std::size_t>(archive.size());
    if (size < 4) throw XMLNoText(too_short(archive.name(), static_cast<std::int64_t>(size)));
    input_bytes_ = size;
    // A file's bytes raise the include tree's limit once, however often it is read.
    if (includer_ == nullptr) include_work_ = IncludeWork();
    IncludeWork& work = include_work();
    if (work.files.insert(normalize_path(file_name_)).second)
        work.limit += IncludeWork::include_work_per_byte * size;
    if (includer_ != nullptr) work.done += size + IncludeWork::per_read;
    const XMLEncoding encoding = detect_encoding(bytes, size, archive.name());
    XMLCharReader reader(archive.name(), bytes, size, encoding);
    XMLParseContext context(reader, file_name_, entities_, failed, *macros_, this);
    context.depth = base_depth_;
    // An ASCII text reads alike in every single-byte reading: most files.
    const bool single_byte = encoding == XMLEncoding::single_byte && first_beyond_ascii(bytes, size) < size;
    const bool utf8_bytes = single_byte && reads_as_utf8(bytes, size);
    read_prolog(context, utf8_bytes, single_byte && !utf8_bytes ? mixed_utf8_line(bytes, size) : 0);
    for (const PredefinedEntity& entity : predefined_entities()) entities_[entity.name] = entity.text;
    root.parse(context);
    warn_after_root(context, root.name());
    // Each included text has a macro budget of its own, so a tree that
    // reads one small text often counts what its macros did.
    if (includer_ != nullptr) work.done += context.macro_work;
}

}  // namespace kvr
