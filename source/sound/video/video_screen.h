// What the video player asks of the drawing device: the back buffer's
// size, a copy of its pixels, putting a picture onto it, and presenting.
//
// Pixels are 4 bytes each, blue, green, red and a fourth byte in memory
// order, top row first. The application hands the player the screen of its
// render device (null: none). The player asks for the size and the pixels
// on the thread that starts it; a playback thread then only puts pictures
// of that size and presents, so those two must not read what the device's
// own thread changes (the back buffer may be resized meanwhile: the put
// then fails). The player's lock serialises its own calls.
#pragma once

#include <cstdint>

namespace kvr {

class VideoScreen {
public:
    enum class Shown { presented, device_lost, failed };

    virtual ~VideoScreen() = default;
    // False when the back buffer cannot be described.
    virtual bool back_buffer_size(std::int32_t& width, std::int32_t& height) = 0;
    // The back buffer's pixels, `pitch` bytes a row; false when they cannot
    // be read.
    virtual bool read_back_buffer(std::uint8_t* pixels, std::int32_t pitch) = 0;
    // Puts a picture of width x height pixels, rows packed, onto the back
    // buffer; false on failure, or when the back buffer has another size.
    virtual bool update_back_buffer(const std::uint8_t* pixels, std::int32_t width, std::int32_t height) = 0;
    virtual Shown present() = 0;
};

}  // namespace kvr
