#include "render/surfaces/tops_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "surfaces_test_support.h"

namespace kvr::test {
namespace {

// A 200 x 200 square of two red triangles at height 50, moved 1000 along x.
struct RedSquare {
    struct Vertex {
        float x, y, z;
        std::uint32_t colour;  // blue, green, red, unused
    };
    RedSquare() {
        const Vertex v[] = {{-100, -100, 50, 0x00ff0000}, {100, -100, 50, 0x00ff0000},
                            {-100, 100, 50, 0x00ff0000}, {100, 100, 50, 0x00ff0000}};
        vertices.set_vertices({{StreamFormat::float3, StreamUsage::position}, {StreamFormat::color, StreamUsage::color0}},
                              4, v);
        triangles.set_indices(3, {0, 1, 2, 2, 1, 3});
        IndexedRenderAtom atom;
        atom.geometry = {&vertices};
        atom.indices = &triangles;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        model.set_groups({atom}, nullptr, {0});
        model.set_local_position({1000, 0, 0});
        model.apply_animation();
    }
    InterleavedArchiveGP vertices;
    TopologyArchiveIP triangles;
    Model model;
};

constexpr const char* tops_element = R"(<topssurface name="verge" model="square" num_tops="50" speed="2 0 4" %SEED%>
  <tops>
    <top ul="0 0" lr="0.5 1" size="12" direction="0 3 0" amplitude="4"/>
    <top ul="0.5 0" lr="1 1"/>
  </tops>
</topssurface>)";

class TopsSurfaceTest : public SurfacesTest {
protected:
    std::unique_ptr<TopsSurface> grow(const std::string& seed = "") {
        std::string text = tops_element;
        text.replace(text.find("%SEED%"), 6, seed);
        auto surface = std::make_unique<TopsSurface>(square.model);
        surface->load(parse(text));
        return surface;
    }
    RedSquare square;
};

TEST_F(TopsSurfaceTest, TheSameDataGrowsTheSameTopsAndAnotherSeedOthers) {
    const auto first = grow();
    const auto again = grow();
    const auto other = grow("seed='99'");
    ASSERT_EQ(first->tops().size(), 50u);
    ASSERT_EQ(first->quads.size(), 50u);
    // The second type keeps the first's size and amplitude but no direction.
    ASSERT_EQ(first->top_types().size(), 2u);
    EXPECT_EQ(first->top_types()[1].size, 12.0f);
    EXPECT_EQ(first->top_types()[1].amplitude, 4.0f);
    EXPECT_EQ(first->top_types()[1].direction, Vector3());
    EXPECT_EQ(first->top_types()[0].direction, (Vector3{0, 1, 0}));
    EXPECT_EQ(first->frequencies(), (Vector3{0.5f, 0.0f, 0.25f}));

    int moved = 0;
    for (std::size_t i = 0; i < 50; ++i) {
        const TopsSurface::Top& top = first->tops()[i];
        EXPECT_EQ(top.base, again->tops()[i].base);
        EXPECT_EQ(top.sines[1], again->tops()[i].sines[1]);
        EXPECT_EQ(top.type, again->tops()[i].type);
        if (!(top.base == other->tops()[i].base)) ++moved;
        // On the square, where the model stands, and red.
        EXPECT_NEAR(top.base.x, 1000.0f, 100.0f);
        EXPECT_NEAR(top.base.y, 0.0f, 100.0f);
        EXPECT_EQ(top.base.z, 50.0f);
        EXPECT_EQ(first->quads[i].color, 0xffff0000u);
        EXPECT_NEAR(top.weights[0] + top.weights[1] + top.weights[2], 1.0f, 1e-5f);
    }
    EXPECT_EQ(moved, 50);
}

TEST_F(TopsSurfaceTest, TopsSwayAlongTheirDirectionByThreeWaves) {
    const auto surface = grow();
    const auto at_rest = [&](const TopsSurface::Top& top, float t, float scale) {
        const Vector3 f = surface->frequencies();
        const float angles[3] = {t * f.x * scale * 6.2831855f, t * f.y * scale * 6.2831855f,
                                 t * f.z * scale * 6.2831855f};
        float n = 0.0f;
        for (int k = 0; k < 3; ++k)
            n += top.weights[k] * std::sin(angles[k] + std::atan2(top.sines[k], top.cosines[k]));
        const TopsSurface::TopType& type = surface->top_types()[static_cast<std::size_t>(top.type)];
        return top.base + type.direction * (n * type.amplitude);
    };
    for (const float scale : {1.0f, 0.0f}) {
        SCOPED_TRACE(scale);
        surface->set_speed_scale(scale);
        surface->sway(1.3f);
        for (std::size_t i = 0; i < surface->tops().size(); ++i) {
            const TopsSurface::Top& top = surface->tops()[i];
            const Vector3 expected = at_rest(top, 1.3f, scale);
            EXPECT_NEAR(surface->quads[i].position.y, expected.y, 1e-3f);
            EXPECT_EQ(surface->quads[i].position.x, top.base.x) << "only along the direction";
            if (top.type == 1) {
                EXPECT_EQ(surface->quads[i].position, top.base) << "no direction: never moves";
            }
        }
    }
    // A scale from a script that is no finite number would put every top at
    // no place: it is refused and the scale kept.
    for (const float refused :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        testing::internal::CaptureStderr();
        surface->set_speed_scale(refused);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_NE(warnings.find("[TopsSurface] speed_scale: "), std::string::npos) << warnings;
        EXPECT_EQ(surface->speed_scale(), 0.0f);
    }
    surface->sway(1.3f);
    EXPECT_TRUE(std::isfinite(surface->quads[0].position.y));
}

TEST_F(TopsSurfaceTest, HugeFiniteSpeedsStillSwayWithinTheAmplitude) {
    // A script's largest scale, or a period so short that its frequency is
    // past a float: the angle overflows, but the tops keep a place.
    struct Case {
        const char* speed;
        float scale;
        float t;
    };
    const Case cases[] = {
        {"2 0 4", 3.4e38f, 1.3f},
        {"2 0 4", 3.4e38f, 0.0f},
        {"1e-39 2 4", 1.0f, 0.0f},
        {"1e-39 2 4", 1.0f, 1.3f},
    };
    for (const Case& c : cases) {
        std::string text = tops_element;
        text.replace(text.find("%SEED%"), 6, "");
        text.replace(text.find("2 0 4"), 5, c.speed);
        auto surface = std::make_unique<TopsSurface>(square.model);
        surface->load(parse(text));
        surface->set_speed_scale(c.scale);
        surface->sway(c.t);
        for (std::size_t i = 0; i < surface->tops().size(); ++i) {
            const TopsSurface::Top& top = surface->tops()[i];
            const float y = surface->quads[i].position.y;
            ASSERT_TRUE(std::isfinite(y)) << c.speed << " x " << c.scale << " at " << c.t;
            EXPECT_LE(std::fabs(y - top.base.y), 12.0f + 1e-3f) << "amplitude 4 along a direction of 3";
        }
    }
}

TEST_F(TopsSurfaceTest, ListsThatAreNotWhollyFiniteNumbersAreRefusedWithTheirPlace) {
    auto plain = std::make_unique<TopsSurface>(square.model);
    plain->load(parse(R"(<topssurface name="plain" model="square"/>)"));
    testing::internal::CaptureStderr();
    auto odd = std::make_unique<TopsSurface>(square.model);
    odd->load(parse(R"(<topssurface name="odd" model="square" num_tops="4" speed="2 nan 4">
  <tops><top ul="0 0" lr="1 1x" direction="0 3 0 7"/></tops></topssurface>)"));
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(odd->frequencies(), plain->frequencies());
    ASSERT_EQ(odd->top_types().size(), 1u);
    EXPECT_EQ(odd->top_types()[0].lower_right.x, 0.0f);
    EXPECT_EQ(odd->top_types()[0].lower_right.y, 0.0f);
    EXPECT_EQ(odd->top_types()[0].direction, Vector3());
    for (const char* said :
         {"[TopsSurface] ", "(1): speed=\"2 nan 4\" is not 3 finite numbers; it is ignored",
          "(2): lr=\"1 1x\" is not 2 finite numbers", "(2): direction=\"0 3 0 7\" is not 3"}) {
        EXPECT_NE(warnings.find(said), std::string::npos) << said << "\n" << warnings;
    }
}

TEST_F(TopsSurfaceTest, NoTopsWithoutACountOrATopType) {
    auto surface = std::make_unique<TopsSurface>(square.model);
    surface->load(parse(R"(<topssurface name="bare" model="square"><tops/></topssurface>)"));
    EXPECT_TRUE(surface->tops().empty());
    surface = std::make_unique<TopsSurface>(square.model);
    surface->load(parse(R"(<topssurface name="bare" model="square" num_tops="5"/>)"));
    EXPECT_TRUE(surface->quads.empty());
}

}  // namespace
}  // namespace kvr::test
