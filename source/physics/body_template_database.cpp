#include "physics/body_template_database.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "script/interned_name.h"
#include "utility/files/path.h"
#include "utility/system/error.h"
#include "utility/text/near_name.h"
#include "utility/text/number_reader.h"
#include "utility/text/number_text.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

namespace {

using script::idstring;
using script::interned;

[[noreturn]] void fail_at(const XMLNode& node, const std::string& text) {
    throw ErrorWithCStack("[BodyTemplateDatabase] " + node.location_text() + ": " + text);
}

// The number an attribute holds, when it is wholly one within the range
// ("7OO" is not 7).
bool in_range(const std::string& text, double lowest, double highest, bool lowest_allowed, float& out) {
    const NumberReading<double> number = kvr::read_number(text, {lowest, highest});
    if (!number || (!lowest_allowed && number.value == lowest)) return false;
    out = static_cast<float>(number.value);
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Distances of the world: the collision tolerance and radius.
constexpr double largest_distance = 1000.0;
// Kilograms a cubic metre; the densest metals have some 22,600.
constexpr double largest_density = 1.0e6;

void set_parameter(BodyTemplateDatabase& base, const XMLNode& element) {
    std::string parameter;
    element.read_string(parameter, interned<"parameter">());
    const bool distance = parameter == "collision_tolerance" || parameter == "collision_radius";
    float* target = parameter == "collision_tolerance" ? &base.collision_tolerance
                    : parameter == "collision_radius"  ? &base.collision_radius
                    : parameter == "linear_damping"    ? &base.linear_damping
                    : parameter == "angular_damping"   ? &base.angular_damping
                    : parameter == "friction"          ? &base.friction
                    : parameter == "restitution"       ? &base.restitution
                                                       : nullptr;
    const std::string* value = element.find_parameter(interned<"value">(), nullptr);
    if (target == nullptr || value == nullptr) return;
    const double highest = distance ? largest_distance : std::numeric_limits<float>::max();
    if (!in_range(*value, 0.0, highest, true, *target)) {
        fail_at(element, parameter + " " + quoted(*value) +
                             (distance ? " is not a number from 0 to " + format_general(largest_distance, 9) +
                                             " (engine units)"
                                       : " is not a finite number of 0 or more"));
    }
}

}  // namespace

namespace {
constexpr std::size_t preset_material_count = 2;
}

BodyTemplateDatabase::BodyTemplateDatabase() {
    materials_.push_back({"none", 0.0f});
    materials_.push_back({"default", 900.0f});
    ray_types_.push_back(interned<"body">());
    ray_types_.push_back(interned<"phantom">());
}

void BodyTemplateDatabase::load(const std::string& path) {
    XMLParser document;
    if (!document.load_file(path)) return;
    // Check, then commit: a failed file leaves the database as it was (ray
    // types met on the way stay, as every parse keeps them).
    const float parameters[] = {collision_tolerance, collision_radius, linear_damping,
                                angular_damping,     friction,         restitution};
    std::vector<PhysicsMaterial> materials = materials_;
    std::map<idstring, BodyTemplate> templates = templates_;
    const XMLReadCheck check("BodyTemplateDatabase");
    try {
        read_settings(document.root);
        check.report(document.root);
    } catch (...) {
        collision_tolerance = parameters[0];
        collision_radius = parameters[1];
        linear_damping = parameters[2];
        angular_damping = parameters[3];
        friction = parameters[4];
        restitution = parameters[5];
        materials_ = std::move(materials);
        templates_ = std::move(templates);
        throw;
    }
}

void BodyTemplateDatabase::read_settings(const XMLNode& root) {
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& element = **it;
        const idstring kind = element.name_id();
        if (kind == interned<"havok">()) {
            set_parameter(*this, element);
        } else if (kind == interned<"material">()) {
            PhysicsMaterial material;
            element.read_string(material.name, interned<"name">());
            // A body's mass is its volume times its material's density: a
            // density that is no weight, or one that overflows a body's
            // mass, is a mistake of the file ("none" is there for bodies
            // whose mass comes from their "mass" alone).
            const std::string* density = element.find_parameter(interned<"density">(), nullptr);
            if (density == nullptr) {
                // A misspelt "density" is the likely cause: say the word written.
                std::string near;
                for (const auto& [parameter, text] : element.parameters()) {
                    if (near.empty() && !nearest_name(parameter.text(), {"density"}).empty())
                        near = " (" + parameter.text() + "=" + quoted(text) + ": did you mean density?)";
                }
                fail_at(element, "Material " + material.name + " has no density" + near);
            }
            if (!in_range(*density, 0.0, largest_density, false, material.density)) {
                fail_at(element, "Material " + material.name + ": density " + quoted(*density) +
                                     " is not a number above 0 and at most " +
                                     format_general(largest_density, 9) +
                                     " (kilograms a cubic metre); the material \"none\" weighs nothing");
            }
            // Files may name a preset ("default") again: that entry is kept but
            // never found, so the preset's density stays. Only the file's own
            // names must be unique.
            for (std::size_t i = preset_material_count; i < materials_.size(); ++i) {
                if (materials_[i].name == material.name) fail_at(element, "Material " + material.name + " is named twice");
            }
            materials_.push_back(std::move(material));
        } else if (kind == interned<"body_templates">()) {
            for (auto t = element.children_begin(XMLNode::element); t != element.children_end(); ++t) {
                const XMLNode& node = **t;
                if (node.name_id() != interned<"template">()) continue;
                idstring name;
                node.read_id(name, interned<"name">());
                if (templates_.contains(name)) fail_at(node, "Template " + name.text() + " is named twice");
                BodyTemplate record;
                const XMLNode* reading = &node;
                try {
                    record.read(node);
                    for (auto c = node.children_begin(XMLNode::element); c != node.children_end(); ++c) {
                        reading = *c;
                        record.read(**c);
                    }
                } catch (const ErrorWithCStack& error) {
                    fail_at(*reading, error.what());
                }
                templates_.emplace(name, record);
            }
        }
    }
}

