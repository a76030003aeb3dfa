#include "network/quantizers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kvr {
namespace {

// Integer part of x + 0.5 for x >= 0, kept inside the int32 range.
std::int32_t round_code(double x) {
    if (!(x > 0.0)) return 0;
    const double rounded = std::floor(x + 0.5);
    return rounded >= 2147483647.0 ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(rounded);
}

float quat_component(const GQuat& q, int i) { return i == 0 ? q.x : i == 1 ? q.y : i == 2 ? q.z : q.w; }

void set_component(GQuat& q, int i, float value) {
    (i == 0 ? q.x : i == 1 ? q.y : i == 2 ? q.z : q.w) = value;
}

}  // namespace

std::int32_t bit_length(std::int64_t n) {
    return n > 0 ? static_cast<std::int32_t>(std::bit_width(static_cast<std::uint64_t>(n))) : 0;
}

std::int32_t bits_per_part(std::int32_t total, std::int32_t reserved, std::int32_t parts) {
    // set_range_bits keeps the result to 0..31.
    const std::int64_t share = (static_cast<std::int64_t>(total) - reserved) / parts;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(share, -1, 32));
}

// --- QuantizedInt

void QuantizedInt::set_range(std::int32_t low, std::int32_t high) {
    lowest = low;
    highest = high;
    bits = bit_length(static_cast<std::int64_t>(high) - low);
}

void QuantizedInt::write(BitWriter& writer, std::int32_t value) const {
    const std::int64_t clamped = std::clamp<std::int64_t>(value, lowest, std::max(lowest, highest));
    writer.write_bits(static_cast<std::uint32_t>(clamped - lowest), bits);
}

std::int32_t QuantizedInt::read(BitReader& reader) const {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(reader.read_bits(bits)) + lowest);
}

// --- QuantizedFloat

void QuantizedFloat::set_range_step(float minimum, float maximum, float step_size) {
    lowest = 0;
    highest = step_size > 0.0f ? round_code((static_cast<double>(maximum) - minimum) / step_size) : 0;
    bits = bit_length(highest);
    min = minimum;
    max = maximum;
    step = step_size;
}

void QuantizedFloat::set_range_bits(float minimum, float maximum, std::int32_t bit_count) {
    bit_count = std::clamp(bit_count, 0, 31);
    lowest = 0;
    highest = static_cast<std::int32_t>((std::int64_t{1} << bit_count) - 1);
    bits = bit_length(highest);
    min = minimum;
    max = maximum;
    step = highest > 0 ? (maximum - minimum) / static_cast<float>(highest) : 0.0f;
}

std::int32_t QuantizedFloat::code(float value) const {
    if (std::isnan(value)) value = min;
    if (value > max) value = max;
    if (value < min) value = min;
    const std::int32_t q = step > 0.0f ? round_code((static_cast<double>(value) - min) / step) : 0;
    return std::clamp(q, lowest, std::max(lowest, highest));
}

void QuantizedFloat::write(BitWriter& writer, float value) const {
    writer.write_bits(static_cast<std::uint32_t>(code(value) - lowest), bits);
}

float QuantizedFloat::read(BitReader& reader) const {
    // In double: in float, codes of a wide range (an RPC's -100000..100000
    // at 0.01 a step) lose more than half a step in the product.
    const double code_read = static_cast<double>(reader.read_bits(bits)) + lowest;
    return static_cast<float>(code_read * step + min);
}

void QuantizedFloat::write_vector3(BitWriter& writer, const Vector3& value) const {
    write(writer, value.x);
    write(writer, value.y);
    write(writer, value.z);
}

Vector3 QuantizedFloat::read_vector3(BitReader& reader) const {
    Vector3 v;
    v.x = read(reader);
    v.y = read(reader);
    v.z = read(reader);
    return v;
}

void QuantizedFloat::write_unit_vector(BitWriter& writer, const Vector3& value) const {
    const float length = std::sqrt(value.x * value.x + value.y * value.y + value.z * value.z);
    if (length >= 0.0001f) {
        write(writer, value.x / length);
        write(writer, value.y / length);
        writer.write_bits(value.z / length > 0.0f ? 1u : 0u, 1);
    } else {
        write(writer, 0.0f);
        write(writer, 0.0f);
        writer.write_bits(0u, 1);
    }
}

