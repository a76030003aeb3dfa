// What the light-gathering benchmarks share: a lit or emitting square panel,
// and the drawing device with the radiosity shaders, templates and effects
// (from TORVAN_RADIOSITY_SHADERS) in a data folder of its own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/shader_library.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"

namespace kvr::radiosity_bench {

inline const std::filesystem::path shaders = TORVAN_RADIOSITY_SHADERS;

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The engine's libraries up to the render models, started once a process.
inline void start_once() {
    static const bool started = (start_up<StartUpLibrary::render_model>(), true);
    (void)started;
}

// A square of the side at the height, facing up or down, its lightmap
// coordinates over [0, 1]: position, normal, coordinates per corner.
inline std::array<float, 32> panel_corners(float side, float height, bool up) {
    const float n = up ? 1.0f : -1.0f;
    const float s = side;
    return {0, 0, height, 0, 0, n, 0, 0, s, 0, height, 0, 0, n, 1, 0,
            s, s, height, 0, 0, n, 1, 1, 0, s, height, 0, 0, n, 0, 1};
}
inline std::vector<std::uint16_t> panel_triangles(bool up) {
    return up ? std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3} : std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2};
}

struct Panel {
    Panel(float side, float height, bool up) {
        const auto corners = panel_corners(side, height, up);
        vertices.set_vertices({{StreamFormat::float3, StreamUsage::position},
                               {StreamFormat::float3, StreamUsage::normal},
                               {StreamFormat::float2, StreamUsage::texcoord0}},
                              4, corners.data());
        indices.set_indices(3, panel_triangles(up));
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&vertices};
        atom.indices = &indices;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        model.set_render_groups({atom}, {nullptr});
        BoundingVolume volume;
        volume.min = {0.0f, 0.0f, height};
        volume.max = {side, side, height};
        volume.radius = side;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        model.set_bounding_volume(volume);
        model.update_world_transform();
    }
    InterleavedArchiveGP vertices;
    TopologyArchiveIP indices;
    Model model;
};

// The device on a 64 x 64 offscreen card, its folder under the temporary
// directory by the name given; `ready` is false without a card.
struct Card {
    explicit Card(const char* folder_name) : folder(std::filesystem::temp_directory_path() / folder_name) {
        start_once();
        std::filesystem::create_directories(folder);
        for (const char* name : {"radiosity_templates.xml", "radiosity_effects.xml"})
            std::filesystem::copy_file(shaders / name, folder / name,
                                       std::filesystem::copy_options::overwrite_existing);
        write_library();
        files.mount_disk("/", folder.string() + "/");
        system.set_device(&device);
        RenderMethodLibrary::instance().load_render_templates("radiosity_templates.xml");
        parameters.set_resolution(64, 64);
        parameters.set_windowed(true);
        device.set_drawing(true);
        ready = device.set_mode(parameters);
        if (ready) device.load_shader_library("radiosity");
    }
    ~Card() {
        RenderMethodLibrary::instance().unload_render_templates("radiosity_templates.xml");
        system.set_device(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // Every "NAME.vert" with its "NAME.frag" as the shader NAME of the
    // library "radiosity".
    void write_library() {
        std::vector<std::unique_ptr<wd3d::D3DShaderPass>> passes;
        std::vector<std::unique_ptr<wd3d::D3DShader>> list;
        wd3d::D3DShaderLibrary library;
        library.set_name(script::idstring("radiosity"));
        for (const auto& entry : std::filesystem::directory_iterator(shaders)) {
            if (entry.path().extension() != ".vert") continue;
            auto& pass = passes.emplace_back(std::make_unique<wd3d::D3DShaderPass>());
            pass->vertex_source = file_text(entry.path());
            pass->fragment_source = file_text(std::filesystem::path(entry.path()).replace_extension(".frag"));
            auto& shader = list.emplace_back(std::make_unique<wd3d::D3DShader>());
            shader->set_name(script::idstring(entry.path().stem().string()));
            shader->passes = {pass.get()};
            library.shaders.push_back(shader.get());
        }
        Archive out("radiosity.torvan", new MemoryDataStore, 0, 0, true);
        wd3d::write_shader_library(out, library);
        const auto* store = static_cast<const MemoryDataStore*>(out.store());
        std::ofstream file(folder / "radiosity.torvan", std::ios::binary);
        file.write(reinterpret_cast<const char*>(store->data()), static_cast<std::streamsize>(out.size()));
    }

    std::filesystem::path folder;
    VirtualFileSystem files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    wd3d::D3DRenderDeviceParameters parameters;
    bool ready = false;
};

}  // namespace kvr::radiosity_bench
