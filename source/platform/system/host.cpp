#include "platform/system/system_layers.h"

#include <unistd.h>

#include <climits>
#include <ctime>
#include <vector>

#include "utility/system/system_host.h"

namespace kvr::platform {

namespace {

constexpr std::size_t first_buffer = 200;
constexpr std::size_t longest_expansion = 256;

class PosixHostLayer final : public HostLayer {
public:
    std::string format_local_time(std::int64_t seconds_since_epoch, const std::string& format) override {
        const std::time_t moment = static_cast<std::time_t>(seconds_since_epoch);
        std::tm local{};
        if (::localtime_r(&moment, &local) == nullptr || format.empty()) return {};
        // strftime answers 0 both for a buffer too small and for an empty
        // expansion, so the buffer grows up to a bound the format cannot pass.
        const std::size_t limit = longest_expansion * (format.size() + 1);
        std::vector<char> buffer(first_buffer);
        for (;;) {
            const std::size_t length = std::strftime(buffer.data(), buffer.size(), format.c_str(), &local);
            if (length > 0) return std::string(buffer.data(), length);
            if (buffer.size() >= limit) return {};
            buffer.resize(buffer.size() * 2);
        }
    }

    std::int64_t current_time() override { return static_cast<std::int64_t>(std::time(nullptr)); }

    std::string computer_name() override {
        char name[HOST_NAME_MAX + 1] = {};
        if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
        return name;
    }
};

}  // namespace

HostLayer& posix_host_layer() {
    static PosixHostLayer layer;
    return layer;
}

}  // namespace kvr::platform
