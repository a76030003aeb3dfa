// Shared by the network tests: a fixture that ends every test's frame (so
// the deferred release list is empty afterwards) and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "network/packet.h"
#include "network/reference_counted.h"

namespace kvr::test {

// The end of a frame: releases until nothing is listed (a destructor may
// list new objects).
inline void end_frame() {
    auto& list = ReferenceCounted::deferred_release_list();
    while (!list.empty()) ReferenceCounted::release_all(list);
}

class FrameTest : public ::testing::Test {
protected:
    void TearDown() override { end_frame(); }
    static void end_frame() { test::end_frame(); }
};

// The body of a packet as written.
inline std::vector<std::uint8_t> body(const Packet& packet) {
    const std::uint8_t* bytes = packet.serialized_bytes();
    return {bytes, bytes + packet.serialized_size()};
}

}  // namespace kvr::test
