// Any bytes read as a TGA and as a DDS image. Each reader either refuses
// the file with "[ImageParser] ..." or gives an image whose bytes are
// exactly its faces' levels; an image the TGA writer takes is written and
// read back the same, but for an X8R8G8B8 pixel's unused byte. Sizes are
// checked against the input before anything is sized, so allocation stays
// within a multiple of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/image_files.h"
#include "utility/files/Archive.h"
#include "utility/system/error.h"

namespace {

void check(const kvr::Image& image) {
    const std::uint64_t expected = image.face_bytes() * static_cast<std::uint64_t>(image.face_count);
    if (image.bytes.size() != expected || image.format.width < 1 || image.format.height < 1) std::abort();
    if (image.format.code != kvr::format_a8r8g8b8 && image.format.code != kvr::format_x8r8g8b8) return;
    Archive out("fuzz.tga", new kvr::MemoryDataStore, 0, 0, true);
    if (!kvr::write_tga_image(out, image)) std::abort();
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const kvr::Image back =
        kvr::read_tga_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "fuzz.tga");
    const std::uint64_t top = kvr::level_bytes(image.format.code, image.format.width, image.format.height);
    if (back.format.code != image.format.code || back.bytes.size() != top) std::abort();
    // An X8R8G8B8 pixel's fourth byte is unused: the writer makes it opaque.
    const bool unused_fourth = image.format.code == kvr::format_x8r8g8b8;
    for (std::size_t i = 0; i < back.bytes.size(); ++i)
        if ((!unused_fourth || i % 4 != 3) && back.bytes[i] != image.bytes[i]) std::abort();
}

}  // namespace

namespace fuzz::image_files {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    try {
        check(kvr::read_tga_image(data, size, "fuzz.tga"));
    } catch (const kvr::ErrorWithCStack&) {
    }
    try {
        check(kvr::read_dds_image(data, size, "fuzz.dds"));
    } catch (const kvr::ErrorWithCStack&) {
    }
    return 0;
}

}  // namespace fuzz::image_files
