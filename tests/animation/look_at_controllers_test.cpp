#include "animation/look_at_controllers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/animatable.h"
#include "animation/controller_test_support.h"
#include "animation/update_order.h"
#include "animation/value_controllers.h"
#include "scene/clone_manager.h"
#include "scene/object_3d.h"

namespace kvr {
namespace {

using test::expect_row;
using test::load_record;
using test::RecordBytes;

std::unique_ptr<Object3D> node(const std::string& name, const Vector3& position, Object3D* parent = nullptr) {
    auto n = std::make_unique<Object3D>();
    n->set_name(script::idstring(name));
    n->set_local_position(position);
    if (parent != nullptr) n->set_parent(parent);
    n->update_world_transform();
    return n;
}

std::unique_ptr<LookAtRotationController> look_at(Object3D* target, Object3D* object,
                                                  FloatController* roll = nullptr) {
    auto c = std::make_unique<LookAtRotationController>();
    std::vector<std::pair<std::uint32_t, PersistentObject*>> objects;
    if (roll != nullptr) objects.push_back({1, roll});
    if (target != nullptr) objects.push_back({2, target});
    if (object != nullptr) objects.push_back({3, object});
    load_record(*c, RecordBytes().text("aim").u32(roll ? 1 : 0).u32(target ? 2 : 0).u32(object ? 3 : 0),
                objects);
    return c;
}

std::unique_ptr<LookAtConstrRotationController> constrained(std::uint32_t axes, Object3D* target,
                                                            Object3D* object, Object3D* up = nullptr) {
    auto c = std::make_unique<LookAtConstrRotationController>();
    std::vector<std::pair<std::uint32_t, PersistentObject*>> objects{{1, target}, {2, object}};
    if (up != nullptr) objects.push_back({3, up});
    load_record(*c, RecordBytes().text("").u32(axes).u32(1).u32(2).u32(up ? 3 : 0), objects);
    return c;
}

Matrix4 matrix_of(const RotationController& c, float time = 0.0f) {
    Matrix4 m;
    m.m[3][3] = -1.0f;  // marks a matrix that was not written
    c.evaluate_matrix(time, &m);
    return m;
}

bool written(const Matrix4& m) { return m.m[3][3] != -1.0f; }

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

constexpr float half_pi = std::numbers::pi_v<float> / 2;

TEST(LookAtRotationController, TableOfRotations) {
    const auto object = node("object", {0, 0, 0});
    const auto ahead = node("ahead", {0, 10, 0});
    const auto above = node("above", {0, 0, 5});
    ConstFloatController quarter(half_pi);
    struct Case {
        const char* what;
        Object3D* target;
        FloatController* roll;
        Vector3 rows[3];
    };
    const Case cases[] = {
        {"towards +y", ahead.get(), nullptr, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        {"rolled a quarter", ahead.get(), &quarter, {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}},
        {"straight above: no right axis, the identity",
         above.get(),
         nullptr,
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        const auto controller = look_at(c.target, object.get(), c.roll);
        const Matrix4 m = matrix_of(*controller);
        for (int r = 0; r < 3; ++r) expect_row(m, r, c.rows[r], 1e-6f, c.what);
        GQuat q;
        controller->evaluate(0.0f, &q);
        for (int r = 0; r < 3; ++r) expect_row(q.to_matrix(), r, c.rows[r], 1e-4f, c.what);
    }
    const auto without_target = look_at(nullptr, object.get());
    EXPECT_FALSE(written(matrix_of(*without_target)));
    GQuat untouched(1, 2, 3, 4);
    without_target->evaluate(0.0f, &untouched);
    EXPECT_EQ(untouched.w, 4.0f);
    EXPECT_FALSE(written(matrix_of(*look_at(ahead.get(), nullptr))));
    EXPECT_EQ(without_target->up(), Vector3(0, 0, 1));
}

TEST(LookAtRotationController, RollAndTimes) {
    const auto object = node("object", {0, 0, 0});
    const auto ahead = node("ahead", {0, 10, 0});
    LinearFloatController roll;
    roll.set_key(1.0f, 0.0f);
    roll.set_key(3.0f, 2.0f * half_pi);
    const auto controller = look_at(ahead.get(), object.get(), &roll);
    EXPECT_EQ(controller->start_time(), 1.0f);
    EXPECT_EQ(controller->end_time(), 3.0f);
    expect_row(matrix_of(*controller, 2.0f), 0, {0, 0, 1}, 1e-6f, "half way: a quarter roll");
    EXPECT_EQ(look_at(ahead.get(), object.get())->end_time(), 0.0f);
}

// The look direction is undefined while the target sits on the object (and
// a NaN position gives none): the last rotation stays, and before there is
// one the object keeps its own.
TEST(LookAtRotationController, KeepsTheLastRotationWhileTheTargetSitsOnTheObject) {
    const auto object = node("object", {1, 2, 3});
    const auto target = node("target", {1, 2, 3});
    const auto controller = look_at(target.get(), object.get());
    EXPECT_FALSE(written(matrix_of(*controller))) << "no rotation yet";
    GQuat q(1, 2, 3, 4);
    controller->evaluate(0.0f, &q);
    EXPECT_EQ(q.w, 4.0f);

    target->set_local_position({1, 12, 3});
    target->update_world_transform();
    const Matrix4 aimed = matrix_of(*controller);
    expect_row(aimed, 2, {0, -1, 0}, 1e-6f, "aimed");

    for (const Vector3& p : {Vector3(1, 2, 3), Vector3(1, 2.00001f, 3),
                             Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0)}) {
        target->set_local_position(p);
        target->update_world_transform();
        const Matrix4 m = matrix_of(*controller);
        ASSERT_TRUE(written(m));
        for (int r = 0; r < 3; ++r) expect_row(m, r, row(aimed, r), 0.0f, "kept");
        controller->evaluate(0.0f, &q);
        EXPECT_TRUE(test::is_finite(q));
    }
}

TEST(LookAtConstrRotationController, TableOfRotations) {
    const auto object = node("object", {0, 0, 0});
    const auto ahead = node("ahead", {0, 10, 0});
    const struct {
        const char* what;
        std::uint32_t axes;
        Vector3 rows[3];
    } cases[] = {
        {"x towards the target, y up along z", 0x22, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
        {"bit 7 turns y and z over", 0xa2, {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}},
        {"bit 4: x away from the target", 0x32, {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}},
        {"up axis naming the look axis: y for x", 0x02, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
        {"no look axis: the identity", 0x0e, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"no up direction: the identity", 0x23, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"up along the look direction: the identity", 0x21, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    for (const auto& c : cases) {
        const Matrix4 m = matrix_of(*constrained(c.axes, ahead.get(), object.get()));
        for (int r = 0; r < 3; ++r) expect_row(m, r, c.rows[r], 1e-6f, c.what);
    }
}

// Every combination of look axis, up axis and the two direction bits gives a
// right-handed orthonormal basis whose look axis follows the direction and
// whose up axis leans towards (bit 7: away from) the up direction.
TEST(LookAtConstrRotationController, EveryAxisCombinationIsARightHandedBasis) {
    const auto object = node("object", {1, 1, 1});
    const auto target = node("target", {4, -3, 2});
    // An up object turned about y: its x and z axes are not the world's.
    const auto up_object = node("up", {0, 0, 0});
    up_object->set_local_rotation(GQuat::from_axis_angle({0, 1, 0}, 0.6f));
    up_object->update_world_transform();
    const Vector3 dir = (object->world_position() - target->world_position()).normalized();
    for (std::uint32_t look = 0; look < 3; ++look) {
        for (std::uint32_t up = 0; up < 4; ++up) {
            for (std::uint32_t bits = 0; bits < 4; ++bits) {
                for (std::uint32_t source = 0; source < 3; ++source) {
                    for (Object3D* up_node : {static_cast<Object3D*>(nullptr), up_object.get()}) {
                        const bool away = (bits & 1) != 0;
                        const bool flipped = (bits & 2) != 0;
                        const std::uint32_t axes =
                            source | look << 2 | (away ? 0x10u : 0u) | up << 5 | (flipped ? 0x80u : 0u);
                        const std::string what =
                            "axes " + std::to_string(axes) + (up_node ? " with up object" : "");
                        const Matrix4 m = matrix_of(*constrained(axes, target.get(), object.get(), up_node));
                        const Vector3 u = up_node ? row(up_node->world_transform(), static_cast<int>(source))
                                                  : row(Matrix4(), static_cast<int>(source));
                        const int up_axis =
                            static_cast<int>(up == look || up == 3 ? (look == 1 ? 2 : 1) : up);
                        expect_row(m, static_cast<int>(look), away ? dir : -1.0f * dir, 1e-5f, what);
                        for (int r = 0; r < 3; ++r) EXPECT_NEAR(row(m, r).length(), 1.0f, 1e-5f) << what;
                        EXPECT_NEAR(Vector3::dot(row(m, 0), row(m, 1)), 0.0f, 1e-5f) << what;
                        EXPECT_NEAR(Vector3::dot(row(m, 1), row(m, 2)), 0.0f, 1e-5f) << what;
                        EXPECT_NEAR(Vector3::dot(Vector3::cross(row(m, 0), row(m, 1)), row(m, 2)), 1.0f,
                                    1e-5f)
                            << what;
                        const float lean = Vector3::dot(row(m, up_axis), u);
                        EXPECT_TRUE(flipped ? lean < 0.0f : lean > 0.0f) << what << ": " << lean;
                    }
                }
            }
        }
    }
}

// The result is local: composed with the parent's world rotation it gives
// the world orientation that the same object would get at the root.
TEST(LookAtControllers, CompensateForTheParent) {
    const auto parent = node("parent", {5, -2, 1});
    parent->set_local_rotation(GQuat::from_axis_angle(Vector3(1, 2, 2) / 3.0f, 0.8f));
    parent->update_world_transform();
    const auto child = node("child", {1, 2, 3}, parent.get());
    const auto root = node("root", child->world_position());
    const auto target = node("target", {-4, 7, 2});

    const auto check = [&](const RotationController& with_parent, const RotationController& at_root,
                           const char* what) {
        const Matrix4 local = matrix_of(with_parent);
        const Matrix4 world = Matrix4::multiply(local, parent->world_transform());
        const Matrix4 expected = matrix_of(at_root);
        for (int r = 0; r < 3; ++r) expect_row(world, r, row(expected, r), 1e-5f, what);
        EXPECT_EQ(local.m[0][3], 0.0f);
        EXPECT_EQ(local.m[3][3], 1.0f);
    };
    check(*look_at(target.get(), child.get()), *look_at(target.get(), root.get()), "look-at");
    check(*constrained(0x22, target.get(), child.get()), *constrained(0x22, target.get(), root.get()),
          "constrained");
    // Without a look axis the object's world rotation becomes the identity.
    const Matrix4 none = Matrix4::multiply(matrix_of(*constrained(0x0c, target.get(), child.get())),
                                           parent->world_transform());
    for (int r = 0; r < 3; ++r) expect_row(none, r, row(Matrix4(), r), 1e-5f, "look axis 3");
}

TEST(LookAtControllers, DependenciesNameTheTargetAndTheUpObject) {
    const auto object = node("object", {0, 0, 0});
    const auto target = node("target", {0, 5, 0});
    const auto up = node("up", {0, 0, 0});
    std::vector<Animatable*> order;
    look_at(target.get(), object.get())->add_dependencies(order);
    EXPECT_EQ(order, (std::vector<Animatable*>{target.get()}));
    order.clear();
    look_at(nullptr, object.get())->add_dependencies(order);
    EXPECT_EQ(order, (std::vector<Animatable*>{nullptr})) << "a missing target is still listed";
    order.clear();
    constrained(0x22, target.get(), object.get(), up.get())->add_dependencies(order);
    EXPECT_EQ(order, (std::vector<Animatable*>{target.get(), up.get()}));
    order.clear();
    constrained(0x22, target.get(), object.get())->add_dependencies(order);
    EXPECT_EQ(order, (std::vector<Animatable*>{target.get()}));
}

// The object that looks is applied after its target, and so sees where the
// target is this frame.
TEST(LookAtControllers, TheObjectIsUpdatedAfterItsTarget) {
    const auto object = node("object", {0, 0, 0});
    const auto target = node("target", {0, 10, 0});
    const auto up = node("up", {0, 0, 0});
    const auto other = node("other", {3, 3, 3});
    const auto aim = look_at(target.get(), object.get());
    object->set_controller(channel_number::rotation, aim.get());
    const auto follow = constrained(0x22, target.get(), other.get(), up.get());
    other->set_controller(channel_number::rotation, follow.get());
    // The target moves by its own controller.
    ConstVector3Controller moved({10, 0, 0});
    target->set_controller(channel_number::position, &moved);

    std::vector<Animatable*> order{object.get(), other.get(), target.get(), up.get()};
    sort_animatables(order.data(), order.data() + order.size());
    const auto at = [&](const Animatable* a) {
        return std::find(order.begin(), order.end(), a) - order.begin();
    };
    EXPECT_LT(at(target.get()), at(object.get()));
    EXPECT_LT(at(target.get()), at(other.get()));
    EXPECT_LT(at(up.get()), at(other.get()));

    for (Animatable* a : order) a->apply_animation();
    expect_row(object->world_transform(), 2, {-1, 0, 0}, 1e-4f, "z points away from where the target is now");
}

// A destroyed node is noticed through its script handle: the controller
// gives nothing (or falls back) instead of reading freed memory.
TEST(LookAtControllers, NoticeADestroyedTarget) {
    auto object = node("object", {0, 0, 0});
    auto target = node("target", {0, 10, 0});
    auto up = node("up", {0, 0, 0});
    up->set_local_rotation(GQuat::from_axis_angle({1, 0, 0}, half_pi));  // its z axis is world -y
    up->update_world_transform();
    const auto aim = look_at(target.get(), object.get());
    const auto follow = constrained(0x22, target.get(), object.get(), up.get());
    ASSERT_TRUE(written(matrix_of(*aim)));

    up.reset();
    expect_row(matrix_of(*follow), 1, {0, 0, 1}, 1e-6f, "without its up object: the world's z");
    std::vector<Animatable*> order;
    follow->add_dependencies(order);
    EXPECT_EQ(order, (std::vector<Animatable*>{target.get()}));

    target.reset();
    EXPECT_EQ(aim->target(), nullptr);
    EXPECT_FALSE(written(matrix_of(*aim)));
    EXPECT_FALSE(written(matrix_of(*follow)));
    GQuat q(1, 2, 3, 4);
    aim->evaluate(0.0f, &q);
    EXPECT_EQ(q.w, 4.0f);
    order.clear();
    aim->add_dependencies(order);
    EXPECT_EQ(order, (std::vector<Animatable*>{nullptr}));

    // Saved, a destroyed reference is none.
    EXPECT_EQ(test::saved_record(*aim, {object.get()}), RecordBytes().text("aim").u32(0).u32(0).u32(1).str());

    object.reset();
    EXPECT_EQ(aim->object(), nullptr);
    EXPECT_FALSE(written(matrix_of(*aim)));
}

TEST(LookAtControllers, ClonesFollowTheClonedNodes) {
    const auto object = node("object", {0, 0, 0});
    const auto target = node("target", {0, 10, 0});
    ConstFloatController roll(half_pi);
    const auto aim = look_at(target.get(), object.get(), &roll);
    object->set_controller(channel_number::rotation, aim.get());

    CloneManager clones;
    const std::uint32_t group = clones.clone_objects({object.get()});
    std::vector<Object3D*> nodes;
    clones.get_objects(nodes, group, Object3D::class_id);
    ASSERT_EQ(nodes.size(), 2u) << "the target is cloned with the object";
    Object3D* const object_copy = nodes[0];
    Object3D* const target_copy = nodes[1];
    ASSERT_NE(object_copy, object.get());
    auto* const aim_copy =
        dynamic_cast<LookAtRotationController*>(object_copy->controller(channel_number::rotation));
    ASSERT_NE(aim_copy, nullptr);
    ASSERT_NE(aim_copy, aim.get());
    EXPECT_EQ(aim_copy->name(), aim->name());
    EXPECT_EQ(aim_copy->object(), object_copy);
    EXPECT_EQ(aim_copy->target(), target_copy);
    EXPECT_EQ(aim_copy->roll(), &roll) << "constant controllers are shared";

    // The copy follows the copied target only.
    target_copy->set_local_position({10, 0, 0});
    target_copy->update_world_transform();
    expect_row(matrix_of(*aim_copy), 2, {-1, 0, 0}, 1e-6f, "copy");
    expect_row(matrix_of(*aim), 2, {0, -1, 0}, 1e-6f, "source");
}

TEST(AlignmentControllers, CopyTheTargetsWorldTransform) {
    const auto parent = node("parent", {1, 2, 3});
    parent->set_local_rotation(GQuat::from_axis_angle({0, 0, 1}, half_pi));
    parent->update_world_transform();
    auto target = node("target", {1, 0, 0}, parent.get());
    Object3DAlignRotationController rotation(*target);
    Object3DAlignVector3Controller position(*target);
    EXPECT_EQ(rotation.type_id(), 1447983633u);
    EXPECT_EQ(position.type_id(), 520177156u);

    const Matrix4 m = matrix_of(rotation);
    for (int r = 0; r < 4; ++r)
        expect_row(m, r, row(target->world_transform(), r), 0.0f, "the whole transform");
    GQuat q;
    rotation.evaluate(0.0f, &q);
    expect_row(q.to_matrix(), 0, {0, 1, 0}, 1e-4f, "the world rotation");
    Vector3 p;
    position.evaluate(0.0f, &p);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 3.0f, 1e-6f);
    EXPECT_NEAR(p.z, 3.0f, 1e-6f);
    std::vector<Animatable*> order;
    rotation.add_dependencies(order);
    position.add_dependencies(order);
    EXPECT_EQ(order, (std::vector<Animatable*>{target.get(), target.get()}));

    // Cloned with their target, they follow the copy.
    std::unique_ptr<Clonable> copy(position.clone());
    auto* const position_copy = dynamic_cast<Object3DAlignVector3Controller*>(copy.get());
    ASSERT_NE(position_copy, nullptr);
    EXPECT_EQ(position_copy->target(), target.get());

    Animatable not_a_node;
    EXPECT_THROW(Object3DAlignRotationController{not_a_node}, std::invalid_argument);
    EXPECT_THROW(Object3DAlignVector3Controller{not_a_node}, std::invalid_argument);

    target.reset();
    p = {7, 7, 7};
    position.evaluate(0.0f, &p);
    EXPECT_EQ(p, Vector3(7, 7, 7)) << "a destroyed target gives nothing";
    EXPECT_FALSE(written(matrix_of(rotation)));
}

}  // namespace
}  // namespace kvr
