#include "physics/body_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "render/line_object_3d.h"
#include "scene/object_3d.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

namespace rb = rigid_body;
using script::idstring;
using script::test::error_text;

using BodyDescriptions = test::PhysicsTest;

// The box shape, looking through a transform shape.
const rb::BoxShape* box_of(const rb::Shape* shape, rb::Vector4* translation = nullptr) {
    if (shape != nullptr && shape->kind() == rb::ShapeKind::transform) {
        const auto* placed = static_cast<const rb::TransformShape*>(shape);
        if (translation != nullptr) *translation = placed->transform().translation;
        shape = placed->child();
    }
    return shape != nullptr && shape->kind() == rb::ShapeKind::box ? static_cast<const rb::BoxShape*>(shape)
                                                                    : nullptr;
}

TEST_F(BodyDescriptions, ABoxOnTheRootIsUsedAsItIsAndOneOffTheOriginIsPlaced) {
    model("crate_mesh", {0, 0, 0}, {10, 20, 30});
    model("lid", {50, 0, 0}, {10, 10, 10});
    BodyDescription* crate =
        describe("<body name='crate' material='default'><shape name='crate_mesh' collision_type='box'/>"
                 "<shape name='lid' collision_type='box' material='none'/></body>");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->name(), idstring("crate"));
    EXPECT_EQ(crate->root_object()->name(), idstring("crate_mesh"));
    ASSERT_EQ(crate->shapes().size(), 2u);
    // Half extents in metres, grown by the collision radius (1 unit).
    const rb::BoxShape* first = box_of(crate->shapes()[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(crate->shapes()[0]->kind(), rb::ShapeKind::box);
    EXPECT_FLOAT_EQ(first->half_extents().x, 0.11f);
    EXPECT_FLOAT_EQ(first->half_extents().z, 0.31f);
    rb::Vector4 offset;
    ASSERT_NE(box_of(crate->shapes()[1], &offset), nullptr);
    EXPECT_EQ(crate->shapes()[1]->kind(), rb::ShapeKind::transform);
    EXPECT_FLOAT_EQ(offset.x, 0.5f);
    // The lid's own material adds no mass; the crate weighs 900 x its volume.
    EXPECT_NEAR(crate->mass_properties().mass, 900.0f * 0.22f * 0.42f * 0.62f, 1e-2f);
}

TEST_F(BodyDescriptions, ShapeKindsAndTheirSizes) {
    model("long", {0, 0, 0}, {10, 40, 10});
    model("cube", {0, 0, 0}, {10, 10, 10});
    struct Case {
        const char* element;
        rb::ShapeKind kind;
    };
    const Case cases[] = {
        {"<body name='a'><s name='cube' type='sphere' collision_type='box'/></body>", rb::ShapeKind::sphere},
        {"<body name='b'><s name='cube' type='nonsense' collision_type='box'/></body>", rb::ShapeKind::box},
        {"<body name='c'><s name='cube' collision_type='box_in_sphere'/></body>", rb::ShapeKind::sphere},
        {"<body name='d'><s name='long' collision_type='capsule'/></body>", rb::ShapeKind::capsule},
        {"<body name='e'><s name='cube' collision_type='convex'/></body>", rb::ShapeKind::convex_vertices},
        {"<body name='f'><s name='cube' collision_type='mesh_mopp'/></body>", rb::ShapeKind::mopp_tree},
        // Welded by the shape or by the body's template: the tree in a welder.
        {"<body name='g'><s name='cube' collision_type='mesh_mopp' welded='true'/></body>",
         rb::ShapeKind::welder},
        {"<body name='h' welded='true'><s name='cube' collision_type='mesh_mopp'/></body>",
         rb::ShapeKind::welder},
        {"<body name='i' welded='true'><s name='cube' collision_type='mesh_mopp' welded='false'/></body>",
         rb::ShapeKind::mopp_tree},
    };
    testing::internal::CaptureStderr();  // "nonsense" is said: WordsThatNameNothingAreSaid
    for (const Case& c : cases) {
        BodyDescription* description = describe(c.element);
        ASSERT_NE(description, nullptr) << c.element;
        ASSERT_EQ(description->shapes().size(), 1u) << c.element;
        EXPECT_EQ(description->shapes()[0]->kind(), c.kind) << c.element;
    }
    testing::internal::GetCapturedStderr();
    // The capsule runs along y: L = 40 - 10 units, radius r + 10 units.
    const auto* capsule = static_cast<const rb::CapsuleShape*>(set[3].shapes()[0]);
    EXPECT_NEAR(capsule->vertex(0).y, -0.3f, 1e-6f);
    EXPECT_NEAR(capsule->vertex(1).y, 0.3f, 1e-6f);
    EXPECT_NEAR(capsule->radius(), 0.11f, 1e-6f);
    // The sphere: the bounding sphere's radius plus r.
    const auto* sphere = static_cast<const rb::SphereShape*>(set[0].shapes()[0]);
    EXPECT_NEAR(sphere->radius(), 0.01f * std::sqrt(300.0f) + 0.01f, 1e-6f);

    // A welder holds the tree alone; the body weighs what the unwelded one
    // does.
    const auto* welder = static_cast<const rb::WelderShape*>(set[6].shapes()[0]);
    ASSERT_NE(welder->child(), nullptr);
    EXPECT_EQ(welder->child()->kind(), rb::ShapeKind::mopp_tree);
    EXPECT_EQ(welder->child()->reference_count(), 1);
    EXPECT_GT(set[5].mass_properties().mass, 0.0f);
    for (std::size_t i : {6u, 7u}) {
        EXPECT_EQ(set[i].mass_properties().mass, set[5].mass_properties().mass);
        EXPECT_EQ(set[i].mass_properties().inertia[0].x, set[5].mass_properties().inertia[0].x);
    }

    // Every kind draws as debug lines: a box its 12 edges, a hull its
    // vertices in a row, a mesh tree (welded or not) the edges of its 12
    // triangles.
    const auto* hull = static_cast<const rb::ConvexVerticesShape*>(set[4].shapes()[0]);
    const std::int64_t expected[] = {
        -1,     24,     -1,     -1,    2 * static_cast<std::int64_t>(hull->vertices().size() - 1),
        2 * 36, 2 * 36, 2 * 36, 2 * 36};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        LineObject3D lines;
        set[i].draw(Matrix4(), lines, 0xffffffffu);
        if (expected[i] < 0) {
            EXPECT_GT(lines.vertex_count(), 0) << cases[i].element;
        } else {
            EXPECT_EQ(lines.vertex_count(), expected[i]) << cases[i].element;
        }
    }
}

