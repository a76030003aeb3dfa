// The splash window and message boxes over SDL2 (application/native_dialogs.h).
#include "utility/system/native_dialogs.h"

#include <SDL.h>

#include <cstring>

#include "utility/system/native_window.h"
#include "platform/window/sdl_video.h"
#include "platform/window/window_layers.h"

namespace kvr::platform {

namespace {

// Windows on the offscreen or dummy driver exist only in memory: nobody
// would see a splash or answer a box there.
bool on_screen() {
    if (sdl::headless_fallback()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

class SdlSplash final : public NativeSplash {
public:
    explicit SdlSplash(SDL_Window* window) : window_(window) {}
    ~SdlSplash() override {
        SDL_DestroyWindow(window_);
        sdl::release_video();
    }

private:
    SDL_Window* window_;
};

class SdlDialogLayer final : public DialogLayer {
public:
    std::unique_ptr<NativeSplash> show_splash(std::span<const unsigned char> bmp,
                                              const std::string& title) override {
        if (bmp.empty() || !sdl::acquire_video()) return nullptr;
        if (!on_screen()) {
            sdl::release_video();
            return nullptr;
        }
        SDL_Surface* image = SDL_LoadBMP_RW(SDL_RWFromConstMem(bmp.data(), static_cast<int>(bmp.size())), 1);
        SDL_Window* window = nullptr;
        if (image != nullptr) {
            window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, image->w,
                                      image->h,
                                      SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                          SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_SHOWN);
        }
        if (window == nullptr) {
            if (image != nullptr) SDL_FreeSurface(image);
            sdl::release_video();
            return nullptr;
        }
        // Drawn once: the splash lives only while the program starts, when
        // nothing pumps its events.
        if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
            SDL_BlitSurface(image, nullptr, surface, nullptr);
            SDL_UpdateWindowSurface(window);
        }
        SDL_FreeSurface(image);
        SDL_PumpEvents();
        return std::make_unique<SdlSplash>(window);
    }

    bool show_message_box(const std::string& title, const std::string& text, NativeWindow* owner) override {
        if (!sdl::acquire_video()) return false;
        bool shown = false;
        if (on_screen()) {
            SDL_Window* parent = owner != nullptr ? SDL_GetWindowFromID(owner->id()) : nullptr;
            shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), parent) == 0;
        }
        sdl::release_video();
        return shown;
    }
};

}  // namespace

DialogLayer& sdl_dialog_layer() {
    static SdlDialogLayer layer;
    return layer;
}

}  // namespace kvr::platform
