#include "render/texture_db.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "render/general_image_parser.h"
#include "render/render_system.h"
#include "render/search_path.h"
#include "render/texture.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

namespace {

using script::idstring;

const idstring tag_texture_set("texture_set");
const idstring tag_texture_scope("texture_scope");
const idstring tag_texture("texture");
const idstring tag_atlas("atlas");
const idstring attribute_category("category");
const idstring attribute_uv_offset("uv_offset");
const idstring attribute_uv_scale("uv_scale");

constexpr XMLFileReader reader("TextureDB");

// A region reaching past its page would sample its neighbours' texels (or
// none); a hair of rounding in a written file is let through.
constexpr float page_tolerance = 1e-4f;

bool on_page(float offset, float scale) {
    return std::isfinite(offset) && std::isfinite(scale) && scale > 0.0f && offset >= -page_tolerance &&
           offset + scale <= 1.0f + page_tolerance;
}

TextureEntry read_texture(const XMLNode& node) {
    TextureEntry entry;
    entry.name = reader.required_name(node, "texture");
    node.read_id(entry.category, attribute_category);
    return entry;
}

// A texture that is an image of the set's folder (a page, or one of its own).
struct TextureImage {
    TextureImage(const std::string& name, const std::string& folder) : parser(name, &path), texture(&parser) {
        path.add_directory(folder);
        texture.Texture::name = idstring(name);
    }
    SearchPath path;
    // The texture goes first: it may still point at its parser.
    GeneralImageParser parser;
    SimpleTexture texture;
};

// A region, which keeps its page alive.
struct PageRegion {
    PageRegion(idstring name, std::shared_ptr<Texture> held, const AtlasEntry& entry)
        : page(std::move(held)), texture(name, page.get(), entry) {}
    std::shared_ptr<Texture> page;
    AtlasSubTexture texture;
};

}  // namespace

TextureSet parse_texture_set(const XMLNode& root, const std::string& file) {
    reader.expect_root(root, tag_texture_set, file, "texture set");
    TextureSet set;
    set.name = reader.required_name(root, "texture set");
    std::vector<TextureEntry> regions;
    // A name given twice: the set's plain textures come before its atlas
    // regions, and the first of a name is the one found.
    std::map<idstring, bool> named;  // name -> given as a plain texture
    const auto say_twice = [&named](const XMLNode& node, idstring name, bool plain) {
        const auto [earlier, first] = named.emplace(name, plain);
        if (first) return;
        warn_data_place("TextureDB", data_element_place(node),
                        plain && !earlier->second
                            ? "is named twice in the texture set; it is used in place of "
                              "the atlas region named so"
                            : "is named twice in the texture set; the first is kept");
        earlier->second = earlier->second || plain;
    };
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() == tag_texture) {
            set.textures.push_back(read_texture(child));
            say_twice(child, set.textures.back().name, true);
        }
        if (child.name_id() != tag_atlas) continue;
        const idstring page = reader.required_name(child, "atlas");
        for (auto region = child.children_begin(XMLNode::element); region != child.children_end(); ++region) {
            const XMLNode& node = **region;
            if (node.name_id() != tag_texture) continue;
            TextureEntry entry = read_texture(node);
            say_twice(node, entry.name, false);
            entry.page = page;
            Vector2& offset = entry.region.uv_offset;
            Vector2& scale = entry.region.uv_scale;
            node.read_vector2(offset.x, offset.y, attribute_uv_offset);
            node.read_vector2(scale.x, scale.y, attribute_uv_scale);
            if (!on_page(offset.x, scale.x) || !on_page(offset.y, scale.y))
                reader.fail(node.location_text() + ": texture " + entry.name.text() +
                            " does not lie on its page (uv_offset and uv_offset + uv_scale within 0 to 1, "
                            "uv_scale above 0)");
            regions.push_back(entry);
        }
    }
    set.textures.insert(set.textures.end(), regions.begin(), regions.end());
    return set;
}

