#include "physics/effects/novodex_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "physics/effects/effects_test_support.h"
#include "physics/effects/novodex_interface.h"
#include "physics/physic.h"
#include "physics/physics_test_support.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_shapes.h"
#include "support/temp_dir.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {
namespace {

namespace rb = rigid_body;
using effect_kit::ShapeDesc;

void expect_near(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

Vector3 translation(const Matrix4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

class MirrorScenes : public test::PhysicsTest, private test::StartedUp<StartUpLibrary::physics_effects> {
protected:
    MirrorScenes() { NovodexFluidScene::fluid_triangles().clear(); }
    ~MirrorScenes() override { NovodexFluidScene::fluid_triangles().clear(); }

    // A body of the shape (kit units) at the position (engine units), in
    // the world: fixed, or keyframed to follow its owner.
    Body& body(rb::Shape* shape, const Vector3& position, bool fixed = false) {
        auto& owner = owners.emplace_back(std::make_unique<Object3D>());
        owner->set_local_position(position);
        owner->update_world_transform();
        BodyTemplate parameters;
        parameters.flags = fixed ? body_flags::fixed : body_flags::keyframed;
        bodies.push_back(std::make_unique<Body>(shape, parameters, owner.get()));
        shape->remove_reference();
        bodies.back()->set_in_world(true, false);
        return *bodies.back();
    }
    static rb::Shape* sphere(float radius = 0.5f) { return rb::SphereShape::create(radius); }
    static rb::Shape* box(float half = 0.5f) { return rb::BoxShape::create({half, half, half, 0}); }
    // Containers hold their own references to their children.
    static rb::Shape* list(std::vector<rb::Shape*> children) {
        rb::Shape* made = rb::ListShape::create(children);
        for (rb::Shape* child : children) child->remove_reference();
        return made;
    }
    static rb::Shape* moved(rb::Shape* child, const rb::Transform& transform) {
        rb::Shape* made = rb::TransformShape::create(child, transform);
        child->remove_reference();
        return made;
    }

    // Hears the contacts of particle group 5 and, once armed, does what the
    // test asks, as a particle world's collision effect would.
    struct Reacting final : ContactListener {
        std::function<void()> react;
        bool armed = false;
        int touches = 0;
        void on_contact(effect_kit::ContactPair&, std::uint32_t) override {
            ++touches;
            if (armed && react) react();
        }
    };
    // A sphere of particle group 5 at x (metres), just above the floor.
    effect_kit::ActorDesc particle(float x) {
        effect_kit::ActorDesc drop;
        drop.body = &particle_body;
        drop.group = 5;
        drop.global_pose.m[3][0] = x;
        drop.global_pose.m[3][2] = 0.3f;
        drop.shapes.resize(1);
        drop.shapes[0].radius = 0.1f;
        return drop;
    }
    // Two particles dropped onto a floor mirrored into the scene, the frames
    // run until the listener heard them touch (an armed one reacts then):
    // a step is pending, and its fetch tells the contacts again.
    void rest_particles(NovodexFXScene& scene, Reacting& listener) {
        scene.add_contact_listener(5, &listener);
        scene.mirror_body(body(box(1.0f), {0, 0, -100}, true), NovodexMirrorScene::static_copy);
        for (float x : {-0.3f, 0.3f}) ASSERT_NE(scene.create_actor(particle(x)), nullptr);
        for (int frame = 0; frame < 30 && listener.touches == 0; ++frame) novodex.update(1.0f / 30.0f);
        ASSERT_GT(listener.touches, 0);
    }

    std::vector<std::unique_ptr<Object3D>> owners;
    std::vector<std::unique_ptr<Body>> bodies;
    effect_kit::BodyDesc particle_body;
    PhysicsWorld world{PhysicsWorldSettings{}};
    test::TestKit kit;
    NovodexInterface novodex{NovodexMode::software};
};

TEST_F(MirrorScenes, AMirrorFollowsItsMovingBodyAndTheOldestIsDroppedPast100) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    Body& moving = body(sphere(), {0, 0, 100});
    effect_kit::Actor* actor = scene->mirror_body(moving, NovodexMirrorScene::kinematic_copy);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->group(), NovodexMirrorScene::mirror_group);
    expect_near(actor->global_position(), {0, 0, 1}, "placed in metres");
    EXPECT_EQ(scene->mirror_body(moving, NovodexMirrorScene::kinematic_copy), nullptr) << "mirrored once";

    moving.set_position({300, 0, 100});
    novodex.update(1.0f / 30.0f);
    expect_near(actor->global_position(), {3, 0, 1}, "followed");

    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(scene->mirror_body(body(box(), {static_cast<float>(i) * 200, 500, 0}, true),
                                     NovodexMirrorScene::static_copy),
                  nullptr);
    }
    EXPECT_EQ(scene->entry_count(), 101u) << "kept for this frame";
    novodex.update(1.0f / 30.0f);
    EXPECT_EQ(scene->entry_count(), 100u);
    EXPECT_EQ(scene->actor_count(), 100u);
    expect_near(scene->actors().front()->global_position(), {0, 5, 0}, "the oldest went");
    EXPECT_EQ(scene->mirror_body(moving, NovodexMirrorScene::kinematic_copy), nullptr) << "never again";
    novodex.release_scene(scene);
}

