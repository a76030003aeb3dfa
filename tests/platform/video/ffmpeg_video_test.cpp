#include "platform/video/ffmpeg_video.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/video/clip_writer.h"
#include "support/temp_dir.h"

namespace kvr::platform {
namespace {

// Frame i: blue 40 i, green 8 x, red 16 y, so every pixel tells its frame
// and place.
void draw_numbered(std::int32_t index, std::uint8_t* pixels, std::int32_t pitch) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* pixel = pixels + y * pitch + x * 4;
            pixel[0] = static_cast<std::uint8_t>(40 * index);
            pixel[1] = static_cast<std::uint8_t>(8 * x);
            pixel[2] = static_cast<std::uint8_t>(16 * y);
        }
}

class FfmpegClipTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, ClipSpec spec = {}) {
        spec.width = 16;
        spec.height = 8;
        spec.frames = 5;
        const std::string path = dir.file(name);
        write_clip(path, spec, draw_numbered);
        return path;
    }
    std::unique_ptr<VideoClip> open(const std::string& path, VideoOpenRequest request = {}) {
        return library.open(path, request);
    }
    // The blue byte of the picture's top-left pixel: 40 x the frame index.
    static int blue_of(VideoClip& clip) {
        std::vector<std::uint8_t> pixels(16 * 8 * 4, 0);
        clip.copy_to_buffer(pixels.data(), 16 * 4, 8, static_cast<std::uint32_t>(VideoSurface::b8g8r8x8));
        return pixels[0];
    }

    test::TempDir dir;
    double now = 100.0;
    FfmpegVideoLibrary library{[this] { return now; }};
};

TEST_F(FfmpegClipTest, DecodesEveryFrameInTimeFromFileOrMemory) {
    const std::string path = write("clip.mkv");
    for (const std::uint32_t flags : {video_open_base, video_open_base | video_open_preload}) {
        SCOPED_TRACE(flags);
        now = 100.0;
        auto clip = open(path, {flags});
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->width(), 16u);
        EXPECT_EQ(clip->height(), 8u);
        EXPECT_EQ(clip->frame_count(), 5u);
        EXPECT_EQ(clip->rate_numerator() / clip->rate_divisor(), 10u);
        EXPECT_EQ(clip->track_count(), 0);

        EXPECT_FALSE(clip->wait());
        clip->do_frame();
        EXPECT_EQ(blue_of(*clip), 0);
        clip->next_frame();
        EXPECT_EQ(clip->frame(), 2u);
        EXPECT_TRUE(clip->wait());
        now += 0.1;
        EXPECT_FALSE(clip->wait());
        clip->do_frame();
        EXPECT_EQ(blue_of(*clip), 40);
        for (int i = 0; i < 10; ++i) clip->next_frame();
        EXPECT_EQ(clip->frame(), 5u);
        clip->do_frame();
        EXPECT_EQ(blue_of(*clip), 160);
        now += 10.0;
        EXPECT_TRUE(clip->wait()) << "nothing falls due past the last picture";

        clip->go_to(1, 0);
        EXPECT_EQ(clip->frame(), 1u);
        EXPECT_FALSE(clip->wait());
        clip->do_frame();
        EXPECT_EQ(blue_of(*clip), 0);
    }
}

