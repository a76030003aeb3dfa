#include "scene/object_3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/line_object_3d.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_test_support.h"
#include "utility/objects/reference_map.h"

namespace kvr {
namespace {

using test::archive_over;
using test::bytes_of;
using test::growable_archive;
using test::node_record;
using test::RecordBytes;
using test::TestPositionController;
using test::TestRotationController;

void expect_near(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void expect_near(const Matrix4& actual, const Matrix4& expected, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << ", " << c;
    }
}

bool same(const Matrix4& a, const Matrix4& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (a.m[r][c] != b.m[r][c]) return false;
        }
    }
    return true;
}

Matrix4 placed(const GQuat& q, const Vector3& t) { return Matrix4::from_rotation_translation(q, t); }

constexpr float quarter_turn = 1.5707964f;

// A node with a volume of its own.
class Box : public Object3D {
public:
    BoundingVolume volume;
    const BoundingVolume& bounding_volume() const override { return volume; }
};

TEST(Object3D, KindAndTypeTable) {
    const Object3D node;
    const RenderableObject3D drawable;
    struct Case {
        std::uint32_t id;
        bool node, drawable;
    };
    const Case cases[] = {
        {0x0ffcd100, true, true},    // Object3D
        {0x74f7363f, true, true},    // Animatable
        {0x2eb43c77, true, true},    // PersistentObject
        {0x63be3013, true, true},    // Clonable
        {0x3a6e0f0d, false, true},   // RenderableObject3D
        {0x22e21827, false, true},   // Renderable
        {0x01392443, false, true},   // EventPublisher
        {0, false, false},
        {0x62212d88, false, false},  // Model
    };
    for (const Case& c : cases) {
        EXPECT_EQ(node.is_kind_of(c.id), c.node) << std::hex << c.id;
        EXPECT_EQ(node.is_a(c.id), c.node) << std::hex << c.id;
        EXPECT_EQ(drawable.is_kind_of(c.id), c.drawable) << std::hex << c.id;
        EXPECT_EQ(drawable.is_a(c.id), c.drawable) << std::hex << c.id;
    }
    EXPECT_EQ(node.type_id(), 0x0ffcd100u);
    EXPECT_EQ(drawable.type_id(), 0x3a6e0f0du);
    EXPECT_EQ(static_cast<const Renderable&>(drawable).type_id(), 0x3a6e0f0du);
}

TEST(Object3D, AFreshNodeUpdatesOnceAndThenStaysStill) {
    Object3D node;
    EXPECT_TRUE(same(node.local_transform(), Matrix4::identity()));
    EXPECT_TRUE(same(node.world_transform(), Matrix4::identity()));
    EXPECT_EQ(node.world_stamp(), 0u);
    EXPECT_EQ(node.parent_stamp(), 0u);
    EXPECT_TRUE(node.dirty());
    EXPECT_EQ(node.parent(), nullptr);
    EXPECT_EQ(node.animated_rotation().w, -1e9f);
    EXPECT_TRUE(node.owner_name().empty());

    node.apply_animation();
    EXPECT_EQ(node.world_stamp(), 1u);
    EXPECT_FALSE(node.dirty());
    node.apply_animation();
    EXPECT_EQ(node.world_stamp(), 1u);
}

