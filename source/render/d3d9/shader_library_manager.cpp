#include "render/d3d9/shader_library_manager.h"

#include <algorithm>

#include "render/render_device.h"
#include "utility/files/path.h"
#include "utility/system/error.h"

namespace kvr::wd3d {

void ShaderLibraryManager::provide(const std::string& name, std::vector<script::idstring> shaders) {
    provided_[normalize_path(name)] = std::move(shaders);
}

void ShaderLibraryManager::load(const std::string& name) {
    const std::string key = normalize_path(name);
    if (is_loaded(key)) return;
    const auto found = provided_.find(key);
    if (found == provided_.end()) throw ErrorWithCStack("[ShaderLibraryManager] Cannot load shader library " + name);
    loaded_.emplace_back(key, found->second);
    device_.bind_custom_render_methods();
}

void ShaderLibraryManager::unload_library(const std::string& name) {
    const std::string key = normalize_path(name);
    const auto removed =
        std::erase_if(loaded_, [&](const auto& library) { return library.first == key; });
    if (removed != 0) device_.bind_custom_render_methods();
}

bool ShaderLibraryManager::is_loaded(const std::string& name) const {
    const std::string key = normalize_path(name);
    return std::any_of(loaded_.begin(), loaded_.end(), [&](const auto& library) { return library.first == key; });
}

std::int32_t ShaderLibraryManager::shader_index(script::idstring shader) const {
    std::int32_t index = 0;
    for (const auto& library : loaded_) {
        for (script::idstring name : library.second) {
            if (name == shader) return index;
            ++index;
        }
    }
    return -1;
}

}  // namespace kvr::wd3d
