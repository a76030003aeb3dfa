#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "utility/files/Archive.h"
#include "utility/files/resource_registry.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

constexpr std::array<std::uint8_t, 10> ten_bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Bounded reads of the three in-memory stores over the same ten bytes.
TEST(DataStore, MemoryStoresReadUpToTheirEnd) {
    static const std::uint8_t resource[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    register_resource("data-store-test", 7, resource, sizeof resource);
    MemoryDataStore memory;
    memory.write(0, ten_bytes.data(), 10);
    ConstMemoryDataStore constant(ten_bytes.data(), ten_bytes.size());
    ResourceDataStore built_in("data-store-test", 7);
    DataStore* const stores[] = {&constant, &memory, &built_in};

    struct Case {
        std::uint64_t position;
        std::uint32_t count;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {6, 4, 4},    // ends exactly at the end
        {10, 4, 0},   // starts at the end
        {7, 8, 3},    // straddles the end
        {0xFFFF'FFFF'FFFF'FFF0ull, 32, 0},  // far past, no wrap-around
    };
    for (DataStore* store : stores) {
        for (const Case& c : cases) {
            std::array<std::uint8_t, 32> out{};
            out.fill(0xEE);
            EXPECT_EQ(store->read(c.position, out.data(), c.count), c.expected) << c.position;
            for (std::uint32_t i = 0; i < c.expected; ++i) EXPECT_EQ(out[i], c.position + i);
            EXPECT_EQ(out[c.expected], 0xEE) << "copied past the delivered bytes";
        }
    }
}

TEST(DataStore, MemoryStoreGrowsByAFifthPlusTen) {
    MemoryDataStore store;
    const std::uint8_t bytes[100] = {};
    struct Step {
        std::uint64_t position;
        std::uint32_t count;
        std::uint64_t capacity;
        std::uint64_t size;
    };
    const Step steps[] = {
        {0, 1, 10, 1},    // max(1, trunc(0 * 1.2 + 10))
        {1, 1, 10, 2},    // fits
        {10, 1, 22, 11},  // trunc(10 * 1.2 + 10)
        {0, 22, 22, 22},  // fits exactly
        {22, 1, 36, 23},  // trunc(22 * 1.2 + 10) = 36
        {0, 100, 100, 100},  // the need beats the growth step
    };
    for (const Step& step : steps) {
        EXPECT_EQ(store.write(step.position, bytes, step.count), step.count);
        EXPECT_EQ(store.capacity(), step.capacity) << step.position << "+" << step.count;
        EXPECT_EQ(store.size(), step.size);
    }
    MemoryDataStore single;
    single.write(0, bytes, 100);
    EXPECT_EQ(single.capacity(), 100u);
}

TEST(DataStore, MemoryStoreKeepsBytesAndZeroesTheGap) {
    MemoryDataStore store;
    store.write(0, "abc", 3);
    store.write(40, "xyz", 3);  // grows; bytes 3..39 were never written
    ASSERT_EQ(store.size(), 43u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.data()), 3), "abc");
    for (int i = 3; i < 40; ++i) EXPECT_EQ(store.data()[i], 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.data()) + 40, 3), "xyz");
}

TEST(DataStore, ZeroByteWritesBeyondTheEndExtendTheSize) {
    MemoryDataStore memory;
    EXPECT_EQ(memory.write(50, nullptr, 0), 0u);
    EXPECT_EQ(memory.size(), 50u);
    EXPECT_GE(memory.capacity(), 50u);

    NullDataStore null;
    EXPECT_EQ(null.write(50, nullptr, 0), 0u);
    EXPECT_EQ(null.size(), 50u);
}

