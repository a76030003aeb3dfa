// Usage events for the publisher's statistics service.
//
// The program reports that it started or ended, that a level started,
// stopped or was completed, that a checkpoint was loaded and that a
// difficulty was chosen. Every event goes through send_oxa_stats: the
// application sends "DEMO_START" and "DEMO_STOP" itself and scripts send the
// others through the application's "send_oxa_stats" member.
//
// An event is sent as the key product identifier + country code + "." +
// event, with its data, the flag "true" and the version "2.5.0.1", through
// the statistics library (utility/system/system_usage_tracking.h). The country
// code comes from the system's default language id.
//
// Nothing fails: an event outside accepted_usage_events (compared
// case-sensitively) and a key or data of max_usage_text_length characters or
// more are dropped silently, and the library's answer is ignored.
// Main thread only; the library call is synchronous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view oxa_product_identifier = "TORVAN_";
inline constexpr std::string_view oxa_flag = "true";
inline constexpr std::string_view oxa_version = "2.5.0.1";
inline constexpr std::size_t max_usage_text_length = 2048;

inline constexpr std::string_view accepted_usage_events[] = {
    "DEMO_START",      "DEMO_STOP",         "LEVEL_START",        "LEVEL_STOP",
    "LEVEL_COMPLETED", "CHECKPOINT_LOADED", "DEMO_SETDIFFICULTY",
};

// "DE", "US", "GB", "ES", "FR" or "IT" for a Win32 language id; "GB" for
// English outside the US and for every language without an entry.
std::string_view usage_country_code(std::uint16_t language_id);

// product identifier + country + "." + event.
std::string usage_key(std::string_view country, std::string_view event);

void send_oxa_stats(const std::string& event, const std::string& data);
