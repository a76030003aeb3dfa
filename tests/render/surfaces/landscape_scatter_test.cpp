#include "render/surfaces/landscape_scatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_parameters.h"
#include "render/surfaces/surfaces_test_support.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

using script::idstring;

class LandscapeScatterTest : public ::testing::Test {
protected:
    std::optional<ScatterEntry> read(const std::string& text) {
        document = std::make_unique<XMLParser>();
        EXPECT_TRUE(document->parse_memory(text));
        return read_scatter(document->root);
    }
    std::unique_ptr<XMLParser> document;
};

TEST_F(LandscapeScatterTest, AnEntryReadsItsPalettesAndUnits) {
    const auto entry = read(R"(<scatter map="forest">
      <palette start="300" end="10" density_scale_start="0.5" density_scale_end="2">
        <unit name="tree" density="2" max_slope="60" normal_clamp="90" radius="150" rotation="random"/>
        <unit name="rock" density="0.5" rotation="align_to_gravity"/>
        <unit name="bush" density="1" rotation="sideways"/>
        <other/>
      </palette>
      <palette start="0" end="5"/>
    </scatter>)");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->map, idstring("forest"));
    EXPECT_EQ(entry->max_radius, 150.0f);
    ASSERT_EQ(entry->palettes.size(), 2u);
    const ScatterPalette& palette = entry->palettes[0];
    // 300 keeps its low byte (44) and the smaller value comes first.
    EXPECT_EQ(palette.start, 10);
    EXPECT_EQ(palette.end, 44);
    EXPECT_EQ(palette.density_scale_start, 0.5f);
    EXPECT_EQ(palette.density_scale_end, 2.0f);
    ASSERT_EQ(palette.units.size(), 3u);
    const ScatterUnit& tree = palette.units[0];
    EXPECT_EQ(tree.name, idstring("tree"));
    EXPECT_EQ(tree.density, 2.0f);
    EXPECT_NEAR(tree.min_up, 0.5f, 1e-6f);
    EXPECT_NEAR(tree.normal_clamp, 3.1415927f / 2.0f, 1e-6f);
    EXPECT_EQ(tree.radius, 150.0f);
    EXPECT_EQ(tree.rotation, ScatterUnit::random);
    // Absent limits: no slope limit, no clamp, no spacing, no rotation.
    const ScatterUnit& rock = palette.units[1];
    EXPECT_EQ(rock.min_up, -1.0f);
    EXPECT_EQ(rock.normal_clamp, 3.1415927f);
    EXPECT_EQ(rock.radius, 0.0f);
    EXPECT_EQ(rock.rotation, ScatterUnit::align_to_gravity);
    EXPECT_EQ(palette.units[2].rotation, ScatterUnit::none);
    EXPECT_EQ(entry->palettes[1].density_scale_start, 1.0f);
    EXPECT_TRUE(entry->palettes[1].units.empty());
}

TEST_F(LandscapeScatterTest, FaultyPartsAreDroppedSilently) {
    EXPECT_FALSE(read(R"(<scatter><palette start="0" end="5"/></scatter>)").has_value());
    // Palettes without a bound, or with a unit missing its name or density,
    // go; the radius of a unit read before the fault still counts.
    const auto entry = read(R"(<scatter map="m">
      <palette start="1"/>
      <palette end="1"/>
      <palette start="0" end="9"><unit name="big" density="1" radius="400"/><unit density="1"/></palette>
      <palette start="0" end="9"><unit name="nameless_density"/></palette>
      <palette start="0" end="9"><unit name="kept" density="3" radius="20"/></palette>
    </scatter>)");
    ASSERT_TRUE(entry.has_value());
    ASSERT_EQ(entry->palettes.size(), 1u);
    EXPECT_EQ(entry->palettes[0].units[0].name, idstring("kept"));
    EXPECT_EQ(entry->max_radius, 400.0f);
}

// A landscape of 1000 x 1000 over a 17 x 17 height map, with a 10 x 10
// scatter map "forest": pixels that count 100 units a side, 10,000 units²
// each.
class ScatterPlacement : public SurfacesTest {
protected:
    ScatterPlacement() {
        kept = scatter_handlers();
        scatter_handlers().spawn_mass_unit = [this](idstring type, const Vector3& position, const GQuat& rotation) {
            spawned.push_back({type, position, rotation});
        };
        std::srand(7);
    }
    ~ScatterPlacement() override { scatter_handlers() = kept; }

    // The forest map's value 100 inside and 0 on its border; heights of
    // byte h everywhere (max_height as given).
    std::unique_ptr<Landscape> build(const std::string& units, int h = 0, const std::string& max_height = "500",
                                     bool ramp = false) {
        files.data.write("hill.tga", tga_image(17, 17, [&](int x, int) {
            return static_cast<std::uint32_t>(ramp ? x * 15 : h) | 0xFF000000u;
        }));
        files.data.write("forest.tga", tga_image(10, 10, [](int x, int y) {
            const bool border = x == 0 || y == 0 || x == 9 || y == 9;
            return (border ? 0u : 100u) << 16 | 0xFF000000u;
        }));
        parameters = LandscapeParameters::create(nullptr);
        const XMLNode& element =
            parse("<landscape heightmap=\"hill\" max_height=\"" + max_height +
                  "\"><static_maps><map file=\"forest\"/></static_maps><scatter map=\"forest\">"
                  "<palette start=\"50\" end=\"150\">" + units + "</palette></scatter></landscape>");
        EXPECT_TRUE(parameters->parse(element)) << parameters->failure();
        return Landscape::create(*parameters, Matrix4(), nullptr, culling);
    }

