// Light gathering on the card (Mesa's llvmpipe, offscreen): render_patch
// over the patches of a floor under an emitting panel, bounce 0, with the
// hemicube at resolution 16 and the shaders of demo/data/shader/
// radiosity. Reported per patch; the time should grow linearly with the
// patch count (100 against 1,000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/shader_library.h"
#include "render/lighting/radiosity_generator.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"

namespace {

using namespace kvr;
using script::idstring;

const std::filesystem::path shaders = TORVAN_RADIOSITY_SHADERS;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A square of the size at the height, facing up or down, its lightmap
// coordinates over [0, 1].
struct Panel {
    Panel(float size, float height, bool up) {
        const float n = up ? 1.0f : -1.0f;
        const float corners[4][8] = {{0, 0, height, 0, 0, n, 0, 0},
                                     {size, 0, height, 0, 0, n, 1, 0},
                                     {size, size, height, 0, 0, n, 1, 1},
                                     {0, size, height, 0, 0, n, 0, 1}};
        vertices.set_vertices({{StreamFormat::float3, StreamUsage::position},
                               {StreamFormat::float3, StreamUsage::normal},
                               {StreamFormat::float2, StreamUsage::texcoord0}},
                              4, corners);
        indices.set_indices(3, up ? std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}
                                  : std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2});
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&vertices};
        atom.indices = &indices;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        model.set_render_groups({atom}, {nullptr});
        BoundingVolume volume;
        volume.min = {0.0f, 0.0f, height};
        volume.max = {size, size, height};
        volume.radius = size;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        model.set_bounding_volume(volume);
        model.update_world_transform();
    }
    InterleavedArchiveGP vertices;
    TopologyArchiveIP indices;
    Model model;
};

struct Started {
    Started() { start_up<StartUpLibrary::render_model>(); }
};

// The device, its data folder and the shaders, made once.
struct Card : Started {
    Card() {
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
    void write_library() {
        std::vector<std::unique_ptr<wd3d::D3DShaderPass>> passes;
        std::vector<std::unique_ptr<wd3d::D3DShader>> list;
        wd3d::D3DShaderLibrary library;
        library.set_name(idstring("radiosity"));
        for (const auto& entry : std::filesystem::directory_iterator(shaders)) {
            if (entry.path().extension() != ".vert") continue;
            auto& pass = passes.emplace_back(std::make_unique<wd3d::D3DShaderPass>());
            pass->vertex_source = file_text(entry.path());
            pass->fragment_source = file_text(std::filesystem::path(entry.path()).replace_extension(".frag"));
            auto& shader = list.emplace_back(std::make_unique<wd3d::D3DShader>());
            shader->set_name(idstring(entry.path().stem().string()));
            shader->passes = {pass.get()};
            library.shaders.push_back(shader.get());
        }
        Archive out("radiosity.torvan", new MemoryDataStore, 0, 0, true);
        wd3d::write_shader_library(out, library);
        const auto* store = static_cast<const MemoryDataStore*>(out.store());
        std::ofstream file(folder / "radiosity.torvan", std::ios::binary);
        file.write(reinterpret_cast<const char*>(store->data()), static_cast<std::streamsize>(out.size()));
    }

    std::filesystem::path folder = std::filesystem::temp_directory_path() / "torvan_radiosity_bench";
    VirtualFileSystem files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    wd3d::D3DRenderDeviceParameters parameters;
    bool ready = false;
};

Card& card() {
    static Card made;
    return made;
}

// A floor of side x side texels (the patch count) under an emitting panel.
void BM_RenderPatch(benchmark::State& state) {
    Card& c = card();
    if (!c.ready) {
        state.SkipWithError("no card");
        return;
    }
    const auto width = static_cast<std::int32_t>(state.range(0));
    const auto height = static_cast<std::int32_t>(state.range(1));
    Panel floor(40.0f, 0.0f, true);
    Panel lamp(40.0f, 30.0f, false);
    RadiosityGenerator generator{&c.device, false};
    generator.load_texture_generator(idstring("radiosity_effects.xml"));
    generator.set_effect(idstring("accumulator"), idstring("accumulator"));
    generator.set_renderer(idstring("hemicube"));
    generator.set_render_resolution(16);
    generator.add_lightmap_model(&floor.model, 0, 0.0f, 0.8f, 0, width, height, false, true, false,
                                 idstring(), idstring());
    generator.add_lightmap_model(&lamp.model, 1, 1.0f, 0.8f, 0, 4, 4, false, false, false, idstring(),
                                 idstring());
    const std::int32_t patches = generator.num_patches();
    for (auto _ : state) generator.render_patch(0, patches, 0);
    // Seconds per patch, of wall time.
    state.counters["per_patch"] =
        benchmark::Counter(static_cast<double>(patches),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["patches"] = patches;
}
// Wall time: the card (llvmpipe's threads) does most of the work.
BENCHMARK(BM_RenderPatch)->Args({10, 10})->Args({25, 40})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
