// Queues and streams: the synthesizer's and a file stream's blocks, queues
// of plain waves queued shortly before they are needed, looping and
// switching queues, and a streamed wave heard without a gap.
#include "sound/stream.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sound/instance_kinds.h"
#include "sound_capture_support.h"
#include "sound_play_support.h"
#include "support/data_tree.h"
#include "support/wait_until.h"

namespace openal {
namespace {

class QueueTest : public test::PlayingDevice {
protected:
    // -1 once the instance has ended.
    std::int32_t queued_buffers(std::int32_t id) {
        const Instance* instance = device->find_instance(id);
        if (instance == nullptr) return -1;
        ALint count = 0;
        alGetSourcei(instance->voice->source(), AL_BUFFERS_QUEUED, &count);
        return count;
    }
};

std::int32_t buffer_bytes(std::uint32_t buffer) {
    ALint bytes = 0;
    alGetBufferi(buffer, AL_SIZE, &bytes);
    return bytes;
}

// Whether the stream's header was read and handed over.
bool stream_ready(FileStream& stream, kvr::AsyncFileReader& reader) {
    return kvr::test::wait_until([&] {
        reader.update();
        return stream.is_ready();
    });
}

TEST_F(QueueTest, TheSynthesizersBlocksAreSharedByTheirUsers) {
    start("");
    Synthesizer synth;
    EXPECT_EQ(synth.block_count(), 28);
    synth.prepare_block(27);
    EXPECT_EQ(buffer_bytes(synth.block_buffer(27)), 4096);
    synth.prepare_block(0);
    synth.prepare_block(0);
    const std::uint32_t shared = synth.block_buffer(0);
    EXPECT_EQ(buffer_bytes(shared), 8192);
    EXPECT_EQ(synth.memory(), 8192 + 4096);
    synth.release_block(0);
    EXPECT_TRUE(alIsBuffer(shared));
    synth.release_block(0);
    EXPECT_FALSE(alIsBuffer(shared));
    EXPECT_EQ(synth.block_buffer(0), 0u);
}

TEST_F(QueueTest, AFileStreamReadsItsBlocksOnce) {
    start("");
    files.write("big.wav", test::pcm_wav(1, 16, 44100, std::string(100000, '\x01')));
    FileStream stream("big.wav", 0, 3, "sfx", files.reader);
    EXPECT_EQ(stream.block_count(), 0);
    ASSERT_TRUE(stream_ready(stream, files.reader));
    EXPECT_EQ(stream.block_count(), 4);
    stream.prepare_block(3);
    stream.prepare_block(3);
    ASSERT_TRUE(kvr::test::wait_until([&] {
        files.reader.update();
        return stream.is_block_ready(3);
    }));
    EXPECT_EQ(buffer_bytes(stream.block_buffer(3)), 1696);
    stream.release_block(3);
    EXPECT_NE(stream.block_buffer(3), 0u);
    stream.release_block(3);
    EXPECT_EQ(stream.block_buffer(3), 0u);

    FileStream missing("nowhere.wav", 0, 3, "sfx", files.reader);
    bool thrown = false;
    kvr::test::wait_until([&] {
        files.reader.update();
        try {
            missing.is_ready();
        } catch (const WAVFileError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("Streaming WAV file from bank sfx not found at path: nowhere.wav"),
                      std::string::npos);
            thrown = true;
        }
        return thrown;
    });
    EXPECT_TRUE(thrown);
}

// Whether the queue of a streamed wave has every read it waits on: the
// wave's header, then each block it prepared. (Before the header is in the
// queue has prepared nothing, so its cursors alone agree.)
bool reads_in(const QueueInstance& queue, const Wave& streamed) {
    return streamed.loaded && queue.ready_cursor == queue.load_cursor;
}

// The bytes of block i's buffer once read (-1 when it never was).
std::int32_t block_bytes_read(FileStream& stream, std::int32_t i, kvr::AsyncFileReader& reader) {
    stream.prepare_block(i);
    if (!kvr::test::wait_until([&] {
            reader.update();
            return stream.is_block_ready(i);
        }))
        return -1;
    const std::int32_t bytes = buffer_bytes(stream.block_buffer(i));
    stream.release_block(i);
    return bytes;
}

// A header that chunks push past the first 512 bytes is read on; data of
// undeclared size (or declaring more than there is) ends with the file, or
// with the wave's range in a bank file.
TEST_F(QueueTest, AStreamsHeaderAndDataAreWhereTheFileSays) {
    start("");
    const std::string piped = kvr::test::DataTree::read_file(TORVAN_TEST_DATA "/sound/piped.wav");
    files.write("bext.wav", kvr::test::DataTree::read_file(TORVAN_TEST_DATA "/sound/bext.wav"));
    files.write("piped.wav", piped);
    // A fmt chunk cut by the first window, then more than a window of JUNK.
    files.write("junk.wav",
                test::riff(test::chunk("JUNK", std::string(480, '\0')) + test::fmt_chunk(1, 1, 8000, 16, 2) +
                           test::chunk("JUNK", std::string(5000, '\0')) +
                           test::chunk("data", std::string(40000, '\1'), 0xFFFFFFFF - 1)));
    files.write("bank.bin", std::string(300, 'x') + piped + std::string(5000, 'y'));
    const struct {
        const char* file;
        std::int64_t offset, size;
        std::int64_t data_offset;
        std::int32_t blocks, last_block;
    } cases[] = {
        {"bext.wav", 0, -1, 654, 1, 800},
        {"piped.wav", 0, -1, 44, 1, 800},
        {"junk.wav", 0, -1, 12 + 488 + 24 + 5008 + 8, 2, 40000 - 32768},
        {"bank.bin", 300, static_cast<std::int64_t>(piped.size()), 44, 1, 800},
    };
    for (const auto& c : cases) {
        FileStream stream(c.file, c.offset, 3, "sfx", files.reader, c.size);
        ASSERT_TRUE(stream_ready(stream, files.reader)) << c.file;
        EXPECT_EQ(stream.format().format, AL_FORMAT_MONO16) << c.file;
        EXPECT_EQ(stream.format().data_offset, c.data_offset) << c.file;
        ASSERT_EQ(stream.block_count(), c.blocks) << c.file;
        EXPECT_EQ(block_bytes_read(stream, c.blocks - 1, files.reader), c.last_block) << c.file;
    }

    files.write("cut.wav", test::riff(test::chunk("JUNK", std::string(1000, '\0'))));
    FileStream cut("cut.wav", 0, 3, "sfx", files.reader);
    try {
        stream_ready(cut, files.reader);
        ADD_FAILURE() << "a header without data passed";
    } catch (const WAVFileError& error) {
        EXPECT_STREQ(error.what(), "[WAV] cut.wav: Not enough WAV header data.");
    }
}

// A stream past 2 GB (a sparse file): block numbers, offsets and the data's
// end in 64 bits. Data of a size sox did not know (written to a pipe) runs
// to the end too, past the 0x7FFFF000 bytes it declares.
TEST_F(QueueTest, AStreamRunsPast2GB) {
    start("");
    const std::int64_t file_size = (std::int64_t{1} << 31) + 70000;
    for (const std::uint32_t declared : {0xFFFFFFFFu - 1, 0x7FFFF000u}) {
        SCOPED_TRACE(declared);
        const std::string head =
            test::riff(test::fmt_chunk(1, 1, 44100, 8, 1) + test::chunk("data", "", declared));
        files.write("huge.wav", head);
        std::error_code failed;
        std::filesystem::resize_file(files.data.path("huge.wav"), static_cast<std::uintmax_t>(file_size),
                                     failed);
        if (failed) GTEST_SKIP() << "no room for a sparse file: " << failed.message();
        FileStream stream("huge.wav", 0, 3, "sfx", files.reader);
        ASSERT_TRUE(stream_ready(stream, files.reader));
        const std::int64_t data = file_size - 44;
        EXPECT_EQ(stream.format().data_size, data);
        EXPECT_EQ(stream.block_count(), (data + FileStream::block_bytes - 1) / FileStream::block_bytes);
        EXPECT_EQ(block_bytes_read(stream, 65537, files.reader), FileStream::block_bytes);
        EXPECT_EQ(block_bytes_read(stream, stream.block_count() - 1, files.reader),
                  data % FileStream::block_bytes);
    }
}

TEST_F(QueueTest, PlainWavesAreQueuedAboutASecondBeforeTheyAreNeeded) {
    start(
        "<sound name='tone'/><sound name='long'/>"
        "<sound name='chain'><queue><sound name='long'/><sound name='tone'/></queue></sound>");
    load_waves();
    auto chain = sound("chain");
    const std::int32_t id = chain->start(nullptr);
    ASSERT_NE(id, 0);
    step();
    EXPECT_EQ(queued_buffers(id), 1);
    EXPECT_EQ(chain->last_queued_wave(id), idstring("long"));
    // The long wave lasts 3 s: the tone follows once at most 1 s is left.
    step(1.5f);
    EXPECT_EQ(queued_buffers(id), 1);
    for (int i = 0; i < 6; ++i) step(0.1f);
    EXPECT_EQ(queued_buffers(id), 2);
    EXPECT_EQ(chain->last_queued_wave(id), idstring("tone"));
    EXPECT_EQ(chain->last_queued_cue(id), idstring("tone"));
}

TEST_F(QueueTest, QueuesEndAfterTheirLastItemOrLoop) {
    start(
        "<sound name='tone'/>"
        "<sound name='three'><queue><sound name='tone'/><sound name='tone'/><sound "
        "name='tone'/></queue></sound>"
        "<sound name='again' loop='true'><queue><sound name='tone'/></queue></sound>");
    load_waves();
    auto three = sound("three");
    const std::int32_t id = three->start(nullptr);
    ASSERT_NE(id, 0);
    const double begin = played();
    EXPECT_TRUE(play_until([&] { return !device->is_playing(id); }));
    // Three waves of 0.2 s, one after another.
    EXPECT_NEAR(played() - begin, 0.6, 0.05);

    auto again = sound("again");
    const std::int32_t looping = again->start(nullptr);
    const auto& queue = static_cast<const QueueInstance&>(*device->find_instance(looping));
    EXPECT_TRUE(play_until([&] { return queue.played_cursor.item >= 3; }));
    EXPECT_TRUE(device->is_playing(looping));
    // Switched off, the loop ends after what it has queued.
    again->loop(false, looping);
    EXPECT_TRUE(play_until([&] { return !device->is_playing(looping); }));
}

TEST_F(QueueTest, SwitchingKeepsWhatIsQueuedAndGoesOnWithTheNewSound) {
    start(
        "<sound name='tone'/><sound name='long'/>"
        "<sound name='longs'><queue><sound name='long'/><sound name='long'/></queue></sound>");
    load_waves();
    auto longs = sound("longs");
    auto tone = sound("tone");
    const std::int32_t id = longs->start(nullptr);
    step();
    ASSERT_EQ(queued_buffers(id), 1);
    longs->switch_sound(tone.get(), id);
    step();
    EXPECT_EQ(queued_buffers(id), 1);
    EXPECT_EQ(device->find_instance(id)->last_queued_wave(), idstring("long"));
    for (int i = 0; i < 21; ++i) step(0.1f);
    EXPECT_EQ(queued_buffers(id), 2);
    EXPECT_EQ(device->find_instance(id)->last_queued_wave(), idstring("tone"));
}

TEST_F(QueueTest, StreamedAndSynthesizedWavesPlayAsQueues) {
    start("<sound name='streamed'/><sound name='synth'/>");
    auto streamed = sound("streamed");
    auto synth = sound("synth");
    const std::int32_t id = streamed->start(nullptr);
    const std::int32_t tone = synth->start(nullptr);
    ASSERT_NE(id, 0);
    ASSERT_NE(tone, 0);
    const auto* queue = dynamic_cast<const QueueInstance*>(device->find_instance(id));
    ASSERT_NE(queue, nullptr);
    // The stream starts once its header and blocks are read. Nothing is
    // mixed until then, so the 5 s tone has not played on however long the
    // reads take.
    ASSERT_TRUE(kvr::test::wait_until([&] {
        step();
        return !device->is_playing(id) || queue->voice->state() == Voice::playing;
    })) << "the stream never played";
    ASSERT_TRUE(device->is_playing(id)) << "the stream ended before it played";
    // 88,200 bytes: three blocks, all prepared ahead of playback.
    EXPECT_EQ(queued_buffers(id), 3);
    EXPECT_EQ(queued_buffers(tone), 5);
    EXPECT_GT(device->sample_memory(), 0);
    EXPECT_TRUE(play_until([&] { return !device->is_playing(id); }));
    // The stream's second, whole, beside the tone.
    EXPECT_NEAR(played(), 1.0, 0.01);
    EXPECT_TRUE(device->is_playing(tone));
}

// A stream of ten blocks of which only the first few are ready.
class GatedStream final : public Stream {
public:
    std::int32_t block_count() const override { return 10; }
    void prepare_block(std::int32_t) override {}
    bool is_block_ready(std::int32_t i) override { return i < ready_below; }
    std::uint32_t block_buffer(std::int32_t) const override { return 0; }
    void release_block(std::int32_t) override {}
    std::int32_t memory() const override { return 0; }
    WaveFormat format() const override { return {}; }

