// Any bytes as the physics settings file, loaded twice by a fresh body
// template database through the virtual file system: each load either
// takes the file or raises an error and leaves the database as it was; a
// template's material is one of the database's, the numbers it took are
// within their ranges, and the group masks and filters of the template
// names read without failing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/body_template_database.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

constexpr const char* file = "physics\\settings.xml";

struct MemoryFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == file; }
};

struct Snapshot {
    std::vector<float> parameters;
    std::vector<std::string> materials;
    std::vector<float> densities;
    std::size_t templates = 0;

    explicit Snapshot(const kvr::BodyTemplateDatabase& db)
        : parameters{db.collision_tolerance, db.collision_radius, db.linear_damping,
                     db.angular_damping,     db.friction,         db.restitution},
          templates(db.templates().size()) {
        for (const kvr::PhysicsMaterial& m : db.materials()) {
            materials.push_back(m.name);
            densities.push_back(m.density);
        }
    }
    // Floats compared by their bits: a NaN read from the file stays itself.
    bool operator==(const Snapshot& other) const {
        return materials == other.materials && templates == other.templates &&
               same_bits(parameters, other.parameters) && same_bits(densities, other.densities);
    }
    static bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
        }
        return true;
    }
};

void load(kvr::BodyTemplateDatabase& db) {
    const Snapshot before(db);
    try {
        db.load("physics/settings.xml");
    } catch (const kvr::ErrorWithCStack&) {
        if (!(Snapshot(db) == before)) std::abort();
    }
}

}  // namespace

namespace fuzz::physics_settings {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_cache_writing(false);
    kvr::set_xml_rethrow(true);
    fuzz::mounted<MemoryFileSystem>().bytes.assign(reinterpret_cast<const char*>(data), size);
    kvr::BodyTemplateDatabase db;
    load(db);
    // The same names again: every template and material is named twice now.
    load(db);

    // What a load took is within its range: distances 0 to 1000, the other
    // parameters finite and 0 or more, densities above 0 and at most 1e6
    // (the presets "none" 0 and "default" 900 aside).
    const float distances[] = {db.collision_tolerance, db.collision_radius};
    for (const float d : distances) {
        if (!(d >= 0.0f && d <= 1000.0f)) std::abort();
    }
    const float others[] = {db.linear_damping, db.angular_damping, db.friction, db.restitution};
    for (const float v : others) {
        if (!(v >= 0.0f) || !std::isfinite(v)) std::abort();
    }
    for (std::size_t i = 2; i < db.materials().size(); ++i) {
        const float density = db.materials()[i].density;
        if (!(density > 0.0f && density <= 1.0e6f)) std::abort();
    }

    for (const auto& [name, record] : db.templates()) {
        if (record.material < 0 || static_cast<std::size_t>(record.material) >= db.materials().size())
            std::abort();
        db.material_density(record.material);
        std::uint32_t include = 0;
        std::uint32_t exclude = 0;
        db.parse_group_mask(name.text());
        db.parse_group_filter(name.text(), include, exclude);
        if (db.find_template(name) != &record) std::abort();
    }
    return 0;
}

}  // namespace fuzz::physics_settings
