#include "animation/step_bezier_controllers.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <sstream>
#include <string>

#include "animation/controller_test_support.h"
#include "animation/value_controllers.h"

namespace kvr {
namespace {

using test::expect_value;
using test::load_record;
using test::make;
using test::RecordBytes;

template <class C>
class StepControllerKinds : public testing::Test {};
using StepKinds = testing::Types<StepFloatController, StepVector2Controller, StepVector3Controller>;
TYPED_TEST_SUITE(StepControllerKinds, StepKinds);

TYPED_TEST(StepControllerKinds, HoldEachKeyUntilTheNext) {
    using T = typename TypeParam::value_type;
    const auto v = [](float f) { return make(f, T{}); };
    TypeParam controller;
    T out = v(-1.0f);
    controller.evaluate(0.5f, &out);
    expect_value(out, v(-1.0f), "without keys the output stays");

    controller.set_key(0.0f, v(1.0f));
    controller.set_key(1.0f, v(5.0f));
    controller.set_key(3.0f, v(7.0f));
    struct Case {
        const char* what;
        float t;
        float expected;
    };
    const Case cases[] = {
        {"before the first key", -2.0f, 1.0f},
        {"on the first key", 0.0f, 1.0f},
        {"within the first segment", 0.5f, 1.0f},
        {"exactly on the second key: still the first", 1.0f, 1.0f},
        {"just after the second key", 1.001f, 5.0f},
        {"on the last key: the one before", 3.0f, 5.0f},
        {"after the last key", 3.001f, 7.0f},
        {"long after", 1e6f, 7.0f},
    };
    for (const Case& c : cases) {
        out = v(-1.0f);
        controller.evaluate(c.t, &out);
        expect_value(out, v(c.expected), c.what);
    }

    // A key's own time answers the same after a look inside the segment
    // that starts at it (a clock sought back, particles of other ages).
    controller.evaluate(2.0f, &out);
    out = v(-1.0f);
    controller.evaluate(1.0f, &out);
    expect_value(out, v(1.0f), "exactly on the second key after its segment");

    // Cycling over 0..3: times wrap into the keyed range.
    controller.keys().set_cycle(true);
    const Case cycling[] = {{"one period on", 3.5f, 1.0f},
                            {"into the second segment", 5.0f, 5.0f},
                            {"a period back", -2.5f, 1.0f}};
    for (const Case& c : cycling) {
        out = v(-1.0f);
        controller.evaluate(c.t, &out);
        expect_value(out, v(c.expected), c.what);
    }

    TypeParam single;
    single.set_key(2.0f, v(4.0f));
    for (const float t : {-1.0f, 2.0f, 9.0f}) {
        out = v(-1.0f);
        single.evaluate(t, &out);
        expect_value(out, v(4.0f), "a single key at " + std::to_string(t));
    }
}

// Bezier keys: (time, value, in tangent, out tangent).
BezierFloatController bezier(std::initializer_list<std::array<float, 4>> keys) {
    BezierFloatController c;
    for (const auto& k : keys) c.set_key(k[0], {k[1], k[2], k[3]});
    return c;
}

TEST(BezierFloatController, TableOfValues) {
    struct Case {
        const char* what;
        BezierFloatController controller;
        float t;
        float expected;
    };
    const Case cases[] = {
        // Tangents equal to the slope of the chord give the straight line.
        {"straight, middle", bezier({{0, 0, 0, 1}, {1, 1, 1, 0}}), 0.5f, 0.5f},
        {"straight, quarter", bezier({{0, 0, 0, 1}, {1, 1, 1, 0}}), 0.25f, 0.25f},
        // Steeper tangents: the same middle and ends, bent in between.
        {"steep, middle", bezier({{0, 0, 0, 3}, {1, 1, 3, 0}}), 0.5f, 0.5f},
        {"steep, quarter", bezier({{0, 0, 0, 3}, {1, 1, 3, 0}}), 0.25f, 0.4375f},
        {"steep, first key", bezier({{0, 0, 0, 3}, {1, 1, 3, 0}}), 0.0f, 0.0f},
        {"steep, second key", bezier({{0, 0, 0, 3}, {1, 1, 3, 0}}), 1.0f, 1.0f},
        // Flat tangents ease in and out around the mean.
        {"flat, middle", bezier({{0, 2, 0, 0}, {2, 6, 0, 0}}), 1.0f, 4.0f},
        {"flat, quarter", bezier({{0, 2, 0, 0}, {2, 6, 0, 0}}), 0.5f, 2.625f},
        // A twice as long segment: tangents stay rates per unit of time.
        {"long straight, quarter", bezier({{0, 0, 0, 1}, {2, 2, 1, 0}}), 0.5f, 0.5f},
        {"long straight, middle", bezier({{0, 0, 0, 1}, {2, 2, 1, 0}}), 1.0f, 1.0f},
        // Only the out tangent of the earlier and the in tangent of the later
        // key shape a segment.
        {"second segment", bezier({{0, 0, 9, 9}, {1, 1, 9, 1}, {2, 2, 1, 9}}), 1.5f, 1.5f},
        {"before the first key", bezier({{1, 3, 5, 5}, {2, 4, 5, 5}}), 0.0f, 3.0f},
        {"after the last key", bezier({{1, 3, 5, 5}, {2, 4, 5, 5}}), 7.0f, 4.0f},
        // Control points past the float range on a curve that stays inside
        // it: opposite pulls of stored tangents near the largest float meet
        // at 0 in the middle (the float sum was inf - inf).
        {"huge opposite tangents, middle", bezier({{0, 0, 0, 3e38f}, {30, 0, 3e38f, 0}}), 15.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float out = -1.0f;
        c.controller.evaluate(c.t, &out);
        EXPECT_NEAR(out, c.expected, 1e-6f) << c.what;
    }
    float untouched = -1.0f;
    BezierFloatController().evaluate(0.0f, &untouched);
    EXPECT_EQ(untouched, -1.0f) << "without keys the output stays";
}

TEST(BezierVector3Controller, InterpolatesEachComponent) {
    BezierVector3Controller c;
    // x along a straight line, y eased between 2 and 6, z constant.
    c.keys().set_key(0.0f, {{0, 2, 5}, {0, 0, 0}, {1, 0, 0}});
    c.keys().set_key(2.0f, {{2, 6, 5}, {1, 0, 0}, {0, 0, 0}});
    const struct {
        float t;
        Vector3 expected;
    } cases[] = {{0.0f, {0, 2, 5}},
                 {0.5f, {0.5f, 2.625f, 5}},
                 {1.0f, {1, 4, 5}},
                 {2.0f, {2, 6, 5}},
                 {3.0f, {2, 6, 5}}};
    for (const auto& k : cases) {
        Vector3 out;
        c.evaluate(k.t, &out);
        EXPECT_NEAR(out.x, k.expected.x, 1e-6f) << k.t;
        EXPECT_NEAR(out.y, k.expected.y, 1e-6f) << k.t;
        EXPECT_NEAR(out.z, k.expected.z, 1e-6f) << k.t;
    }
}

TEST(XYZVector3Controller, ComposesThePresentComponents) {
    LinearFloatController x;
    x.set_key(1.0f, 0.0f);
    x.set_key(2.0f, 10.0f);
    ConstFloatController y(7.0f);
    LinearFloatController z;
    z.set_key(-1.0f, 3.0f);
    z.set_key(5.0f, 9.0f);

    XYZVector3Controller none;
    Vector3 out{-1, -1, -1};
    none.evaluate(1.0f, &out);
    EXPECT_EQ(out, Vector3(-1, -1, -1)) << "without components nothing is written";
    EXPECT_EQ(none.start_time(), 0.0f);
    EXPECT_EQ(none.end_time(), 0.0f);

    XYZVector3Controller only_z;
    load_record(only_z, RecordBytes().text("p").u32(0).u32(0).u32(3), {{3, &z}});
    EXPECT_EQ(only_z.x(), nullptr);
    only_z.evaluate(2.0f, &out);
    EXPECT_EQ(out, Vector3(-1, -1, 6)) << "only z is written";
    EXPECT_EQ(only_z.start_time(), -1.0f);
    EXPECT_EQ(only_z.end_time(), 5.0f);

    XYZVector3Controller all;
    load_record(all, RecordBytes().text("p").u32(1).u32(2).u32(3), {{1, &x}, {2, &y}, {3, &z}});
    all.evaluate(1.5f, &out);
    EXPECT_EQ(out, Vector3(5, 7, 5.5f));
    // Ends 2, 0 (the constant) and 5; starts 1, 0 and -1.
    EXPECT_EQ(all.start_time(), -1.0f);
    EXPECT_EQ(all.end_time(), 5.0f);

    // An angle controller without keys keeps its component.
    LinearFloatController empty;
    XYZVector3Controller partly;
    load_record(partly, RecordBytes().text("").u32(4).u32(2).u32(0), {{2, &y}, {4, &empty}});
    out = {-1, -1, -1};
    partly.evaluate(0.0f, &out);
    EXPECT_EQ(out, Vector3(-1, 7, -1));
}

TEST(StepBezierControllers, TextForms) {
    std::ostringstream text;
    StepFloatController step;
    step.set_key(0.0f, 1.0f);
    step.set_key(0.5f, 2.0f);
    step.write_text(text);
    StepVector3Controller step3;
    step3.set_key(1.0f, {1, 2, 3});
    step3.write_text(text);
    StepVector2Controller().write_text(text);
    bezier({{0, 1, 2, 3}}).write_text(text);
    text << "|";
    BezierVector3Controller().write_text(text);
    text << "|";
    XYZVector3Controller().write_text(text);
    EXPECT_EQ(text.str(),
              "StepFloatController\nt: 0 cp: 1\nt: 0.5 cp: 2\n"
              "StepVector3Controller\nt: 1 cp: (1 ,2 ,3)\n"
              "StepVector2Controller\n"
              "BezierFloatController|BezierVector3Controller|XYZVector3Controller");
}

}  // namespace
}  // namespace kvr
