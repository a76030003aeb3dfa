// Any text read as a movie file gives movies whose labels name frames of
// their reels, whose definitions are filed under their own names, and whose
// reels and buttons copy action for action, or a movie that makes more than
// the file's budget allows is refused. Every movie read is then played on a
// screen workspace for a few frames, forwards and backwards, so that its
// reels, actions and tweens run and its objects draw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "application/start_up.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "render/render_device.h"
#include "script/libraries/timer.h"
#include "script/library_helper.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace {

constexpr int frames_played = 6;

void play_frames(kvr::gui::MovieDefinition& definition) {
    kvr::gui::Gui gui(nullptr);
    kvr::gui::Workspace* workspace = gui.create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f);
    kvr::Timer clock;
    workspace->set_timer(&clock);
    kvr::EmptyRenderDevice device;
    kvr::gui::Movie movie(definition, *workspace);
    try {
        movie.start();
        for (int frame = 0; frame < frames_played; ++frame) {
            // A movie frame each drawn frame; backwards from the middle on.
            if (frame == frames_played / 2) movie.play(true);
            clock.advance(1.0f / 30.0f);
            gui.update();
            movie.update();
            movie.render(&device);
        }
    } catch (const kvr::ErrorWithCStack& error) {
        if (std::string_view(error.what()).substr(0, 1) != "[") std::abort();
    }
}

// The movie and its workspace go as the frames end; what they held is
// freed at the safe point that follows, as after an engine's step.
void play(kvr::gui::MovieDefinition& definition) {
    play_frames(definition);
    kvr::script::safe_point();
}

void check_reel(const kvr::gui::Reel& reel) {
    for (const auto& [label, frame] : reel.labels())
        if (frame < 0 || static_cast<std::size_t>(frame) >= reel.frames().size()) std::abort();
    const kvr::gui::Reel copy(reel);
    if (copy.frames().size() != reel.frames().size()) std::abort();
    for (std::size_t i = 0; i < reel.frames().size(); ++i)
        if (copy.frames()[i].size() != reel.frames()[i].size()) std::abort();
}

void check_movie(const kvr::XMLNode& node, kvr::gui::MovieBudget& budget) {
    kvr::gui::MovieDefinition movie;
    try {
        movie.parse(node, budget);
    } catch (const kvr::ErrorWithCStack& error) {
        if (std::string_view(error.what()).substr(0, 6) != "[GUI] ") std::abort();
        return;
    }
    check_reel(movie.reel);
    for (const auto& [name, definition] : movie.definitions) {
        if (definition->name != name) std::abort();
        if (const auto* sprite = dynamic_cast<const kvr::gui::SpriteDefinition*>(definition.get()))
            check_reel(sprite->reel);
        if (const auto* button = dynamic_cast<const kvr::gui::ButtonDefinition*>(definition.get())) {
            const kvr::gui::ButtonDefinition copy(*button);
            if (copy.states.size() != button->states.size()) std::abort();
        }
        if (const auto* table = dynamic_cast<const kvr::gui::TableDefinition*>(definition.get()))
            if (!table->columns.empty() && static_cast<std::int64_t>(table->columns.size()) < table->column_count)
                std::abort();
    }
    movie.preload();
    play(movie);
}

}  // namespace

namespace fuzz::movie_file {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::gui>();
    kvr::set_xml_rethrow(false);
    // Preload walks every definition; fetching would only fill the library with what the input names.
    kvr::gui::MovieResources::texture_fetcher() = nullptr;
    kvr::gui::MovieResources::font_fetcher() = nullptr;
    kvr::XMLParser document;
    if (!document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    const kvr::XMLNode& root = document.root;
    kvr::gui::MovieBudget budget(document.input_bytes());
    if (root.name_id() == kvr::script::idstring("movie")) check_movie(root, budget);
    for (auto child = root.children_begin(kvr::XMLNode::element); child != root.children_end(); ++child)
        if (child->name_id() == kvr::script::idstring("movie")) check_movie(**child, budget);
    return 0;
}

}  // namespace fuzz::movie_file