TEST_F(FfmpegClipTest, CopiesThePictureInEachSurfaceLayout) {
    auto clip = open(write("clip.mkv"));
    ASSERT_NE(clip, nullptr);
    clip->next_frame();
    clip->next_frame();
    clip->do_frame();  // frame 3: blue 80
    // Pixel (x 2, y 3): blue 80, green 16, red 48.
    struct Case {
        VideoSurface surface;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {VideoSurface::b8g8r8x8, 0xFF301050u},
        {VideoSurface::r5g6b5, (48u >> 3) << 11 | (16u >> 2) << 5 | 80u >> 3},
        {VideoSurface::a1r5g5b5, 0x8000u | (48u >> 3) << 10 | (16u >> 3) << 5 | 80u >> 3},
        {VideoSurface::a4r4g4b4, 0xF000u | (48u >> 4) << 8 | (16u >> 4) << 4 | 80u >> 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.surface));
        const int bytes = c.surface == VideoSurface::b8g8r8x8 ? 4 : 2;
        const int pitch = 16 * bytes + 8;  // rows wider than the picture
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * 9, 0xAB);
        clip->copy_to_buffer(pixels.data(), pitch, 8, static_cast<std::uint32_t>(c.surface) | video_copy_all);
        std::uint32_t value = 0;
        std::memcpy(&value, pixels.data() + 3 * pitch + 2 * bytes, static_cast<std::size_t>(bytes));
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(pixels[static_cast<std::size_t>(pitch) - 1], 0xAB) << "wrote past the row";
        EXPECT_EQ(pixels[static_cast<std::size_t>(pitch) * 8], 0xAB) << "wrote past the last row";
    }
    std::vector<std::uint8_t> untouched(16 * 8 * 4, 0xAB);
    for (const std::uint32_t unknown : {0u, 6u, 8u, 9u}) {
        clip->copy_to_buffer(untouched.data(), 16 * 4, 8, unknown);
        EXPECT_EQ(untouched, std::vector<std::uint8_t>(16 * 8 * 4, 0xAB));
    }
    // A shorter destination gets the top rows, unsquashed.
    std::vector<std::uint8_t> top(16 * 4 * 2, 0);
    clip->copy_to_buffer(top.data(), 16 * 4, 2, static_cast<std::uint32_t>(VideoSurface::b8g8r8x8));
    EXPECT_EQ(top[16 * 4 + 2], 16);  // red of row 1
}

TEST_F(FfmpegClipTest, PauseHoldsTimeAndARateOverrideSlowsIt) {
    auto clip = open(write("clip.mkv"));
    ASSERT_NE(clip, nullptr);
    clip->do_frame();
    clip->next_frame();
    clip->pause(true);
    now += 1.0;
    EXPECT_TRUE(clip->wait());
    clip->pause(false);
    EXPECT_TRUE(clip->wait());
    now += 0.1;
    EXPECT_FALSE(clip->wait());

    now = 100.0;
    auto slow = open(write("slow.mkv"), {video_open_base | video_open_frame_rate, 5, 1});
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->rate_numerator(), 5u);
    slow->next_frame();
    now += 0.15;
    EXPECT_TRUE(slow->wait());
    now += 0.05;
    EXPECT_FALSE(slow->wait());
}

TEST_F(FfmpegClipTest, AudioStreamsAreTheSoundTracks) {
    ClipSpec spec;
    spec.sound_tracks = 2;
    auto clip = open(write("tracks.mkv", spec));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->track_count(), 2);
    EXPECT_EQ(clip->track_id(0), 0);
    EXPECT_EQ(clip->track_id(1), 1);
    EXPECT_EQ(clip->track_id(2), -1);
    EXPECT_EQ(clip->frame_count(), 5u);
}

TEST_F(FfmpegClipTest, DamagedFilesStayShutOrDecodeWithoutHarm) {
    std::ifstream in(write("good.mkv"), std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 200u);
    EXPECT_EQ(open(dir.file("missing.mkv")), nullptr);
    EXPECT_EQ(open(dir.write("empty.mkv", "")), nullptr);
    EXPECT_EQ(open(dir.write("text.mkv", "not a movie at all")), nullptr);
    EXPECT_EQ(open(dir.write("head.mkv", good.substr(0, 40))), nullptr);

    // Damage after the header may open; every frame then steps and copies
    // without reading outside the picture.
    std::string middle = good;
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 64 && i < good.size(); ++i) middle[i] ^= 0x5A;
    for (const std::string& bytes : {middle, good.substr(0, good.size() * 3 / 4)}) {
        auto clip = open(dir.write("damaged.mkv", bytes));
        if (clip == nullptr) continue;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(clip->width()) * clip->height() * 4);
        for (std::uint32_t i = 0; i < clip->frame_count() + 2; ++i) {
            clip->do_frame();
            clip->copy_to_buffer(pixels.data(), static_cast<std::int32_t>(clip->width() * 4), clip->height(),
                                 static_cast<std::uint32_t>(VideoSurface::b8g8r8x8));
            clip->next_frame();
        }
    }
}

