// The body-template database: the physics settings file's world
// parameters, materials and named body templates, and the table of ray-type
// names.
//
// The application makes the one database during its start-up and loads
// the file the context names (`physics` element, `settings` attribute);
// it lives to the end of the process. Format in docs/physics_settings.md.
//
// Ray types are names numbered in the order they are first met ("body" 0,
// "phantom" 1); number n has bit n mod 32. Every parse of a new name, from
// any subsystem, appends it; the table never shrinks.
//
// Failures: a file that cannot be loaded leaves the defaults (nothing
// reported; errors the XML reader raises pass through). A file that names
// one template or material twice (naming a preset material is allowed: the
// entry is appended but never found, so the preset stays) throws
// kvr::ErrorWithCStack "[BodyTemplateDatabase] <file>(<line>): ..." and
// leaves the database as it was before the load, as does an error of a
// template's keys. A second live database ends the process.
//
// Main thread only; no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "physics/body_template.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"

namespace kvr {

struct PhysicsMaterial {
    std::string name;
    float density = 0.0f;
};

class BodyTemplateDatabase : public Singleton<BodyTemplateDatabase> {
public:
    using idstring = script::idstring;

    // The world parameters, read directly. collision_tolerance and
    // collision_radius are engine units (centimetres).
    float collision_tolerance = 30.0f;
    float collision_radius = 1.0f;
    float linear_damping = 0.1f;
    float angular_damping = 0.1f;
    float friction = 0.5f;
    float restitution = 0.4f;

    // Presets the materials "none" (0.0) and "default" (900.0) and the ray
    // types "body" and "phantom".
    BodyTemplateDatabase();

    void load(const std::string& path);

    // Null when no template has the name.
    const BodyTemplate* find_template(idstring name) const;
    // The first material of the name; an unknown name gives "default".
    std::int32_t material_index(const std::string& name) const;
    // material_index of the node's `material`, which must be there; an
    // unknown name is said (file, line and the nearest material).
    std::int32_t material_named_by(const XMLNode& node) const;
    // The index must come from material_index.
    float material_density(std::int32_t index) const;
    void add_material(const std::string& name, float density);
    const std::vector<PhysicsMaterial>& materials() const { return materials_; }
    const std::map<idstring, BodyTemplate>& templates() const { return templates_; }

    // The number of a ray-type name, appending a new one.
    std::int32_t ray_type_index(idstring name);
    static std::uint32_t ray_type_bit(std::int32_t number) { return 1u << (number & 31); }
    const std::vector<idstring>& ray_type_names() const { return ray_types_; }
    // "all" is every bit; otherwise the bits of the blank-separated names.
    std::uint32_t parse_group_mask(const std::string& text);
    // "all" includes every bit; otherwise each name is included, or
    // excluded when it starts with "-" (a leading "+" is dropped).
    void parse_group_filter(const std::string& text, std::uint32_t& include, std::uint32_t& exclude);

    // The application's editor mode: editable bodies are keyframed in it,
    // fixed otherwise.
    bool editor_mode() const { return editor_mode_; }
    void set_editor_mode(bool on) { editor_mode_ = on; }

private:
    void read_settings(const XMLNode& root);

    std::vector<PhysicsMaterial> materials_;
    std::map<idstring, BodyTemplate> templates_;
    std::vector<idstring> ray_types_;
    bool editor_mode_ = false;
};

}  // namespace kvr
