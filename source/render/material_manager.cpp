#include "render/material_manager.h"

#include "render/render_file_reader.h"
#include "xml/xml_parser.h"

namespace kvr {

MaterialManager& MaterialManager::instance() {
    static MaterialManager* const manager = new MaterialManager();
    return *manager;
}

bool MaterialManager::load(const std::string& file) {
    XMLParser parser;
    if (!RenderFileReader::try_load(parser, file)) return false;
    files_.push_back(file);
    return true;
}

void MaterialManager::clear() { files_.clear(); }

}  // namespace kvr
