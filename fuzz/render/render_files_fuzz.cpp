// Any bytes that parse as XML go through every reader of the render core's
// own file formats (render templates, render layers, texture sets and
// scopes, the video texture pool, materials): each reads the document or raises its
// component's error, and never crashes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "render/material_manager.h"
#include "render/render_layer_setup.h"
#include "render/render_method_library.h"
#include "render/texture_db.h"
#include "render/video_texture_pool.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace {

template <class Read>
void read_or_refuse(Read&& read) {
    try {
        read();
    } catch (const kvr::ErrorWithCStack&) {
    }
}

}  // namespace

namespace fuzz::render_files {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::XMLParser document;
    bool parsed = false;
    try {
        parsed = document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const kvr::ErrorWithCStack&) {
        return 0;
    }
    if (!parsed) return 0;
    const kvr::XMLNode& root = document.root;
    read_or_refuse([&] { kvr::parse_render_templates(root, "fuzz.xml"); });
    read_or_refuse([&] { kvr::parse_render_layers(root, "fuzz.xml"); });
    read_or_refuse([&] { kvr::parse_texture_set(root, "fuzz.xml"); });
    read_or_refuse([&] { kvr::parse_texture_scope(root, "fuzz.xml"); });
    read_or_refuse([&] { kvr::parse_video_texture_pool(root, "fuzz.xml"); });
    read_or_refuse([&] {
        kvr::MaterialManager materials;
        materials.read_materials(root, "fuzz.xml");
    });
    return 0;
}

}  // namespace fuzz::render_files
