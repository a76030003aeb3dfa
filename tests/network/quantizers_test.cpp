#include "network/quantizers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "network/packet.h"
#include "network/unpack_error.h"

namespace kvr {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes written(const BitWriter& writer) { return {writer.data(), writer.data() + writer.bytes_used()}; }

TEST(BitStream, BitsGoLeastSignificantFirst) {
    std::uint8_t buffer[8];
    BitWriter a(buffer, sizeof buffer);
    a.write_bits(5, 3);
    a.write_bits(1, 1);
    EXPECT_EQ(written(a), (Bytes{0x0D}));

    BitWriter b(buffer, sizeof buffer);
    b.write_bits(300, 9);
    EXPECT_EQ(written(b), (Bytes{0x2C, 0x01}));
    BitReader back(buffer, 2);
    EXPECT_EQ(back.read_bits(9), 300u);

    BitWriter c(buffer, sizeof buffer);
    c.write_bits(0xDEADBEEF, 32);
    c.write_bits(7, 0);
    BitReader full(buffer, 4);
    EXPECT_EQ(full.read_bits(32), 0xDEADBEEFu);
}

TEST(BitStream, ByteAlignedItemsCloseThePartlyUsedByte) {
    std::uint8_t buffer[32];
    BitWriter writer(buffer, sizeof buffer);
    writer.write_bits(3, 3);
    writer.write_float(1.5f);
    EXPECT_EQ(writer.bytes_used(), 5u);
    writer.write_bits(1, 1);
    writer.write_string("abc");
    writer.write_vector3({1, 2, 3});

    BitReader reader(buffer, writer.bytes_used());
    EXPECT_EQ(reader.read_bits(3), 3u);
    EXPECT_EQ(reader.read_float(), 1.5f);
    EXPECT_EQ(reader.read_bits(1), 1u);
    EXPECT_EQ(reader.read_string(), "abc");
    EXPECT_EQ(reader.read_vector3().z, 3.0f);
    EXPECT_EQ(reader.remaining(), 0u);
}

// One length byte counts a text: a longer one is refused whole by both
// writers, never cut to its length modulo 256 (300 bytes would arrive as 44).
TEST(BitStream, TextsLongerThanALengthByteAreRefusedWhole) {
    std::uint8_t buffer[600];
    for (const std::size_t length :
         {std::size_t{255}, std::size_t{256}, std::size_t{300}, std::size_t{511}}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'q');
        BitWriter bits(buffer, sizeof buffer);
        bits.write_bits(1, 1);
        PacketWriter bytes(buffer, sizeof buffer);
        if (length > max_text_bytes) {
            EXPECT_THROW(bits.write_string(text), TextTooLong);
            EXPECT_EQ(bits.bytes_used(), 1u);
            EXPECT_THROW(bytes.write_string(text), TextTooLong);
            EXPECT_EQ(bytes.size(), 0u);
            continue;
        }
        bits.write_string(text);
        BitReader back(buffer, bits.bytes_used());
        back.read_bits(1);
        EXPECT_EQ(back.read_string(), text);
    }
    EXPECT_STREQ(TextTooLong(300).what(), "a text of 300 bytes, longer than the 255 a text travels with");
}

TEST(BitStream, ReadsPastTheEndThrow) {
    const std::uint8_t one[] = {0xFF, 5, 'a'};
    BitReader bits(one, 1);
    EXPECT_EQ(bits.read_bits(8), 0xFFu);
    EXPECT_THROW(bits.read_bits(1), UnpackError);

    BitReader text(one + 1, 2);  // length 5, one byte of text
    EXPECT_THROW(text.read_string(), UnpackError);
    EXPECT_EQ(text.remaining(), 2u);

    BitReader vector(one, 3);
    EXPECT_THROW(vector.read_vector3(), UnpackError);
    BitReader partly(one, 1);
    partly.read_bits(1);
    EXPECT_THROW(partly.read_byte(), UnpackError);  // the partly used byte is gone
}