// A capsule runs along the longest half extent, x winning a tie with y
// and z only when strictly longer; a cube keeps a segment of 0.01 units.
TEST_F(BodyDescriptions, ACapsuleTakesTheLongestAxisAndKeepsASegment) {
    model("cube", {0, 0, 0}, {10, 10, 10});
    model("flat", {0, 0, 0}, {40, 40, 10});
    model("tall", {0, 0, 0}, {40, 10, 40});
    struct Case {
        const char* object;
        Vector3 end;  // the second segment end, metres
    };
    const Case cases[] = {
        {"cube", {0.0001f, 0, 0}},
        {"flat", {0.3f, 0, 0}},
        {"tall", {0.3f, 0, 0}},
    };
    for (const Case& c : cases) {
        BodyDescription* description = describe(std::string("<body name='") + c.object + "'><s name='" +
                                                c.object + "' collision_type='capsule'/></body>");
        ASSERT_NE(description, nullptr) << c.object;
        ASSERT_EQ(description->shapes()[0]->kind(), rb::ShapeKind::capsule) << c.object;
        const auto& capsule = static_cast<const rb::CapsuleShape&>(*description->shapes()[0]);
        EXPECT_NEAR(capsule.vertex(1).x, c.end.x, 1e-6f) << c.object;
        EXPECT_NEAR(capsule.vertex(1).y, c.end.y, 1e-6f) << c.object;
        EXPECT_NEAR(capsule.vertex(1).z, c.end.z, 1e-6f) << c.object;
        EXPECT_NEAR(capsule.vertex(0).x, -c.end.x, 1e-6f) << c.object;
        EXPECT_NEAR(capsule.radius(), 0.11f, 1e-6f) << c.object;
    }
}