TEST(Object3D, SetParentAppendsUnlinkRemovesAndCyclesAreRefused) {
    Object3D a, b, c, d;
    ASSERT_TRUE(b.set_parent(&a));
    ASSERT_TRUE(c.set_parent(&a));
    ASSERT_TRUE(d.set_parent(&a));
    EXPECT_EQ(a.children(), (std::vector<Object3D*>{&b, &c, &d}));
    EXPECT_EQ(c.parent(), &a);

    c.update_world_transform();
    c.unlink();
    EXPECT_EQ(a.children(), (std::vector<Object3D*>{&b, &d}));
    EXPECT_EQ(c.parent(), nullptr);
    EXPECT_TRUE(c.dirty());

    // d under b, then b's own descendant as its parent: refused, nothing moves.
    ASSERT_TRUE(d.set_parent(&b));
    b.update_world_transform();
    EXPECT_FALSE(b.set_parent(&d));
    EXPECT_FALSE(a.set_parent(&d));
    EXPECT_EQ(b.parent(), &a);
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_FALSE(b.dirty());
    EXPECT_EQ(d.root(), &a);
    EXPECT_EQ(a.root(), &a);

    // Itself or null: a root, dirty either way.
    for (Object3D* p : {&d, static_cast<Object3D*>(nullptr)}) {
        ASSERT_TRUE(d.set_parent(&b));
        d.update_world_transform();
        EXPECT_TRUE(d.set_parent(p));
        EXPECT_EQ(d.parent(), nullptr);
        EXPECT_TRUE(d.dirty());
        EXPECT_EQ(b.children(), std::vector<Object3D*>{});
    }
}

TEST(Object3D, DestroyingAParentLeavesItsChildrenAsRootsWithTheirWorld) {
    Object3D child;
    auto parent = std::make_unique<Object3D>();
    parent->set_local_position({1, 2, 3});
    parent->update_world_transform();
    child.set_parent(parent.get());
    child.update_world_transform();
    {
        auto leaf = std::make_unique<Object3D>();
        leaf->set_parent(parent.get());
        EXPECT_EQ(parent->children().size(), 2u);
    }
    EXPECT_EQ(parent->children(), std::vector<Object3D*>{&child});
    parent.reset();
    EXPECT_EQ(child.parent(), nullptr);
    EXPECT_EQ(child.world_position(), Vector3(1, 2, 3));
}

TEST(Object3D, WalksGoParentFirstInChildOrder) {
    Object3D a, b, c, d, e;
    for (auto [node, name] : {std::pair{&a, "a"}, {&b, "b"}, {&c, "c"}, {&d, "d"}, {&e, "e"}}) node->set_name(name);
    b.set_parent(&a);
    c.set_parent(&a);
    d.set_parent(&b);
    e.set_parent(&b);

    struct Names : HierarchyVisitor {
        std::string seen;
        void visit(Object3D& node) override { seen += node.name().text(); }
    } names;
    a.visit(names);
    EXPECT_EQ(names.seen, "abdec");

    // A chain far deeper than any stack would hold as recursion.
    std::vector<std::unique_ptr<Object3D>> chain(200000);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        chain[i] = std::make_unique<Object3D>();
        if (i > 0) chain[i]->set_parent(chain[i - 1].get());
    }
    chain.front()->set_local_position({0, 0, 1});
    chain.front()->apply_animation_recursive();
    EXPECT_EQ(chain.back()->world_position(), Vector3(0, 0, 1));
    EXPECT_EQ(chain.back()->root(), chain.front().get());
    // Children before parents on the way out: each unlinks from a live parent.
    while (!chain.empty()) chain.pop_back();
}

TEST(Object3D, ChangeStampsRecomputeOnlyWhatMoved) {
    Object3D root, child, grandchild, sibling;
    child.set_parent(&root);
    grandchild.set_parent(&child);
    sibling.set_parent(&root);
    root.apply_animation_recursive();
    const auto stamps = [&] {
        return std::vector<std::uint32_t>{root.world_stamp(), child.world_stamp(), grandchild.world_stamp(),
                                          sibling.world_stamp()};
    };
    EXPECT_EQ(stamps(), (std::vector<std::uint32_t>{1, 1, 1, 1}));

    // A still tree recomputes nothing, frame after frame.
    for (int frame = 0; frame < 3; ++frame) root.apply_animation_recursive();
    EXPECT_EQ(stamps(), (std::vector<std::uint32_t>{1, 1, 1, 1}));

    // The child moves: its subtree recomputes once, the rest not at all.
    child.set_local_position({0, 5, 0});
    root.apply_animation_recursive();
    EXPECT_EQ(stamps(), (std::vector<std::uint32_t>{1, 2, 2, 1}));
    EXPECT_EQ(grandchild.parent_stamp(), 2u);
    root.apply_animation_recursive();
    EXPECT_EQ(stamps(), (std::vector<std::uint32_t>{1, 2, 2, 1}));

    // The root moves: every child recomputes once, although none changed.
    root.set_local_position({1, 0, 0});
    root.apply_animation_recursive();
    root.apply_animation_recursive();
    EXPECT_EQ(stamps(), (std::vector<std::uint32_t>{2, 3, 3, 2}));
    EXPECT_EQ(grandchild.world_position(), Vector3(1, 5, 0));
}

