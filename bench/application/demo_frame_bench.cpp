// One headless frame of the demo level: the engine started on demo/ as the
// program starts it (main window on SDL's off-screen driver when there is
// no display, the drawing device, offscreen without a display), its start
// level loaded, then frames run one after another. The level would quit
// after its set number of frames; here that number is out of reach, so
// every iteration is a running frame. Reported as microseconds per frame
// (frames per second headless: a million over that).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "application/application.h"
#include "application/context/data_directory.h"
#include "application/engine_application.h"
#include "application/process_entry.h"
#include "application/context/win32_window.h"
#include "online/stats_block.h"
#include "render/rendering_environment.h"
#include "utility/text/idstring.h"

namespace {

void BM_DemoFrame(benchmark::State& state) {
    data_directory = TORVAN_DEMO_DIR;
    Win32Window window(main_window_title, main_window_width, main_window_height);
    EngineApplication engine(window);
    Application& application = engine.application();
    if (!engine.init()) {
        state.SkipWithError("the demo did not start");
        return;
    }
    kvr::StatsBlock& settings = *application.statsblocks().global_settings();
    settings.set_number_at(settings.find_value(kvr::script::idstring("demo_frames")), 1e9f);
    application.load_level("main", "main");
    const kvr::RenderingState saved = application.graphics().environment()->save();
    for (auto _ : state) {
        if (application.update(saved)) {
            state.SkipWithError("the demo quit");
            break;
        }
    }
    std::fflush(stdout);
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
