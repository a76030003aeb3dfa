#include "utility/system/system_usage_tracking.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<UsageTrackingLayer> layer("usage tracking layer");

}  // namespace

UsageTrackingLayer* install_usage_tracking_layer(UsageTrackingLayer* installed) {
    return layer.install(installed);
}

std::uint16_t system_default_language_id() { return layer->system_default_language_id(); }
int tracking_count(const char* key, const char* data, const char* flag, const char* version) {
    return layer->tracking_count(key, data, flag, version);
}
std::vector<TrackingCall> recorded_tracking_calls() { return layer->recorded_tracking_calls(); }
void clear_recorded_tracking_calls() { layer->clear_recorded_tracking_calls(); }

}  // namespace kvr::platform
