// The animation subsystem's stop: what it loaded goes with it, pending file
// reads included, so nothing of it is left for the process's exit.
#include "animation/sets/animation_subsystem.h"

#include <gtest/gtest.h>

#include "animation/sets/animation_database.h"
#include "animation/sets/animation_file.h"
#include "application/start_up.h"
#include "script/subsystems.h"
#include "support/data_tree.h"
#include "support/started_up.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {
namespace {

using script::idstring;

struct AnimationSubsystemTest : test::StartedUp<StartUpLibrary::scene>, ::testing::Test {
    test::DataTree data;
    VirtualFileSystem files;
    Registry registry;
    Subsystems subsystems{registry, {}};
};

TEST_F(AnimationSubsystemTest, StoppingReleasesTheDefinitionsAndTheirFiles) {
    data.write("anims/human.xml", R"(<anim_def>
        <animatable_set name="human"><bone name="root"/></animatable_set>
        <animation_set name="moves" animatable_set="human"><anim name="wave" file="\anims\wave.anim"/></animation_set>
      </anim_def>)");
    files.mount_disk("/", data.root());
    AnimationSubsystem animations(subsystems);
    animation::AnimationDatabase::instance().read_definition_file("anims/human.xml");
    // The file's read is queued, not yet done.
    ASSERT_NE(animation::AnimationFileCache::instance().find(idstring("\\anims\\wave.anim")), nullptr);

    animations.stop(Stage::animation_data);
    EXPECT_EQ(animation::AnimationFileCache::instance().find(idstring("\\anims\\wave.anim")), nullptr);
    EXPECT_EQ(animation::AnimationDatabase::instance().animation_set(idstring("moves")), nullptr);
    EXPECT_EQ(animation::AnimationDatabase::instance().animatable_set(idstring("human")), nullptr);
}

}  // namespace
}  // namespace kvr
