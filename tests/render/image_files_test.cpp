#include "render/image_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/image_test_support.h"
#include "render/render_test_support.h"
#include "support/data_tree.h"
#include "support/record_bytes.h"

namespace kvr {
namespace {

using test::dds_header;
using test::DdsLayout;
using test::tga_header;

Image tga(const std::string& bytes) {
    return read_tga_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "pic.tga");
}

Image dds(const std::string& bytes) {
    return read_dds_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "pic.dds");
}

std::string bytes_of(const Image& image) { return {image.bytes.begin(), image.bytes.end()}; }

TEST(TgaImage, WrittenImagesReadBackTopRowFirst) {
    for (const std::int32_t code : {format_a8r8g8b8, format_x8r8g8b8}) {
        Image image;
        image.format = {code, 3, 2};
        for (int i = 0; i < 24; ++i) image.bytes.push_back(static_cast<std::uint8_t>(i * 7));
        Archive out = test::growable_archive();
        ASSERT_TRUE(write_tga_image(out, image));
        const std::string file = test::bytes_of(out);
        ASSERT_EQ(file.size(), 18u + 24u);
        EXPECT_EQ(static_cast<std::uint8_t>(file[17]), code == format_a8r8g8b8 ? 0x28 : 0x20);

        const Image back = tga(file);
        EXPECT_EQ(back.format, (TextureFormat{code, 3, 2}));
        // An unused fourth byte goes out opaque, for viewers that read it.
        std::vector<std::uint8_t> expected = image.bytes;
        if (code == format_x8r8g8b8) {
            for (std::size_t i = 3; i < expected.size(); i += 4) expected[i] = 0xFF;
        }
        EXPECT_EQ(back.bytes, expected);
    }
    Image grey;
    grey.format = {format_l8, 2, 2};
    grey.bytes.assign(4, 0);
    Archive out = test::growable_archive();
    EXPECT_FALSE(write_tga_image(out, grey));
    EXPECT_EQ(out.size(), 0);
}

TEST(TgaImage, RunLengthBottomUpAndRightToLeft) {
    // 3 x 2, 24 bits, bottom row first: a run of three blue pixels, then a raw
    // packet of three (red, green, white).
    const std::string blue("\xFF\x00\x00", 3);
    std::string runs = tga_header(10, 3, 2, 24, 0x00, 2) + "id";
    runs += '\x82' + blue;
    runs += std::string("\x02", 1) + std::string("\x00\x00\xFF\x00\xFF\x00\xFF\xFF\xFF", 9);
    const Image image = tga(runs);
    EXPECT_EQ(image.format, (TextureFormat{format_r8g8b8, 3, 2}));
    EXPECT_EQ(bytes_of(image), std::string("\x00\x00\xFF\x00\xFF\x00\xFF\xFF\xFF", 9) + blue + blue + blue);

    // The same pixels stored top row first, right to left.
    std::string mirrored = tga_header(2, 3, 1, 8 * 3, 0x30);
    mirrored += std::string("\xFF\xFF\xFF\x00\xFF\x00\x00\x00\xFF", 9);
    EXPECT_EQ(bytes_of(tga(mirrored)), std::string("\x00\x00\xFF\x00\xFF\x00\xFF\xFF\xFF", 9));

    const Image grey = tga(tga_header(3, 2, 1, 8, 0x20) + "ab");
    EXPECT_EQ(grey.format.code, format_l8);
    EXPECT_EQ(bytes_of(grey), "ab");
}

// The descriptor's alpha-bit count says whether the top bit or byte is
// alpha. ffmpeg writes 16-bit TGAs run-length encoded, top row first, with
// no alpha bits and the top bit of every pixel clear: not transparent.
TEST(TgaImage, AlphaBitsOfTheDescriptorDecideTheFormat) {
    const std::string red_blue("\x00\x7C\x1F\x00", 4);
    std::string ffmpeg = tga_header(10, 2, 2, 16, 0x20);
    ffmpeg += '\x01' + red_blue + '\x81' + std::string("\x00\x7C", 2);
    const Image image = tga(ffmpeg);
    EXPECT_EQ(image.format, (TextureFormat{format_x1r5g5b5, 2, 2}));
    EXPECT_EQ(bytes_of(image), red_blue + std::string("\x00\x7C\x00\x7C", 4));

    const struct {
        std::uint8_t bits, descriptor;
        std::int32_t code;
    } cases[] = {
        {16, 0x00, format_x1r5g5b5}, {16, 0x01, format_a1r5g5b5}, {16, 0x21, format_a1r5g5b5},
        {32, 0x00, format_x8r8g8b8}, {32, 0x20, format_x8r8g8b8}, {32, 0x08, format_a8r8g8b8},
        {32, 0x28, format_a8r8g8b8}, {24, 0x00, format_r8g8b8},
    };
    for (const auto& c : cases) {
        const std::string pixel(c.bits / 8, '\x55');
        EXPECT_EQ(tga(tga_header(2, 1, 1, c.bits, c.descriptor) + pixel).format.code, c.code)
            << int{c.bits} << " bits, descriptor " << int{c.descriptor};
    }
}

