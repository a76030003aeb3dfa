// The shader libraries of the Direct3D device, by name.
//
// A library is loaded by name: one that code provided under that name (the
// engine's own library, or a test's), else the shader-library archive
// "<name>.torvan" read through the virtual file system (shader_library.h).
// Loading appends the library's shaders to the table of loaded shaders,
// whose order gives the shader indexes that custom render methods record;
// every change makes the device bind the custom methods again and raises
// `version`. A library provided by its shader names alone (tests of the
// memory device) has no passes to draw with.
//
// While the manager exists, the current object factory
// (script/object_factory.h) makes the three shader-library classes, so
// that other archives may hold them.
//
// Library names compare like virtual paths (case and separators ignored).
// Failures: a library neither provided nor readable throws
// kvr::ErrorWithCStack "[ShaderLibraryManager] Cannot load shader library
// <name>"; an archive that does not read passes its error on; either way
// nothing is loaded. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/d3d9/shader_library.h"
#include "utility/text/idstring.h"

namespace kvr {
class RenderDevice;
}

namespace kvr::wd3d {

class ShaderLibraryManager {
public:
    explicit ShaderLibraryManager(RenderDevice& device);
    ShaderLibraryManager(const ShaderLibraryManager&) = delete;
    ShaderLibraryManager& operator=(const ShaderLibraryManager&) = delete;
    ~ShaderLibraryManager();

    // Makes a library of these shaders loadable under the name.
    void provide(const std::string& name, std::vector<script::idstring> shaders);
    void provide(const std::string& name, std::shared_ptr<const ShaderLibraryFile> library);
    // Loads the library; nothing when it is loaded.
    void load(const std::string& name);
    // Drops the loaded library of that name; nothing when none is loaded.
    void unload_library(const std::string& name);
    bool is_loaded(const std::string& name) const;

    // The shader's place among the shaders of the loaded libraries, in load
    // order; -1 when none of them has it.
    std::int32_t shader_index(script::idstring shader) const;
    // The shader at that place; null past the end or without passes.
    const D3DShader* shader_at(std::int32_t index) const;
    // The first loaded shader of that name, case ignored; null for none.
    const D3DShader* find_shader(std::string_view name) const;
    // Raised by every load and unload.
    std::uint32_t version() const { return version_; }

private:
    struct Library {
        std::vector<script::idstring> names;
        // Null for a library of names alone.
        std::shared_ptr<const ShaderLibraryFile> file;
    };

    void changed();

    RenderDevice& device_;
    std::map<std::string, Library> provided_;
    std::vector<std::pair<std::string, Library>> loaded_;
    std::uint32_t version_ = 0;
};

}  // namespace kvr::wd3d
