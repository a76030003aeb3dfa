// Shared by the network tests: a fixture that ends every test's frame (so
// the deferred release list is empty afterwards) and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "network/packet.h"
#include "network/reference_counted.h"

namespace kvr::test {

class FrameTest : public ::testing::Test {
protected:
    void TearDown() override { end_frame(); }
    static void end_frame() {
        // Releases may list new objects (a wrapper letting go of its packet
        // does not), so run until nothing is left.
        auto& list = ReferenceCounted::deferred_release_list();
        while (!list.empty()) ReferenceCounted::release_all(list);
    }
};

// The body of a packet as written.
inline std::vector<std::uint8_t> body(const Packet& packet) {
    const std::uint8_t* bytes = packet.serialized_bytes();
    return {bytes, bytes + packet.serialized_size()};
}

}  // namespace kvr::test
