#include "gui/framework/movie_library.h"

#include <cstdio>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/framework/font_maker_font.h"
#include "render/general_image_parser.h"
#include "render/render_system.h"
#include "render/texture.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

idstring normalized_name(idstring name) { return idstring(normalize_path(name.text(), false, false)); }

// The entry under the name as given, else under its normalised name.
template <typename Map>
auto find_resource(Map& map, idstring name) {
    auto found = map.find(name);
    if (found == map.end()) found = map.find(normalized_name(name));
    return found;
}

}  // namespace

std::function<void(idstring)>& gui::MovieResources::texture_fetcher() {
    static std::function<void(idstring)> fetcher = [](idstring name) {
        MovieLibrary::instance().get_texture(name);
    };
    return fetcher;
}

std::function<void(idstring)>& gui::MovieResources::font_fetcher() {
    static std::function<void(idstring)> fetcher = [](idstring name) {
        MovieLibrary::instance().get_font(name);
    };
    return fetcher;
}

MovieLibrary& MovieLibrary::instance() {
    static MovieLibrary* const library = new MovieLibrary;
    return *library;
}

MovieLibrary::~MovieLibrary() { clear_level_resources(); }

void MovieLibrary::load_path(const std::string& path, const DataPlace& named_at) {
    const bool one_file = path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0;
    VirtualFileSystem& files = VirtualFileSystem::instance();
    // A missing file named by no setting says so as any file that does not read.
    if (one_file ? !files.exists(path) && !named_at.where.empty() : !files.is_dir(path)) {
        DataPlace place = named_at;
        if (place.said.empty()) place.said = "\"" + path + "\"";
        warn_data_place("GUI", place,
                        std::string(one_file ? "names no movie file" : "names no folder") +
                            "; no movie is read" +
                            did_you_mean_path(named_at.value.empty() ? path : named_at.value, !one_file));
        return;
    }
    if (one_file) {
        load_file(path);
        return;
    }
    const std::string folder = normalize_path(path, true, true);
    std::vector<std::string> names;
    VirtualFileSystem::instance().list(names, path, "*.xml", false);
    for (const std::string& name : names) load_file(folder + name);
}

void MovieLibrary::load_file(const std::string& path) {
    // The reader's error comes back as the reason (it raises, to say where),
    // and the file loads nothing.
    const ScopedFlagRestore rethrow(xml_rethrow_enabled(), &set_xml_rethrow);
    set_xml_rethrow(true);
    XMLParser document;
    std::string reason;
    if (!XMLFileReader::try_load(document, path, &reason)) {
        script::warn("GUI", "Cannot read the movie file \"" + path + "\": " + reason);
        return;
    }
    const XMLNode& root = document.root;
    if (root.name_id() != interned<"gui">()) {
        script::warn("GUI", "<" + root.name() + "> is no movie file's root (<gui>); the file is not read",
                     root.location_text());
        return;
    }
    const XMLReadCheck check("GUI");
    gui::MovieBudget budget(document.input_bytes());
    std::set<idstring> named;
    for (auto child = root.children_begin(XMLNode::element); child != root.children_end(); ++child) {
        if (child->name_id() != interned<"movie">()) continue;
        auto movie = std::make_unique<gui::MovieDefinition>();
        try {
            movie->parse(**child, budget);
        } catch (const gui::MovieLimitError& error) {
            // Half a movie would play wrongly: leave it out, and keep any movie of that name.
            std::fprintf(stderr, "%s\n", error.what());
            child->mark_tree_read();
            continue;
        }
        const idstring name = movie->name;
        // Another file may replace a movie on purpose; within one file a
        // second movie of the name is a slip.
        if (!name.empty() && !named.insert(name).second)
            warn_data_value("GUI", **child, interned<"name">(),
                            "is named twice in this file; this later movie replaces the earlier one");
        movies_[name] = std::move(movie);
    }
    check.report(root);
}

gui::MovieDefinition* MovieLibrary::find(idstring name) const {
    const auto found = movies_.find(name);
    return found != movies_.end() ? found->second.get() : nullptr;
}

gui::MovieDefinition* MovieLibrary::find_or_warn(idstring name) const {
    gui::MovieDefinition* const found = find(name);
    if (found == nullptr)
        script::warn("GUI", "No movie \"" + name.text() + "\" in the movie files" +
                                did_you_mean(name.text(), movie_names()));
    return found;
}

std::vector<std::string_view> MovieLibrary::movie_names() const {
    std::vector<std::string_view> names;
    for (const auto& entry : movies_) names.push_back(entry.first.text());
    return names;
}

SimpleTexture* MovieLibrary::get_texture(idstring name) {
    const auto found = find_resource(textures_, name);
    if (found != textures_.end()) return found->second.get();
    const idstring filed = normalized_name(name);
    auto parser = std::make_unique<GeneralImageParser>(filed.text());
    parser->set_requester("the GUI's movies");
    auto texture = std::make_unique<SimpleTexture>(parser.get());
    SimpleTexture* made = texture.get();
    image_parsers_.push_back(std::move(parser));
    textures_[filed] = std::move(texture);
    // Filed first: an image the device cannot read leaves the texture in place, as a missing one does.
    if (RenderSystem* const render = RenderSystem::instance()) render->acquire_texture(made);
    return made;
}

bool MovieLibrary::has_texture(idstring name) const {
    return find_resource(textures_, name) != textures_.end();
}

Font* MovieLibrary::get_font(idstring name) {
    const auto found = find_resource(fonts_, name);
    if (found != fonts_.end()) return found->second;
    const idstring filed = normalized_name(name);
    Font* font = FontCache::instance().acquire(filed);
    fonts_[filed] = font;
    return font;
}

bool MovieLibrary::has_font(idstring name) const { return find_resource(fonts_, name) != fonts_.end(); }

idstring MovieLibrary::filed_font_name(idstring name) const {
    const auto found = find_resource(fonts_, name);
    return found != fonts_.end() ? found->first : idstring();
}

Font* HeldFont::hold(idstring name) {
    const idstring key = MovieLibrary::instance().filed_font_name(name);
    // Taken before the old one goes: the same font keeps a reference throughout.
    Font* const font = key.empty() ? nullptr : FontCache::instance().acquire(key);
    reset();
    key_ = key;
    font_ = font;
    return font;
}

void HeldFont::reset() {
    if (font_ == nullptr) return;
    font_ = nullptr;
    FontCache::instance().release(std::exchange(key_, idstring()));
}

std::vector<std::string_view> MovieLibrary::font_names() const {
    std::vector<std::string_view> names;
    for (const auto& [filed, font] : fonts_) names.push_back(filed.text());
    return names;
}

void MovieLibrary::clear_level_resources() {
    ++generation_;
    // Textures read from their parsers: they go first.
    textures_.clear();
    image_parsers_.clear();
    const std::map<idstring, Font*> held = std::move(fonts_);
    fonts_.clear();
    for (const auto& [filed, font] : held) FontCache::instance().release(filed);
}

}  // namespace kvr
