// The atom batcher: back-to-front order with equal textures together,
// merged runs and what splits them, world-space vertices, and the reuse of
// unchanged batches and cached vertices.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "gui/framework/atom_batcher.h"
#include "render/texture.h"
#include "render/vertex_streams.h"

namespace kvr {
namespace {

// Position and colour, 16 bytes.
struct Vertex {
    float x, y, z;
    std::uint32_t color;
};

// Six vertices of the unit square; counts its writes.
class QuadProducer final : public GeometryProducer {
public:
    std::int32_t storage_kind() const override { return 2; }
    void vertex_layout(VertexLayout& layout, std::int32_t& count) override {
        layout.push_back({StreamFormat::float3, StreamUsage::position});
        layout.push_back({StreamFormat::color, StreamUsage::color0});
        count = 6;
    }
    void write_vertices(void* destination, std::int32_t, std::int32_t) override {
        ++writes;
        const Vertex corners[6] = {{0, 0, 0, 1}, {0, 1, 0, 2}, {1, 0, 0, 3},
                                   {1, 0, 0, 4}, {0, 1, 0, 5}, {1, 1, 0, 6}};
        std::memcpy(destination, corners, sizeof corners);
    }
    int writes = 0;
};

class QuadParameters final : public ShaderParameterSource, public TransformSP {
public:
    TransformSP* transform_sp() override { return this; }
    Texture* texture(std::int32_t channel) override { return channel == 0 ? texture_0 : nullptr; }
    const Matrix4& world_matrix() override { return world; }
    const Matrix4& view_matrix() override { return view; }
    const Matrix4& proj_matrix() override { return projection; }
    Texture* texture_0 = nullptr;
    Matrix4 world, view, projection;
};

struct Quad {
    explicit Quad(float depth = 0.0f, Texture* texture = nullptr, float x = 0.0f) {
        parameters.texture_0 = texture;
        parameters.world.m[3][0] = x;
        atom.sort_depth = depth;
        atom.parameters = &parameters;
        atom.geometry = {&producer};
        atom.primitive_count = 2;
    }
    QuadProducer producer;
    QuadParameters parameters;
    IndexedRenderAtom atom;
};

// Logs the atoms it is handed and, like the drawing device, has a dynamic
// producer write its vertices only when its version changed.
class LoggingDevice final : public EmptyRenderDevice {
public:
    struct Draw {
        const RenderAtom* atom;
        std::int32_t primitives;
        Texture* texture;
        bool indexed;
        std::vector<Vertex> vertices;
    };
    void render_atom(RenderAtom& atom) override {
        Draw draw{&atom, atom.primitive_count, atom.parameters->texture(0), false, {}};
        GeometryProducer* producer = atom.geometry.front();
        auto seen = versions.find(producer);
        if (seen == versions.end() || seen->second != producer->version) {
            versions[producer] = producer->version;
            draw.vertices.resize(3 * static_cast<std::size_t>(atom.primitive_count));
            producer->write_vertices(draw.vertices.data(), 0, 0);
        }
        draws.push_back(std::move(draw));
    }
    void render_indexed_atom(IndexedRenderAtom& atom) override {
        draws.push_back({&atom, atom.primitive_count, nullptr, true, {}});
    }
    std::vector<Draw> draws;
    std::map<GeometryProducer*, std::uint32_t> versions;
};

class AtomBatcherTest : public ::testing::Test {
protected:
    AtomBatcherTest() { batcher.set_device(&device); }
    std::vector<LoggingDevice::Draw> flush(std::vector<Quad*> quads, Quad* indexed = nullptr) {
        device.draws.clear();
        for (Quad* quad : quads) {
            if (quad == indexed) {
                batcher.render_indexed_atom(quad->atom);
            } else {
                batcher.render_atom(quad->atom);
            }
        }
        batcher.flush(&device);
        return device.draws;
    }
    // Two distinct texture identities; only their addresses are used.
    Texture* low = reinterpret_cast<Texture*>(&textures[0]);
    Texture* high = reinterpret_cast<Texture*>(&textures[1]);
    alignas(8) char textures[2] = {};
    LoggingDevice device;
    AtomBatcher batcher;
};

TEST_F(AtomBatcherTest, NeighboursMergeIntoOneDrawInWorldSpace) {
    Quad a(0.0f, low), b(0.0f, low, 10.0f);
    const auto draws = flush({&a, &b});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitives, 4);
    ASSERT_EQ(draws[0].vertices.size(), 12u);
    EXPECT_EQ(draws[0].vertices[5].x, 1.0f);    // a as written
    EXPECT_EQ(draws[0].vertices[11].x, 11.0f);  // b moved by its world matrix
    EXPECT_EQ(draws[0].vertices[11].y, 1.0f);
    EXPECT_EQ(draws[0].vertices[11].color, 6u);  // colours copied as written
    EXPECT_EQ(draws[0].atom->tag, script::idstring("AtomBatcher"));
    EXPECT_EQ(draws[0].atom->render_layer, 2);
}

TEST_F(AtomBatcherTest, WhatSplitsAndOrdersBatches) {
    struct Case {
        const char* name;
        std::vector<float> depths;
        std::vector<int> textures;  // 0 none, 1 low, 2 high
        int indexed;                // the position drawn indexed, -1 none
        std::vector<int> drawn;     // the batches' first quads, in order
        std::vector<int> primitives;
    };
    const Case cases[] = {
        {"same texture", {0, 0, 0}, {1, 1, 1}, -1, {0}, {6}},
        {"farther first; depth alone does not split", {1, 5, 3}, {1, 2, 2}, -1, {1, 0}, {4, 2}},
        {"texture ties: larger address first, equal together", {0, 0, 0}, {1, 2, 1}, -1, {1, 0}, {2, 4}},
        {"an indexed atom between", {2, 1, 0}, {1, 1, 1}, 1, {0, 2}, {2, 2}},
        {"no texture last", {0, 0}, {0, 1}, -1, {1, 0}, {2, 2}},
    };
    for (const Case& c : cases) {
        std::vector<Quad> quads;
        quads.reserve(c.depths.size());
        for (std::size_t i = 0; i < c.depths.size(); ++i)
            quads.emplace_back(c.depths[i], c.textures[i] == 0 ? nullptr : c.textures[i] == 1 ? low : high);
        std::vector<Quad*> handed;
        for (Quad& quad : quads) handed.push_back(&quad);
        AtomBatcher fresh;
        fresh.set_device(&device);
        device.versions.clear();
        device.draws.clear();
        for (std::size_t i = 0; i < handed.size(); ++i) {
            if (static_cast<int>(i) == c.indexed) {
                fresh.render_indexed_atom(handed[i]->atom);
            } else {
                fresh.render_atom(handed[i]->atom);
            }
        }
        if (c.indexed >= 0) {
            EXPECT_EQ(device.draws.size(), 1u) << c.name;  // drawn at once
        }
        fresh.flush(&device);
        std::vector<int> drawn, primitives;
        for (const auto& draw : device.draws) {
            if (draw.indexed) continue;
            const RenderAtom* first = fresh.batch(drawn.size()).first;
            for (std::size_t i = 0; i < quads.size(); ++i)
                if (first == &quads[i].atom) drawn.push_back(static_cast<int>(i));
            primitives.push_back(draw.primitives);
        }
        EXPECT_EQ(drawn, c.drawn) << c.name;
        EXPECT_EQ(primitives, c.primitives) << c.name;
    }
}

TEST_F(AtomBatcherTest, DifferentCamerasOrLayoutsDoNotMerge) {
    Quad a, b, c;
    b.parameters.view.m[3][2] = 1.0f;
    c.parameters.projection.m[2][2] = 0.0f;
    EXPECT_EQ(flush({&a, &b, &c}).size(), 3u);
}

TEST_F(AtomBatcherTest, AnUnchangedGuiRewritesNoVertex) {
    Quad a(0.0f, low), b(0.0f, high), c(0.0f, high);
    flush({&a, &b, &c});
    EXPECT_EQ(a.producer.writes, 1);
    EXPECT_EQ(b.producer.writes, 1);
    auto draws = flush({&a, &b, &c});
    ASSERT_EQ(draws.size(), 2u);
    for (const auto& draw : draws) EXPECT_TRUE(draw.vertices.empty());
    EXPECT_EQ(a.producer.writes + b.producer.writes + c.producer.writes, 3);

    // Moving a rebuilds its batch only, and writes only its vertices.
    a.parameters.world.m[3][1] = 5.0f;
    draws = flush({&a, &b, &c});
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(draws[0].vertices.empty());  // high: b and c
    ASSERT_EQ(draws[1].vertices.size(), 6u);
    EXPECT_EQ(draws[1].vertices[0].y, 5.0f);
    EXPECT_EQ(a.producer.writes, 2);
    EXPECT_EQ(b.producer.writes + c.producer.writes, 2);

    // A new version is written again.
    ++b.producer.version;
    draws = flush({&a, &b, &c});
    EXPECT_EQ(b.producer.writes, 2);
    EXPECT_EQ(c.producer.writes, 1);

    // Without the cache every batch is built once more, then reused.
    batcher.clear_cache();
    draws = flush({&a, &b, &c});
    for (const auto& draw : draws) EXPECT_FALSE(draw.vertices.empty());
    draws = flush({&a, &b, &c});
    for (const auto& draw : draws) EXPECT_TRUE(draw.vertices.empty());
}

// A batch whose atoms and vertices are unchanged is reused only while its
// atoms still draw alike: a new texture or camera of one of them leaves its
// producer's vertices as they were, yet splits the batch.
TEST_F(AtomBatcherTest, AReusedBatchSplitsWhenItsAtomsNoLongerDrawAlike) {
    const std::vector<std::function<void(Quad&)>> changes = {
        [&](Quad& quad) { quad.parameters.texture_0 = high; },  // sorts first still
        [](Quad& quad) { quad.parameters.view.m[3][2] = 1.0f; },
        [](Quad& quad) { quad.parameters.projection.m[2][2] = 0.0f; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        AtomBatcher fresh;
        fresh.set_device(&device);
        Quad a(0.0f, low), b(0.0f, low, 10.0f);
        device.draws.clear();
        fresh.render_atom(a.atom);
        fresh.render_atom(b.atom);
        fresh.flush(&device);
        ASSERT_EQ(device.draws.size(), 1u);
        changes[i](a);
        device.draws.clear();
        fresh.render_atom(a.atom);
        fresh.render_atom(b.atom);
        fresh.flush(&device);
        ASSERT_EQ(device.draws.size(), 2u);
        EXPECT_EQ(device.draws[0].texture, a.parameters.texture_0);
        EXPECT_EQ(device.draws[1].texture, low);
        EXPECT_EQ(device.draws[1].vertices.at(0).x, 10.0f);
    }
}

// A GUI drawn into a batcher (another GUI's, or its own) draws into that
// batcher's device: its batches are not recorded and batched again, and an
// indexed atom is passed on once, not to itself.
TEST_F(AtomBatcherTest, ABatcherNeverDrawsIntoABatcher) {
    Quad a(0.0f, low), b(0.0f, low, 10.0f), indexed;
    AtomBatcher inner;
    inner.set_device(&batcher);
    EXPECT_EQ(inner.device(), &device);
    inner.render_atom(a.atom);
    inner.render_atom(b.atom);
    inner.flush(&batcher);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].primitives, 4);
    EXPECT_TRUE(batcher.recorded().empty());

    device.draws.clear();
    batcher.set_device(&batcher);
    EXPECT_EQ(batcher.device(), &device);
    batcher.render_indexed_atom(indexed.atom);
    batcher.render_atom(a.atom);
    batcher.flush(&batcher);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_TRUE(device.draws[0].indexed);
    EXPECT_EQ(device.draws[1].atom->tag, script::idstring("AtomBatcher"));
    EXPECT_TRUE(batcher.recorded().empty());
}

TEST_F(AtomBatcherTest, NothingRecordedDrawsNothing) {
    EXPECT_TRUE(flush({}).empty());
    EXPECT_EQ(batcher.pool_size(), 0u);
    Quad a;
    flush({&a});
    flush({});
    EXPECT_EQ(batcher.pool_size(), 1u);
    EXPECT_EQ(batcher.batch_count(), 0);
}

}  // namespace
}  // namespace kvr
