#include "render/surfaces/texture_loader.h"

#include <array>
#include <string>

#include "render/general_image_parser.h"
#include "render/texture.h"

namespace kvr {

TextureLoader::TextureLoader(const SearchPath* search_path) : search_path_(search_path) {}

TextureLoader::~TextureLoader() {
    // Textures first: they point at the parsers.
    textures_.clear();
}

Texture* TextureLoader::create_texture(script::idstring name, Kind kind) {
    const auto key = std::make_pair(name, kind);
    if (const auto found = textures_.find(key); found != textures_.end()) return found->second.get();
    if (kind == Kind::volume) return nullptr;

    std::unique_ptr<Texture> texture;
    if (kind == Kind::cube) {
        std::array<std::unique_ptr<GeneralImageParser>, CubicTexture::face_count> parsers;
        std::array<ImageProducer*, CubicTexture::face_count> faces{};
        for (int i = 0; i < CubicTexture::face_count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            parsers[at] = std::make_unique<GeneralImageParser>(name.text() + CubicTexture::face_suffixes[i],
                                                               search_path_);
            if (parsers[at]->locate().empty()) return nullptr;
            faces[at] = parsers[at].get();
        }
        for (auto& parser : parsers) producers_.push_back(std::move(parser));
        texture = std::make_unique<CubicTexture>(faces);
    } else {
        auto parser = std::make_unique<GeneralImageParser>(name.text(), search_path_);
        if (parser->locate().empty()) return nullptr;
        texture = std::make_unique<SimpleTexture>(parser.get());
        producers_.push_back(std::move(parser));
    }
    texture->name = name;
    Texture* made = texture.get();
    textures_.emplace(key, std::move(texture));
    return made;
}

}  // namespace kvr
