// The global script library "SilhouetteTexturizer".
//
// The application makes one after the render device, which it is given and
// does not own, and registers it under "SilhouetteTexturizer". Its script
// identity (class id, "<SilhouetteTexturizer>") lets scripts pass it where a
// SilhouetteTexturizer is expected. Its member table is empty: nothing
// draws silhouettes into textures yet.
//
// Nothing here fails. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/class.h"

namespace kvr {
class RenderDevice;
}  // namespace kvr

class SilhouetteTexturizer : public kvr::Class<SilhouetteTexturizer> {
public:
    static constexpr std::uint32_t class_id = 0x66002C5A;
    static constexpr std::string_view script_name = "SilhouetteTexturizer";
    static void register_members(kvr::script::MemberSet& set);

    explicit SilhouetteTexturizer(kvr::RenderDevice& render_device) : render_device_(&render_device) {}

    kvr::RenderDevice& render_device() const { return *render_device_; }

private:
    kvr::RenderDevice* render_device_;
};
