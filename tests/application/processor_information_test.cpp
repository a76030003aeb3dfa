#include "application/processor_information.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace kvr {
namespace {

// A processor whose leaf n answers n + 1, n + 2, n + 3, n + 4 (leaves 0 and
// 0x80000000 answer their highest leaf in EAX), recording what was asked.
struct FakeProcessor {
    bool has_cpuid = true;
    std::uint32_t highest_standard = 1;
    std::uint32_t highest_extended = 0x80000008;
    std::vector<std::uint32_t> asked;

    CpuidSource source() {
        return {[this] { return has_cpuid; },
                [this](std::uint32_t leaf, std::uint32_t r[4]) {
                    asked.push_back(leaf);
                    for (std::uint32_t i = 0; i < 4; ++i) r[i] = leaf + i + 1;
                    if (leaf == 0) r[0] = highest_standard;
                    if (leaf == 0x80000000) r[0] = highest_extended;
                }};
    }
};

bool all_zero(const std::uint32_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] != 0) return false;
    return true;
}

TEST(ProcessorInformation, LeavesAreReadAsFarAsTheProcessorGoes) {
    struct Case {
        std::uint32_t highest_extended;
        int result;
        bool extended_features, brand, level1, level2;
    };
    const Case cases[] = {
        {0x80000000, INT_MIN, false, false, false, false},
        {0x00000004, 4, false, false, false, false},
        {0x80000001, 1, true, false, false, false},
        {0x80000003, 1, true, false, false, false},
        {0x80000004, 1, true, true, false, false},
        {0x80000005, 1, true, true, true, false},
        {0x80000006, 1, true, true, true, true},
        {0x80000008, 1, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highest_extended);
        FakeProcessor processor;
        processor.highest_extended = c.highest_extended;
        ProcessorInformation info;
        EXPECT_EQ(query_processor_information(processor.source(), info), c.result);
        // Vendor: EBX, EDX, ECX of leaf 0.
        EXPECT_EQ(info.vendor[0], 2u);
        EXPECT_EQ(info.vendor[1], 4u);
        EXPECT_EQ(info.vendor[2], 3u);
        EXPECT_EQ(info.signature, 2u);
        EXPECT_EQ(info.features, 5u);
        EXPECT_EQ(info.extended_features, c.extended_features ? 0x80000005u : 0u);
        if (c.brand) {
            for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(info.brand[i], 0x80000002u + (i / 4) + (i % 4) + 1);
        } else {
            EXPECT_TRUE(all_zero(info.brand, 12));
        }
        EXPECT_EQ(info.level1_cache[0], c.level1 ? 0x80000006u : 0u);
        EXPECT_EQ(info.level2_cache[3], c.level2 ? 0x8000000Au : 0u);
    }
}

TEST(ProcessorInformation, WithoutCpuidOrStandardLeaves) {
    FakeProcessor none;
    none.has_cpuid = false;
    ProcessorInformation info;
    EXPECT_EQ(query_processor_information(none.source(), info), -1);
    EXPECT_TRUE(none.asked.empty());
    EXPECT_EQ(info.vendor[0], 0u);

    FakeProcessor only_vendor;
    only_vendor.highest_standard = 0;
    EXPECT_EQ(query_processor_information(only_vendor.source(), info), 1);
    EXPECT_EQ(only_vendor.asked, std::vector<std::uint32_t>{0});
    EXPECT_EQ(info.vendor[0], 2u);
    EXPECT_EQ(info.signature, 0u);
}

TEST(ProcessorInformation, TheCachesBeforeTheBrandText) {
    FakeProcessor processor;
    ProcessorInformation info;
    query_processor_information(processor.source(), info);
    EXPECT_EQ(processor.asked, (std::vector<std::uint32_t>{0, 1, 0x80000000, 0x80000006, 0x80000005, 0x80000002,
                                                           0x80000003, 0x80000004, 0x80000001}));
}

#if defined(__x86_64__)
TEST(ProcessorInformation, ThisProcessor) {
    EXPECT_EQ(query_processor_information(), 1);
    char vendor[13] = {};
    std::memcpy(vendor, processor_information.vendor, 12);
    EXPECT_EQ(std::strlen(vendor), 12u) << vendor;
    EXPECT_NE(processor_information.features, 0u);
}
#endif

}  // namespace
}  // namespace kvr
