// The application window over SDL2 (application/native_window.h).
//
// Each window files itself under SDL's window id, so that the pump finds
// the handler of the window an event concerns. SDL reports the client
// area's position and size, which is what the interface speaks of.
#include "utility/system/native_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/window/sdl_video.h"
#include "platform/window/window_layers.h"

namespace kvr::platform {

namespace {

class SdlWindow;

std::map<std::uint32_t, SdlWindow*>& windows() {
    static std::map<std::uint32_t, SdlWindow*> by_id;
    return by_id;
}

constexpr std::pair<SDL_Keycode, WindowKey> key_table[] = {
    {SDLK_LEFT, WindowKey::left},           {SDLK_UP, WindowKey::up},       {SDLK_RIGHT, WindowKey::right},
    {SDLK_DOWN, WindowKey::down},           {SDLK_BACKSPACE, WindowKey::backspace},
    {SDLK_TAB, WindowKey::tab},             {SDLK_RETURN, WindowKey::enter}, {SDLK_KP_ENTER, WindowKey::enter},
    {SDLK_ESCAPE, WindowKey::escape},
};

WindowKey key_of(SDL_Keycode code) {
    for (const auto& [sdl_key, key] : key_table) {
        if (sdl_key == code) return key;
    }
    return WindowKey::other;
}

SDL_Keycode keycode_of(WindowKey key) {
    for (const auto& [sdl_key, window_key] : key_table) {
        if (window_key == key) return sdl_key;
    }
    return SDLK_UNKNOWN;
}

// Where a text of UTF-8 may be cut so that every piece has at most limit
// bytes and no sequence is split.
std::size_t cut_position(const std::string& text, std::size_t from, std::size_t limit) {
    std::size_t end = std::min(text.size(), from + limit);
    if (end == text.size()) return end;
    std::size_t cut = end;
    while (cut > from && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut > from ? cut : end;
}

class SdlWindow final : public NativeWindow {
public:
    SdlWindow(SDL_Window* window, Handler handler)
        : window_(window), handler_(std::move(handler)), id_(SDL_GetWindowID(window)) {
        windows()[id_] = this;
    }
    ~SdlWindow() override {
        windows().erase(id_);
        SDL_DestroyWindow(window_);
        sdl::release_video();
    }

    void move_to(std::int32_t x, std::int32_t y) override { SDL_SetWindowPosition(window_, x, y); }
    void set_client_size(std::int32_t width, std::int32_t height) override {
        SDL_SetWindowSize(window_, width, height);
    }
    void show(bool visible) override {
        if (visible)
            SDL_ShowWindow(window_);
        else
            SDL_HideWindow(window_);
    }
    bool visible() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0; }
    void focus() override { SDL_RaiseWindow(window_); }
    WindowBorders borders() const override {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return {};
        return {left, top, right, bottom};
    }
    std::int32_t refresh_rate() const override {
        const int display = SDL_GetWindowDisplayIndex(window_);
        SDL_DisplayMode mode{};
        if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0)
            return sdl::assumed_refresh_rate;
        return mode.refresh_rate;
    }
    bool set_icon(std::span<const unsigned char> bmp) override {
        if (bmp.empty()) return false;
        SDL_RWops* stream = SDL_RWFromConstMem(bmp.data(), static_cast<int>(bmp.size()));
        if (stream == nullptr) return false;
        SDL_Surface* image = SDL_LoadBMP_RW(stream, 1);
        if (image == nullptr) return false;
        SDL_SetWindowIcon(window_, image);
        SDL_FreeSurface(image);
        return true;
    }
    bool set_fullscreen(bool fullscreen, std::int32_t width, std::int32_t height,
                        std::int32_t refresh_rate) override {
        if (!fullscreen) return SDL_SetWindowFullscreen(window_, 0) == 0;
        const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
        SDL_DisplayMode wanted{};
        wanted.w = width;
        wanted.h = height;
        wanted.refresh_rate = refresh_rate;
        SDL_DisplayMode closest{};
        if (SDL_GetClosestDisplayMode(display, &wanted, &closest) == nullptr) return false;
        if (SDL_SetWindowDisplayMode(window_, &closest) != 0) return false;
        return SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0;
    }
    bool set_gamma_ramp(const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue) override {
        return SDL_SetWindowGammaRamp(window_, red, green, blue) == 0;
    }
    std::uint32_t id() const override { return id_; }

