// The animation database: definition and state-machine files read one by
// one or by folder, names taken over by later definitions, users bound to
// the set they named when they were read, and what bad files add.
#include "animation/sets/animation_database.h"

#include <gtest/gtest.h>

#include "animation/animatable_set.h"
#include "animation/sets/animation_set.h"
#include "animation/state_machine.h"
#include "application/start_up.h"
#include "support/data_tree.h"
#include "support/started_up.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_parser.h"

namespace animation {
namespace {

struct AnimationDatabaseTest : kvr::test::StartedUp<kvr::StartUpLibrary::scene>, ::testing::Test {
    void mount() { files.mount_disk("/", data.root()); }

    kvr::test::DataTree data;
    kvr::VirtualFileSystem files;
    AnimationDatabase database;
};

constexpr const char* human_set = R"(<anim_def>
    <animatable_set name="human"><bone name="root"/><bone name="hand"/></animatable_set>
    <blend_set name="arms" animatable_set="human"><blend name="hand"/></blend_set>
    <blend_set name="lost" animatable_set="nobody"/>
    <notes>ignored</notes>
    <animation_set name="human_moves" animatable_set="human"/>
    <modifier name="reach" type="nothing_known" animatable_set="human"/>
  </anim_def>)";

TEST_F(AnimationDatabaseTest, AFileAndItsElements) {
    data.write("anims/human.xml", human_set);
    mount();
    database.load_definitions("anims/human.xml");
    const AnimatableSet* human = database.animatable_set(idstring("human"));
    ASSERT_NE(human, nullptr);
    EXPECT_EQ(human->bone_count(), 2);
    ASSERT_NE(human->blend_set(idstring("arms")), nullptr);
    EXPECT_EQ(human->blend_set(idstring("arms"))->weight(1), 1.0f);
    const AnimationSet* moves = database.animation_set(idstring("human_moves"));
    ASSERT_NE(moves, nullptr);
    EXPECT_EQ(moves->animatable_set(), human);
    // Unknown names and a modifier of no known type are simply absent.
    EXPECT_EQ(database.modifier(human, idstring("reach")), nullptr);
    EXPECT_EQ(database.animatable_set(idstring("nobody")), nullptr);
    EXPECT_EQ(database.animation_set(idstring("nobody")), nullptr);
    EXPECT_EQ(database.state_machine(idstring("nobody")), nullptr);
}

TEST_F(AnimationDatabaseTest, AFolderInListingOrderAndLaterNamesWin) {
    data.write("anims/a.xml", R"(<anim_def><animatable_set name="human"><bone name="root"/></animatable_set>
        <animation_set name="early" animatable_set="human"/></anim_def>)");
    data.write("anims/b.xml", R"(<anim_def><animatable_set name="human"><bone name="root"/><bone name="x"/>
        </animatable_set><animation_set name="late" animatable_set="human"/></anim_def>)");
    data.write("anims/c.txt", R"(<anim_def><animatable_set name="other"/></anim_def>)");
    data.write("anims/d.xml", R"(<not_anim_def><animatable_set name="wrong_root"/></not_anim_def>)");
    data.write("anims/e.xml", "<anim_def><broken");
    mount();
    testing::internal::CaptureStderr();
    database.load_definitions("/Anims");
    // The broken file gives nothing, and is said.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("\n[AnimationDatabase] Cannot read \\anims\\e.xml: anims\\e.xml (1): Unexpected end of "
                  "file: <broken> of line 1 is not closed; nothing of it is read\n"),
        std::string::npos)
        << said;
    const AnimatableSet* human = database.animatable_set(idstring("human"));
    ASSERT_NE(human, nullptr);
    EXPECT_EQ(human->bone_count(), 2);
    // Each animation set keeps the set it was read against.
    EXPECT_NE(database.animation_set(idstring("early"))->animatable_set(), human);
    EXPECT_EQ(database.animation_set(idstring("late"))->animatable_set(), human);
    EXPECT_EQ(database.animatable_set(idstring("other")), nullptr);
    EXPECT_EQ(database.animatable_set(idstring("wrong_root")), nullptr);
}