Vector3 QuantizedFloat::read_unit_vector(BitReader& reader) const {
    Vector3 v;
    v.x = read(reader);
    v.y = read(reader);
    const bool positive = reader.read_bits(1) != 0;
    const float s = std::sqrt(std::clamp(1.0f - v.x * v.x - v.y * v.y, 0.0f, 1.0f));
    v.z = positive ? s : -s;
    return v;
}

// --- QuantizedRotation

void QuantizedRotation::set_bits(std::int32_t total_bits) {
    index.set_range(0, 3);
    component.set_range_bits(-0.72f, 0.72f, bits_per_part(total_bits, 2, 3));
}

void QuantizedRotation::write(BitWriter& writer, const GQuat& q) const {
    // The largest square from x on; a tie keeps the lower index, and a
    // component that is no number neither displaces the best so far nor is
    // displaced.
    int k = 0;
    float best = q.x * q.x;
    for (int i = 1; i < 4; ++i) {
        const float square = quat_component(q, i) * quat_component(q, i);
        if (square > best) {
            k = i;
            best = square;
        }
    }
    index.write(writer, k);
    const bool negate = quat_component(q, k) < 0.0f;
    for (int i = 0; i < 4; ++i) {
        if (i == k) continue;
        component.write(writer, negate ? -quat_component(q, i) : quat_component(q, i));
    }
}

GQuat QuantizedRotation::read(BitReader& reader) const {
    const int k = std::clamp(index.read(reader), 0, 3);
    float others[3];
    for (float& c : others) c = component.read(reader);
    const float d =
        std::sqrt(std::clamp(1.0f - others[0] * others[0] - others[1] * others[1] - others[2] * others[2], 0.0f, 1.0f));
    GQuat q;
    int next = 0;
    for (int i = 0; i < 4; ++i) set_component(q, i, i == k ? d : others[next++]);
    return q;
}

// --- Unit references

void write_unit_reference(BitWriter& writer, const UnitReference& unit) {
    const GameQuantizers& q = game_quantizers();
    if (unit.network_id == -1 && unit.unit_id != -1) {
        q.reference_kind.write(writer, 1);
        q.unit_id.write(writer, unit.unit_id);
    } else {
        q.reference_kind.write(writer, 0);
        q.network_id.write(writer, unit.network_id);
    }
}

UnitReference read_unit_reference(BitReader& reader) {
    const GameQuantizers& q = game_quantizers();
    UnitReference unit;
    if (q.reference_kind.read(reader) == 1) {
        unit.unit_id = q.unit_id.read(reader);
    } else {
        unit.network_id = q.network_id.read(reader);
    }
    return unit;
}

// --- The fixed set

const GameQuantizers& game_quantizers() {
    static const GameQuantizers quantizers = [] {
        GameQuantizers q;
        q.position.set_range_step(-100000.0f, 100000.0f, 1.0f);
        q.velocity.set_range_step(-10000.0f, 10000.0f, 10.0f);
        q.angular_velocity.set_range_step(-40.0f, 40.0f, 0.1f);
        q.rotation.set_bits(26);
        q.network_id.set_range(-1, 4094);
        q.unit_id.set_range(-1, 65534);
        q.body_index.set_range(-1, 126);
        q.reference_kind.set_range(0, 1);
        q.body_groups.set_range(1, 64);
        q.bodies_per_group.set_range(1, 16);
        q.unit_entries.set_range(1, 256);
        q.position_entries.set_range(1, 512);
        q.rpc_indexes[0].set_range(-1, 1022);
        q.rpc_indexes[1].set_range(-1, 253);
        q.rpc_indexes[2].set_range(-1, 2046);
        q.rpc_indexes[3].set_range(-1, 2046);
        return q;
    }();
    return quantizers;
}

bool same_quantized_position(const Vector3& a, const Vector3& b) {
    const QuantizedFloat& position = game_quantizers().position;
    return position.code(a.x) == position.code(b.x) && position.code(a.y) == position.code(b.y) &&
           position.code(a.z) == position.code(b.z);
}

}  // namespace kvr