// A file that does not open says why, for the player's and the GUI's
// messages: a sound file, text, a picture too large.
TEST_F(FfmpegClipTest, AFileThatDoesNotOpenSaysWhy) {
    std::string wav(
        "RIFF\x2C\x01\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1F\0\0\x80\x3E\0\0\x02\0\x10\0data\0\x01\0\0",
        44);
    wav += std::string(256, '\0');
    ClipSpec large;
    large.width = static_cast<std::int32_t>(FfmpegVideoLibrary::max_size) + 8;
    large.height = 16;
    large.frames = 1;
    const std::string large_path = dir.file("large.mkv");
    write_clip(large_path, large, [](std::int32_t, std::uint8_t*, std::int32_t) {});
    const struct {
        std::string path;
        const char* refusal;
    } cases[] = {
        {dir.file("missing.mkv"), "no such file"},
        {dir.write("text.mkv", "not a movie at all"),
         "FFmpeg reads no container in it: Invalid data found when processing input"},
        {dir.write("sound.wav", wav), "it holds no video stream"},
        {large_path, "its pictures are 8200 x 16 pixels (at most 8192 a side are read)"},
    };
    for (const auto& c : cases) {
        std::string refusal;
        EXPECT_EQ(library.open(c.path, {}, &refusal), nullptr) << c.path;
        EXPECT_EQ(refusal, c.refusal) << c.path;
    }
    std::string refusal = "unchanged";
    EXPECT_NE(library.open(write("good.mkv"), {}, &refusal), nullptr);
    EXPECT_EQ(refusal, "unchanged");
}

// Out of file descriptors, a good clip is refused for that, not called
// damaged. The limit is set so that the first few descriptors the clip asks
// for are the last ones free (it opens its file again before it plays).
TEST_F(FfmpegClipTest, AClipRefusedForTheOpenFileLimitSaysSo) {
    const std::string path = write("clip.mkv");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    std::vector<std::string> refusals;
    for (const int free : {0, 1, 2}) {
        rlimit limited = saved;
        limited.rlim_cur = static_cast<rlim_t>(lowest_free + free);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
        std::string refusal;
        const bool opened = library.open(path, {}, &refusal) != nullptr;
        ::setrlimit(RLIMIT_NOFILE, &saved);
        if (!opened) refusals.push_back(std::to_string(free) + " free: " + refusal);
    }
    // The first open, then the second, fail for the limit.
    ASSERT_GE(refusals.size(), 2u);
    for (const std::string& refusal : refusals)
        EXPECT_NE(refusal.find("the process has too many files open (its limit of open files"),
                  std::string::npos)
            << refusal;
}

// A clip reads its own file only: a playlist in the game's data that names
// other files on the disk (beside it or anywhere) does not open.
TEST_F(FfmpegClipTest, APlaylistNamingOtherFilesDoesNotOpen) {
    const std::string elsewhere = write("elsewhere.mkv");
    for (const std::string& segment : {elsewhere, std::string("elsewhere.mkv")}) {
        SCOPED_TRACE(segment);
        const std::string playlist = dir.write(
            "movie.bik", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + segment + "\n#EXT-X-ENDLIST\n");
        EXPECT_EQ(open(playlist), nullptr);
    }
}

// Frame i shows i in binary in its top half: six stripes 16 pixels wide,
// black for 0 and white for 1, lowest bit left, which any codec keeps
// (palettes included). Its bottom half is noise, new in every frame, so
// that lossy codecs write packets of their full rate.
constexpr std::int32_t stripe = 16;
constexpr std::int32_t stripe_bits = 6;