const BodyTemplate* BodyTemplateDatabase::find_template(idstring name) const {
    const auto found = templates_.find(name);
    return found != templates_.end() ? &found->second : nullptr;
}

std::int32_t BodyTemplateDatabase::material_index(const std::string& name) const {
    for (std::size_t i = 0; i < materials_.size(); ++i) {
        if (materials_[i].name == name) return static_cast<std::int32_t>(i);
    }
    return 1;
}

std::int32_t BodyTemplateDatabase::material_named_by(const XMLNode& node) const {
    const std::string& name = node.parameter("material");
    for (std::size_t i = 0; i < materials_.size(); ++i) {
        if (materials_[i].name == name) return static_cast<std::int32_t>(i);
    }
    std::vector<std::string_view> known;
    for (const PhysicsMaterial& material : materials_) known.push_back(material.name);
    warn_data_value("BodyTemplate", node, interned<"material">(),
                    "names no physics material; \"default\" is taken", known);
    return 1;
}

float BodyTemplateDatabase::material_density(std::int32_t index) const {
    return materials_[static_cast<std::size_t>(index)].density;
}

void BodyTemplateDatabase::add_material(const std::string& name, float density) {
    materials_.push_back({name, density});
}

std::int32_t BodyTemplateDatabase::ray_type_index(idstring name) {
    for (std::size_t i = 0; i < ray_types_.size(); ++i) {
        if (ray_types_[i] == name) return static_cast<std::int32_t>(i);
    }
    ray_types_.push_back(name);
    return static_cast<std::int32_t>(ray_types_.size() - 1);
}

std::uint32_t BodyTemplateDatabase::parse_group_mask(const std::string& text) {
    if (text == "all") return 0xffffffffu;
    std::vector<std::string> pieces;
    split_string(pieces, text, " ", false);
    std::uint32_t mask = 0;
    for (const std::string& piece : pieces) mask |= ray_type_bit(ray_type_index(idstring(piece)));
    return mask;
}

void BodyTemplateDatabase::parse_group_filter(const std::string& text, std::uint32_t& include,
                                              std::uint32_t& exclude) {
    include = 0;
    exclude = 0;
    if (text == "all") {
        include = 0xffffffffu;
        return;
    }
    std::vector<std::string> pieces;
    split_string(pieces, text, " ", false);
    for (std::string piece : pieces) {
        if (!piece.empty() && piece[0] == '+') piece.erase(0, 1);
        if (!piece.empty() && piece[0] == '-') {
            exclude |= ray_type_bit(ray_type_index(idstring(piece.substr(1))));
        } else {
            include |= ray_type_bit(ray_type_index(idstring(piece)));
        }
    }
}

}  // namespace kvr
