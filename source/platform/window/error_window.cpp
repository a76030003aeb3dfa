// The error window over SDL2, drawn in software (error_window.h).
#include "platform/window/error_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "platform/window/mono_font.h"
#include "platform/window/sdl_video.h"
#include "platform/window/text_field.h"

namespace kvr::platform {

namespace {

// The field's inside, less its one-pixel edge; the scroll bar takes its
// right side, the text the rest with a margin.
constexpr std::int32_t edge = 1;
constexpr std::int32_t bar_width = 17;
constexpr std::int32_t text_margin = 3;
constexpr std::int32_t text_top_margin = 1;
constexpr WindowRect field_inside{error_window_field.x + edge, error_window_field.y + edge,
                                  error_window_field.width - 2 * edge, error_window_field.height - 2 * edge};
constexpr WindowRect text_area{field_inside.x, field_inside.y, field_inside.width - bar_width,
                               field_inside.height};
constexpr WindowRect scroll_bar{text_area.x + text_area.width, field_inside.y, bar_width,
                                field_inside.height};
constexpr WindowRect up_arrow{scroll_bar.x, scroll_bar.y, bar_width, bar_width};
constexpr WindowRect down_arrow{scroll_bar.x, scroll_bar.y + scroll_bar.height - bar_width, bar_width,
                                bar_width};
constexpr WindowRect track{scroll_bar.x, up_arrow.y + bar_width, bar_width,
                           scroll_bar.height - 2 * bar_width};

constexpr std::int64_t wheel_lines = 3;
// Held arrows and track repeat as a scroll bar's do; the caret blinks.
constexpr Uint32 first_repeat_ms = 400;
constexpr Uint32 repeat_ms = 50;
constexpr Uint32 blink_ms = 530;
constexpr int wait_ms = 50;

// Colours as 0xRRGGBB.
constexpr std::uint32_t face_colour = 0xF0F0F0;
constexpr std::uint32_t shadow_colour = 0xA0A0A0;
constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t selection_colour = 0x3399FF;
constexpr std::uint32_t unfocused_selection_colour = 0xCCCCCC;
constexpr std::uint32_t thumb_colour = 0xCDCDCD;
constexpr std::uint32_t held_colour = 0x606060;
constexpr std::uint32_t arrow_colour = 0x606060;
constexpr std::uint32_t disabled_colour = 0xBFBFBF;
constexpr std::uint32_t button_face = 0xE1E1E1;
constexpr std::uint32_t button_border = 0xADADAD;
constexpr std::uint32_t focus_border = 0x0078D7;
constexpr std::uint32_t pressed_face = 0xCCE4F7;
constexpr std::uint32_t pressed_border = 0x005499;

// A 32-bit picture of the window, copied to the window when drawn.
class Canvas {
public:
    explicit Canvas(SDL_Surface* surface) : surface_(surface) {}
    ~Canvas() { SDL_FreeSurface(surface_); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    SDL_Surface* surface() const { return surface_; }

    void fill(const WindowRect& rect, std::uint32_t rgb) {
        const SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
        SDL_FillRect(surface_, &area, 0xFF000000u | rgb);
    }

    void frame(const WindowRect& rect, std::uint32_t top_left, std::uint32_t bottom_right) {
        fill({rect.x, rect.y, rect.width, 1}, top_left);
        fill({rect.x, rect.y, 1, rect.height}, top_left);
        fill({rect.x, rect.y + rect.height - 1, rect.width, 1}, bottom_right);
        fill({rect.x + rect.width - 1, rect.y, 1, rect.height}, bottom_right);
    }

    // The glyph's coverage blends the colour over what is there, within `clip`.
    void glyph(const MonoGlyph& glyph, std::int32_t pen_x, std::int32_t baseline, std::uint32_t rgb,
               const WindowRect& clip) {
        auto* pixels = static_cast<std::uint8_t*>(surface_->pixels);
        for (std::int32_t row = 0; row < glyph.height; ++row) {
            const std::int32_t y = baseline - glyph.top + row;
            if (y < clip.y || y >= clip.y + clip.height) continue;
            auto* line =
                reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * surface_->pitch);
            for (std::int32_t column = 0; column < glyph.width; ++column) {
                const std::int32_t x = pen_x + glyph.left + column;
                if (x < clip.x || x >= clip.x + clip.width) continue;
                const std::uint32_t cover =
                    glyph.coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(glyph.width) +
                                   static_cast<std::size_t>(column)];
                if (cover == 0) continue;
                const std::uint32_t under = line[x];
                std::uint32_t blended = 0xFF000000u;
                for (const int shift : {0, 8, 16}) {
                    const std::uint32_t from = (under >> shift) & 0xFF;
                    const std::uint32_t to = (rgb >> shift) & 0xFF;
                    blended |= ((from * (255 - cover) + to * cover + 127) / 255) << shift;
                }
                line[x] = blended;
            }
        }
    }

private:
    SDL_Surface* surface_;
};

// The id of the error window that shows, 0 when none does.
std::atomic<std::uint32_t> showing{0};
// The marks handled (act_on_error_window), and their user event's code.
std::atomic<std::int32_t> marks{0};
constexpr Sint32 mark_code = 0x4D41524B;

enum class Focus { field, button };
enum class Held { none, text, up, down, page_up, page_down, thumb, button };

class ErrorWindow {
public:
    ErrorWindow(SDL_Window* window, MonoFont& font, const std::string& text, SDL_Surface* canvas)
        : window_(window),
          id_(SDL_GetWindowID(window)),
          font_(font),
          canvas_(canvas),
          field_(text,
                 static_cast<std::size_t>(std::max(1, (text_area.width - 2 * text_margin) / font.advance())),
                 static_cast<std::size_t>(
                     std::max(1, (text_area.height - 2 * text_top_margin) / font.line_height()))) {}

