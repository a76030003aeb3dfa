#include "render/general_image_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "render/d3d9/d3d_render_device.h"
#include "render/image_test_support.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "render/search_path.h"
#include "render/texture.h"
#include "xml/xml_file_support.h"

namespace kvr {
namespace {

std::string one_pixel_tga() { return test::tga_header(2, 1, 1, 32, 0x28) + "abcd"; }

class ImageParserTest : public ::testing::Test {
protected:
    test::XMLFiles files;
};

TEST_F(ImageParserTest, SearchPathFoldersAreNormalisedAndSearchedInOrder) {
    SearchPath path;
    path.add_directory("\\Data\\Textures");
    path.add_directory("data//levels/one/");
    path.add_directory("\\");
    EXPECT_EQ(path.directories(), (std::vector<std::string>{"\\data\\textures\\", "data\\levels\\one\\", "\\"}));

    files.data.write("data/levels/one/rock.tga", one_pixel_tga());
    files.data.write("rock.tga", one_pixel_tga());
    EXPECT_EQ(path.find("rock.tga"), "data\\levels\\one\\rock.tga");
    files.data.write("data/textures/rock.tga", one_pixel_tga());
    EXPECT_EQ(path.find("rock.tga"), "\\data\\textures\\rock.tga");
    EXPECT_EQ(path.find("moss.tga"), "");
}

TEST_F(ImageParserTest, NamesWithoutExtensionTryDdsThenTga) {
    SearchPath path;
    path.add_directory("textures");
    files.data.write("textures/rock.tga", one_pixel_tga());
    GeneralImageParser parser("rock", &path);
    EXPECT_EQ(parser.image(), nullptr);
    EXPECT_EQ(parser.image_format().code, format_undetermined);
    parser.prepare();
    EXPECT_EQ(parser.resolved_path(), "textures\\rock.tga");
    EXPECT_FALSE(parser.used_checker());
    EXPECT_EQ(parser.image_format(), (TextureFormat{format_a8r8g8b8, 1, 1}));

    files.data.write("textures/rock.dds", test::dds_header(1, 1, 1, test::DdsLayout{}) + "wxyz");
    parser.release_data();
    EXPECT_EQ(parser.image(), nullptr);
    parser.prepare();
    EXPECT_EQ(parser.resolved_path(), "textures\\rock.dds");

    // Outside the search path, the name is a path of its own.
    files.data.write("loose.TGA", one_pixel_tga());
    GeneralImageParser loose("loose.TGA", &path);
    loose.prepare();
    EXPECT_EQ(loose.resolved_path(), "loose.TGA");
}

TEST_F(ImageParserTest, AMissingImageIsACheckerBoardAndABadOneAnError) {
    GeneralImageParser missing("nowhere");
    testing::internal::CaptureStderr();
    missing.prepare();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ImageParser] No image file \"nowhere\" (.dds or .tga): it draws as a checker board\n");
    EXPECT_TRUE(missing.used_checker());
    EXPECT_EQ(missing.image_format(), (TextureFormat{format_a8r8g8b8, 32, 32}));
    std::uint32_t pixels[32 * 32];
    ASSERT_TRUE(missing.write_pixels(pixels, 0, {format_a8r8g8b8, 32, 32}));
    EXPECT_EQ(pixels[0], CheckerTextureProducer::light);
    EXPECT_EQ(pixels[4], CheckerTextureProducer::dark);
    EXPECT_EQ(pixels[4 * 32 + 4], CheckerTextureProducer::light);

    files.data.write("bad.dds", "DDS nonsense");
    GeneralImageParser bad("bad.dds");
    EXPECT_NE(test::error_text([&] { bad.prepare(); }).find("[ImageParser] bad.dds: "), std::string::npos);
    EXPECT_EQ(bad.image(), nullptr);
}

// A missing image is said once per name while the render system lives,
// with who asked for it; it is drawn as the checker board each time.
TEST_F(ImageParserTest, AMissingImageIsSaidOnceWithWhoAskedForIt) {
    RenderSystem system("test");
    SearchPath path;
    path.add_directory("textures");
    path.set_owner("the model file \\data\\crate.torvan");
    GeneralImageParser first("Planks", &path);
    GeneralImageParser again("planks", &path);
    GeneralImageParser named("bark.tga", &path);
    named.set_requester("the movie \"title\"");
    testing::internal::CaptureStderr();
    for (GeneralImageParser* parser : {&first, &again, &named}) {
        parser->prepare();
        parser->release_data();
        parser->prepare();
        EXPECT_TRUE(parser->used_checker());
    }
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[ImageParser] No image file \"Planks\" (.dds or .tga) for the model file \\data\\crate.torvan: it "
        "draws as a checker board\n"
        "[ImageParser] No image file \"bark.tga\" for the movie \"title\": it draws as a checker board\n");
}

TEST_F(ImageParserTest, TexturesTakeTheirFormatWhenTheDeviceAcquiresThem) {
    RenderSystem system("test");
    wd3d::D3DRenderDevice device;
    system.set_device(&device);
    files.data.write("cube_xp.tga", test::tga_header(2, 2, 2, 32, 0x28) + std::string(16, 'p'));
    GeneralImageParser flat("nowhere");
    SimpleTexture simple(&flat);
    EXPECT_EQ(simple.format().code, format_undetermined);
    testing::internal::CaptureStderr();
    system.acquire_texture(&simple);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(device.texture_record(&simple)->format, (TextureFormat{format_a8r8g8b8, 32, 32}));

    std::array<std::unique_ptr<GeneralImageParser>, 6> parsers;
    std::array<ImageProducer*, 6> faces{};
    for (int i = 0; i < 6; ++i) {
        parsers[static_cast<std::size_t>(i)] =
            std::make_unique<GeneralImageParser>(std::string("cube") + CubicTexture::face_suffixes[i]);
        faces[static_cast<std::size_t>(i)] = parsers[static_cast<std::size_t>(i)].get();
    }
    CubicTexture cube(faces);
    testing::internal::CaptureStderr();
    system.acquire_texture(&cube);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cube.format(), (TextureFormat{format_a8r8g8b8, 2, 2}));
    EXPECT_TRUE(parsers[1]->used_checker());
    EXPECT_EQ(device.texture_count(), 2);
}

}  // namespace
}  // namespace kvr
