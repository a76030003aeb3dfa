// Class ids, kinds and records of the controllers, and their round trips
// through object archives and the object factory.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/controller_test_support.h"
#include "animation/look_at_controllers.h"
#include "animation/packed_rotation.h"
#include "animation/rotation_controllers.h"
#include "animation/step_bezier_controllers.h"
#include "animation/value_controllers.h"
#include "application/start_up.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "scene/scene_test_support.h"
#include "script/object_factory.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using test::archive_of;
using test::archive_over;
using test::archive_record;
using test::bytes_of;
using test::growable_archive;
using test::node_record;
using test::RecordBytes;

constexpr std::uint32_t controller_id = 2048092917, persistent_id = 783563895, clonable_id = 1673408531;
constexpr std::uint32_t float_kind = 1895911782, vector2_kind = 2021477611, vector3_kind = 520177156,
                        rotation_kind = 1447983633;

TEST(Controllers, ClassIdsKindsAndSizes) {
    Object3D target;
    struct Case {
        std::unique_ptr<Controller> c;
        std::uint32_t id;
        std::uint32_t kind;
        int size;
        bool copies = false;  // only controllers that read objects copy themselves
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<StepFloatController>(), 1839813042, float_kind, 12});
    cases.push_back({std::make_unique<StepVector2Controller>(), 1236369147, vector2_kind, 12});
    cases.push_back({std::make_unique<StepVector3Controller>(), 1414407055, vector3_kind, 12});
    cases.push_back({std::make_unique<BezierFloatController>(), 695481680, float_kind, 12});
    cases.push_back({std::make_unique<BezierVector3Controller>(), 685466522, vector3_kind, 12});
    cases.push_back({std::make_unique<XYZVector3Controller>(), 869928900, vector3_kind, 20});
    cases.push_back({std::make_unique<ConstRotationController>(), 777260860, rotation_kind, 24});
    cases.push_back({std::make_unique<EulerRotationController>(), 53872360, rotation_kind, 20});
    cases.push_back({std::make_unique<QuatLinearRotationController>(), 1686773868, rotation_kind, 12});
    cases.push_back({std::make_unique<QuatBezRotationController>(), 426984869, rotation_kind, 12});
    cases.push_back({std::make_unique<QuatLinearRotationControllerPacked>(), 1686773868, rotation_kind, 12});
    cases.push_back({std::make_unique<LookAtRotationController>(), 571633088, rotation_kind, 32, true});
    cases.push_back(
        {std::make_unique<LookAtConstrRotationController>(), 1738369371, rotation_kind, 24, true});
    cases.push_back(
        {std::make_unique<Object3DAlignRotationController>(target), rotation_kind, rotation_kind, 12, true});
    cases.push_back(
        {std::make_unique<Object3DAlignVector3Controller>(target), vector3_kind, vector3_kind, 12, true});
    const std::uint32_t kinds[] = {float_kind, vector2_kind, vector3_kind, rotation_kind};
    for (const Case& c : cases) {
        EXPECT_EQ(c.c->type_id(), c.id);
        for (const std::uint32_t yes : {c.id, c.kind, controller_id, persistent_id, clonable_id})
            EXPECT_TRUE(c.c->is_kind_of(yes)) << c.id << " is " << yes;
        for (const std::uint32_t kind : kinds)
            EXPECT_EQ(c.c->is_kind_of(kind), kind == c.kind) << c.id << " as " << kind;
        EXPECT_FALSE(c.c->is_kind_of(Object3D::class_id));
        EXPECT_EQ(c.c->memory_size(), c.size) << c.id;
        EXPECT_EQ(c.c->start_time(), 0.0f);
        EXPECT_EQ(c.c->end_time(), 0.0f);
        std::unique_ptr<Clonable> copy(c.c->clone());
        EXPECT_EQ(copy != nullptr, c.copies) << c.id;
        if (copy != nullptr) {
            EXPECT_EQ(copy->type_id(), c.id);
        }
    }
    StepFloatController step;
    for (int i = 0; i < 10; ++i) step.set_key(static_cast<float>(i), 0.0f);
    EXPECT_EQ(step.memory_size(), 92);
    BezierVector3Controller bezier;
    for (int i = 0; i < 10; ++i) bezier.keys().set_key(static_cast<float>(i), {});
    EXPECT_EQ(bezier.memory_size(), 412);
    QuatBezRotationController quat_bez;
    quat_bez.keys().set_key(0.0f, {});
    EXPECT_EQ(quat_bez.memory_size(), 64);
}

