// A voice: one OpenAL source of the device's fixed pool, with a cache of
// what was last sent so that unchanged properties cost no OpenAL call.
//
// The OpenAL device makes its voices at start-up and never grows the pool;
// each voice owns its source and deletes it when destroyed (the device's
// context must still be current then). A voice is free while it has neither
// an owner (the playing instance that plays on it) nor a partner_of (it is
// held as the second voice of a stereo wave). Owners are not owned here.
//
// Positions are engine units (centimetres) and reach OpenAL as metres.
// Directions are sent unscaled. Obstruction goes through EAX, which is
// absent on OpenAL Soft: without the entry points it costs nothing.
//
// Failures: a source that cannot be made leaves the voice invalid; nothing
// throws. Main thread only.
#pragma once

#include <cstdint>

#include "utility/math/math_types.h"

namespace openal {

class PlayingInstance;
struct Positioning;

class Voice {
public:
    enum State : std::int32_t { initial = 0, playing = 1, paused = 2, stopped = 3 };

    // Generates the source; valid() tells whether that worked.
    Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    ~Voice();

    bool valid() const { return valid_; }
    std::uint32_t source() const { return source_; }
    bool is_free() const { return owner == nullptr && partner_of == nullptr; }

    State state() const;
    // Gives the voice back: no owner, stopped, no buffer, and a reserved
    // partner freed.
    void release();
    void stop();
    void play();
    // An OpenAL buffer name; 0 detaches.
    void set_buffer(std::uint32_t buffer);
    void set_looping(bool looping);
    void set_relative(bool relative);
    // Sent only after a move of more than 10 units.
    void set_position(const kvr::Vector3& position);
    // The matrix's translation, and for a directional voice its Y row once
    // it turned by more than 0.2.
    void set_transform(const kvr::Matrix4& world);
    // Sent on any change.
    void set_gain(float gain);
    // Sent after a change of more than 0.01.
    void set_pitch(float pitch);
    // Millibels and low-frequency ratio through EAX.
    void set_obstruction(std::int32_t level, float ratio);
    // Cone, gain limits and EAX send set-up of a starting sound.
    void set_3d(const Positioning& block);
    // Feeds the reverb of an auxiliary effect slot (OpenAL's effects
    // extension).
    void set_effect_send(std::uint32_t slot);
    void queue_buffer(std::uint32_t buffer);
    std::uint32_t unqueue_buffer();
    std::int32_t buffers_processed() const;

    PlayingInstance* owner = nullptr;
    // The second voice held while a stereo wave plays here.
    Voice* partner = nullptr;
    // On a held voice: the voice that holds it.
    Voice* partner_of = nullptr;
    bool directional = false;

    // What was last sent.
    kvr::Vector3 last_position;
    kvr::Vector3 last_direction;
    float last_gain;
    float last_pitch;
    std::int32_t last_obstruction;
    float last_obstruction_ratio;

private:
    std::uint32_t source_ = 0;
    bool valid_ = false;
};

}  // namespace openal