TEST(TgaImage, HeadersThatDoNotFitAreRefusedWithTheFileName) {
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"short", "shorter than a TGA header"},
        {tga_header(1, 2, 2, 8, 0), "type 1 is not read"},
        {tga_header(2, 0, 2, 32, 0), "no pixels"},
        {tga_header(2, 2, 2, 12, 0), "12 bits a pixel"},
        {tga_header(2, 2, 2, 32, 0) + std::string(15, '\0'), "do not fit the file"},
        {tga_header(2, 2, 2, 32, 0, 200), "run past the end"},
        {tga_header(10, 60000, 60000, 32, 0) + "\xFF\x01\x02\x03\x04", "larger than 16384"},
        {tga_header(10, 4096, 4096, 32, 0) + "\xFF\x01\x02\x03\x04", "do not fit the file"},
        {tga_header(10, 200, 1, 8 * 3, 0) + "\xFF\x01\x02\x03", "runs end before the image"},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + std::string(20, '\0'),
         "is a PNG image, not a TGA"},
        {std::string("\xFF\xD8\xFF\xE0", 4) + std::string(20, '\0'), "is a JPEG image"},
    };
    for (const auto& c : cases) {
        const std::string text = test::error_text([&] { tga(c.bytes); });
        EXPECT_NE(text.find("[ImageParser] pic.tga: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

TEST(DdsImage, MipLevelsFollowEachOther) {
    std::string file = dds_header(8, 4, 4, DdsLayout{});
    const std::size_t level_sizes[] = {8 * 4 * 4, 4 * 2 * 4, 2 * 1 * 4, 1 * 1 * 4};
    for (std::size_t level = 0; level < 4; ++level)
        file += std::string(level_sizes[level], static_cast<char>('a' + level));
    const Image image = dds(file + "trailing bytes are ignored");
    EXPECT_EQ(image.format, (TextureFormat{format_a8r8g8b8, 8, 4}));
    EXPECT_EQ(image.mip_count, 4);
    EXPECT_EQ(image.face_count, 1);
    EXPECT_EQ(image.level_offset(0, 2), 128u + 32u);
    EXPECT_EQ(image.level_size(3), 4u);
    EXPECT_EQ(image.bytes[image.level_offset(0, 3)], 'd');

    ImageDataProducer producer(image);
    std::vector<std::uint8_t> level(8);
    EXPECT_TRUE(producer.write_pixels(level.data(), 2, {format_a8r8g8b8, 2, 1}));
    EXPECT_EQ(level[0], 'c');
    EXPECT_FALSE(producer.write_pixels(level.data(), 4, {format_a8r8g8b8, 1, 1}));
    EXPECT_FALSE(producer.write_pixels(level.data(), 3, {format_r5g6b5, 1, 1}));

    // A mip count without its flag means one level.
    std::string flagless = dds_header(2, 2, 0, DdsLayout{});
    flagless[4 + 24] = 5;
    EXPECT_EQ(dds(flagless + std::string(16, 'x')).mip_count, 1);
}

TEST(DdsImage, CubeFacesOfBlockCompressedLevels) {
    DdsLayout dxt1{test::dds_fourcc_flag, test::fourcc_of("DXT1"), 0, 0, 0, 0, 0};
    std::string file = dds_header(8, 8, 3, dxt1, 0x200 | 0xFC00);
    // Per face: 4 blocks, 1 block, 1 block of 8 bytes.
    for (char face = 'A'; face < 'G'; ++face) file += std::string(48, face);
    const Image image = dds(file);
    EXPECT_EQ(image.format.code, format_dxt1);
    EXPECT_EQ(image.face_count, 6);
    EXPECT_EQ(image.face_bytes(), 48u);
    for (std::int32_t face = 0; face < 6; ++face)
        EXPECT_EQ(image.bytes[image.level_offset(face, 2)], 'A' + face);

    DdsLayout dxt5{test::dds_fourcc_flag, test::fourcc_of("DXT5"), 0, 0, 0, 0, 0};
    EXPECT_EQ(dds(dds_header(5, 3, 1, dxt5) + std::string(32, 'x')).format.code, format_dxt5);
    DdsLayout luminance{0x20000, 0, 8, 0xFF, 0, 0, 0};
    EXPECT_EQ(dds(dds_header(2, 2, 1, luminance) + "abcd").format.code, format_l8);
    DdsLayout x8{0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    EXPECT_EQ(dds(dds_header(1, 1, 1, x8) + "abcd").format.code, format_x8r8g8b8);
}

TEST(DdsImage, HeadersThatDoNotFitAreRefusedWithTheFileName) {
    DdsLayout dxt1{test::dds_fourcc_flag, test::fourcc_of("DXT1"), 0, 0, 0, 0, 0};
    DdsLayout unknown{test::dds_fourcc_flag, test::fourcc_of("ATI2"), 0, 0, 0, 0, 0};
    std::string wrong_size = dds_header(4, 4, 1, DdsLayout{});
    wrong_size[4] = 100;
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"DDS ", "shorter than a DDS header"},
        {std::string(128, 'x'), "does not begin with"},
        {wrong_size, "wrong size"},
        {dds_header(4, 4, 1, DdsLayout{}) + std::string(63, 'x'), "need 64 bytes; the file holds 63"},
        {dds_header(4, 4, 4, DdsLayout{}) + std::string(200, 'x'), "4 mip levels do not fit a 4 x 4 image"},
        {dds_header(0, 4, 1, DdsLayout{}), "no pixels"},
        {dds_header(65536, 65536, 17, dxt1), "larger than 16384"},
        {dds_header(4, 4, 1, dxt1, 0x200 | 0x7C00) + std::string(48, 'x'), "cube map lacks faces"},
        {dds_header(4, 4, 1, dxt1, 0x200000), "volume"},
        {dds_header(4, 4, 1, unknown), "pixel format is not read: FourCC \"ATI2\""},
        {dds_header(4, 4, 1, DdsLayout{test::dds_fourcc_flag, 113, 0, 0, 0, 0, 0}), "not read: FourCC 113"},
        {dds_header(4, 4, 1, DdsLayout{test::dds_fourcc_flag, test::fourcc_of("DX10"), 0, 0, 0, 0, 0}) +
             std::string("\x62\0\0\0", 4),
         "not read: FourCC \"DX10\" (DXGI format 98)"},
        {dds_header(4, 4, 1, DdsLayout{0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}),
         "not read: flags 0x41, 32 bits, masks R 0xFF G 0xFF00 B 0xFF0000 A 0xFF000000"},
        {dds_header(16384, 16384, 15, dxt1) + std::string(1000, 'x'), "15 level(s) need"},
    };
    for (const auto& c : cases) {
        const std::string text = test::error_text([&] { dds(c.bytes); });
        EXPECT_NE(text.find("[ImageParser] pic.dds: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

// Files as ffmpeg and ImageMagick write them (other_tools/README.md): TGA
// pixels as ffmpeg decodes them, DDS levels as the whole rest of the file.
TEST(ImageFiles, FilesOfFfmpegAndImageMagick) {
    const auto read = [](const std::string& name) {
        return test::DataTree::read_file(TORVAN_TEST_DATA "/render/other_tools/" + name);
    };
    const struct {
        const char* file;
        std::int32_t format, width, height, levels;
    } files[] = {
        {"ffmpeg_32_rle.tga", format_a8r8g8b8, 13, 7, 1},
        {"ffmpeg_24.tga", format_r8g8b8, 13, 7, 1},
        {"ffmpeg_16_rle.tga", format_x1r5g5b5, 13, 7, 1},
        {"ffmpeg_grey_rle.tga", format_l8, 13, 7, 1},
        {"magick_24_rle_bottom_up.tga", format_r8g8b8, 13, 7, 1},
        {"magick_24_rle_top_down.tga", format_r8g8b8, 13, 7, 1},
        {"magick_32_bottom_up.tga", format_a8r8g8b8, 13, 7, 1},
        {"magick_24_image_id.tga", format_r8g8b8, 13, 7, 1},
        {"magick_16.tga", format_x1r5g5b5, 13, 7, 1},
        {"magick_dxt1_5x3.dds", format_dxt1, 5, 3, 1},
        {"magick_dxt5_5x3.dds", format_dxt5, 5, 3, 1},
        {"magick_dxt_16x8_3_levels.dds", format_dxt1, 16, 8, 3},
        {"magick_dxt1_16x8_all_levels.dds", format_dxt1, 16, 8, 5},
        {"magick_rgb24.dds", format_r8g8b8, 13, 7, 1},
        {"magick_rgb24_8x8_3_levels.dds", format_r8g8b8, 8, 8, 3},
        {"magick_argb32_13x7.dds", format_a8r8g8b8, 13, 7, 1},
    };
    for (const auto& f : files) {
        const std::string name = f.file;
        const std::string bytes = read(name);
        const bool is_tga = name.ends_with(".tga");
        const Image image = is_tga ? tga(bytes) : dds(bytes);
        EXPECT_EQ(image.format.code, f.format) << name;
        EXPECT_EQ(image.format.width, f.width) << name;
        EXPECT_EQ(image.format.height, f.height) << name;
        EXPECT_EQ(image.mip_count, f.levels) << name;
        const std::string expected =
            is_tga ? read(name.substr(0, name.size() - 4) + ".raw") : bytes.substr(128);
        EXPECT_EQ(bytes_of(image), expected) << name;
    }
    EXPECT_EQ(test::error_text([&] { tga(read("magick_palette.tga")); }),
              "[ImageParser] pic.tga: TGA image type 1 is not read (true-colour and grey only)");
}

}  // namespace
}  // namespace kvr
