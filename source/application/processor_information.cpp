#include "application/processor_information.h"

#include "utility/system/system_hardware.h"

ProcessorInformation processor_information;

namespace {

constexpr std::uint32_t extended_base = 0x80000000;

}  // namespace

int query_processor_information() {
    const CpuidSource processor{kvr::platform::has_cpuid, kvr::platform::cpuid};
    return query_processor_information(processor, processor_information);
}

int query_processor_information(const CpuidSource& source, ProcessorInformation& out) {
    if (!source.available()) return -1;
    std::uint32_t r[4] = {};
    source.query(0, r);
    out.vendor[0] = r[1];
    out.vendor[1] = r[3];
    out.vendor[2] = r[2];
    if (r[0] == 0) return 1;
    source.query(1, r);
    out.signature = r[0];
    out.features = r[3];

    source.query(extended_base, r);
    const std::uint32_t highest = r[0];
    if (highest < extended_base + 1) return static_cast<int>(highest);
    if (highest >= extended_base + 4) {
        if (highest >= extended_base + 6) source.query(extended_base + 6, out.level2_cache);
        if (highest >= extended_base + 5) source.query(extended_base + 5, out.level1_cache);
        for (std::uint32_t i = 0; i < 3; ++i) source.query(extended_base + 2 + i, out.brand + 4 * i);
    }
    source.query(extended_base + 1, r);
    out.extended_features = r[3];
    return 1;
}
