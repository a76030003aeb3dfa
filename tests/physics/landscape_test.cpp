#include "physics/landscape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "physics/body_query.h"
#include "physics/collectors.h"
#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "physics/raycast.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

// A landscape whose height map is made by a function of the image's
// column and row, one byte per sample in the second byte of two.
class TestLandscape final : public LandscapeInterface {
public:
    TestLandscape(int columns, int rows, const std::function<std::uint8_t(int, int)>& sample)
        : width_(columns), rows_(rows) {
        pixels_.resize(static_cast<std::size_t>(columns * rows * 2));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c)
                pixels_[static_cast<std::size_t>((r * columns + c) * 2 + 1)] = sample(c, r);
        }
        resolution_ = {static_cast<float>(columns), static_cast<float>(rows)};
    }

    void fill_sampler(LandscapeSampler& sampler, std::int32_t) const override {
        sampler.channel_offset = 1;
        sampler.pixel_stride = 2;
        sampler.width = width_;
        sampler.height = rows_;
        sampler.pixels = pixels_.data();
        sampler.bias = minimum;
        sampler.scale = maximum;
    }
    Vector2 size() const override { return extent; }
    Vector2 resolution() const override { return resolution_; }
    float minimum_height() const override { return minimum; }
    float maximum_height() const override { return maximum; }
    Vector3 world_position() const override { return position; }
    script::ScriptValue script_value() const override { return script::ScriptValue::from_number(seen_as); }

    float seen_as = 42.0f;
    Vector2 extent{200.0f, 200.0f};
    Vector2 resolution_;
    float minimum = 0.0f;
    float maximum = 500.0f;
    Vector3 position;

private:
    int width_;
    int rows_;
    std::vector<std::uint8_t> pixels_;
};

class Landscapes : public test::PhysicsTest {
protected:
    // The first hit of a ray straight down at (x, y).
    static RaycastHit down_at(float x, float y) {
        RaycastParameters parameters;
        parameters.set_ray({x, y, 2000}, {x, y, -2000});
        return parameters.cast();
    }

    PhysicsWorld world{PhysicsWorldSettings{}};
};

TEST_F(Landscapes, HeightsFollowTheImageAndTheLandscapeRange) {
    // Image rows 2 and 3 hold the samples; rows 0 and 1 lie outside a
    // landscape of two rows.
    TestLandscape landscape(2, 4, [](int column, int row) {
        return static_cast<std::uint8_t>(row < 2 ? 7 : 255 * (row - 2) + column);
    });
    landscape.resolution_ = {2.0f, 2.0f};
    struct Case {
        float minimum;
        float maximum;
        float bottom;  // metres at sample 0
        float top;     // metres at sample 255
    };
    for (const Case& c : {Case{0.0f, 500.0f, 0.0f, 5.0f}, Case{100.0f, 500.0f, 1.0f, 6.0f}}) {
        landscape.minimum = c.minimum;
        landscape.maximum = c.maximum;
        LandscapeShape* shape = LandscapeShape::create(landscape);
        EXPECT_FLOAT_EQ(shape->height(0, 0), c.bottom);
        EXPECT_NEAR(shape->height(1, 0), c.bottom + (c.top - c.bottom) / 255.0f, 1e-6f);
        EXPECT_FLOAT_EQ(shape->height(0, 1), c.top);
        // The kit's range holds every height.
        EXPECT_FLOAT_EQ(shape->settings().minimum_height, c.bottom);
        EXPECT_FLOAT_EQ(shape->settings().maximum_height, c.top);
        rigid_body::release(shape);
    }

    // An image wider than the landscape: rows step by the image's width.
    TestLandscape broad(4, 2,
                        [](int column, int row) { return static_cast<std::uint8_t>(column + 100 * row); });
    broad.resolution_ = {2.0f, 2.0f};
    broad.maximum = 255.0f;
    LandscapeShape* cropped = LandscapeShape::create(broad);
    EXPECT_NEAR(cropped->height(1, 1), 1.01f, 1e-5f);
    EXPECT_NEAR(cropped->height(1, 0), 0.01f, 1e-5f);
    rigid_body::release(cropped);

    TestLandscape wide(257, 257, [](int, int) { return std::uint8_t{0}; });
    wide.extent = {2000.0f, 2000.0f};
    LandscapeShape* shape = LandscapeShape::create(wide);
    EXPECT_FLOAT_EQ(shape->settings().scale.x, 0.078125f);
    EXPECT_FLOAT_EQ(shape->settings().scale.z, 0.078125f);
    rigid_body::release(shape);
}

