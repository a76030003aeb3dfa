// The shader libraries of the Direct3D device, by name.
//
// The memory device compiles no shaders: a library is known by the names of
// the shaders it holds, which the loader of shader library files (or a test)
// provides. Loading a provided library appends its shaders to the table of
// loaded shaders, whose order gives the shader indexes that custom render
// methods record; every change makes the device bind the custom methods
// again.
//
// Library names compare like virtual paths (case and separators ignored).
// Failures: loading a library that was never provided throws
// kvr::ErrorWithCStack "[ShaderLibraryManager] Cannot load shader library
// <name>". Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {
class RenderDevice;
}

namespace kvr::wd3d {

class ShaderLibraryManager {
public:
    explicit ShaderLibraryManager(RenderDevice& device) : device_(device) {}

    // Makes a library of these shaders loadable under the name.
    void provide(const std::string& name, std::vector<script::idstring> shaders);
    // Loads the library; nothing when it is loaded.
    void load(const std::string& name);
    // Drops the loaded library of that name; nothing when none is loaded.
    void unload_library(const std::string& name);
    bool is_loaded(const std::string& name) const;

    // The shader's place among the shaders of the loaded libraries, in load
    // order; -1 when none of them has it.
    std::int32_t shader_index(script::idstring shader) const;

private:
    RenderDevice& device_;
    std::map<std::string, std::vector<script::idstring>> provided_;
    std::vector<std::pair<std::string, std::vector<script::idstring>>> loaded_;
};

}  // namespace kvr::wd3d
