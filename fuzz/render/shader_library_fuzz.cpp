// Any bytes read as a ".torvan" shader library. The reader either refuses
// the archive with a runtime error (the archive's range error, the reference
// map's errors, "[ShaderLibraryManager] ...") or gives a library; a library
// read is written again and reads back with the same shaders and sources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "render/d3d9/shader_library.h"
#include "utility/files/Archive.h"

namespace {

Archive archive_of(const void* data, std::size_t size) {
    auto* store = new kvr::MemoryDataStore;
    if (size != 0) store->write(0, data, static_cast<std::uint32_t>(size));
    return Archive("fuzz.torvan", store, 0, static_cast<std::int64_t>(size), false);
}

// The shaders' names and their passes' sources, as one text.
std::string shader_library_text(const kvr::wd3d::ShaderLibraryFile& file) {
    std::string text;
    for (const kvr::wd3d::D3DShader* shader : file.library->shaders) {
        text += shader == nullptr ? std::string("-") : shader->name().text();
        if (shader == nullptr) continue;
        for (const kvr::wd3d::D3DShaderPass* pass : shader->passes) {
            if (pass != nullptr) text += "|" + pass->vertex_source + "|" + pass->fragment_source;
        }
        text += "\n";
    }
    return text;
}

}  // namespace

namespace fuzz::shader_library {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<kvr::wd3d::ShaderLibraryFile> file;
    try {
        Archive in = archive_of(data, size);
        file = kvr::wd3d::read_shader_library(in);
    } catch (const std::runtime_error&) {
        return 0;
    }
    Archive out("fuzz.torvan", new kvr::MemoryDataStore, 0, 0, true);
    kvr::wd3d::write_shader_library(out, *file->library);
    std::string bytes(static_cast<std::size_t>(out.size()), '\0');
    out.set_position(0, 0);
    out.checked_read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Archive again = archive_of(bytes.data(), bytes.size());
    const auto back = kvr::wd3d::read_shader_library(again);
    if (shader_library_text(*back) != shader_library_text(*file)) std::abort();
    return 0;
}

}  // namespace fuzz::shader_library
