// The global script library "SilhouetteTexturizer".
//
// The application makes one after the render device, which it is given and
// does not own, and registers it under "SilhouetteTexturizer". Its script
// identity (class id, "<SilhouetteTexturizer>") lets scripts pass it where a
// SilhouetteTexturizer is expected.
//
// Its one member, "texturize", takes its whole argument list and answers
// whether a silhouette was drawn into a texture. Nothing says what a
// silhouette texture holds, which arguments name it or where it is drawn,
// so the engine makes none: texturize answers false for every argument list
// and warns, once at each script line that asks ("[SilhouetteTexturizer]
// <line>: ..."), that it draws nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/class.h"
#include "script/script_value.h"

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

    // False: no silhouette is drawn (see above).
    bool texturize(const kvr::script::ArgumentList& arguments);

private:
    kvr::RenderDevice* render_device_;
};
