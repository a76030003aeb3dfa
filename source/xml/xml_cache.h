// The XML binary cache's own helpers, private to the XML library: writing
// its name table from the document's texts, and reading the cache from
// memory through a cursor that checks every read against the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;

// The cache's name table as it is written: each text of the document once,
// in the order of first use, viewed where the document holds it (the
// document must outlive the table). The layout is ArchiveNameTable's
// (archive_name_table.h): a u32 count, then each text and a zero byte. A
// large document asks for hundreds of thousands of texts, so each lookup is
// a hash and a probe or two, and names, which repeat most, skip the hash
// while they stay in a small cache by id.
class XMLCacheTexts {
public:
    // The index of the text, appended when new.
    std::uint32_t index(std::string_view text);
    std::uint32_t index(script::idstring name) {
        Recent& recent = recent_[static_cast<std::uint32_t>(name.id()) % recent_.size()];
        if (recent.id != name.id()) recent = {name.id(), index(std::string_view(name.text()))};
        return recent.index;
    }
    // Appends the table in its file layout.
    void write(std::string& out) const;

private:
    struct Recent {
        std::int32_t id = -1;
        std::uint32_t index = 0;
    };

    void grow();

    std::vector<std::string_view> texts_;
    // Each text's hash (text_hash.h), so that growing hashes no text again.
    std::vector<std::uint32_t> hashes_;
    // Open addressing over a power-of-two count, at most half used; each
    // slot is 0 or a text's index + 1.
    std::vector<std::uint32_t> slots_;
    std::size_t text_bytes_ = 0;
    std::array<Recent, 64> recent_{};
};

struct XMLCacheCursor {
    const std::uint8_t* position;
    const std::uint8_t* end;

    std::size_t remaining() const { return static_cast<std::size_t>(end - position); }

    [[noreturn]] static void fail(const char* what) { throw std::range_error(what); }

    std::uint8_t byte() {
        if (position == end) fail("cut short");
        return *position++;
    }
    std::uint32_t u32() {
        if (remaining() < 4) fail("cut short");
        std::uint32_t value = 0;
        std::memcpy(&value, position, 4);
        position += 4;
        return value;
    }
    // A count of items that take at least item_size bytes each: never more
    // than the bytes left can hold.
    std::uint32_t count(std::size_t item_size) {
        const std::uint32_t value = u32();
        if (value > remaining() / item_size) fail("a count exceeds the file");
        return value;
    }
    // A zero-terminated text, viewed where it stands.
    std::string_view text_view() {
        const void* zero = std::memchr(position, 0, remaining());
        if (zero == nullptr) fail("cut short");
        const auto* stop = static_cast<const std::uint8_t*>(zero);
        const std::string_view result(reinterpret_cast<const char*>(position),
                                      static_cast<std::size_t>(stop - position));
        position = stop + 1;
        return result;
    }
    std::string text() { return std::string(text_view()); }
};

// The cache's name table as read: views into the cache's bytes, interned
// on first use as a name. Reading the texts in place spares a copy of each.
// The table's vectors are kept for the thread's next document (up to a
// bound): a large document's table is hundreds of KiB, which the C heap
// maps and unmaps around each document, paying a page fault a page.
struct XMLCacheNames {
    XMLCacheNames();
    ~XMLCacheNames();
    XMLCacheNames(const XMLCacheNames&) = delete;
    XMLCacheNames& operator=(const XMLCacheNames&) = delete;

    std::vector<std::string_view> texts;
    std::vector<script::idstring> ids;  // -1: not interned yet
    // Whether a macro definition's text holds a character beyond ASCII.
    bool macro_beyond_ascii = false;
    // Where the elements' lines stand: in each element's record, or in a
    // table after the records (elements are appended here in document
    // order to be given theirs); neither: the cache has none.
    bool lines_in_records = false;
    std::vector<XMLNode*>* line_table_elements = nullptr;

    // A line, checked to fit a node's.
    static std::int32_t line(XMLCacheCursor& cursor) {
        const std::uint32_t line = cursor.u32();
        if (line > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            XMLCacheCursor::fail("a line beyond any text");
        return static_cast<std::int32_t>(line);
    }

    static bool beyond_ascii(std::string_view text) {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) return true;
        }
        return false;
    }

    void read(XMLCacheCursor& cursor) {
        const std::uint32_t count = cursor.count(1);
        texts.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) texts.push_back(cursor.text_view());
        ids.assign(count, script::idstring::from_id(-1));
    }
    // The index of the next name, checked against the table.
    std::uint32_t index(XMLCacheCursor& cursor) const {
        const std::uint32_t at = cursor.u32();
        if (at >= texts.size()) XMLCacheCursor::fail("a name index is beyond the table");
        return at;
    }
    std::string_view text(XMLCacheCursor& cursor) const { return texts[index(cursor)]; }
    script::idstring id(XMLCacheCursor& cursor) {
        const std::uint32_t at = index(cursor);
        if (ids[at] == -1) ids[at] = script::idstring(texts[at]);
        return ids[at];
    }
};

}  // namespace kvr
