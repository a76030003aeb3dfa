// A unit's motion: requests and the frame's transform step, its movers,
// pushes, bodies, constraints, callbacks and collision filters, and links
// between units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "animation/animatable.h"
#include "animation/sets/animation_database.h"
#include "game/units/movers/default_havok_mover.h"
#include "game/units/movers/mesh_crawler_mover.h"
#include "game/units/unit_manager_fixture.h"
#include "game/units/unit_update.h"
#include "physics/physic.h"
#include "physics/physics_handlers.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_animator.h"
#include "scene/object_3d.h"
#include "script/libraries/script_map.h"
#include "script/member_conversion.h"
#include "script/script_error.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;

ScriptValue num(float x) { return ScriptValue::from_number(x); }
ScriptValue str(const char* text) { return ScriptValue::from_string(text); }
ScriptValue vec(const Vector3& v) { return ScriptValue::from_vector3(v); }

void expect_near(const Vector3& a, const Vector3& b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

struct UnitMotion : test::UnitManagerFixture {
    UnitMotion() : UnitManagerFixture(TORVAN_TEST_DATA) {}

    static ScriptValue call(Unit* unit, const char* member, ArgumentList arguments = {}) {
        return unit->make_value().get_member(idstring(member), true).call(arguments);
    }
    static Vector3 root_position(Unit* unit) { return unit->scene_model()->root()->world_position(); }
};

TEST_F(UnitMotion, MovesOfAUnitWithoutMoverOrAnimatorPlaceItsRootAtOnce) {
    Unit* crate = spawn("crate", {10, 0, 0});
    ASSERT_FALSE(crate->transform_driven());
    crate->move({5, 0, 0});
    crate->move({0, 7, 0});
    expect_near(crate->requested_position(), {15, 7, 0});
    expect_near(crate->scene_model()->root()->local_position(), {15, 7, 0});
    crate->rotate_with(GQuat::from_axis_angle({0, 0, 1}, 0.5f));
    EXPECT_FALSE(GQuat::differs(crate->scene_model()->root()->local_rotation(),
                                GQuat::from_axis_angle({0, 0, 1}, 0.5f), 1e-4f));

    // Placed and turned in one frame: the turn keeps the new place.
    crate->set_position({40, 0, 0});
    crate->set_rotation(GQuat::from_axis_angle({0, 0, 1}, 1.0f));
    expect_near(crate->world_position(), {40, 0, 0});
    expect_near(crate->scene_model()->root()->local_position(), {40, 0, 0});

    // Driving modes: only the three words, and the root's only with a root.
    crate->set_driving("walk");
    EXPECT_EQ(crate->driving_mode(), Unit::driven_by_orientation_object);
    crate->set_driving("script");
    EXPECT_EQ(crate->driving_mode(), Unit::driven_by_script);
    crate->set_driving("animation");
    EXPECT_EQ(crate->driving_mode(), Unit::driven_by_animation);
}

// A crate that physics or set_position moves is where its root object is:
// the unit camera and the effects placed at it follow it, not its spawn
// place. A driven unit reports what it asked for at once.
TEST_F(UnitMotion, TheLocalTransformIsTheRootsUnlessTheUnitDrivesIt) {
    Unit* crate = spawn("crate", {10, 0, 0});
    ASSERT_FALSE(crate->transform_driven());
    Object3D* root = crate->scene_model()->root();
    const GQuat turn = GQuat::from_axis_angle({0, 0, 1}, 0.75f);
    // As a body hands its place to its object.
    root->set_local_transform(Matrix4::from_rotation_translation(turn, {30, -4, 2}));
    expect_near(crate->local_position(), {30, -4, 2});
    EXPECT_FALSE(GQuat::differs(crate->local_rotation(), turn, 1e-4f));
    crate->set_position({-8, 6, 1});
    expect_near(crate->local_position(), {-8, 6, 1});
    EXPECT_TRUE(unit_update::frame_update(*crate));
    expect_near(crate->local_position(), {-8, 6, 1});

    animation::AnimationDatabase::instance().read_definition_file("\\anims\\box_anims.xml");
    Unit* dancer = spawn("dancer", {10, 0, 0});
    ASSERT_TRUE(dancer->transform_driven());
    dancer->move({5, 7, 0});
    dancer->rotate_with(turn);
    expect_near(dancer->local_position(), {15, 7, 0});
    EXPECT_FALSE(GQuat::differs(dancer->local_rotation(), turn, 1e-4f));
}

// With an animation set but nothing animating its root, the unit places its
// root itself; a frame with no request keeps the unit where it was moved
// instead of taking it back to where it was spawned.
TEST_F(UnitMotion, AnAnimatedUnitWhoseRootNoAnimationDrivesKeepsItsMoves) {
    animation::AnimationDatabase::instance().read_definition_file("\\anims\\box_anims.xml");
    Unit* dancer = spawn("dancer", {10, 0, 0});
    ASSERT_NE(dancer->scene_model()->animator(), nullptr);
    ASSERT_TRUE(dancer->transform_driven());
    const GQuat turn = GQuat::from_axis_angle({0, 0, 1}, 0.5f);
    dancer->move({5, 7, 0});
    dancer->rotate_with(turn);
    // A driven unit is where it asked to be, before the frame places its root.
    const Matrix4 asked = dancer->world_matrix();
    expect_near(dancer->world_position(), {asked.m[3][0], asked.m[3][1], asked.m[3][2]});
    expect_near(dancer->world_position(), {15, 7, 0});
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(unit_update::frame_update(*dancer));
        expect_near(dancer->position(), {15, 7, 0});
        expect_near(root_position(dancer), {15, 7, 0});
        EXPECT_FALSE(GQuat::differs(dancer->scene_model()->root()->local_rotation(), turn, 1e-4f));
    }
}