class ControllerArchives : public ::testing::Test {
protected:
    ObjectFactory registry{start_up<StartUpLibrary::scene>()};

    static std::string save(const ObjectDatabase& db) {
        Archive out = growable_archive();
        db.save_content(out);
        return bytes_of(out);
    }
    static void load(ObjectDatabase& db, const std::string& bytes) {
        Archive in = archive_over(bytes, "controllers.torvan");
        db.load_content(in);
    }
    template <class T>
    static T& at(const ObjectDatabase& db, std::size_t i) {
        auto* object = dynamic_cast<T*>(db.objects().at(i));
        if (object == nullptr) throw std::logic_error("object " + std::to_string(i) + " is of another class");
        return *object;
    }
};

// One archive with every kind that archives may hold, written by hand: it
// loads through the factories, and saves back to the same bytes. References
// point forwards and backwards.
TEST_F(ControllerArchives, EveryRegisteredKindRoundTrips) {
    const std::string bytes = archive_of({
        archive_record(543189374, 1, RecordBytes().text("roll").f32(1.5f)),
        archive_record(1992252262, 2,
                       RecordBytes().text("x").u32(0).f32(2.0f).f32(0.0f).u32(2).f32(0, 1, 2, 3)),
        archive_record(
            695481680, 3,
            RecordBytes().text("z").u32(2).f32(1.0f).f32(0.0f).u32(2).f32(0, 0, 0, 1).f32(1, 1, 1, 0)),
        archive_record(1526819024, 4, RecordBytes().text("c3").f32(1, 2, 3)),
        archive_record(648352396, 5,
                       RecordBytes().text("l3").u32(0).f32(1.0f).f32(1.0f).u32(1).f32(1, 4, 5, 6)),
        archive_record(
            685466522, 6,
            RecordBytes().text("b3").u32(0).f32(0.0f).f32(0.0f).u32(1).f32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9)),
        archive_record(869928900, 7, RecordBytes().text("xyz").u32(2).u32(0).u32(3)),
        archive_record(777260860, 8, RecordBytes().text("const").f32(0.5f, 0.5f, 0.5f, 2.0f)),
        archive_record(53872360, 9, RecordBytes().text("euler").u32(1).u32(2).u32(3)),
        archive_record(
            1686773868, 10,
            RecordBytes().text("ql").u32(0).f32(1.0f).f32(0.0f).u32(2).f32(0, 0, 0, 0, 1).f32(1, 0, 0, 1, 0)),
        archive_record(426984869, 11,
                       RecordBytes().text("qb").u32(0).f32(0.0f).f32(0.0f).u32(1).f32(0, 0, 0, 0, 1, 0, 0, 0,
                                                                                      1, 0, 0, 0, 1)),
        archive_record(571633088, 12, RecordBytes().text("aim").u32(1).u32(14).u32(15)),
        archive_record(1738369371, 13, RecordBytes().text("constr").u32(0x1a5).u32(14).u32(15).u32(16)),
        archive_record(Object3D::class_id, 14, node_record("target", 0, {0, 10, 0})),
        archive_record(Object3D::class_id, 15, node_record("object", 0, {}, {7, 12})),
        archive_record(Object3D::class_id, 16, node_record("up", 0)),
    });
    ObjectDatabase db;
    load(db, bytes);
    ASSERT_EQ(db.size(), 16u);
    EXPECT_EQ(save(db), bytes);

    const auto& xyz = at<XYZVector3Controller>(db, 6);
    EXPECT_EQ(xyz.x(), &at<LinearFloatController>(db, 1));
    EXPECT_EQ(xyz.y(), nullptr) << "a null component stays null";
    EXPECT_EQ(xyz.z(), &at<BezierFloatController>(db, 2));
    const auto& constant = at<ConstRotationController>(db, 7);
    EXPECT_EQ(constant.value().w, 2.0f) << "a rotation of another length is kept as stored";
    const auto& euler = at<EulerRotationController>(db, 8);
    EXPECT_EQ(euler.x(), &at<ConstFloatController>(db, 0));
    EXPECT_EQ(euler.z(), &at<BezierFloatController>(db, 2));
    const auto& aim = at<LookAtRotationController>(db, 11);
    EXPECT_EQ(aim.roll(), &at<ConstFloatController>(db, 0));
    EXPECT_EQ(aim.target(), &at<Object3D>(db, 13));
    EXPECT_EQ(aim.object(), &at<Object3D>(db, 14));
    EXPECT_EQ(aim.up(), Vector3(0, 0, 1));
    const auto& constr = at<LookAtConstrRotationController>(db, 12);
    EXPECT_EQ(constr.axes(), 0x1a5u);
    EXPECT_EQ(constr.up_object(), &at<Object3D>(db, 15));
    // The node's channels hold the XYZ and the look-at controller.
    const auto& object = at<Object3D>(db, 14);
    EXPECT_EQ(object.controller(0), &xyz);
    EXPECT_EQ(object.controller(1), &aim);
    Vector3 p{-1, -1, -1};
    xyz.evaluate(0.5f, &p);
    EXPECT_EQ(p, Vector3(1.5f, -1, 0.5f));
}

