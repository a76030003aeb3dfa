// Landscapes and water, meaningful in an optimised build.
//
// BM_LandscapeFrame/<n>: one frame of a landscape of n x n patches of 8 x 8
// cells (a rolling height map of 8n + 1 pixels a side) seen from above one
// corner: levels of detail chosen, neighbours made to differ by one level,
// stitching variants picked and the visible patches drawn on the memory
// device. Items are patches: the time per item should stay flat from 16 x 16
// to 64 x 64 patches.
//
// BM_WaterHeight against BM_WaterHeightPlainLoop: height queries over a pond
// of 64 x 64 texel angle and flow maps with three waves, through the water
// surface, and the same sums (local point, texture coordinates, nearest
// texels, three faded sines) in a plain loop over plain arrays. Items are
// queries; the goal is at most 1.2 times the plain loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_parameters.h"
#include "render/surfaces/water_surface.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_parser.h"

namespace {

using namespace kvr;
using script::idstring;

// An uncompressed 32-bit TGA, top row first.
std::string tga(int width, int height, std::uint32_t (*pixel)(int, int)) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = pixel(x, y);
            for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
        }
    }
    return bytes;
}

std::uint32_t rolling(int x, int y) {
    const double height = 128.0 + 60.0 * std::sin(x * 0.11) + 50.0 * std::cos(y * 0.07 + x * 0.03);
    return static_cast<std::uint32_t>(std::clamp(height, 0.0, 255.0)) | 0xFF000000u;
}

