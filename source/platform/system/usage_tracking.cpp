#include "platform/system/system_layers.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>

#include "utility/system/system_usage_tracking.h"

namespace kvr::platform {

namespace {

constexpr std::uint16_t make_language_id(std::uint16_t primary, std::uint16_t sublanguage) {
    return static_cast<std::uint16_t>(primary | (sublanguage << 10));
}

struct PrimaryLanguage {
    std::string_view code;  // ISO 639-1
    std::uint16_t id;
};

constexpr PrimaryLanguage primary_languages[] = {
    {"ar", 0x01}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08},
    {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"sv", 0x1D}, {"tr", 0x1F},
};

// English is the one language whose sublanguage the application reads.
struct EnglishTerritory {
    std::string_view territory;  // ISO 3166-1
    std::uint16_t sublanguage;
};

constexpr EnglishTerritory english_territories[] = {
    {"US", 1}, {"GB", 2}, {"AU", 3}, {"CA", 4}, {"NZ", 5}, {"IE", 6}, {"ZA", 7},
};

constexpr std::uint16_t sublanguage_default = 1;
constexpr std::uint16_t sublanguage_neutral = 0;

// "en_GB.UTF-8@euro" -> language "en", territory "GB".
std::uint16_t language_id_of_locale(std::string_view locale) {
    const std::size_t end = locale.find_first_of(".@");
    if (end != std::string_view::npos) locale = locale.substr(0, end);
    const std::size_t underscore = locale.find('_');
    const std::string_view language = locale.substr(0, underscore);
    const std::string_view territory =
        underscore == std::string_view::npos ? std::string_view() : locale.substr(underscore + 1);
    for (const PrimaryLanguage& entry : primary_languages) {
        if (entry.code != language) continue;
        if (entry.id != 0x09 || territory.empty()) return make_language_id(entry.id, sublanguage_default);
        for (const EnglishTerritory& english : english_territories)
            if (english.territory == territory) return make_language_id(entry.id, english.sublanguage);
        return make_language_id(entry.id, sublanguage_neutral);
    }
    return 0;
}

struct Record {
    std::mutex lock;
    std::deque<TrackingCall> calls;
};

Record& record() {
    static Record instance;
    return instance;
}

class RecordingUsageTrackingLayer final : public UsageTrackingLayer {
public:
    std::uint16_t system_default_language_id() override {
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && value[0] != '\0') return language_id_of_locale(value);
        }
        return 0;
    }

    int tracking_count(const char* key, const char* data, const char* flag, const char* version) override {
        Record& calls = record();
        const std::lock_guard<std::mutex> hold(calls.lock);
        if (calls.calls.size() == max_recorded_tracking_calls) calls.calls.pop_front();
        calls.calls.push_back({key, data, flag, version});
        return 0;
    }

    std::vector<TrackingCall> recorded_tracking_calls() override {
        Record& calls = record();
        const std::lock_guard<std::mutex> hold(calls.lock);
        return {calls.calls.begin(), calls.calls.end()};
    }

    void clear_recorded_tracking_calls() override {
        Record& calls = record();
        const std::lock_guard<std::mutex> hold(calls.lock);
        calls.calls.clear();
    }
};

}  // namespace

UsageTrackingLayer& recording_usage_tracking_layer() {
    static RecordingUsageTrackingLayer layer;
    return layer;
}

}  // namespace kvr::platform
