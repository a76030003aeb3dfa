#include "render/material_manager.h"

#include <array>

#include "render/general_image_parser.h"
#include "render/material.h"
#include "render/render_system.h"
#include "render/texture.h"
#include "utility/objects/persistent_object.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

namespace {

using script::idstring;

const idstring tag_materials("materials");
const idstring tag_material("material");
const idstring tag_texture("texture");
const idstring attribute_channel("channel");
const idstring attribute_file("file");
const idstring attribute_cube("cube");
const idstring attribute_unique("unique");
const idstring attribute_render_template("render_template");

constexpr XMLFileReader material_reader("MaterialManager");

// A material as read, with the images of its channels still by name.
struct MaterialText {
    idstring name;
    bool unique = false;
    idstring render_template;
    std::array<std::pair<idstring, bool>, Material::channel_count> images{};
};

std::string at(const XMLNode& element, const std::string& file) {
    return file + "(" + std::to_string(element.line()) + "): ";
}

MaterialText read_material(const XMLNode& element, const std::string& file) {
    MaterialText text;
    text.name = material_reader.required_name(element, "material");
    element.read_bool(text.unique, attribute_unique);
    element.read_id(text.render_template, attribute_render_template);
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() != tag_texture) continue;
        idstring channel;
        child.read_id(channel, attribute_channel);
        const int index = Material::channel_index(channel);
        if (index < 0) material_reader.fail(at(child, file) + "unknown texture channel \"" + channel.text() + "\"");
        idstring image;
        child.read_id(image, attribute_file);
        if (image.empty()) material_reader.fail(at(child, file) + "texture without a file");
        bool cube = false;
        child.read_bool(cube, attribute_cube);
        text.images[static_cast<std::size_t>(index)] = {image, cube};
    }
    return text;
}

}  // namespace

MaterialManager::MaterialManager(const SearchPath* search_path, bool use_texture_database)
    : search_path_(search_path), use_texture_database_(use_texture_database) {}

MaterialManager::~MaterialManager() { clear(); }

MaterialManager& MaterialManager::instance() {
    static MaterialManager* const manager = new MaterialManager();
    return *manager;
}

bool MaterialManager::load(const std::string& file) {
    XMLParser parser;
    if (!XMLFileReader::try_load(parser, file)) return false;
    const XMLReadCheck check("MaterialManager");
    read_materials(parser.root, file);
    check.report(parser.root);
    files_.push_back(file);
    return true;
}

void MaterialManager::read_materials(const XMLNode& root, const std::string& file) {
    material_reader.expect_root(root, tag_materials, file, "material file");
    // Everything is checked before anything is added.
    std::vector<MaterialText> read;
    std::set<idstring> names;
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        if ((*it)->name_id() != tag_material) continue;
        read.push_back(read_material(**it, file));
        if (!names.insert(read.back().name).second)
            material_reader.fail(at(**it, file) + "material \"" + read.back().name.text() + "\" is defined twice");
    }
    for (const MaterialText& text : read) {
        auto material = std::make_unique<Material>(text.name);
        material->unique = text.unique;
        material->render_template = text.render_template;
        for (std::size_t i = 0; i < text.images.size(); ++i) {
            if (!text.images[i].first.empty())
                material->textures[i] = texture(text.images[i].first, text.images[i].second);
        }
        by_name_[text.name] = material.get();
        materials_.push_back(std::move(material));
    }
}

Texture* MaterialManager::texture(idstring image, bool cube) {
    auto& slot = textures_[{image, cube}];
    if (slot) return slot.get();
    if (cube) {
        std::array<ImageProducer*, CubicTexture::face_count> faces{};
        for (int i = 0; i < CubicTexture::face_count; ++i) {
            producers_.push_back(
                std::make_unique<GeneralImageParser>(image.text() + CubicTexture::face_suffixes[i], search_path_));
            faces[static_cast<std::size_t>(i)] = producers_.back().get();
        }
        slot = std::make_unique<CubicTexture>(faces);
    } else {
        producers_.push_back(std::make_unique<GeneralImageParser>(image.text(), search_path_));
        slot = std::make_unique<SimpleTexture>(producers_.back().get());
    }
    slot->name = image;
    return slot.get();
}

Material* MaterialManager::material(idstring name) const {
    const auto found = by_name_.find(name);
    return found != by_name_.end() ? found->second : nullptr;
}

void MaterialManager::apply_to_models(const std::vector<PersistentObject*>& objects, bool acquire) {
    RenderSystem* system = acquire ? RenderSystem::instance() : nullptr;
    for (PersistentObject* object : objects) {
        // MaterialUser is an interface without class id, so the class decides.
        auto* user = dynamic_cast<MaterialUser*>(object);
        if (user == nullptr) continue;
        for (Material*& entry : user->material_list()) {
            if (entry == nullptr) continue;
            Material* own = material(entry->name());
            if (own == nullptr) continue;
            entry = own;
            in_use_.insert(own);
            if (system == nullptr) continue;
            for (Texture* t : own->textures) {
                if (t != nullptr) system->acquire_texture(t);
            }
        }
        user->refresh_materials();
    }
}

void MaterialManager::acquire_textures() {
    RenderSystem* system = RenderSystem::instance();
    if (system == nullptr) return;
    for (Material* material : in_use_) {
        for (Texture* t : material->textures) {
            if (t != nullptr) system->acquire_texture(t);
        }
    }
}

void MaterialManager::release_textures() {
    RenderSystem* system = RenderSystem::instance();
    if (system == nullptr) return;
    for (Material* material : in_use_) {
        for (Texture* t : material->textures) {
            if (t != nullptr) system->release_texture(t);
        }
    }
}

void MaterialManager::clear() {
    in_use_.clear();
    by_name_.clear();
    materials_.clear();
    // Each texture tells the device as it goes.
    textures_.clear();
    producers_.clear();
    files_.clear();
}

}  // namespace kvr
