// The binary cache of XML documents, and load_file, which chooses between
// the cache and the text.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/files/file_stamp.h"
#include "utility/files/file_writer.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/text/text_hash.h"
#include "xml/xml_cache.h"
#include "xml/xml_macro.h"
#include "xml/xml_no_text.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_reader.h"

namespace kvr {

bool xml_cache_writing = false;

void set_xml_cache_writing(bool flag) { xml_cache_writing = flag; }
bool xml_cache_writing_enabled() { return xml_cache_writing; }

namespace {

constexpr char cache_magic[3] = {'X', 'M', 'L'};

void put_u32(std::string& out, std::uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

void put_text(std::string& out, const std::string& text) {
    out += text;
    out.push_back('\0');
}

// Writes in pieces that a 32-bit count can carry.
void write_all(Archive& archive, const void* data, std::uint64_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint64_t done = 0;
    while (done < size) {
        const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - done, 1u << 30));
        archive.checked_write(bytes + done, step);
        done += step;
    }
}

}  // namespace

// The name table as read.

namespace {

struct KeptNameTable {
    std::vector<std::string_view> texts;
    std::vector<script::idstring> ids;
};
thread_local KeptNameTable kept_name_table;

// Tables of more texts are given back (about 2.5 MiB kept at most).
constexpr std::size_t most_kept_texts = std::size_t{1} << 17;

}  // namespace

// A table read while another is open on the thread starts empty.
XMLCacheNames::XMLCacheNames()
    : texts(std::move(kept_name_table.texts)), ids(std::move(kept_name_table.ids)) {
    texts.clear();
    ids.clear();
}

XMLCacheNames::~XMLCacheNames() {
    if (texts.capacity() <= most_kept_texts && ids.capacity() <= most_kept_texts) {
        texts.clear();
        ids.clear();
        kept_name_table.texts = std::move(texts);
        kept_name_table.ids = std::move(ids);
    }
}

// The name table as written.

