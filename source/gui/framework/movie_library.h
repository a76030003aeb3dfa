// The process-wide store of GUI content: the parsed movies, read from the
// GUI's XML files at start-up and kept for the whole run (workspaces find
// them by their exact names), and the GUI textures and fonts, made on first
// request and dropped at every level load.
//
// Textures and fonts are filed under their normalised names (normalize_path:
// '/' and '\' one separator, lower case, no leading or trailing one), so two
// ways of writing one path share one resource. The library owns its movies,
// textures and their image parsers; the fonts belong to the font cache
// (FontCache::instance), of which the library holds one reference per font.
// The movie definitions' resource fetchers (MovieResources) fetch through
// get_texture and get_font unless a caller replaces them.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/framework/movie_definition.h"
#include "xml/data_mistakes.h"

namespace kvr {

class Font;
class GeneralImageParser;
class SimpleTexture;

class MovieLibrary {
public:
    static MovieLibrary& instance();

    // One ".xml" file (the extension compared exactly), else every "*.xml"
    // file of the folder, in the order the file system lists them. A file or
    // folder that is not there loads nothing and is said, at the place that
    // named it (the context file's line) when one is given; a folder that
    // cannot be listed raises the file system's error.
    void load_path(const std::string& path, const DataPlace& named_at = {});
    // Files every "movie" child of a "gui" root under its name, replacing a
    // movie of that name. Other roots load nothing; a file that is missing or
    // does not parse loads nothing and says why, with its file and line
    // (script::warn, "[GUI]"); a movie whose reel is too long to hold, or that
    // takes the file past its budget (gui::MovieBudget, one for the file), is
    // reported with its place and not filed. A trigger script that does not
    // compile raises the compiler's error, leaving the movies filed before it.
    void load_file(const std::string& path);
    // Null when none; the name is compared as given.
    gui::MovieDefinition* find(script::idstring name) const;
    // find, for a name a script asked for: none also says so, with the
    // script's line ("[GUI] ... No movie ...").
    gui::MovieDefinition* find_or_warn(script::idstring name) const;
    // The names of the movies filed, for the nearest to a slip.
    std::vector<std::string_view> movie_names() const;
    std::size_t movie_count() const { return movies_.size(); }
    void clear_movies() { movies_.clear(); }

    // The texture of the path, made on first request and handed to the
    // render system. A missing file still makes a texture (the image
    // parser's fallback); an image that cannot be read raises the parser's
    // error when the device prepares it, and the texture stays filed.
    SimpleTexture* get_texture(script::idstring name);
    // Whether a texture is filed under the name or its normalised name;
    // loads nothing.
    bool has_texture(script::idstring name) const;
    // The font of the name from the font cache, fetched on first request.
    // Throws what the font cache throws (a missing glyph file), filing
    // nothing.
    Font* get_font(script::idstring name);
    bool has_font(script::idstring name) const;
    // The names the fonts are filed under.
    std::vector<std::string_view> font_names() const;
    // The level load's: destroys the textures and their parsers and hands
    // every font back to the font cache. Movies stay.
    void clear_level_resources();
    std::size_t texture_count() const { return textures_.size(); }
    std::size_t font_count() const { return fonts_.size(); }

private:
    MovieLibrary() = default;
    ~MovieLibrary();

    std::map<script::idstring, std::unique_ptr<SimpleTexture>> textures_;
    std::map<script::idstring, Font*> fonts_;
    // The parser of each texture, in the order the textures were made.
    std::vector<std::unique_ptr<GeneralImageParser>> image_parsers_;
    std::map<script::idstring, std::unique_ptr<gui::MovieDefinition>> movies_;
};

}  // namespace kvr
