#include "sound/voice.h"

#include <AL/al.h>
#include <AL/efx.h>

#include <cmath>
#include <limits>

#include "sound/eax.h"
#include "sound/sound_definition.h"

namespace openal {

EaxCall eax_set = nullptr;
EaxCall eax_get = nullptr;

std::int32_t eax_set_source(std::uint32_t source, const EaxGuid& property_set, std::uint32_t property, void* value,
                            std::uint32_t size) {
    return eax_set != nullptr ? eax_set(&property_set, property, source, value, size) : 0;
}

std::int32_t eax_get_source(std::uint32_t source, const EaxGuid& property_set, std::uint32_t property, void* value,
                            std::uint32_t size) {
    return eax_get != nullptr ? eax_get(&property_set, property, source, value, size) : 0;
}

namespace {

constexpr float unsent = std::numeric_limits<float>::max();

// EAX 4.0 source property ids.
enum : std::uint32_t {
    eax_direct = 5,
    eax_direct_hf = 6,
    eax_room = 7,
    eax_room_hf = 8,
    eax_obstruction = 2,
    eax_air_absorption_factor = 21,
    eax_active_fx_slots = 27,
};

float distance_between(const kvr::Vector3& a, const kvr::Vector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

Voice::Voice()
    : last_position{unsent, 0.0f, 0.0f}, last_direction{unsent, 0.0f, 0.0f}, last_gain(unsent), last_pitch(unsent),
      last_obstruction(std::numeric_limits<std::int32_t>::max()), last_obstruction_ratio(unsent) {
    alGetError();
    ALuint name = 0;
    alGenSources(1, &name);
    valid_ = alGetError() == AL_NO_ERROR;
    source_ = valid_ ? name : 0;
}

Voice::~Voice() {
    if (valid_) alDeleteSources(1, &source_);
}

Voice::State Voice::state() const {
    ALint value = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &value);
    switch (value) {
        case AL_PLAYING: return playing;
        case AL_PAUSED: return paused;
        case AL_STOPPED: return stopped;
        default: return initial;
    }
}

void Voice::release() {
    owner = nullptr;
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    if (partner != nullptr) {
        partner->partner_of = nullptr;
        partner = nullptr;
    }
}

void Voice::stop() { alSourceStop(source_); }

void Voice::play() { alSourcePlay(source_); }

void Voice::set_buffer(std::uint32_t buffer) { alSourcei(source_, AL_BUFFER, static_cast<ALint>(buffer)); }

void Voice::set_looping(bool looping) { alSourcei(source_, AL_LOOPING, looping ? AL_TRUE : AL_FALSE); }

void Voice::set_relative(bool relative) { alSourcei(source_, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE); }

void Voice::set_position(const kvr::Vector3& position) {
    if (!(distance_between(position, last_position) > 10.0f)) return;
    last_position = position;
    alSource3f(source_, AL_POSITION, position.x * 0.01f, position.y * 0.01f, position.z * 0.01f);
}

void Voice::set_transform(const kvr::Matrix4& world) {
    set_position({world.m[3][0], world.m[3][1], world.m[3][2]});
    if (!directional) return;
    const kvr::Vector3 direction{world.m[1][0], world.m[1][1], world.m[1][2]};
    if (!(distance_between(direction, last_direction) > 0.2f)) return;
    last_direction = direction;
    alSource3f(source_, AL_DIRECTION, direction.x, direction.y, direction.z);
}

void Voice::set_gain(float gain) {
    if (gain == last_gain) return;
    last_gain = gain;
    alSourcef(source_, AL_GAIN, gain);
}

void Voice::set_pitch(float pitch) {
    if (!(std::fabs(pitch - last_pitch) > 0.01f)) return;
    last_pitch = pitch;
    alSourcef(source_, AL_PITCH, pitch);
}

void Voice::set_obstruction(std::int32_t level, float ratio) {
    if (level == last_obstruction && std::fabs(ratio - last_obstruction_ratio) <= 10.0f) return;
    last_obstruction = level;
    last_obstruction_ratio = ratio;
    struct {
        std::int32_t level;
        float ratio;
    } value{level, ratio};
    eax_set_source(source_, eax_source_properties, eax_obstruction, &value, sizeof value);
}

void Voice::set_3d(const Positioning& block) {
    alSourcef(source_, AL_CONE_INNER_ANGLE, block.cone_inner_angle);
    alSourcef(source_, AL_CONE_OUTER_ANGLE, block.cone_outer_angle);
    alSourcef(source_, AL_CONE_OUTER_GAIN, block.cone_outer_gain);
    alSourcef(source_, AL_MIN_GAIN, block.min_gain);
    alSourcef(source_, AL_MAX_GAIN, block.max_gain);
    directional = !(block.cone_inner_angle >= 359.0f || block.cone_outer_gain >= 0.99f);
    // Millibels within EAX's source room range: a reverb of a definition
    // plus its group's can pass what an integer holds.
    const float millibels = block.reverb * 100.0f;
    std::int32_t room = !(millibels > -10000.0f) ? -10000
                        : millibels > 1000.0f    ? 1000
                                                 : static_cast<std::int32_t>(millibels);
    eax_set_source(source_, eax_source_properties, eax_room, &room, sizeof room);
    eax_set_source(source_, eax_source_properties, eax_room_hf, &room, sizeof room);
    std::int32_t direct = block.disable_direct_path ? -10000 : 0;
    eax_set_source(source_, eax_source_properties, eax_direct, &direct, sizeof direct);
    eax_set_source(source_, eax_source_properties, eax_direct_hf, &direct, sizeof direct);
    float air = block.air_absorption_factor;
    eax_set_source(source_, eax_source_properties, eax_air_absorption_factor, &air, sizeof air);
    EaxGuid slots[2] = {eax_fx_slot_0, eax_fx_slot_0};
    eax_set_source(source_, eax_source_properties, eax_active_fx_slots, slots, sizeof slots);
}

void Voice::set_effect_send(std::uint32_t slot) {
    alSource3i(source_, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
}

void Voice::queue_buffer(std::uint32_t buffer) {
    ALuint name = buffer;
    alSourceQueueBuffers(source_, 1, &name);
}

std::uint32_t Voice::unqueue_buffer() {
    ALuint name = 0;
    alSourceUnqueueBuffers(source_, 1, &name);
    return name;
}

std::int32_t Voice::buffers_processed() const {
    ALint count = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &count);
    return count;
}

}  // namespace openal