// A bone that a script switches on while the animations are off goes when
// they are switched off again, and with the unit: nothing else frees its
// controllers, which would go on writing the pose they froze at.
TEST_F(UnitMotion, BonesSwitchedOnWhileTheAnimationsAreOffGoWithThem) {
    animation::AnimationDatabase::instance().read_definition_file("\\anims\\box_anims.xml");
    Unit* dancer = spawn("dancer", {10, 0, 0});
    Object3D* root = dancer->scene_model()->root();
    const auto driven = [root] {
        return root->controller(channel_number::position) != nullptr ||
               root->controller(channel_number::rotation) != nullptr;
    };
    ASSERT_TRUE(driven());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        call(dancer, "set_animations_enabled", {ScriptValue::from_bool(false)});
        EXPECT_FALSE(driven());
        call(dancer, "set_animatable_enabled", {str("root"), ScriptValue::from_bool(true)});
        EXPECT_TRUE(driven());
    }
    call(dancer, "set_animations_enabled", {ScriptValue::from_bool(false)});
    EXPECT_FALSE(driven());
    EXPECT_FALSE(dancer->scene_model()->animator()->bound());
    call(dancer, "set_animatable_enabled", {str("root"), ScriptValue::from_bool(true)});
    // The sanitizer build's leak check sees what this deletion would leave.
    manager->delete_unit(dancer);
}

TEST_F(UnitMotion, AWalkerGetsItsMoversAndTheMoverTakesItsRequests) {
    Unit* walker = spawn("walker", {0, 0, 500});
    ASSERT_EQ(walker->movers().size(), 2u);  // "hover" made none
    Mover* walk = walker->mover();
    ASSERT_NE(dynamic_cast<DefaultHavokMover*>(walk), nullptr);
    EXPECT_EQ(walker->mover_by_name(idstring("crawl")), walker->movers()[1].first);
    EXPECT_EQ(walker->mover_by_name(idstring("hover")), nullptr);
    EXPECT_EQ(walker->mover_height(), 90.0f);
    expect_near(walk->position, {0, 0, 590});
    EXPECT_TRUE(walker->updating());
    EXPECT_EQ(walker->mass(), 70.0f);  // the mover's, not the body's
    EXPECT_EQ(script::to_native<Mover>(call(walker, "mover")), walk);
    EXPECT_EQ(walk->description(), "<DefaultHavokMover>");
    EXPECT_TRUE(walk->is_a(Mover::class_id));

    // A warp places the unit exactly, the mover under it, without a step.
    walker->warp_to(GQuat{}, {100, 200, 300});
    EXPECT_TRUE(unit_update::frame_update(*walker));
    expect_near(walker->position(), {100, 200, 300}, 0.0f);
    expect_near(walk->position, {100, 200, 390}, 0.0f);
    EXPECT_FALSE(walker->warp_pending());

    // In the air with nothing below, a frame lets it fall.
    TimerManager::instance().game.advance(1.0f / 30.0f);
    EXPECT_TRUE(unit_update::frame_update(*walker));
    EXPECT_LT(walker->position().z, 300.0f);
    EXPECT_EQ(walker->airborn(), 2);  // 1 from the start
    expect_near(root_position(walker) - walker->position(), {}, 0.01f);
    TimerManager::instance().game.advance(0.0f);
}