TEST(DataStore, MemoryStoreRefusesToAddressPastFourGiB) {
    MemoryDataStore store;
    store.write(0, "ab", 2);
    const std::uint8_t byte = 1;
    // The low 32 bits of these positions would land inside the small block.
    EXPECT_THROW(store.write(0x1'0000'0000ull, &byte, 1), ErrorWithCStack);
    EXPECT_THROW(store.write(0xFFFF'FFFFull, "ab", 2), ErrorWithCStack);
    EXPECT_THROW(store.reserve(0x1'0000'0000ull), ErrorWithCStack);
    EXPECT_EQ(store.size(), 2u);
    EXPECT_EQ(store.capacity(), 10u);
    EXPECT_EQ(store.data()[0], 'a');
}

TEST(DataStore, ReserveAndResizeNeverDropBytesInUse) {
    MemoryDataStore store;
    store.write(0, "0123456789ABCDEF", 16);  // capacity 16
    store.reserve(4);
    EXPECT_EQ(store.capacity(), 16u) << "not below the bytes in use";
    store.reserve(64);
    EXPECT_EQ(store.capacity(), 64u);
    store.resize(8);
    EXPECT_EQ(store.size(), 8u);
    EXPECT_EQ(store.capacity(), 16u) << "reserve(8) gives max(8, 16)";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.data()), 8), "01234567");
    store.resize(32);
    EXPECT_EQ(store.size(), 32u);
    EXPECT_EQ(store.capacity(), 32u);
}

// Bytes written in place at the end count once taken; bytes staged there
// and dropped read as zero when a gap or a resize shows them.
TEST(DataStore, MemoryStoreTakesBytesStagedAtItsEnd) {
    MemoryDataStore store;
    store.write(0, "ab", 2);
    std::memcpy(store.end_room(0, 3), "cd", 2);
    std::uint8_t* const at = store.end_room(2, 100);  // grows, keeping "cd"
    at[2] = 'e';
    EXPECT_GE(store.capacity(), 104u);
    EXPECT_EQ(store.size(), 2u) << "not taken yet";
    store.append_in_place(3);
    ASSERT_EQ(store.size(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.data()), 5), "abcde");

    std::memset(store.end_room(0, 50), 0xee, 50);
    store.write(20, "z", 1);
    for (int i = 5; i < 20; ++i) EXPECT_EQ(store.data()[i], 0) << i;
    std::memset(store.end_room(0, 30), 0xee, 30);
    store.resize(store.capacity());
    for (std::uint64_t i = 21; i < store.size(); ++i) EXPECT_EQ(store.data()[i], 0) << i;

    EXPECT_THROW(store.end_room(0, MemoryDataStore::limit), ErrorWithCStack);
}

TEST(DataStore, NullStoreMeasuresAndRefusesReads) {
    NullDataStore store;
    const char bytes[5] = {};
    EXPECT_EQ(store.write(10, bytes, 5), 5u);
    EXPECT_EQ(store.write(0, bytes, 3), 3u);
    EXPECT_EQ(store.size(), 15u);
    char out[1];
    try {
        store.read(0, out, 1);
        FAIL() << "read from a null store";
    } catch (const ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "Cant read from null data store");
    }
}

TEST(DataStore, ConstStoreRefusesWrites) {
    std::array<std::uint8_t, 4> block{1, 2, 3, 4};
    ConstMemoryDataStore store(block.data(), block.size());
    try {
        store.write(0, "x", 1);
        FAIL() << "write to a const store";
    } catch (const ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "Cant write to const memmory data store");
    }
    EXPECT_EQ(block[0], 1);
}

TEST(DataStore, ResourceStoreWithoutResourceIsEmpty) {
    ResourceDataStore missing("data-store-test", 999);
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(missing.data(), nullptr);
    EXPECT_EQ(missing.size(), 0u);
    EXPECT_EQ(missing.read(0, out, 4), 0u);
    EXPECT_EQ(missing.write(0, "abcd", 4), 0u);
    EXPECT_EQ(out[0], 'x');

    static const char text[] = "built in";
    register_resource("data-store-test", 8, text, sizeof text - 1);
    ResourceDataStore found("data-store-test", 8);
    EXPECT_EQ(found.size(), 8u);
    EXPECT_EQ(found.write(0, "abcd", 4), 0u) << "resource bytes are never written";
    EXPECT_EQ(found.read(6, out, 4), 2u);
    EXPECT_EQ(std::string(out, 2), "in");
}

}  // namespace
}  // namespace kvr
