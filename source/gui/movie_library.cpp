#include "gui/movie_library.h"

#include <cstdio>
#include <vector>

#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr {

using script::idstring;

MovieLibrary& MovieLibrary::instance() {
    static MovieLibrary* const library = new MovieLibrary;
    return *library;
}

void MovieLibrary::load_path(const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0) {
        load_file(path);
        return;
    }
    const std::string folder = normalize_path(path, true, true);
    std::vector<std::string> names;
    VirtualFileSystem::instance().list(names, path, "*.xml", false);
    for (const std::string& name : names) load_file(folder + name);
}

void MovieLibrary::load_file(const std::string& path) {
    struct RethrowOff {
        bool was = xml_rethrow_enabled();
        RethrowOff() { set_xml_rethrow(false); }
        ~RethrowOff() { set_xml_rethrow(was); }
    } rethrow_off;
    XMLParser document;
    if (!document.load_file(path) || document.root.name_id() != idstring("gui")) return;
    const XMLNode& root = document.root;
    for (auto child = root.children_begin(XMLNode::element); child != root.children_end(); ++child) {
        if (child->name_id() != idstring("movie")) continue;
        auto movie = std::make_unique<gui::MovieDefinition>();
        try {
            movie->parse(**child);
        } catch (const ErrorWithCStack& error) {
            // Half a movie would play wrongly: leave it out, and keep any movie of that name.
            std::fprintf(stderr, "%s\n", error.what());
            continue;
        }
        const idstring name = movie->name;
        movies_[name] = std::move(movie);
    }
}

gui::MovieDefinition* MovieLibrary::find(idstring name) const {
    const auto found = movies_.find(name);
    return found != movies_.end() ? found->second.get() : nullptr;
}

}  // namespace kvr
