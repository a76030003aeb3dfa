#include "sound/video/device_video_screen.h"

#include "render/d3d9/d3d_render_device.h"
#include "render/texture.h"

namespace kvr {

bool DeviceVideoScreen::back_buffer_size(std::int32_t& width, std::int32_t& height) {
    const Texture* back = device_.back_buffer_texture();
    if (!device_.drawing() || back == nullptr) return false;
    width = back->format().width;
    height = back->format().height;
    return width > 0 && height > 0;
}

bool DeviceVideoScreen::read_back_buffer(std::uint8_t* pixels, std::int32_t pitch) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The device reads whole rows, packed.
    if (!back_buffer_size(width, height) || pitch != width * 4) return false;
    return device_.read_render_target(nullptr, pixels);
}

bool DeviceVideoScreen::update_back_buffer(const std::uint8_t* pixels, std::int32_t width, std::int32_t height) {
    // The device checks the size itself: the back buffer's texture belongs
    // to the device's thread, and this may run on the playback thread.
    return device_.write_back_buffer(pixels, width, height);
}

VideoScreen::Shown DeviceVideoScreen::present() {
    return device_.present_back_buffer() ? Shown::presented : Shown::failed;
}

}  // namespace kvr
