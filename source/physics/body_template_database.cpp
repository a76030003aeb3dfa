#include "physics/body_template_database.h"

#include <utility>

#include "script/interned_name.h"
#include "utility/files/path.h"
#include "utility/system/error.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace kvr {

namespace {

using script::idstring;
using script::interned;

[[noreturn]] void fail_at(const XMLNode& node, const std::string& text) {
    throw ErrorWithCStack("[BodyTemplateDatabase] " + node.location_text() + ": " + text);
}

void set_parameter(BodyTemplateDatabase& base, const XMLNode& element) {
    std::string parameter;
    element.read_string(parameter, interned<"parameter">());
    float* target = parameter == "collision_tolerance" ? &base.collision_tolerance
                    : parameter == "collision_radius"  ? &base.collision_radius
                    : parameter == "linear_damping"    ? &base.linear_damping
                    : parameter == "angular_damping"   ? &base.angular_damping
                    : parameter == "friction"          ? &base.friction
                    : parameter == "restitution"       ? &base.restitution
                                                       : nullptr;
    if (target != nullptr) element.read_float(*target, interned<"value">());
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
    try {
        read_settings(document.root);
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
            element.read_float(material.density, interned<"density">());
            element.read_string(material.name, interned<"name">());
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
