// Any bytes as an echo-zone file: the milieu reads it (or keeps its tree
// when it does not parse), and then the nearest point of the tree is the
// nearest of every point it holds, and the listener's update never fails.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/milieu.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

constexpr const char* zone_file = "zones.xml";

struct ZoneFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == zone_file; }
};

void require(bool condition) {
    if (!condition) std::abort();
}

void collect(const openal::MilieuNode& node, std::vector<const openal::MilieuPoint*>& points) {
    for (const openal::MilieuPoint& point : node.points) points.push_back(&point);
    for (const auto& child : node.children) collect(*child, points);
}

float squared(const kvr::Vector3& a, const kvr::Vector3& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

}  // namespace

namespace fuzz::milieu {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_cache_writing(false);
    kvr::set_xml_rethrow(false);
    fuzz::mounted<ZoneFileSystem>().bytes.assign(reinterpret_cast<const char*>(data), size);
    openal::Milieu zones;
    zones.load(zone_file);
    if (!zones.tree) return 0;
    std::vector<const openal::MilieuPoint*> points;
    collect(*zones.tree, points);
    require(!points.empty());
    const kvr::Vector3 queries[] = {{0.0f, 0.0f, 0.0f}, {1000.0f, -500.0f, 20.0f}, points.front()->position};
    for (const kvr::Vector3& at : queries) {
        const openal::MilieuPoint* found = zones.nearest(at);
        require(found != nullptr);
        const float distance = squared(found->position, at);
        // Points whose coordinates are not numbers compare with nothing.
        if (std::isnan(distance)) continue;
        for (const openal::MilieuPoint* point : points) require(!(squared(point->position, at) < distance));
        zones.update(at);
    }
    return 0;
}

}  // namespace fuzz::milieu
