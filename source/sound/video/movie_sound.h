// A movie's sound track heard through the OpenAL device: one source of its
// own, fed 16-bit blocks as the movie decodes them and playing them in turn.
// It starts again when it ran dry (a movie that fell behind) and keeps at
// most max_blocks waiting; sound past that is dropped, as the pictures it
// belongs to are late anyway.
//
// Made only while the OpenAL device (and so its context) exists. A movie
// may outlive that device (sound restarted while it plays): from then on it
// is silent and calls OpenAL no more, since its source and buffer names
// would name the next device's own. The movie that owns it serialises
// every call.
#pragma once

#include <cstdint>
#include <vector>

namespace openal {

class MovieSound {
public:
    static constexpr std::size_t max_blocks = 32;

    // rate: samples a second; channels: 1 or 2.
    MovieSound(std::uint32_t rate, std::int32_t channels);
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // Queues the samples (channels interleaved) as one block.
    void queue(const std::vector<std::int16_t>& samples);
    void set_gain(float gain);
    void pause(bool paused);
    // Drops what waits (a rewind).
    void clear();

    float gain() const { return gain_; }
    // Sample frames queued since it was made.
    std::int64_t queued_frames() const { return queued_frames_; }

private:
    // Takes back the blocks played.
    void reclaim();
    // Whether the device it was made on still runs; once it does not, the
    // names are forgotten without a call.
    bool live();

    std::int32_t generation_;
    std::uint32_t source_ = 0;
    std::vector<std::uint32_t> free_;
    std::size_t waiting_ = 0;
    std::uint32_t rate_;
    std::int32_t channels_;
    float gain_ = 1.0f;
    bool paused_ = false;
    std::int64_t queued_frames_ = 0;
};

}  // namespace openal
