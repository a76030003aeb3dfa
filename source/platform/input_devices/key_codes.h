// The one table between SDL's scancodes and the keyboard's key codes
// (input/win32_keyboard.h): every named key has a scancode. Keys that no
// SDL scancode stands for (keys of Japanese and NEC keyboards, "wake") take
// scancodes that SDL reserves for such keys and no ordinary keyboard sends.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace kvr::platform::sdl {

// The key code of a scancode; 0 when the keyboard has none for it.
std::uint8_t key_code_of(SDL_Scancode scancode);
// The scancode of a key code; SDL_SCANCODE_UNKNOWN when there is none.
SDL_Scancode scancode_of(std::int32_t key_code);

}  // namespace kvr::platform::sdl
