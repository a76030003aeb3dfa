#include "render/image_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "utility/files/Archive.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

[[noreturn]] void refuse(const std::string& file, const std::string& reason) {
    throw ErrorWithCStack("[ImageParser] " + file + ": " + reason);
}

std::uint32_t u16_at(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }

std::uint32_t u32_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void check_sides(std::uint32_t width, std::uint32_t height, const std::string& file) {
    if (width == 0 || height == 0) refuse(file, "the image has no pixels");
    if (width > static_cast<std::uint32_t>(max_image_side) || height > static_cast<std::uint32_t>(max_image_side))
        refuse(file, "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                         ", larger than " + std::to_string(max_image_side));
}

std::string mask_hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// TGA.

constexpr std::size_t tga_header_size = 18;

// A TGA has no signature, so a file of another format under a TGA's name
// would be refused for a header that means nothing; these are known by
// their first bytes, none of which a TGA can start with (its second byte,
// the colour-map type, is 0 or 1).
const char* other_image_format(const std::uint8_t* data, std::size_t size) {
    static constexpr struct {
        std::string_view magic;
        const char* name;
    } known[] = {{"\x89PNG\r\n\x1A\n", "PNG"}, {"\xFF\xD8\xFF", "JPEG"}, {"DDS ", "DDS"}, {"BM", "BMP"}};
    for (const auto& format : known) {
        if (size >= format.magic.size() && std::memcmp(data, format.magic.data(), format.magic.size()) == 0)
            return format.name;
    }
    return nullptr;
}

// The descriptor's low four bits count the alpha bits of a pixel: a file
// that declares none (ffmpeg's 16-bit TGAs, our own X8R8G8B8 ones) has an
// unused top bit or byte, whatever it holds.
std::int32_t tga_format(std::uint32_t type, std::uint32_t bits, std::uint32_t alpha_bits) {
    const bool grey = type == 3 || type == 11;
    if (grey) return bits == 8 ? format_l8 : bits == 16 ? format_a8l8 : -1;
    switch (bits) {
        case 16:
            return alpha_bits == 0 ? format_x1r5g5b5 : format_a1r5g5b5;
        case 24:
            return format_r8g8b8;
        case 32:
            return alpha_bits == 0 ? format_x8r8g8b8 : format_a8r8g8b8;
        default:
            return -1;
    }
}

// Decodes the run-length packets into `out`; false when the data ends first.
bool decode_tga_runs(const std::uint8_t* data, std::size_t size, std::size_t pixel_size, std::vector<std::uint8_t>& out) {
    std::size_t at = 0;
    std::size_t written = 0;
    while (written < out.size()) {
        if (at >= size) return false;
        const std::uint8_t packet = data[at++];
        const std::size_t count = static_cast<std::size_t>(packet & 0x7F) + 1;
        const std::size_t bytes = count * pixel_size;
        if (bytes > out.size() - written) return false;
        if (packet & 0x80) {
            if (size - at < pixel_size) return false;
            for (std::size_t i = 0; i < count; ++i) std::memcpy(&out[written + i * pixel_size], data + at, pixel_size);
            at += pixel_size;
        } else {
            if (size - at < bytes) return false;
            std::memcpy(&out[written], data + at, bytes);
            at += bytes;
        }
        written += bytes;
    }
    return true;
}

// DDS.

constexpr std::size_t dds_header_size = 128;
constexpr std::uint32_t dds_magic = 0x20534444;  // "DDS "
constexpr std::uint32_t ddsd_mipmapcount = 0x20000;
constexpr std::uint32_t ddpf_alphapixels = 0x1;
constexpr std::uint32_t ddpf_alpha = 0x2;
constexpr std::uint32_t ddpf_fourcc = 0x4;
constexpr std::uint32_t ddpf_rgb = 0x40;
constexpr std::uint32_t ddpf_luminance = 0x20000;
constexpr std::uint32_t ddscaps2_cubemap = 0x200;
constexpr std::uint32_t ddscaps2_all_faces = 0xFC00;
constexpr std::uint32_t ddscaps2_volume = 0x200000;

constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(a) | (static_cast<std::uint32_t>(b) << 8) |
           (static_cast<std::uint32_t>(c) << 16) | (static_cast<std::uint32_t>(d) << 24);
}

struct PixelLayout {
    std::uint32_t flags, fourcc, bits, red, green, blue, alpha;
};

