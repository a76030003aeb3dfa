// The texture database: the texture sets of the textures folder, and the
// scopes that say which sets are loaded.
//
// Every folder under the textures folder that holds a "tdb_texture_set.xml"
// declares one texture set (docs/texture_sets.md). Scope files list sets by
// name (docs/texture_scopes.md): the static scope holds the sets kept for
// the whole run, the dynamic scope those a level adds and unload_dynamic_scope
// frees. A set is never in both.
//
// A set's texture is an image of the set's folder, or a region of an atlas
// page (an image of the set's folder that holds several textures, each at
// its UV offset and scale). find_texture makes the texture of a name that a
// set in scope lists on its first request: an image texture, or an
// AtlasSubTexture over the page, which it loads once for all its regions.
// Both are handed to the render system's device when made. Callers share
// them: a texture stays alive while a caller holds it, also after its set
// left the scope (unload_dynamic_scope drops only the database's hold).
//
// Files are read through the global virtual file system. The static scope
// file is the context settings' "static_texture_scope".
//
// The application makes the one TextureDB at start-up; a second live one is
// a programming error and ends the process. Main thread only.
//
// Failures throw kvr::ErrorWithCStack and apply nothing of the file or
// folder at fault: "[TextureDB] Name collision for texture set <name>",
// "[TextureDB] Set <name> is both dynamically and statically scoped",
// "[TextureDB] Unknown texture set <name> in <file>", "[TextureDB] Cannot
// read <file>", and "[TextureDB] <file>(<line>): ..." for a file that does
// not hold together (a region outside its page among them). find_texture
// throws what reading the image throws ("[ImageParser] ...").
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "render/atlas_sub_texture.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"

namespace kvr {

class Texture;
class XMLNode;

struct TextureEntry {
    script::idstring name;
    // Empty when the set gives none.
    script::idstring category;
    // The atlas page (an image of the set's folder) that holds the texture;
    // empty for a texture that is an image of its own.
    script::idstring page;
    // Its region of the page: offset and scale within [0, 1].
    AtlasEntry region;
};

struct TextureSet {
    script::idstring name;
    // The virtual folder of its "tdb_texture_set.xml", normalised.
    std::string folder;
    // Atlas regions after the set's own textures, each page's in order.
    std::vector<TextureEntry> textures;
};

// Reads one set file; throws "[TextureDB] ..." for one that does not hold
// together.
TextureSet parse_texture_set(const XMLNode& root, const std::string& file);
// The set names of a scope file, in order, each once.
std::vector<script::idstring> parse_texture_scope(const XMLNode& root, const std::string& file);

class TextureDB : public Singleton<TextureDB> {
public:
    static constexpr const char* set_file_name = "tdb_texture_set.xml";
    // How deep load looks below the textures folder.
    static constexpr int max_folder_depth = 16;

    TextureDB();
    ~TextureDB();

    // Adds the sets of every folder under `folder` (the folder included).
    void load(const std::string& folder);
    void load_static_scope(const std::string& file);
    void add_to_dynamic_scope(const std::string& file);
    // Frees the sets of the dynamic scope, and the textures made of them
    // that no caller holds.
    void unload_dynamic_scope();

    // The texture of the name from a set in scope (the static scope's sets
    // first), made on the first request; null when no set in scope lists
    // the name, or when the image it needs is not in the set's folder.
    std::shared_ptr<Texture> find_texture(script::idstring name);

    // The set of that name, or null.
    const TextureSet* find_set(script::idstring name) const;
    std::size_t set_count() const { return sets_.size(); }
    bool in_static_scope(script::idstring set) const { return static_scope_.count(set) != 0; }
    bool in_dynamic_scope(script::idstring set) const { return dynamic_scope_.count(set) != 0; }
    const std::set<script::idstring>& dynamic_scope() const { return dynamic_scope_; }

private:
    void collect_sets(const std::string& folder, int depth, std::vector<TextureSet>& found) const;
    // The checked set names of a scope file.
    std::vector<script::idstring> read_scope(const std::string& file) const;

    // The image of the set's folder as a texture; null when no file of
    // the name is there.
    std::shared_ptr<Texture> make_image(const TextureSet& set, script::idstring image);
    std::shared_ptr<Texture> make(const TextureSet& set, const TextureEntry& entry);

    std::map<script::idstring, TextureSet> sets_;
    std::set<script::idstring> static_scope_;
    std::set<script::idstring> dynamic_scope_;
    // Textures and pages made, by (set, name).
    std::map<std::pair<script::idstring, script::idstring>, std::shared_ptr<Texture>> textures_;
    std::map<std::pair<script::idstring, script::idstring>, std::shared_ptr<Texture>> pages_;
};

}  // namespace kvr