TEST_F(UnitMotion, MoversSwitchThroughTheUnit) {
    Unit* walker = spawn("walker", {0, 0, 500});
    Mover* walk = walker->mover();
    Mover* crawl = walker->mover_by_name(idstring("crawl"));
    walk->velocity = {1, 2, 3};
    walker->activate_mover(idstring("crawl"), {9, 9, 9});
    EXPECT_EQ(walker->mover(), crawl);
    EXPECT_EQ(walker->mover_height(), 0.0f);
    expect_near(crawl->velocity, {1, 2, 3});  // taken from the active one
    expect_near(crawl->position, {0, 0, 500});

    walker->set_movers_enabled(false);
    EXPECT_EQ(walker->mover(), nullptr);
    walker->activate_mover(idstring("walk"), {5, 0, 0});
    EXPECT_EQ(walker->mover(), nullptr);
    EXPECT_EQ(walker->selected_mover(), walk);
    EXPECT_EQ(walker->mover_height(), 90.0f);
    walker->set_movers_enabled(true);
    EXPECT_EQ(walker->mover(), walk);
    expect_near(walk->velocity, {});

    EXPECT_TRUE(call(walker, "can_activate_mover", {str("hover"), num(10)}).is_void());
    const ScriptValue spot = call(walker, "can_activate_mover", {str("crawl"), num(10)});
    expect_near(spot.to_vector3(), walker->world_position());
    call(walker, "kill_mover");
    EXPECT_EQ(walker->mover(), nullptr);
    EXPECT_EQ(walker->selected_mover(), nullptr);
    EXPECT_EQ(walker->movers().size(), 2u);
    expect_near(walker->gravity(), {});
}

TEST_F(UnitMotion, PushesReachTheMoverAndEveryBodyAsTheirFormulasSay) {
    Unit* walker = spawn("walker", {0, 0, 500});
    Mover* walk = walker->mover();
    walker->push(70.0f, {100, 0, 0});  // an equal mass doubles nothing: 2m / (m + M) = 1
    expect_near(walk->velocity, {100, 0, 0});
    walker->push_sphere(70.0f, 50.0f, {0, 0, 5000}, 1.0f);  // out of reach, still pushed
    expect_near(walk->velocity, {100, 0, -50});
    walker->apply_angular_acceleration({1, 2, 3});
    expect_near(walk->acceleration, {});
    walker->add_force({0, 140, 0});
    expect_near(walk->acceleration, {0, 2, 0});
    // Masses that sum to nothing give the mover no NaN or endless share:
    // a script's mass of -70 on the mover's 70, a force on a mover of mass 0.
    walker->push(-70.0f, {100, 0, 0});
    expect_near(walk->velocity, {100, 0, -50});
    const float mass = walk->mass;
    walk->mass = 0.0f;
    walker->add_force({10, 0, 0});
    walker->add_force_at({10, 0, 0}, {});
    expect_near(walk->acceleration, {0, 2, 0});
    walk->mass = mass;

    // Bodies: a cone of 0 pushes straight; a sphere centred on the body
    // pushes it up; a random push of speed 0 pushes nothing.
    Unit* a = spawn("crate", {0, 0, 0});
    Unit* b = spawn("crate", {1000, 0, 0});
    Body* body_a = a->body_by_index(0);
    Body* body_b = b->body_by_index(0);
    ASSERT_TRUE(body_a->is_dynamic() && body_a->in_world());
    a->push(5.0f, {0, 30, 0});
    b->push_cone(5.0f, {0, 30, 0}, 0.0f);
    expect_near(body_a->velocity(), body_b->velocity());
    EXPECT_GT(body_a->velocity().y, 0.0f);
    const Vector3 before = body_a->velocity();
    a->push_rnd(5.0f, 0.0f);
    expect_near(body_a->velocity(), before);
    b->push_sphere(5.0f, 30.0f, body_b->position(), 10.0f);
    EXPECT_GT(body_b->velocity().z, 0.0f);
    EXPECT_NEAR(body_b->velocity().x, 0.0f, 1e-3f);

    // A disabled unit is pushed by nothing.
    unit_update::set_enabled(*walker, false);
    walker->push(70.0f, {0, 0, 100});
    expect_near(walk->velocity, {100, 0, -50});
}

