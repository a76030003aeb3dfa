// The main of every test binary: installs the platform roles the binary
// links (the system role, and those its library names in PLATFORM), then
// runs the tests.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
    kvr::platform::install_linked_roles();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
