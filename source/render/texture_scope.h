// A texture scope: textures made by image name from one search path, owned
// by the scope and deleted with it (the render device is told first, as
// every texture's destruction does).
//
// create_texture asks the texture database first when the scope was made
// to use it: a name a set in scope lists gives the database's texture (an
// atlas page's region, possibly), which the scope holds as long as it
// lives; any other name gives the folder's image file. A name whose image
// file is in none of the path's folders gives null: a scope never stands
// the checker board in for a missing file. The search path is the owner's
// and must outlive the scope. Main thread only; create_texture throws what
// reading the image throws ("[ImageParser] ...").
#pragma once

#include <map>
#include <memory>

#include "utility/text/idstring.h"

namespace kvr {

class GeneralImageParser;
class SearchPath;
class Texture;

class TextureScope {
public:
    TextureScope(const SearchPath* search_path, bool use_texture_database);
    ~TextureScope();
    TextureScope(const TextureScope&) = delete;
    TextureScope& operator=(const TextureScope&) = delete;

    // The scope's texture of the image name (the same one when asked
    // again), handed to the render system's device at once; null when
    // neither the database nor an image file has the name.
    Texture* create_texture(script::idstring name);
    std::size_t size() const { return textures_.size() + database_textures_.size(); }
    bool use_texture_database() const { return use_texture_database_; }

private:
    struct Entry;
    const SearchPath* search_path_;
    bool use_texture_database_;
    std::map<script::idstring, std::unique_ptr<Entry>> textures_;
    std::map<script::idstring, std::shared_ptr<Texture>> database_textures_;
};

}  // namespace kvr