    void run(bool (*stop)() noexcept) {
        draw();
        Uint32 next_blink = SDL_GetTicks() + blink_ms;
        while (!ended_) {
            if (stop != nullptr && stop()) break;
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, wait_ms) != 0) {
                handle(event);
                while (!ended_ && SDL_PollEvent(&event) != 0) handle(event);
            }
            const Uint32 now = SDL_GetTicks();
            if (held_ != Held::none && SDL_TICKS_PASSED(now, next_repeat_)) {
                act_on_held();
                next_repeat_ = now + repeat_ms;
            }
            if (SDL_TICKS_PASSED(now, next_blink)) {
                caret_shown_ = !caret_shown_;
                next_blink = now + blink_ms;
                dirty_ = true;
            }
            if (dirty_ && !ended_) draw();
        }
    }

private:
    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                ended_ = true;
                return;
            case SDL_WINDOWEVENT:
                if (event.window.windowID != id_) return;
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) ended_ = true;
                dirty_ = true;
                return;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.windowID == id_ && event.button.button == SDL_BUTTON_LEFT)
                    press(event.button.x, event.button.y);
                return;
            case SDL_MOUSEMOTION:
                if (event.motion.windowID == id_) move(event.motion.x, event.motion.y);
                return;
            case SDL_MOUSEBUTTONUP:
                if (event.button.windowID == id_ && event.button.button == SDL_BUTTON_LEFT)
                    release(event.button.x, event.button.y);
                return;
            case SDL_MOUSEWHEEL:
                if (event.wheel.windowID == id_) {
                    const std::int64_t notches =
                        event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
                    field_.scroll_by(-notches * wheel_lines);
                    dirty_ = true;
                }
                return;
            case SDL_KEYDOWN:
                if (event.key.windowID == id_) key(event.key.keysym);
                return;
            case SDL_USEREVENT:
                if (event.user.windowID == id_ && event.user.code == mark_code) ++marks;
                return;
            default:
                // Typing, and everything for the owner, which is disabled.
                return;
        }
    }

    void press(std::int32_t x, std::int32_t y) {
        dirty_ = true;
        pointer_x_ = x;
        pointer_y_ = y;
        if (error_window_button.contains(x, y)) {
            focus_ = Focus::button;
            held_ = Held::button;
            over_button_ = true;
            return;
        }
        if (text_area.contains(x, y)) {
            focus_ = Focus::field;
            const std::size_t offset = offset_at(x, y);
            if ((SDL_GetModState() & KMOD_SHIFT) != 0)
                field_.extend_to(offset);
            else
                field_.select(offset, offset);
            held_ = Held::text;
            caret_shown_ = true;
            next_repeat_ = SDL_GetTicks() + repeat_ms;
            return;
        }
        if (!scroll_bar.contains(x, y) || field_.last_top() == 0) return;
        focus_ = Focus::field;
        const ScrollThumb thumb = thumb_now();
        if (up_arrow.contains(x, y)) {
            held_ = Held::up;
        } else if (down_arrow.contains(x, y)) {
            held_ = Held::down;
        } else if (y < track.y + thumb.offset) {
            held_ = Held::page_up;
        } else if (y >= track.y + thumb.offset + thumb.length) {
            held_ = Held::page_down;
        } else {
            held_ = Held::thumb;
            grab_ = y - (track.y + thumb.offset);
            return;
        }
        act_on_held();
        next_repeat_ = SDL_GetTicks() + first_repeat_ms;
    }

    void move(std::int32_t x, std::int32_t y) {
        pointer_x_ = x;
        pointer_y_ = y;
        switch (held_) {
            case Held::text:
                field_.extend_to(offset_at(x, y));
                dirty_ = true;
                return;
            case Held::thumb:
                field_.scroll_to(static_cast<std::int64_t>(top_at_thumb(
                    track.height, field_.lines().size(), field_.visible(), y - track.y - grab_)));
                dirty_ = true;
                return;
            case Held::button:
                if (over_button_ != error_window_button.contains(x, y)) {
                    over_button_ = !over_button_;
                    dirty_ = true;
                }
                return;
            default:
                return;
        }
    }

    void release(std::int32_t x, std::int32_t y) {
        // A button acts when the mouse is let go over it.
        if (held_ == Held::button && error_window_button.contains(x, y)) ended_ = true;
        held_ = Held::none;
        dirty_ = true;
    }

    void act_on_held() {
        const ScrollThumb thumb = thumb_now();
        switch (held_) {
            case Held::up:
                field_.scroll_by(-1);
                break;
            case Held::down:
                field_.scroll_by(1);
                break;
            // Paging stops once the thumb reaches the pointer.
            case Held::page_up:
                if (pointer_y_ < track.y + thumb.offset) field_.page_by(-1);
                break;
            case Held::page_down:
                if (pointer_y_ >= track.y + thumb.offset + thumb.length) field_.page_by(1);
                break;
            // Selecting past the top or the bottom brings the text along.
            case Held::text:
                if (pointer_y_ < text_area.y)
                    field_.scroll_by(-1);
                else if (pointer_y_ >= text_area.y + text_area.height)
                    field_.scroll_by(1);
                else
                    return;
                field_.extend_to(offset_at(pointer_x_, pointer_y_));
                break;
            default:
                return;
        }
        dirty_ = true;
    }

    void key(const SDL_Keysym& key) {
        const bool control = (key.mod & KMOD_CTRL) != 0;
        dirty_ = true;
        switch (key.sym) {
            case SDLK_c:
            case SDLK_INSERT:
                if (control && field_.selection_begin() != field_.selection_end())
                    sdl::set_clipboard_text(field_.selected_text());
                return;
            case SDLK_a:
                if (control) field_.select_all();
                return;
            case SDLK_TAB:
                focus_ = focus_ == Focus::field ? Focus::button : Focus::field;
                return;
            case SDLK_SPACE:
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                if (focus_ == Focus::button) ended_ = true;
                return;
            case SDLK_UP:
                field_.scroll_by(-1);
                return;
            case SDLK_DOWN:
                field_.scroll_by(1);
                return;
            case SDLK_PAGEUP:
                field_.page_by(-1);
                return;
            case SDLK_PAGEDOWN:
                field_.page_by(1);
                return;
            case SDLK_HOME:
                field_.scroll_to(0);
                return;
            case SDLK_END:
                field_.scroll_to(static_cast<std::int64_t>(field_.last_top()));
                return;
            default:
                return;
        }
    }

    // The offset under a point of the window; above or below the text, the
    // first or last line in view.
    std::size_t offset_at(std::int32_t x, std::int32_t y) const {
        const std::int32_t row = std::clamp((y - text_area.y - text_top_margin) / font_.line_height(), 0,
                                            static_cast<std::int32_t>(field_.visible()) - 1);
        const std::int32_t column =
            std::max(0, (x - text_area.x - text_margin + font_.advance() / 2) / font_.advance());
        return field_.offset_at(field_.top() + static_cast<std::size_t>(row),
                                static_cast<std::size_t>(column));
    }

    ScrollThumb thumb_now() const {
        return scroll_thumb(track.height, field_.lines().size(), field_.visible(), field_.top());
    }

    void draw() {
        dirty_ = false;
        Canvas& canvas = canvas_;
        canvas.fill({0, 0, error_window_place.width, error_window_place.height}, face_colour);
        // The text field, with a sunken edge.
        canvas.frame(error_window_field, shadow_colour, white);
        canvas.fill(text_area, white);
        draw_lines();
        draw_scroll_bar();
        draw_button();
        if (SDL_Surface* target = SDL_GetWindowSurface(window_)) {
            SDL_BlitSurface(canvas.surface(), nullptr, target, nullptr);
            SDL_UpdateWindowSurface(window_);
        }
    }

    void draw_lines() {
        const std::u32string& text = field_.text();
        const std::size_t selected_begin = field_.selection_begin();
        const std::size_t selected_end = field_.selection_end();
        const std::uint32_t selected_back =
            focus_ == Focus::field ? selection_colour : unfocused_selection_colour;
        const std::uint32_t selected_ink = focus_ == Focus::field ? white : black;
        const std::int32_t advance = font_.advance();
        const std::int32_t height = font_.line_height();
        const std::size_t last = std::min(field_.lines().size(), field_.top() + field_.visible());
        // The selection's ground first: a glyph may reach into the next line.
        for (const bool ink : {false, true}) {
            for (std::size_t line = field_.top(); line < last; ++line) {
                const TextLine& at = field_.lines()[line];
                const std::int32_t top =
                    text_area.y + text_top_margin + static_cast<std::int32_t>(line - field_.top()) * height;
                std::int32_t x = text_area.x + text_margin;
                for (std::size_t offset = at.begin; offset < at.end; ++offset, x += advance) {
                    const bool selected = offset >= selected_begin && offset < selected_end;
                    if (!ink && selected) canvas_.fill({x, top, advance, height}, selected_back);
                    if (ink && text[offset] != U' ')
                        canvas_.glyph(font_.glyph(text[offset]), x, top + font_.ascent(),
                                      selected ? selected_ink : black, text_area);
                }
            }
        }
        if (focus_ != Focus::field || !caret_shown_) return;
        const TextPlace caret = field_.place_of(field_.caret());
        if (caret.line < field_.top() || caret.line >= last) return;
        canvas_.fill(
            {text_area.x + text_margin + static_cast<std::int32_t>(caret.column) * advance,
             text_area.y + text_top_margin + static_cast<std::int32_t>(caret.line - field_.top()) * height, 1,
             height},
            black);
    }

    void draw_arrow(const WindowRect& box, bool up, bool held) {
        const bool enabled = field_.last_top() != 0;
        canvas_.fill(box, held ? held_colour : face_colour);
        const std::uint32_t ink = !enabled ? disabled_colour : held ? white : arrow_colour;
        const std::int32_t middle = box.x + box.width / 2;
        const std::int32_t first = box.y + box.height / 2 - 2;
        for (std::int32_t row = 0; row < 4; ++row) {
            const std::int32_t half = up ? row : 3 - row;
            canvas_.fill({middle - half, first + row, 2 * half + 1, 1}, ink);
        }
    }

    void draw_scroll_bar() {
        canvas_.fill(scroll_bar, face_colour);
        draw_arrow(up_arrow, true, held_ == Held::up);
        draw_arrow(down_arrow, false, held_ == Held::down);
        const ScrollThumb thumb = thumb_now();
        if (thumb.length > 0)
            canvas_.fill({track.x + 1, track.y + thumb.offset, track.width - 2, thumb.length},
                         held_ == Held::thumb ? shadow_colour : thumb_colour);
    }

    void draw_button() {
        const bool pressed = held_ == Held::button && over_button_;
        canvas_.fill(error_window_button, pressed ? pressed_face : button_face);
        const std::uint32_t border = pressed                   ? pressed_border
                                     : focus_ == Focus::button ? focus_border
                                                               : button_border;
        canvas_.frame(error_window_button, border, border);
        constexpr std::u32string_view label = U"OK";
        const std::int32_t width = static_cast<std::int32_t>(label.size()) * font_.advance();
        std::int32_t x = error_window_button.x + (error_window_button.width - width) / 2;
        const std::int32_t baseline =
            error_window_button.y + (error_window_button.height - font_.line_height()) / 2 + font_.ascent();
        for (const char32_t c : label) {
            canvas_.glyph(font_.glyph(c), x, baseline, black, error_window_button);
            x += font_.advance();
        }
    }

    SDL_Window* window_;
    std::uint32_t id_;
    MonoFont& font_;
    Canvas canvas_;
    TextField field_;
    Focus focus_ = Focus::field;
    Held held_ = Held::none;
    bool over_button_ = false;
    std::int32_t grab_ = 0;
    std::int32_t pointer_x_ = 0;
    std::int32_t pointer_y_ = 0;
    Uint32 next_repeat_ = 0;
    bool caret_shown_ = true;
    bool dirty_ = true;
    bool ended_ = false;
};

}  // namespace

