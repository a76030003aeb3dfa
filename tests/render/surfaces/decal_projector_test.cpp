#include "render/surfaces/decal_projector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/object_3d.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

DecalProjector projector_from(const std::string& attributes) {
    XMLParser document;
    EXPECT_TRUE(document.parse_memory("<decal_type " + attributes + "/>"));
    DecalProjector projector;
    projector.load(document.root);
    return projector;
}

// A projector at the origin looking down -z, u along +x and v along -y;
// at size 2, texture space covers x and y from -1 to 1.
DecalProjector looking_down(const std::string& attributes = "size=\"2 2 2\" projection=\"linear\"") {
    DecalProjector projector = projector_from(attributes);
    projector.aim(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    return projector;
}

decal_producer::Triangle floor_triangle(Vector3 a, Vector3 b, Vector3 c) { return {{a, b, c}}; }

float uv_area(const TexturedTriangle& t) {
    const auto& v = t.vertex;
    return 0.5f * std::fabs((v[1].u - v[0].u) * (v[2].v - v[0].v) - (v[2].u - v[0].u) * (v[1].v - v[0].v));
}

// The signed area of the positions seen from above: the winding.
float xy_winding(const TexturedTriangle& t) {
    const auto& v = t.vertex;
    return (v[1].position.x - v[0].position.x) * (v[2].position.y - v[0].position.y) -
           (v[2].position.x - v[0].position.x) * (v[1].position.y - v[0].position.y);
}

TEST(DecalProjectorReading, AttributesAndTheirDefaults) {
    const DecalProjector plain = projector_from("");
    EXPECT_EQ(plain.projection, DecalProjector::scaled);
    EXPECT_FLOAT_EQ(plain.zbias, 3.0f);
    EXPECT_FLOAT_EQ(plain.min_angle_sine, 0.01f);
    EXPECT_FLOAT_EQ(plain.max_angle_sine, 10.0f);
    EXPECT_FLOAT_EQ(plain.normal_min_z, -10.0f);
    EXPECT_FLOAT_EQ(plain.normal_max_z, 10.0f);
    EXPECT_TRUE(plain.backface_culling);
    EXPECT_FALSE(plain.must_fit);

    struct Case {
        const char* attributes;
        std::int32_t projection;
        float zbias, normal_min_z, normal_max_z;
    };
    const Case cases[] = {
        {"projection=\"linear\" zbias=\"1\"", DecalProjector::linear, 4.0f, -10.0f, 10.0f},
        {"projection=\"planar\" only_on=\"floor\"", DecalProjector::planar, 3.0f, 0.5f, 10.0f},
        {"projection=\"sideways\" only_on=\"ceiling\"", DecalProjector::scaled, 3.0f, -10.0f, -0.5f},
        {"only_on=\"walls\" normal_max_z=\"0.2\"", DecalProjector::scaled, 3.0f, -0.5f, 0.2f},
        {"only_on=\"roof\"", DecalProjector::scaled, 3.0f, -10.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const DecalProjector read = projector_from(c.attributes);
        EXPECT_EQ(read.projection, c.projection);
        EXPECT_FLOAT_EQ(read.zbias, c.zbias);
        EXPECT_FLOAT_EQ(read.normal_min_z, c.normal_min_z);
        EXPECT_FLOAT_EQ(read.normal_max_z, c.normal_max_z);
    }

    const DecalProjector sized = projector_from("size=\"4 4 4\" size_max=\"8 6 4\" min_angle=\"30\" must_fit=\"true\"");
    EXPECT_EQ(sized.size_min, (Vector3{4, 4, 4}));
    EXPECT_EQ(sized.size, (Vector3{6, 5, 4}));
    EXPECT_NEAR(sized.min_angle_sine, 0.5f, 1e-6f);
    EXPECT_TRUE(sized.must_fit);
}

TEST(DecalProjectorAiming, BoundsSpanWholeSizesAroundThePosition) {
    DecalProjector projector = projector_from("size=\"2 2 2\"");
    projector.aim(nullptr, {0, 0, 0}, {0, 0, 1}, {0, -1, 0});
    EXPECT_EQ(projector.axis_v, (Vector3{0, 1, 0}));
    EXPECT_EQ(projector.axis_u, (Vector3{1, 0, 0}));
    const DecalBox box = projector.bounds();
    EXPECT_EQ(box.min, (Vector3{-2, -2, -2}));
    EXPECT_EQ(box.max, (Vector3{2, 2, 2}));

    projector.size_max = {4, 4, 4};
    for (int i = 0; i < 20; ++i) {
        projector.aim(nullptr, {10, 0, 0}, {0, 0, 1}, {0, -1, 0});
        EXPECT_GE(projector.size.x, 2.0f);
        EXPECT_LE(projector.size.x, 4.0f);
        EXPECT_EQ(projector.size.x, projector.size.z);  // one draw for all three
    }
}

TEST(DecalProjectorClipping, InsideTrianglePassesWholeAndBiasedTowardsTheProjector) {
    DecalProjector projector = looking_down();
    std::vector<TexturedTriangle> out;
    VectorCollector<TexturedTriangle> keep(out);
    projector.next = &keep;
    projector.collect(floor_triangle({-0.5f, -0.5f, -5}, {0.5f, -0.5f, -5}, {0, 0.5f, -5}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].vertex[0].u, 0.25f);
    EXPECT_FLOAT_EQ(out[0].vertex[0].v, 0.75f);
    EXPECT_FLOAT_EQ(out[0].vertex[2].v, 0.25f);
    EXPECT_FLOAT_EQ(out[0].vertex[0].w, 0.5f);
    EXPECT_FLOAT_EQ(out[0].vertex[0].position.z, -2.0f);  // 3 units up towards the projector
    EXPECT_FLOAT_EQ(projector.nearest_distance, 5.0f);
}

TEST(DecalProjectorClipping, LargeTriangleIsCutToTheSquareKeepingItsWinding) {
    DecalProjector projector = looking_down();
    std::vector<TexturedTriangle> out;
    VectorCollector<TexturedTriangle> keep(out);
    projector.next = &keep;
    projector.collect(floor_triangle({-10, -10, -1}, {10, -10, -1}, {-10, 10, -1}));
    projector.collect(floor_triangle({10, -10, -1}, {10, 10, -1}, {-10, 10, -1}));
    ASSERT_GE(out.size(), 2u);
    float area = 0.0f;
    for (const TexturedTriangle& t : out) {
        // Crossings are interpolated: within rounding of the square.
        for (const TexturedVertex& v : t.vertex) {
            EXPECT_NEAR(v.u, 0.5f, 0.5f + 1e-6f);
            EXPECT_NEAR(v.v, 0.5f, 0.5f + 1e-6f);
        }
        EXPECT_GE(xy_winding(t), -1e-6f);  // slivers at a corner, never reversed
        area += uv_area(t);
    }
    EXPECT_NEAR(area, 1.0f, 1e-5f);  // the square exactly, no gaps or overlaps
    EXPECT_FLOAT_EQ(projector.nearest_distance, 1.0f);
}

TEST(DecalProjectorClipping, FacesRejectedByDirectionAngleAndNormal) {
    struct Case {
        const char* what;
        std::string attributes;
        decal_producer::Triangle triangle;
    };
    const std::string linear = "size=\"2 2 2\" projection=\"linear\" ";
    const Case cases[] = {
        {"back face", linear, floor_triangle({-1, -1, -1}, {-1, 1, -1}, {1, -1, -1})},
        {"grazing wall", linear, floor_triangle({-1, 0, -1}, {1, 0, -1}, {-1, 0, -3})},
        {"a floor with only_on ceiling", linear + "only_on=\"ceiling\"",
         floor_triangle({-1, -1, -1}, {1, -1, -1}, {-1, 1, -1})},
        {"steeper than max_angle", linear + "max_angle=\"30\"", floor_triangle({-1, -1, -1}, {1, -1, -1}, {-1, 1, -1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecalProjector projector = looking_down(c.attributes);
        std::vector<TexturedTriangle> out;
        VectorCollector<TexturedTriangle> keep(out);
        projector.next = &keep;
        projector.collect(c.triangle);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(projector.nearest_distance, DecalProjector::no_distance);
    }

    DecalProjector two_sided = looking_down("size=\"2 2 2\" backface_culling=\"false\"");
    std::vector<TexturedTriangle> out;
    VectorCollector<TexturedTriangle> keep(out);
    two_sided.next = &keep;
    two_sided.collect(floor_triangle({-1, -1, -1}, {-1, 1, -1}, {1, -1, -1}));
    EXPECT_FALSE(out.empty());
}

TEST(DecalProjectorFitting, CornersCountOnlyWhenCovered) {
    DecalProjector projector = looking_down("size=\"2 2 2\" projection=\"linear\" must_fit=\"true\"");
    // The left half of the square: corners (0, 0) and (0, 1) only.
    projector.collect(floor_triangle({-5, -5, -1}, {-0.1f, -5, -1}, {-5, 5, -1}));
    projector.collect(floor_triangle({-0.1f, -5, -1}, {-0.1f, 5, -1}, {-5, 5, -1}));
    EXPECT_EQ(projector.fit_flags, 1u | 4u);
    projector.collect(floor_triangle({-0.1f, -5, -1}, {5, -5, -1}, {-0.1f, 5, -1}));
    projector.collect(floor_triangle({5, -5, -1}, {5, 5, -1}, {-0.1f, 5, -1}));
    EXPECT_EQ(projector.fit_flags, DecalProjector::all_corners_fit);
}

TEST(DecalProjectorProjections, EachMapsAPointOfAFloorHitHeadOn) {
    const decal_producer::Triangle triangle = floor_triangle({0.5f, 0, -1}, {0.5f, 0.5f, -1}, {0, 0.5f, -1});
    struct Case {
        const char* projection;
        float u0;
    };
    const Case cases[] = {
        {"linear", 0.5f + 0.5f / 4.0f},
        {"planar", 0.5f - 0.5f / 4.0f},
        {"scaled", 0.5f + std::sqrt(1.25f) / 4.0f},  // stretched to the distance from the projector
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projection);
        std::vector<TexturedTriangle> out;
        VectorCollector<TexturedTriangle> keep(out);
        DecalProjector projector = looking_down(std::string("size=\"4 4 4\" projection=\"") + c.projection + "\"");
        projector.next = &keep;
        projector.collect(triangle);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_FLOAT_EQ(out[0].vertex[0].u, c.u0);
        EXPECT_FLOAT_EQ(out[0].vertex[0].v, 0.5f);
    }
}

TEST(DecalProjectorProjections, ScaledStretchStaysFiniteBesideTheAxis) {
    // So near the axis that the in-plane square is denormal or zero in floats:
    // the point still maps to its distance from the projector.
    const DecalProjector projector = looking_down("size=\"4 4 4\" projection=\"scaled\"");
    struct Case {
        Vector3 point;
        Vector2 uv;
    };
    const Case cases[] = {
        {{1e-20f, 0, -1}, {0.25f, 0}},
        {{0, -3e-20f, -2}, {0, 0.5f}},
        {{1e-30f, 0, -1}, {0.25f, 0}},
        {{0, 0, -1}, {0, 0}},
        {{2e19f, 0, -1}, {5e18f, 0}},
    };
    for (const Case& c : cases) {
        const Vector2 uv = projector.map(c.point, {0, 0, 1});
        EXPECT_FLOAT_EQ(uv.x, c.uv.x) << c.point.x << " " << c.point.y;
        EXPECT_FLOAT_EQ(uv.y, c.uv.y) << c.point.x << " " << c.point.y;
    }
}

class DecalProjectorAttached : public ::testing::Test, private StartedUp<StartUpLibrary::scene> {};

TEST_F(DecalProjectorAttached, KeepsPositionsInTheObjectFrameAndMapsThemInTheWorld) {
    Object3D crate;
    crate.set_local_position({100, 0, 0});
    crate.update_world_transform();
    DecalProjector projector = projector_from("size=\"2 2 2\" projection=\"linear\"");
    projector.aim(&crate, {100, 0, 0}, {0, 0, -1}, {0, 1, 0});
    std::vector<TexturedTriangle> out;
    VectorCollector<TexturedTriangle> keep(out);
    projector.next = &keep;
    projector.collect(floor_triangle({-0.5f, -0.5f, -5}, {0.5f, -0.5f, -5}, {0, 0.5f, -5}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].vertex[0].position.x, -0.5f);
    EXPECT_FLOAT_EQ(out[0].vertex[0].u, 0.25f);
    EXPECT_FLOAT_EQ(projector.bias_direction.z, 1.0f);
    EXPECT_FLOAT_EQ(out[0].vertex[0].position.z, -2.0f);
}

}  // namespace
}  // namespace kvr::test
