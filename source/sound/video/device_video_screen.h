// The video player's screen on the render device: its back buffer read
// back, written and presented through the card's graphics device. Without a
// card (the memory device) every call fails, so a movie does not start.
// The size and the read-back belong to the device's thread; the player's
// playback thread writes and presents through the graphics layer, which
// keeps those two apart from what the device's thread does (see the layer).
#pragma once

#include "sound/video/video_screen.h"

namespace kvr {

namespace wd3d {
class D3DRenderDevice;
}

class DeviceVideoScreen final : public VideoScreen {
public:
    explicit DeviceVideoScreen(wd3d::D3DRenderDevice& device) : device_(device) {}

    bool back_buffer_size(std::int32_t& width, std::int32_t& height) override;
    bool read_back_buffer(std::uint8_t* pixels, std::int32_t pitch) override;
    bool update_back_buffer(const std::uint8_t* pixels, std::int32_t width, std::int32_t height) override;
    Shown present() override;

private:
    wd3d::D3DRenderDevice& device_;
};

}  // namespace kvr
