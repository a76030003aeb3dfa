// The WAV header reader and the buffers made from WAV data: formats, chunk
// walking, the refusals (with the file's name) and durations, on made
// headers and on files that sox and ffmpeg wrote (tests/data/sound).
#include "sound/wav_format.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <string>

#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound_test_support.h"
#include "support/data_tree.h"

namespace openal {
namespace {

using test::chunk;
using test::fmt_chunk;
using test::pcm_wav;
using test::riff;

constexpr std::int32_t mono_ima4 = 0x1300;
constexpr std::int32_t stereo_ima4 = 0x1301;

std::string header_error(const std::string& bytes) {
    try {
        read_wav_header(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "w.wav");
    } catch (const WAVFileError& error) {
        return error.what();
    }
    return "accepted";
}

WaveFormat header(const std::string& bytes) {
    return read_wav_header(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "w.wav");
}

std::string fixture(const char* name) {
    return kvr::test::DataTree::read_file(TORVAN_TEST_DATA "/sound/" + std::string(name));
}

std::string extensible_fmt(std::uint32_t channels, std::uint32_t bits, const unsigned char (&subformat)[16]) {
    std::string content;
    test::put16(content, 0xFFFE);
    test::put16(content, channels);
    test::put32(content, 44100);
    test::put32(content, 44100 * channels * bits / 8);
    test::put16(content, channels * bits / 8);
    test::put16(content, bits);
    test::put16(content, 22);
    test::put16(content, bits);
    test::put32(content, 3);
    content.append(reinterpret_cast<const char*>(subformat), 16);
    return chunk("fmt ", content);
}

class WavFormatTest : public ::testing::Test {
protected:
    WavFormatTest() {
        mono_ima4_format = mono_ima4;
        stereo_ima4_format = stereo_ima4;
    }
};

TEST_F(WavFormatTest, PcmFormatsAndChunkWalking) {
    struct Case {
        std::uint32_t channels, bits;
        std::int32_t format;
    };
    for (const Case& c : {Case{1, 8, AL_FORMAT_MONO8}, Case{1, 16, AL_FORMAT_MONO16},
                          Case{2, 8, AL_FORMAT_STEREO8}, Case{2, 16, AL_FORMAT_STEREO16}}) {
        const WaveFormat format = header(pcm_wav(c.channels, c.bits, 44100, std::string(64, 'x')));
        EXPECT_EQ(format.format, c.format);
        EXPECT_EQ(format.frequency, 44100);
        EXPECT_EQ(format.data_offset, 44);
        EXPECT_EQ(format.data_size, 64);
        EXPECT_EQ(format.block_size, 0);
    }
    // An odd-sized chunk is followed by its pad byte.
    const std::string padded =
        riff(chunk("LIST", "abc") + fmt_chunk(1, 1, 8000, 8, 1) + chunk("data", "12345"));
    const WaveFormat odd = header(padded);
    EXPECT_EQ(odd.data_offset, 12 + 12 + 24 + 8);
    EXPECT_EQ(odd.data_size, 5);
    // Data before any "fmt ": mono 16-bit at 22500 Hz, whole frames only.
    const WaveFormat early = header(riff(chunk("data", "12345")));
    EXPECT_EQ(early.format, AL_FORMAT_MONO16);
    EXPECT_EQ(early.frequency, 22500);
    EXPECT_EQ(early.data_size, 4);
    // A data chunk that declares more than was read passes the header.
    EXPECT_EQ(header(riff(fmt_chunk(1, 1, 8000, 8, 1) + chunk("data", "", 1000))).data_size, 1000);
    // Extensible PCM.
    static constexpr unsigned char pcm[16] = {1,    0, 0, 0,    0, 0,    0x10, 0,
                                              0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    EXPECT_EQ(header(riff(extensible_fmt(2, 16, pcm) + chunk("data", "abcd"))).format, AL_FORMAT_STEREO16);
}

TEST_F(WavFormatTest, ImaAdpcmBlocks) {
    const WaveFormat stereo = header(riff(fmt_chunk(17, 2, 22050, 4, 72) + chunk("data", "", 1000)));
    EXPECT_EQ(stereo.format, stereo_ima4);
    EXPECT_EQ(stereo.block_size, 72);
    EXPECT_EQ(stereo.data_size, 936);
    EXPECT_TRUE(stereo.is_stereo());
    const WaveFormat mono = header(riff(fmt_chunk(17, 1, 22050, 4, 36) + chunk("data", "", 11025)));
    EXPECT_EQ(mono.format, mono_ima4);
    EXPECT_FALSE(mono.is_stereo());

    // Any block of whole 4-byte words per channel after their headers, as
    // sox (256 bytes a channel) and ffmpeg (1024 bytes) write them; the
    // header holds one frame, each further byte of a channel two.
    const struct {
        std::uint32_t channels, block_align;
        std::int32_t frames;  // 0: refused
    } blocks[] = {{1, 36, 65},     {2, 72, 65},     {1, 256, 505}, {2, 512, 505}, {1, 1024, 2041},
                  {2, 1024, 1017}, {2, 2048, 2041}, {1, 4, 0},     {1, 70, 0},    {2, 36, 0}};
    for (const auto& b : blocks) {
        const std::string bytes =
            riff(fmt_chunk(17, b.channels, 22050, 4, b.block_align) + chunk("data", "", 4096));
        if (b.frames == 0) {
            EXPECT_EQ(header_error(bytes), "[WAV] w.wav: block alignment " + std::to_string(b.block_align) +
                                               " does not fit IMA ADPCM of " + std::to_string(b.channels) +
                                               " channels");
            continue;
        }
        const WaveFormat format = header(bytes);
        EXPECT_EQ(format.block_size, static_cast<std::int32_t>(b.block_align));
        EXPECT_EQ(format.block_frames(), b.frames) << b.block_align;
        EXPECT_EQ(format.data_size, 4096 - 4096 % b.block_align);
    }
    // PCM frames are channels times bits whatever the block alignment says.
    EXPECT_EQ(header(riff(fmt_chunk(1, 2, 8000, 16, 2) + chunk("data", "abcdef"))).format,
              AL_FORMAT_STEREO16);
    EXPECT_EQ(header(riff(fmt_chunk(1, 1, 8000, 16, 0) + chunk("data", "abc"))).data_size, 2);
}

// Files as sox and ffmpeg write them (tests/data/sound/README.md says how).
TEST_F(WavFormatTest, FilesOfSoxAndFfmpeg) {
    const struct {
        const char* file;
        std::int32_t format, block_size;
        std::int64_t data_offset, data_size;
        float seconds;
    } files[] = {
        {"ima_sox_mono.wav", mono_ima4, 256, 60, 1280, 5 * 505 / 22050.0f},
        {"ima_ffmpeg_stereo.wav", stereo_ima4, 1024, 60, 1024, 1017 / 8000.0f},
        // Written to a pipe: 0xFFFFFFFF bytes declared, cut to whole frames.
        {"piped.wav", AL_FORMAT_MONO16, 0, 44, 0xFFFFFFFE, 0xFFFFFFFE / 16000.0f},
        // A "bext" chunk pushes the data past 512 bytes.
        {"bext.wav", AL_FORMAT_MONO16, 0, 654, 800, 0.05f},
        {"sox_8bit_stereo.wav", AL_FORMAT_STEREO8, 0, 44, 220, 110 / 11025.0f},
        // A LIST chunk before the data; 111 bytes of data and their pad byte.
        {"ffmpeg_8bit_list_odd.wav", AL_FORMAT_MONO8, 0, 78, 111, 111 / 11025.0f},
        {"ffmpeg_list_48k.wav", AL_FORMAT_MONO16, 0, 82, 192, 0.002f},
        {"ffmpeg_rf64.wav", AL_FORMAT_MONO16, 0, 114, 160, 0.01f},
    };
    for (const auto& f : files) {
        const WaveFormat format = header(fixture(f.file));
        EXPECT_EQ(format.format, f.format) << f.file;
        EXPECT_EQ(format.block_size, f.block_size) << f.file;
        EXPECT_EQ(format.data_offset, f.data_offset) << f.file;
        EXPECT_EQ(format.data_size, f.data_size) << f.file;
        EXPECT_FLOAT_EQ(format.duration(), f.seconds) << f.file;
    }
    EXPECT_TRUE(header(fixture("piped.wav")).open_ended);
    EXPECT_EQ(header_error(fixture("rifx.wav")),
              "[WAV] w.wav: big-endian (RIFX) WAV data is not supported, only little-endian RIFF");
    // Formats not read are named, also behind a "fact" chunk or in an
    // extensible header.
    EXPECT_EQ(header_error(fixture("sox_24bit_extensible.wav")),
              "[WAV] w.wav: 24-bit sound not supported (only 8 and 16)");
    for (const char* file : {"sox_float_fact.wav", "ffmpeg_float_extensible.wav"})
        EXPECT_EQ(header_error(fixture(file)),
                  "[WAV] w.wav: Unknown WAV file compression used. (format tag 3: IEEE float)")
            << file;
}

// RF64: the "data" chunk declares 0xFFFFFFFF and its "ds64" chunk holds the
// true size, so a chunk after the data is not taken for sound.
std::string rf64(std::uint64_t data_size, std::string_view samples) {
    std::string ds64;
    for (const std::uint64_t value : {std::uint64_t{0}, data_size, std::uint64_t{0}}) {
        test::put32(ds64, static_cast<std::uint32_t>(value));
        test::put32(ds64, static_cast<std::uint32_t>(value >> 32));
    }
    test::put32(ds64, 0);
    std::string bytes = riff(chunk("ds64", ds64) + fmt_chunk(1, 1, 8000, 16, 2) + "data");
    bytes.replace(0, 4, "RF64");
    test::put32(bytes, 0xFFFFFFFF);
    return bytes + std::string(samples) + chunk("LIST", "INFOtail");
}

TEST_F(WavFormatTest, Rf64TakesTheDataSizeOfItsDs64Chunk) {
    const WaveFormat format = header(rf64(6, "abcdef"));
    EXPECT_EQ(format.data_offset, 12 + 36 + 24 + 8);
    EXPECT_EQ(format.data_size, 6);
    EXPECT_FALSE(format.open_ended);
    // Cut to whole frames; a size past any signed 64-bit count is refused.
    EXPECT_EQ(header(rf64(5, "abcdef")).data_size, 4);
    EXPECT_EQ(header_error(rf64(std::uint64_t{1} << 63, "abcdef")),
              "[WAV] w.wav: ds64 data size 9223372036854775808 not supported");
}

TEST_F(WavFormatTest, RefusedHeadersNameTheFile) {
    static constexpr unsigned char other[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    static constexpr unsigned char float_subformat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::string cut_fmt = riff(fmt_chunk(1, 1, 8000, 8, 1));
    cut_fmt.resize(cut_fmt.size() - 3);
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"RIFF\x04\0\0\0WAVE", "[WAV] w.wav: Not enough WAV header data."},
        {std::string("RIFF\x04\0\0\0WAVEdata\x01\0\0", 19), "[WAV] w.wav: Not enough WAV header data."},
        {cut_fmt, "[WAV] w.wav: Not enough WAV header data."},
        {riff(fmt_chunk(1, 1, 8000, 8, 1)), "[WAV] w.wav: Not enough WAV header data."},
        {riff(fmt_chunk(1, 3, 8000, 8, 3)), "[WAV] w.wav: 3-channel sound not supported (only 1 and 2)"},
        {riff(fmt_chunk(1, 1, 8000, 24, 3)), "[WAV] w.wav: 24-bit sound not supported (only 8 and 16)"},
        {riff(fmt_chunk(1, 3, 8000, 24, 9)), "[WAV] w.wav: 24-bit sound not supported (only 8 and 16)"},
        // A compression not read is named.
        {riff(fmt_chunk(2, 1, 8000, 4, 256)),
         "[WAV] w.wav: Unknown WAV file compression used. (format tag 2: MS ADPCM)"},
        {riff(fmt_chunk(3, 1, 8000, 32, 4)),
         "[WAV] w.wav: Unknown WAV file compression used. (format tag 3: IEEE float)"},
        {riff(fmt_chunk(7, 1, 8000, 8, 1)),
         "[WAV] w.wav: Unknown WAV file compression used. (format tag 7: mu-law)"},
        {riff(fmt_chunk(0x55, 2, 8000, 0, 1)),
         "[WAV] w.wav: Unknown WAV file compression used. (format tag 85: MP3)"},
        {riff(fmt_chunk(0x1234, 1, 8000, 8, 1)),
         "[WAV] w.wav: Unknown WAV file compression used. (format tag 4660)"},
        {riff(extensible_fmt(1, 32, float_subformat)),
         "[WAV] w.wav: Unknown WAV file compression used. (format tag 3: IEEE float)"},
        {riff(extensible_fmt(1, 16, other)),
         "[WAV] w.wav: Unknown WAV file compression used. (an extensible sub-format of no format tag)"},
        // AIFF under a WAV's name: its big-endian chunk sizes would run past the end.
        {std::string("FORM\0\0\0\x2E"
                     "AIFFCOMM\0\0\0\x12",
                     20) +
             std::string(26, '\0'),
         "[WAV] w.wav: Not enough WAV header data. (the data is AIFF, not WAV)"},
        {riff(chunk("fmt ", std::string("\x01\0\x01\0\x40\x1f\0\0", 8))),
         "[WAV] w.wav: fmt chunk of 8 bytes is too short"},
        {riff(fmt_chunk(17, 0, 8000, 4, 0)), "[WAV] w.wav: 0-channel sound not supported (only 1 and 2)"},
        {riff(fmt_chunk(1, 1, 0, 16, 2)), "[WAV] w.wav: sample rate 0 not supported"},
        // A chunk whose size runs past the end of the bytes.
        {riff(chunk("LIST", "", 0xFFFFFFF0)), "[WAV] w.wav: Not enough WAV header data."},
    };
    for (const auto& c : cases) EXPECT_EQ(header_error(c.bytes), c.error);
}

TEST_F(WavFormatTest, Durations) {
    WaveFormat format;
    format.format = AL_FORMAT_STEREO16;
    format.frequency = 44100;
    format.data_size = 176400;
    EXPECT_FLOAT_EQ(format.duration(), 1.0f);
    // 65 frames a 36-byte block (its header holds one), not 72.
    format.format = mono_ima4;
    format.frequency = 22050;
    format.block_size = 36;
    format.data_size = 306 * 36;
    EXPECT_FLOAT_EQ(format.duration(), 306 * 65 / 22050.0f);
    format.format = stereo_ima4;
    format.block_size = 1024;
    format.data_size = 3 * 1024;
    EXPECT_FLOAT_EQ(format.duration(), 3 * 1017 / 22050.0f);
    format.format = 0x1234;
    EXPECT_EQ(format.duration(), 0.0f);
}

TEST(WavBuffer, BuffersHoldTheWholeDataOrNothing) {
    DeviceInfo::instance().set_settings(idstring(), false, idstring());
    Device device("");
    const std::string good = pcm_wav(1, 16, 8000, std::string(7, 'x'));
    WaveBuffer made =
        create_buffer(reinterpret_cast<const unsigned char*>(good.data()), good.size(), "good.wav");
    ASSERT_NE(made.buffer, 0u);
    ALint size = 0;
    alGetBufferi(made.buffer, AL_SIZE, &size);
    EXPECT_EQ(size, 6);
    alDeleteBuffers(1, &made.buffer);

    std::string cut = pcm_wav(1, 16, 8000, std::string(100, 'x'));
    cut.resize(cut.size() - 10);
    made = create_buffer(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), "cut.wav");
    EXPECT_TRUE(made.failed);
    EXPECT_EQ(made.buffer, 0u);
    EXPECT_EQ(made.error, "[WAV] cut.wav: data chunk of 100 bytes ends beyond the 134 bytes read");

