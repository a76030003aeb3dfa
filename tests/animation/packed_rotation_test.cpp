#include "animation/packed_rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "animation/controller_test_support.h"
#include "animation/rotation_controllers.h"

namespace kvr {
namespace {

using test::expect_rotation;
using test::load_record;
using test::RecordBytes;
using test::saved_record;

TEST(PackedQuat, Words) {
    const struct {
        const char* what;
        GQuat q;
        std::uint32_t word;
        GQuat unpacked;
    } cases[] = {
        {"identity: w dropped, three fields of 512", GQuat(0, 0, 0, 1), 0x80200803, GQuat(0, 0, 0, 1)},
        {"negated identity packs alike", GQuat(0, 0, 0, -1), 0x80200803, GQuat(0, 0, 0, 1)},
        {"equal squares: the lower index is dropped", GQuat(0.7071068f, 0, 0, 0.7071068f), 0xf8a00800,
         GQuat(0.7081573f, 0, 0, 0.7060547f)},
        {"y dropped", GQuat(0, 1, 0, 0), 0x80200801, GQuat(0, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        const PackedQuat p = PackedQuat::pack(c.q);
        EXPECT_EQ(p.bits, c.word) << c.what;
        const GQuat u = p.unpack();
        EXPECT_NEAR(u.x, c.unpacked.x, 1e-6f) << c.what;
        EXPECT_NEAR(u.y, c.unpacked.y, 1e-6f) << c.what;
        EXPECT_NEAR(u.z, c.unpacked.z, 1e-6f) << c.what;
        EXPECT_NEAR(u.w, c.unpacked.w, 1e-6f) << c.what;
    }
    EXPECT_EQ(PackedQuat::pack(GQuat(0.1f, 0.2f, -0.3f, 0.927f)).bits, 0x4ce88913u);
    EXPECT_EQ(PackedQuat::pack(GQuat()).unpack().w, 1.0f) << "the identity unpacks exactly";
}

// Each stored component reads back below its value by less than one step
// (truncation), the sign taken so that the dropped component is positive.
TEST(PackedQuat, PrecisionOfRandomRotations) {
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    constexpr float step = 0.00146484375f;
    for (int i = 0; i < 20000; ++i) {
        GQuat q(normal(random), normal(random), normal(random), normal(random));
        q = q / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        const PackedQuat p = PackedQuat::pack(q);
        const GQuat u = p.unpack();
        const float c[4] = {q.x, q.y, q.z, q.w};
        const float d[4] = {u.x, u.y, u.z, u.w};
        const std::uint32_t dropped = p.bits & 3;
        const float sign = c[dropped] < 0.0f ? -1.0f : 1.0f;
        for (std::uint32_t k = 0; k < 4; ++k) {
            if (k == dropped) continue;
            const float difference = sign * c[k] - d[k];
            ASSERT_GE(difference, -1e-6f) << i << " component " << k;
            ASSERT_LT(difference, step) << i << " component " << k;
        }
        expect_rotation(u, q, 0.004f, "the whole rotation");
    }
}

TEST(PackedQuat, LengthsOtherThanOneStayWithinTheirFields) {
    for (const GQuat q : {GQuat(3, 0.9f, -0.9f, 0), GQuat(0, 0, 0, 0), GQuat(NAN, 1, 0, 0)}) {
        const std::uint32_t bits = PackedQuat::pack(q).bits;
        // Each field within 0..1023 is all a word can say; what matters is
        // that a clamped field did not spill: the index stays the dropped one.
        const GQuat u = PackedQuat{bits}.unpack();
        EXPECT_TRUE(test::is_finite(u)) << bits;
    }
    EXPECT_EQ(PackedQuat::pack(GQuat(3, 0.9f, -0.9f, 0)).bits & 3, 0u);
    EXPECT_EQ((PackedQuat::pack(GQuat(3, 0.9f, -0.9f, 0)).bits >> 2) & 1023, 1023u)
        << "0.9 clamps to the top";
    EXPECT_EQ((PackedQuat::pack(GQuat(3, 0.9f, -0.9f, 0)).bits >> 12) & 1023, 0u)
        << "-0.9 clamps to the bottom";
}

// Packed keys are bits, not floats: a word that reads as NaN is a rotation.
TEST(PackedQuat, AnyStoredWordLoadsAsAKey) {
    for (const std::uint32_t bits : {0xFFFFFFFFu, 0x7FC00000u, 0x7F800000u}) {
        Archive archive = test::archive_over(RecordBytes().u32(0).f32(1.0f).f32(0.0f).u32(1).f32(0.0f).u32(bits));
        KeyList<PackedQuat> keys;
        ASSERT_NO_THROW(keys.load(archive, "Bip01")) << bits;
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys.keys()[0].value.bits, bits);
    }
}

// A record of 20-byte rotation keys.
std::string rotation_record(const std::vector<std::pair<float, GQuat>>& keys, std::uint32_t flags = 0) {
    RecordBytes r;
    r.text("Bip01 Spine").u32(flags);
    r.f32(keys.empty() ? 0.0f : keys.back().first).f32(keys.empty() ? 0.0f : keys.front().first);
    r.u32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& [t, q] : keys) r.f32(t, q.x, q.y, q.z, q.w);
    return r;
}

std::vector<float> kept_times(const QuatLinearRotationControllerPacked& c) {
    std::vector<float> times;
    for (const auto& k : c.keys().keys()) times.push_back(k.time);
    return times;
}

GQuat about_z(float radians) { return GQuat::from_axis_angle({0, 0, 1}, radians); }

TEST(QuatLinearRotationControllerPacked, DropsTheKeysThatInterpolationReproduces) {
    const GQuat a = about_z(0.0f);
    const GQuat b = about_z(1.0f);
    const GQuat mid = GQuat::slerp(a, b, 0.5f);
    GQuat off = mid;
    off.x += 0.002f;
    GQuat slightly_off = mid;
    slightly_off.x += 0.001f;
    const float big = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        std::vector<std::pair<float, GQuat>> keys;
        std::vector<float> kept;
    };
    const Case cases[] = {
        {"the exact slerp midpoint goes", {{0, a}, {1, mid}, {2, b}}, {0, 2}},
        {"within 0.0015 it goes", {{0, a}, {1, slightly_off}, {2, b}}, {0, 2}},
        {"beyond 0.0015 it stays", {{0, a}, {1, off}, {2, b}}, {0, 1, 2}},
        {"one key stays", {{3, b}}, {3}},
        {"two keys stay", {{0, a}, {1, a}}, {0, 1}},
        {"no key", {}, {}},
        // A run on one arc at its own time fractions collapses to its ends.
        {"a run along one arc",
         {{0, a}, {1, about_z(0.1f)}, {2, about_z(0.2f)}, {4, about_z(0.4f)}, {5, about_z(0.5f)}},
         {0, 5}},
        // Each dropped key is checked against every later segment: key 1 lies
        // on the arc to key 2, but not on the arc to key 3.
        {"a dropped key checked again",
         {{0, a}, {1, about_z(0.1f)}, {2, about_z(0.2f)}, {3, about_z(1.3f)}},
         {0, 2, 3}},
        // A key at its fraction of the time, not of the angle, matters.
        {"uneven times", {{0, a}, {1, about_z(0.5f)}, {4, about_z(1.0f)}}, {0, 1, 4}},
        // Times whose distances overflow a float still place a key that
        // lies off the arc: it stays.
        {"times at the ends of the float range", {{-big, a}, {3e38f, b}, {big, a}}, {-big, 3e38f, big}},
    };
    for (const Case& c : cases) {
        QuatLinearRotationControllerPacked packed;
        load_record(packed, rotation_record(c.keys, c.keys.empty() ? 1 : 0));
        EXPECT_EQ(kept_times(packed), c.kept) << c.what;
        EXPECT_EQ(packed.memory_size(), static_cast<int>(12 + 8 * c.kept.size())) << c.what;
        EXPECT_EQ(packed.keys().keys().capacity(), c.kept.size()) << c.what << ": storage shrinks";
    }
}

// Each dropped key is checked again at every later key, so a long still run
// took time by the square of its length to load (a few MB of one rotation:
// hours); a key is kept after every 256 dropped ones.
TEST(QuatLinearRotationControllerPacked, ALongStillRunKeepsAKeyEvery257) {
    std::vector<std::pair<float, GQuat>> keys;
    for (int k = 0; k < 1000; ++k) keys.emplace_back(static_cast<float>(k), about_z(0.5f));
    QuatLinearRotationControllerPacked packed;
    load_record(packed, rotation_record(keys));
    EXPECT_EQ(kept_times(packed), (std::vector<float>{0, 257, 514, 771, 999}));
}

TEST(QuatLinearRotationControllerPacked, EvaluatesAsTheUnpackedControllerWithinThePackedPrecision) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    std::vector<std::pair<float, GQuat>> keys;
    for (int i = 0; i < 40; ++i) {
        const Vector3 axis = Vector3(angle(random), angle(random), angle(random)).normalized();
        keys.push_back({static_cast<float>(i) / 30.0f, GQuat::from_axis_angle(axis, angle(random))});
    }
    const std::string record = rotation_record(keys, 2);
    QuatLinearRotationController plain;
    load_record(plain, record);
    QuatLinearRotationControllerPacked packed;
    load_record(packed, record);
    EXPECT_EQ(packed.type_id(), 1686773868u) << "archives hold it as the linear rotation controller";
    EXPECT_TRUE(packed.keys().cycle());
    EXPECT_EQ(packed.start_time(), 0.0f);
    EXPECT_EQ(packed.end_time(), 39.0f / 30.0f);
    for (float t = -0.1f; t < 1.5f; t += 0.01f) {
        GQuat expected;
        GQuat actual;
        plain.evaluate(t, &expected);
        packed.evaluate(t, &actual);
        expect_rotation(actual, expected, 0.004f, "at " + std::to_string(t));
        Matrix4 m;
        packed.evaluate_matrix(t, &m);
        const Matrix4 e = actual.to_matrix();
        EXPECT_NEAR(m.m[1][2], e.m[1][2], 1e-6f);
    }
    GQuat untouched(1, 2, 3, 4);
    QuatLinearRotationControllerPacked().evaluate(0.0f, &untouched);
    EXPECT_EQ(untouched.x, 1.0f) << "without keys the output stays";
}

