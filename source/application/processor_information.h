// The raw answers of the processor's CPUID instruction, captured once for
// the CPU identification of the core services, which interprets the vendor
// text and the feature bits.
//
// query_processor_information fills the process-wide record as far as the
// processor reports: it answers -1 (storing nothing) for a processor
// without CPUID, 1 when leaf 1 was read (also for a highest standard leaf
// of 0, after the vendor), and the highest extended leaf when that is below
// 0x80000001. Leaves 0x80000002 to 0x80000004 (the brand text) are read
// when the highest extended leaf is at least 0x80000004, and 0x80000005 and
// 0x80000006 (cache information) only then and when they exist. Values not
// read stay 0.
//
// The processor is asked through a CpuidSource, the platform's by default
// (utility/system/system_hardware.h); tests pass their own. Main thread; the
// caller keeps the result and does not query again.
#pragma once

#include <cstdint>
#include <functional>

struct ProcessorInformation {
    // Leaf 0: EBX, EDX, ECX, the 12 characters of the vendor text.
    std::uint32_t vendor[3] = {};
    // Leaf 1: family, model and stepping; feature bits.
    std::uint32_t signature = 0;
    std::uint32_t features = 0;
    // Leaf 0x80000001: EDX, the extended feature bits.
    std::uint32_t extended_features = 0;
    // Leaves 0x80000002 to 0x80000004: EAX, EBX, ECX, EDX of each, the 48
    // characters of the brand text.
    std::uint32_t brand[12] = {};
    // Leaf 0x80000005 (level-1 cache and TLB) and 0x80000006 (level-2
    // cache): EAX, EBX, ECX, EDX.
    std::uint32_t level1_cache[4] = {};
    std::uint32_t level2_cache[4] = {};
};

struct CpuidSource {
    std::function<bool()> available;
    // EAX, EBX, ECX, EDX of a leaf.
    std::function<void(std::uint32_t leaf, std::uint32_t registers[4])> query;
};

// The process-wide record; all zero until the query runs.
extern ProcessorInformation processor_information;

// Fills processor_information from the processor.
int query_processor_information();
// Fills out from the source.
int query_processor_information(const CpuidSource& source, ProcessorInformation& out);