// A dropped body is remembered only while it lives: the next body made at
// its address is another body, which the scene mirrors.
TEST_F(MirrorScenes, ADroppedBodysAddressServesANewBodyOnceItIsDestroyed) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    scene->max_entries = 1;
    Object3D owner;
    BodyTemplate keyframed;
    keyframed.flags = body_flags::keyframed;
    alignas(Body) unsigned char storage[sizeof(Body)];
    auto make = [&] {
        rb::Shape* shape = sphere();
        auto* made = new (storage) Body(shape, keyframed, &owner);
        shape->remove_reference();
        made->set_in_world(true, false);
        return made;
    };
    Body* first = make();
    ASSERT_NE(scene->mirror_body(*first, NovodexMirrorScene::kinematic_copy), nullptr);
    ASSERT_NE(scene->mirror_body(body(sphere(), {500, 0, 0}), NovodexMirrorScene::kinematic_copy), nullptr);
    novodex.update(1.0f / 30.0f);
    ASSERT_EQ(scene->entry_count(), 1u) << "the first was dropped";
    EXPECT_EQ(scene->mirror_body(*first, NovodexMirrorScene::kinematic_copy), nullptr) << "remembered";

    first->~Body();
    Body* second = make();
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    EXPECT_FALSE(scene->is_mirrored(second));
    EXPECT_NE(scene->mirror_body(*second, NovodexMirrorScene::kinematic_copy), nullptr);
    EXPECT_TRUE(scene->is_mirrored(second));
    second->~Body();
    novodex.update(1.0f / 30.0f);
    EXPECT_EQ(scene->entry_count(), 0u) << "one dropped, one destroyed";
    novodex.release_scene(scene);
}

TEST_F(MirrorScenes, KinematicCopiesTakeTheTurnedPoseOfPlainAndOffsetBodiesIntoTheScene) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    scene->set_origin({100, 0, 0});
    Body& plain = body(sphere(), {0, 0, 0});
    Body& offset = body(box(), {0, 0, 0});
    // Read through the engine's matrix: its pose is no longer the kit body's own.
    offset.rigid_body()->move_center_of_mass({0.25f, 0, 0, 0});
    effect_kit::Actor* plain_copy = scene->mirror_body(plain, NovodexMirrorScene::kinematic_copy);
    effect_kit::Actor* offset_copy = scene->mirror_body(offset, NovodexMirrorScene::kinematic_copy);
    ASSERT_NE(plain_copy, nullptr);
    ASSERT_NE(offset_copy, nullptr);
    // A quarter turn about z.
    const rb::Quaternion quarter{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    plain.rigid_body()->set_position_and_rotation({3, 4, 5, 0}, quarter);
    offset.rigid_body()->set_position_and_rotation({-2, 0, 1, 0}, quarter);
    novodex.update(1.0f / 30.0f);
    for (auto [followed, copy] : {std::pair{&plain, plain_copy}, std::pair{&offset, offset_copy}}) {
        const Matrix4 pose = followed->world_transform();
        expect_near(copy->global_position(), (translation(pose) - Vector3{100, 0, 0}) * 0.01f,
                    "to the scene");
        const GQuat turn = copy->global_orientation();
        EXPECT_NEAR(std::fabs(turn.z), std::sqrt(0.5f), 1e-5f);
        EXPECT_NEAR(std::fabs(turn.w), std::sqrt(0.5f), 1e-5f);
    }
    novodex.release_scene(scene);
}