// A node that counts its updates into a shared log.
class CountedNode : public Object3D {
public:
    CountedNode(std::string& log, char letter, bool every_frame) : log_(log), letter_(letter) {
        if (every_frame) keep_updating_when_still();
    }
    void apply_animation() override {
        log_ += letter_;
        Object3D::apply_animation();
    }

private:
    std::string& log_;
    char letter_;
};

TEST(Object3D, StillSubtreesAreLeftOutUntilSomethingInThemChanges) {
    // r - a - b - c, r - d - e; e updates every frame.
    std::string log;
    CountedNode r(log, 'r', false), a(log, 'a', false), b(log, 'b', false), c(log, 'c', false);
    CountedNode d(log, 'd', false), e(log, 'e', true);
    a.set_parent(&r);
    b.set_parent(&a);
    c.set_parent(&b);
    d.set_parent(&r);
    e.set_parent(&d);
    const auto frame = [&] {
        log.clear();
        r.apply_animation_recursive();
        return log;
    };
    EXPECT_EQ(frame(), "rabcde");
    EXPECT_EQ(frame(), "rde");

    // A deep move visits its way down and what hangs below it.
    b.set_local_position({0, 1, 0});
    EXPECT_EQ(frame(), "rabcde");
    EXPECT_EQ(c.world_position(), Vector3(0, 1, 0));
    EXPECT_EQ(frame(), "rde");

    // Recomputed outside an update: the children follow in the next one.
    a.set_local_position({2, 0, 0});
    a.update_world_transform();
    EXPECT_EQ(frame(), "rabcde");
    EXPECT_EQ(c.world_position(), Vector3(2, 1, 0));

    // A controller set on a still node animates it while it is there.
    TestPositionController controller;
    controller.value = {5, 0, 0};
    c.set_controller(channel_number::position, &controller);
    EXPECT_EQ(frame(), "rabcde");
    EXPECT_EQ(c.world_position(), Vector3(7, 1, 0));
    controller.value = {6, 0, 0};
    EXPECT_EQ(frame(), "rabcde");
    EXPECT_EQ(c.world_position(), Vector3(8, 1, 0));
    c.set_controller(channel_number::position, nullptr);
    frame();
    EXPECT_EQ(frame(), "rde");

    // A still subtree moved under another parent follows it.
    d.set_local_position({0, 0, 3});
    b.set_parent(&d);
    frame();
    EXPECT_EQ(c.world_position(), Vector3(6, 1, 3));
    EXPECT_EQ(frame(), "rde");
    EXPECT_EQ(a.children().size(), 0u);

    // A renderable recomputed outside an update still tells its listeners.
    struct Log : EventSubscriber {
        int moves = 0;
        void notify(EventPublisher&, std::int32_t code) override { moves += code == 1 ? 1 : 0; }
    } moves;
    RenderableObject3D drawn;
    drawn.set_parent(&a);
    frame();
    drawn.add_subscriber(&moves);
    drawn.set_local_position({1, 1, 1});
    drawn.update_world_transform();
    frame();
    EXPECT_EQ(moves.moves, 1);
    EXPECT_EQ(frame(), "rde");
    EXPECT_EQ(moves.moves, 1);
}