bool run_error_window(MonoFont& font, const std::string& title, const std::string& text, SDL_Window* owner,
                      bool (*stop)() noexcept) {
    const WindowRect place = error_window_place;
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), place.x, place.y, place.width, place.height, SDL_WINDOW_HIDDEN);
    if (window == nullptr) return false;
    SDL_Surface* canvas =
        SDL_CreateRGBSurfaceWithFormat(0, place.width, place.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (canvas == nullptr) {
        SDL_DestroyWindow(window);
        return false;
    }
    {
        ErrorWindow box(window, font, text, canvas);
        // A window manager keeps it above its owner; a full-screen owner
        // steps aside so that it cannot hide the window.
        bool minimised = false;
        if (owner != nullptr) {
            SDL_SetWindowModalFor(window, owner);
            if ((SDL_GetWindowFlags(owner) & SDL_WINDOW_FULLSCREEN) != 0) {
                SDL_MinimizeWindow(owner);
                minimised = true;
            }
        }
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        showing = SDL_GetWindowID(window);
        box.run(stop);
        showing = 0;
        if (minimised) SDL_RestoreWindow(owner);
    }
    SDL_DestroyWindow(window);
    return true;
}

bool error_window_shows() { return showing.load() != 0; }

std::int32_t error_window_marks() { return marks.load(); }