    made = create_buffer(nullptr, 0, "empty.wav");
    EXPECT_TRUE(made.failed);
    EXPECT_EQ(made.error, "[WAV] empty.wav: Not enough WAV header data.");

    // Data of undeclared size runs to the end of the bytes; IMA ADPCM in
    // blocks of any size makes a buffer.
    for (const char* name : {"piped.wav", "ima_sox_mono.wav", "ima_ffmpeg_stereo.wav"}) {
        const std::string bytes = fixture(name);
        made = create_buffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name);
        EXPECT_FALSE(made.failed) << made.error;
        ASSERT_NE(made.buffer, 0u) << name;
        alGetBufferi(made.buffer, AL_SIZE, &size);
        EXPECT_GT(size, 0) << name;
        alDeleteBuffers(1, &made.buffer);
    }
    EXPECT_EQ(made.format.data_size, 1024);
    // Written to a pipe by ffmpeg (0xFFFFFFFF bytes declared) and by sox
    // (0x7FFFF000): the data is what the file holds.
    const std::string sox_piped =
        riff(fmt_chunk(1, 1, 8000, 16, 2) + chunk("data", std::string(800, 'x'), 0x7FFFF000));
    for (const auto& [name, bytes] :
         {std::pair{"piped.wav", fixture("piped.wav")}, std::pair{"sox.wav", sox_piped}}) {
        EXPECT_TRUE(header(bytes).open_ended) << name;
        made = create_buffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name);
        ASSERT_FALSE(made.failed) << made.error;
        EXPECT_EQ(made.format.data_size, 800) << name;
        alGetBufferi(made.buffer, AL_SIZE, &size);
        EXPECT_EQ(size, 800) << name;
        alDeleteBuffers(1, &made.buffer);
    }
}

}  // namespace
}  // namespace openal
