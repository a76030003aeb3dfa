#include "application/usage_tracking.h"

#include <algorithm>
#include <iterator>

#include "utility/system/system_usage_tracking.h"

std::string_view usage_country_code(std::uint16_t language_id) {
    const std::uint16_t primary = language_id & 0x3FF;
    const std::uint16_t sublanguage = language_id >> 10;
    switch (primary) {
        case 0x07:
            return "DE";
        case 0x09:
            return sublanguage == 1 ? "US" : "GB";
        case 0x0A:
            return "ES";
        case 0x0C:
            return "FR";
        case 0x10:
            return "IT";
        default:
            return "GB";
    }
}

std::string usage_key(std::string_view country, std::string_view event) {
    std::string key(oxa_product_identifier);
    key += country;
    key += '.';
    key += event;
    return key;
}

void send_oxa_stats(const std::string& event, const std::string& data) {
    const std::string_view country = usage_country_code(kvr::platform::system_default_language_id());
    if (std::find(std::begin(accepted_usage_events), std::end(accepted_usage_events), event) ==
        std::end(accepted_usage_events))
        return;
    const std::string key = usage_key(country, event);
    if (key.size() >= max_usage_text_length || data.size() >= max_usage_text_length) return;
    const std::string flag(oxa_flag);
    const std::string version(oxa_version);
    kvr::platform::tracking_count(key.c_str(), data.c_str(), flag.c_str(), version.c_str());
}