TEST_F(BodyDescriptions, ConvexHullsAreTheSameWhateverTheRandomGeneratorDid) {
    model("rock", {0, 0, 0}, {10, 10, 10});
    BodyDescription* first = describe("<body name='a'><s name='rock' collision_type='convex'/></body>");
    std::srand(7);
    (void)std::rand();
    BodyDescription* second = describe("<body name='b'><s name='rock' collision_type='convex'/></body>");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto& a = static_cast<const rb::ConvexVerticesShape*>(first->shapes()[0])->vertices();
    const auto& b = static_cast<const rb::ConvexVerticesShape*>(second->shapes()[0])->vertices();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].x, b[i].x);
}

TEST_F(BodyDescriptions, NamesSelectObjectsAndAMissingOneDropsTheBody) {
    model("wheel_b", {0, 0, 0}, {5, 5, 5});
    model("wheel_a", {100, 0, 0}, {5, 5, 5});
    model("chassis", {0, 0, 0}, {5, 5, 5});
    BodyDescription* wheels = describe("<body name='w'><s name='wheel*' collision_type='box'/></body>");
    ASSERT_NE(wheels, nullptr);
    EXPECT_EQ(wheels->shapes().size(), 2u);
    // In the order of the name ids: wheel_b was named first.
    EXPECT_EQ(wheels->root_object()->name(), idstring("wheel_b"));

    const std::size_t before = set.size();
    testing::internal::CaptureStderr();  // said: WordsThatNameNothingAreSaid
    EXPECT_EQ(set.load_element(element("<body name='x'><s name='chassis' collision_type='box'/>"
                                       "<s name='missing' collision_type='box'/></body>"),
                               objects),
              static_cast<std::int32_t>(before));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(set.size(), before);
}

// A shape's padding widens it beyond the collision radius, in engine units.
TEST_F(BodyDescriptions, PaddingWidensTheShape) {
    model("cube", {0, 0, 0}, {10, 10, 10});
    const struct {
        const char* element;
        float half;
    } cases[] = {
        {"<body name='a'><s name='cube' collision_type='box'/></body>", 11.0f},
        {"<body name='b'><s name='cube' collision_type='box' padding='4'/></body>", 15.0f},
        {"<body name='c'><s name='cube' collision_type='sphere' padding='4'/></body>", std::sqrt(300.0f) + 5.0f},
    };
    for (const auto& c : cases) {
        BodyDescription* description = describe(c.element);
        ASSERT_NE(description, nullptr) << c.element;
        rb::Vector4 minimum;
        rb::Vector4 maximum;
        description->collision_shape()->local_bounds(minimum, maximum);
        EXPECT_NEAR(maximum.x * 100.0f, c.half, 1e-3f) << c.element;
    }
}

// A loose object of a body goes under the body's root, where it stands, so
// that it follows the body; one with a parent of its own stays there, and
// the root's own parent is never put under the root.
TEST_F(BodyDescriptions, LooseObjectsGoUnderTheRootWhereTheyStand) {
    Object3D frame;
    frame.set_local_position({0, 0, 40});
    frame.update_world_transform();
    Object3D elsewhere;
    Model& hull = model("hull", {10, 0, 0}, {5, 5, 5});
    hull.set_parent(&frame);
    hull.update_world_transform();
    Model& gun = model("gun", {60, 0, 0}, {5, 5, 5});
    Model& flag = model("flag", {0, 70, 0}, {5, 5, 5});
    flag.set_parent(&elsewhere);
    flag.update_world_transform();
    objects[idstring("frame")] = &frame;
    BodyDescription* ship = describe(
        "<body name='ship'><s name='hull' collision_type='box'/><s name='gun' collision_type='box'/>"
        "<s name='flag' collision_type='box'/><s name='frame'/></body>");
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->root_object(), &hull);
    EXPECT_EQ(gun.parent(), &hull);
    EXPECT_NEAR(gun.world_position().x, 60.0f, 1e-4f);
    EXPECT_NEAR(gun.world_position().z, 0.0f, 1e-4f);
    EXPECT_EQ(flag.parent(), &elsewhere);
    EXPECT_EQ(frame.parent(), nullptr);
    EXPECT_EQ(hull.parent(), &frame);
}

