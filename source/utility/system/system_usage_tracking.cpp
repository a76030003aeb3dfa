#include "utility/system/system_usage_tracking.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<UsageTrackingLayer> usage_tracking_layer("usage tracking layer");

}  // namespace

UsageTrackingLayer* install_usage_tracking_layer(UsageTrackingLayer* installed) {
    return usage_tracking_layer.install(installed);
}

std::uint16_t system_default_language_id() { return usage_tracking_layer->system_default_language_id(); }
int tracking_count(const char* key, const char* data, const char* flag, const char* version) {
    return usage_tracking_layer->tracking_count(key, data, flag, version);
}
std::vector<TrackingCall> recorded_tracking_calls() { return usage_tracking_layer->recorded_tracking_calls(); }
void clear_recorded_tracking_calls() { usage_tracking_layer->clear_recorded_tracking_calls(); }

}  // namespace kvr::platform
