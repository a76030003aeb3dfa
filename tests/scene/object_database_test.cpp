#include "scene/object_database.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/value_controllers.h"
#include "application/start_up.h"
#include "render/render_system.h"
#include "scene/camera.h"
#include "scene/custom_sp_animator.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_3d.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_test_support.h"
#include "script/object_factory.h"
#include "script/registry.h"
#include "utility/objects/reference_map.h"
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

constexpr std::uint32_t node_id = Object3D::class_id;
constexpr std::uint32_t const_float_id = ConstFloatController::class_id;

std::string const_float_record(const std::string& name, float value) {
    return RecordBytes().text(name).f32(value);
}

Object3D* node_at(const ObjectDatabase& db, std::size_t i) { return dynamic_cast<Object3D*>(db.objects().at(i)); }

std::string names_of(const std::vector<Object3D*>& nodes) {
    std::string names;
    for (const Object3D* n : nodes) names += n->name().text() + " ";
    return names;
}

class ObjectDatabaseTest : public ::testing::Test {
protected:
    ObjectFactory registry{start_up<StartUpLibrary::scene>()};

    void load(ObjectDatabase& db, const std::string& bytes) {
        Archive in = archive_over(bytes, "scene.torvan");
        db.load_content(in);
    }

    static std::string save(const ObjectDatabase& db) {
        Archive out = growable_archive();
        db.save_content(out);
        return bytes_of(out);
    }
};

TEST(SceneTypes, TheFactoryMakesTheSceneClassesThatArchivesHold) {
    Registry scene;
    register_scene_types(scene);
    const ObjectFactory registry(scene);
    EXPECT_EQ(registry.size(), 5u);
    for (const std::uint32_t id :
         {Object3D::class_id, Light::class_id, LightSet::class_id, Camera::class_id, CustomSPAnimator::class_id}) {
        const std::unique_ptr<PersistentObject> object(registry.create(id));
        ASSERT_NE(object, nullptr) << id;
        EXPECT_EQ(object->type_id(), id);
    }
    // A base that archives never store.
    EXPECT_FALSE(registry.has_factory(RenderableObject3D::class_id));
}

TEST_F(ObjectDatabaseTest, SavesTheArchiveLayoutWithIdsInListOrder) {
    ObjectDatabase db;
    auto* spin = new ConstFloatController(0.5f);
    auto* parent = new Object3D;
    auto* child = new Object3D;
    parent->set_name("Root");
    child->set_name("Arm");
    child->set_parent(parent);
    child->set_local_position({1, 2, 3});
    child->set_controller(0, nullptr);
    db.add(parent);
    db.add(spin);
    db.add(child);
    db.add(nullptr);

    const std::string expected = archive_of({
        archive_record(node_id, 1, node_record("Root", 0)),
        archive_record(const_float_id, 2, const_float_record("", 0.5f)),
        archive_record(node_id, 3, node_record("Arm", 1, {1, 2, 3}, {0})),
    });
    const std::string bytes = save(db);
    EXPECT_EQ(bytes, expected);

    ObjectDatabase loaded;
    load(loaded, bytes);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(node_at(loaded, 2)->parent(), node_at(loaded, 0));
    EXPECT_EQ(node_at(loaded, 0)->children(), std::vector<Object3D*>{node_at(loaded, 2)});
    EXPECT_EQ(node_at(loaded, 2)->world_position(), Vector3(1, 2, 3));
    EXPECT_EQ(save(loaded), bytes);

    ObjectDatabase empty;
    EXPECT_EQ(save(empty), RecordBytes().u32(0).str());
    load(empty, RecordBytes().u32(0));
    EXPECT_EQ(empty.size(), 0u);
}

TEST_F(ObjectDatabaseTest, ReferencesResolveForwardAndBackward) {
    // Controller 7 and parent 5 come after the nodes that name them; the
    // second child names its parent backward.
    ObjectDatabase db;
    load(db, archive_of({
                 archive_record(node_id, 9, node_record("First", 5, {0, 0, 1}, {7})),
                 archive_record(node_id, 5, node_record("Parent", 0, {10, 0, 0})),
                 archive_record(node_id, 6, node_record("Second", 5)),
                 archive_record(const_float_id, 7, const_float_record("c", 1)),
             }));
    ASSERT_EQ(db.size(), 4u);
    Object3D* first = node_at(db, 0);
    Object3D* parent = node_at(db, 1);
    EXPECT_EQ(first->parent(), parent);
    EXPECT_EQ(first->controller(0), db.objects()[3]);
    EXPECT_EQ(names_of(parent->children()), "First Second ");
    // The first child's world came from its parent's world before the
    // parent's own update; the parent moved since, so it catches up next frame.
    EXPECT_EQ(first->world_position(), Vector3(0, 0, 1));
    EXPECT_NE(first->parent_stamp(), parent->world_stamp());
    parent->apply_animation_recursive();
    EXPECT_EQ(first->world_position(), Vector3(10, 0, 1));
    EXPECT_EQ(node_at(db, 2)->world_position(), Vector3(10, 0, 0));

    // A reference to an object of the wrong class stays null, silently.
    ObjectDatabase wrong;
    load(wrong, archive_of({
                    archive_record(const_float_id, 1, const_float_record("c", 1)),
                    archive_record(node_id, 2, node_record("Orphan", 1)),
                }));
    EXPECT_EQ(node_at(wrong, 1)->parent(), nullptr);
}

