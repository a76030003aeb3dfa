// build_static on flat ground strewn with crates: the ground is tiles of
// 2000 x 2000 (one box as large as the whole area would make every cast
// slower the larger the area: the kit's box casts converge more slowly on
// huge boxes); n static nodes on a grid 200 apart, a fixed random tenth of whose cells hold a crate (80 x 80,
// 120 high) instead of a node, linked with the default settings (links up
// to 1600 long, casts at five heights, sphere casts and walk tests through
// the physics world) and pruned from the first node. An item is one node;
// us_per_node is the time of one build divided by n, which stays flat from
// 1,000 to 10,000 nodes when the build is linear. Placing the nodes is not
// timed, nor is the graph's destruction.
//
//   nav_build_bench --benchmark_repetitions=3
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/navigation/nav_graph.h"
#include "physics/body_description.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "render/model/model.h"
#include "xml/xml_parser.h"

namespace {

constexpr float spacing = 200.0f;
constexpr float tile = 2000.0f;

// A model named so whose box reaches from -half to +half.
std::unique_ptr<kvr::Model> box_model(const char* name, const kvr::Vector3& half) {
    auto made = std::make_unique<kvr::Model>();
    made->set_name(kvr::script::idstring(name));
    kvr::BoundingVolume volume;
    volume.min = half * -1.0f;
    volume.max = half;
    volume.flags = kvr::BoundingVolume::box_valid;
    made->set_bounding_volume(volume);
    return made;
}

// The ground and the crates as fixed bodies of the physics world, and
// where the nodes go.
class Yard {
public:
    explicit Yard(int count) {
        kvr::init_havok_base_system();
        kvr::install_custom_havok_error();
        const int cells = static_cast<int>(std::ceil(std::sqrt(count / 0.9))) + 1;
        const float extent = static_cast<float>(cells) * spacing;
        ground_ = box_model("ground", {tile * 0.5f, tile * 0.5f, 10.0f});
        crate_ = box_model("crate", {40.0f, 40.0f, 60.0f});
        for (std::size_t i = 0; i < documents_.size(); ++i) {
            const std::string name = i == 0 ? "ground" : "crate";
            kvr::XMLParser& document = documents_[i];
            document.parse_memory("<body name='" + name + "' fixed='true'><shape name='" + name +
                                  "' collision_type='box'/></body>");
            set_.load_element(document.root,
                              {{ground_->name(), ground_.get()}, {crate_->name(), crate_.get()}});
        }

        const int tiles = static_cast<int>(std::ceil(extent / tile)) + 1;
        for (int t = 0; t < tiles * tiles; ++t) {
            place(set_[0], {static_cast<float>(t % tiles) * tile - spacing,
                            static_cast<float>(t / tiles) * tile - spacing, -10.0f});
        }
        std::mt19937 random(60);
        for (int cell = 0; cell < cells * cells; ++cell) {
            const kvr::Vector3 at(static_cast<float>(cell % cells) * spacing,
                                  static_cast<float>(cell / cells) * spacing, 0.0f);
            if (random() % 10 == 0) {
                place(set_[1], at + kvr::Vector3(0.0f, 0.0f, 60.0f));
            } else if (static_cast<int>(nodes.size()) < count) {
                nodes.push_back(at);
            }
        }
        // As in a running level, the world has stepped since its bodies came.
        for (int frame = 0; frame < 30; ++frame) world_.step(1.0f / 30.0f);
    }

    ~Yard() {
        bodies_.clear();
        owners_.clear();
        kvr::shutdown_havok_base_system();
    }

    std::vector<kvr::Vector3> nodes;

private:
    void place(kvr::BodyDescription& description, const kvr::Vector3& at) {
        auto& owner = owners_.emplace_back(std::make_unique<kvr::Object3D>());
        owner->set_local_position(at);
        owner->update_world_transform();
        bodies_.push_back(description.create(owner.get()));
        bodies_.back()->set_in_world(true, false);
    }

    kvr::BodyTemplateDatabase database_;
    std::unique_ptr<kvr::Model> ground_;
    std::unique_ptr<kvr::Model> crate_;
    std::array<kvr::XMLParser, 2> documents_;
    kvr::BodyDescriptionSet set_;
    kvr::PhysicsWorld world_{kvr::PhysicsWorldSettings{}};
    std::vector<std::unique_ptr<kvr::Object3D>> owners_;
    std::vector<std::unique_ptr<kvr::Physic>> bodies_;
};

void BM_BuildStatic(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const Yard yard(count);
    std::optional<kvr::NavGraph> graph;
    std::size_t links = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        graph.emplace();
        for (const kvr::Vector3& p : yard.nodes) graph->add_static(p);
        state.ResumeTiming();
        graph->build_static(yard.nodes.front());
        state.PauseTiming();
        links = 0;
        for (const kvr::NavNode& node : graph->nodes()) links += static_cast<std::size_t>(node.link_count);
        kept = graph->nodes().size() - graph->free_slots().size();
        graph.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["us_per_node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["links_per_node"] = static_cast<double>(links) / count;
    state.counters["nodes_kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_BuildStatic)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
