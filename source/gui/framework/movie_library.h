// The process-wide store of GUI content: the parsed movies, read from the
// GUI's XML files at start-up and kept for the whole run (workspaces find
// them by their exact names), and the GUI textures and fonts, made on first
// request and dropped at every level load.
//
// Holders keep what they take by name: the level load frees the textures
// and hands the fonts back, so a texture is taken again by its name once
// the generation moved, and a font is held by a reference of the holder's
// own (HeldFont).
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

#include <cstdint>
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

// A font of the library held by a reference of its holder's own in the font
// cache, which the level load's hand-back leaves standing: the font lives
// until the holder lets go of it (reset, another hold, its end).
class HeldFont {
public:
    HeldFont() = default;
    ~HeldFont() { reset(); }
    HeldFont(const HeldFont&) = delete;
    HeldFont& operator=(const HeldFont&) = delete;

    // Holds the library's font of the name, letting go of the one held
    // before; null, holding nothing, when the library has not fetched it.
    Font* hold(script::idstring name);
    void reset();
    Font* get() const { return font_; }

private:
    // The font cache's key: the name the library filed the font under.
    script::idstring key_;
    Font* font_ = nullptr;
};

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
    // The name the font of the name is filed under (the font cache's key);
    // empty when it is not filed.
    script::idstring filed_font_name(script::idstring name) const;
    // The names the fonts are filed under.
    std::vector<std::string_view> font_names() const;
    // The level load's: destroys the textures and their parsers and hands
    // every font back to the font cache, and moves the generation. Movies
    // stay.
    void clear_level_resources();
    // Moves whenever the textures and fonts are let go of: a holder that
    // took one by name takes it again by name once this moved.
    std::uint64_t generation() const { return generation_; }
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
    std::uint64_t generation_ = 1;
};

}  // namespace kvr
