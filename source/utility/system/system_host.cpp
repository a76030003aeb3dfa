#include "utility/system/system_host.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<HostLayer> host_layer("host layer");

}  // namespace

HostLayer* install_host_layer(HostLayer* installed) { return host_layer.install(installed); }

std::string format_local_time(std::int64_t seconds_since_epoch, const std::string& format) {
    return host_layer->format_local_time(seconds_since_epoch, format);
}
std::int64_t current_time() { return host_layer->current_time(); }
std::string computer_name() { return host_layer->computer_name(); }

}  // namespace kvr::platform