TEST_F(MirrorScenes, ACopyGoesWhenItsBodyIsDestroyedOrLeavesTheWorld) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    for (float x : {0.0f, 100.0f, 200.0f, 300.0f})
        scene->mirror_body(body(sphere(), {x, 0, 0}), NovodexMirrorScene::kinematic_copy);
    const Body* gone = bodies[1].get();
    bodies[1].reset();
    bodies[2]->set_in_world(false, false);
    novodex.update(1.0f / 30.0f);
    ASSERT_EQ(scene->entry_count(), 2u);
    expect_near(scene->actors()[0]->global_position(), {0, 0, 0}, "first");
    expect_near(scene->actors()[1]->global_position(), {3, 0, 0}, "last");
    EXPECT_FALSE(scene->is_mirrored(gone));
    // A body that left the world is mirrored again once it is back.
    bodies[2]->set_in_world(true, false);
    EXPECT_NE(scene->mirror_body(*bodies[2], NovodexMirrorScene::kinematic_copy), nullptr);
    novodex.release_scene(scene);
}

TEST_F(MirrorScenes, EffectScenesTurnEachKitShapeIntoItsCounterpart) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    rb::Transform shift;
    shift.translation = {2, 0, 0, 0};
    Body& holder = body(moved(sphere(), shift), {});
    std::vector<ShapeDesc> out;
    scene->build_shape_descs(holder, 0, out, holder.kit_object()->shape(), Matrix4::identity());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, effect_kit::sphere);
    EXPECT_EQ(out[0].radius, 0.5f);
    expect_near(translation(out[0].local_pose), {2, 0, 0}, "the transform's metres");

    Body& capsule = body(rb::CapsuleShape::create({0, 0, -1, 0}, {0, 0, 1, 0}, 0.25f), {});
    out.clear();
    scene->build_shape_descs(capsule, 0, out, capsule.kit_object()->shape(), Matrix4::identity());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, effect_kit::capsule);
    EXPECT_NEAR(out[0].height, 2.0f, 1e-5f);
    EXPECT_EQ(out[0].radius, 0.25f);
    expect_near({out[0].local_pose.m[1][0], out[0].local_pose.m[1][1], out[0].local_pose.m[1][2]}, {0, 0, 1},
                "the capsule's axis is the pose's y");

    Body& pair = body(list({box(), sphere()}), {});
    out.clear();
    scene->build_shape_descs(pair, 0, out, pair.kit_object()->shape(), Matrix4::identity());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, effect_kit::box);
    expect_near(out[0].dimensions, {0.5f, 0.5f, 0.5f}, "half extents");

    novodex.switches.boxes = true;
    Body& crate = body(box(), {});
    EXPECT_EQ(scene->mirror_body(crate, NovodexMirrorScene::static_copy), nullptr);
    EXPECT_FALSE(scene->is_mirrored(&crate)) << "tried again later";
    novodex.switches.boxes = false;
    EXPECT_NE(scene->mirror_body(crate, NovodexMirrorScene::static_copy), nullptr);
    novodex.switches.mirror = true;
    EXPECT_EQ(scene->mirror_body(holder, NovodexMirrorScene::static_copy), nullptr);
    novodex.release_scene(scene);
}

// A grid of 3 x 2 points whose height is its column, in halves of a metre.
class Ramp final : public rb::HeightFieldShape {
public:
    Ramp() {
        rb::HeightFieldSettings grid;
        grid.resolution_x = 3;
        grid.resolution_z = 2;
        grid.scale = {2.0f, 0.5f, 4.0f, 0.0f};
        grid.minimum_height = 0.0f;
        grid.maximum_height = 2.0f;
        build(grid);
    }
    float height(std::int32_t x, std::int32_t) const override { return static_cast<float>(x); }
};

