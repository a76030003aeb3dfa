// Animations played from animation files: files written by the engine's
// writers, read through the file cache, bound to an animatable set by bone
// name and sampled; packed rotations for one load; shared files; loops.
#include "animation/sets/animation_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/animation_data.h"
#include "animation/packed_rotation.h"
#include "animation/rotation_controllers.h"
#include "animation/sets/animation.h"
#include "animation/sets/animation_file.h"
#include "animation/sets/animation_file_handlers.h"
#include "animation/value_controllers.h"
#include "application/start_up.h"
#include "render/material.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "script/object_factory.h"
#include "script/registry.h"
#include "support/data_tree.h"
#include "support/started_up.h"
#include "support/wait_until.h"
#include "utility/files/Archive.h"
#include "utility/files/async_file_reader.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

const kvr::GQuat quarter_turn = kvr::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f);

std::string bytes_of(const kvr::ObjectDatabase& db) {
    Archive out("walk.anim", new kvr::MemoryDataStore, 0, 0, true);
    db.save_content(out);
    return kvr::test::read_all(out);
}

// A walk of two seconds: the root travels 200 along y, the pelvis bobs and
// turns a quarter about z and back, the spine stands still at its stored
// pose, and a tail that the skeleton lacks.
std::string walk_file() {
    kvr::ObjectDatabase db;
    auto* data = new kvr::AnimationData;
    data->end_time = 2.0f;
    db.add(data);
    const auto node = [&](const char* name) {
        auto* made = new kvr::Object3D;
        made->set_name(name);
        db.add(made);
        data->objects.push_back(made);
        return made;
    };
    kvr::Object3D* root = node("root");
    // Turned for the whole pass: the travel is along its own path, whatever
    // way it faces.
    root->set_local_rotation(quarter_turn);
    auto* travel = new kvr::LinearVector3Controller;
    travel->set_key(0.0f, {0, 0, 0});
    travel->set_key(2.0f, {0, 200, 0});
    db.add(travel);
    root->set_controller(0, travel);

    kvr::Object3D* pelvis = node("pelvis");
    auto* bob = new kvr::LinearVector3Controller;
    bob->set_key(0.0f, {0, 0, 10});
    bob->set_key(1.0f, {0, 0, 12});
    bob->set_key(2.0f, {0, 0, 14});
    auto* turn = new kvr::QuatLinearRotationController;
    turn->keys().set_key(0.0f, kvr::GQuat{});
    turn->keys().set_key(1.0f, quarter_turn);
    turn->keys().set_key(2.0f, kvr::GQuat{});
    db.add(bob);
    db.add(turn);
    pelvis->set_controller(0, bob);
    pelvis->set_controller(1, turn);

    kvr::Object3D* spine = node("spine");
    spine->set_local_rotation(quarter_turn);
    spine->set_local_position({0, 0, 30});
    node("tail");
    return bytes_of(db);
}

const kvr::XMLNode& document_element(kvr::XMLParser& parser, const std::string& text) {
    EXPECT_TRUE(parser.parse_memory(text));
    return parser.root;
}

