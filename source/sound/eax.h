// EAX 4.0, reached only through OpenAL's entry points "EAXSet" and
// "EAXGet". OpenAL Soft has neither, so on this machine every call below
// does nothing and answers 0; the device looks the entry points up when it
// starts and clears them when it stops.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace openal {

struct EaxGuid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// EAX 4.0 source properties, and the identifier of effect slot 0.
inline constexpr EaxGuid eax_source_properties{
    0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
inline constexpr EaxGuid eax_fx_slot_0{0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}};

using EaxCall = std::int32_t (*)(const EaxGuid* property_set, std::uint32_t property, std::uint32_t source,
                                 void* value, std::uint32_t size);

// The entry points, or null.
extern EaxCall eax_set;
extern EaxCall eax_get;

// Source 0 is the listener.
std::int32_t eax_set_source(std::uint32_t source, const EaxGuid& property_set, std::uint32_t property, void* value,
                            std::uint32_t size);
std::int32_t eax_get_source(std::uint32_t source, const EaxGuid& property_set, std::uint32_t property, void* value,
                            std::uint32_t size);

}  // namespace openal