// The level's ground, a height field, becomes a grid of its heights in
// metres, under the meshes' switch, in either kind of scene.
TEST_F(MirrorScenes, HeightFieldsBecomeGridsOfTheirHeights) {
    Body& ground = body(new Ramp, {0, 0, -100}, true);
    for (NovodexMirrorScene* scene : std::initializer_list<NovodexMirrorScene*>{
             novodex.software_fx_scene(), novodex.software_fluid_scene()}) {
        std::vector<ShapeDesc> out;
        scene->build_shape_descs(ground, 0, out, ground.kit_object()->shape(), Matrix4::identity());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, effect_kit::height_field);
        EXPECT_EQ(out[0].columns, 3u);
        EXPECT_EQ(out[0].rows, 2u);
        expect_near(out[0].spacing, {2.0f, 0.0f, 4.0f}, "metres");
        ASSERT_NE(out[0].heights, nullptr);
        EXPECT_EQ(*out[0].heights, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f}));
        effect_kit::Actor* actor = scene->mirror_body(ground, NovodexMirrorScene::static_copy);
        ASSERT_NE(actor, nullptr);
        expect_near(actor->global_position(), {0, 0, -1}, "placed by the body");
        novodex.switches.meshes = true;
        out.clear();
        scene->build_shape_descs(ground, 0, out, ground.kit_object()->shape(), Matrix4::identity());
        EXPECT_TRUE(out.empty());
        novodex.switches.meshes = false;
        EXPECT_TRUE(NovodexFluidScene::fluid_triangles().empty()) << "not melted into the fluid's triangles";
        novodex.release_scene(scene);
    }
}

TEST_F(MirrorScenes, HardwareScenesSplitMovingCompoundsIntoStaticCopies) {
    NovodexFXScene* scene = novodex.hardware_fx_scene();
    Body& pair = body(list({box(), sphere()}), {0, 0, 100});
    EXPECT_EQ(scene->mirror_body(pair, NovodexMirrorScene::kinematic_copy), nullptr);
    EXPECT_TRUE(scene->is_mirrored(&pair));
    ASSERT_EQ(scene->entry_count(), 2u);
    pair.set_position({500, 0, 100});
    novodex.update(1.0f / 30.0f);
    for (effect_kit::Actor* actor : scene->actors()) expect_near(actor->global_position(), {0, 0, 1}, "static");
    novodex.release_scene(scene);
}

TEST_F(MirrorScenes, AMeshIsCookedOncePerHardwareFlag) {
    model("ground", {0, 0, -50}, {1000, 1000, 50});
    BodyDescription* description = describe("<body name='ground' fixed='true'><s name='ground' collision_type='mesh_mopp'/></body>");
    ASSERT_NE(description, nullptr);
    std::unique_ptr<Physic> made = description->create();
    auto& ground = static_cast<Body&>(*made);
    ground.set_in_world(true, false);
    NovodexFXScene* software = novodex.software_fx_scene();
    NovodexFXScene* hardware = novodex.hardware_fx_scene();
    NovodexFXScene* other = novodex.software_fx_scene();
    effect_kit::Actor* actor = hardware->mirror_body(ground, NovodexMirrorScene::kinematic_copy);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->shape(0)->type(), effect_kit::triangle_mesh);
    EXPECT_GT(hardware->mapped_pages(), 0) << "a hardware mesh maps its pages";
    EXPECT_NE(software->mirror_body(ground, NovodexMirrorScene::static_copy), nullptr);
    EXPECT_NE(other->mirror_body(ground, NovodexMirrorScene::static_copy), nullptr);
    EXPECT_EQ(kit.cooked_flags, (std::vector<std::uint32_t>{4, 0}));
    // Released while actors stand on them (a level going): the actors keep them.
    novodex.release_meshes();
    novodex.update(1.0f / 30.0f);
    novodex.update(1.0f / 30.0f);
    EXPECT_EQ(software->actor_count(), 1u);
    for (NovodexMirrorScene* scene : {software, hardware, other}) novodex.release_scene(scene);
    ground.set_in_world(false, false);
}

// The step that a cook finishes first tells contacts, whose effects may ask
// for the same mesh: it is cooked once all the same.
TEST_F(MirrorScenes, AMeshAskedForByAContactIsStillCookedOnce) {
    model("ground", {0, 0, -50}, {1000, 1000, 50});
    BodyDescription* description =
        describe("<body name='ground' fixed='true'><s name='ground' collision_type='mesh_mopp'/></body>");
    ASSERT_NE(description, nullptr);
    std::unique_ptr<Physic> made = description->create();
    const rb::Shape* mesh = static_cast<Body&>(*made).kit_object()->shape();
    NovodexFXScene* scene = novodex.software_fx_scene();
    Reacting asking;
    effect_kit::TriangleMesh* got = nullptr;
    asking.react = [&] {
        if (got == nullptr) got = novodex.mesh_for_shape(mesh, false);
    };
    rest_particles(*scene, asking);
    asking.armed = true;
    effect_kit::TriangleMesh* cooked = novodex.mesh_for_shape(mesh, false);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(cooked, got);
    EXPECT_EQ(kit.cooked_flags, std::vector<std::uint32_t>{0});
    scene->remove_contact_listener(5);
    novodex.release_scene(scene);
}

