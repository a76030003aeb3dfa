// Writes bundle files byte by byte for tests, independently of the reader.
//
//   BundleWriter w(2);
//   w.directory("data").file("a.xml", 100, 10).end();
//   std::string bytes = w.finish();          // header, records, root's end
//   place(bytes, 100, "0123456789");         // file data at its offset
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kvr::test {

class BundleWriter {
public:
    explicit BundleWriter(std::int32_t version = 2) : version_(version) {
        bytes_ = "BNDL";
        put(version);
        put(std::uint32_t{0});
        put(std::uint32_t{0});
    }

    BundleWriter& directory(std::string_view name, bool present = true) {
        if (version_ == 1)
            put(std::int32_t{-1});
        else
            put(std::uint8_t{1});
        put(std::uint8_t{present ? std::uint8_t{1} : std::uint8_t{0}});
        name_(name);
        return *this;
    }
    BundleWriter& file(std::string_view name, std::uint64_t offset, std::uint32_t size, bool present = true) {
        if (version_ == 1)
            put(static_cast<std::uint32_t>(offset));
        else {
            put(std::uint8_t{2});
            put(offset);
        }
        put(size);
        put(std::uint8_t{present ? std::uint8_t{1} : std::uint8_t{0}});
        name_(name);
        return *this;
    }
    // Ends the directory opened last.
    BundleWriter& end() {
        if (version_ == 1)
            put(std::int32_t{-2});
        else
            put(std::uint8_t{3});
        return *this;
    }
    BundleWriter& raw(std::string_view bytes) {
        bytes_ += bytes;
        return *this;
    }
    // The bytes so far followed by the root's end record.
    std::string finish() {
        end();
        return bytes_;
    }

private:
    template <class T>
    void put(T value) {
        char buffer[sizeof value];
        std::memcpy(buffer, &value, sizeof value);
        bytes_.append(buffer, sizeof value);
    }
    void name_(std::string_view name) {
        bytes_ += name;
        bytes_ += '\0';
    }

    std::int32_t version_;
    std::string bytes_;
};

// Puts data at offset of bundle, filling a gap with zero bytes.
inline void place(std::string& bundle, std::size_t offset, std::string_view data) {
    if (bundle.size() < offset + data.size()) bundle.resize(offset + data.size(), '\0');
    bundle.replace(offset, data.size(), data);
}

}  // namespace kvr::test