    void post(const WindowEvent& event) override {
        SDL_Event sdl_event{};
        switch (event.kind) {
            case WindowEvent::Kind::moved:
            case WindowEvent::Kind::resized:
            case WindowEvent::Kind::close:
                sdl_event.type = SDL_WINDOWEVENT;
                sdl_event.window.windowID = id_;
                sdl_event.window.event = event.kind == WindowEvent::Kind::moved     ? SDL_WINDOWEVENT_MOVED
                                         : event.kind == WindowEvent::Kind::resized ? SDL_WINDOWEVENT_SIZE_CHANGED
                                                                                    : SDL_WINDOWEVENT_CLOSE;
                sdl_event.window.data1 = event.a;
                sdl_event.window.data2 = event.b;
                SDL_PushEvent(&sdl_event);
                return;
            case WindowEvent::Kind::key_down:
                sdl_event.type = SDL_KEYDOWN;
                sdl_event.key.windowID = id_;
                sdl_event.key.state = SDL_PRESSED;
                sdl_event.key.keysym.sym = keycode_of(event.key);
                sdl_event.key.keysym.scancode = SDL_GetScancodeFromKey(sdl_event.key.keysym.sym);
                SDL_PushEvent(&sdl_event);
                return;
            case WindowEvent::Kind::text: {
                // SDL carries text in pieces of at most 31 bytes.
                constexpr std::size_t piece = sizeof(sdl_event.text.text) - 1;
                for (std::size_t from = 0; from < event.text.size();) {
                    const std::size_t to = cut_position(event.text, from, piece);
                    SDL_Event text_event{};
                    text_event.type = SDL_TEXTINPUT;
                    text_event.text.windowID = id_;
                    std::memcpy(text_event.text.text, event.text.data() + from, to - from);
                    SDL_PushEvent(&text_event);
                    from = to;
                }
                return;
            }
        }
    }

    void dispatch(const WindowEvent& event) { handler_(event); }

    // The client area in black, as long as nothing draws into it; a GL
    // window is the drawing device's, which shows every frame.
    void paint() {
        if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL) != 0) return;
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window_);
    }

private:
    SDL_Window* window_;
    Handler handler_;
    std::uint32_t id_;
};

SdlWindow* find_window(std::uint32_t id) {
    const auto found = windows().find(id);
    return found == windows().end() ? nullptr : found->second;
}

// Window id 0 (no window had the keyboard) goes to every window.
void dispatch_to(std::uint32_t id, const WindowEvent& event) {
    if (id != 0) {
        if (SdlWindow* window = find_window(id)) window->dispatch(event);
        return;
    }
    std::vector<std::uint32_t> ids;
    for (const auto& entry : windows()) ids.push_back(entry.first);
    // A handler may close another window: look each one up again.
    for (const std::uint32_t each : ids) {
        if (SdlWindow* window = find_window(each)) window->dispatch(event);
    }
}

void dispatch(const SDL_Event& sdl_event) {
    WindowEvent event;
    switch (sdl_event.type) {
        case SDL_WINDOWEVENT:
            switch (sdl_event.window.event) {
                case SDL_WINDOWEVENT_MOVED:
                    event.kind = WindowEvent::Kind::moved;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    event.kind = WindowEvent::Kind::resized;
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    event.kind = WindowEvent::Kind::close;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    if (SdlWindow* window = find_window(sdl_event.window.windowID)) window->paint();
                    return;
                default:
                    return;
            }
            event.a = sdl_event.window.data1;
            event.b = sdl_event.window.data2;
            if (sdl_event.window.windowID != 0) dispatch_to(sdl_event.window.windowID, event);
            return;
        case SDL_QUIT:
            event.kind = WindowEvent::Kind::close;
            dispatch_to(0, event);
            return;
        case SDL_KEYDOWN:
            event.kind = WindowEvent::Kind::key_down;
            event.key = key_of(sdl_event.key.keysym.sym);
            dispatch_to(sdl_event.key.windowID, event);
            return;
        case SDL_TEXTINPUT:
            event.kind = WindowEvent::Kind::text;
            event.text = sdl_event.text.text;
            dispatch_to(sdl_event.text.windowID, event);
            return;
        default:
            return;
    }
}

class SdlWindowLayer final : public WindowLayer {
public:
    std::unique_ptr<NativeWindow> create_window(const std::string& title, std::int32_t x, std::int32_t y,
                                                std::int32_t width, std::int32_t height,
                                                NativeWindow::Handler handler, std::string& error) override {
        if (!sdl::acquire_video()) {
            error = SDL_GetError();
            return nullptr;
        }
        // On a display the window can take the drawing device's GL context
        // (platform/graphics); where GL is refused, or on the headless
        // drivers, it is a plain window and the device draws offscreen.
        SDL_Window* window = nullptr;
        if (!sdl::headless_fallback())
            window =
                SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
        if (window == nullptr)
            window = SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_SHOWN);
        if (window == nullptr) {
            error = SDL_GetError();
            sdl::release_video();
            return nullptr;
        }
        SDL_StartTextInput();
        return std::make_unique<SdlWindow>(window, std::move(handler));
    }

    bool desktop_size(std::int32_t& width, std::int32_t& height) override {
        if (!sdl::acquire_video()) return false;
        SDL_Rect bounds{};
        const bool found = SDL_GetDisplayBounds(0, &bounds) == 0;
        sdl::release_video();
        if (!found) return false;
        width = bounds.w;
        height = bounds.h;
        return true;
    }

    // One pump a frame: the system's events join the queue once, then the
    // queue is emptied without asking the system again for each event.
    void pump_window_events() override {
        if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
        SDL_PumpEvents();
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) dispatch(event);
    }

    std::string clipboard_text() override { return sdl::clipboard_text(); }
    void set_clipboard_text(const std::string& text) override { sdl::set_clipboard_text(text); }
};

}  // namespace

WindowLayer& sdl_window_layer() {
    static SdlWindowLayer layer;
    return layer;
}

}  // namespace kvr::platform