// Welding changes how bodies slide on a mesh, not what effects meet: both
// kinds of scene take the welded mesh's tree.
TEST_F(MirrorScenes, AWeldedMeshIsMirroredAsItsTree) {
    model("ground", {0, 0, -50}, {1000, 1000, 50});
    BodyDescription* description = describe(
        "<body name='ground' fixed='true' welded='true'><s name='ground' "
        "collision_type='mesh_mopp'/></body>");
    ASSERT_NE(description, nullptr);
    std::unique_ptr<Physic> made = description->create();
    auto& ground = static_cast<Body&>(*made);
    ASSERT_EQ(ground.kit_object()->shape()->kind(), rb::ShapeKind::welder);
    ground.set_in_world(true, false);
    NovodexFXScene* effects = novodex.software_fx_scene();
    std::vector<ShapeDesc> out;
    effects->build_shape_descs(ground, 0, out, ground.kit_object()->shape(), Matrix4::identity());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, effect_kit::triangle_mesh);
    NovodexFluidScene* fluid = novodex.software_fluid_scene();
    EXPECT_EQ(fluid->mirror_body(ground, NovodexMirrorScene::static_copy), nullptr);
    EXPECT_EQ(NovodexFluidScene::fluid_triangles().size(), 36u) << "the 12 triangles of the mesh";
    for (NovodexMirrorScene* scene : std::initializer_list<NovodexMirrorScene*>{effects, fluid})
        novodex.release_scene(scene);
    ground.set_in_world(false, false);
}

TEST_F(MirrorScenes, AConvexOfMoreThan32VerticesIsRefusedAndRemembered) {
    std::vector<rb::Vector4> points;
    for (int i = 0; i < 40; ++i) {
        const float a = static_cast<float>(i) * 2.3999632f;
        const float z = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / 40.0f;
        const float r = std::sqrt(1.0f - z * z);
        points.push_back({r * std::cos(a), r * std::sin(a), z, 0});
    }
    rb::Shape* round = rb::ConvexVerticesShape::create(points.data(), 40);
    ASSERT_GT(static_cast<rb::ConvexVerticesShape*>(round)->vertices().size(), 32u);
    NovodexFXScene* scene = novodex.software_fx_scene();
    Body& ball = body(round, {});
    EXPECT_EQ(scene->mirror_body(ball, NovodexMirrorScene::static_copy), nullptr);
    EXPECT_EQ(novodex.convex_for_shape(ball.kit_object()->shape()), nullptr);
    EXPECT_TRUE(kit.cooked_flags.empty()) << "refused before cooking, and remembered";
    EXPECT_EQ(novodex.cached_mesh_count(), 1u);

    const rb::Vector4 corners[] = {{-1, -1, -1, 0}, {1, -1, -1, 0}, {-1, 1, -1, 0}, {1, 1, -1, 0},
                                   {-1, -1, 1, 0},  {1, -1, 1, 0},  {-1, 1, 1, 0},  {1, 1, 1, 0}};
    Body& cube = body(rb::ConvexVerticesShape::create(corners, 8), {});
    effect_kit::ConvexMesh* mesh = novodex.convex_for_shape(cube.kit_object()->shape());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->count(0, 4), 8u);
    EXPECT_EQ(mesh->count(0, 3), 6u) << "a cube's hull has six faces";
    EXPECT_EQ(kit.cooked_flags, (std::vector<std::uint32_t>{4}));
    novodex.release_meshes();
    EXPECT_EQ(novodex.cached_mesh_count(), 0u);
    novodex.release_scene(scene);
}

// A cooked shape whose owner lets go of it mid-level (its unit deleted)
// stays keyed, and alive, until the level's meshes go: no shape made later
// takes its address and with it the cooked hull.
TEST_F(MirrorScenes, ACookedShapeStaysKeyedUntilTheMeshesGo) {
    const rb::Vector4 corners[] = {{-1, -1, -1, 0}, {1, -1, -1, 0}, {-1, 1, -1, 0}, {1, 1, -1, 0},
                                   {-1, -1, 1, 0},  {1, -1, 1, 0},  {-1, 1, 1, 0},  {1, 1, 1, 0}};
    rb::Shape* cube = rb::ConvexVerticesShape::create(corners, 8);
    effect_kit::ConvexMesh* mesh = novodex.convex_for_shape(cube);
    ASSERT_NE(mesh, nullptr);
    cube->remove_reference();
    EXPECT_EQ(cube->reference_count(), 1) << "the cache's own";
    EXPECT_EQ(novodex.convex_for_shape(cube), mesh);
    EXPECT_EQ(kit.cooked_flags, (std::vector<std::uint32_t>{4})) << "cooked once";
    novodex.release_meshes();
    EXPECT_EQ(novodex.cached_mesh_count(), 0u);
}

