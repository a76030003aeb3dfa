// One frame of the World (its fixed physics step with the deferred calls
// after it, the animated objects, the culling lists) with 100, 1,000 and
// 10,000 crates falling onto a ground: the level's own dynamic bodies,
// which stay awake while they fall. Every 30 frames the level is loaded
// again (not timed), so that the crates never come to rest. An item is one
// body; the counter us_per_body is the frame's time over the bodies.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "application/start_up.h"
#include "game/world/world.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/model/model.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/object_database.h"
#include "support/data_tree.h"
#include "support/record_bytes.h"
#include "utility/files/virtual_file_system.h"

namespace {

using kvr::script::idstring;

constexpr int frames_per_load = 30;

kvr::Model* box_model(kvr::ObjectDatabase& database, const std::string& name, const kvr::Vector3& half,
                      const kvr::Vector3& position) {
    auto* model = new kvr::Model;
    model->set_name(idstring(name));
    kvr::BoundingVolume volume;
    volume.min = half * -1.0f;
    volume.max = half;
    volume.radius = std::sqrt(kvr::Vector3::dot(half, half));
    volume.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_local_position(position);
    database.add(model);
    return model;
}

// A ground and `count` crates on a grid 100 units apart, 200 units up.
std::string scene_bytes(int count) {
    kvr::ObjectDatabase database;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    const float extent = 50.0f * static_cast<float>(side + 1);
    box_model(database, "ground", {extent, extent, 10.0f}, {0.0f, 0.0f, -10.0f});
    for (int n = 0; n < count; ++n) {
        const float x = 100.0f * static_cast<float>(n % side) - extent;
        const float y = 100.0f * static_cast<float>(n / side) - extent;
        box_model(database, "crate" + std::to_string(n), {20.0f, 20.0f, 20.0f}, {x, y, 200.0f});
    }
    Archive out = kvr::test::growable_archive();
    database.save_content(out);
    return kvr::test::bytes_of(out);
}

constexpr const char* level_text = R"(<level><load_scene file="\yard.torvan">
  <bodies name="ground" fixed="true"><s name="ground" collision_type="box"/></bodies>
  <bodies name="crates"><s name="crate*" collision_type="box" mass="10"/></bodies>
</load_scene></level>)";

// Started up before the members: the render system's object factory takes
// the classes registered when it is made.
struct StartedUp {
    StartedUp() { kvr::start_up<kvr::StartUpLibrary::game_world>(); }
};

struct Engine : StartedUp {
    Engine() {
        system.set_device(&device);
        kvr::init_havok_base_system();
        files.mount_disk("/", data.root());
        data.write("yard.xml", level_text);
    }
    ~Engine() { kvr::shutdown_havok_base_system(); }

    kvr::test::DataTree data;
    kvr::VirtualFileSystem files;
    kvr::RenderingEnvironment environment;
    kvr::RenderSystem system{""};
    kvr::wd3d::D3DRenderDevice device;
    kvr::BodyTemplateDatabase templates;
    World world{"\\data\\textures\\world\\"};
};

Engine& engine() {
    static Engine made;
    return made;
}

void BM_WorldFrame(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Engine& e = engine();
    e.data.write("yard.torvan", scene_bytes(count));
    e.world.load("\\yard.xml");
    if (e.world.bodies().size() != static_cast<std::size_t>(count + 1)) std::abort();
    int frame = 0;
    for (auto _ : state) {
        if (++frame == frames_per_load) {
            state.PauseTiming();
            e.world.load("\\yard.xml");
            frame = 0;
            state.ResumeTiming();
        }
        // A little over one step, so that every frame takes exactly one.
        e.world.update(1.0f / 30.0f + 0.0001f);
    }
    e.world.unload();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["us_per_body"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_WorldFrame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
