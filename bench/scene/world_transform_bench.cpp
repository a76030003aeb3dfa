// The per-frame world-transform update of a scene: trees of 10,000 and
// 100,000 nodes in which 0%, 1% or 100% of the nodes move each frame (and a
// still one of 1,000,000), then
// the whole tree is updated from its root. Items are nodes: the time per
// item is the time per node and frame, moving the nodes included.
//
// The same trees in OpenSceneGraph for comparison: MatrixTransform nodes
// whose matrices are set the same way, and a visitor that computes and
// stores every node's world matrix per frame (OpenSceneGraph keeps no world
// matrices between frames, and its matrices are double precision).
//
// Trees are 4-ary in creation order (node i hangs under node (i - 1) / 4),
// about nine levels deep for 100,000 nodes. The moving nodes are a fixed
// random set. Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osg/ref_ptr>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "scene/object_3d.h"

namespace {

std::vector<std::size_t> moving_nodes(std::size_t count, std::int64_t percent) {
    std::vector<std::size_t> all(count);
    std::iota(all.begin(), all.end(), std::size_t{0});
    std::mt19937 random(11);
    std::shuffle(all.begin(), all.end(), random);
    all.resize(count * static_cast<std::size_t>(percent) / 100);
    std::sort(all.begin(), all.end());
    return all;
}

kvr::Vector3 place(std::size_t i, int frame) {
    return {static_cast<float>(i % 7) + 0.5f * static_cast<float>(frame & 1), static_cast<float>(i % 5), 1.0f};
}

void count_nodes(benchmark::State& state, std::size_t count) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(count),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void torvan_tree(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<kvr::Object3D>> nodes;
    nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        nodes.push_back(std::make_unique<kvr::Object3D>());
        nodes.back()->set_local_position(place(i, 0));
        if (i > 0) nodes.back()->set_parent(nodes[(i - 1) / 4].get());
    }
    const std::vector<std::size_t> moving = moving_nodes(count, state.range(1));
    kvr::Object3D& root = *nodes.front();
    root.apply_animation_recursive();
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (const std::size_t i : moving) nodes[i]->set_local_position(place(i, frame));
        root.apply_animation_recursive();
    }
    benchmark::DoNotOptimize(nodes.back()->world_transform());
    count_nodes(state, count);
}

class WorldMatrices : public osg::NodeVisitor {
public:
    explicit WorldMatrices(std::size_t count) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), world(count) {
        stack_.reserve(64);
    }

    void start() {
        next_ = 0;
        stack_.assign(1, osg::Matrix::identity());
    }

    void apply(osg::Transform& transform) override {
        osg::Matrix m = stack_.back();
        transform.computeLocalToWorldMatrix(m, this);
        world[next_++] = m;
        stack_.push_back(m);
        traverse(transform);
        stack_.pop_back();
    }

    std::vector<osg::Matrix> world;

private:
    std::vector<osg::Matrix> stack_;
    std::size_t next_ = 0;
};

osg::Matrix osg_place(std::size_t i, int frame) {
    const kvr::Vector3 p = place(i, frame);
    return osg::Matrix::translate(p.x, p.y, p.z);
}

void osg_tree(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<osg::ref_ptr<osg::MatrixTransform>> nodes;
    nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        nodes.push_back(new osg::MatrixTransform(osg_place(i, 0)));
        if (i > 0) nodes[(i - 1) / 4]->addChild(nodes.back().get());
    }
    const std::vector<std::size_t> moving = moving_nodes(count, state.range(1));
    WorldMatrices visitor(count);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (const std::size_t i : moving) nodes[i]->setMatrix(osg_place(i, frame));
        visitor.start();
        nodes.front()->accept(visitor);
    }
    benchmark::DoNotOptimize(visitor.world.back());
    count_nodes(state, count);
}

void tree_sizes(benchmark::internal::Benchmark* b) {
    for (const std::int64_t nodes : {10000, 100000}) {
        for (const std::int64_t percent : {0, 1, 100}) b->Args({nodes, percent});
    }
    b->Args({1000000, 0});  // a large still scene
    b->ArgNames({"nodes", "moving%"});
}

BENCHMARK(torvan_tree)->Apply(tree_sizes);
BENCHMARK(osg_tree)->Apply(tree_sizes);

}  // namespace
