#include "render/texture_db.h"

#include <algorithm>

#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {

namespace {

using script::idstring;

const idstring tag_texture_set("texture_set");
const idstring tag_texture_scope("texture_scope");
const idstring tag_texture("texture");
const idstring attribute_category("category");

constexpr XMLFileReader reader("TextureDB");

}  // namespace

TextureSet parse_texture_set(const XMLNode& root, const std::string& file) {
    reader.expect_root(root, tag_texture_set, file, "texture set");
    TextureSet set;
    set.name = reader.required_name(root, "texture set");
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        if ((*it)->name_id() != tag_texture) continue;
        TextureEntry entry;
        entry.name = reader.required_name(**it, "texture");
        (*it)->read_id(entry.category, attribute_category);
        set.textures.push_back(entry);
    }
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
        TextureSet set = parse_texture_set(parser.root, set_file);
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
    std::vector<idstring> names = parse_texture_scope(parser.root, file);
    for (idstring name : names) {
        if (sets_.count(name) == 0) reader.fail("Unknown texture set " + name.text() + " in " + file);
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

void TextureDB::unload_dynamic_scope() { dynamic_scope_.clear(); }

const TextureSet* TextureDB::find_set(idstring name) const {
    const auto found = sets_.find(name);
    return found == sets_.end() ? nullptr : &found->second;
}

}  // namespace kvr
