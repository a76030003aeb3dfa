#include "utility/system/system_hardware.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<HardwareLayer> layer("hardware layer");

}  // namespace

HardwareLayer* install_hardware_layer(HardwareLayer* installed) { return layer.install(installed); }

std::uint64_t physical_memory_bytes() { return layer->physical_memory_bytes(); }
bool default_graphics_adapter(GraphicsAdapterFacts& facts, const std::string& drm_folder) {
    return layer->default_graphics_adapter(facts, drm_folder);
}
bool has_cpuid() { return layer->has_cpuid(); }
void cpuid(std::uint32_t leaf, std::uint32_t registers[4]) { layer->cpuid(leaf, registers); }

}  // namespace kvr::platform