void draw_stripes(std::int32_t index, std::uint8_t* pixels, std::int32_t pitch, std::int32_t width,
                  std::int32_t height) {
    std::uint32_t noise = 0x9E3779B9u * static_cast<std::uint32_t>(index + 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t value = 0;
            if (y >= height / 2) {
                noise = noise * 1664525u + 1013904223u;
                value = static_cast<std::uint8_t>(noise >> 24);
            } else if (const int bit = x / stripe; bit < stripe_bits && ((index >> bit) & 1) != 0) {
                value = 255;
            }
            std::memset(pixels + y * pitch + x * 4, value, 3);
        }
}

// The number the picture shows, read at the stripes' middles (63 before
// any picture).
int shown_number(VideoClip& clip) {
    const auto width = static_cast<std::int32_t>(clip.width());
    const auto height = static_cast<std::int32_t>(clip.height());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4,
                                     255);
    clip.copy_to_buffer(pixels.data(), width * 4, clip.height(),
                        static_cast<std::uint32_t>(VideoSurface::b8g8r8x8));
    int number = 0;
    for (int bit = 0; bit < stripe_bits; ++bit) {
        const std::uint8_t* pixel = pixels.data() + (height / 4 * width + bit * stripe + stripe / 2) * 4;
        if (pixel[0] + pixel[1] + pixel[2] > 3 * 128) number |= 1 << bit;
    }
    return number;
}

// Every container and video codec that FFmpeg writes here: each clip
// shows its first picture first and every picture in turn, and at the end
// starts again from the first. Seeking to the start time did not: MPEG
// program streams came back past their first key frame (its group of
// pictures never showed), an MPEG-TS H.264 stream lost its one key frame
// with the stream's parameters (no picture at all), and a raw H.264 stream
// did not open.
TEST_F(FfmpegClipTest, EveryContainerAndCodecPlaysFromItsFirstFrameAndLoopsToIt) {
    struct Case {
        const char* file;
        const char* encoder;
        std::int32_t width = 128;
        std::int32_t height = 96;
        std::int32_t key_frame_interval = 12;
    };
    const Case cases[] = {
        {"ffv1.mkv", "ffv1"},
        {"h264.mkv", "libx264"},
        {"vp8.webm", "libvpx"},
        {"vp9.webm", "libvpx-vp9"},
        {"av1.webm", "libaom-av1"},
        {"h264.mp4", "libx264"},
        {"hevc.mp4", "libx265"},
        {"prores.mov", "prores"},
        {"png.mov", "png"},
        {"mpeg4.avi", "mpeg4"},
        {"mjpeg.avi", "mjpeg"},
        {"mpeg1.mpg", "mpeg1video", 320, 240},
        {"mpeg2.mpg", "mpeg2video", 320, 240},
        {"mpeg2.vob", "mpeg2video", 320, 240},
        {"mpeg2.ts", "mpeg2video"},
        {"h264.ts", "libx264", 128, 96, 250},
        {"hevc.ts", "libx265"},
        {"mpeg2.mxf", "mpeg2video"},
        {"h264.h264", "libx264"},
        {"hevc.hevc", "libx265"},
        {"mpeg1.m1v", "mpeg1video"},
        {"mpeg2.m2v", "mpeg2video"},
        {"mpeg4.m4v", "mpeg4"},
        {"vp9.ivf", "libvpx-vp9"},
        {"av1.obu", "libaom-av1"},
        {"mjpeg.mjpeg", "mjpeg"},
        {"flv.flv", "flv"},
        {"flv.swf", "flv"},
        {"rv10.rm", "rv10"},
        {"theora.ogv", "libtheora"},
        {"wmv2.wmv", "wmv2"},
        {"ffv1.nut", "ffv1"},
        {"h263.3gp", "h263"},
        {"raw.y4m", "wrapped_avframe"},
        {"gif.gif", "gif"},
        {"apng.apng", "apng"},
    };
    constexpr std::int32_t frames = 30;
    std::vector<int> expected(frames);
    for (int i = 0; i < frames; ++i) expected[static_cast<std::size_t>(i)] = i;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ClipSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.frames = frames;
        // A rate that MPEG-1 and MPEG-2 know.
        spec.rate_numerator = 25;
        spec.encoder = c.encoder;
        spec.key_frame_interval = c.key_frame_interval;
        const std::string path = dir.file(c.file);
        write_clip(path, spec, [&](std::int32_t index, std::uint8_t* pixels, std::int32_t pitch) {
            draw_stripes(index, pixels, pitch, c.width, c.height);
        });
        for (const std::uint32_t flags : {video_open_base, video_open_base | video_open_preload}) {
            SCOPED_TRACE(flags);
            auto clip = open(path, {flags});
            if (clip == nullptr) {
                ADD_FAILURE() << "does not open";
                continue;
            }
            EXPECT_EQ(clip->frame_count(), static_cast<std::uint32_t>(frames));
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(pass);
                std::vector<int> shown;
                for (std::uint32_t frame = 1; frame <= clip->frame_count(); ++frame) {
                    clip->do_frame();
                    shown.push_back(shown_number(*clip));
                    clip->next_frame();
                }
                EXPECT_EQ(shown, expected);
                clip->go_to(1, 0);
            }
        }
    }
}

