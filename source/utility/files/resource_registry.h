// Raw data compiled into the program, found by module name and number.
//
// Code that carries built-in data (default settings, fallback images)
// registers each byte array once at start-up under its module's name and a
// 16-bit number; a ResourceDataStore then reads it like a file. The bytes are
// never copied: they must live as long as the process (static arrays).
//
// Registering and finding may run on any thread (a lock guards the registry).
// A second registration of the same module and number replaces the first.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvr {

struct ResourceBytes {
    const std::uint8_t* data = nullptr;  // null when there is no such resource
    std::uint64_t size = 0;
};

void register_resource(std::string_view module, std::uint16_t id, const void* data, std::uint64_t size);

// The registered bytes, or null data and size 0.
ResourceBytes find_resource(std::string_view module, std::uint16_t id);

}  // namespace kvr