std::int32_t dds_format(const PixelLayout& p) {
    if (p.flags & ddpf_fourcc) {
        if (p.fourcc == fourcc('D', 'X', 'T', '1')) return format_dxt1;
        if (p.fourcc == fourcc('D', 'X', 'T', '3')) return format_dxt3;
        if (p.fourcc == fourcc('D', 'X', 'T', '5')) return format_dxt5;
        return -1;
    }
    const std::uint32_t alpha = (p.flags & ddpf_alphapixels) ? p.alpha : 0;
    if (p.flags & ddpf_rgb) {
        if (p.bits == 32 && p.red == 0xFF0000 && p.green == 0xFF00 && p.blue == 0xFF)
            return alpha == 0xFF000000u ? format_a8r8g8b8 : alpha == 0 ? format_x8r8g8b8 : -1;
        if (p.bits == 24 && p.red == 0xFF0000 && p.green == 0xFF00 && p.blue == 0xFF) return format_r8g8b8;
        if (p.bits == 16 && p.red == 0xF800 && p.green == 0x7E0 && p.blue == 0x1F && alpha == 0) return format_r5g6b5;
        if (p.bits == 16 && p.red == 0x7C00 && p.green == 0x3E0 && p.blue == 0x1F)
            return alpha == 0x8000 ? format_a1r5g5b5 : alpha == 0 ? format_x1r5g5b5 : -1;
        if (p.bits == 16 && p.red == 0xF00 && p.green == 0xF0 && p.blue == 0xF && alpha == 0xF000)
            return format_a4r4g4b4;
        return -1;
    }
    if (p.flags & ddpf_luminance) {
        if (p.bits == 8 && alpha == 0) return format_l8;
        if (p.bits == 16 && alpha == 0xFF00) return format_a8l8;
        return -1;
    }
    if ((p.flags & ddpf_alpha) && p.bits == 8) return format_a8;
    return -1;
}

// The pixel format as the header gives it, for a refusal.
std::string describe_layout(const PixelLayout& p, const std::uint8_t* data, std::size_t size) {
    if (p.flags & ddpf_fourcc) {
        std::string code;
        for (int shift = 0; shift < 32; shift += 8) {
            const char c = static_cast<char>((p.fourcc >> shift) & 0xFF);
            if (c < ' ' || c > '~') {
                // Direct3D's format numbers stand there too (113 for
                // A16B16G16R16F...).
                code.clear();
                break;
            }
            code += c;
        }
        std::string text = code.empty() ? "FourCC " + std::to_string(p.fourcc) : "FourCC \"" + code + "\"";
        // "DX10" files name their DXGI format after the header.
        if (p.fourcc == fourcc('D', 'X', '1', '0') && size >= dds_header_size + 4)
            text += " (DXGI format " + std::to_string(u32_at(data + dds_header_size)) + ")";
        return text;
    }
    return "flags " + mask_hex(p.flags) + ", " + std::to_string(p.bits) + " bits, masks R " +
           mask_hex(p.red) + " G " + mask_hex(p.green) + " B " + mask_hex(p.blue) + " A " + mask_hex(p.alpha);
}

}  // namespace

Image read_tga_image(const std::uint8_t* data, std::size_t size, const std::string& file) {
    if (const char* other = other_image_format(data, size))
        refuse(file, "the file is a " + std::string(other) + " image, not a TGA");
    if (size < tga_header_size) refuse(file, "the file is shorter than a TGA header");
    const std::uint32_t id_length = data[0];
    const std::uint32_t map_type = data[1];
    const std::uint32_t type = data[2];
    const std::uint32_t map_length = u16_at(data + 5);
    const std::uint32_t map_entry_bits = data[7];
    const std::uint32_t width = u16_at(data + 12);
    const std::uint32_t height = u16_at(data + 14);
    const std::uint32_t bits = data[16];
    const std::uint32_t descriptor = data[17];

    if (type != 2 && type != 3 && type != 10 && type != 11)
        refuse(file, "TGA image type " + std::to_string(type) + " is not read (true-colour and grey only)");
    const std::int32_t code = tga_format(type, bits, descriptor & 0x0F);
    if (code < 0) refuse(file, "TGA images of type " + std::to_string(type) + " with " + std::to_string(bits) +
                                   " bits a pixel are not read");
    check_sides(width, height, file);

    std::size_t at = tga_header_size + id_length;
    if (map_type == 1) at += static_cast<std::size_t>(map_length) * ((map_entry_bits + 7) / 8);
    if (at > size) refuse(file, "the TGA header's id and colour map run past the end of the file");

    const std::size_t pixel_size = bits / 8;
    Image image;
    image.format = {code, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    const std::uint64_t total = level_bytes(code, image.format.width, image.format.height);
    const bool runs = type == 10 || type == 11;
    const std::uint64_t left = size - at;
    // A run packet of 1 + pixel_size bytes gives at most 128 pixels.
    const std::uint64_t most = runs ? left / (1 + pixel_size) * 128 * pixel_size + 128 * pixel_size : left;
    if (total > most)
        refuse(file, "the TGA header's " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels do not fit the file's " + std::to_string(size) + " bytes");
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(total));
    if (runs) {
        if (!decode_tga_runs(data + at, static_cast<std::size_t>(left), pixel_size, pixels))
            refuse(file, "the TGA pixel runs end before the image does");
    } else {
        std::memcpy(pixels.data(), data + at, pixels.size());
    }

    // Rows top first, pixels left first.
    const std::size_t row = static_cast<std::size_t>(width) * pixel_size;
    const bool bottom_up = (descriptor & 0x20) == 0;
    const bool right_to_left = (descriptor & 0x10) != 0;
    image.bytes.resize(pixels.size());
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t from_row = bottom_up ? height - 1 - y : y;
        const std::uint8_t* source = pixels.data() + from_row * row;
        std::uint8_t* target = image.bytes.data() + y * row;
        if (!right_to_left) {
            std::memcpy(target, source, row);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x)
            std::memcpy(target + x * pixel_size, source + (width - 1 - x) * pixel_size, pixel_size);
    }
    return image;
}

