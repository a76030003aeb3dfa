#include "network/host_lookup.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "network/system_socket.h"

namespace kvr {
namespace {

// One look-up, shared by its thread and the askers.
struct Lookup {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::optional<NetworkAddress> address;
};

std::atomic<std::int32_t> running{0};

// Look-ups asked for and not yet taken, by name (main thread only).
std::map<std::string, std::shared_ptr<Lookup>>& open_lookups() {
    static auto* const lookups = new std::map<std::string, std::shared_ptr<Lookup>>;
    return *lookups;
}

std::shared_ptr<Lookup> start(const std::string& name) {
    auto lookup = std::make_shared<Lookup>();
    ++running;
    // Detached: a resolver that never answers must hold up neither the frame
    // nor the end of the program.
    std::thread([lookup, name] {
        std::optional<NetworkAddress> address;
        try {
            address = platform::resolve_host(name, 0);
        } catch (const std::exception&) {
            // No socket layer: nothing found.
        }
        {
            const std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->address = address;
            lookup->done = true;
        }
        lookup->answered.notify_all();
        --running;
    }).detach();
    return lookup;
}

bool read_part(const std::string& text, std::size_t& at, std::uint8_t& part) {
    std::uint32_t value = 0;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 3)
        value = value * 10 + static_cast<std::uint32_t>(text[at++] - '0');
    if (at == first || value > 255) return false;
    part = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace

std::optional<NetworkAddress> parse_dotted_address(const std::string& text, std::uint16_t port) {
    std::uint8_t parts[4] = {};
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && (at >= text.size() || text[at++] != '.')) return std::nullopt;
        if (!read_part(text, at, parts[i])) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    return NetworkAddress::make(parts[0], parts[1], parts[2], parts[3], port);
}

HostLookup lookup_host(const std::string& name, std::uint16_t port, std::chrono::milliseconds wait) {
    if (const std::optional<NetworkAddress> dotted = parse_dotted_address(name, port))
        return {HostLookup::Status::found, *dotted};
    auto& lookups = open_lookups();
    auto found = lookups.find(name);
    if (found == lookups.end()) found = lookups.emplace(name, start(name)).first;
    const std::shared_ptr<Lookup> lookup = found->second;
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->answered.wait_for(lock, wait, [&] { return lookup->done; }))
        return {HostLookup::Status::pending, {}};
    const std::optional<NetworkAddress> address = lookup->address;
    lock.unlock();
    lookups.erase(found);
    if (!address) return {HostLookup::Status::not_found, {}};
    NetworkAddress result = *address;
    result.port_field = {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
    return {HostLookup::Status::found, result};
}

std::int32_t host_lookups_running() { return running.load(); }

}  // namespace kvr
