// The material manager: named materials read from material files
// (docs/materials.md), the textures they use, and handing them to models.
//
// A manager is made with the search path in which its textures' images are
// looked for (none: names are read as paths of their own) and the
// texture-database flag, which is kept but not consulted yet (the texture
// database does not make textures); the search path can be replaced, which
// changes where textures made afterwards look. It owns its materials, their
// textures and the image parsers behind them: the same image name (and
// kind) gives one texture, shared by every material that names it. A
// material of a name the manager holds already replaces it for lookups;
// the older one stays alive until clear, since models may still use it.
//
// apply_to_models gives every MaterialUser (material.h) of an object list
// the manager's material of each name it uses, refreshes it, and with the
// acquire flag hands the textures of those materials to the render device.
// Materials given so far are "in use": acquire_textures and
// release_textures act on their textures. clear releases the textures of
// every material from the device and deletes everything.
//
// There is also one global manager (instance), made empty on first use and
// kept to the end of the process.
//
// Failures: load answers false when the file cannot be read or parsed; a
// file that does not hold together throws kvr::ErrorWithCStack
// "[MaterialManager] <file>(<line>): ..." and adds nothing. Images are read
// when the device prepares a texture (general_image_parser.h). Main thread
// only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {

class ImageProducer;
class Material;
class PersistentObject;
class SearchPath;
class Texture;
class XMLNode;

class MaterialManager {
public:
    explicit MaterialManager(const SearchPath* search_path = nullptr, bool use_texture_database = false);
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;
    ~MaterialManager();

    // The global manager.
    static MaterialManager& instance();

    const SearchPath* search_path() const { return search_path_; }
    void set_search_path(const SearchPath* path) { search_path_ = path; }
    bool use_texture_database() const { return use_texture_database_; }

    // Reads the material file through the virtual file system; false when
    // it cannot be read.
    bool load(const std::string& file);
    // The materials of a `materials` element; `file` names it in errors.
    void read_materials(const XMLNode& root, const std::string& file);

    // The newest material of that name, or null.
    Material* material(script::idstring name) const;
    std::size_t material_count() const { return by_name_.size(); }
    // The names `material` finds, for messages.
    std::vector<std::string_view> material_names() const {
        std::vector<std::string_view> names;
        for (const auto& [name, material] : by_name_) names.push_back(name.text());
        return names;
    }

    void apply_to_models(const std::vector<PersistentObject*>& objects, bool acquire);
    void acquire_textures();
    void release_textures();
    // Releases every texture from the device, deletes every material,
    // texture and image parser.
    void clear();

    // The files read since the last clear, in order.
    const std::vector<std::string>& loaded_files() const { return files_; }
    const std::set<Material*>& in_use() const { return in_use_; }

private:
    // The shared texture of the image name and kind (cube or flat).
    Texture* texture(script::idstring image, bool cube);

    const SearchPath* search_path_;
    bool use_texture_database_;
    std::vector<std::unique_ptr<Material>> materials_;
    std::map<script::idstring, Material*> by_name_;
    std::set<Material*> in_use_;
    std::map<std::pair<script::idstring, bool>, std::unique_ptr<Texture>> textures_;
    std::vector<std::unique_ptr<ImageProducer>> producers_;
    std::vector<std::string> files_;
};

}  // namespace kvr
