// Text reads of an Archive section over random bytes match a plain reader of
// the section's bytes, and never read from the store outside the section.
//
// Input: two bytes give the section's start and length inside the rest, one
// byte chooses the order of string and line reads, the rest is the store.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "utility/files/Archive.h"

namespace {

// A store over the input that aborts on any read outside the window.
class WatchedStore : public kvr::DataStore {
public:
    WatchedStore(std::string_view bytes, std::uint64_t begin, std::uint64_t end)
        : bytes_(bytes), begin_(begin), end_(end) {}
    std::uint32_t write(std::uint64_t, const void*, std::uint32_t) override { std::abort(); }
    std::uint32_t read(std::uint64_t position, void* destination, std::uint32_t count) override {
        if (position < begin_ || position + count > end_) std::abort();
        std::memcpy(destination, bytes_.data() + position, count);
        return count;
    }

private:
    std::string_view bytes_;
    std::uint64_t begin_;
    std::uint64_t end_;
};

// The plain reader: the text up to the terminator, and where reading goes on.
std::size_t plain_read(std::string_view window, std::size_t position, bool line, std::string& text) {
    const std::size_t end = window.find_first_of(line ? std::string_view("\n\0", 2) : std::string_view("\0", 1),
                                                 position);
    if (end == std::string_view::npos) {
        text = window.substr(position);
        return window.size();
    }
    text = window.substr(position, end - position);
    if (line && window[end] == '\n' && !text.empty() && text.back() == '\r') text.pop_back();
    return end + 1;
}

}  // namespace

namespace fuzz::archive {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    // Scaled so that windows longer than one 512-byte read step occur.
    const std::size_t start = std::min<std::size_t>(data[0] * 8u, bytes.size());
    const std::size_t length = std::min<std::size_t>(data[1] * 8u + data[1] % 8, bytes.size() - start);
    const std::uint8_t order = data[2];
    const std::string_view window = bytes.substr(start, length);

    const Archive whole("fuzz", new WatchedStore(bytes, start, start + length), 0,
                        static_cast<std::int64_t>(bytes.size()), false);
    Archive section(whole, static_cast<std::int64_t>(start), static_cast<std::int64_t>(length), false);
    std::size_t position = 0;
    std::string text;
    std::string expected;
    for (int step = 0; position < window.size(); ++step) {
        const bool line = (order >> (step % 8)) & 1;
        if (line) section.read_line(text);
        else section.read_string(text);
        position = plain_read(window, position, line, expected);
        if (text != expected || section.position() != static_cast<std::int64_t>(position)) std::abort();
    }
    section.read_line(text);
    if (!text.empty() || section.position() != section.size()) std::abort();
    return 0;
}

}  // namespace fuzz::archive
