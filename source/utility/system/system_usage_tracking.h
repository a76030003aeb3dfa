// The system's side of usage tracking: the default language and the
// publisher's statistics library.
//
// The application names its country by the system's default language id
// and hands each usage event to tracking_count. This machine has no
// statistics service: platform/system/usage_tracking.cpp keeps a record of
// each call in memory (the most recent max_recorded_tracking_calls) and sends
// nothing anywhere; tests and diagnostics read the record.
//
// Language ids are Win32's: the primary language in the low 10 bits, the
// sublanguage in the high 6 (English 9, US English 9 | 1 << 10). The
// language comes from the locale variables LC_ALL, LC_MESSAGES and LANG, the
// first one set in that order ("en_GB.UTF-8"); a locale without a language
// ("C", "POSIX", none) or a language without a Win32 id gives 0 (neutral).
//
// Nothing here throws once a layer is installed. Any thread may call; the
// record is locked.
//
// The engine names what it needs here as the UsageTrackingLayer; the
// platform's system role implements it and installs it at start-up. Every
// call below goes to the installed layer and throws std::logic_error
// "[Platform] No usage tracking layer installed" when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvr::platform {

std::uint16_t system_default_language_id();

// The statistics library's one operation: four zero-terminated texts.
// Answers 0; the application ignores the answer.
int tracking_count(const char* key, const char* data, const char* flag, const char* version);

struct TrackingCall {
    std::string key;
    std::string data;
    std::string flag;
    std::string version;
};

inline constexpr std::size_t max_recorded_tracking_calls = 256;

// The recorded calls, oldest first.
std::vector<TrackingCall> recorded_tracking_calls();
void clear_recorded_tracking_calls();

// What the platform implements: the calls above, as they describe them.
class UsageTrackingLayer {
public:
    virtual std::uint16_t system_default_language_id() = 0;
    virtual int tracking_count(const char* key, const char* data, const char* flag, const char* version) = 0;
    virtual std::vector<TrackingCall> recorded_tracking_calls() = 0;
    virtual void clear_recorded_tracking_calls() = 0;

protected:
    ~UsageTrackingLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
UsageTrackingLayer* install_usage_tracking_layer(UsageTrackingLayer* layer);

}  // namespace kvr::platform