TEST(Quantizers, SetUpAndTheFixedTable) {
    QuantizedFloat angular;
    angular.set_range_step(-40.0f, 40.0f, 0.1f);
    EXPECT_EQ(angular.highest, 800);
    EXPECT_EQ(angular.bits, 10);
    QuantizedFloat six;
    six.set_range_bits(-1.0f, 1.0f, 6);
    EXPECT_EQ(six.highest, 63);
    EXPECT_FLOAT_EQ(six.step, 2.0f / 63.0f);
    EXPECT_EQ(bit_length(4095), 12);
    EXPECT_EQ(bit_length(4094), 12);
    EXPECT_EQ(bit_length(1), 1);
    EXPECT_EQ(bit_length(0), 0);

    const GameQuantizers& q = game_quantizers();
    const std::pair<std::int32_t, std::int32_t> bits[] = {
        {q.position.bits, 18},        {q.position.highest, 200000}, {q.velocity.bits, 11},
        {q.velocity.highest, 2000},   {q.angular_velocity.bits, 10}, {q.rotation.component.bits, 8},
        {q.rotation.component.highest, 255}, {q.rotation.index.bits, 2}, {q.network_id.bits, 12},
        {q.unit_id.bits, 16},         {q.body_index.bits, 7},       {q.reference_kind.bits, 1},
        {q.body_groups.bits, 6},      {q.bodies_per_group.bits, 4}, {q.unit_entries.bits, 8},
        {q.position_entries.bits, 9}, {q.rpc_indexes[0].bits, 10},  {q.rpc_indexes[1].bits, 8},
        {q.rpc_indexes[2].bits, 11},  {q.rpc_indexes[3].bits, 11},
    };
    for (std::size_t i = 0; i < std::size(bits); ++i) EXPECT_EQ(bits[i].first, bits[i].second) << "row " << i;
}

TEST(Quantizers, FloatsAreClampedAndRoundedHalfUp) {
    const QuantizedFloat& position = game_quantizers().position;
    const std::pair<float, float> cases[] = {
        {12.4f, 12.0f},          {12.5f, 13.0f},         {-0.5f, 0.0f},         {99999.5f, 100000.0f},
        {150000.0f, 100000.0f},  {-3e6f, -100000.0f},    {-100000.0f, -100000.0f}, {NAN, -100000.0f},
    };
    for (const auto& [value, arrives] : cases) {
        std::uint8_t buffer[4];
        BitWriter writer(buffer, sizeof buffer);
        position.write(writer, value);
        EXPECT_EQ(writer.bytes_used(), 3u);
        BitReader reader(buffer, 3);
        EXPECT_EQ(position.read(reader), arrives) << value;
    }
    EXPECT_EQ(position.code(12.4f), 100012);
    EXPECT_TRUE(same_quantized_position({1.2f, 5, 200000}, {0.9f, 5.4f, 100000}));
    EXPECT_FALSE(same_quantized_position({1.2f, 5, 0}, {1.6f, 5, 0}));

    QuantizedInt id = game_quantizers().network_id;
    std::uint8_t buffer[8];
    BitWriter writer(buffer, sizeof buffer);
    for (const int v : {-5, -1, 17, 5000}) id.write(writer, v);
    BitReader reader(buffer, writer.bytes_used());
    for (const int v : {-1, -1, 17, 4094}) EXPECT_EQ(id.read(reader), v);
}

GQuat round_trip(const GQuat& q, int* index = nullptr) {
    std::uint8_t buffer[8];
    BitWriter writer(buffer, sizeof buffer);
    game_quantizers().rotation.write(writer, q);
    EXPECT_EQ(writer.bytes_used(), 4u);  // 26 bits
    if (index) *index = static_cast<int>(buffer[0] & 3);
    BitReader reader(buffer, 4);
    return game_quantizers().rotation.read(reader);
}

TEST(Quantizers, RotationsSendTheSmallestThree) {
    int index = -1;
    round_trip({0.5f, 0.5f, 0.5f, 0.5f}, &index);
    EXPECT_EQ(index, 0);
    const GQuat identity = round_trip({0, 0, 0, 1}, &index);
    EXPECT_EQ(index, 3);
    EXPECT_NEAR(identity.x, -0.0028f, 0.0001f);
    EXPECT_NEAR(identity.w, 0.99999f, 0.00001f);
    EXPECT_EQ(game_quantizers().rotation.component.code(0.0f), 127);

    // The largest component negative: the same orientation, all signs flipped.
    const float s = std::sqrt(0.5f);
    const GQuat flipped = round_trip({0.0f, -s, 0.0f, s * 0.999f}, &index);
    EXPECT_EQ(index, 1);
    EXPECT_GT(flipped.y, 0.7f);
    EXPECT_LT(flipped.w, -0.69f);

    // The largest square is sought from x on: a component that is no
    // number never displaces the largest found so far (nor is displaced,
    // when it comes first).
    const struct {
        GQuat q;
        int index;
    } largest[] = {{{0.1f, NAN, 0.5f, 0.8f}, 3}, {{NAN, 0.1f, 0.5f, 0.3f}, 0}, {{0.2f, 0.9f, NAN, 0.1f}, 1},
                   {{0.9f, 0.1f, 0.2f, NAN}, 0}, {{0.5f, 0.5f, 0.7f, 0.7f}, 2}};
    for (const auto& c : largest) {
        round_trip(c.q, &index);
        EXPECT_EQ(index, c.index) << c.q.x << " " << c.q.y << " " << c.q.z << " " << c.q.w;
    }

    const GQuat turned{0.1f, -0.3f, 0.2f, 0.927362f};
    const GQuat back = round_trip(turned);
    EXPECT_NEAR(back.x, turned.x, 0.006f);
    EXPECT_NEAR(back.y, turned.y, 0.006f);
    EXPECT_NEAR(back.z, turned.z, 0.006f);
    EXPECT_NEAR(back.w, turned.w, 0.006f);
}