    std::int32_t ready_below = 2;
};

TEST_F(QueueTest, SwitchingNeverCountsAStreamsUnreadyBlocksAsReady) {
    start("<sound name='streamed'/><sound name='tone'/>");
    load_waves();
    Wave* wave = device->wavebanks.find_wave(idstring("streamed"));
    ASSERT_NE(wave, nullptr);
    auto gated = std::make_unique<GatedStream>();
    GatedStream& blocks = *gated;
    wave->stream = std::move(gated);
    wave->loaded = false;
    auto streamed = sound("streamed");
    auto tone = sound("tone");
    const std::int32_t id = streamed->start(nullptr);
    ASSERT_NE(id, 0);
    auto& queue = static_cast<QueueInstance&>(*device->find_instance(id));
    // Five blocks prepared, two of them ready and queued.
    ASSERT_EQ(queue.load_cursor, (QueueInstance::Step{0, 5}));
    ASSERT_EQ(queue.ready_cursor, (QueueInstance::Step{0, 2}));
    ASSERT_EQ(queue.queued_cursor, (QueueInstance::Step{0, 2}));
    // The stream in progress keeps its prepared blocks; the unready ones
    // stay unready.
    streamed->switch_sound(tone.get(), id);
    EXPECT_EQ(queue.load_cursor, (QueueInstance::Step{0, 5}));
    EXPECT_EQ(queue.ready_cursor, (QueueInstance::Step{0, 2}));
    step();
    EXPECT_EQ(queue.queued_cursor, (QueueInstance::Step{0, 2}));
    blocks.ready_below = 4;
    step();
    EXPECT_EQ(queue.queued_cursor, (QueueInstance::Step{0, 4}));
}

// The streamed wave heard on the loopback device (see
// sound_capture_support.h).
TEST(StreamCapture, AStreamedWavePlaysWithoutAGap) {
    test::SoundFiles files;
    // 1.5 s: five blocks of 32,768 bytes and a part of one.
    files.write("sine.wav", test::pcm_wav(1, 16, 44100, test::sine_samples(440.0f, 44100, 66150)));
    files.write("sfx.xml", "<b name='sfx'><wave file='sine.wav' stream='true'/></b>");
    files.write("bank.xml", "<b name='main'><sound name='sine' positioning='2d'/></b>");
    std::unique_ptr<Device> device = test::capturing_device(
        files, files.write("sound.xml",
                           "<s><wavebanks><wavebank path='sfx.xml'/></wavebanks>"
                           "<soundbanks><soundbank path='bank.xml'/></soundbanks></s>"));
    std::unique_ptr<kvr::Sound> sine(device->create_sound(idstring("sine")));
    const std::int32_t id = sine->start(nullptr);
    ASSERT_NE(id, 0);
    test::Stereo heard;
    // The header and each block the queue prepared are read before more is
    // heard, as a reader that keeps up would have it.
    const Wave* wave = device->wavebanks.find_wave(idstring("sine"));
    ASSERT_NE(wave, nullptr);
    const auto read = [&] {
        device->update(0.0f);
        const auto* queue = dynamic_cast<const QueueInstance*>(device->find_instance(id));
        return queue == nullptr || reads_in(*queue, *wave);
    };
    EXPECT_TRUE(test::mix_until(
        *device, files, heard, [&] { return !device->is_playing(id); }, read));
    sine.reset();
    device.reset();
    const std::vector<float>& left = heard.left;
    ASSERT_FALSE(left.empty());
    const auto loud = [&](std::size_t i) { return std::fabs(left[i]) > 1e-3f; };
    std::size_t first = 0;
    while (first < left.size() && !loud(first)) ++first;
    std::size_t last = left.size();
    while (last > first && !loud(last - 1)) --last;
    // As long as the wave, and no silence longer than a zero crossing.
    EXPECT_NEAR(static_cast<double>(last - first) / 44100.0, 1.5, 0.01);
    std::size_t quiet_run = 0;
    std::size_t longest = 0;
    for (std::size_t i = first; i < last; ++i) {
        quiet_run = loud(i) ? 0 : quiet_run + 1;
        longest = std::max(longest, quiet_run);
    }
    EXPECT_LT(longest, 5u);
}

}  // namespace
}  // namespace openal