// Random pushes draw the C runtime's 0..32767, whatever this library's
// RAND_MAX: each part of a random push stays within its speed, and a cone
// push within its angle of the velocity given.
TEST_F(UnitMotion, RandomPushesStayWithinTheirSpeedAndCone) {
    Unit* walker = spawn("walker", {0, 0, 500});
    Mover* walk = walker->mover();
    Unit* crate = spawn("crate", {0, 0, 0});
    Body* body = crate->body_by_index(0);
    ASSERT_TRUE(body->is_dynamic() && body->in_world());
    const Vector3 along{0, 30, 0};
    for (int draw = 0; draw < 20; ++draw) {
        walk->velocity = {};
        walker->push_rnd(70.0f, 100.0f);  // equal masses: the mover takes the vector whole
        for (const float part : {walk->velocity.x, walk->velocity.y, walk->velocity.z})
            EXPECT_LE(std::fabs(part), 100.01f) << draw;
        const Vector3 before = body->velocity();
        crate->push_cone(5.0f, along, 2.0f);
        const Vector3 change = body->velocity() - before;
        ASSERT_GT(change.length(), 0.0f);
        const float cosine = Vector3::dot(change, along) / (change.length() * along.length());
        EXPECT_GE(cosine, std::cos(2.0f * 0.017453292f) - 1e-5f) << draw;
    }
}

TEST_F(UnitMotion, BodiesAndPhantomsByNameAndIndexAnswerNothingOutOfRange) {
    Unit* crate = spawn("crate");
    EXPECT_EQ(crate->num_bodies(), 1);
    EXPECT_EQ(crate->num_phantoms(), 0);
    EXPECT_EQ(crate->body(idstring("box_body")), crate->body_by_index(0));
    EXPECT_EQ(crate->get_body_index(idstring("box_body")), 0);
    EXPECT_EQ(crate->get_body_index(idstring("lid")), -1);
    EXPECT_EQ(crate->body_by_index(-1), nullptr);
    EXPECT_EQ(crate->phantom_by_index(crate->num_phantoms()), nullptr);
    crate->switch_body_off(idstring("box_body"));
    EXPECT_FALSE(crate->body_by_index(0)->in_world());
    crate->switch_body_on_with_no_velocity(idstring("box_body"));
    EXPECT_TRUE(crate->body_by_index(0)->in_world());
    crate->switch_body_off(idstring("lid"));
}

TEST_F(UnitMotion, MakeLimitedHingeNeedsEightValues) {
    Unit* crate = spawn("crate");
    ArgumentList seven{str("lid"), crate->body_by_index(0)->make_value(), ScriptValue(), vec({}), vec({0, 0, 1}),
                       num(-30), num(30)};
    try {
        call(crate, "make_limited_hinge", seven);
        ADD_FAILURE() << "no error";
    } catch (const script::TSError& error) {
        // The component's words, then the member they came through.
        EXPECT_STREQ(
            error.what(),
            "[ConstraintManager] Need 8 arguments to make a limited hinge. (in Unit.make_limited_hinge)");
    }
    EXPECT_FALSE(crate->has_constraint(idstring("lid")));
    EXPECT_FALSE(crate->is_constraint_enabled(idstring("lid")));
    EXPECT_EQ(crate->constraint_count(), 0);
}

