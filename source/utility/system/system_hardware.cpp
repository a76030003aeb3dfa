#include "utility/system/system_hardware.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<HardwareLayer> hardware_layer("hardware layer");

}  // namespace

HardwareLayer* install_hardware_layer(HardwareLayer* installed) { return hardware_layer.install(installed); }

std::uint64_t physical_memory_bytes() { return hardware_layer->physical_memory_bytes(); }
bool default_graphics_adapter(GraphicsAdapterFacts& facts, const std::string& drm_folder) {
    return hardware_layer->default_graphics_adapter(facts, drm_folder);
}
bool has_cpuid() { return hardware_layer->has_cpuid(); }
void cpuid(std::uint32_t leaf, std::uint32_t registers[4]) { hardware_layer->cpuid(leaf, registers); }

}  // namespace kvr::platform
