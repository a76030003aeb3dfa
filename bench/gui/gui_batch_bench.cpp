// A frame of 1,000 and 10,000 GUI objects (bitmaps of one texture and
// rectangles, half each, in a grid) on a screen workspace, drawn through
// the GUI root's atom batcher, against the same workspace drawn one atom
// per object straight into the device. Both draw on the drawing device
// (Mesa's llvmpipe, offscreen) and read the back buffer at the end of each
// frame, so the card's work is inside the time. Reported: time per object
// and the device's draw calls per frame. Goals: linear per object, the
// batched frame at most 0.5 times the unbatched one. Nothing moves after
// the first frame: the batched frames reuse their cached vertices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie_library.h"
#include "render/render_method_library.h"
#include "script/libraries/timer.h"
#include "script/library_helper.h"
#include "support/bench_engine.h"

namespace {

using namespace kvr;

constexpr std::int32_t side = 256;

// A movie that places `count` objects in a grid in its first frame.
std::string grid_movie(std::int64_t count) {
    const std::int64_t columns = 100;
    std::string objects;
    std::string places;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string name = "o" + std::to_string(i);
        objects += i % 2 == 0 ? "<bitmap name='" + name + "' texture='\\data\\gui\\tile' size='0.008 0.008'/>"
                              : "<rect name='" + name + "' size='0.008 0.008' color='64 128 255'/>";
        places += "<place object='" + name + "' at='" +
                  std::to_string(0.01 * static_cast<double>(i % columns)) + " " +
                  std::to_string(0.01 * static_cast<double>(i / columns % columns)) + " 0'/>";
    }
    return "<gui><movie name='grid'>" + objects + "<frame>" + places + "</frame></movie></gui>";
}

struct GuiFrames : bench::BenchEngine<StartUpLibrary::gui> {
    explicit GuiFrames(std::int64_t count) {
        data.write("gui_templates.xml", R"(<render_templates>
            <template name="Gouraud"><technique name="default"><method/></technique></template>
            <template name="Sprite"><technique name="default"><method/></technique></template>
        </render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("gui_templates.xml");
        data.write("ui/grid.xml", grid_movie(count));
        MovieLibrary::instance().load_path("ui/grid.xml");
        workspace = gui.create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f);
        workspace->set_timer(&clock);
        workspace->play(script::idstring("grid"));
    }
    ~GuiFrames() {
        gui.clear_workspaces();
        script::safe_point();
        MovieLibrary::instance().clear_movies();
        MovieLibrary::instance().clear_level_resources();
        RenderMethodLibrary::instance().unload_render_templates("gui_templates.xml");
    }

    bool start(benchmark::State& state) {
        wd3d::D3DRenderDeviceParameters mode;
        mode.set_resolution(side, side);
        mode.set_windowed(true);
        device.set_drawing(true);
        if (device.set_mode(mode)) return true;
        state.SkipWithError(("no drawing device: " + device.drawing_error()).c_str());
        return false;
    }

    // One frame: the GUI updates and draws, batched or one atom each.
    void frame(bool batched) {
        clock.advance(1.0f / 30.0f);
        gui.update();
        device.set_viewport(0, 0, 1, 1);
        device.clear(7);
        device.begin_scene();
        if (batched) {
            gui.render(&device);
        } else {
            workspace->render(&device);
        }
        device.end_scene();
        device.present_frame();
        device.read_render_target(nullptr, pixels.data());
    }

    Timer clock;
    gui::Gui gui{nullptr};
    gui::Workspace* workspace = nullptr;
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(static_cast<std::size_t>(side) * side);
};

void run(benchmark::State& state, bool batched) {
    const std::int64_t count = state.range(0);
    GuiFrames frames(count);
    if (!frames.start(state)) return;
    // The movie starts and places its objects.
    frames.frame(batched);
    for (auto _ : state) frames.frame(batched);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_object"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["draws"] = static_cast<double>(frames.device.presented_frame().draws().size());
}

void BM_GuiObjectsBatched(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_GuiObjectsBatched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GuiObjectsOneAtomEach(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_GuiObjectsOneAtomEach)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
