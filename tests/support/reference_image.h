// Compares a picture drawn on the card (X8R8G8B8 pixels, rows from the top)
// with a reference TGA: each channel within 6 of it. With
// TORVAN_WRITE_REFERENCES=1 it writes the reference instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/image.h"
#include "render/image_files.h"
#include "support/record_bytes.h"

namespace kvr::test {

inline void expect_reference_image(const std::vector<std::uint32_t>& read, const std::string& folder,
                                   const std::string& name, std::int32_t width, std::int32_t height) {
    const std::string path = folder + name + ".tga";
    Image image;
    image.format = {format_x8r8g8b8, width, height};
    image.bytes.resize(read.size() * 4);
    std::memcpy(image.bytes.data(), read.data(), image.bytes.size());
    if (const char* write = std::getenv("TORVAN_WRITE_REFERENCES"); write != nullptr && write[0] == '1') {
        Archive out = growable_archive(name);
        ASSERT_TRUE(write_tga_image(out, image));
        const std::string bytes = bytes_of(out);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty()) << path;
    const Image expected = read_tga_image(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), path);
    ASSERT_EQ(expected.format.width, width);
    ASSERT_EQ(expected.format.height, height);
    const std::size_t step = expected.format.code == format_r8g8b8 ? 3 : 4;
    int wrong = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            const int got = static_cast<int>((read[i] >> (8 * c)) & 0xFF);
            if (std::abs(got - expected.bytes[i * step + c]) > 6) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << name << ": channels that differ from the reference";
}

}  // namespace kvr::test
