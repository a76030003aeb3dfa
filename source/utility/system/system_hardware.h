// What the machine is made of, behind a narrow interface: its memory, its
// graphics adapter and its processor's identification.
//
// The application's system information and context settings read these
// figures; platform/system/hardware.cpp implements them (sysinfo, the DRM
// folders of sysfs, CPUID). Every answer says when the system could not
// tell; nothing here throws once a layer is installed. Any thread may call.
//
// The engine names what it needs here as the HardwareLayer; the platform's
// system role implements it and installs it at start-up. Every call below
// goes to the installed layer and throws std::logic_error "[Platform] No
// hardware layer installed" when there is none.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::platform {

// The machine's total physical memory in bytes; 0 when the system does not
// tell.
std::uint64_t physical_memory_bytes();

struct GraphicsAdapterFacts {
    // PCI ids, as the adapter reports them.
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    // Dedicated video memory in bytes; 0 when the driver does not tell.
    std::uint64_t video_memory_bytes = 0;
};

// The default graphics adapter from the DRM folder (normally
// "/sys/class/drm"): the card that the firmware booted the display on, else
// the lowest-numbered card with PCI ids. False, leaving facts as they were,
// when no card tells its ids (no graphics card, no sysfs, a container).
bool default_graphics_adapter(GraphicsAdapterFacts& facts, const std::string& drm_folder = "/sys/class/drm");

// Whether the processor answers the CPUID instruction.
bool has_cpuid();
// The EAX, EBX, ECX and EDX answers of a CPUID leaf (sub-leaf 0); zeros
// where has_cpuid is false.
void cpuid(std::uint32_t leaf, std::uint32_t registers[4]);

// What the platform implements: the calls above, as they describe them.
class HardwareLayer {
public:
    virtual std::uint64_t physical_memory_bytes() = 0;
    virtual bool default_graphics_adapter(GraphicsAdapterFacts& facts, const std::string& drm_folder) = 0;
    virtual bool has_cpuid() = 0;
    virtual void cpuid(std::uint32_t leaf, std::uint32_t registers[4]) = 0;

protected:
    ~HardwareLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
HardwareLayer* install_hardware_layer(HardwareLayer* layer);

}  // namespace kvr::platform