TEST_F(BodyDescriptions, AGroupMakesOneBodyPerObject) {
    for (const char* name : {"a1", "a2", "b1", "b2", "c1", "c2"}) model(name, {0, 0, 0}, {5, 5, 5});
    testing::internal::CaptureStderr();  // "nothing" is said: WordsThatNameNothingAreSaid
    const std::int32_t first = set.load_element(
        element("<collidable_group material='none'><s name='a*' collision_type='box' mass='2'/>"
                "<s name='nothing' collision_type='box'/><s name='b*' collision_type='box' add_ray_type='phantom'/>"
                "<s name='c*' collision_type='box'/></collidable_group>"),
        objects);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, 0);
    ASSERT_EQ(set.size(), 6u);
    EXPECT_EQ(set[0].name(), idstring("a1"));
    EXPECT_EQ(set[5].name(), idstring("c2"));
    EXPECT_EQ(set.body_index(idstring("b2")), 3);
    EXPECT_FLOAT_EQ(set[0].mass_properties().mass, 2.0f);
    // Members answer to "body"; one may ask for "phantom" again.
    EXPECT_EQ(set[0].body_template().ray_types & 3u, 1u);
    EXPECT_EQ(set[2].body_template().ray_types & 3u, 3u);
}

TEST_F(BodyDescriptions, MassesComeFromDensityShellFallbackOrAPoint) {
    model("box", {0, 0, 0}, {49, 49, 49});  // 1 m boxes with the collision radius
    model("above", {0, 0, 100}, {1, 1, 1});
    struct Case {
        const char* element;
        float mass;
    };
    const float area = std::pow(1.0f, 0.6666666865348816f);
    const Case cases[] = {
        {"<body name='a' material='default'><s name='box' collision_type='box' mass='5'/></body>", 900.0f},
        {"<body name='b' material='default'><s name='box' collision_type='box' mass='5' shell='2'/></body>", 900.0f * 0.02f * area},
        {"<body name='c' material='none'><s name='box' collision_type='box' mass='5'/></body>", 5.0f},
        {"<body name='d'><s name='box' collision_type='box' material='none'/></body>", 0.0f},
        {"<body name='e'><s name='box' collision_type='box' mass='5' material='none'/></body>", 0.0f},
    };
    for (const Case& c : cases) {
        BodyDescription* description = describe(c.element);
        ASSERT_NE(description, nullptr) << c.element;
        EXPECT_NEAR(description->mass_properties().mass, c.mass, 1e-2f) << c.element;
    }
    BodyDescription* point = describe(
        "<body name='p' material='none'><s name='box' collision_type='box' material='none'/>"
        "<s name='above' mass='10'/></body>");
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->mass_properties().mass, 10.0f);
    EXPECT_FLOAT_EQ(point->mass_properties().center.z, 1.0f);
}

