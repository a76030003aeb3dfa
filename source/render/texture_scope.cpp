#include "render/texture_scope.h"

#include "render/general_image_parser.h"
#include "render/render_system.h"
#include "render/texture.h"
#include "render/texture_db.h"

namespace kvr {

struct TextureScope::Entry {
    explicit Entry(const std::string& name, const SearchPath* path) : parser(name, path), texture(&parser) {
        texture.Texture::name = script::idstring(name);
    }
    // The texture goes first: it may still point at its parser.
    GeneralImageParser parser;
    SimpleTexture texture;
};

TextureScope::TextureScope(const SearchPath* search_path, bool use_texture_database)
    : search_path_(search_path), use_texture_database_(use_texture_database) {}

TextureScope::~TextureScope() = default;

Texture* TextureScope::create_texture(script::idstring name) {
    if (const auto found = textures_.find(name); found != textures_.end()) return &found->second->texture;
    if (const auto found = database_textures_.find(name); found != database_textures_.end())
        return found->second.get();
    if (TextureDB* database = use_texture_database_ ? TextureDB::instance() : nullptr) {
        if (std::shared_ptr<Texture> shared = database->find_texture(name)) {
            Texture* made = shared.get();
            database_textures_.emplace(name, std::move(shared));
            return made;
        }
    }
    auto entry = std::make_unique<Entry>(name.text(), search_path_);
    if (entry->parser.locate().empty()) return nullptr;
    Texture* made = &entry->texture;
    textures_.emplace(name, std::move(entry));
    if (RenderSystem* system = RenderSystem::instance()) system->acquire_texture(made);
    return made;
}

}  // namespace kvr
