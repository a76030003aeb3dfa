// Quantizers: numbers, vectors and rotations as fixed counts of bits.
//
// QuantizedInt packs an integer range: clamp(v, lowest, highest) - lowest in
// `bits` bits. QuantizedFloat packs a float range as codes 0..highest of
// `step` each: the value is clamped, (v - min) / step rounded half up at
// double precision, the code clamped; it arrives as code * step + min, at
// double precision too (in float a wide range loses over half a step).
// QuantizedRotation sends the index of the largest component (2 bits) and
// the other three, signed so that the left-out one is never negative. A unit
// vector travels as x and y through a QuantizedFloat and the sign of z.
// Bit counts are the bit length of the range, computed at set-up.
//
// The game packets share one set of fixed quantizers (game_quantizers), set
// up on first use. Writing never fails (values are clamped; NaN travels as
// the lowest value); reading throws UnpackError when bits are missing
// (bit_stream.h). Plain records; main thread.
#pragma once

#include <cstdint>

#include "network/bit_stream.h"
#include "utility/math/math_types.h"

namespace kvr {

// Binary digits of n for n > 0, else 0.
std::int32_t bit_length(std::int64_t n);
// (total - reserved) / parts, the bits of each part of a declared total,
// without overflow for any total the settings file holds.
std::int32_t bits_per_part(std::int32_t total, std::int32_t reserved, std::int32_t parts);

struct QuantizedInt {
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    std::int32_t bits = 0;

    void set_range(std::int32_t low, std::int32_t high);
    void write(BitWriter& writer, std::int32_t value) const;
    std::int32_t read(BitReader& reader) const;
};

struct QuantizedFloat {
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    std::int32_t bits = 0;
    float min = 0.0f;
    float max = 0.0f;
    float step = 0.0f;

    void set_range_step(float minimum, float maximum, float step_size);
    void set_range_bits(float minimum, float maximum, std::int32_t bit_count);
    void set_unit_range_step(float step_size) { set_range_step(-1.0f, 1.0f, step_size); }
    void set_unit_range_bits(std::int32_t total_bits) {
        set_range_bits(-1.0f, 1.0f, bits_per_part(total_bits, 1, 2));
    }

    // The code a value is written as.
    std::int32_t code(float value) const;
    void write(BitWriter& writer, float value) const;
    float read(BitReader& reader) const;
    void write_vector3(BitWriter& writer, const Vector3& value) const;
    Vector3 read_vector3(BitReader& reader) const;
    // x / |v| and y / |v|, then 1 bit: z > 0. A zero vector arrives as
    // (0, 0, -1).
    void write_unit_vector(BitWriter& writer, const Vector3& value) const;
    Vector3 read_unit_vector(BitReader& reader) const;
};

struct QuantizedRotation {
    QuantizedInt index;
    QuantizedFloat component;

    // Index over 0..3; components over -0.72..0.72 with (total - 2) / 3 bits.
    void set_bits(std::int32_t total_bits);
    void write(BitWriter& writer, const GQuat& rotation) const;
    GQuat read(BitReader& reader) const;
};

// A unit as the wire names it: by its network id when it has one, else by
// its unit id in the running world; neither means none. Finding the unit a
// reference names belongs to the unit layer.
struct UnitReference {
    std::int32_t network_id = -1;
    std::int32_t unit_id = -1;

    bool is_none() const { return network_id == -1 && unit_id == -1; }
    bool operator==(const UnitReference&) const = default;
};

// Kind bit 0 and the network id (12 bits), or kind bit 1 and the unit id
// (16 bits).
void write_unit_reference(BitWriter& writer, const UnitReference& unit);
UnitReference read_unit_reference(BitReader& reader);

struct GameQuantizers {
    QuantizedFloat position;          // -100000..100000, step 1: 18 bits
    QuantizedFloat velocity;          // -10000..10000, step 10: 11 bits
    QuantizedFloat angular_velocity;  // -40..40, step 0.1: 10 bits
    QuantizedRotation rotation;       // 26 bits
    QuantizedInt network_id;          // -1..4094: 12 bits
    QuantizedInt unit_id;             // -1..65534: 16 bits
    QuantizedInt body_index;          // -1..126: 7 bits
    QuantizedInt reference_kind;      // 0..1: 1 bit
    QuantizedInt body_groups;         // 1..64: 6 bits
    QuantizedInt bodies_per_group;    // 1..16: 4 bits
    QuantizedInt unit_entries;        // 1..256: 8 bits
    QuantizedInt position_entries;    // 1..512: 9 bits
    QuantizedInt rpc_indexes[4];      // -1..1022, -1..253, -1..2046 twice
};

const GameQuantizers& game_quantizers();

// Each component clamped to the position range: true when both positions
// write the same bits through the position quantizer.
bool same_quantized_position(const Vector3& a, const Vector3& b);

}  // namespace kvr