// A file's negative mass or shell, or the largest finite ones, give no
// negative or endless mass to the body.
TEST_F(BodyDescriptions, NegativeAndLargestMassesAndShellsGiveNoNegativeMass) {
    model("box", {0, 0, 0}, {49, 49, 49});
    const char* const elements[] = {
        "<body name='a' material='none'><s name='box' collision_type='box' mass='-5'/></body>",
        "<body name='b' material='default'><s name='box' collision_type='box' mass='5' shell='-2'/></body>",
        "<body name='c' material='none'><s name='box' collision_type='box' mass='3.4e38'/></body>",
        "<body name='d' material='default'><s name='box' collision_type='box' mass='5' shell='3.4e38'/></body>",
        "<body name='e' material='none'><s name='box' collision_type='box' mass='-3.4e38'/></body>",
    };
    testing::internal::CaptureStderr();
    for (const char* element : elements) {
        BodyDescription* description = describe(element);
        ASSERT_NE(description, nullptr) << element;
        const float mass = description->mass_properties().mass;
        EXPECT_TRUE(std::isfinite(mass) && mass >= 0.0f) << element << ": " << mass;
        const auto& inertia = description->mass_properties().inertia[0];
        EXPECT_TRUE(std::isfinite(inertia.x + inertia.y + inertia.z)) << element;
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(BodyDescriptions, PhantomsAndBodiesAreNumberedApart) {
    model("zone", {0, 0, 0}, {5, 5, 5});
    BodyDescription* phantom =
        describe("<phantom name='trigger' add_ray_type='body'><s name='zone' collision_type='box'/></phantom>");
    describe("<body name='door'><s name='zone' collision_type='box'/></body>");
    ASSERT_NE(phantom, nullptr);
    EXPECT_TRUE(phantom->is_phantom());
    EXPECT_EQ(phantom->body_template().ray_types & 3u, 2u);
    EXPECT_EQ(set.phantom_index(idstring("trigger")), 0);
    EXPECT_EQ(set.body_index(idstring("door")), 0);
    EXPECT_EQ(set.body_index(idstring("trigger")), -2);
    EXPECT_EQ(set.body_index(idstring("@world")), -1);

    // A name given twice: the later body takes it, said there; a phantom of
    // the name is no twin.
    testing::internal::CaptureStderr();
    describe("<body name='door'>\n<s name='zone' collision_type='box'/></body>");
    describe("<phantom name='door'><s name='zone' collision_type='box'/></phantom>");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[BodyDescription] #internal_file(1): <body name=\"door\"> is named twice; the name finds this later "
        "one\n");
    EXPECT_EQ(set.body_index(idstring("door")), 1);
}

TEST_F(BodyDescriptions, SeveralShapesBecomeOneSharedListAndDrawAsLines) {
    model("left", {0, 0, 0}, {5, 5, 5});
    model("right", {30, 0, 0}, {5, 5, 5});
    BodyDescription* pair =
        describe("<body name='pair'><s name='left' collision_type='box'/><s name='right' collision_type='box'/></body>");
    ASSERT_NE(pair, nullptr);
    rb::Shape* list = pair->collision_shape();
    ASSERT_EQ(list->kind(), rb::ShapeKind::list);
    EXPECT_EQ(pair->collision_shape(), list);
    std::unique_ptr<Physic> first = pair->create();
    std::unique_ptr<Physic> second = pair->create();
    EXPECT_EQ(static_cast<Body&>(*first).rigid_body()->shape(), static_cast<Body&>(*second).rigid_body()->shape());

    LineObject3D lines;
    first->draw_debug(lines, 0xffffffffu);
    EXPECT_EQ(lines.vertex_count(), 2 * 24);
}

TEST_F(BodyDescriptions, NonFixedBodiesNeedValidMass) {
    model("thing", {0, 0, 0}, {5, 5, 5});
    BodyDescription* massless =
        describe("<body name='m' material='none'><s name='thing' collision_type='box' mass='0'/></body>");
    ASSERT_NE(massless, nullptr);
    // Left out, not the end of the run: the element, then the body's words,
    // said once though every spawn of its model asks again.
    testing::internal::CaptureStderr();
    EXPECT_EQ(massless->create(), nullptr);
    EXPECT_EQ(massless->create(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Body] #internal_file(1): <body name=\"m\"> is left out: Mass properties not valid to create "
              "rigid body\n");
    BodyDescription* fixed = describe(
        "<body name='f' material='none' fixed='true'><s name='thing' collision_type='box' mass='0'/></body>");
    EXPECT_NE(fixed->create(), nullptr);
    BodyDescription* light = describe(
        "<body name='l' material='none'><s name='thing' collision_type='box' mass='0.0005'/></body>");
    EXPECT_EQ(light->mass_properties().mass, 0.0f);  // below 0.001 adds nothing
}

// A slot mask the data cannot hold is refused with the element that gave
// it, in a body and in a group's member alike.
TEST_F(BodyDescriptions, ABadSlotMaskIsRefusedWithItsElement) {
    model("thing", {0, 0, 0}, {5, 5, 5});
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"<body name='y' collision_script_slot_mask='70'>\n<s name='thing' collision_type='box'/></body>",
         "[SlotMask] Slot number 70 is not one of the slots 0 to 63 in \"70\" (in #internal_file(1): <body "
         "name=\"y\">)"},
        {"<bodies>\n<s name='thing' collision_type='box' collision_effect_slot_mask='x'/></bodies>",
         "[SlotMask] Slot number \"x\" is not a number in \"x\" (in #internal_file(2): <s name=\"thing\">)"},
        {"<bodies collision_effect_slot_mask='1 -2'>\n<s name='thing' collision_type='box'/></bodies>",
         "[SlotMask] Slot number -2 is not one of the slots 0 to 63 in \"1 -2\" (in #internal_file(1): "
         "<bodies>)"},
    };
    for (const auto& c : cases) {
        const std::size_t before = set.size();
        EXPECT_EQ(error_text([&] { set.load_element(element(c.text), objects); }), c.error);
        EXPECT_EQ(set.size(), before) << c.text;
    }
}

