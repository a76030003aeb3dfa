#include "render/model/bones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_test_support.h"
#include "render/model/topology.h"
#include "scene/clone_manager.h"
#include "scene/object_3d.h"
#include "script/value_test_support.h"

namespace kvr {
namespace {

using script::test::error_text;
using test::archive_of;
using test::archive_record;
using test::node_record;
using test::physique_bones_record;
using test::skin_bones_record;
using test::translation;

constexpr std::uint32_t node_id = Object3D::class_id;

// Inverses are computed, so translations compare within a few ulps.
void expect_translation(const Matrix4& m, const Vector3& expected) {
    EXPECT_NEAR(m.m[3][0], expected.x, 1e-5f);
    EXPECT_NEAR(m.m[3][1], expected.y, 1e-5f);
    EXPECT_NEAR(m.m[3][2], expected.z, 1e-5f);
}

class BonesTest : public test::ModelTest {
protected:
    template <class T>
    T* object(std::size_t i) {
        return dynamic_cast<T*>(db.objects().at(i));
    }
    // Moves a node and brings its subtree up to date.
    static void move(Object3D& node, const Vector3& to) {
        node.set_local_position(to);
        node.apply_animation_recursive();
    }

    ObjectDatabase db;
};

// A skeleton: root (1), b0 (2) and b1 (3) below it, b2 (4) below b1.
std::vector<std::string> skeleton() {
    return {archive_record(node_id, 1, node_record("root", 0)),
            archive_record(node_id, 2, node_record("b0", 1, {1, 0, 0})),
            archive_record(node_id, 3, node_record("b1", 1, {0, 2, 0})),
            archive_record(node_id, 4, node_record("b2", 3, {0, 0, 3}))};
}

TEST_F(BonesTest, PalettesFollowTheBonesThatMoved) {
    std::vector<std::string> records = skeleton();
    records.push_back(
        archive_record(SkinBones::class_id, 5,
                       skin_bones_record({{0, 2}, {1}}, 1, {2, 3, 4},
                                         {translation(-1, 0, 0), Matrix4(), Matrix4()}, Matrix4())));
    load(db, archive_of(records));
    auto* bones = object<SkinBones>(4);
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(bones->type_id(), 0x65cc1825u);
    EXPECT_TRUE(bones->is_kind_of(0x57892a08));
    EXPECT_EQ(bones->bone_count(), 3);
    EXPECT_EQ(bones->root(), object<Object3D>(0));

    // Per group, palette slot j points at the matrix of the bone it names.
    const std::vector<Matrix4>& matrices = bones->matrices();
    EXPECT_EQ(bones->group_matrices(0), (std::vector<const Matrix4*>{&matrices[0], &matrices[2]}));
    EXPECT_EQ(bones->group_matrices(1), (std::vector<const Matrix4*>{&matrices[1]}));
    expect_translation(matrices[0], Vector3(0, 0, 0));  // bind x world
    expect_translation(matrices[2], Vector3(0, 2, 3));

    bones->update();  // nothing moved
    EXPECT_EQ(bones->change_counter(), 0u);

    move(*object<Object3D>(2), {0, 2, 5});  // b1, and b2 with it
    bones->update();
    EXPECT_EQ(bones->change_counter(), 1u);
    expect_translation(*bones->group_matrices(0)[1], Vector3(0, 2, 8));
    expect_translation(*bones->group_matrices(1)[0], Vector3(0, 2, 5));
    expect_translation(*bones->group_matrices(0)[0], Vector3(0, 0, 0));
    bones->update();
    EXPECT_EQ(bones->change_counter(), 1u);
    EXPECT_EQ(bones->bone_matrix(2), &matrices[2]);
    EXPECT_EQ(bones->bone_matrix(3), nullptr);
}

TEST_F(BonesTest, AMovedRootRecomputesSkinsButNotPhysiques) {
    // The root (5) is no parent of the bones: moving it moves no bone.
    std::vector<std::string> records = skeleton();
    records.push_back(archive_record(node_id, 5, node_record("reference", 0)));
    records.push_back(archive_record(
        SkinBones::class_id, 6, skin_bones_record({{0, 1}}, 5, {2, 3}, {Matrix4(), Matrix4()}, Matrix4())));
    records.push_back(archive_record(PhysiqueBones::class_id, 7,
                                     physique_bones_record({{0, 1}}, 5, {2, 3}, {Matrix4(), Matrix4()})));
    load(db, archive_of(records));
    auto* skin = object<SkinBones>(5);
    auto* physique = object<PhysiqueBones>(6);
    ASSERT_NE(physique, nullptr);

    move(*object<Object3D>(4), {10, 0, 0});
    skin->update();
    physique->update();
    EXPECT_EQ(skin->change_counter(), 1u);
    expect_translation(skin->matrices()[0], Vector3(-9, 0, 0));  // the root's inverse enters
    expect_translation(skin->matrices()[1], Vector3(-10, 2, 0));
    EXPECT_EQ(physique->change_counter(), 0u);
    expect_translation(physique->matrices()[0], Vector3(1, 0, 0));

    move(*object<Object3D>(1), {3, 0, 0});  // b0 moves: only it
    physique->update();
    EXPECT_EQ(physique->change_counter(), 1u);
    expect_translation(physique->matrices()[0], Vector3(-7, 0, 0));
    expect_translation(physique->matrices()[1], Vector3(0, 2, 0));
}

TEST_F(BonesTest, WithoutARootTheRootInverseIsTheIdentity) {
    std::vector<std::string> records = skeleton();
    records.push_back(archive_record(PhysiqueBones::class_id, 5,
                                     physique_bones_record({{0}}, 0, {2}, {translation(0, 0, 1)})));
    records.push_back(archive_record(SkinBones::class_id, 6,
                                     skin_bones_record({{0}}, 0, {2}, {Matrix4()}, translation(0, 5, 0))));
    load(db, archive_of(records));
    auto* physique = object<PhysiqueBones>(4);
    auto* skin = object<SkinBones>(5);
    EXPECT_EQ(physique->root(), nullptr);
    move(*object<Object3D>(1), {2, 0, 0});
    physique->update();
    skin->update();
    expect_translation(physique->matrices()[0], Vector3(2, 0, 1));
    expect_translation(skin->matrices()[0], Vector3(2, 5, 0));
}

TEST_F(BonesTest, RecordsRoundTripWithTheirBindMatrices) {
    Matrix4 bind = translation(1, 2, 3);
    bind.m[0][1] = 0.5f;
    std::vector<std::string> records = skeleton();
    records.push_back(archive_record(PhysiqueBones::class_id, 5,
                                     physique_bones_record({{1, 0}, {}}, 1, {2, 3}, {bind, Matrix4()})));
    records.push_back(archive_record(
        SkinBones::class_id, 6, skin_bones_record({{2}}, 0, {2, 3, 4}, {Matrix4(), bind, Matrix4()}, bind)));
    const std::string file = archive_of(records);
    load(db, file);
    EXPECT_EQ(save(db), file);
    EXPECT_EQ(object<PhysiqueBones>(4)->bind_matrices()[0].m[0][1], 0.5f);
    EXPECT_EQ(object<SkinBones>(5)->skin_matrix().m[3][2], 3.0f);
}

TEST_F(BonesTest, ClonesPointIntoTheirOwnMatrices) {
    std::vector<std::string> records = skeleton();
    records.push_back(archive_record(
        SkinBones::class_id, 5, skin_bones_record({{1, 0}}, 1, {2, 3}, {Matrix4(), Matrix4()}, Matrix4())));
    load(db, archive_of(records));
    auto* bones = object<SkinBones>(4);
    CloneManager clones;
    const std::uint32_t group = clones.clone_objects({bones});
    std::vector<SkinBones*> copies;
    clones.get_objects(copies, group, SkinBones::class_id);
    ASSERT_EQ(copies.size(), 1u);
    SkinBones* copy = copies[0];
    ASSERT_NE(copy, bones);
    EXPECT_EQ(copy->change_counter(), 0u);
    EXPECT_EQ(copy->group_matrices(0),
              (std::vector<const Matrix4*>{&copy->matrices()[1], &copy->matrices()[0]}));
    // The skeleton came along: the copy follows the copied bones.
    ASSERT_NE(copy->root(), nullptr);
    EXPECT_NE(copy->root(), bones->root());
    EXPECT_NE(copy->bones()[0], bones->bones()[0]);
    EXPECT_EQ(copy->bones()[0]->name(), script::idstring("b0"));
    move(*copy->bones()[0], {0, 7, 0});
    copy->update();
    bones->update();
    expect_translation(copy->matrices()[0], Vector3(0, 7, 0));
    expect_translation(bones->matrices()[0], Vector3(1, 0, 0));
}

TEST_F(BonesTest, BadRecordsAreRefusedWithTheFileName) {
    const std::string past_end = "Archive::checked_read() Attempt to read past end of archive 'bad.torvan'";
    constexpr std::uint32_t skin = SkinBones::class_id;
    constexpr std::uint32_t physique = PhysiqueBones::class_id;
    struct Case {
        const char* what;
        std::uint32_t type;
        std::string record;
        std::string error;
    };
    const Case cases[] = {
        {"palette index past the bones", skin,
         skin_bones_record({{0}, {1, 3}}, 1, {2, 3, 4}, {Matrix4(), Matrix4(), Matrix4()}, Matrix4()),
         "[Bones] Palette of group 1 names bone 3 of 3 in bad.torvan"},
        {"bone without object", physique, physique_bones_record({{0}}, 1, {2, 0}, {Matrix4(), Matrix4()}),
         "[Bones] Bone 1 has no object in bad.torvan"},
        {"bone that is no scene object", physique, physique_bones_record({{0}}, 1, {9}, {Matrix4()}),
         "[Bones] Bone 0 is no scene object in bad.torvan"},
        {"bone count past the end", physique, test::RecordBytes().u32(0).u32(1).u32(1000), past_end},
        {"palette length past the end", skin, test::RecordBytes().u32(1).u32(0x40000000), past_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> records = skeleton();
        records.push_back(archive_record(Topology::class_id, 9, test::topology_record(3, {}, {})));
        records.push_back(archive_record(c.type, 5, c.record));
        ObjectDatabase bad;
        EXPECT_EQ(error_text([&] { load(bad, archive_of(records), "bad.torvan"); }), c.error);
        EXPECT_EQ(bad.size(), 0u);
    }
}

}  // namespace
}  // namespace kvr