TEST_F(UnitMotion, BodyCallbacksAreQueuedOnlyForAnEnabledUnit) {
    Unit* crate = spawn("crate");
    Body* body = crate->body_by_index(0);
    DeferredCallQueue queue;
    BodyCollisionEvent event;
    event.tag = idstring("bang");
    event.body = body;
    event.position = {1, 2, 3};
    event.normal = {0, 0, 1};
    event.speed = 4.0f;
    crate->on_body_collision(event, queue);
    EXPECT_TRUE(queue.empty());  // no callback set
    script::ScriptMap answers(false);
    const ScriptValue callback = answers.make_value();  // any value that answers a call
    crate->set_body_collision_callback(callback);
    crate->on_body_collision(event, queue);
    ASSERT_EQ(queue.size(), 1u);
    const ArgumentList& arguments = queue.at(0).arguments();
    ASSERT_EQ(arguments.size(), 8u);
    EXPECT_EQ(arguments[0].to_string(), "bang");
    EXPECT_TRUE(arguments[3].is_void());
    expect_near(arguments[7].to_vector3(), {0, 0, 4});

    crate->add_body_activation_callback(callback);
    crate->add_body_activation_callback(callback);
    crate->remove_body_activation_callback(callback);
    crate->on_body_activation(idstring("woke"), body, true, queue);
    EXPECT_EQ(queue.size(), 2u);
    unit_update::set_enabled(*crate, false);
    crate->on_body_activation(idstring("woke"), body, true, queue);
    crate->on_body_collision(event, queue);
    EXPECT_EQ(queue.size(), 2u);
}

// A callback named by a text calls nothing: said at the script's line, and
// the callback set before stays.
TEST_F(UnitMotion, ACallbackGivenAsATextIsSaidAndTheOldOneStays) {
    Unit* crate = spawn("crate");
    const ScriptValue kept = num(7);
    crate->body_collision_callback_ = kept;
    crate->water_collision_callback_ = kept;
    crate->body_activation_callbacks_ = {kept};
    for (const char* member :
         {"set_body_collision_callback", "set_water_collision_callback", "set_body_activation_callback"}) {
        testing::internal::CaptureStderr();
        call(crate, member, {str("on_hit")});
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(std::string(member) + ": the function is given as the text \"on_hit\", which calls nothing"),
                  std::string::npos)
            << said;
    }
    EXPECT_EQ(crate->body_collision_callback_.to_number(), 7.0f);
    EXPECT_EQ(crate->water_collision_callback_.to_number(), 7.0f);
    ASSERT_EQ(crate->body_activation_callbacks_.size(), 1u);
    EXPECT_EQ(crate->body_activation_callbacks_.front().to_number(), 7.0f);
}

TEST_F(UnitMotion, ACollisionFilterRecordTakesItsDefaultsAndNeedsABody) {
    Unit* crate = spawn("crate");
    call(crate, "add_collision_from", {str("box_body")});
    ASSERT_EQ(crate->collision_from_.size(), 1u);
    const CollisionFrom& record = crate->collision_from_.front();
    EXPECT_EQ(record.body, crate->body_by_index(0));
    EXPECT_EQ(record.min_speed, 0.0f);
    EXPECT_EQ(record.repeat_time, 0.0f);
    EXPECT_TRUE(record.callback.is_void());
    EXPECT_EQ(record.mask, SlotMask::all());
    call(crate, "add_collision_from", {str("box_body"), num(1), num(2), ScriptValue(), num(3), num(40)});
    EXPECT_EQ(crate->collision_from_.back().mask.word0, 1u << 3);
    EXPECT_EQ(crate->collision_from_.back().mask.word1, 1u << 8);
    call(crate, "add_collision_from", {str("lid")});
    EXPECT_EQ(crate->collision_from_.size(), 2u);
    call(crate, "remove_collision_from", {str("box_body")});
    ASSERT_EQ(crate->collision_from_.size(), 1u);
    EXPECT_EQ(crate->collision_from_.front().repeat_time, 2.0f);

    // Numbers read from the list itself are refused as the binding's are.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_THROW(call(crate, "add_collision_from", {str("box_body"), num(nan)}), script::TSError);
    EXPECT_THROW(call(crate, "add_collision_from", {str("box_body"), num(1), num(inf)}), script::TSError);
    EXPECT_EQ(crate->collision_from_.size(), 1u);
    EXPECT_THROW(call(crate, "anim_play", {str("open"), num(nan)}), script::TSError);
    EXPECT_THROW(call(crate, "anim_play_to", {str("open"), num(0.5f), num(-inf)}), script::TSError);
    EXPECT_THROW(call(crate, "anim_set_time", {str("open"), num(inf)}), script::TSError);
}

