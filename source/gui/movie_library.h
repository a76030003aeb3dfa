// The process-wide store of parsed movies, read from the GUI's XML files at
// start-up and kept for the whole run; workspaces find movies by their
// exact names.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "gui/movie_definition.h"

namespace kvr {

class MovieLibrary {
public:
    static MovieLibrary& instance();

    // One ".xml" file (the extension compared exactly), else every "*.xml"
    // file of the folder, in the order the file system lists them.
    void load_path(const std::string& path);
    // Files every "movie" child of a "gui" root under its name, replacing a
    // movie of that name. Unreadable files and other roots load nothing; a
    // movie that cannot be read is reported with its place and not filed.
    void load_file(const std::string& path);
    // Null when none; the name is compared as given.
    gui::MovieDefinition* find(script::idstring name) const;
    std::size_t movie_count() const { return movies_.size(); }
    void clear_movies() { movies_.clear(); }

private:
    std::map<script::idstring, std::unique_ptr<gui::MovieDefinition>> movies_;
};

}  // namespace kvr
