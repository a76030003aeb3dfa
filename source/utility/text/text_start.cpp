#include "utility/text/text_start.h"

namespace kvr {

TextStart read_text_start(std::string_view first_bytes) {
    const auto byte = [first_bytes](std::size_t at) -> int {
        return at < first_bytes.size() ? static_cast<unsigned char>(first_bytes[at]) : -1;
    };
    const int b0 = byte(0), b1 = byte(1), b2 = byte(2), b3 = byte(3);
    TextStart start;
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) {
        start.utf8_mark = 3;
        return start;
    }
    // UTF-32 first: its little-endian mark begins as UTF-16's does.
    start.by_mark = true;
    if (b0 == 0xFF && b1 == 0xFE && b2 == 0 && b3 == 0) {
        start.wide = "UTF-32 little-endian";
    } else if (b0 == 0 && b1 == 0 && b2 == 0xFE && b3 == 0xFF) {
        start.wide = "UTF-32 big-endian";
    } else if (b0 == 0xFF && b1 == 0xFE) {
        start.wide = "UTF-16 little-endian";
    } else if (b0 == 0xFE && b1 == 0xFF) {
        start.wide = "UTF-16 big-endian";
    } else {
        start.by_mark = false;
        if (b0 > 0 && b1 == 0 && b2 == 0 && b3 == 0) {
            start.wide = "UTF-32 little-endian";
        } else if (b0 == 0 && b1 == 0 && b2 == 0 && b3 > 0) {
            start.wide = "UTF-32 big-endian";
        } else if (b0 > 0 && b1 == 0) {
            start.wide = "UTF-16 little-endian";
        } else if (b0 == 0 && b1 > 0) {
            start.wide = "UTF-16 big-endian";
        }
    }
    return start;
}

std::string wide_text_description(const TextStart& start) {
    if (start.wide.empty()) return {};
    std::string text = std::string(start.wide) + " text ";
    if (!start.by_mark) return text + "(no byte-order mark; its first character has a zero byte)";
    const bool utf32 = start.wide.starts_with("UTF-32");
    const bool little = start.wide.ends_with("little-endian");
    const char* mark = utf32 ? (little ? "FF FE 00 00" : "00 00 FE FF") : (little ? "FF FE" : "FE FF");
    return text + "(its byte-order mark is " + mark + ")";
}

}  // namespace kvr