TEST_F(ObjectDatabaseTest, ARecordThatReadsLessStillLandsOnTheNextRecord) {
    ObjectDatabase db;
    load(db, archive_of({
                 archive_record(node_id, 1, node_record("Padded", 0) + std::string(13, '\x7f')),
                 archive_record(const_float_id, 2, const_float_record("After", 2.5f) + "xyz"),
                 archive_record(node_id, 3, node_record("Last", 1)),
             }));
    ASSERT_EQ(db.size(), 3u);
    EXPECT_EQ(db.objects()[1]->name(), script::idstring("After"));
    EXPECT_EQ(node_at(db, 2)->parent(), node_at(db, 0));
}

TEST_F(ObjectDatabaseTest, AFailedLoadLeavesTheDatabaseAsItWas) {
    const std::string good_node = archive_record(node_id, 1, node_record("Good", 0));
    std::string bad_pivot = node_record("Tilted", 1);
    bad_pivot[std::string("Tilted").size() + 1 + 4] = 1;  // a low byte of the pivot's first float
    struct Case {
        const char* what;
        std::string archive;
        const char* message;  // null: the archive's range error
    };
    const Case cases[] = {
        {"unknown type", archive_of({good_node, archive_record(0x12345678, 2, "")}),
         "ObjectDatabase::load_content() unknown object type"},
        {"duplicate id", archive_of({good_node, archive_record(node_id, 1, node_record("Again", 0))}),
         "ReferenceMap::register_ref() a reference is already registered with a different object"},
        {"unresolved", archive_of({good_node, archive_record(node_id, 2, node_record("Lost", 40))}),
         "ReferenceMap::check_unresolved() The reference map contains unresolved references"},
        {"pivot", archive_of({good_node, archive_record(node_id, 2, bad_pivot)}), "Non-identity pivot in object Tilted"},
        {"own parent", archive_of({good_node, archive_record(node_id, 2, node_record("Self", 2))}),
         "ObjectDatabase::load_content() the parents of object 'Self' form a cycle"},
        {"cycle", archive_of({archive_record(node_id, 1, node_record("Lead", 2)),
                              archive_record(node_id, 2, node_record("A", 3)),
                              archive_record(node_id, 3, node_record("B", 2))}),
         "ObjectDatabase::load_content() the parents of object 'A' form a cycle"},
        {"short record", archive_of({good_node, archive_record(node_id, 2, node_record("Cut", 1).substr(0, 60))}),
         nullptr},
        {"size past the end",
         RecordBytes().u32(1).str() + good_node.substr(0, 8) + RecordBytes().u32(1000).str() + good_node.substr(12),
         nullptr},
        {"count past the end", RecordBytes().u32(0x40000000).str() + good_node, nullptr},
        {"truncated header", archive_of({good_node}).substr(0, 10), nullptr},
    };
    for (const Case& c : cases) {
        ObjectDatabase db;
        auto* kept = new Object3D;
        kept->set_name("Kept");
        db.add(kept);
        try {
            load(db, c.archive);
            ADD_FAILURE() << c.what << " loaded";
        } catch (const std::range_error& e) {
            EXPECT_EQ(c.message, nullptr) << c.what << ": " << e.what();
        } catch (const std::exception& e) {
            ASSERT_NE(c.message, nullptr) << c.what << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        EXPECT_EQ(db.objects(), std::vector<PersistentObject*>{kept}) << c.what;
        EXPECT_TRUE(kept->children().empty()) << c.what;
        // The database still loads and saves.
        load(db, archive_of({good_node}));
        EXPECT_EQ(db.size(), 2u);
        save(db);
    }
}

// A number of a record that is no finite number (a damaged file) would turn
// the node's subtree, the camera's view or the light's reach to NaN: the
// file is refused, naming the object; the largest finite floats still load.
TEST_F(ObjectDatabaseTest, NumbersThatAreNotFiniteRefuseTheArchive) {
    const auto with_float = [](std::string record, std::size_t offset, float value) {
        record.replace(offset, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
        return record;
    };
    // The node's record for the name "Bad": name, channel count, pivot, then
    // the local matrix at 72, the position at 136; 153 bytes in all.
    const std::string node = node_record("Bad", 0);
    const std::string camera = node + RecordBytes().f32(1.0f, 42.0f, 1.0f, 500.0f, 2.0f).str();
    const std::string light = node + RecordBytes()
                                         .bytes(std::string(1, '\1'))
                                         .u32(1)
                                         .u32(0x12ffa0c1)
                                         .f32(1, 1, 1, 1)
                                         .f32(0, 100, 1, 1)
                                         .u32(4)
                                         .str();
    struct Case {
        const char* what;
        std::uint32_t type;
        const std::string& record;
        std::size_t offset;
    };
    const Case cases[] = {
        {"rotation", node_id, node, 72},
        {"matrix corner", node_id, node, 72 + 60},
        {"position", node_id, node, 136 + 8},
        {"camera fov", Camera::class_id, camera, node.size()},
        {"camera aspect", Camera::class_id, camera, node.size() + 16},
        {"light colour", Light::class_id, light, node.size() + 9},
        {"light range", Light::class_id, light, node.size() + 29},
        {"spot end", Light::class_id, light, node.size() + 37},
    };
    ASSERT_EQ(node.size(), 153u);
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : cases) {
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
            ObjectDatabase db;
            try {
                load(db, archive_of({archive_record(c.type, 1, with_float(c.record, c.offset, bad))}));
                ADD_FAILURE() << c.what << " " << bad << " loaded";
            } catch (const std::exception& e) {
                const std::string damage = ObjectDatabase::damage_of(e);
                EXPECT_NE(damage.find("of object 'Bad' is not a finite number"), std::string::npos)
                    << c.what << ": " << damage;
            }
            EXPECT_EQ(db.size(), 0u) << c.what;
        }
        ObjectDatabase db;
        load(db, archive_of({archive_record(c.type, 1, with_float(c.record, c.offset,
                                                                  std::numeric_limits<float>::max()))}));
        EXPECT_EQ(db.size(), 1u) << c.what << " at the largest float";
    }
}

