// Colours: four floats and their text and packed 32-bit forms.
//
// Components are meant to lie in 0..1 but are kept as given (text can say
// more); `clamp` and `to_argb` bring them into range. The packed form is
// ARGB: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
//
// Plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvr {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    // Each component below 0 becomes 0 and above 1 becomes 1; NaN is kept.
    void clamp();
    // A clamped copy, each component times 255 truncated; NaN packs as 0.
    std::uint32_t to_argb() const;
    // Each byte divided by 255.
    static Color from_argb(std::uint32_t argb);

    friend bool operator==(const Color&, const Color&) = default;
};

// Reads a colour from data-file text; it always answers a colour and never
// fails. With `accept_names`, "black", "red", "green", "blue", "yellow",
// "purple", "cyan" and "white" (exact case) are colours. Otherwise:
// - text without a blank (space, tab, CR, LF) is hexadecimal, read as "%x"
//   reads it (leading digits; none reads as 0): 6 or more characters are
//   RRGGBB, or AARRGGBB from 8 on; 5 or fewer are RGB, or ARGB from 4, one
//   digit a component. Alpha is 1 when the text gives none.
// - text with blanks is up to four numbers read as "%f %f %f %f" reads them;
//   four are alpha, red, green, blue, fewer are red, green, blue with alpha
//   1. Without a '.' they are on the scale 0..255 (divided by 255), with a
//   '.' on the scale 0..1; a component not given is full (255 or 1).
Color parse_color_text(std::string_view text, bool accept_names);

}  // namespace kvr
