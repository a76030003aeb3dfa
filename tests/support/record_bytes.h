// Persistent records byte by byte for tests, independently of the readers.
//
//   std::string bytes = RecordBytes().text("name").u32(2).f32(0.5f);
//   Archive in = archive_over(bytes);        // bounded, named "record"
//   Archive out = growable_archive();
//   object.save(out, references);
//   EXPECT_EQ(bytes_of(out), bytes);
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "utility/files/Archive.h"

namespace kvr::test {

class RecordBytes {
public:
    // The text and its terminating zero byte.
    RecordBytes& text(std::string_view s) {
        bytes_ += s;
        bytes_ += '\0';
        return *this;
    }
    RecordBytes& u8(std::uint8_t v) { return raw(&v, sizeof v); }
    RecordBytes& u16(std::uint16_t v) { return raw(&v, sizeof v); }
    RecordBytes& u32(std::uint32_t v) { return raw(&v, sizeof v); }
    RecordBytes& f32(float v) { return raw(&v, sizeof v); }
    template <class... F>
    RecordBytes& f32(float first, F... rest) {
        f32(first);
        return f32(static_cast<float>(rest)...);
    }
    RecordBytes& bytes(std::string_view b) {
        bytes_ += b;
        return *this;
    }

    const std::string& str() const { return bytes_; }
    operator std::string() const { return bytes_; }

private:
    RecordBytes& raw(const void* p, std::size_t n) {
        bytes_.append(static_cast<const char*>(p), n);
        return *this;
    }

    std::string bytes_;
};

// A bounded archive over a copy of the bytes.
inline Archive archive_over(const std::string& bytes, std::string name = "record") {
    auto* store = new MemoryDataStore;
    if (!bytes.empty()) store->write(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return Archive(std::move(name), store, 0, static_cast<std::int64_t>(bytes.size()), false);
}

// An empty archive that grows with what is written.
inline Archive growable_archive(std::string name = "saved") {
    return Archive(std::move(name), new MemoryDataStore, 0, 0, true);
}

// What a growable archive (or one made by archive_over) holds.
inline std::string bytes_of(const Archive& archive) {
    const auto* store = static_cast<const MemoryDataStore*>(archive.store());
    if (store->data() == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(store->data()),
                       static_cast<std::size_t>(archive.size()));
}

}  // namespace kvr::test