// A node class whose finish_load fails after it joined its parent.
class Fragile : public Object3D {
public:
    static constexpr std::uint32_t class_id = 0x7e570001;
    std::uint32_t type_id() const override { return class_id; }
    void finish_load() override {
        Object3D::finish_load();
        throw std::runtime_error("fragile");
    }
};

TEST_F(ObjectDatabaseTest, AFailureDuringFinishLoadUndoesTheLinksMade) {
    registry.register_factory(Fragile::class_id, &create_object<Fragile>);
    // Arm and Fragile are linked into Root when Fragile fails; Tail points
    // at Fragile without being linked yet. Everything goes, nothing dangles.
    ObjectDatabase db;
    try {
        load(db, archive_of({
                     archive_record(node_id, 1, node_record("Root", 0)),
                     archive_record(node_id, 2, node_record("Arm", 1)),
                     archive_record(Fragile::class_id, 3, node_record("Fragile", 1)),
                     archive_record(node_id, 4, node_record("Tail", 3)),
                 }));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "fragile");
    }
    EXPECT_EQ(db.size(), 0u);
}

TEST_F(ObjectDatabaseTest, LoadingAgainFinishesOnlyTheNewObjects) {
    ObjectDatabase db;
    const std::string archive = archive_of({
        archive_record(node_id, 1, node_record("Root", 0)),
        archive_record(node_id, 2, node_record("Arm", 1)),
    });
    load(db, archive);
    load(db, archive);
    ASSERT_EQ(db.size(), 4u);
    EXPECT_EQ(node_at(db, 0)->children(), std::vector<Object3D*>{node_at(db, 1)});
    EXPECT_EQ(node_at(db, 2)->children(), std::vector<Object3D*>{node_at(db, 3)});
    EXPECT_EQ(node_at(db, 0)->world_stamp(), 1u);
}

TEST_F(ObjectDatabaseTest, SaveFailures) {
    ObjectDatabase db;
    Object3D outside;
    auto* node = new Object3D;
    node->set_name("Stray");
    node->set_parent(&outside);
    db.add(node);
    Archive out = growable_archive();
    try {
        db.save_content(out);
        ADD_FAILURE();
    } catch (const UnkownReferenceError& e) {
        EXPECT_STREQ(e.what(), "Object Stray tried to create a reference to an unkown object!");
    }
    node->unlink();

    // A bounded archive cannot take a growing section.
    Archive bounded = archive_over(std::string(64, '\0'), "fixed");
    try {
        db.save_content(bounded);
        ADD_FAILURE();
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Attempt to grow archive fixed beyond limits");
    }
}

TEST_F(ObjectDatabaseTest, LoadingNeedsTheFactory) {
    const std::string archive = archive_of({archive_record(node_id, 1, node_record("Root", 0))});
    ObjectDatabase db;
    registry.unregister_factory(node_id);
    EXPECT_THROW(load(db, archive), ErrorWithCStack);
    EXPECT_EQ(db.size(), 0u);
}

// Start-up alone makes the factory that archives load through: scenes,
// animation files and tools load with no render system.
TEST(ObjectDatabaseStartUp, LoadsWithNoRenderSystem) {
    start_up<StartUpLibrary::scene>();
    ASSERT_EQ(RenderSystem::instance(), nullptr);
    ASSERT_EQ(&ObjectFactory::instance(), &Registry::instance().object_factory());
    const std::string bytes = archive_of({
        archive_record(node_id, 1, node_record("Root", 0)),
        archive_record(node_id, 2, node_record("Arm", 1)),
    });
    Archive in = archive_over(bytes, "scene.torvan");
    ObjectDatabase db;
    db.load_content(in);
    ASSERT_EQ(db.size(), 2u);
    EXPECT_EQ(node_at(db, 1)->parent(), node_at(db, 0));
}

}  // namespace
}  // namespace kvr
