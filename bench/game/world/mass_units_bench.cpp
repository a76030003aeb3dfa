// One frame of a drawn mass-unit type's update (band maintenance,
// promotion, demotion) under a viewer walking 5 units a frame to and fro
// along x:
// - BM_MassUnitFrame/near: 10,000 instances within 3,000 of the walk;
// - BM_MassUnitFrame/near_and_far: the same and 1,000,000 more, 100,000 to
//   1,000,000 away.
// The near ones lie within "out" (3,000), in the bands re-checked whole
// every frame; the far ones should cost little, as the outer bands are
// re-checked in slices in proportion to the viewer's movement. The goal is
// a frame with the far ones within 1.2 times one without them. Nothing
// comes within "in" (10), so no unit is made and no World is needed.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

#include "game/world/mass_units/drawn_unit_type.h"
#include "xml/xml_parser.h"

namespace {

using kvr::mass_units::DrawnUnitType;
using kvr::mass_units::MassUnitViewer;

MassUnitViewer bench_viewer_at(const kvr::Vector3& position) {
    kvr::Matrix4 matrix;
    matrix.m[3][0] = position.x;
    matrix.m[3][1] = position.y;
    matrix.m[3][2] = position.z;
    std::array<kvr::Frustum::Plane, 6> planes{};
    for (kvr::Frustum::Plane& plane : planes) plane.point = position;
    return {matrix, planes};
}

float spread(float from, float to) {
    return from + (to - from) * static_cast<float>(std::rand() & 0x7fff) / 32767.0f;
}

void BM_MassUnitFrame(benchmark::State& state) {
    kvr::XMLParser document;
    document.parse_memory(R"(<mass><spawn in="10" out="3000"/>
      <drawers><billboard max_distance="5000" size="100"/></drawers></mass>)");
    DrawnUnitType type(kvr::script::idstring("bench_pine"));
    type.load(document.root);
    std::srand(7);
    const kvr::GQuat upright;
    for (int i = 0; i < 10'000; ++i) type.spawn({spread(-3000, 3000), spread(50, 3000), 0}, upright, {});
    if (state.range(0) != 0) {
        for (int i = 0; i < 1'000'000; ++i) {
            const float sign = (i & 1) != 0 ? 1.0f : -1.0f;
            type.spawn({spread(-1e6f, 1e6f), sign * spread(1e5f, 1e6f), 0}, upright, {});
        }
    }
    // Back and forth between -2,000 and 2,000.
    float x = 0.0f;
    float step = 5.0f;
    const auto walk = [&] {
        if (x + step > 2000.0f || x + step < -2000.0f) step = -step;
        x += step;
        type.update({bench_viewer_at({x, 0, 0})});
    };
    // The first frames file every instance by its distance: not timed.
    for (int i = 0; i < 3; ++i) walk();
    for (auto _ : state) walk();
    state.SetLabel(state.range(0) != 0 ? "near_and_far" : "near");
}
BENCHMARK(BM_MassUnitFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