bool write_tga_image(Archive& archive, const Image& image) {
    const std::int32_t code = image.format.code;
    if (code != format_x8r8g8b8 && code != format_a8r8g8b8) return false;
    const std::uint64_t size = level_bytes(code, image.format.width, image.format.height);
    if (size == 0 || image.bytes.size() < size || image.format.width > 0xFFFF || image.format.height > 0xFFFF)
        return false;
    std::uint8_t header[tga_header_size] = {};
    header[2] = 2;
    header[12] = static_cast<std::uint8_t>(image.format.width & 0xFF);
    header[13] = static_cast<std::uint8_t>(image.format.width >> 8);
    header[14] = static_cast<std::uint8_t>(image.format.height & 0xFF);
    header[15] = static_cast<std::uint8_t>(image.format.height >> 8);
    header[16] = 32;
    // Top row first; eight alpha bits when the alpha means something.
    header[17] = static_cast<std::uint8_t>(0x20 | (code == format_a8r8g8b8 ? 8 : 0));
    archive.checked_write(header, sizeof header);
    if (code == format_a8r8g8b8) {
        archive.checked_write(image.bytes.data(), static_cast<std::uint32_t>(size));
        return true;
    }
    // The unused byte is written opaque: most viewers read a 32-bit TGA's
    // fourth byte as alpha whatever its header says, and a back buffer
    // leaves 0 there wherever the clear colour shows.
    std::vector<std::uint8_t> opaque(image.bytes.begin(),
                                     image.bytes.begin() + static_cast<std::ptrdiff_t>(size));
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 0xFF;
    archive.checked_write(opaque.data(), static_cast<std::uint32_t>(size));
    return true;
}

Image read_dds_image(const std::uint8_t* data, std::size_t size, const std::string& file) {
    if (size < dds_header_size) refuse(file, "the file is shorter than a DDS header");
    if (u32_at(data) != dds_magic) refuse(file, "the file does not begin with \"DDS \"");
    const std::uint8_t* h = data + 4;
    if (u32_at(h) != 124 || u32_at(h + 72) != 32) refuse(file, "the DDS header has the wrong size");
    const std::uint32_t flags = u32_at(h + 4);
    const std::uint32_t height = u32_at(h + 8);
    const std::uint32_t width = u32_at(h + 12);
    const std::uint32_t mips = u32_at(h + 24);
    const PixelLayout layout{u32_at(h + 76), u32_at(h + 80), u32_at(h + 84), u32_at(h + 88),
                             u32_at(h + 92), u32_at(h + 96), u32_at(h + 100)};
    const std::uint32_t caps2 = u32_at(h + 108);

    check_sides(width, height, file);
    const std::int32_t code = dds_format(layout);
    if (code < 0) refuse(file, "the DDS pixel format is not read: " + describe_layout(layout, data, size));
    if (caps2 & ddscaps2_volume) refuse(file, "DDS volume textures are not read");

    Image image;
    image.format = {code, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    if (caps2 & ddscaps2_cubemap) {
        if ((caps2 & ddscaps2_all_faces) != ddscaps2_all_faces) refuse(file, "the DDS cube map lacks faces");
        image.face_count = 6;
    }
    std::int32_t most_levels = 1;
    while ((std::max(width, height) >> most_levels) != 0) ++most_levels;
    if ((flags & ddsd_mipmapcount) && mips > 1) {
        if (mips > static_cast<std::uint32_t>(most_levels))
            refuse(file, "the DDS header's " + std::to_string(mips) + " mip levels do not fit a " +
                             std::to_string(width) + " x " + std::to_string(height) + " image");
        image.mip_count = static_cast<std::int32_t>(mips);
    }
    const std::uint64_t total = image.face_bytes() * static_cast<std::uint64_t>(image.face_count);
    if (total > size - dds_header_size)
        refuse(file, "the DDS header's " + std::to_string(image.face_count) + " face(s) of " +
                         std::to_string(image.mip_count) + " level(s) need " + std::to_string(total) +
                         " bytes; the file holds " + std::to_string(size - dds_header_size));
    image.bytes.assign(data + dds_header_size, data + dds_header_size + total);
    return image;
}

}  // namespace kvr
