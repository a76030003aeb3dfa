#include "physics/effects/memory_streams.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(MemoryStreams, ValuesTravelAsLittleEndianBytes) {
    MemoryWriteBuffer out;
    out.store_byte(0x12);
    out.store_word(0x3456);
    out.store_dword(0x789abcde);
    out.store_float(1.5f);
    out.store_double(-2.25);
    out.store_buffer("xyz", 3);
    EXPECT_EQ(out.size, 1u + 2 + 4 + 4 + 8 + 3);
    EXPECT_EQ(out.data()[1], 0x56) << "low byte first";
    EXPECT_EQ(out.read_dword(), 0u) << "a write buffer reads nothing";

    MemoryReadBuffer in(out.data(), out.size);
    EXPECT_EQ(in.read_byte(), 0x12);
    EXPECT_EQ(in.read_word(), 0x3456);
    EXPECT_EQ(in.read_dword(), 0x789abcdeu);
    EXPECT_EQ(in.read_float(), 1.5f);
    EXPECT_EQ(in.read_double(), -2.25);
    char text[3];
    in.read_buffer(text, 3);
    EXPECT_EQ(std::string(text, 3), "xyz");
    EXPECT_FALSE(in.overrun);

    // Past the end: zeros, and the reader says so.
    EXPECT_EQ(in.read_dword(), 0u);
    EXPECT_TRUE(in.overrun);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(MemoryStreams, ClearingKeepsTheMemoryAndWritesFromTheStart) {
    MemoryWriteBuffer out;
    out.store_dword(7);
    const std::uint8_t* before = out.data();
    out.clear();
    out.store_dword(9);
    EXPECT_EQ(out.size, 4u);
    EXPECT_EQ(out.data(), before);
    EXPECT_EQ(out.data()[0], 9);
}

}  // namespace
}  // namespace kvr
