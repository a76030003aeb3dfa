#include "utility/files/resource_registry.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace kvr {

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::pair<std::string, std::uint16_t>, ResourceBytes, std::less<>> entries;
};

// Made on first use so that registrations from static initialisers work.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

}  // namespace

void register_resource(std::string_view module, std::uint16_t id, const void* data, std::uint64_t size) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.entries[{std::string(module), id}] = {static_cast<const std::uint8_t*>(data), data == nullptr ? 0 : size};
}

ResourceBytes find_resource(std::string_view module, std::uint16_t id) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto found = r.entries.find(std::pair{std::string(module), id});
    return found == r.entries.end() ? ResourceBytes{} : found->second;
}

}  // namespace kvr
