// window_only [FRAMES]: the yardstick for the demo's memory. It opens what
// the engine opens before it loads anything (the main window as the program
// makes it, the drawing device on it, OpenAL's default device with a context
// of the default attributes), clears and presents FRAMES frames (60 by
// default), then ends. Its peak resident size (/usr/bin/time -v) is what
// any program of ours pays for the window, GL and sound; what the demo holds
// beyond it is the engine's and its data's.
#include <AL/alc.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "application/process_entry.h"
#include "platform/platform.h"
#include "render/d3d9/graphics_layer.h"
#include "utility/system/native_window.h"

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    kvr::platform::install_linked_roles();
    std::string error;
    auto window = kvr::platform::NativeWindow::create(main_window_title, 0, 0, main_window_width,
                                                      main_window_height, [](const auto&) {}, error);
    if (!window) {
        std::fprintf(stderr, "window_only: no window: %s\n", error.c_str());
        return 1;
    }
    auto device = kvr::platform::create_graphics_device(window->id(), main_window_width, main_window_height, error);
    if (!device) {
        std::fprintf(stderr, "window_only: no drawing device: %s\n", error.c_str());
        return 1;
    }
    ALCdevice* sound = alcOpenDevice(nullptr);
    ALCcontext* context = sound != nullptr ? alcCreateContext(sound, nullptr) : nullptr;
    if (context == nullptr || alcMakeContextCurrent(context) == ALC_FALSE) {
        std::fprintf(stderr, "window_only: no sound device\n");
        return 1;
    }
    const std::array<std::int32_t, 4> all{0, 0, main_window_width, main_window_height};
    for (int i = 0; i < frames; ++i) {
        device->clear(all, 7, 0xFF000000);
        device->present();
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(sound);
    device.reset();
    return 0;
}