// The reference patchers convert with a type test: a component or target
// of another class is left empty, without an error.
TEST_F(ControllerArchives, ReferencesOfAnotherClassStayEmpty) {
    const std::string bytes = archive_of({
        archive_record(1526819024, 1, RecordBytes().text("v3").f32(1, 2, 3)),
        archive_record(869928900, 2, RecordBytes().text("xyz").u32(1).u32(1).u32(1)),
        archive_record(53872360, 3, RecordBytes().text("euler").u32(1).u32(4).u32(1)),
        archive_record(Object3D::class_id, 4, node_record("node", 0)),
        archive_record(571633088, 5, RecordBytes().text("aim").u32(4).u32(1).u32(2)),
    });
    ObjectDatabase db;
    load(db, bytes);
    const auto& xyz = at<XYZVector3Controller>(db, 1);
    EXPECT_EQ(xyz.x(), nullptr);
    EXPECT_EQ(xyz.z(), nullptr);
    EXPECT_EQ(at<EulerRotationController>(db, 2).y(), nullptr);
    const auto& aim = at<LookAtRotationController>(db, 4);
    EXPECT_EQ(aim.roll(), nullptr) << "a node is no roll controller";
    EXPECT_EQ(aim.target(), nullptr) << "a Vector3 controller is no scene node";
    EXPECT_EQ(aim.object(), nullptr);
}

// Archives that hold a kind the factory does not know fail to load; the
// record is still written.
TEST_F(ControllerArchives, UnregisteredKindsSaveButDoNotLoad) {
    Object3D target;
    target.set_name(script::idstring("target"));
    std::vector<std::unique_ptr<PersistentObject>> objects;
    auto step = std::make_unique<StepFloatController>();
    step->set_key(1.0f, 2.0f);
    objects.push_back(std::move(step));
    objects.push_back(std::make_unique<StepVector2Controller>());
    objects.push_back(std::make_unique<StepVector3Controller>());
    objects.push_back(std::make_unique<ConstVector2Controller>(Vector2(1, 2)));
    objects.push_back(std::make_unique<LinearVector2Controller>());
    objects.push_back(std::make_unique<Object3DAlignRotationController>(target));
    objects.push_back(std::make_unique<Object3DAlignVector3Controller>(target));
    const std::string records[] = {
        RecordBytes().text("").u32(0).f32(1.0f).f32(1.0f).u32(1).f32(1.0f, 2.0f),
        RecordBytes().text("").u32(1).f32(0.0f).f32(0.0f).u32(0),
        RecordBytes().text("").u32(1).f32(0.0f).f32(0.0f).u32(0),
        RecordBytes().text("").f32(1, 2),
        RecordBytes().text("").u32(1).f32(0.0f).f32(0.0f).u32(0),
        RecordBytes().text(""),
        RecordBytes().text(""),
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        ObjectDatabase db;
        const std::uint32_t type = objects[i]->type_id();
        db.add(objects[i].release());
        const std::string bytes = save(db);
        EXPECT_EQ(bytes, archive_of({archive_record(type, 1, records[i])})) << type;
        ObjectDatabase again;
        try {
            load(again, bytes);
            ADD_FAILURE() << type << " loaded";
        } catch (const ErrorWithCStack& e) {
            EXPECT_STREQ(e.what(), "ObjectDatabase::load_content() unknown object type");
        }
    }
}