std::vector<idstring> parse_texture_scope(const XMLNode& root, const std::string& file) {
    reader.expect_root(root, tag_texture_scope, file, "texture scope");
    std::vector<idstring> names;
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        if ((*it)->name_id() != tag_texture_set) continue;
        const idstring name = reader.required_name(**it, "texture set");
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

void TextureDB::collect_sets(const std::string& folder, int depth, std::vector<TextureSet>& found) const {
    const std::string set_file = join_path(folder, set_file_name);
    if (VirtualFileSystem::instance().exists(set_file)) {
        XMLParser parser;
        reader.load(parser, set_file, "");
        const XMLReadCheck check("TextureDB");
        TextureSet set = parse_texture_set(parser.root, set_file);
        check.report(parser.root);
        set.folder = normalize_path(folder, true);
        found.push_back(std::move(set));
    }
    if (depth >= max_folder_depth) return;
    std::vector<std::string> folders;
    VirtualFileSystem::list_files(folders, folder, "*", true);
    for (const std::string& name : folders) collect_sets(join_path(folder, name), depth + 1, found);
}

void TextureDB::load(const std::string& folder) {
    std::vector<TextureSet> found;
    collect_sets(folder, 0, found);
    std::set<idstring> names;
    for (const TextureSet& set : found) {
        if (sets_.count(set.name) != 0 || !names.insert(set.name).second)
            reader.fail("Name collision for texture set " + set.name.text());
    }
    for (TextureSet& set : found) sets_.emplace(set.name, std::move(set));
}

std::vector<idstring> TextureDB::read_scope(const std::string& file) const {
    XMLParser parser;
    reader.load(parser, file, "");
    const XMLReadCheck check("TextureDB");
    std::vector<idstring> names = parse_texture_scope(parser.root, file);
    check.report(parser.root);
    for (auto it = parser.root.children_begin(XMLNode::element); it != parser.root.children_end(); ++it) {
        if ((*it)->name_id() != tag_texture_set) continue;
        const idstring name = (*it)->parameter_id(idstring("name"), idstring());
        if (sets_.count(name) != 0) continue;
        std::vector<std::string_view> known;
        for (const auto& [set, texture_set] : sets_) known.push_back(set.text());
        reader.fail("Unknown texture set " + name.text() + did_you_mean(name.text(), known) +
                    data_origin(data_value_place(**it, idstring("name"))));
    }
    return names;
}

void TextureDB::load_static_scope(const std::string& file) {
    const std::vector<idstring> names = read_scope(file);
    for (idstring name : names) {
        if (in_dynamic_scope(name)) reader.fail("Set " + name.text() + " is both dynamically and statically scoped");
    }
    static_scope_.insert(names.begin(), names.end());
}

void TextureDB::add_to_dynamic_scope(const std::string& file) {
    const std::vector<idstring> names = read_scope(file);
    for (idstring name : names) {
        if (in_static_scope(name)) reader.fail("Set " + name.text() + " is both dynamically and statically scoped");
    }
    dynamic_scope_.insert(names.begin(), names.end());
}

TextureDB::TextureDB() = default;

TextureDB::~TextureDB() = default;

void TextureDB::unload_dynamic_scope() {
    for (auto* made : {&textures_, &pages_}) {
        std::erase_if(*made, [this](const auto& item) { return in_dynamic_scope(item.first.first); });
    }
    dynamic_scope_.clear();
}

std::shared_ptr<Texture> TextureDB::find_texture(idstring name) {
    for (const std::set<idstring>* scope : {&static_scope_, &dynamic_scope_}) {
        for (idstring set_name : *scope) {
            const TextureSet* set = find_set(set_name);
            if (set == nullptr) continue;
            for (const TextureEntry& entry : set->textures) {
                if (entry.name != name) continue;
                if (const auto made = textures_.find({set_name, name}); made != textures_.end())
                    return made->second;
                std::shared_ptr<Texture> texture = make(*set, entry);
                if (texture) textures_[{set_name, name}] = texture;
                return texture;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<Texture> TextureDB::make_image(const TextureSet& set, idstring image) {
    auto made = std::make_shared<TextureImage>(image.text(), set.folder);
    if (made->parser.locate().empty()) return nullptr;
    std::shared_ptr<Texture> texture(made, &made->texture);
    if (RenderSystem* system = RenderSystem::instance()) system->acquire_texture(texture.get());
    return texture;
}

std::shared_ptr<Texture> TextureDB::make(const TextureSet& set, const TextureEntry& entry) {
    if (entry.page.empty()) {
        std::shared_ptr<Texture> texture = make_image(set, entry.name);
        if (texture) texture->category = entry.category;
        return texture;
    }
    std::shared_ptr<Texture>& page = pages_[{set.name, entry.page}];
    if (!page) page = make_image(set, entry.page);
    if (!page) {
        pages_.erase({set.name, entry.page});
        return nullptr;
    }
    auto made = std::make_shared<PageRegion>(entry.name, page, entry.region);
    made->texture.category = entry.category;
    std::shared_ptr<Texture> texture(made, &made->texture);
    if (RenderSystem* system = RenderSystem::instance()) system->acquire_texture(texture.get());
    return texture;
}

const TextureSet* TextureDB::find_set(idstring name) const {
    const auto found = sets_.find(name);
    return found == sets_.end() ? nullptr : &found->second;
}

}  // namespace kvr