TEST(Quantizers, UnitVectorsAndUnitReferences) {
    QuantizedFloat unit;
    unit.set_unit_range_bits(17);  // 8 bits a component
    EXPECT_EQ(unit.bits, 8);
    std::uint8_t buffer[16];
    BitWriter writer(buffer, sizeof buffer);
    unit.write_unit_vector(writer, {0, 3, 4});
    unit.write_unit_vector(writer, {0, 0, 0});
    EXPECT_EQ(writer.bytes_used(), 5u);  // 2 x 17 bits
    BitReader reader(buffer, writer.bytes_used());
    const Vector3 v = unit.read_unit_vector(reader);
    EXPECT_NEAR(v.y, 0.6f, 0.01f);
    EXPECT_NEAR(v.z, 0.8f, 0.01f);
    const Vector3 zero = unit.read_unit_vector(reader);
    EXPECT_NEAR(zero.z, -1.0f, 0.01f);

    const UnitReference cases[] = {{}, {17, 3}, {-1, 300}, {5000, -1}};
    BitWriter refs(buffer, sizeof buffer);
    for (const auto& r : cases) write_unit_reference(refs, r);
    EXPECT_EQ(refs.bytes_used(), (13u + 13 + 17 + 13 + 7) / 8);
    BitReader back(buffer, refs.bytes_used());
    const UnitReference expected[] = {{}, {17, -1}, {-1, 300}, {4094, -1}};
    for (const auto& r : expected) EXPECT_EQ(read_unit_reference(back), r);
}

// Values no number or beyond every range (a body thrown out of the world, a
// script's vector of infinities) travel clamped: what arrives is finite and
// inside the quantizer's range.
TEST(Quantizers, ValuesThatAreNoNumberArriveInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    const GameQuantizers& q = game_quantizers();
    QuantizedFloat unit;
    unit.set_unit_range_bits(13);
    for (const float x : {nan, inf, -inf, largest, -largest}) {
        SCOPED_TRACE(x);
        std::uint8_t buffer[64];
        BitWriter writer(buffer, sizeof buffer);
        q.position.write_vector3(writer, {x, 0.0f, x});
        q.rotation.write(writer, {x, 0.0f, 0.0f, x});
        q.rotation.write(writer, {0.0f, x, 0.0f, 1.0f});
        unit.write_unit_vector(writer, {x, x, 1.0f});
        BitReader reader(buffer, writer.bytes_used());
        const Vector3 at = q.position.read_vector3(reader);
        for (const float c : {at.x, at.y, at.z}) {
            EXPECT_TRUE(std::isfinite(c));
            EXPECT_LE(std::fabs(c), 100000.0f);
        }
        for (int i = 0; i < 2; ++i) {
            const GQuat turn = q.rotation.read(reader);
            for (const float c : {turn.x, turn.y, turn.z, turn.w}) {
                EXPECT_TRUE(std::isfinite(c));
                EXPECT_LE(std::fabs(c), 1.0f);
            }
        }
        const Vector3 direction = unit.read_unit_vector(reader);
        for (const float c : {direction.x, direction.y, direction.z}) {
            EXPECT_TRUE(std::isfinite(c));
            EXPECT_LE(std::fabs(c), 1.0f);
        }
        EXPECT_EQ(reader.bytes_used(), writer.bytes_used());
    }
    // The ends of an integer range that spans every 32-bit value.
    QuantizedInt whole;
    whole.set_range(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(whole.bits, 32);
    std::uint8_t buffer[8];
    BitWriter writer(buffer, sizeof buffer);
    whole.write(writer, std::numeric_limits<std::int32_t>::min());
    whole.write(writer, std::numeric_limits<std::int32_t>::max());
    BitReader reader(buffer, writer.bytes_used());
    EXPECT_EQ(whole.read(reader), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(whole.read(reader), std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace kvr