std::uint32_t XMLCacheTexts::index(std::string_view text) {
    if (2 * (texts_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t hash = text_hash(text);
    std::size_t slot = hash & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint32_t at = slots_[slot] - 1;
        if (hashes_[at] == hash && texts_[at] == text) return at;
    }
    texts_.push_back(text);
    hashes_.push_back(hash);
    text_bytes_ += text.size() + 1;
    slots_[slot] = static_cast<std::uint32_t>(texts_.size());
    return static_cast<std::uint32_t>(texts_.size() - 1);
}

void XMLCacheTexts::grow() {
    slots_.assign(slots_.empty() ? 1024 : 2 * slots_.size(), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t i = 0; i < texts_.size(); ++i) {
        std::size_t slot = hashes_[i] & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = i + 1;
    }
}

void XMLCacheTexts::write(std::string& out) const {
    out.reserve(out.size() + 4 + text_bytes_);
    put_u32(out, static_cast<std::uint32_t>(texts_.size()));
    for (const std::string_view text : texts_) {
        out += text;
        out.push_back('\0');
    }
}

// The node records.

// The table gets each text at its first use, so it lists them in document
// order: names and values of elements, then their children, and texts.
void XMLNode::write_binary(std::string& out, XMLCacheTexts& texts) const {
    put_u32(out, static_cast<std::uint32_t>(kind_));
    switch (kind_) {
    case element:
        put_u32(out, static_cast<std::uint32_t>(std::max(line_, 0)));
        put_u32(out, texts.index(name_));
        put_u32(out, static_cast<std::uint32_t>(parameters_.size()));
        for (const auto& [name, value] : parameters_) {
            put_u32(out, texts.index(name));
            put_u32(out, texts.index(std::string_view(value)));
        }
        put_u32(out, static_cast<std::uint32_t>(children_.size()));
        for (const XMLNode* child : children_) child->write_binary(out, texts);
        break;
    case text_node:
        put_u32(out, texts.index(std::string_view(text_)));
        break;
    case macro_definition: {
        const XMLMacro& definition = macro();
        put_text(out, definition.signature);
        put_u32(out, static_cast<std::uint32_t>(definition.parameters.size()));
        for (const std::string& parameter : definition.parameters) put_text(out, parameter);
        put_u32(out, static_cast<std::uint32_t>(definition.order.size()));
        for (const std::int32_t entry : definition.order) put_u32(out, static_cast<std::uint32_t>(entry));
        put_text(out, definition.body);
        out.push_back(definition.is_expression ? '\1' : '\0');
        break;
    }
    default:
        break;
    }
}

void XMLNode::read_binary(XMLCacheCursor& cursor, idstring source, XMLCacheNames& names, int depth) {
    if (depth > XMLParseContext::max_element_depth) XMLCacheCursor::fail("nodes nest too deep");
    source_ = source;
    const std::uint32_t kind = cursor.u32();
    switch (kind) {
    case none:
        kind_ = none;
        break;
    case element: {
        kind_ = element;
        if (names.lines_in_records) {
            line_ = XMLCacheNames::line(cursor);
        } else if (names.line_table_elements != nullptr) {
            names.line_table_elements->push_back(this);
        }
        name_ = names.id(cursor);
        const std::uint32_t parameter_count = cursor.count(8);
        parameters_.reserve(parameter_count);
        for (std::uint32_t i = 0; i < parameter_count; ++i) {
            const idstring name = names.id(cursor);
            // Built in place from the cache's bytes: one copy of the value.
            parameters_.emplace_back(name, names.text(cursor));
        }
        const std::uint32_t child_count = cursor.count(4);
        children_.reserve(child_count);
        for (std::uint32_t i = 0; i < child_count; ++i) {
            children_.push_back(nullptr);
            children_.back() = new XMLNode;
            children_.back()->read_binary(cursor, source, names, depth + 1);
        }
        break;
    }
    case text_node:
        kind_ = text_node;
        text_ = names.text(cursor);
        break;
    case macro_definition: {
        kind_ = macro_definition;
        XMLMacro macro;
        macro.signature = cursor.text();
        const std::uint32_t parameter_count = cursor.count(1);
        macro.parameters.reserve(parameter_count);
        for (std::uint32_t i = 0; i < parameter_count; ++i) macro.parameters.push_back(cursor.text());
        const std::uint32_t order_count = cursor.count(4);
        macro.order.reserve(order_count);
        for (std::uint32_t i = 0; i < order_count; ++i) {
            const std::uint32_t entry = cursor.u32();
            // Expansion indexes the parameters with these.
            if (entry >= parameter_count) XMLCacheCursor::fail("a macro's order names no parameter");
            macro.order.push_back(static_cast<std::int32_t>(entry));
        }
        macro.body = cursor.text();
        names.macro_beyond_ascii =
            names.macro_beyond_ascii || XMLCacheNames::beyond_ascii(macro.signature) ||
            XMLCacheNames::beyond_ascii(macro.body) ||
            std::any_of(macro.parameters.begin(), macro.parameters.end(),
                        [](const std::string& text) { return XMLCacheNames::beyond_ascii(text); });
        const std::uint8_t flag = cursor.byte();
        if (flag > 1) XMLCacheCursor::fail("a macro's expression flag is neither 0 nor 1");
        macro.is_expression = flag == 1;
        macro_ = std::make_unique<XMLMacro>(std::move(macro));
        break;
    }
    default:
        // A kind the writer never writes would match the wrong child masks.
        XMLCacheCursor::fail("unknown node kind");
    }
}

// The document.

std::int32_t XMLParser::cache_version(Archive& archive) {
    if (archive.size() < 4) return 0;
    archive.set_position(0, 0);
    std::uint8_t header[4] = {};
    const std::uint32_t got = archive.checked_read(header, 4);
    archive.set_position(0, 0);
    if (got < 4) return 0;
    if (std::memcmp(header, cache_magic, 3) != 0) return -1;
    return static_cast<std::int8_t>(header[3]);
}

void XMLParser::write_cache(Archive& archive) const {
    // The records first, filling the table, which the file holds before them.
    XMLCacheTexts texts;
    std::string records;
    root.write_binary(records, texts);
    put_u32(records, static_cast<std::uint32_t>(included_stamps_.size()));
    for (const auto& [path, stamp] : included_stamps_) {
        put_text(records, path);
        append_file_stamp(records, stamp);
    }
    std::string head(cache_magic, 3);
    head.push_back(static_cast<char>(cache_format_version));
    append_file_stamp(head, source_stamp_);
    texts.write(head);
    write_all(archive, head.data(), head.size());
    write_all(archive, records.data(), records.size());
}

void XMLParser::decode_cache(Archive& archive, bool* beyond_ascii_text) {
    reset_root();
    ArchiveCopy copy;
    const std::uint8_t* bytes = archive_bytes(archive, copy);
    const std::size_t size = bytes == copy.data() ? copy.size : static_cast<std::size_t>(archive.size());
    if (size < 4) XMLCacheCursor::fail("cut short");
    input_bytes_ = size;
    const std::int32_t version = bytes[3];
    const bool stamped = version >= stamped_cache_format_version;
    if (stamped && size < 4 + file_stamp_bytes) XMLCacheCursor::fail("cut short");
    cached_stamp_ = stamped ? read_file_stamp(bytes + 4) : FileStamp();
    XMLCacheCursor cursor{bytes + 4 + (stamped ? file_stamp_bytes : 0), bytes + size};
    // The same table as ArchiveNameTable writes, read in place.
    XMLCacheNames names;
    names.read(cursor);
    // Version 3 holds the lines in a table after the records, version 4 in
    // each element's record; caches before them name their elements at
    // line 0.
    std::vector<XMLNode*> table_elements;
    names.lines_in_records = version >= record_lines_cache_format_version;
    if (version == lines_cache_format_version) names.line_table_elements = &table_elements;
    root.read_binary(cursor, script::idstring(file_name_), names, 1);
    const std::uint32_t included_count = cursor.count(1);
    for (std::uint32_t i = 0; i < included_count; ++i) {
        std::string path = cursor.text();
        FileStamp stamp;
        if (stamped) {
            std::uint8_t record[file_stamp_bytes];
            for (std::uint8_t& byte : record) byte = cursor.byte();
            stamp = read_file_stamp(record);
        }
        add_included_file(path, stamp);
    }
    if (version == lines_cache_format_version) {
        if (cursor.count(4) != table_elements.size())
            XMLCacheCursor::fail("the line table does not match the elements");
        for (XMLNode* element : table_elements) element->set_line(XMLCacheNames::line(cursor));
    }
    if (beyond_ascii_text != nullptr) {
        *beyond_ascii_text = names.macro_beyond_ascii ||
                             std::any_of(names.texts.begin(), names.texts.end(), XMLCacheNames::beyond_ascii);
    }
}

bool XMLParser::read_cache(Archive& archive) {
    try {
        decode_cache(archive);
    } catch (const std::runtime_error&) {
        if (xml_rethrow_enabled()) throw;
        reset_root();
        return false;
    }
    return true;
}

void XMLParser::reset_root() {
    root = XMLNode();
    root.set_macro(XMLMacro());
    clear_included_files();
    cached_stamp_ = FileStamp();
}

XMLParser::CacheResult XMLParser::load_cache(const std::string& cache_path, const FileStamp* text) {
    VirtualFileSystem& files = VirtualFileSystem::instance();
    Archive archive;
    try {
        archive = files.open(cache_path, "r");
    } catch (const DiskError&) {
        return CacheResult::use_text;
    }
    if (archive.store() == nullptr) return CacheResult::use_text;
    const std::int32_t version = cache_version(archive);
    if (version < first_cache_format_version || version > cache_format_version) return CacheResult::use_text;
    // A cache that does not say what it was made from is made again.
    if (text != nullptr && version < stamped_cache_format_version) return CacheResult::use_text;
    try {
        decode_cache(archive);
    } catch (const std::runtime_error& error) {
        reset_root();
        // The text, when there is one, replaces a cache that does not read.
        if (text != nullptr) return CacheResult::use_text;
        if (xml_rethrow_enabled()) {
            throw ErrorWithCStack("[XMLParser] Cannot read binary cache " + cache_path + ": " +
                                  error_text(error));
        }
        return CacheResult::failed;
    }
    bool current = text == nullptr || cached_stamp_ == *text;
    for (auto at = included_stamps_.begin(); current && at != included_stamps_.end(); ++at) {
        // An included file that is gone leaves what it gave in the cache.
        current = !files.exists(at->first) || is_current(files, at->first, at->second);
    }
    if (!current) {
        reset_root();
        return CacheResult::use_text;
    }
    return CacheResult::loaded;
}

void XMLParser::store_cache(const std::string& cache_path) const {
    std::string failure;
    try {
        if (write_file_whole(cache_path, [this](Archive& archive) { write_cache(archive); }, failure)) return;
    } catch (const std::runtime_error& error) {
        failure = cache_path + ": " + error.what();
    }
    // A cache is only a shortcut: the document stands without one.
    script::warn_once("XMLParser", "The binary cache is not saved: " + failure);
}

bool XMLParser::load_file(const std::string& path) {
    set_file_name(path);
    from_cache_ = false;
    source_stamp_ = FileStamp();
    VirtualFileSystem& files = VirtualFileSystem::instance();
    const bool text_exists = files.exists(path);
    // Taken before the text is read: a text changed meanwhile leaves a
    // cache that no longer matches it.
    const FileStamp text = text_exists ? files.stamp(path) : FileStamp();
    const std::string cache_path = (text_exists ? files.full_path(path) : path) + ".bin";
    if (!parse_text_only_ && files.exists(cache_path)) {
        const CacheResult result = load_cache(cache_path, text_exists ? &text : nullptr);
        if (result == CacheResult::loaded) {
            from_cache_ = true;
            source_stamp_ = cached_stamp_;
            if (!text_exists) script::warn_cache_without_source("XMLParser", cache_path, path);
            return true;
        }
        if (result == CacheResult::failed) return false;
    }
    Archive archive = files.open(path, "r");
    if (archive.store() == nullptr) return false;
    // What a write cut short leaves is said, as a file of 1 to 3 bytes is.
    if (archive.size() == 0) {
        if (xml_rethrow_enabled()) throw XMLNoText("Archive " + archive.name() + " empty (0 bytes)");
        return false;
    }
    source_stamp_ = text;
    const bool parsed = parse(archive);
    if (parsed && xml_cache_writing) store_cache(files.full_path(path) + ".bin");
    return parsed;
}

}  // namespace kvr