// A callable that logs the name of the body each call names.
class ContactLog final : public script::ScriptClass {
public:
    static ContactLog& instance() {
        static ContactLog* const object = new ContactLog;
        return *object;
    }
    bool to_bool(std::uint32_t) override { return true; }
    ScriptValue call(std::uint32_t, ArgumentList& arguments) override {
        heard.push_back(arguments.size() > 2 ? arguments[1].to_string() : std::string("?"));
        return {};
    }
    std::vector<std::string> heard;
};

// A record with a repeat time calls back for a unit it touches once, and
// again only after that long without touching it: each contact seen
// within the time restarts it.
TEST_F(UnitMotion, ACollisionFromRecordCallsBackAgainOnlyAfterItsRepeatTime) {
    Unit* crate = spawn("crate", {0, 0, 0});
    Unit* other = spawn("crate", {0, 0, 30});
    call(crate, "release_animation");
    call(other, "release_animation");
    for (int i = 0; i < 2; ++i) {
        manager->pre_update();
        EXPECT_GT(world.step(0.1f), 0);
        manager->update();
    }
    ASSERT_FALSE(crate->body_by_index(0)->contacts().empty());
    ContactLog& log = ContactLog::instance();
    log.heard.clear();
    call(crate, "add_collision_from", {str("box_body"), num(0), num(1), log.make_value(0)});

    struct Frame {
        float time;
        std::size_t calls;
    };
    // 10.5 and 11.4 lie within the second of the contact before them, not
    // of the first one.
    const Frame frames[] = {{10.0f, 1}, {10.5f, 1}, {11.4f, 1}, {12.5f, 2}, {12.6f, 2}};
    for (const Frame& frame : frames) {
        set_game_time(frame.time);
        EXPECT_TRUE(unit_update::post_physics_update(*crate));
        EXPECT_EQ(log.heard.size(), frame.calls) << frame.time;
    }
    EXPECT_EQ(log.heard.front(), "box_body");
    log.heard.clear();
}

// Linking, with the parent at (0, 0, 0) and the child at (100, 0, 0).
struct UnitLink : UnitMotion {
    Unit* parent = spawn("crate", {0, 0, 0});
    Unit* child = spawn("soldier", {100, 0, 0});
    Object3D* anchor = parent->scene_model()->object_by_name(idstring("box"));
};

