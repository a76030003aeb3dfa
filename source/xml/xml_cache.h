// Reading the XML binary cache from memory: a cursor over the cache's bytes
// that checks every read against the end. Private to the XML library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "utility/idstring.h"

namespace kvr {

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
struct XMLCacheNames {
    std::vector<std::string_view> texts;
    std::vector<script::idstring> ids;  // -1: not interned yet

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