    struct Spawned {
        idstring type;
        Vector3 position;
        GQuat rotation;
    };
    ScatterHandlers kept;
    std::vector<Spawned> spawned;
    std::unique_ptr<LandscapeParameters> parameters;
};

TEST_F(ScatterPlacement, DensityOnePlacesOneUnitInEachMatchingPixel) {
    const auto landscape = build(R"(<unit name="tree" density="1"/>)", 40);
    // The 8 x 8 inner pixels match; each gets one tree inside its square.
    ASSERT_EQ(spawned.size(), 64u);
    std::vector<int> per_pixel(100, 0);
    for (const Spawned& tree : spawned) {
        EXPECT_EQ(tree.type, idstring("tree"));
        EXPECT_NEAR(tree.position.z, 500.0f * 40.0f / 255.0f, 0.01f);
        // Scatter pixel x samples height-map pixel 1.7 x, which lies 62.5 x
        // from the west edge; its square reaches 0.85 height-map pixels out.
        const int px = static_cast<int>((tree.position.x + 500.0f) / 62.5f / 1.7f + 0.5f);
        const int py = static_cast<int>((tree.position.y + 500.0f) / 62.5f / 1.7f + 0.5f);
        ASSERT_TRUE(px >= 0 && px < 10 && py >= 0 && py < 10) << tree.position.x << " " << tree.position.y;
        ++per_pixel[static_cast<std::size_t>(py * 10 + px)];
        EXPECT_EQ(std::abs(tree.rotation.w), 1.0f) << "flat ground, no rotation rule";
    }
    EXPECT_EQ(*std::max_element(per_pixel.begin(), per_pixel.end()), 1);
}

TEST_F(ScatterPlacement, SpacingAndSlopeKeepUnitsApartAndOffSteepGround) {
    // A radius wider than the landscape: the first tree keeps all others off.
    const auto spaced = build(R"(<unit name="tree" density="3" radius="2000"/>)");
    EXPECT_EQ(spaced.get() != nullptr && spawned.size() == 1u, true) << spawned.size();

    // A ramp rising about 59 units a 62.5-unit cell (43 degrees): a 30
    // degree limit leaves nothing, a 60 degree one everything.
    spawned.clear();
    const auto steep = build(R"(<unit name="rock" density="1" max_slope="30"/>)", 0, "1000", true);
    EXPECT_TRUE(spawned.empty());
    const auto allowed = build(R"(<unit name="rock" density="1" max_slope="60"/>)", 0, "1000", true);
    EXPECT_EQ(spawned.size(), 64u);
}

TEST_F(ScatterPlacement, AScatterBeyondItsBudgetStopsWithAWarning) {
    // Spheres too small to keep anything apart, a hundred thousand a pixel:
    // each try is held against every unit of its pixel and those round it.
    testing::internal::CaptureStderr();
    const auto crowded = build(R"(<unit name="grass" density="1e12" radius="0.001"/>)");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(crowded, nullptr);
    EXPECT_FALSE(spawned.empty());
    EXPECT_NE(said.find("[Landscape] The scatter map \"forest\""), std::string::npos) << said;
    EXPECT_NE(said.find(std::to_string(spawned.size()) + " units were placed"), std::string::npos) << said;
}

TEST_F(ScatterPlacement, WithoutASpawnHandlerTheLandscapeRefusesToScatter) {
    scatter_handlers().spawn_mass_unit = nullptr;
    EXPECT_THROW(build(R"(<unit name="tree" density="1"/>)"), ErrorWithCStack);
}

TEST(ScatterRotation, TheUpAxisFollowsTheGroundWithinTheClamp) {
    const auto axis = [](const GQuat& q, int row) {
        const Matrix4 m = q.to_matrix();
        return Vector3{m.m[row][0], m.m[row][1], m.m[row][2]};
    };
    ScatterUnit plain;
    const GQuat flat = scatter_rotation({0, 0, 1}, plain);
    EXPECT_NEAR(axis(flat, 0).x, 1.0f, 1e-5f);
    EXPECT_NEAR(axis(flat, 2).z, 1.0f, 1e-5f);

    // A 45 degree slope facing +x: clamped to 20 degrees toward +x.
    const float s = std::sqrt(0.5f);
    ScatterUnit clamped;
    clamped.normal_clamp = 20.0f * 3.1415927f / 180.0f;
    const Vector3 up = axis(scatter_rotation({s, 0, s}, clamped), 2);
    EXPECT_NEAR(up.x, std::sin(clamped.normal_clamp), 1e-4f);
    EXPECT_NEAR(up.z, std::cos(clamped.normal_clamp), 1e-4f);

    // Aligned to gravity: the first axis points downhill.
    ScatterUnit aligned;
    aligned.rotation = ScatterUnit::align_to_gravity;
    const Vector3 x = axis(scatter_rotation({s, 0, s}, aligned), 0);
    EXPECT_NEAR(x.x, s, 1e-4f);
    EXPECT_NEAR(x.z, -s, 1e-4f);
    const Vector3 up_aligned = axis(scatter_rotation({s, 0, s}, aligned), 2);
    EXPECT_NEAR(up_aligned.x, s, 1e-4f);
}

}  // namespace
}  // namespace kvr::test