class FakeActor final : public effect_kit::Actor {
public:
    explicit FakeActor(std::uint16_t group) : group_(group) {}
    void move_global_pose(const Matrix4&) override {}
    Vector3 global_position() const override { return {}; }
    GQuat global_orientation() const override { return {}; }
    Vector3 linear_velocity() const override { return {}; }
    bool is_sleeping() const override { return false; }
    void raise_body_flag(std::uint32_t) override {}
    std::uint32_t shape_count() const override { return 0; }
    effect_kit::Shape* shape(std::uint32_t) const override { return nullptr; }
    std::uint16_t group() const override { return group_; }
    void set_group(std::uint16_t group) override { group_ = group; }

private:
    std::uint16_t group_;
};

struct CountingListener final : ContactListener {
    void on_contact(effect_kit::ContactPair& pair, std::uint32_t) override {
        ++contacts;
        points += pair.point_count;
    }
    int contacts = 0;
    std::uint32_t points = 0;
};

TEST_F(MirrorScenes, ContactsReachTheListenerOfTheNonMirrorGroup) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    CountingListener mirrors;
    CountingListener particles;
    scene->add_contact_listener(1, &mirrors);
    scene->add_contact_listener(5, &particles);
    struct Case {
        std::uint16_t first;
        std::uint16_t second;
        int mirrors;
        int particles;
    };
    for (const Case& c : {Case{1, 5, 0, 1}, Case{5, 1, 0, 1}, Case{0, 1, 1, 0}, Case{7, 1, 0, 0}}) {
        mirrors.contacts = particles.contacts = 0;
        FakeActor a(c.first);
        FakeActor b(c.second);
        effect_kit::ContactPair pair;
        pair.actors[0] = &a;
        pair.actors[1] = &b;
        scene->on_contact_notify(pair, effect_kit::notify_on_touch);
        EXPECT_EQ(mirrors.contacts, c.mirrors) << c.first << " " << c.second;
        EXPECT_EQ(particles.contacts, c.particles) << c.first << " " << c.second;
    }
    scene->remove_contact_listener(1);

    // A particle dropped onto a mirrored floor.
    particles.contacts = 0;
    scene->mirror_body(body(box(1.0f), {0, 0, -100}, true), NovodexMirrorScene::static_copy);
    effect_kit::BodyDesc dynamic;
    effect_kit::ActorDesc drop;
    drop.body = &dynamic;
    drop.group = 5;
    drop.global_pose.m[3][2] = 0.3f;
    drop.shapes.resize(1);
    drop.shapes[0].radius = 0.1f;
    ASSERT_NE(scene->create_actor(drop), nullptr);
    for (int frame = 0; frame < 30 && particles.contacts == 0; ++frame) novodex.update(1.0f / 30.0f);
    novodex.finish_steps();
    EXPECT_GT(particles.contacts, 0);
    EXPECT_GT(particles.points, 0u);
    scene->remove_contact_listener(5);
    novodex.release_scene(scene);
}

// A particle world's collision effect may itself hold a particle world or a
// fluid: the contact, told while the step is fetched, asks for a new scene.
TEST_F(MirrorScenes, AContactThatAsksForANewSceneLeavesTheStepWalkSound) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    NovodexFXScene* other = novodex.software_fx_scene();
    Reacting spawning;
    std::vector<NovodexFXScene*> made;
    spawning.react = [&] {
        if (made.size() < 3) made.push_back(novodex.software_fx_scene());
    };
    spawning.armed = true;
    rest_particles(*scene, spawning);
    ASSERT_FALSE(made.empty());
    novodex.update(1.0f / 30.0f);
    novodex.finish_steps();
    for (NovodexFXScene* scene_made : made) {
        EXPECT_TRUE(novodex.holds(scene_made));
        EXPECT_FALSE(scene_made->stepping());
    }
    scene->remove_contact_listener(5);
    for (NovodexFXScene* scene_made : made) novodex.release_scene(scene_made);
    novodex.release_scene(other);
    novodex.release_scene(scene);
}

