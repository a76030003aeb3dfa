#include "render/material_manager.h"

#include <exception>

#include "xml/xml_parser.h"

namespace kvr {

MaterialManager& MaterialManager::instance() {
    static MaterialManager* const manager = new MaterialManager();
    return *manager;
}

bool MaterialManager::load(const std::string& file) {
    XMLParser parser;
    try {
        if (!parser.load_file(file)) return false;
    } catch (const std::exception&) {
        return false;
    }
    files_.push_back(file);
    return true;
}

void MaterialManager::clear() { files_.clear(); }

}  // namespace kvr