TEST_F(UnitLink, LinkingWithoutObjectsThenAtAnObjectKeepsTheChildWhereItStands) {
    // Without a child the binding refuses the call, naming what link takes.
    EXPECT_THROW(call(parent, "link"), script::TSError);
    EXPECT_TRUE(call(parent, "link", {child->make_value()}).to_bool());
    EXPECT_EQ(child->link_parent(), parent);
    EXPECT_FALSE(child->attached());

    anchor->set_local_position({0, 50, 0});
    anchor->update_world_transform();
    EXPECT_TRUE(call(parent, "link2", {str("box"), child->make_value()}).to_bool());
    EXPECT_EQ(parent->linked_units(), std::vector<Unit*>{child});
    EXPECT_TRUE(child->attached());
    EXPECT_EQ(child->link_object(), anchor);
    EXPECT_EQ(child->scene_model()->root()->parent(), anchor);
    expect_near(root_position(child), {100, 0, 0});
    expect_near(child->position(), {100, -50, 0});  // relative to the link object
    EXPECT_TRUE(call(parent, "link", {str("box"), child->make_value()}).to_bool());
    EXPECT_FALSE(call(parent, "link", {str("nothing"), child->make_value()}).to_bool());

    // The child follows its parent's link object.
    anchor->set_local_position({0, 80, 0});
    anchor->update_world_transform();
    child->scene_model()->root()->update_world_transform();
    expect_near(root_position(child), {100, 30, 0});

    TimerManager::instance().make_timer(idstring("slow"), &TimerManager::instance().game);
    unit_update::set_timer(*parent, TimerManager::instance().timer(idstring("slow")));
    EXPECT_EQ(child->timer(), parent->timer());
    call(child, "unlink");
    EXPECT_EQ(child->link_parent(), nullptr);
    EXPECT_TRUE(parent->linked_units().empty());
    EXPECT_EQ(child->timer(), &TimerManager::instance().game);
    EXPECT_EQ(child->scene_model()->root()->parent(), nullptr);
    expect_near(root_position(child), {100, 30, 0});
    call(child, "unlink");
}

// Unlinked, a unit goes back to the game timer with the units linked to it,
// which stay linked; its animation timer is its own and stays.
TEST_F(UnitLink, AnUnlinkedUnitTakesItsOwnLinkedUnitsBackToTheGameTimer) {
    TimerManager& timers = TimerManager::instance();
    Timer& slow = timers.make_timer(idstring("unlink_slow"), &timers.game);
    Timer& dance = timers.make_timer(idstring("unlink_dance"), &timers.game_animation);
    Unit* grandchild = spawn("soldier", {0, 0, 100});
    EXPECT_TRUE(call(parent, "link", {child->make_value()}).to_bool());
    EXPECT_TRUE(call(child, "link", {grandchild->make_value()}).to_bool());
    unit_update::set_timer(*parent, &slow);
    unit_update::set_animation_timer(*child, &dance);
    ASSERT_EQ(grandchild->timer(), &slow);

    call(child, "unlink");
    EXPECT_EQ(child->timer(), &timers.game);
    EXPECT_EQ(grandchild->timer(), &timers.game);
    EXPECT_EQ(grandchild->link_parent(), child);
    EXPECT_EQ(child->linked_units(), std::vector<Unit*>{grandchild});
    EXPECT_EQ(child->animation_timer(), &dance);
    EXPECT_EQ(parent->timer(), &slow);
}

// The parent's scene model goes right after the parent: its children let go
// of it first, and stay where they stand in the world.
TEST_F(UnitLink, DeletingTheParentUnlinksItsChildrenWhereTheyStand) {
    Unit* loose = spawn("soldier", {0, 0, 100});
    EXPECT_TRUE(call(parent, "link2", {str("box"), child->make_value()}).to_bool());
    EXPECT_TRUE(call(parent, "link", {loose->make_value()}).to_bool());
    anchor->set_local_position({1000, 0, 0});
    anchor->update_world_transform();
    child->scene_model()->root()->update_world_transform();
    expect_near(root_position(child), {1100, 0, 0});
    ASSERT_EQ(child->scene_model()->link_parent(), parent->scene_model());

    manager->delete_unit(parent);
    for (Unit* unit : {child, loose}) {
        EXPECT_EQ(unit->link_parent(), nullptr);
        EXPECT_EQ(unit->scene_model()->link_parent(), nullptr);
        EXPECT_FALSE(unit->attached());
    }
    EXPECT_EQ(child->scene_model()->root()->parent(), nullptr);
    expect_near(root_position(child), {1100, 0, 0});
    expect_near(child->position(), {1100, 0, 0});
    expect_near(root_position(loose), {0, 0, 100});
    // The frame reads the children's models, which name no parent now.
    manager->pre_update();
    manager->update();
}

