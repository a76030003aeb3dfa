#include "render/render_layer.h"

#include <string>
#include <vector>

#include "utility/files/path.h"

namespace kvr {

std::uint32_t parse_clear_flags(std::string_view text) {
    std::vector<std::string> words;
    split_string(words, std::string(text), "|", false);
    std::uint32_t flags = 0;
    for (const std::string& word : words) {
        if (word == "surface") flags |= clear_surface;
        else if (word == "depth") flags |= clear_depth;
        else if (word == "stencil") flags |= clear_stencil;
    }
    return flags;
}

std::vector<RenderLayer> default_render_layers() {
    struct Default {
        const char* name;
        std::int32_t id;
        LayerSortMode sort;
    };
    static const Default defaults[] = {
        {"background", 0, LayerSortMode::none},
        {"ambient", 1, LayerSortMode::by_template},
        {"transparent", 2, LayerSortMode::back_to_front},
        {"overlay", 4, LayerSortMode::back_to_front},
        {"additive", 3, LayerSortMode::none},
    };
    std::vector<RenderLayer> layers;
    for (const Default& entry : defaults) {
        RenderLayer layer;
        layer.name = script::idstring(entry.name);
        layer.id = entry.id;
        layer.sort_mode = entry.sort;
        layers.push_back(layer);
    }
    return layers;
}

}  // namespace kvr
