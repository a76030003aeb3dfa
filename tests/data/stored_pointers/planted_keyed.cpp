// Caches keyed by an address with no row in the architecture's table: the
// check must refuse each (a member, a function-local static and a cache
// struct's pointer), and pass over maps keyed by a name or a number.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace planted {

// No kind that the stored-pointer tables care for.
struct Node {
    int value = 0;
};

class Seen {
    std::unordered_map<const Node*, int> seen_;
    // Keyed by what no other object takes: not listed.
    std::map<std::string, const Node*> by_name_;
    std::set<std::uint32_t> serials_;
};

struct LookupCache {
    const Node* unit = nullptr;
    std::uint32_t index = 0;
};

int remembered(const Node* unit) {
    static std::map<const Node*, int> remembered_units;
    return remembered_units[unit]++;
}

}  // namespace planted
