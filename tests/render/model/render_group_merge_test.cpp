// Merging a model's render groups and mapping them onto atlas pages.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "model_test_support.h"
#include "producer_test_support.h"
#include "render/atlas_sub_texture.h"
#include "render/model/model.h"
#include "render/model/normal_producers.h"
#include "render/model/topology_ip.h"
#include "scene/scene_handlers.h"

namespace kvr {
namespace {

using test::element;
using F = StreamFormat;
using U = StreamUsage;

struct NamedTexture : Texture {
    explicit NamedTexture(const char* text) { name = script::idstring(text); }
};

// Three quads side by side, one group each, over a stored mesh whose
// normals a producer derives; texture coordinates (0, 0) to (1, 1) per quad.
struct QuadStrip {
    QuadStrip() {
        std::vector<float> positions, uvs;
        std::vector<std::uint16_t> indices;
        for (int q = 0; q < 3; ++q) {
            for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}) {
                positions.insert(positions.end(), {static_cast<float>(2 * q) + dx, dy, 0.0f});
                uvs.insert(uvs.end(), {dx, dy});
            }
            for (const int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(4 * q + i));
        }
        geometry = test::make_geometry(
            12, {{element(F::float3, U::position), positions}, {element(F::float2, U::texcoord0), uvs}});
        topology = test::make_topology(indices, std::vector<std::uint8_t>(12, 0));
        producer = std::make_unique<NormalManagingGP>(geometry.get(), topology.get());
        index_producer = std::make_unique<TopologyIP>(topology.get());
        model.set_name(script::idstring("strip"));
    }

    void use(const std::vector<Material*>& materials, std::int32_t first_primitive_count = 2) {
        std::vector<IndexedRenderAtom> atoms(3);
        for (int q = 0; q < 3; ++q) {
            IndexedRenderAtom& atom = atoms[static_cast<std::size_t>(q)];
            atom.render_layer = 1;
            atom.geometry = {producer.get()};
            atom.indices = index_producer.get();
            atom.first_vertex = 4 * q;
            atom.primitive_count = 2;
            atom.first_index = 6 * q;
            atom.vertex_count = 4;
        }
        atoms[0].primitive_count = first_primitive_count;
        model.set_render_groups(atoms, materials);
    }

    // Every triangle the groups draw, with its group's material.
    std::set<std::tuple<std::string, int, int, int>> picture() {
        std::set<std::tuple<std::string, int, int, int>> triangles;
        for (std::size_t g = 0; g < model.group_count(); ++g) {
            const IndexedRenderAtom& atom = model.atoms()[g];
            const std::string material = model.material_list()[g]->name().text();
            for (int t = 0; t < atom.primitive_count; ++t) {
                const auto at = static_cast<std::size_t>(atom.first_index + 3 * t);
                triangles.emplace(material, topology->indices[at], topology->indices[at + 1],
                                  topology->indices[at + 2]);
            }
        }
        return triangles;
    }

    std::unique_ptr<Geometry> geometry;
    std::unique_ptr<Topology> topology;
    std::unique_ptr<NormalManagingGP> producer;
    std::unique_ptr<TopologyIP> index_producer;
    Model model;
};

class RenderGroupMergeTest : public test::ModelTest {
protected:
    Material* material(const char* name, Texture* diffuse = nullptr) {
        materials_.push_back(std::make_unique<Material>(script::idstring(name)));
        materials_.back()->render_template = script::idstring("GOURAUD");
        materials_.back()->textures[Material::diffuse_texture] = diffuse;
        return materials_.back().get();
    }
    // The draws one frame of the model adds to the frame log.
    std::size_t draws(Model& model) {
        const std::size_t before = device.frame_log().draws().size();
        device.begin_scene();
        model.render(&device);
        device.end_scene();
        return device.frame_log().draws().size() - before;
    }

    std::vector<std::unique_ptr<Material>> materials_;
};

