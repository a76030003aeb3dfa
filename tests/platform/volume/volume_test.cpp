#include "platform/volume/master_volume.h"

#include <gtest/gtest.h>

#include <limits>

#include "utility/system/system_volume.h"

namespace kvr::platform {
namespace {

// A card that is not there: the volume lives in memory.
TEST(MasterVolume, InMemoryWithoutACard) {
    MasterVolume volume("torvan-no-such-card");
    EXPECT_FALSE(volume.has_mixer());
    EXPECT_EQ(volume.get(), 1.0f);
    volume.set(0.5f);
    EXPECT_NEAR(volume.get(), 0.5f, 1.0f / 65535);
    volume.set(1.0f);
    EXPECT_EQ(volume.get(), 1.0f);
    volume.set(0.0f);
    EXPECT_EQ(volume.get(), 0.0f);
    volume.set(2.5f);
    EXPECT_EQ(volume.get(), 1.0f);
    volume.set(-1.0f);
    EXPECT_EQ(volume.get(), 0.0f);
    volume.set(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(volume.get(), 0.0f);
}

// Only reads: the tests leave the machine's volume alone.
TEST(SystemVolume, ReadsAFraction) {
    const float volume = system_volume();
    EXPECT_GE(volume, 0.0f);
    EXPECT_LE(volume, 1.0f);
}

}  // namespace
}  // namespace kvr::platform