// The files of both benchmarks in a temporary folder mounted as the root.
struct Scene {
    Scene() {
        start_up<StartUpLibrary::render_surfaces>();
        system.set_device(&device);
        device.set_immediate_mode(true);
        folder = std::filesystem::temp_directory_path() / "torvan_surfaces_bench";
        std::filesystem::create_directories(folder);
        files.mount_disk("/", folder.string());
        camera.set_far_range(100000.0f);
        environment.camera = &camera;
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    const XMLNode& parse(const std::string& name, const std::string& text) {
        write(name, text);
        parser.load_file(name);
        return parser.root;
    }

    std::filesystem::path folder;
    VirtualFileSystem files;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    RenderingEnvironment environment;
    Camera camera;
    XMLParser parser;
};

void BM_LandscapeFrame(benchmark::State& state) {
    const auto patches = static_cast<int>(state.range(0));
    const int pixels = patches * 8 + 1;
    Scene scene;
    scene.write("rolling" + std::to_string(patches) + ".tga", tga(pixels, pixels, rolling));
    const float size = 100.0f * static_cast<float>(pixels - 1);
    auto parameters = LandscapeParameters::create(nullptr);
    const XMLNode& element =
        scene.parse("landscape.xml", "<landscape heightmap=\"rolling" + std::to_string(patches) + "\" size=\"" +
                                         std::to_string(size) +
                                         "\" patch_resolution=\"8\" lod=\"true\" lod_threshold=\"40\"/>");
    if (!parameters->parse(element)) {
        state.SkipWithError(parameters->failure().c_str());
        return;
    }
    culling_manager::CullingManager culling;
    auto landscape = Landscape::create(*parameters, Matrix4::identity(), nullptr, culling);
    landscape->apply_animation();
    scene.camera.set_local_position({-size * 0.5f, -size * 0.5f, 3000.0f});
    scene.camera.look_at({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    scene.camera.apply_animation();
    landscape->render(&scene.device);  // the first upload of every patch
    for (auto _ : state) {
        landscape->render(&scene.device);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * patches * patches);
}
BENCHMARK(BM_LandscapeFrame)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

constexpr int map_side = 64;
constexpr float pond_side = 1000.0f;
constexpr int query_count = 4096;

std::uint32_t angles(int x, int y) {
    return static_cast<std::uint32_t>(x * 4) | static_cast<std::uint32_t>(y * 4) << 8 |
           static_cast<std::uint32_t>(x + y) << 16 | 0xFF000000u;
}
// Red and green high enough for the first two waves to fade in, blue full.
std::uint32_t flows(int x, int y) {
    return 255u | static_cast<std::uint32_t>(180 + (y & 15)) << 8 | static_cast<std::uint32_t>(200 + (x & 7)) << 16 |
           0xFF000000u;
}

std::vector<Vector3> query_points() {
    std::vector<Vector3> points;
    std::uint32_t seed = 12345;
    for (int i = 0; i < query_count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>(seed >> 8 & 0xFFFF) / 65536.0f * pond_side;
        seed = seed * 1664525u + 1013904223u;
        const float y = static_cast<float>(seed >> 8 & 0xFFFF) / 65536.0f * pond_side;
        points.push_back({200.0f + x, 300.0f + y, 0.0f});
    }
    return points;
}

const char* const pond_xml =
    "<water_surface name=\"pond\" default_state=\"waves\">"
    "<model name=\"pond_mesh\" material=\"water\"/>"
    "<state name=\"waves\" time=\"10\"><fade v=\"0.9 0.8 0.7\"/><fade_slope v=\"0.2 0.3 0.1\"/>"
    "<wave_amplitudes v=\"3 1.5 0.5\"/><wave_speeds v=\"0.25 0.5 1\"/><wave_frequencies v=\"1 2 4\"/>"
    "<angle_map texture=\"angles\" uv_channel=\"0\"/><flow_map texture=\"flow\" uv_channel=\"0\"/></state>"
    "</water_surface>";

struct Pond : Scene {
    Pond() {
        write("angles.tga", tga(map_side, map_side, angles));
        write("flow.tga", tga(map_side, map_side, flows));
        const float s = pond_side;
        const float vertices[] = {0, 0, 0, 0, 0, s, 0, 0, 1, 0, 0, s, 0, 0, 1, s, s, 0, 1, 1};
        source.set_vertices({{StreamFormat::float3, StreamUsage::position}, {StreamFormat::float2, StreamUsage::texcoord0}},
                            4, vertices);
        list.set_indices(3, {0, 1, 2, 1, 3, 2});
        IndexedRenderAtom atom;
        atom.geometry = {&source};
        atom.indices = &list;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        model.set_render_groups({atom}, {&material});
        BoundingVolume box;
        box.max = {s, s, 0.0f};
        box.flags = BoundingVolume::box_valid;
        model.set_bounding_volume(box);
        model.set_local_position({200.0f, 300.0f, 40.0f});
        model.apply_animation();
        water = std::make_unique<WaterSurface>(nullptr);
        Lookup lookup(model);
        if (!water->load(parse("pond.xml", pond_xml), lookup)) water.reset();
        if (water != nullptr) {
            water->set_time(3.5f);
            water->apply_animation();
        }
    }
    struct Lookup final : WaterSurface::Object3DLookupBase {
        explicit Lookup(Model& found) : model(found) {}
        Object3D* lookup(idstring name) override { return name == idstring("pond_mesh") ? &model : nullptr; }
        Model& model;
    };

    InterleavedArchiveGP source;
    TopologyArchiveIP list;
    Material material{idstring("water")};
    Model model;
    std::unique_ptr<WaterSurface> water;
};

void BM_WaterHeight(benchmark::State& state) {
    Pond pond;
    if (pond.water == nullptr) {
        state.SkipWithError("the pond did not load");
        return;
    }
    const std::vector<Vector3> points = query_points();
    float total = 0.0f;
    if (!pond.water->surface_height(points[0], total)) {
        state.SkipWithError("the queries miss the pond");
        return;
    }
    for (auto _ : state) {
        for (const Vector3& point : points) {
            float height = 0.0f;
            pond.water->surface_height(point, height);
            total += height;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * query_count);
}
BENCHMARK(BM_WaterHeight);

int nearest(float coordinate) {
    const float wrapped = coordinate - std::floor(coordinate);
    return std::clamp(static_cast<int>(wrapped * map_side), 0, map_side - 1);
}

void BM_WaterHeightPlainLoop(benchmark::State& state) {
    std::vector<std::uint32_t> angle_map;
    std::vector<std::uint32_t> flow_map;
    for (int y = 0; y < map_side; ++y) {
        for (int x = 0; x < map_side; ++x) {
            angle_map.push_back(angles(x, y));
            flow_map.push_back(flows(x, y));
        }
    }
    const std::vector<Vector3> points = query_points();
    const float amplitude[3] = {3.0f, 1.5f, 0.5f};
    const float speed[3] = {0.25f, 0.5f, 1.0f};
    const float frequency[3] = {1.0f, 2.0f, 4.0f};
    const float fade[3] = {0.9f, 0.8f, 0.7f};
    const float slope[3] = {0.2f, 0.3f, 0.1f};
    const float t = 3.5f;
    const float level = 40.0f;
    float total = 0.0f;
    for (auto _ : state) {
        for (const Vector3& point : points) {
            const float u = (point.x - 200.0f) / pond_side;
            const float v = (point.y - 300.0f) / pond_side;
            const std::size_t at = static_cast<std::size_t>(nearest(v) * map_side + nearest(u));
            const std::uint32_t a = angle_map[at];
            const std::uint32_t f = flow_map[at];
            if ((a >> 24) == 0) continue;
            float sum = 0.0f;
            for (int i = 0; i < 3; ++i) {
                const int shift = 16 - 8 * i;
                const float phase = 6.2831855f * (static_cast<float>(a >> shift & 0xFFu) / 255.0f * frequency[i] +
                                                  t * speed[i]);
                const float threshold = 1.0f - (slope[i] + 1.0f) * fade[i];
                const float d = static_cast<float>(f >> shift & 0xFFu) / 255.0f - threshold;
                const float weight = d >= slope[i] ? 1.0f : d <= 0.0f ? 0.0f : d / slope[i];
                sum += amplitude[i] * weight * std::sin(phase);
            }
            total += sum + level;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * query_count);
}
BENCHMARK(BM_WaterHeightPlainLoop);

}  // namespace