TEST_F(Landscapes, RaysStrikeTheGridWhereTheLandscapeLies) {
    // Heights rise along the image rows: row 0 (largest y) lowest.
    TestLandscape landscape(5, 5, [](int, int row) { return static_cast<std::uint8_t>(row * 50); });
    landscape.extent = {400.0f, 400.0f};
    landscape.position = {1000.0f, -500.0f, 30.0f};
    std::unique_ptr<Body> body(create_landscape_body(landscape));
    EXPECT_EQ(body->name(), script::idstring("landscape_body"));
    EXPECT_EQ(body->owner(), nullptr);
    EXPECT_EQ(body->landscape(), &landscape);
    EXPECT_EQ(body->landscape_value().to_number(), landscape.seen_as);  // scripts' `landscape`
    body->set_in_world(true, false);
    EXPECT_TRUE(body->is_fixed());

    // The grid covers x 800..1200, y -700..-300; grid row z lies at
    // y = -300 - 100 z with height 30 + 500 * 50 z / 255.
    const float rise = 500.0f * 50.0f / 255.0f;
    RaycastHit hit = down_at(900.0f, -350.0f);  // half a row in
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.body, body.get());
    EXPECT_NEAR(hit.position.z, 30.0f + 0.5f * rise, 0.05f);
    EXPECT_NEAR(hit.distance, 2000.0f - hit.position.z, 0.05f);
    // The slope falls toward +y: its normal leans that way, unit length.
    const float lean = rise / 100.0f;
    const float length = std::sqrt(1.0f + lean * lean);
    EXPECT_NEAR(hit.normal.x, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, lean / length, 1e-3f);
    EXPECT_NEAR(hit.normal.z, 1.0f / length, 1e-3f);

    EXPECT_FALSE(down_at(790.0f, -500.0f).hit);
    EXPECT_FALSE(down_at(1000.0f, -290.0f).hit);

    model("crate", {0, 0, 0}, {5, 5, 5});
    std::unique_ptr<Physic> crate =
        describe("<body name='crate' fixed='true'><s name='crate' collision_type='box'/></body>")->create();
    EXPECT_EQ(static_cast<Body&>(*crate).landscape(), nullptr);
    EXPECT_TRUE(static_cast<Body&>(*crate).landscape_value().is_void());
}

// The landscape's unit, a stand-in in slot 3.
const Unit* landscape_unit() {
    static char unit;
    return reinterpret_cast<const Unit*>(&unit);
}

std::int32_t landscape_unit_slot(const Unit* unit) { return unit == landscape_unit() ? 3 : -1; }

TEST_F(Landscapes, UnitQueriesTakeTheLandscapeWhereverTheyMeetIt) {
    struct SlotLookup {
        SlotLookup() { set_unit_slot_lookup(&landscape_unit_slot); }
        ~SlotLookup() { set_unit_slot_lookup(nullptr); }
    } lookup;
    TestLandscape landscape(5, 5, [](int, int) { return std::uint8_t{0}; });
    landscape.extent = {400.0f, 400.0f};
    landscape.position = {1000.0f, -500.0f, 30.0f};  // x 800..1200, y -700..-300
    std::unique_ptr<Body> body(create_landscape_body(landscape));
    body->set_unit(landscape_unit());
    body->set_in_world(true, false);
    ASSERT_EQ(body->position().x, 800.0f) << "a corner, far from where decals land";

    struct Case {
        Vector3 centre;
        float radius;
        bool found;
    };
    const Case cases[] = {
        {{1150, -650, 30}, 20, true},  // 495 from the body's position
        {{810, -310, 30}, 20, true},
        {{1300, -650, 30}, 20, false},  // beside the landscape
    };
    for (const Case& c : cases) {
        for (const std::int32_t shape : {BodyQuery::touching_sphere, BodyQuery::sphere}) {
            BodyQuery query;
            query.set_sphere(c.centre, c.radius);
            query.shape = shape;
            std::vector<const Unit*> units;
            VectorCollector<const Unit*> collector(units);
            query.collect_units(collector);
            EXPECT_EQ(units.size(), c.found ? 1u : 0u) << c.centre.x << ", " << c.centre.y;
        }
    }
}