TEST_F(RenderGroupMergeTest, GroupsOfOneMaterialBecomeOneAndKeepThePicture) {
    QuadStrip strip;
    NamedTexture wood("wood");
    Material* a = material("A");
    Material* b = material("B", &wood);  // draws otherwise than A
    strip.use({a, b, a});
    const auto before = strip.picture();
    EXPECT_EQ(draws(strip.model), 3u);

    // The scene's call after it gave the models their materials.
    scene_handlers().model_kind->merge_groups(strip.model, false);
    ASSERT_EQ(strip.model.group_count(), 2u);
    EXPECT_EQ(draws(strip.model), 2u);
    EXPECT_EQ(strip.picture(), before);
    const std::size_t ga = strip.model.material_list()[0] == a ? 0 : 1;
    const IndexedRenderAtom& merged = strip.model.atoms()[ga];
    EXPECT_EQ(merged.primitive_count, 4);
    EXPECT_EQ(merged.first_vertex, 0);
    EXPECT_EQ(merged.vertex_count, 12);
    const std::vector<std::uint16_t> a_indices(strip.topology->indices.begin() + merged.first_index,
                                               strip.topology->indices.begin() + merged.first_index + 12);
    EXPECT_EQ(a_indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 8, 9, 10, 8, 10, 11}));
    EXPECT_EQ(strip.model.shader_parameters(ga).material, a);
    EXPECT_EQ(strip.model.atoms()[ga].parameters, &strip.model.shader_parameters(ga));
    EXPECT_EQ(strip.producer->range_mappings.size(), 3u);  // one per original group
}

TEST_F(RenderGroupMergeTest, RegionsOfOneAtlasPageMergeAndEachKeepsItsMapping) {
    NamedTexture page("page");
    AtlasEntry left;
    left.uv_scale = {0.5f, 1};
    AtlasEntry right = left;
    right.uv_offset = {0.5f, 0};
    AtlasSubTexture brick(script::idstring("brick"), &page, left);
    AtlasSubTexture stone(script::idstring("stone"), &page, right);
    QuadStrip strip;
    Material* c = material("C", &brick);
    Material* d = material("D", &stone);
    Material* e = material("E", &stone);
    e->unique = true;  // never merged, however alike
    strip.use({c, d, e});
    strip.model.optimize_render_groups(false);
    EXPECT_EQ(strip.model.group_count(), 2u);

    // Each original range carries its own region through the producer.
    const test::Written out(*strip.producer);
    for (std::uint32_t v = 0; v < 12; ++v) {
        const float x = v % 4 == 1 || v % 4 == 2 ? 1.0f : 0.0f;
        const float offset = v < 4 ? 0.0f : 0.5f;
        EXPECT_TRUE(test::near2(out.v2(U::texcoord0, v), {x * 0.5f + offset, v % 4 >= 2 ? 1.0f : 0.0f})) << v;
    }
    const auto& ranges = strip.producer->range_mappings;
    ASSERT_EQ(ranges.size(), 3u);
    for (const auto& range : ranges) {
        ASSERT_EQ(range.channels.size(), 1u);
        EXPECT_EQ(range.last - range.first, 5u);
    }
}

TEST_F(RenderGroupMergeTest, KeptMaterialsAndOtherVertexSourcesStayAsTheyAre) {
    QuadStrip strip;
    Material* a = material("A", nullptr);
    NamedTexture glow_texture("glow");
    Material* glowing = material("G");
    glowing->textures[Material::self_illumination_texture] = &glow_texture;
    strip.use({a, glowing, a});
    strip.model.optimize_render_groups(true);
    EXPECT_EQ(strip.model.group_count(), 3u);
    const auto& ranges = strip.producer->range_mappings;
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1].first, 6u);
    EXPECT_EQ(ranges[1].last, 11u);
    ASSERT_EQ(ranges[1].channels.size(), 1u);
    // The geometry has no texcoord2: read from texcoord0, written to texcoord2.
    EXPECT_EQ(ranges[1].channels[0].source_usage, U::texcoord0);
    EXPECT_EQ(ranges[1].channels[0].target_usage, U::texcoord2);
    EXPECT_EQ(ranges[1].channels[0].texture_name, script::idstring("glow"));

    // A group whose triangles run past the index list is not merged: three
    // times this count wraps to 2 in 32 bits.
    QuadStrip broken;
    broken.use({a, a, a}, 0x55555556);
    broken.model.optimize_render_groups(false);
    EXPECT_EQ(broken.model.group_count(), 3u);
    EXPECT_EQ(broken.model.atoms()[0].primitive_count, 0x55555556);

    // A model whose vertices come straight from its file is left alone.
    test::PanelFile panel;
    panel.model->optimize_render_groups(false);
    EXPECT_EQ(panel.model->group_count(), 3u);
}

}  // namespace
}  // namespace kvr
