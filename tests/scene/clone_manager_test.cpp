#include "scene/clone_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/value_controllers.h"
#include "scene/object_3d.h"
#include "scene/renderable_object_3d.h"
#include "utility/objects/clone_mapping.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

// A node class with a clone of its own.
class Lamp : public Object3D {
public:
    static constexpr std::uint32_t class_id = 0x7e570002;
    bool is_kind_of(std::uint32_t id) const override { return id == class_id || Object3D::is_kind_of(id); }
    std::uint32_t type_id() const override { return class_id; }
    Clonable* clone() const override { return new Lamp(*this); }
};

// A node that refers to another without making it a dependency; at
// finish_clone it notes whether its target's own patching has run (the
// target's first child points back at it).
class Follower : public Object3D {
public:
    static constexpr std::uint32_t class_id = 0x7e570003;
    Object3D* target = nullptr;
    bool patched_when_finished = false;

    bool is_kind_of(std::uint32_t id) const override { return id == class_id || Object3D::is_kind_of(id); }
    std::uint32_t type_id() const override { return class_id; }
    Clonable* clone() const override { return new Follower(*this); }
    void patch_references(CloneMapping& mapping) override {
        Object3D::patch_references(mapping);
        target = mapping.map_reference(target);
    }
    void finish_clone() override {
        patched_when_finished =
            target != nullptr && !target->children().empty() && target->children()[0]->parent() == target;
    }
};

std::string describe(const CloneManager::Group& group) {
    std::string text;
    for (const CloneManager::Member& m : group) {
        const auto* p = dynamic_cast<const PersistentObject*>(m.object);
        text += (p != nullptr ? p->name().text() : "?") + (m.is_clone ? "' " : " ");
    }
    return text;
}

TEST(CloneManager, OneNodeGivesOneCopyWithoutParent) {
    Object3D parent, node;
    node.set_name("Solo");
    node.set_local_position({1, 2, 3});
    node.set_parent(&parent);
    parent.apply_animation_recursive();

    CloneManager manager;
    const std::uint32_t group = manager.clone_objects({&node});
    EXPECT_EQ(group, 0u);
    const CloneManager::Group* members = manager.find_group(group);
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->size(), 1u);
    EXPECT_TRUE((*members)[0].is_clone);
    const auto* copy = dynamic_cast<Object3D*>((*members)[0].object);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &node);
    EXPECT_EQ(copy->name(), node.name());
    EXPECT_EQ(copy->local_position(), Vector3(1, 2, 3));
    EXPECT_EQ(copy->world_stamp(), node.world_stamp());
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(parent.children(), std::vector<Object3D*>{&node});
}

TEST(CloneManager, ATreeIsCopiedWithItsReferencesPatchedInOrder) {
    ConstVector3Controller shared_controller;
    Object3D root, left, right;
    root.set_name("root");
    left.set_name("left");
    right.set_name("right");
    shared_controller.set_name("ctl");
    root.set_controller(0, &shared_controller);
    left.set_parent(&root);
    right.set_parent(&root);

    CloneManager manager;
    // Given: right, then root, then right again.
    const std::uint32_t group = manager.clone_objects({&right, &root, &right});
    const CloneManager::Group& members = *manager.find_group(group);
    // The given objects' counterparts first, in the given order; then the
    // dependencies as they joined the set. The controller is shared.
    EXPECT_EQ(describe(members), "right' root' ctl left' ");

    std::vector<Object3D*> nodes;
    manager.get_objects(nodes, group, Object3D::class_id);
    ASSERT_EQ(nodes.size(), 3u);
    Object3D* right_copy = nodes[0];
    Object3D* root_copy = nodes[1];
    Object3D* left_copy = nodes[2];
    EXPECT_EQ(root_copy->children(), (std::vector<Object3D*>{left_copy, right_copy}));
    EXPECT_EQ(left_copy->parent(), root_copy);
    EXPECT_EQ(right_copy->parent(), root_copy);
    EXPECT_EQ(root_copy->controller(0), &shared_controller);
    // The sources are untouched.
    EXPECT_EQ(root.children(), (std::vector<Object3D*>{&left, &right}));
    EXPECT_EQ(left.parent(), &root);

    // Releasing deletes the copies, never the shared controller (a stack
    // object here: deleting it would not go unnoticed).
    manager.release_group(group);
    manager.release_group(group);
    EXPECT_EQ(manager.find_group(group), nullptr);
    EXPECT_EQ(shared_controller.name(), script::idstring("ctl"));
}