TEST_F(Landscapes, CellsSplitAlongTheDiagonalFromTheSecondToTheThirdCorner) {
    // One cell: only corner (1, 1) raised, to 5 m.
    TestLandscape landscape(2, 2, [](int column, int row) {
        return static_cast<std::uint8_t>(column == 1 && row == 1 ? 255 : 0);
    });
    landscape.extent = {100.0f, 100.0f};
    std::unique_ptr<Body> body(create_landscape_body(landscape));
    body->set_in_world(true, false);
    // Grid x from -50, grid z toward -y from +50; a level surface reports
    // straight up.
    const RaycastHit low = down_at(-25.0f, 25.0f);  // fractions 0.25 + 0.25
    ASSERT_TRUE(low.hit);
    EXPECT_NEAR(low.position.z, 0.0f, 0.05f);
    EXPECT_NEAR(low.normal.z, 1.0f, 1e-4f);
    const RaycastHit high = down_at(25.0f, -25.0f);  // fractions 0.75 + 0.75
    ASSERT_TRUE(high.hit);
    EXPECT_NEAR(high.position.z, 250.0f, 0.1f);
}

TEST_F(Landscapes, BoxesDroppedOnTheLandscapeComeToRestOnIt) {
    // Level at 2.5 m (sample 128 of 0-5 m, 500 units wide).
    TestLandscape landscape(9, 9, [](int, int) { return std::uint8_t{128}; });
    landscape.extent = {500.0f, 500.0f};
    std::unique_ptr<Body> ground(create_landscape_body(landscape));
    ground->set_in_world(true, false);
    // A short drop, and a long one that needs the template's sweep: the
    // height field is a surface without thickness.
    struct Case {
        const char* name;
        float x;
        float start;
        const char* extra;
    };
    const Case cases[] = {{"short_drop", 30.0f, 300.0f, ""}, {"long_drop", -60.0f, 900.0f, "sweep='true'"}};
    std::vector<std::unique_ptr<Physic>> crates;
    for (const Case& c : cases) {
        model(c.name, {c.x, -40, c.start}, {10, 10, 10});
        crates.push_back(describe(std::string("<body name='") + c.name + "' material='none' " + c.extra +
                                  "><s name='" + c.name + "' collision_type='box' mass='5'/></body>")
                             ->create());
        crates.back()->set_in_world(true, false);
    }
    for (int frame = 0; frame < 150; ++frame) {
        world.step(1.0f / 30.0f);
        for (auto& crate : crates) crate->apply_animation();
    }
    // The crates' half height (10 and the collision radius 1) above the ground.
    const float ground_height = 500.0f * 128.0f / 255.0f;
    for (std::size_t i = 0; i < crates.size(); ++i) {
        EXPECT_NEAR(crates[i]->position().z, ground_height + 11.0f, 1.5f) << cases[i].name;
        EXPECT_NEAR(crates[i]->position().x, cases[i].x, 20.0f) << cases[i].name;  // a bounce may carry it
    }
}

TEST_F(Landscapes, LandscapesTheGridCannotReadAreRefused) {
    TestLandscape tiny(1, 5, [](int, int) { return std::uint8_t{0}; });
    EXPECT_THROW(create_landscape_body(tiny), ErrorWithCStack);
    TestLandscape small_image(4, 4, [](int, int) { return std::uint8_t{0}; });
    small_image.resolution_ = {5.0f, 4.0f};
    EXPECT_THROW(create_landscape_body(small_image), ErrorWithCStack);
}

}  // namespace
}  // namespace kvr
