#include "platform/system/system_layers.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "utility/system/system_hardware.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kvr::platform {

namespace {

// The first line of a small sysfs file; nothing when it cannot be read.
std::optional<std::string> read_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// A number as sysfs writes it ("0x10de", "268435456").
std::optional<std::uint64_t> read_number(const std::filesystem::path& file) {
    const std::optional<std::string> line = read_line(file);
    if (!line || line->empty()) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(line->c_str(), &end, 0);
    if (end == line->c_str()) return std::nullopt;
    return value;
}

// "card0" -> 0; connectors ("card0-HDMI-A-1") and other names are no cards.
std::optional<int> card_number(const std::string& name) {
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0) return std::nullopt;
    if (!std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return std::nullopt;
    return std::atoi(name.c_str() + 4);
}

struct Card {
    int number = 0;
    bool boot_display = false;
    GraphicsAdapterFacts facts;
};

class LinuxHardwareLayer final : public HardwareLayer {
public:
    std::uint64_t physical_memory_bytes() override {
        struct sysinfo info {};
        if (sysinfo(&info) != 0) return 0;
        return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    }

    bool default_graphics_adapter(GraphicsAdapterFacts& facts, const std::string& drm_folder) override {
        std::error_code error;
        std::filesystem::directory_iterator entries(drm_folder, error);
        if (error) return false;
        std::vector<Card> cards;
        for (const std::filesystem::directory_entry& entry : entries) {
            const std::optional<int> number = card_number(entry.path().filename().string());
            if (!number) continue;
            const std::filesystem::path device = entry.path() / "device";
            const std::optional<std::uint64_t> vendor = read_number(device / "vendor");
            const std::optional<std::uint64_t> id = read_number(device / "device");
            if (!vendor || !id) continue;
            Card card;
            card.number = *number;
            card.boot_display = read_number(device / "boot_vga").value_or(0) == 1;
            card.facts.vendor_id = static_cast<std::uint32_t>(*vendor);
            card.facts.device_id = static_cast<std::uint32_t>(*id);
            // Only some drivers (amdgpu) tell their memory here.
            card.facts.video_memory_bytes = read_number(device / "mem_info_vram_total").value_or(0);
            cards.push_back(card);
        }
        if (cards.empty()) return false;
        const auto chosen = std::min_element(cards.begin(), cards.end(), [](const Card& a, const Card& b) {
            if (a.boot_display != b.boot_display) return a.boot_display;
            return a.number < b.number;
        });
        facts = chosen->facts;
        return true;
    }

    bool has_cpuid() override {
#if defined(__x86_64__)
        return true;
#elif defined(__i386__)
        // Zero when the ID flag of the flags register cannot be changed.
        return __get_cpuid_max(0, nullptr) != 0;
#else
        return false;
#endif
    }

    void cpuid(std::uint32_t leaf, std::uint32_t registers[4]) override {
        registers[0] = registers[1] = registers[2] = registers[3] = 0;
#if defined(__i386__) || defined(__x86_64__)
        if (!has_cpuid()) return;
        __cpuid_count(leaf, 0, registers[0], registers[1], registers[2], registers[3]);
#else
        (void)leaf;
#endif
    }
};

}  // namespace

HardwareLayer& linux_hardware_layer() {
    static LinuxHardwareLayer layer;
    return layer;
}

}  // namespace kvr::platform