bool act_on_error_window(ErrorWindowAction action, std::int32_t x, std::int32_t y) {
    const std::uint32_t id = showing.load();
    if (id == 0) return false;
    SDL_Event event{};
    switch (action) {
        case ErrorWindowAction::click:
            event.type = SDL_MOUSEBUTTONDOWN;
            event.button = {SDL_MOUSEBUTTONDOWN, 0, id, 0, SDL_BUTTON_LEFT, SDL_PRESSED, 1, 0, x, y};
            SDL_PushEvent(&event);
            event.type = SDL_MOUSEBUTTONUP;
            event.button.type = SDL_MOUSEBUTTONUP;
            event.button.state = SDL_RELEASED;
            return SDL_PushEvent(&event) == 1;
        case ErrorWindowAction::close:
            event.type = SDL_WINDOWEVENT;
            event.window.windowID = id;
            event.window.event = SDL_WINDOWEVENT_CLOSE;
            return SDL_PushEvent(&event) == 1;
        case ErrorWindowAction::quit:
            event.type = SDL_QUIT;
            return SDL_PushEvent(&event) == 1;
        case ErrorWindowAction::mark:
            event.type = SDL_USEREVENT;
            event.user.windowID = id;
            event.user.code = mark_code;
            return SDL_PushEvent(&event) == 1;
        case ErrorWindowAction::type:
            event.type = SDL_TEXTINPUT;
            event.text.windowID = id;
            event.text.text[0] = 'a';
            SDL_PushEvent(&event);
            event = SDL_Event{};
            [[fallthrough]];
        case ErrorWindowAction::select_all:
        case ErrorWindowAction::copy:
            event.type = SDL_KEYDOWN;
            event.key.windowID = id;
            event.key.state = SDL_PRESSED;
            if (action == ErrorWindowAction::type) {
                event.key.keysym = {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, 0};
            } else {
                const bool copy = action == ErrorWindowAction::copy;
                event.key.keysym = {copy ? SDL_SCANCODE_C : SDL_SCANCODE_A, copy ? SDLK_c : SDLK_a,
                                    KMOD_LCTRL, 0};
            }
            return SDL_PushEvent(&event) == 1;
    }
    return false;
}

}  // namespace kvr::platform