TEST(Object3D, WorldIsLocalTimesTheParentsWorldWithColumnThreeReset) {
    Object3D parent, child;
    parent.set_local_transform(placed(GQuat::from_axis_angle({0, 0, 1}, quarter_turn), {10, 0, 0}));
    parent.update_world_transform();
    Matrix4 local = placed(GQuat(), {1, 2, 3});
    local.m[0][3] = 7.0f;  // ignored
    local.m[3][3] = 9.0f;  // ignored
    child.set_local_transform(local);
    child.set_parent(&parent);
    child.update_world_transform();
    expect_near(child.world_position(), {8, 1, 3});
    expect_near(child.local_to_world({1, 0, 0}), {8, 2, 3});
    EXPECT_EQ(child.world_transform().m[0][3], 0.0f);
    EXPECT_EQ(child.world_transform().m[3][3], 1.0f);
    EXPECT_EQ(child.parent_stamp(), parent.world_stamp());

    // A root copies its local matrix whole, and keeps its parent stamp.
    Object3D root;
    root.set_local_transform(local);
    root.update_world_transform();
    EXPECT_TRUE(same(root.world_transform(), local));

    // set_world_transform goes through the parent's inverse.
    const Matrix4 wanted = placed(GQuat::from_axis_angle({1, 0, 0}, 0.5f), {-4, 2, 6});
    child.set_world_transform(wanted);
    EXPECT_TRUE(child.dirty());
    child.update_world_transform();
    expect_near(child.world_transform(), wanted);
    root.set_world_transform(wanted);
    EXPECT_TRUE(same(root.local_transform(), wanted));
}

// The one-step world set leaves what the two steps leave: matrices, stamps,
// dirty and pending, for a root and for a child, and a child below either
// sees the move.
TEST(Object3D, SettingAndUpdatingTheWorldAtOnceMatchesTheTwoSteps) {
    const Matrix4 wanted = placed(GQuat::from_axis_angle({0, 1, 0}, 0.3f), {5, -2, 7});
    for (const bool has_parent : {false, true}) {
        SCOPED_TRACE(has_parent ? "child" : "root");
        Object3D parent;
        parent.set_local_transform(placed(GQuat::from_axis_angle({0, 0, 1}, quarter_turn), {10, 0, 0}));
        parent.update_world_transform();
        Object3D two_steps, at_once, below_two, below_once;
        for (Object3D* node : {&two_steps, &at_once}) {
            if (has_parent) node->set_parent(&parent);
            node->update_world_transform();
            node->apply_animation_recursive();
        }
        below_two.set_parent(&two_steps);
        below_once.set_parent(&at_once);
        two_steps.apply_animation_recursive();
        at_once.apply_animation_recursive();

        two_steps.set_world_transform(wanted);
        two_steps.update_world_transform();
        at_once.set_and_update_world_transform(wanted);
        EXPECT_TRUE(same(at_once.local_transform(), two_steps.local_transform()));
        EXPECT_TRUE(same(at_once.world_transform(), two_steps.world_transform()));
        expect_near(at_once.world_transform(), wanted);
        EXPECT_EQ(at_once.world_stamp(), two_steps.world_stamp());
        EXPECT_EQ(at_once.parent_stamp(), two_steps.parent_stamp());
        EXPECT_FALSE(at_once.dirty());
        EXPECT_TRUE(at_once.pending());

        two_steps.apply_animation_recursive();
        at_once.apply_animation_recursive();
        EXPECT_TRUE(same(below_once.world_transform(), below_two.world_transform()));
        expect_near(below_once.world_position(), {5, -2, 7});
    }
}

TEST(Object3D, LocalRotationKeepsThePositionAndDropsScale) {
    Object3D node;
    Matrix4 scaled = placed(GQuat::from_axis_angle({0, 0, 1}, quarter_turn), {1, 2, 3});
    for (int c = 0; c < 3; ++c) scaled.m[0][c] *= 3.0f;
    node.set_local_transform(scaled);
    const GQuat read = node.local_rotation();
    const GQuat expected = GQuat::from_axis_angle({0, 0, 1}, quarter_turn);
    EXPECT_NEAR(std::fabs(read.x * expected.x + read.y * expected.y + read.z * expected.z + read.w * expected.w),
                1.0f, 1e-4f);

    node.update_world_transform();
    node.set_local_rotation(GQuat::from_axis_angle({1, 0, 0}, quarter_turn));
    EXPECT_TRUE(node.dirty());
    expect_near(node.local_transform(), placed(GQuat::from_axis_angle({1, 0, 0}, quarter_turn), {1, 2, 3}));
}