// The XML reader's rethrow flag is off while a file is read, so a broken
// file is no exception, and is back as it was afterwards, either way.
TEST_F(AnimationDatabaseTest, ABrokenFileLeavesTheRethrowFlagAsItWas) {
    data.write("broken.xml", "<anim_def><broken");
    data.write("human.xml", human_set);
    mount();
    const bool before = kvr::xml_rethrow_enabled();
    testing::internal::CaptureStderr();
    for (const bool flag : {true, false}) {
        for (const char* path : {"broken.xml", "human.xml"}) {
            kvr::set_xml_rethrow(flag);
            EXPECT_NO_THROW(database.load_definitions(path)) << path;
            EXPECT_EQ(kvr::xml_rethrow_enabled(), flag) << path;
        }
    }
    testing::internal::GetCapturedStderr();
    kvr::set_xml_rethrow(before);
    EXPECT_NE(database.animatable_set(idstring("human")), nullptr);
}

// An animatable set that none read before names, and a definition named
// again (which replaces the first), are said where written.
TEST_F(AnimationDatabaseTest, NamesOfNothingAndNamesGivenAgainAreSaid) {
    data.write("anims/walker.xml", R"(<anim_def>
    <animatable_set name="walker_bones"><bone name="root"/></animatable_set>
    <animation_set name="walk" animatable_set="walker_bone"/>
    <animatable_set name="walker_bones"><bone name="root"/></animatable_set>
    <animation_set name="walk" animatable_set="walker_bones"/>
  </anim_def>)");
    data.write("machines.xml",
               "<state_machines>\n<state_machine name='m'/>\n<state_machine name='m'/>\n</state_machines>");
    mount();
    testing::internal::CaptureStderr();
    database.load_definitions("anims/walker.xml");
    database.load_state_machines("machines.xml");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[AnimationDatabase] anims/walker.xml(3): animatable_set=\"walker_bone\" names no animatable set "
        "read "
        "before it; its animations move no bone (did you mean walker_bones?)\n"
        "[AnimationDatabase] anims/walker.xml(4): name=\"walker_bones\" names an animatable set declared "
        "already; this one replaces it\n"
        "[AnimationDatabase] anims/walker.xml(5): name=\"walk\" names an animation set declared already; "
        "this "
        "one replaces it\n"
        "[AnimationDatabase] machines.xml(3): name=\"m\" names a state machine declared already; this one "
        "replaces it\n");
}

TEST_F(AnimationDatabaseTest, PathsThatNameNothing) {
    data.write("human.xml", human_set);
    mount();
    // Exactly ".xml" is a folder; there is no such folder.
    for (const char* path : {"", ".xml", "missing", "missing.xml"}) database.load_definitions(path);
    EXPECT_EQ(database.animatable_set(idstring("human")), nullptr);
}

TEST_F(AnimationDatabaseTest, StateMachinesOnlyFromTheirElements) {
    data.write("machines/walker.xml", R"(<state_machines>
        <state_machine name="walker"><segment name="base"/><default state="idle"/>
          <state name="idle" type="loop" segment="base"/></state_machine>
        <animatable_set name="misplaced"/>
      </state_machines>)");
    data.write("machines/anim.xml", R"(<anim_def><animatable_set name="human"/></anim_def>)");
    mount();
    database.load_state_machines("machines");
    const StateMachine* walker = database.state_machine(idstring("walker"));
    ASSERT_NE(walker, nullptr);
    EXPECT_NE(walker->find_state(idstring("idle")), nullptr);
    EXPECT_EQ(database.animatable_set(idstring("misplaced")), nullptr);
    EXPECT_EQ(database.animatable_set(idstring("human")), nullptr);
}

}  // namespace
}  // namespace animation
