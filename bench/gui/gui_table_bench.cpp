// A table of 1,000 and of 10,000 rows of two rectangle cells, 20 rows
// shown, scrolled by one row every frame (back to the top at the bottom):
// the GUI's update and draw on the memory device per frame. Reported: the
// time per shown cell, which should stay flat as the rows grow tenfold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "gui/elements/gui_table.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_library.h"
#include "render/render_method_library.h"
#include "script/libraries/timer.h"
#include "script/library_helper.h"
#include "support/bench_engine.h"

namespace {

using namespace kvr;

constexpr std::int32_t shown_rows = 20;
constexpr std::int32_t shown_cells = shown_rows * 2;

std::string table_movie(std::int64_t rows) {
    return "<gui><movie name='list'><rect name='cell' size='0.1 0.01'/><rect name='mark' size='0.02 0.01'/>"
           "<table name='t' rows='" +
           std::to_string(rows) + "' row_height='0.01' visible_rows='" + std::to_string(shown_rows) +
           "'><column object='cell' width='0.1'/><column object='mark' width='0.02'/></table>"
           "<frame><place object='t'/></frame></movie></gui>";
}

struct TableFrames : bench::BenchEngine<StartUpLibrary::gui> {
    explicit TableFrames(std::int64_t rows) {
        data.write("gui_templates.xml", R"(<render_templates>
            <template name="Gouraud"><technique name="default"><method/></technique></template>
        </render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("gui_templates.xml");
        data.write("ui/list.xml", table_movie(rows));
        MovieLibrary::instance().load_path("ui/list.xml");
        workspace = gui.create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f);
        workspace->set_timer(&clock);
        workspace->play(script::idstring("list"));
        frame();
        gui::NamespaceElement* found = workspace->movie()->name_space_root().find_element("t", nullptr);
        table = static_cast<gui::Table*>(found->object());
    }
    ~TableFrames() {
        gui.clear_workspaces();
        script::safe_point();
        MovieLibrary::instance().clear_movies();
        MovieLibrary::instance().clear_level_resources();
        RenderMethodLibrary::instance().unload_render_templates("gui_templates.xml");
    }

    void frame() {
        clock.advance(1.0f / 30.0f);
        gui.update();
        device.begin_scene();
        gui.render(&device);
        device.end_scene();
    }

    Timer clock;
    gui::Gui gui{nullptr};
    gui::Workspace* workspace = nullptr;
    gui::Table* table = nullptr;
};

void BM_TableScrolling(benchmark::State& state) {
    TableFrames frames(state.range(0));
    const std::int32_t bottom = frames.table->rows() - shown_rows;
    for (auto _ : state) {
        if (frames.table->offset_row() >= bottom) {
            frames.table->scroll_to_top();
        } else {
            frames.table->scroll_down();
        }
        frames.frame();
    }
    state.counters["per_shown_cell"] =
        benchmark::Counter(shown_cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TableScrolling)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