TEST(Object3D, AnimatedPositionsMoveOnlyBeyondOneHundredth) {
    TestPositionController position;
    Object3D node;
    node.set_controller(channel_number::position, &position);
    node.apply_animation();
    const std::uint32_t still = node.world_stamp();

    struct Step {
        Vector3 value;
        Vector3 expected;
    };
    const Step steps[] = {
        {{0.005f, 0, 0}, {0, 0, 0}},
        {{0.01f, 0, 0}, {0, 0, 0}},                 // exactly 0.01 is not more
        {{0.0f, 0, -0.01f}, {0, 0, 0}},
        {{0.015f, 0.002f, 0}, {0.015f, 0.002f, 0}},  // all three are taken
        {{0.02f, 0.01f, 0}, {0.015f, 0.002f, 0}},
        {{0.02f, 0.0121f, 0}, {0.02f, 0.0121f, 0}},
    };
    std::uint32_t moves = 0;
    for (const Step& step : steps) {
        position.value = step.value;
        const Vector3 before = node.local_position();
        node.apply_animation();
        EXPECT_EQ(node.local_position(), step.expected) << step.value.x << ", " << step.value.y;
        if (!(before == step.expected)) ++moves;
        EXPECT_EQ(node.world_stamp(), still + moves);
    }
    EXPECT_EQ(moves, 2u);
}

TEST(Object3D, AnimatedRotationsRebuildTheLocalMatrix) {
    TestRotationController rotation;
    Object3D node;
    Matrix4 scaled = placed(GQuat(), {4, 5, 6});
    scaled.m[1][1] = 2.0f;
    node.set_local_transform(scaled);
    node.set_controller(channel_number::rotation, &rotation);

    // The first evaluation always counts, even of the identity, and drops scale.
    node.apply_animation();
    EXPECT_EQ(node.world_stamp(), 1u);
    EXPECT_TRUE(same(node.local_transform(), placed(GQuat(), {4, 5, 6})));

    const GQuat turned = GQuat::from_axis_angle({0, 1, 0}, 0.25f);
    struct Step {
        GQuat value;
        bool rebuilds;
    };
    const Step steps[] = {
        {GQuat(), false},
        {turned, true},
        {turned * -1.0f, false},  // the same rotation
        {GQuat(turned.x + 5e-6f, turned.y, turned.z, turned.w), false},
        {GQuat(turned.x, turned.y + 2e-5f, turned.z, turned.w), true},
    };
    std::uint32_t stamp = node.world_stamp();
    for (const Step& step : steps) {
        rotation.value = step.value;
        node.apply_animation();
        if (step.rebuilds) ++stamp;
        EXPECT_EQ(node.world_stamp(), stamp);
    }
    expect_near(node.local_transform(), placed(rotation.value, {4, 5, 6}));
}