TEST_F(UnitLink, TheThreeValueFormSnapsTheChildsObjectOntoTheParents) {
    anchor->set_local_transform(Matrix4::from_rotation_translation(GQuat::from_axis_angle({0, 0, 1}, 0.5f), {0, 0, 40}));
    anchor->update_world_transform();
    EXPECT_FALSE(call(parent, "link", {str("box"), child->make_value(), str("nothing")}).to_bool());
    EXPECT_TRUE(call(parent, "link", {str("box"), child->make_value(), str("root")}).to_bool());
    Object3D* root = child->scene_model()->root();
    root->update_world_transform();
    expect_near(root->world_position(), anchor->world_position());
    EXPECT_FALSE(GQuat::differs(root->world_rotation(), anchor->world_rotation(), 1e-4f));
    expect_near(child->position(), {});
}

// A keyframed body at rest does not follow a short move of its object; a
// link that moves the object places the body there itself, in the frame
// after the link and for good.
TEST_F(UnitLink, ALinkThatMovesABodysObjectAShortWayTakesTheBodyAlong) {
    Unit* crate = spawn("crate", {1, 0, 0});
    parent->switch_body_off(idstring("box_body"));
    Body* body = crate->body(idstring("box_body"));
    ASSERT_NE(body, nullptr);
    Object3D* box = body->owner();
    ASSERT_EQ(box, crate->scene_model()->object_by_name(idstring("box")));
    body->set_keyframed();
    ASSERT_TRUE(body->in_world());
    world.set_frame_time(1.0f / 60.0f);
    for (int pass = 0; pass < 4; ++pass) body->apply_animation();
    ASSERT_EQ(body->keyframe_rest_counter(), 4);
    expect_near(body->position(), {1, 0, 0});

    // The crate's box snaps onto the parent's, one unit away.
    EXPECT_TRUE(call(parent, "link", {str("box"), crate->make_value(), str("box")}).to_bool());
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        manager->pre_update();
        manager->update();
        expect_near(box->world_position(), anchor->world_position());
        expect_near(body->position(), box->world_position());
        EXPECT_TRUE(body->in_world());
    }
}

TEST_F(UnitLink, LinksThatWouldCloseALoopAreRefused) {
    EXPECT_TRUE(call(parent, "link", {child->make_value()}).to_bool());
    EXPECT_FALSE(call(child, "link", {parent->make_value()}).to_bool());
    EXPECT_FALSE(call(child, "link", {str("box"), child->make_value()}).to_bool());
    // Itself without objects: no link parent, and true.
    EXPECT_TRUE(call(parent, "link", {parent->make_value()}).to_bool());
    EXPECT_EQ(parent->link_parent(), nullptr);
    EXPECT_EQ(parent->linked_units(), std::vector<Unit*>{child});
}

// Steps and updates walk a chain of linked units once per unit: a link
// that would make one of more than max_link_chain units is refused and said,
// counting the units below the child too.
TEST_F(UnitLink, ChainsPastTheLimitAreRefused) {
    std::vector<Unit*> chain{parent};
    for (int n = 1; n < Unit::max_link_chain; ++n) {
        Unit* next = spawn("soldier", {0, 0, 0});
        ASSERT_TRUE(call(chain.back(), "link", {next->make_value()}).to_bool()) << n;
        chain.push_back(next);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(call(chain.back(), "link", {child->make_value()}).to_bool());
    // child's chain of two (child and one below it) under the second unit.
    Unit* below = spawn("soldier", {0, 0, 0});
    EXPECT_TRUE(call(child, "link", {below->make_value()}).to_bool());
    EXPECT_TRUE(call(chain[chain.size() - 3], "link", {child->make_value()}).to_bool());
    EXPECT_FALSE(call(chain[chain.size() - 2], "link", {child->make_value()}).to_bool());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[Unit] "), std::string::npos) << said;
    EXPECT_NE(said.find("link: the link would make a chain of more than 64 linked units; nothing is linked"),
              std::string::npos)
        << said;
    EXPECT_EQ(child->link_parent(), chain[chain.size() - 3]);
    EXPECT_EQ(child->linked_units(), std::vector<Unit*>{below});
    unit_update::set_timer(*parent, TimerManager::instance().timer(idstring("game")));
    EXPECT_EQ(below->timer(), parent->timer());
}

}  // namespace
}  // namespace kvr
