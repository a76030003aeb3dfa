// Live decals written into the device's per-frame vertex buffer, as each
// frame's draw does: the producer's per-frame update (ages and fades) and
// the vertex writer over every record (texture coordinates through the
// decal's uv rect, colour faded). 1,000 and 10,000 decals of 8 triangles
// each, half of them fading; items are triangles, so the time per item
// should stay flat from 1,000 to 10,000 decals (linear).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "animation/animation_clock.h"
#include "application/start_up.h"
#include "render/surfaces/decal_producer.h"

namespace {

using namespace kvr;

constexpr int triangles_per_decal = 8;

void BM_DecalWriteFrame(benchmark::State& state) {
    start_up<StartUpLibrary::render_surfaces>();
    const auto decals = static_cast<std::int32_t>(state.range(0));
    AnimationClock clock;
    clock.paused = true;
    DecalProducer producer(decals, decals,
                           2 * decals * triangles_per_decal * DecalProducer::record_triangle_cost, 0.0f);
    producer.set_clock(&clock);
    DecalAppearance appearance;
    appearance.sustain = 100.0f;
    appearance.release = 100.0f;
    for (std::int32_t n = 0; n < decals; ++n) {
        const float x = static_cast<float>(n % 100) * 30.0f;
        const float y = static_cast<float>(n / 100) * 30.0f;
        // Every other decal a little older: it has begun to fade.
        clock.time_offset = n % 2 == 0 ? 0.0f : 50.0f;
        producer.begin_decal(nullptr, appearance, {x, y, 0});
        for (int t = 0; t < triangles_per_decal; ++t) {
            const float s = static_cast<float>(t) * 2.0f;
            producer.collect(TexturedTriangle{{{{x + s, y, 0}, 0.1f * s, 0, 0},
                                               {{x + s + 2, y, 0}, 0.1f * s + 0.2f, 0, 0},
                                               {{x + s, y + 2, 0}, 0.1f * s, 1, 0}}});
        }
        producer.end_decal();
    }
    clock.time_offset = 150.0f;
    VertexLayout layout;
    std::int32_t count = 0;
    producer.vertex_layout(layout, count);
    std::vector<std::uint8_t> buffer(layout_size(layout) * static_cast<std::size_t>(count));
    for (auto _ : state) {
        producer.apply_animation();
        producer.vertex_layout(layout, count);
        producer.write_vertices(buffer.data(), 0, count);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * producer.triangle_count());
    state.counters["triangles"] = producer.triangle_count();
}

BENCHMARK(BM_DecalWriteFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