TEST(QuatLinearRotationControllerPacked, SavesTheKeptKeysUnpacked) {
    const GQuat a = about_z(0.0f);
    const GQuat b = about_z(1.0f);
    QuatLinearRotationControllerPacked packed;
    load_record(packed, rotation_record({{0, a}, {1, GQuat::slerp(a, b, 0.5f)}, {2, b}}, 2));
    const GQuat b_packed = PackedQuat::pack(b).unpack();
    EXPECT_EQ(saved_record(packed), RecordBytes()
                                        .text("Bip01 Spine")
                                        .u32(2)
                                        .f32(2.0f)
                                        .f32(0.0f)
                                        .u32(2)
                                        .f32(0.0f, 0, 0, 0, 1)
                                        .f32(2.0f, b_packed.x, b_packed.y, b_packed.z, b_packed.w)
                                        .str());
    // And it reloads as an ordinary controller.
    QuatLinearRotationController plain;
    load_record(plain, saved_record(packed));
    EXPECT_EQ(plain.keys().size(), 2u);

    std::ostringstream text;
    packed.write_text(text);
    EXPECT_EQ(text.str().substr(0, 59), "QuatLinearRotationControllerPacked\nt: 0 cp: ( {0, 0, 0}, 1)");
}

TEST(QuatLinearRotationControllerPacked, BlendLoopOnUnpackedValues) {
    // Keys far enough apart that none is dropped.
    std::vector<std::pair<float, GQuat>> keys;
    const float angles[] = {0.0f, 0.5f, 0.3f, 0.9f, 0.6f};
    for (int i = 0; i < 5; ++i) keys.push_back({static_cast<float>(i), about_z(angles[i])});
    QuatLinearRotationControllerPacked packed;
    load_record(packed, rotation_record(keys));
    QuatLinearRotationController plain;
    load_record(plain, rotation_record(keys));
    ASSERT_EQ(packed.keys().size(), 5u);
    packed.blend_loop(2);
    plain.blend_loop(2);
    for (std::size_t i = 0; i < 5; ++i)
        expect_rotation(packed.keys().keys()[i].value.unpack(), plain.keys().keys()[i].value, 0.004f,
                        "key " + std::to_string(i));
    expect_rotation(packed.keys().keys()[0].value.unpack(), about_z(0.3f), 0.004f,
                    "the midpoint of 0 and 0.6");
    QuatLinearRotationControllerPacked().blend_loop(3);
}

}  // namespace
}  // namespace kvr
