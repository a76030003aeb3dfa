#include "sound/video/movie_sound.h"

#include <AL/al.h>

#include "sound/openal_device.h"

namespace openal {

MovieSound::MovieSound(std::uint32_t rate, std::int32_t channels)
    : generation_(device_generation), rate_(rate), channels_(channels) {
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return;
    source_ = source;
    // Heard as it is, wherever the listener stands.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
}

MovieSound::~MovieSound() {
    if (!live()) return;
    clear();
    alDeleteSources(1, &source_);
    if (!free_.empty()) alDeleteBuffers(static_cast<ALsizei>(free_.size()), free_.data());
}

bool MovieSound::live() {
    if (source_ != 0 && generation_ != device_generation) {
        source_ = 0;
        free_.clear();
        waiting_ = 0;
    }
    return source_ != 0;
}

void MovieSound::reclaim() {
    ALint played = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &played);
    while (played-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        if (buffer == 0) break;
        free_.push_back(buffer);
        if (waiting_ > 0) --waiting_;
    }
}

void MovieSound::queue(const std::vector<std::int16_t>& samples) {
    if (!live() || samples.empty()) return;
    reclaim();
    if (waiting_ >= max_blocks) return;
    ALuint buffer = 0;
    if (!free_.empty()) {
        buffer = free_.back();
        free_.pop_back();
    } else {
        alGetError();
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR) return;
    }
    const ALenum format = channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alBufferData(buffer, format, samples.data(), static_cast<ALsizei>(samples.size() * sizeof(std::int16_t)),
                 static_cast<ALsizei>(rate_));
    alSourceQueueBuffers(source_, 1, &buffer);
    ++waiting_;
    queued_frames_ += static_cast<std::int64_t>(samples.size()) / channels_;
    ALint state = AL_STOPPED;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (!paused_ && state != AL_PLAYING) alSourcePlay(source_);
}

void MovieSound::set_gain(float gain) {
    gain_ = gain;
    if (live()) alSourcef(source_, AL_GAIN, gain);
}

void MovieSound::pause(bool paused) {
    if (!live() || paused == paused_) return;
    paused_ = paused;
    ALint state = AL_STOPPED;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (paused && state == AL_PLAYING) alSourcePause(source_);
    if (!paused && state == AL_PAUSED) alSourcePlay(source_);
}

void MovieSound::clear() {
    if (!live()) return;
    alSourceStop(source_);
    reclaim();
    // A stopped source has played everything it held.
    waiting_ = 0;
}

}  // namespace openal