TEST(CloneManager, GroupIdsCountUpAndRestartAfterClear) {
    Object3D node;
    CloneManager manager;
    EXPECT_EQ(manager.clone_objects({&node}), 0u);
    EXPECT_EQ(manager.clone_objects({&node}), 1u);
    EXPECT_EQ(manager.clone_objects({}), 2u);
    EXPECT_TRUE(manager.find_group(2)->empty());
    EXPECT_EQ(manager.group_count(), 3u);
    manager.clear();
    EXPECT_EQ(manager.group_count(), 0u);
    EXPECT_EQ(manager.clone_objects({&node}), 0u);
}

TEST(CloneManager, GetObjectsByABaseClassId) {
    ConstFloatController shared;
    Lamp lamp;
    Object3D plain;
    lamp.set_controller(3, &shared);
    lamp.set_name("lamp");
    plain.set_name("plain");
    plain.set_parent(&lamp);
    CloneManager manager;
    const std::uint32_t group = manager.clone_objects({&lamp});

    std::vector<Object3D*> nodes;
    manager.get_objects(nodes, group, Object3D::class_id);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->type_id(), Lamp::class_id);
    EXPECT_EQ(nodes[1]->name(), script::idstring("plain"));

    std::vector<Lamp*> lamps;
    manager.get_objects(lamps, group, Lamp::class_id);
    EXPECT_EQ(lamps.size(), 1u);

    std::vector<PersistentObject*> everything;
    manager.get_objects(everything, group, PersistentObject::class_id);
    EXPECT_EQ(everything.size(), 3u);
    EXPECT_EQ(everything[1], &shared);

    std::vector<Object3D*> none;
    manager.get_objects(none, 99, Object3D::class_id);
    EXPECT_TRUE(none.empty());
}

TEST(CloneManager, ACopyOfTheWrongClassFailsTheRunBeforeAnyGroup) {
    Object3D root;
    RenderableObject3D drawable;  // clones as a plain node
    Lamp lamp;
    lamp.set_parent(&root);
    drawable.set_parent(&root);
    CloneManager manager;
    try {
        manager.clone_objects({&root});
        ADD_FAILURE();
    } catch (const ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(),
                     "[Torvan:CloneManager]Trying to clone a object which does not have cloning mechanism implemented");
    }
    EXPECT_EQ(manager.group_count(), 0u);
    EXPECT_EQ(manager.clone_objects({&lamp}), 0u) << "the failed run took no id";
    EXPECT_EQ(root.children(), (std::vector<Object3D*>{&lamp, &drawable}));
}

TEST(CloneManager, APatchingFailureDeletesTheCopiesAndDropsTheGroup) {
    Object3D outside, root, arm;
    Follower follower;
    arm.set_parent(&root);
    follower.set_parent(&root);
    follower.target = &outside;
    CloneManager manager;
    try {
        manager.clone_objects({&root});
        ADD_FAILURE();
    } catch (const ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "[Torvan:CloneMapping] Reference patching failed.");
    }
    EXPECT_EQ(manager.group_count(), 0u);
    // The copies were deleted, patched or not, without touching the sources.
    EXPECT_EQ(root.children(), (std::vector<Object3D*>{&arm, &follower}));
    EXPECT_EQ(arm.parent(), &root);
    EXPECT_EQ(follower.parent(), &root);
    EXPECT_EQ(follower.target, &outside);
}

TEST(CloneManager, FinishCloneSeesTheWholeRunPatched) {
    Object3D root, arm, hand;
    Follower follower;
    // The follower joins the run before the arm it follows, so it is
    // patched before the arm's copy takes its hand.
    follower.set_parent(&root);
    arm.set_parent(&root);
    hand.set_parent(&arm);
    follower.target = &arm;
    CloneManager manager;
    const std::uint32_t group = manager.clone_objects({&root});
    std::vector<Follower*> copies;
    manager.get_objects(copies, group, Follower::class_id);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0]->patched_when_finished);
    EXPECT_NE(copies[0]->target, &arm);
    EXPECT_EQ(copies[0]->target->parent(), copies[0]->parent());
}

}  // namespace
}  // namespace kvr
