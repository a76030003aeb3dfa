#include "sound/video/movie_sound.h"

#include <AL/al.h>

namespace openal {

MovieSound::MovieSound(std::uint32_t rate, std::int32_t channels) : rate_(rate), channels_(channels) {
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
    if (source_ == 0) return;
    clear();
    alDeleteSources(1, &source_);
    if (!free_.empty()) alDeleteBuffers(static_cast<ALsizei>(free_.size()), free_.data());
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
    if (source_ == 0 || samples.empty()) return;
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
    if (source_ != 0) alSourcef(source_, AL_GAIN, gain);
}

void MovieSound::pause(bool paused) {
    if (source_ == 0 || paused == paused_) return;
    paused_ = paused;
    ALint state = AL_STOPPED;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (paused && state == AL_PLAYING) alSourcePause(source_);
    if (!paused && state == AL_PAUSED) alSourcePlay(source_);
}

void MovieSound::clear() {
    if (source_ == 0) return;
    alSourceStop(source_);
    reclaim();
    // A stopped source has played everything it held.
    waiting_ = 0;
}

}  // namespace openal
