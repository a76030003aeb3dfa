#include "render/d3d9/shader_library_manager.h"

#include <algorithm>

#include "render/render_device.h"
#include "script/object_factory.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace kvr::wd3d {

namespace {

constexpr std::uint32_t record_classes[] = {D3DShaderLibrary::class_id, D3DShader::class_id,
                                            D3DShaderPass::class_id};

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

}  // namespace

ShaderLibraryManager::ShaderLibraryManager(RenderDevice& device) : device_(device) {
    ObjectFactory& factory = ObjectFactory::instance();
    factory.register_factory(D3DShaderLibrary::class_id, &create_object<D3DShaderLibrary>);
    factory.register_factory(D3DShader::class_id, &create_object<D3DShader>);
    factory.register_factory(D3DShaderPass::class_id, &create_object<D3DShaderPass>);
}

ShaderLibraryManager::~ShaderLibraryManager() {
    ObjectFactory& factory = ObjectFactory::instance();
    for (std::uint32_t id : record_classes) factory.unregister_factory(id);
}

void ShaderLibraryManager::provide(const std::string& name, std::vector<script::idstring> shaders) {
    provided_[normalize_path(name)] = Library{std::move(shaders), nullptr};
}

void ShaderLibraryManager::provide(const std::string& name,
                                   std::shared_ptr<const ShaderLibraryFile> library) {
    if (!library) return;
    provided_[normalize_path(name)] = Library{library->shader_names(), std::move(library)};
}

void ShaderLibraryManager::load(const std::string& name) {
    const std::string key = normalize_path(name);
    if (is_loaded(key)) return;
    if (const auto found = provided_.find(key); found != provided_.end()) {
        loaded_.emplace_back(key, found->second);
    } else {
        Archive archive;
        if (VirtualFileSystem::exists()) archive = VirtualFileSystem::open_file(name + ".torvan", "r");
        if (archive.store() == nullptr)
            throw ErrorWithCStack("[ShaderLibraryManager] Cannot load shader library " + name);
        std::shared_ptr<const ShaderLibraryFile> file = read_shader_library(archive);
        loaded_.emplace_back(key, Library{file->shader_names(), file});
    }
    changed();
}

void ShaderLibraryManager::unload_library(const std::string& name) {
    const std::string key = normalize_path(name);
    const auto removed = std::erase_if(loaded_, [&](const auto& library) { return library.first == key; });
    if (removed != 0) changed();
}

void ShaderLibraryManager::changed() {
    ++version_;
    device_.bind_custom_render_methods();
}

bool ShaderLibraryManager::is_loaded(const std::string& name) const {
    const std::string key = normalize_path(name);
    return std::any_of(loaded_.begin(), loaded_.end(),
                       [&](const auto& library) { return library.first == key; });
}

std::int32_t ShaderLibraryManager::shader_index(script::idstring shader) const {
    std::int32_t index = 0;
    for (const auto& library : loaded_) {
        for (script::idstring name : library.second.names) {
            if (name == shader) return index;
            ++index;
        }
    }
    return -1;
}

const D3DShader* ShaderLibraryManager::shader_at(std::int32_t index) const {
    if (index < 0) return nullptr;
    for (const auto& library : loaded_) {
        const auto count = static_cast<std::int32_t>(library.second.names.size());
        if (index < count) {
            const ShaderLibraryFile* file = library.second.file.get();
            return file != nullptr ? file->library->shaders[static_cast<std::size_t>(index)] : nullptr;
        }
        index -= count;
    }
    return nullptr;
}

const D3DShader* ShaderLibraryManager::find_shader(std::string_view name) const {
    for (const auto& library : loaded_) {
        const ShaderLibraryFile* file = library.second.file.get();
        if (file == nullptr) continue;
        for (const D3DShader* shader : file->library->shaders) {
            if (shader != nullptr && same_name(shader->name().text(), name)) return shader;
        }
    }
    return nullptr;
}

}  // namespace kvr::wd3d