// The collision effect's scripts may end the particle world whose contact is
// being told, and with it that world's scene: from the frame's step, or from
// the fetch that one of the scene's own operations runs first.
TEST_F(MirrorScenes, AContactThatReleasesItsOwnSceneEndsTheFetchSoundly) {
    for (const bool by_operation : {false, true}) {
        SCOPED_TRACE(by_operation ? "an operation's fetch" : "the frame's fetch");
        NovodexFXScene* scene = novodex.software_fx_scene();
        NovodexFXScene* live = scene;
        Reacting ending;
        int told_armed = 0;
        ending.react = [&] {
            ++told_armed;
            if (live == nullptr) return;
            live->remove_contact_listener(5);
            novodex.release_scene(std::exchange(live, nullptr));
        };
        ending.armed = !by_operation;
        rest_particles(*scene, ending);
        if (by_operation) {
            ending.armed = true;
            EXPECT_NE(scene->create_actor(particle(0.0f)), nullptr)
                << "the released scene lives until the next update";
        }
        EXPECT_EQ(live, nullptr);
        EXPECT_FALSE(novodex.holds(scene));
        EXPECT_EQ(told_armed, 1) << "a released scene tells nothing more";
        novodex.update(1.0f / 30.0f);
        EXPECT_TRUE(novodex.scenes().empty());
    }
}

TEST_F(MirrorScenes, FluidScenesMeltFixedPrimitivesIntoOneTriangleList) {
    NovodexFluidScene* scene = novodex.software_fluid_scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->hardware()) << "a fluid scene is a hardware scene for mirroring";
    auto& triangles = NovodexFluidScene::fluid_triangles();
    Body& crate = body(box(), {100, 0, 0}, true);
    EXPECT_EQ(scene->mirror_body(crate, NovodexMirrorScene::static_copy), nullptr);
    ASSERT_EQ(triangles.size(), 36u);
    EXPECT_EQ(scene->actor_count(), 0u);
    // Corner 0 of triangle (0, 2, 3), 3 after the first triangle: (-h, -h, -h) moved to x = 1 m.
    expect_near(triangles[3], {0.5f, -0.5f, -0.5f}, "metres, placed");

    // Moving bodies, and anything past the budget, become convexes.
    EXPECT_NE(scene->mirror_body(body(sphere(), {}), NovodexMirrorScene::kinematic_copy), nullptr);
    triangles.resize(501);
    Body& ball = body(sphere(), {}, true);
    effect_kit::Actor* actor = scene->mirror_body(ball, NovodexMirrorScene::static_copy);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->shape(0)->type(), effect_kit::convex);
    EXPECT_EQ(triangles.size(), 501u);
    EXPECT_NE(novodex.find_convex_for_key(ConvexKey{1, {}, {}, 50.0f / 1.6180340f}), nullptr);
    novodex.release_scene(scene);
}

// A capsule whose ends meet is a ball: its hull keeps the radius across
// every axis, for the static triangles and for the convex alike.
TEST_F(MirrorScenes, FluidScenesGiveACapsuleOfNoLengthItsRoundHull) {
    NovodexFluidScene* scene = novodex.software_fluid_scene();
    ASSERT_NE(scene, nullptr);
    auto& triangles = NovodexFluidScene::fluid_triangles();
    Body& ball = body(rb::CapsuleShape::create({0, 0, 0, 0}, {0, 0, 0, 0}, 0.25f), {}, true);
    EXPECT_EQ(scene->mirror_body(ball, NovodexMirrorScene::static_copy), nullptr);
    ASSERT_EQ(triangles.size(), 72u);
    Vector3 low = triangles[0];
    Vector3 high = triangles[0];
    for (const Vector3& p : triangles) {
        ASSERT_TRUE(Vector3::is_finite(p));
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    // A hexagon of radius 0.25 m spans at least 0.43 m in each of its axes.
    EXPECT_GT(high.x - low.x, 0.4f);
    EXPECT_GT(high.y - low.y, 0.4f);
    EXPECT_GT(high.z - low.z, 0.4f);

    Body& moving = body(rb::CapsuleShape::create({0, 0, 0, 0}, {0, 0, 0, 0}, 0.25f), {});
    effect_kit::Actor* actor = scene->mirror_body(moving, NovodexMirrorScene::kinematic_copy);
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->shape_count(), 1u);
    EXPECT_EQ(actor->shape(0)->type(), effect_kit::convex);
    novodex.release_scene(scene);
}