struct AnimationFilesTest : kvr::test::StartedUp<kvr::StartUpLibrary::scene>, ::testing::Test {
    AnimationFilesTest() {
        const std::string walk = walk_file();
        for (const char* name : {"walk", "walk_loop", "a", "b", "c", "d", "shared"})
            data.write(std::string("anims/") + name + ".anim", walk);
        files.mount_disk("/", data.root());
        kvr::XMLParser parser;
        skeleton.read(document_element(parser, R"(<animatable_set name="human">
              <bone name="root" root="true" alignment="true"/><bone name="pelvis" alias="body"/>
              <bone name="spine" alias="body"/><bone name="hand"/></animatable_set>)"));
        kvr::XMLParser blend;
        auto upper = std::make_unique<BlendSet>(skeleton);
        upper->read(document_element(blend, R"(<blend_set name="upper"><blend name="spine" weight="0.5"/>
              <blend name="root"/></blend_set>)"));
        skeleton.file_blend_set(std::move(upper));
    }
    ~AnimationFilesTest() override { AnimationFileCache::instance().set_packing(false, 1 << 30); }

    std::unique_ptr<AnimationSet> read_set(const std::string& text) {
        kvr::XMLParser parser;
        auto set = std::make_unique<AnimationSet>(nullptr);
        set->read(document_element(parser, text),
                  [this](idstring name) { return name == idstring("human") ? &skeleton : nullptr; });
        return set;
    }

    kvr::test::DataTree data;
    kvr::VirtualFileSystem files;
    AnimatableSet skeleton;
};

TEST_F(AnimationFilesTest, AWrittenFileSampledAtKeysAndBetween) {
    const auto set = read_set(R"(<animation_set name="soldier" animatable_set="human" scale="0.5">
          <anim name="walk" file="\anims\walk.anim" scale="2"/>
          <anim name="upper" file="\anims\shared.anim" blend_set="upper"/>
          <anim name="lost" file="\anims\shared.anim" blend_set="lower" scale="4"/>
          <other name="skipped"/>
        </animation_set>)");
    EXPECT_EQ(set->name(), idstring("soldier"));
    EXPECT_FLOAT_EQ(set->scale(), 0.5f);
    EXPECT_EQ(set->animatable_set(), &skeleton);
    EXPECT_EQ(set->animations().size(), 3u);
    EXPECT_EQ(set->animation("skipped"), nullptr);

    Animation* walk = set->animation("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_TRUE(walk->prepared());
    EXPECT_EQ(walk->name(), idstring("walk"));
    EXPECT_FLOAT_EQ(walk->length(), 2.0f) << "the file's end time";
    ASSERT_EQ(walk->channels().size(), 4u);
    EXPECT_EQ(walk->channels()[3], nullptr) << "the file has no hand";
    EXPECT_EQ(walk->file()->records().size(), 4u) << "the tail has a record no bone uses";

    struct Sample {
        float time;
        float pelvis_z;
        float turn_degrees;
    };
    for (const Sample& s : {Sample{0.0f, 10.0f, 0.0f}, Sample{0.5f, 11.0f, 45.0f}, Sample{1.0f, 12.0f, 90.0f},
                            Sample{1.5f, 13.0f, 45.0f}, Sample{2.0f, 14.0f, 0.0f}}) {
        kvr::Vector3 p;
        kvr::GQuat q;
        walk->position(1, 0, s.time, p);
        walk->rotation(1, 1, s.time, q);
        EXPECT_NEAR(p.z, s.pelvis_z, 1e-4) << s.time;
        EXPECT_NEAR(2.0 * std::acos(std::fabs(q.w)) * 57.29578, s.turn_degrees, 0.05) << s.time;
    }
    kvr::Vector3 spine_position;
    kvr::GQuat spine_rotation;
    walk->position(2, 0, 1.3f, spine_position);
    walk->rotation(2, 1, 1.3f, spine_rotation);
    EXPECT_NEAR(spine_position.z, 30.0f, 1e-5) << "its stored pose, scaled by 0.5 x 2";
    EXPECT_NEAR(std::fabs(spine_rotation.z), std::fabs(quarter_turn.z), 1e-5);
    kvr::Vector3 hand{7, 7, 7};
    walk->position(3, 0, 1.0f, hand);
    walk->position(1, 5, 1.0f, hand);
    walk->position(1, 1, 1.0f, hand) /* a rotation channel */;
    EXPECT_EQ(hand.x, 7.0f) << "no record, no channel and another kind leave the output";
    float f = 3.0f;
    walk->channel_value(1, 0, 1.0f, f);
    EXPECT_EQ(f, 3.0f);
    kvr::Vector3 unscaled;
    walk->channel_output(1, 0, 1.0f, &unscaled);
    EXPECT_NEAR(unscaled.z, 12.0f, 1e-5);

    const kvr::Matrix4 delta = walk->transform();
    EXPECT_NEAR(delta.m[3][1], 200.0f, 1e-3) << "the root's travel over one pass";
    EXPECT_NEAR(delta.m[3][0], 0.0f, 1e-4) << "start's inverse first, then the end";
    EXPECT_NEAR(delta.m[0][0], 1.0f, 1e-5) << "the root does not turn over the pass";
    EXPECT_NEAR(delta.m[1][1], 1.0f, 1e-5);
    EXPECT_EQ(delta.m[0][3], 0.0f);
    EXPECT_EQ(delta.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(walk->object_weight(2), 1.0f) << "no blend set";

    Animation* upper = set->animation("upper");
    EXPECT_FLOAT_EQ(upper->object_weight(2), 0.5f);
    EXPECT_FLOAT_EQ(upper->object_weight(0), 1.0f);
    EXPECT_FLOAT_EQ(upper->object_weight(1), 0.0f);
    Animation* lost = set->animation("lost");
    EXPECT_EQ(lost->blend_set(), nullptr);
    EXPECT_FLOAT_EQ(lost->object_weight(1), 1.0f);
    kvr::Vector3 unscaled_by_set;
    lost->position(1, 0, 1.0f, unscaled_by_set);
    EXPECT_NEAR(unscaled_by_set.z, 24.0f, 1e-4) << "0.5 x 4";

    // What the file keeps saves, loads back and saves the same bytes.
    const std::string kept = bytes_of(walk->file()->objects());
    kvr::ObjectDatabase again;
    Archive in("kept.anim", new kvr::ConstMemoryDataStore(kept.data(), kept.size()), 0,
               static_cast<std::int64_t>(kept.size()), false);
    again.load_content(in);
    EXPECT_EQ(again.size(), 8u) << "three keyed controllers and five made for the still poses";
    EXPECT_EQ(bytes_of(again), kept);
}

// Finite scales whose product, or whose scaled travel, passes the float
// range: the root's change over one pass, carried into the unit's place at
// every wrap, stays a finite matrix (no change) and is said.
TEST_F(AnimationFilesTest, ARootTravelPastTheFloatRangeMovesNothing) {
    for (const char* scales : {R"(scale="1e36"><anim name="walk" file="\anims\walk.anim" scale="10"/>)",
                               R"(scale="1e30"><anim name="walk" file="\anims\walk.anim" scale="1e30"/>)"}) {
        const auto set =
            read_set(std::string(R"(<animation_set name="giant" animatable_set="human" )") + scales + "</animation_set>");
        testing::internal::CaptureStderr();
        Animation* walk = set->animation("walk");
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(walk, nullptr) << scales;
        const kvr::Matrix4 delta = walk->transform();
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column)
                EXPECT_EQ(delta.m[row][column], row == column ? 1.0f : 0.0f) << scales << row << column;
        }
        EXPECT_NE(said.find("[Animation] "), std::string::npos) << said;
        EXPECT_NE(said.find("walk"), std::string::npos) << said;
    }
}

TEST_F(AnimationFilesTest, RotationsArePackedForThatLoadOnly) {
    struct Case {
        const char* file;
        bool compress;
        int memory_mb;
        const char* high_quality;
        bool packed;
    };
    const Case cases[] = {
        {"a", false, 1024, "false", false},
        {"b", false, 512, "false", true},
        {"c", false, 512, "true", false},
        {"d", true, 4096, "nope", true},
    };
    for (const Case& c : cases) {
        AnimationFileCache::instance().set_packing(c.compress, c.memory_mb);
        const auto set =
            read_set(std::string("<animation_set animatable_set='human'><anim name='x' file='\\anims\\") +
                     c.file + ".anim' high_quality='" + c.high_quality + "'/></animation_set>");
        const Animation* x = set->animation("x");
        const kvr::Controller* turn = x->channels()[1]->controller(1);
        EXPECT_EQ(dynamic_cast<const kvr::QuatLinearRotationControllerPacked*>(turn) != nullptr, c.packed)
            << c.file;
        kvr::GQuat q;
        x->rotation(1, 1, 1.0f, q);
        EXPECT_NEAR(std::fabs(q.z), std::fabs(quarter_turn.z), 0.002) << c.file;
        const std::unique_ptr<kvr::PersistentObject> made(
            kvr::ObjectFactory::instance().create(kvr::QuatLinearRotationController::class_id));
        EXPECT_EQ(dynamic_cast<kvr::QuatLinearRotationControllerPacked*>(made.get()), nullptr)
            << "the ordinary creator is back";
    }
}

TEST_F(AnimationFilesTest, FilesAreSharedAndReadByTheHandOver) {
    auto first = read_set(R"(<animation_set animatable_set="human">
          <anim name="a" file="\anims\shared.anim" file_priority="highest"/></animation_set>)");
    auto second = read_set(R"(<animation_set animatable_set="human">
          <anim name="b" file="\anims\shared.anim" loop="true"/><anim name="c" file="\anims\a.anim" file_priority="soon"/>
        </animation_set>)");
    const idstring shared = "\\anims\\shared.anim";
    EXPECT_EQ(AnimationFileCache::instance().count(shared), 2);
    AnimationFile* file = AnimationFileCache::instance().find(shared);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->loop()) << "the first animation's settings";
    EXPECT_EQ(first->animations().at("a")->file_priority(), 7);
    EXPECT_EQ(second->animations().at("b")->file_priority(), 4);
    EXPECT_EQ(second->animations().at("c")->file_priority(), 3);

    kvr::test::wait_until([&] {
        kvr::AsyncFileReader::update_global();
        return file->loaded();
    });
    EXPECT_TRUE(file->loaded()) << "loaded by the reader's hand-over, before any lookup";
    EXPECT_FALSE(first->animations().at("a")->prepared());

    first.reset();
    EXPECT_EQ(AnimationFileCache::instance().count(shared), 1);
    EXPECT_EQ(AnimationFileCache::instance().find(shared), file);
    EXPECT_NEAR(second->animation("b")->length(), 2.0f, 0.0f);
    second.reset();
    EXPECT_EQ(AnimationFileCache::instance().find(shared), nullptr);
}

TEST_F(AnimationFilesTest, LoopsAreEasedExceptAtRootBones) {
    const auto set = read_set(R"(<animation_set animatable_set="human">
          <anim name="loop" file="\anims\walk_loop.anim" loop="true" blend="1"/>
          <anim name="plain" file="\anims\walk.anim" blend="1"/></animation_set>)");
    const auto at_start = [](const Animation* a, int bone) {
        kvr::Vector3 p;
        a->position(bone, 0, 0.0f, p);
        return p;
    };
    EXPECT_FLOAT_EQ(at_start(set->animation("plain"), 1).z, 10.0f) << "not a loop: not eased";
    EXPECT_FLOAT_EQ(at_start(set->animation("loop"), 1).z, 12.0f)
        << "the pelvis ends at the mean of its ends";
    EXPECT_FLOAT_EQ(at_start(set->animation("loop"), 0).y, 0.0f) << "a root bone keeps its keys";
}

// Two objects of one name in a file: both keep records, and the bone of
// that name plays the later one.
TEST_F(AnimationFilesTest, TheLaterOfTwoObjectsOfOneNamePlays) {
    kvr::ObjectDatabase db;
    auto* clip = new kvr::AnimationData;
    clip->end_time = 1.0f;
    db.add(clip);
    for (const float height : {5.0f, 7.0f}) {
        auto* pelvis = new kvr::Object3D;
        pelvis->set_name("pelvis");
        pelvis->set_local_position({0, 0, height});
        db.add(pelvis);
        clip->objects.push_back(pelvis);
    }
    data.write("anims/twice.anim", bytes_of(db));
    const auto set = read_set(R"(<animation_set animatable_set="human">
          <anim name="twice" file="\anims\twice.anim"/></animation_set>)");
    const Animation* twice = set->animation("twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->file()->records().size(), 2u);
    kvr::Vector3 p;
    twice->position(1, 0, 0.5f, p);
    EXPECT_FLOAT_EQ(p.z, 7.0f);
}

// Two animations of one name: the later is found, and the earlier stays
// alive holding its file.
TEST_F(AnimationFilesTest, TheLaterOfTwoAnimationsOfOneNameIsFound) {
    const auto set = read_set(R"(<animation_set animatable_set="human">
          <anim name="walk" file="\anims\a.anim"/><anim name="walk" file="\anims\b.anim"/></animation_set>)");
    const Animation* walk = set->animation("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->file()->name(), idstring("\\anims\\b.anim"));
    EXPECT_EQ(AnimationFileCache::instance().count(idstring("\\anims\\a.anim")), 1);
}

// Model data of a library above the files, as it lists its classes, and a
// record of a class that nobody lists.
class ExportedMesh : public kvr::Class<ExportedMesh, kvr::PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x7c1b0301;
};
class ExportedNote : public kvr::Class<ExportedNote, kvr::PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x7c1b0302;
};

TEST_F(AnimationFilesTest, ModelDataExportedBesideTheAnimationIsDropped) {
    kvr::ObjectFactory factory{kvr::Registry::instance()};
    factory.register_factory(ExportedMesh::class_id, &kvr::create_object<ExportedMesh>);
    factory.register_factory(ExportedNote::class_id, &kvr::create_object<ExportedNote>);
    struct Listed {
        AnimationFileHandlers kept = animation_file_handlers();
        Listed() { animation_file_handlers().model_data_classes.push_back(ExportedMesh::class_id); }
        ~Listed() { animation_file_handlers() = kept; }
    } listed;

    kvr::ObjectDatabase db;
    auto* range = new kvr::AnimationData;
    range->end_time = 1.0f;
    db.add(range);
    db.add(new kvr::MaterialGroup);
    db.add(new ExportedMesh);
    db.add(new ExportedNote);
    const std::string bytes = bytes_of(db);
    AnimationFile file(idstring("model.anim"), 0, &skeleton, false, 0, false);
    Archive in("model.anim", new kvr::ConstMemoryDataStore(bytes.data(), bytes.size()), 0,
               static_cast<std::int64_t>(bytes.size()), false);
    file.load(in);
    const std::vector<kvr::PersistentObject*>& kept = file.objects().objects();
    ASSERT_EQ(kept.size(), 1u) << "the material group (the render core's) and the listed mesh go";
    EXPECT_EQ(kept[0]->type_id(), ExportedNote::class_id);
}

TEST_F(AnimationFilesTest, AFileThatCannotBeRead) {
    const auto set = read_set(R"(<animation_set animatable_set="human">
          <anim name="gone" file="\anims\missing.anim"/></animation_set>)");
    try {
        set->animation("gone");
        FAIL() << "no error";
    } catch (const kvr::ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()), "Animation load error \\anims\\missing.anim");
    }
    Animation* gone = set->animation("gone");
    ASSERT_NE(gone, nullptr) << "the second lookup binds it without records";
    EXPECT_EQ(gone->channels(), (std::vector<const AnimationFile::ChannelRecord*>(4, nullptr)));
    EXPECT_FLOAT_EQ(gone->length(), 0.0f);

    const auto orphans = read_set(R"(<animation_set name="o" animatable_set="nobody"><anim name="x" file="y"/>
        </animation_set>)");
    EXPECT_EQ(orphans->animatable_set(), nullptr);
    EXPECT_TRUE(orphans->animations().empty()) << "nothing could bind them";
}

}  // namespace
}  // namespace animation
