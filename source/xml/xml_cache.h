// Reading the XML binary cache from memory: a cursor over the cache's bytes
// that checks every read against the end. Private to the XML library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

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
    // A zero-terminated text.
    std::string text() {
        const void* zero = std::memchr(position, 0, remaining());
        if (zero == nullptr) fail("cut short");
        const auto* stop = static_cast<const std::uint8_t*>(zero);
        std::string result(reinterpret_cast<const char*>(position), static_cast<std::size_t>(stop - position));
        position = stop + 1;
        return result;
    }
};

}  // namespace kvr