// A bake finishes the pending steps, whose contacts may start a fluid that
// bakes the same scene: the scene is baked once, with the triangles.
TEST_F(MirrorScenes, ABakeAskedForByAContactBakesTheSceneOnce) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    NovodexFluidScene* fluid = novodex.software_fluid_scene();
    Reacting baking;
    baking.react = [fluid] { fluid->bake_static_triangles(); };
    rest_particles(*scene, baking);
    NovodexFluidScene::fluid_triangles() = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    baking.armed = true;
    fluid->bake_static_triangles();
    EXPECT_TRUE(fluid->baked());
    EXPECT_EQ(kit.fluid_meshes, 1) << "one mesh, holding the triangles";
    EXPECT_TRUE(NovodexFluidScene::fluid_triangles().empty());
    scene->remove_contact_listener(5);
    novodex.release_scene(fluid);
    novodex.release_scene(scene);
}

// Mirroring fetches the pending step before it makes the copy; a contact
// told then may mirror the same body.
TEST_F(MirrorScenes, ABodyMirroredByAContactMeanwhileIsCopiedOnce) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    const Body& crate = body(box(), {500, 0, 0}, true);
    Reacting mirroring;
    mirroring.react = [&] { scene->mirror_body(crate, NovodexMirrorScene::static_copy); };
    rest_particles(*scene, mirroring);
    mirroring.armed = true;
    scene->mirror_body(crate, NovodexMirrorScene::static_copy);
    EXPECT_EQ(scene->entry_count(), 2u) << "the floor and the crate, once";
    scene->remove_contact_listener(5);
    novodex.release_scene(scene);
}

// Making a shared scene fetches the pending steps; a contact told then may
// ask for the shared scene too, and both share the one made.
TEST_F(MirrorScenes, ASharedSceneAskedForByAContactMeanwhileIsMadeOnce) {
    NovodexFXScene* scene = novodex.software_fx_scene();
    Reacting asking;
    NovodexFXScene* got = nullptr;
    asking.react = [&] {
        if (got == nullptr) got = novodex.hardware_fx_scene();
    };
    rest_particles(*scene, asking);
    asking.armed = true;
    NovodexFXScene* shared = novodex.hardware_fx_scene();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(got, shared);
    EXPECT_EQ(novodex.scenes().size(), 2u);
    scene->remove_contact_listener(5);
    novodex.release_scene(shared);
    EXPECT_TRUE(novodex.holds(shared)) << "one user is left";
    novodex.release_scene(got);
    EXPECT_FALSE(novodex.holds(shared));
    novodex.release_scene(scene);
}

TEST_F(MirrorScenes, BakingTakesTheTrianglesOnceAndLogsNumberedFiles) {
    test::TempDir folder;
    VirtualFileSystem files;
    files.mount_disk("/", folder.path().string());
    folder.write("bake_vertices_0.txt", "taken");
    NovodexInterface::bake_log = true;
    NovodexInterface::bake_counter = 0;
    auto& triangles = NovodexFluidScene::fluid_triangles();
    triangles = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    NovodexFluidScene* first = novodex.software_fluid_scene();
    first->bake_static_triangles();
    EXPECT_TRUE(first->baked());
    EXPECT_TRUE(triangles.empty());
    triangles = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    first->bake_static_triangles();
    EXPECT_EQ(triangles.size(), 3u) << "a baked scene takes no more";
    NovodexFluidScene* second = novodex.software_fluid_scene();
    second->bake_static_triangles();
    NovodexInterface::bake_log = false;

    std::ifstream text(folder.file("bake_vertices_1.txt"));
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "1.000000000e+00 2.000000000e+00 3.000000000e+00");
    std::ifstream binary(folder.file("bake_vertices_1.dat"), std::ios::binary);
    std::ostringstream bytes;
    bytes << binary.rdbuf();
    EXPECT_EQ(bytes.str().size(), 4u * 6 + 36u) << "tag, parameters, count, nine floats a triangle";
    EXPECT_TRUE(std::ifstream(folder.file("bake_vertices_2.dat")).good()) << "the second bake takes the next number";
    novodex.release_scene(first);
    novodex.release_scene(second);
}

}  // namespace
}  // namespace kvr
