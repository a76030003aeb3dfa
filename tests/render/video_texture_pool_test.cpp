#include "render/video_texture_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/render_system.h"
#include "render/render_test_support.h"
#include "xml/xml_file_support.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

// A movie that has a new picture on every other step; each picture's pixels
// are its number.
class FakeMovie : public VideoStream {
public:
    FakeMovie(std::int32_t w, std::int32_t h) : width_(w), height_(h) {}
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    void set_paused(bool paused) override { log.push_back(paused ? "pause" : "resume"); }
    bool advance() override {
        log.push_back("advance");
        return ++steps % 2 == 1;
    }
    void copy_frame(std::uint8_t* pixels, std::int32_t pitch) override {
        for (std::int32_t row = 0; row < height_; ++row)
            std::memset(pixels + row * pitch, steps, static_cast<std::size_t>(width_) * 4);
    }

    std::vector<std::string> log;
    int steps = 0;

private:
    std::int32_t width_;
    std::int32_t height_;
};

constexpr const char* pool_text = R"(<video_texture_pool>
  <texture width="1024" height="512"/>
  <texture width="512" height="512"/>
  <texture width="512" height="256" count="2"/>
  <texture width="256" height="256"/>
</video_texture_pool>
)";

TEST(VideoTexturePool, SmallestFittingArea) {
    test::XMLFiles files;
    files.data.write("data/settings/video_texture_pool.xml", pool_text);
    RenderSystem system("");
    test::RecordingDevice device;
    system.set_device(&device);
    VideoTexturePool pool;
    ASSERT_TRUE(pool.load("data/settings/video_texture_pool.xml"));
    ASSERT_EQ(pool.size(), 5);
    EXPECT_EQ(device.calls.size(), 5u);  // each handed to the device
    EXPECT_EQ(pool.texture(2).format(), (TextureFormat{10, 512, 256}));

    FakeMovie small(300, 200), also_small(300, 200), third(300, 200), tall(100, 600), huge(2000, 10);
    EXPECT_EQ(pool.acquire(&small), &pool.texture(2));
    EXPECT_EQ(pool.acquire(&also_small), &pool.texture(3));  // the equal one after it
    EXPECT_EQ(pool.acquire(&third), &pool.texture(1));       // 512 x 512 before 1024 x 512
    EXPECT_EQ(pool.acquire(&tall), nullptr);
    EXPECT_EQ(pool.acquire(&huge), nullptr);
    EXPECT_EQ(pool.acquire(nullptr), nullptr);
    EXPECT_EQ(pool.texture(2).movie(), &small);

    pool.release(&pool.texture(2));
    EXPECT_EQ(pool.texture(2).movie(), nullptr);
    VideoTexture stranger(64, 64);
    pool.release(&stranger);  // not the pool's: nothing
    FakeMovie tiny(16, 16);
    EXPECT_EQ(pool.acquire(&tiny), &pool.texture(4));
    EXPECT_EQ(pool.acquire(&small), &pool.texture(2));
    system.set_device(nullptr);
}

TEST(VideoTexturePool, AdvancesAndHoldsBorrowedMovies) {
    test::XMLFiles files;
    files.data.write("pool.xml", "<video_texture_pool><texture width='4' height='2' count='2'/></video_texture_pool>");
    VideoTexturePool pool;
    ASSERT_TRUE(pool.load("pool.xml"));
    FakeMovie movie(3, 2);
    VideoTexture* texture = pool.acquire(&movie);
    ASSERT_NE(texture, nullptr);

    pool.update();  // a new picture: copied, version raised
    EXPECT_EQ(texture->version, 1u);
    EXPECT_EQ(texture->pixels()[0], 1);
    EXPECT_EQ(texture->pixels()[3 * 4], 0);  // the row's rest past the movie's width
    EXPECT_EQ(texture->pixels()[4 * 4], 1);  // the second row
    pool.update();  // no new picture
    EXPECT_EQ(texture->version, 1u);
    pool.pause();
    pool.pause();
    pool.update();
    EXPECT_EQ(texture->version, 2u);
    EXPECT_EQ(movie.log, (std::vector<std::string>{"advance", "advance", "pause", "pause", "resume", "advance"}));
}

TEST(VideoTexturePool, SettingsFileBounds) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"<pool/>", "pool.xml is not a video texture pool file"},
        {"<video_texture_pool>\n<texture height='4'/></video_texture_pool>", "#internal_file(2): width is missing"},
        {"<video_texture_pool>\n<texture width='0' height='4'/></video_texture_pool>",
         "#internal_file(2): width \"0\" is not a number from 1 to 4096"},
        {"<video_texture_pool>\n<texture width='8' height='4097'/></video_texture_pool>",
         "#internal_file(2): height \"4097\" is not a number from 1 to 4096"},
        {"<video_texture_pool>\n<texture width='8' height='8' count='65'/></video_texture_pool>",
         "#internal_file(2): count \"65\" is not a number from 1 to 64"},
        {"<video_texture_pool><texture width='8' height='8' count='40'/>\n"
         "<texture width='8' height='8' count='40'/></video_texture_pool>",
         "#internal_file(2): more than 64 textures"},
    };
    for (const Case& c : cases) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(c.body));
        EXPECT_EQ(test::error_text([&] { parse_video_texture_pool(document.root, "pool.xml"); }),
                  std::string("[VideoTexturePool] ") + c.error);
    }
    test::XMLFiles files;
    VideoTexturePool pool;
    EXPECT_FALSE(pool.load("no_pool.xml"));
    files.data.write("pool.xml", "<video_texture_pool><texture width='8' height='8' count='40'/></video_texture_pool>");
    ASSERT_TRUE(pool.load("pool.xml"));
    EXPECT_EQ(test::error_text([&] { pool.load("pool.xml"); }), "[VideoTexturePool] pool.xml: more than 64 textures");
    EXPECT_EQ(pool.size(), 40);
}

}  // namespace
}  // namespace kvr