TEST(Object3D, LookAtAimsRowTwoAwayFromTheTarget) {
    Object3D node;
    node.set_local_position({0, 0, 10});
    node.update_world_transform();
    node.look_at({0, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(node.dirty());
    const Matrix4& m = node.local_transform();
    expect_near(row(m, 2), {0, 0, 1});
    expect_near(row(m, 0), {1, 0, 0});  // up x d, normalised
    expect_near(row(m, 1), {0, 1, 0});
    expect_near(node.local_position(), {0, 0, 10});

    // Up along the view: row 0 becomes the axis of up's smallest component.
    struct Case {
        Vector3 up;
        Vector3 row0;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}},
        {{0.0f, 0.5f, 1}, {1, 0, 0}},
        {{0.5f, 0.0f, 1}, {0, 1, 0}},
        {{0.5f, 0.4f, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        node.set_local_position(c.up * 10.0f);
        node.look_at({0, 0, 0}, c.up);
        expect_near(row(m, 0), c.row0);
    }
}

TEST(Object3D, InsideTestsTable) {
    Box box;
    box.volume.min = {-1, -2, -3};
    box.volume.max = {1, 2, 3};
    box.volume.radius = 2.0f;
    // Turned a quarter about z and moved: world (10 - y, x, z) holds local (x, y, z).
    box.set_local_transform(placed(GQuat::from_axis_angle({0, 0, 1}, quarter_turn), {10, 0, 0}));
    box.update_world_transform();
    const auto world = [](const Vector3& local) { return Vector3(10.0f - local.y, local.x, local.z); };

    struct Case {
        std::uint32_t flags;
        Vector3 local;
        bool bv, oobb, bs;
    };
    const std::uint32_t both = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    const Case cases[] = {
        {both, {0, 0, 0}, true, true, true},
        {both, {0, 1.9f, 0}, true, true, true},
        {both, {0, 0, 2.5f}, false, true, false},   // in the box, out of the sphere
        {both, {0.9f, 1.9f, 0}, false, true, false},
        {both, {1.5f, 0, 0}, false, false, true},   // in the sphere, out of the box
        {both, {0, 0, -9}, false, false, false},
        {BoundingVolume::box_valid, {0, 0, 2.5f}, true, true, true},
        {BoundingVolume::sphere_valid, {1.5f, 0, 0}, true, true, true},
        {0, {100, 100, 100}, true, true, true},      // bounds nothing, holds everything
    };
    for (const Case& c : cases) {
        box.volume.flags = c.flags;
        const Vector3 p = world(c.local);
        EXPECT_EQ(box.inside_bv(p), c.bv) << c.flags << ": " << c.local.x << ", " << c.local.y << ", " << c.local.z;
        EXPECT_EQ(box.inside_oobb(p), c.oobb) << c.flags << ": " << c.local.x << ", " << c.local.y;
        EXPECT_EQ(box.inside_bs(p), c.bs) << c.flags << ": " << c.local.x << ", " << c.local.y;
    }

    // The boundaries belong to the volume (exact in an untransformed node).
    Box plain;
    plain.volume = box.volume;
    plain.volume.flags = both;
    plain.update_world_transform();
    EXPECT_TRUE(plain.inside_bs({0, 2, 0}));
    EXPECT_TRUE(plain.inside_oobb({1, 2, 3}));
    EXPECT_FALSE(plain.inside_oobb({1, 2, 3.0001f}));
    const Object3D nothing;
    EXPECT_TRUE(nothing.inside_bv({1e6f, 0, 0}));
    EXPECT_EQ(nothing.bounding_volume().flags, 0u);
}

TEST(Object3D, BoundingQuadIsTheFootprintAtTheLowestCorner) {
    Box box;
    box.volume.min = {-1, -2, 0.5f};
    box.volume.max = {1, 2, 3};
    box.set_local_position({5, 6, 7});
    box.update_world_transform();
    const auto quad = box.bounding_quad_on_plane({0, 0, 1});
    // U is the world x axis (across z; the earliest of the ties), W = z x U = y.
    const Vector3 expected[4] = {{4, 4, 7.5f}, {4, 8, 7.5f}, {6, 8, 7.5f}, {6, 4, 7.5f}};
    for (int i = 0; i < 4; ++i) expect_near(quad[static_cast<std::size_t>(i)], expected[i]);

    // Turned about z: the footprint turns with it.
    box.set_local_transform(placed(GQuat::from_axis_angle({0, 0, 1}, quarter_turn), {0, 0, 0}));
    box.update_world_transform();
    const auto turned = box.bounding_quad_on_plane({0, 0, 1});
    // U is the turned x axis (world y), W = n x U = -x: the box's 2 x 4
    // footprint lies across.
    const Vector3 footprint[4] = {{2, -1, 0.5f}, {-2, -1, 0.5f}, {-2, 1, 0.5f}, {2, 1, 0.5f}};
    for (int i = 0; i < 4; ++i) expect_near(turned[static_cast<std::size_t>(i)], footprint[i]);
}

TEST(Object3D, BoundingVolumeDrawsTwelveEdges) {
    BoundingVolume volume;
    volume.min = {0, 0, 0};
    volume.max = {1, 2, 3};
    LineObject3D lines;
    volume.draw(placed(GQuat(), {10, 0, 0}), lines, 0xff00ff00);
    ASSERT_EQ(lines.batch_count(), 1);
    const auto& v = lines.batch(0);
    ASSERT_EQ(v.size(), 24u);
    // Corner 0 to 1, 2 and 4 first; corner 6 to 7 last.
    EXPECT_EQ(v[0].position, Vector3(10, 0, 0));
    EXPECT_EQ(v[1].position, Vector3(11, 0, 0));
    EXPECT_EQ(v[3].position, Vector3(10, 2, 0));
    EXPECT_EQ(v[5].position, Vector3(10, 0, 3));
    EXPECT_EQ(v[22].position, Vector3(10, 2, 3));
    EXPECT_EQ(v[23].position, Vector3(11, 2, 3));
    EXPECT_EQ(v[23].color, 0xff00ff00u);
    for (std::size_t i = 0; i < v.size(); i += 2) {
        const Vector3 d = v[i + 1].position - v[i].position;
        EXPECT_EQ((d.x != 0) + (d.y != 0) + (d.z != 0), 1) << "an edge runs along one axis";
    }
}

TEST(Object3D, RecordRoundTripsByteForByte) {
    TestPositionController position;
    TestRotationController rotation;
    Object3D parent;
    const std::string record = RecordBytes()
                                   .text("Box01")
                                   .u32(2)
                                   .u32(2).u32(0).u32(0)  // channel 1
                                   .u32(1).u32(0).u32(0)  // channel 0
                                   .f32(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
                                   .f32(0, 1, 0, 0, -2, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1)
                                   .f32(4, 5, 6)
                                   .text("")
                                   .u32(3);
    Object3D node;
    ReferenceMap loading;
    loading.register_ref(1, &position);
    Archive in = archive_over(record);
    node.load(in, loading);
    loading.register_ref(2, &rotation);
    loading.register_ref(3, &parent);
    EXPECT_EQ(in.position(), in.size());
    EXPECT_EQ(node.name(), script::idstring("Box01"));
    EXPECT_EQ(node.controller(0), &position);
    EXPECT_EQ(node.controller(1), &rotation);
    EXPECT_EQ(node.active_mask(), 3u);
    EXPECT_EQ(node.parent(), &parent);
    EXPECT_TRUE(parent.children().empty()) << "linked only by finish_load";
    EXPECT_EQ(node.local_position(), Vector3(4, 5, 6));
    EXPECT_EQ(node.local_transform().m[1][0], -2.0f);

    ReferenceMap saving;
    saving.id_of(&position, true);
    saving.id_of(&rotation, true);
    saving.id_of(&parent, true);
    Archive out = growable_archive();
    node.save(out, saving);
    EXPECT_EQ(bytes_of(out), record);

    node.finish_load();
    EXPECT_EQ(parent.children(), std::vector<Object3D*>{&node});
    EXPECT_FALSE(node.dirty());

    // The position field wins over row 3 of the matrix; the text is dropped.
    Object3D other;
    ReferenceMap none;
    std::string moved = node_record("Moved", 0, {1, 2, 3});
    Archive again = archive_over(moved);
    other.load(again, none);
    EXPECT_EQ(other.local_position(), Vector3(1, 2, 3));
    EXPECT_EQ(other.parent(), nullptr);
    EXPECT_EQ(other.channel_count(), 0);
}

TEST(Object3D, APivotThatIsNotExactlyTheIdentityFailsTheLoad) {
    const std::string good = node_record("Pivot01", 0);
    const std::size_t pivot_at = std::string("Pivot01").size() + 1 + 4;
    for (int element = 0; element < 16; ++element) {
        std::string bad = good;
        float value;
        std::memcpy(&value, bad.data() + pivot_at + 4 * element, 4);
        value = std::nextafter(value, 2.0f);
        std::memcpy(bad.data() + pivot_at + 4 * element, &value, 4);
        Object3D node;
        ReferenceMap references;
        Archive in = archive_over(bad);
        try {
            node.load(in, references);
            ADD_FAILURE() << "element " << element;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Non-identity pivot in object Pivot01");
        }
    }
    Object3D node;
    ReferenceMap references;
    Archive truncated = archive_over(good.substr(0, good.size() - 1));
    EXPECT_THROW(node.load(truncated, references), std::range_error);
}

TEST(Object3D, CopyAndTakePlaceOf) {
    TestPositionController position;
    position.value = {1, 2, 3};
    Object3D parent, source, child;
    source.set_name("Source");
    source.set_owner_name("unit.xml");
    source.set_controller(0, &position);
    source.set_local_position({1, 2, 3});
    source.set_parent(&parent);
    child.set_parent(&source);
    parent.apply_animation_recursive();

    const Object3D copy(source);
    EXPECT_EQ(copy.name(), source.name());
    EXPECT_EQ(copy.owner_name(), source.owner_name());
    EXPECT_EQ(copy.controller(0), &position);
    EXPECT_EQ(copy.world_stamp(), source.world_stamp());
    EXPECT_EQ(copy.parent_stamp(), source.parent_stamp());
    EXPECT_TRUE(same(copy.world_transform(), source.world_transform()));
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.children(), std::vector<Object3D*>{&child});
    EXPECT_EQ(child.parent(), &source) << "only cloning moves the children";
    EXPECT_EQ(parent.children(), std::vector<Object3D*>{&source});

    RenderableObject3D replacement;
    replacement.take_place_of(source);
    EXPECT_EQ(replacement.name(), source.name());
    EXPECT_EQ(replacement.parent(), &parent);
    EXPECT_EQ(parent.children(), std::vector<Object3D*>{&replacement});
    EXPECT_EQ(replacement.children(), std::vector<Object3D*>{&child});
    EXPECT_EQ(child.parent(), &replacement);
    EXPECT_EQ(source.parent(), nullptr);
    EXPECT_TRUE(source.children().empty());
    EXPECT_EQ(replacement.local_position(), Vector3(1, 2, 3));
}

TEST(Object3D, DependenciesAreTheControllersThenTheParent) {
    Object3D parent, node;
    node.set_parent(&parent);
    std::vector<Animatable*> order;
    node.add_dependencies(order);
    EXPECT_EQ(order, std::vector<Animatable*>{&parent});
    order.clear();
    parent.add_dependencies(order);
    parent.add_extra_dependencies(order);
    EXPECT_TRUE(order.empty());
}

TEST(RenderableObject3D, PublishesVisibilityChangesAndWorldMoves) {
    struct Log : EventSubscriber {
        std::vector<std::int32_t> codes;
        void notify(EventPublisher&, std::int32_t code) override { codes.push_back(code); }
    } log;
    RenderableObject3D node;
    node.add_subscriber(&log);
    EXPECT_TRUE(node.visibility());
    node.set_visibility(false);
    node.set_visibility(false);
    node.set_visibility(true);
    EXPECT_EQ(log.codes, (std::vector<std::int32_t>{0, 0}));

    log.codes.clear();
    node.apply_animation();  // fresh, so dirty: the world moves
    node.apply_animation();
    node.set_local_position({1, 0, 0});
    node.apply_animation();
    EXPECT_EQ(log.codes, (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(node.description(), "<Object3D>");
}

}  // namespace
}  // namespace kvr