// What a shape or body element names wrongly is said, with the word meant,
// and read as before: a kind that stays, a body left out, a template or
// material that is ignored.
TEST_F(BodyDescriptions, WordsThatNameNothingAreSaid) {
    model("thing", {0, 0, 0}, {5, 5, 5});
    database.add_material("wood", 700.0f);
    struct Case {
        const char* xml;
        std::size_t bodies;  // descriptions made
        std::string said;    // empty: nothing
    };
    const std::string kinds =
        "is no shape kind (none, sphere, box_in_sphere, box, convex, mesh_mopp, capsule); ";
    // Elements read from text are placed at its first line.
    const Case cases[] = {
        {"<body name='b'><s name='thing' collision_type='box'/></body>", 1, ""},
        {"<body name='b'><s name='thing' collision_type='boxx'/></body>", 1,
         "[BodyDescription] #internal_file(1): collision_type=\"boxx\" " + kinds +
             "the kind stays \"none\" (did you mean box?)\n"},
        {"<body name='b'><s name='thing' collision_type='box' type='spehre'/></body>", 1,
         "[BodyDescription] #internal_file(1): type=\"spehre\" " + kinds +
             "the kind stays \"box\" (did you mean sphere?)\n"},
        {"<body name='b'><s name='thnig' collision_type='box'/></body>", 0,
         "[BodyDescription] #internal_file(1): name=\"thnig\" names no scene object; the body \"b\" is left "
         "out (did you mean "
         "thing?)\n"},
        {"<phantom><s name='wall*'/></phantom>", 0,
         "[BodyDescription] #internal_file(1): name=\"wall*\" names no scene object; the phantom is left "
         "out\n"},
        {"<bodies><s name='thnig' collision_type='box'/><s name='thing' collision_type='box'/></bodies>", 1,
         "[BodyDescription] #internal_file(1): name=\"thnig\" names no scene object; it adds no body (did "
         "you mean thing?)\n"},
        {"<body name='b' template='crate'><s name='thing' collision_type='box'/></body>", 1,
         "[BodyTemplate] #internal_file(1): template=\"crate\" names no body template of the physics "
         "settings; it is ignored\n"},
        {"<body name='b' material='wod'><s name='thing' collision_type='box'/></body>", 1,
         "[BodyTemplate] #internal_file(1): material=\"wod\" names no physics material; \"default\" is taken "
         "(did you mean wood?)\n"},
        // A group member's material is said once, though two readers read it.
        {"<bodies><s name='thing' collision_type='box' material='wod'/></bodies>", 1,
         "[BodyTemplate] #internal_file(1): material=\"wod\" names no physics material; \"default\" is taken "
         "(did you mean wood?)\n"},
        {"<body name='b'><s name='thing' collision_type='box' material='wod'/></body>", 1,
         "[BodyTemplate] #internal_file(1): material=\"wod\" names no physics material; \"default\" is taken "
         "(did you mean wood?)\n"},
        {"<body name='b' ray='blok'><s name='thing' collision_type='box'/></body>", 1,
         "[BodyTemplate] #internal_file(1): ray=\"blok\" is none of block, ignore, pass; the ray mode stays "
         "(did you mean block?)\n"},
    };
    for (const Case& c : cases) {
        BodyDescriptionSet own;  // each case alone: the names repeat
        testing::internal::CaptureStderr();
        own.load_element(element(c.xml), objects);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.xml;
        EXPECT_EQ(own.size(), c.bodies) << c.xml;
    }
}

}  // namespace
}  // namespace kvr
