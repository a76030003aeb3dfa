// Light gathering on the card (Mesa's llvmpipe, offscreen): render_patch
// over the patches of a floor under an emitting panel, bounce 0, with the
// hemicube at resolution 16 and the shaders of demo/data/shader/
// radiosity. Reported per patch; the time should grow linearly with the
// patch count (100 against 1,000).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "radiosity_card.h"
#include "render/lighting/radiosity_generator.h"

namespace {

using namespace kvr;
using script::idstring;

using radiosity_bench::Card;
using radiosity_bench::Panel;

Card& card() {
    static Card made("torvan_radiosity_bench");
    return made;
}

// A floor of side x side texels (the patch count) under an emitting panel.
void BM_RenderPatch(benchmark::State& state) {
    Card& c = card();
    if (!c.ready) {
        state.SkipWithError("no card");
        return;
    }
    const auto width = static_cast<std::int32_t>(state.range(0));
    const auto height = static_cast<std::int32_t>(state.range(1));
    Panel floor(40.0f, 0.0f, true);
    Panel lamp(40.0f, 30.0f, false);
    RadiosityGenerator generator{&c.device, false};
    generator.load_texture_generator(idstring("radiosity_effects.xml"));
    generator.set_effect(idstring("accumulator"), idstring("accumulator"));
    generator.set_renderer(idstring("hemicube"));
    generator.set_render_resolution(16);
    generator.add_lightmap_model(&floor.model, 0, 0.0f, 0.8f, 0, width, height, false, true, false,
                                 idstring(), idstring());
    generator.add_lightmap_model(&lamp.model, 1, 1.0f, 0.8f, 0, 4, 4, false, false, false, idstring(),
                                 idstring());
    const std::int32_t patches = generator.num_patches();
    for (auto _ : state) generator.render_patch(0, patches, 0);
    // Seconds per patch, of wall time.
    state.counters["per_patch"] =
        benchmark::Counter(static_cast<double>(patches),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["patches"] = patches;
}
// Wall time: the card (llvmpipe's threads) does most of the work.
BENCHMARK(BM_RenderPatch)->Args({10, 10})->Args({25, 40})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
