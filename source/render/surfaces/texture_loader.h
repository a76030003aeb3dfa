// Textures made by name for a landscape's material channels: one image
// parser (and, for a cube, six) and one texture per name and kind, found
// over the owner's search path and shared by every channel that names them.
//
// Ownership: the loader owns its textures and parsers; the search path is
// the owner's and must outlive it. Textures are read when the device
// prepares them (general_image_parser.h). Main thread only.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {

class ImageProducer;
class SearchPath;
class Texture;

class TextureLoader {
public:
    enum class Kind { plain, cube, volume };

    explicit TextureLoader(const SearchPath* search_path);
    TextureLoader(const TextureLoader&) = delete;
    TextureLoader& operator=(const TextureLoader&) = delete;
    ~TextureLoader();

    // The texture of the name and kind; null when its image (every face of
    // a cube) cannot be found, and for volumes, which the engine does not
    // draw.
    Texture* create_texture(script::idstring name, Kind kind);

private:
    const SearchPath* search_path_;
    std::vector<std::unique_ptr<ImageProducer>> producers_;
    std::map<std::pair<script::idstring, Kind>, std::unique_ptr<Texture>> textures_;
};

}  // namespace kvr
