#include "animation/value_controllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "animation/controller_test_support.h"
#include "support/record_bytes.h"
#include "utility/objects/reference_map.h"

namespace kvr {
namespace {

using test::archive_over;
using test::bytes_of;
using test::growable_archive;
using test::expect_value;
using test::make;
using test::RecordBytes;

template <class C>
class LinearControllerKinds : public testing::Test {};
using LinearKinds = testing::Types<LinearFloatController, LinearVector2Controller, LinearVector3Controller>;
TYPED_TEST_SUITE(LinearControllerKinds, LinearKinds);

TYPED_TEST(LinearControllerKinds, InterpolationTable) {
    using T = typename TypeParam::value_type;
    const auto v = [](float f) { return make(f, T{}); };
    TypeParam controller;
    T out = v(-1.0f);
    controller.evaluate(1.0f, &out);
    expect_value(out, v(-1.0f), "without keys the output stays");
    EXPECT_FLOAT_EQ(controller.start_time(), 0.0f);
    EXPECT_FLOAT_EQ(controller.end_time(), 0.0f);

    controller.set_key(1.0f, v(10.0f));
    controller.set_key(2.0f, v(20.0f));
    controller.set_key(4.0f, v(40.0f));
    struct Case {
        const char* what;
        float t;
        float expected;
    };
    const Case cases[] = {
        {"before the first key", 0.0f, 10.0f}, {"on the first key", 1.0f, 10.0f},
        {"between keys", 1.25f, 12.5f},        {"on a middle key", 2.0f, 20.0f},
        {"between wider keys", 3.5f, 35.0f},   {"on the last key", 4.0f, 40.0f},
        {"after the last key", 100.0f, 40.0f}, {"before again", -3.0f, 10.0f},
    };
    for (const Case& c : cases) {
        out = v(-1.0f);
        controller.evaluate(c.t, &out);
        expect_value(out, v(c.expected), c.what);
    }
    EXPECT_FLOAT_EQ(controller.start_time(), 1.0f);
    EXPECT_FLOAT_EQ(controller.end_time(), 4.0f);

    TypeParam single;
    single.set_key(3.0f, v(7.0f));
    for (const float t : {-1.0f, 3.0f, 5.0f}) {
        out = v(-1.0f);
        single.evaluate(t, &out);
        expect_value(out, v(7.0f), "a single key at " + std::to_string(t));
    }
}

TEST(ConstController, GivesItsValueAtEveryTime) {
    const ConstVector3Controller position({1.0f, 2.0f, 3.0f});
    for (const float t : {-1.0f, 0.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
        Vector3 out;
        position.evaluate(t, &out);
        expect_value(out, Vector3(1.0f, 2.0f, 3.0f), "time " + std::to_string(t));
    }
    EXPECT_FLOAT_EQ(position.start_time(), 0.0f);
    EXPECT_FLOAT_EQ(position.end_time(), 0.0f);
    float zero = 5.0f;
    ConstFloatController().evaluate(0.0f, &zero);
    EXPECT_EQ(zero, 0.0f) << "made without a value it holds zero";
}

TEST(ValueControllers, KindsAndSizes) {
    constexpr std::uint32_t controller = 2048092917, persistent = 783563895, clonable = 1673408531;
    struct Case {
        std::unique_ptr<Controller> c;
        std::uint32_t id;
        std::uint32_t kind;
        int size;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<ConstFloatController>(), 543189374, 1895911782, 12});
    cases.push_back({std::make_unique<ConstVector2Controller>(), 435501162, 2021477611, 16});
    cases.push_back({std::make_unique<ConstVector3Controller>(), 1526819024, 520177156, 20});
    cases.push_back({std::make_unique<LinearFloatController>(), 1992252262, 1895911782, 12});
    cases.push_back({std::make_unique<LinearVector2Controller>(), 612136219, 2021477611, 12});
    cases.push_back({std::make_unique<LinearVector3Controller>(), 648352396, 520177156, 12});
    const std::uint32_t kinds[] = {1895911782, 2021477611, 520177156, 1447983633};
    for (const Case& c : cases) {
        EXPECT_EQ(c.c->type_id(), c.id);
        for (const std::uint32_t yes : {c.id, c.kind, controller, persistent, clonable}) {
            EXPECT_TRUE(c.c->is_kind_of(yes)) << c.id << " is " << yes;
        }
        for (const std::uint32_t kind : kinds) {
            EXPECT_EQ(c.c->is_kind_of(kind), kind == c.kind) << c.id << " as " << kind;
        }
        EXPECT_FALSE(c.c->is_kind_of(0));
        EXPECT_FALSE(c.c->is_kind_of(1962358335)) << "not an animatable";
        EXPECT_EQ(c.c->memory_size(), c.size);
        EXPECT_EQ(c.c->clone(), nullptr) << "controllers are shared by clones";
    }

    LinearVector3Controller keyed;
    keyed.set_key(0.0f, {});
    keyed.set_key(1.0f, {});
    EXPECT_EQ(keyed.memory_size(), 12 + 2 * 16);
    LinearVector2Controller keyed2;
    keyed2.set_key(0.0f, {});
    EXPECT_EQ(keyed2.memory_size(), 12 + 12);
}

TEST(ValueControllers, TextForms) {
    std::ostringstream text;
    ConstFloatController(0.5f).write_text(text);
    text << "|";
    ConstVector2Controller({1.0f, 2.5f}).write_text(text);
    text << "|";
    ConstVector3Controller({1.0f, -2.0f, 3.0f}).write_text(text);
    text << "|";
    LinearVector3Controller linear;
    linear.set_key(0.5f, {1.0f, 2.0f, 3.0f});
    linear.set_key(0.0f, {0.0f, 0.0f, 0.0f});
    linear.write_text(text);
    LinearFloatController().write_text(text);
    EXPECT_EQ(text.str(),
              "ConstFloatController 0.5|ConstVector2Controller (1 ,2.5)|ConstVector3Controller (1 ,-2 ,3)|"
              "LinearVector3Controller\nt: 0 cp: (0 ,0 ,0)\nt: 0.5 cp: (1 ,2 ,3)\n"
              "LinearFloatController\n");
}

TEST(LinearVector3Controller, BlendLoopEasesTheEndsTowardsTheirMean) {
    const auto keyed = [](int n) {
        auto c = std::make_unique<LinearVector3Controller>();
        for (int i = 0; i < n; ++i)
            c->set_key(static_cast<float>(i), {static_cast<float>(i * 10), 0.0f, 1.0f});
        return c;
    };
    const auto xs = [](const LinearVector3Controller& c) {
        std::vector<float> x;
        for (const auto& key : c.keys().keys()) x.push_back(key.value.x);
        return x;
    };
    struct Case {
        int keys;
        int count;
        std::vector<float> expected;
    };
    // Five keys 0..40, mean 20: i = 0 takes m, i = 1 takes w = 1 - 1/N.
    const Case cases[] = {
        {4, 1, {15, 10, 20, 15}},
        {4, 0, {0, 10, 20, 30}},
        {4, -2, {0, 10, 20, 30}},
        {5, 2, {20, 15, 20, 25, 20}},
        {5, 9, {20, 10.0f + (20 - 10) * (1 - 1.0f / 9), 20, 30.0f + (20 - 30) * (1 - 1.0f / 9), 20}},
        {1, 3, {0}},
        {0, 3, {}},
    };
    for (const Case& c : cases) {
        auto controller = keyed(c.keys);
        controller->blend_loop(c.count);
        const std::vector<float> actual = xs(*controller);
        ASSERT_EQ(actual.size(), c.expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_FLOAT_EQ(actual[i], c.expected[i])
                << c.keys << " keys, count " << c.count << ", key " << i;
        for (const auto& key : controller->keys().keys()) EXPECT_FLOAT_EQ(key.value.z, 1.0f);
    }
    LinearFloatController other;
    other.set_key(0.0f, 0.0f);
    other.set_key(1.0f, 10.0f);
    other.blend_loop(1);
    EXPECT_FLOAT_EQ(other.keys().keys()[0].value, 0.0f) << "only the Vector3 kind blends its loop";
}

// Ends near the float range: their sum overflows, their mean does not.
TEST(LinearVector3Controller, BlendLoopKeepsEndsNearTheFloatRangeFinite) {
    constexpr float big = std::numeric_limits<float>::max();
    LinearVector3Controller controller;
    controller.set_key(0.0f, {big, -big, big});
    controller.set_key(1.0f, {big, -big, big / 2});
    controller.set_key(2.0f, {big, -big, big});
    controller.blend_loop(1);
    const auto& keys = controller.keys().keys();
    for (const std::size_t i : {std::size_t{0}, std::size_t{2}}) {
        EXPECT_EQ(keys[i].value.x, big) << "key " << i;
        EXPECT_EQ(keys[i].value.y, -big) << "key " << i;
        EXPECT_EQ(keys[i].value.z, big) << "key " << i;
    }
    Vector3 out{};
    controller.evaluate(0.5f, &out);
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
}

// Each record loads from bytes written by hand and saves back to the same
// bytes.
TEST(ValueControllers, RecordsRoundTripByteForByte) {
    struct Case {
        std::unique_ptr<Controller> c;
        std::string record;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Case> cases;
    cases.push_back({std::make_unique<ConstFloatController>(), RecordBytes().text("fov").f32(1.25f)});
    cases.push_back({std::make_unique<ConstVector2Controller>(), RecordBytes().text("").f32(1.0f, nan)});
    cases.push_back(
        {std::make_unique<ConstVector3Controller>(), RecordBytes().text("p").f32(1.0f, -2.0f, 3.5f)});
    // flags, end, start, count, keys: the end comes first.
    cases.push_back(
        {std::make_unique<LinearFloatController>(),
         RecordBytes().text("alpha").u32(2).f32(4.0f).f32(1.0f).u32(2).f32(1.0f, 0.0f, 4.0f, 1.0f)});
    cases.push_back({std::make_unique<LinearVector2Controller>(),
                     RecordBytes().text("uv").u32(0).f32(0.5f).f32(0.5f).u32(1).f32(0.5f, 1.0f, 2.0f)});
    cases.push_back(
        {std::make_unique<LinearVector3Controller>(),
         RecordBytes().text("Bip01").u32(0).f32(2.0f).f32(0.0f).u32(2).f32(0.0f, 1, 2, 3, 2.0f, 4, 5, 6)});
    cases.push_back({std::make_unique<LinearVector3Controller>(),
                     RecordBytes().text("").u32(1).f32(0.0f).f32(0.0f).u32(0)});
    // Flags, start and end are kept as stored, not recomputed from the keys.
    cases.push_back({std::make_unique<LinearFloatController>(),
                     RecordBytes().text("odd").u32(3).f32(9.0f).f32(-9.0f).u32(1).f32(1.0f, 2.0f)});
    for (Case& c : cases) {
        ReferenceMap loading;
        Archive in = archive_over(c.record);
        c.c->load(in, loading);
        EXPECT_EQ(in.position(), in.size()) << c.c->type_id() << " reads its whole record";
        ReferenceMap saving;
        Archive out = growable_archive();
        c.c->save(out, saving);
        EXPECT_EQ(bytes_of(out), c.record) << c.c->type_id();
    }
}

TEST(ValueControllers, LoadedKeysEvaluate) {
    LinearFloatController controller;
    ReferenceMap references;
    Archive in =
        archive_over(RecordBytes().text("").u32(0).f32(2.0f).f32(0.0f).u32(2).f32(0.0f, 10.0f, 2.0f, 30.0f));
    controller.load(in, references);
    float out = 0.0f;
    controller.evaluate(0.5f, &out);
    EXPECT_FLOAT_EQ(out, 15.0f);
    EXPECT_FLOAT_EQ(controller.end_time(), 2.0f);
}

TEST(ValueControllers, KeysOutOfOrderAreRefusedWithTheControllersName) {
    LinearVector3Controller controller;
    ReferenceMap references;
    Archive in = archive_over(
        RecordBytes().text("Bip01 Spine").u32(0).f32(1.0f).f32(0.0f).u32(2).f32(1.0f, 0, 0, 0, 0.0f, 0, 0, 0),
        "walk.anim");
    try {
        controller.load(in, references);
        ADD_FAILURE() << "loaded";
    } catch (const ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "[Controller] Keys out of time order in 'Bip01 Spine' of archive 'walk.anim'");
    }
    EXPECT_EQ(controller.keys().size(), 0u);
}

}  // namespace
}  // namespace kvr
