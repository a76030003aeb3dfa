// image_compare DRAWN EXPECTED TOLERANCE MAX_DIFFERING
//
// Compares two TGA pictures of the same size (24 or 32 bits a pixel): a
// pixel differs when one of its red, green or blue channels is more than
// TOLERANCE apart. Exits 0 when at most MAX_DIFFERING pixels differ, 1 when
// more do or the pictures cannot be compared (said why), 2 on wrong usage.
// The demo's test compares its last frame with the reference so, which a
// new Mesa or processor may draw a little apart.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/system/install_system.h"
#include "render/image.h"
#include "render/image_files.h"
#include "utility/files/Archive.h"

namespace {

kvr::Image read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) throw std::runtime_error(std::string("[image_compare] Cannot read ") + path);
    return kvr::read_tga_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: image_compare DRAWN EXPECTED TOLERANCE MAX_DIFFERING\n");
        return 2;
    }
    kvr::platform::install_system();
    try {
        const kvr::Image drawn = read(argv[1]);
        const kvr::Image expected = read(argv[2]);
        const int tolerance = std::atoi(argv[3]);
        const long allowed = std::atol(argv[4]);
        if (drawn.format.width != expected.format.width || drawn.format.height != expected.format.height) {
            std::fprintf(stderr, "[image_compare] %s is %d x %d, %s %d x %d\n", argv[1], drawn.format.width,
                         drawn.format.height, argv[2], expected.format.width, expected.format.height);
            return 1;
        }
        const auto step = [](const kvr::Image& image) { return image.format.code == kvr::format_r8g8b8 ? 3u : 4u; };
        const std::size_t pixels = static_cast<std::size_t>(drawn.format.width) * drawn.format.height;
        if (drawn.bytes.size() < pixels * step(drawn) || expected.bytes.size() < pixels * step(expected)) {
            std::fprintf(stderr, "[image_compare] the pictures hold fewer pixels than their size\n");
            return 1;
        }
        long differing = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                const int a = drawn.bytes[i * step(drawn) + c];
                const int b = expected.bytes[i * step(expected) + c];
                if (std::abs(a - b) > tolerance) {
                    ++differing;
                    break;
                }
            }
        }
        std::printf("%ld of %zu pixels differ by more than %d\n", differing, pixels, tolerance);
        return differing <= allowed ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", kvr::error_text(error).c_str());
        return 1;
    }
}