// A clip's sound lasts as long as its pictures, in every container: the
// sound that the file keeps after the last picture (Ogg keeps up to a
// second there, AVI and WebM a frame or two) is decoded with it, and so is
// what the decoder holds back. Counted in samples, twice through; WebM
// keeps a codec's padding (Vorbis's last block, Opus's first samples),
// well within half a frame here. (MP3 in AVI pads more than a frame.)
TEST_F(FfmpegClipTest, TheWholeSoundOfAClipComesWithItsPictures) {
    struct Case {
        const char* file;
        const char* encoder;
        const char* sound_encoder;
    };
    const Case cases[] = {
        {"theora_vorbis.ogv", "libtheora", "libvorbis"},
        {"vp8_vorbis.webm", "libvpx", "libvorbis"},
        {"vp8_opus.webm", "libvpx", "libopus"},
        {"mpeg4_pcm.avi", "mpeg4", ""},
        {"ffv1_pcm.mkv", "ffv1", ""},
    };
    constexpr std::int32_t frames = 50;
    constexpr std::int32_t rate = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ClipSpec spec;
        spec.width = 64;
        spec.height = 48;
        spec.frames = frames;
        spec.rate_numerator = rate;
        spec.encoder = c.encoder;
        spec.sound_tracks = 1;
        spec.sound_encoder = c.sound_encoder;
        const std::string path = dir.file(c.file);
        write_clip(path, spec, [&](std::int32_t index, std::uint8_t* pixels, std::int32_t pitch) {
            draw_stripes(index, pixels, pitch, spec.width, spec.height);
        });
        for (const std::uint32_t flags :
             {video_open_sound_track, video_open_sound_track | video_open_preload}) {
            SCOPED_TRACE(flags);
            auto clip = open(path, {flags});
            ASSERT_NE(clip, nullptr);
            ASSERT_GT(clip->sound_rate(), 0u);
            ASSERT_EQ(clip->frame_count(), static_cast<std::uint32_t>(frames));
            const double per_frame = static_cast<double>(clip->sound_rate()) / rate;
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(pass);
                std::vector<std::int16_t> sound;
                for (std::uint32_t frame = 1; frame <= clip->frame_count(); ++frame) {
                    clip->do_frame();
                    clip->take_sound(sound);
                    clip->next_frame();
                }
                const double heard = static_cast<double>(sound.size()) / clip->sound_channels();
                EXPECT_NEAR(heard, frames * per_frame, per_frame / 2) << "samples of a frame: " << per_frame;
                clip->go_to(1, 0);
            }
        }
    }
}

}  // namespace
}  // namespace kvr::platform