// The animation loader swaps the packed controller in for the one file it
// packs: the same archive then gives packed keys without the redundant one.
TEST_F(ControllerArchives, PackedRotationsThroughTheFactory) {
    const GQuat a;
    const GQuat b = GQuat::from_axis_angle({0, 0, 1}, 1.0f);
    const GQuat m = GQuat::slerp(a, b, 0.5f);
    const std::string bytes = archive_of({archive_record(1686773868, 1,
                                                         RecordBytes()
                                                             .text("r")
                                                             .u32(0)
                                                             .f32(2.0f)
                                                             .f32(0.0f)
                                                             .u32(3)
                                                             .f32(0, a.x, a.y, a.z, a.w)
                                                             .f32(1, m.x, m.y, m.z, m.w)
                                                             .f32(2, b.x, b.y, b.z, b.w))});
    registry.unregister_factory(1686773868);
    registry.register_factory(1686773868, packed_rotation_class().create);
    ObjectDatabase packed;
    load(packed, bytes);
    registry.unregister_factory(1686773868);
    registry.register_factory(1686773868, &create_object<QuatLinearRotationController>);
    const auto& controller = at<QuatLinearRotationControllerPacked>(packed, 0);
    EXPECT_EQ(controller.keys().size(), 2u);

    // Saved, it is an ordinary linear rotation controller of two keys.
    ObjectDatabase plain;
    load(plain, save(packed));
    EXPECT_EQ(at<QuatLinearRotationController>(plain, 0).keys().size(), 2u);
    GQuat q;
    at<QuatLinearRotationController>(plain, 0).evaluate(1.0f, &q);
    test::expect_rotation(q, m, 0.004f, "the dropped key's rotation");
}

// Counts and fixed fields are checked against the bytes left: a record
// that claims more than it holds fails with the archive's range error
// before anything is sized.
TEST(ControllerRecords, ShortRecordsFailWithTheRangeError) {
    const auto fails = [](PersistentObject&& object, const std::string& record) {
        ReferenceMap references;
        Archive in = archive_over(record, "short.anim");
        try {
            object.load(in, references);
            ADD_FAILURE() << object.type_id() << " loaded a short record";
        } catch (const std::range_error& e) {
            EXPECT_NE(std::string(e.what()).find("'short.anim'"), std::string::npos) << e.what();
        }
    };
    const std::string huge =
        RecordBytes().text("").u32(0).f32(0.0f).f32(0.0f).u32(0x40000000).f32(0, 1, 2, 3, 4);
    // One key's bytes short of the count.
    const auto one_short = [](std::uint32_t key_size) {
        RecordBytes r;
        r.text("").u32(0).f32(1.0f).f32(0.0f).u32(2);
        for (std::uint32_t i = 0; i < key_size / 4; ++i) r.f32(0.0f);
        return r.str();
    };
    fails(StepFloatController(), huge);
    fails(StepVector3Controller(), one_short(16));
    fails(BezierFloatController(), huge);
    fails(BezierFloatController(), one_short(16));
    fails(BezierVector3Controller(), one_short(40));
    fails(QuatLinearRotationController(), huge);
    fails(QuatLinearRotationController(), one_short(20));
    fails(QuatBezRotationController(), one_short(52));
    fails(QuatLinearRotationControllerPacked(), huge);
    fails(QuatLinearRotationControllerPacked(), one_short(20));
    fails(ConstRotationController(), RecordBytes().text("").f32(0, 0, 0));
    fails(XYZVector3Controller(), RecordBytes().text("").u32(0).u32(0));
    fails(EulerRotationController(), RecordBytes().text("").u32(0));
    fails(LookAtRotationController(), RecordBytes().text("").u32(0).u32(0));
    fails(LookAtConstrRotationController(), RecordBytes().text("").u32(0x22).u32(0).u32(0));

    QuatBezRotationController unordered;
    Archive in = archive_over(RecordBytes()
                                  .text("q")
                                  .u32(0)
                                  .f32(0.0f)
                                  .f32(1.0f)
                                  .u32(2)
                                  .f32(1.0f, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1)
                                  .f32(0.5f, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1));
    ReferenceMap references;
    EXPECT_THROW(unordered.load(in, references), ErrorWithCStack);
}

}  // namespace
}  // namespace kvr
