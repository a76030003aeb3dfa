#include "render/surfaces/decals/decal_manager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "render/render_device.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/math/random.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

// A random roll over a full turn: 2 pi / 32767 a step.
constexpr float roll_per_step = 0.00019175345f;

// The rotation of a unit spawned at a decal: z against the projection,
// x and y at a random roll about it.
GQuat decal_unit_rotation(const Vector3& direction) {
    const Vector3 z = Vector3{} - direction;
    Vector3 side = z;
    if (std::fabs(side.x) < 0.01f) {
        side.x = 1.0f;
    } else if (std::fabs(side.y) < 0.01f) {
        side.y = 1.0f;
    } else {
        side.x = 0.0f;
    }
    side = (side - z * Vector3::dot(side, z)).normalized();
    const float roll = static_cast<float>(random_draw()) * roll_per_step;
    const Vector3 x = side * std::cos(roll) + Vector3::cross(z, side) * std::sin(roll);
    const Vector3 y = Vector3::cross(z, x);
    Matrix4 rows;
    const Vector3 axes[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        rows.m[r][0] = axes[r].x;
        rows.m[r][1] = axes[r].y;
        rows.m[r][2] = axes[r].z;
    }
    GQuat rotation;
    rotation.set_from_matrix(rows);
    return rotation;
}

}  // namespace

float DecalType::project(Object3D* attach, const Vector3& position, const Vector3& direction, const Vector3& tangent,
                         const Vector3& normal, TriangleProducer& triangles) {
    (void)normal;  // the rules already used it
    DecalVariation& variation =
        variations[static_cast<std::size_t>(random_draw()) % variations.size()];
    DecalProjector& projector = variation.projector;
    projector.aim(attach, position, direction, tangent);
    projector.next = producer.get();
    const DecalBox box = projector.bounds();
    const bool room = producer->may_place(position);
    producer->begin_decal(attach, variation.appearance, position);
    triangles.produce(box, projector);
    if (!room || (projector.must_fit && projector.fit_flags != DecalProjector::all_corners_fit)) {
        producer->cancel_decal();
        return projector.nearest_distance;
    }
    const std::int32_t placed = producer->end_decal();
    const float distance = projector.nearest_distance;
    // The decal's bookkeeping is done before the unit comes: making it runs
    // its scripts, which may place a decal of this type with this projector,
    // and the alpha entries must follow the decals' order.
    if (variation.alpha_level && alpha_level_producer != nullptr) {
        alpha_level_producer->add_decal(3 * placed, variation.appearance.sustain + variation.appearance.release,
                                        variation.alpha_start, variation.alpha_fadein, variation.alpha_threshold);
    }
    DecalManager& manager = DecalManager::instance();
    manager.activate(*this);
    if (!unit.empty() && manager.hooks.spawn_unit) {
        manager.hooks.spawn_unit(unit, position, decal_unit_rotation(direction));
    }
    return distance;
}

DecalManager& DecalManager::instance() {
    // Never destroyed: decal types may go while statics are torn down.
    static DecalManager* manager = new DecalManager;
    return *manager;
}

DecalManager::~DecalManager() { clear_definitions(); }

void DecalManager::load_file(const std::string& file) {
    XMLParser document;
    // Why a file cannot be read comes with the error.
    const ScopedFlagRestore rethrow(xml_rethrow_enabled(), &set_xml_rethrow);
    set_xml_rethrow(true);
    try {
        if (!document.load_file(file)) return;
    } catch (const std::exception& error) {
        // An unreadable file loads nothing, and is said: otherwise only its
        // decals that never come would tell.
        script::warn("DecalManager", std::string(error.what()) + "; no decal type or rule is read from it");
        return;
    }
    const XMLReadCheck check("DecalManager");
    load(document.root);
    check.report(document.root);
}

void DecalManager::load(const XMLNode& root) {
    // Where each name was given: a later one of the name replaces the
    // earlier, as it always has, and is said.
    std::map<idstring, std::string> type_places;
    std::map<idstring, std::string> material_places;
    const auto said_again = [](std::map<idstring, std::string>& places, idstring name, const XMLNode& element,
                               std::string_view kind) {
        const auto [first, fresh] = places.try_emplace(name, element.location_text());
        if (fresh) return;
        warn_named_twice("DecalManager", element, interned<"name">(), kind, first->second,
                         "this later one replaces it");
        first->second = element.location_text();
    };
    for (auto child = root.children_begin(XMLNode::element); child != root.children_end(); ++child) {
        if (child->name_id() == interned<"decal_type">()) {
            auto type = std::make_unique<DecalType>();
            type->on_destroy = [this](DecalType& going) { deactivate(going); };
            type->load(**child, &root, max_size_);
            said_again(type_places, type->name, **child, "decal type");
            types_[type->name] = std::move(type);
        } else if (child->name_id() == interned<"material">()) {
            DecalMaterial material;
            material.load(**child);
            said_again(material_places, material.name, **child, "decal material");
            materials_[material.name] = std::move(material);
        }
    }
    // A rule's decal type, looked up only when a decal is placed, is said
    // now, where it is written: a misspelt one would place nothing, in silence.
    std::vector<std::string_view> known;
    for (const auto& [name, type] : types_) known.push_back(name.text());
    const auto check_rule = [&](const XMLNode& rule) {
        const std::string* type = rule.find_parameter(interned<"decal_type">(), nullptr);
        if (type == nullptr || type->empty() || types_.count(idstring(*type)) != 0) return;
        warn_data_value("DecalManager", rule, interned<"decal_type">(),
                        "names no decal type; the rule places nothing", known);
    };
    for (auto material = root.children_begin(XMLNode::element); material != root.children_end(); ++material) {
        if (material->name_id() != interned<"material">()) continue;
        for (auto effect = material->children_begin(XMLNode::element); effect != material->children_end();
             ++effect) {
            if (effect->name_id() != interned<"effect">()) continue;
            check_rule(**effect);
            for (auto rule = effect->children_begin(XMLNode::element); rule != effect->children_end(); ++rule)
                check_rule(**rule);
        }
    }
}

void DecalManager::clear_definitions() {
    types_.clear();
    materials_.clear();
    max_size_.clear();
    active_set_.clear();
    active_list_.clear();
}

// The level's surface may be placing a decal whose unit's scripts change the
// level: the old one is freed at the next safe point.
void DecalManager::set_world_surface(std::unique_ptr<DecalSurfaceBase> surface) {
    script::dispose(std::move(world_surface_));
    world_surface_ = std::move(surface);
}

void DecalManager::unload() {
    for (DecalType* type : active_list_) type->producer->clear();
    script::dispose(std::move(world_surface_));
}

void DecalManager::update() {
    const std::vector<DecalType*> active = active_list_;
    for (DecalType* type : active) {
        type->producer->apply_animation();
        if (type->alpha_level_producer != nullptr) type->alpha_level_producer->update();
        if (!type->producer->has_decals()) deactivate(*type);
    }
}

void DecalManager::render_decals(RenderDevice* device) {
    // A decal's effect may spawn a unit whose scripts place decals, and a
    // type activated then joins the list: the walk takes a copy (types go
    // only at the decals' stop), and the new type is drawn next time.
    const std::vector<DecalType*> active = active_list_;
    for (DecalType* type : active) type->producer->render(device);
}

void DecalManager::clear_decals() {
    for (DecalType* type : active_list_) type->producer->clear();
}

void DecalManager::activate(DecalType& type) {
    if (!active_set_.insert(&type).second) return;
    const auto later = std::find_if(active_list_.begin(), active_list_.end(),
                                    [&type](const DecalType* other) { return other->index > type.index; });
    active_list_.insert(later, &type);
}

void DecalManager::deactivate(DecalType& type) {
    if (active_set_.erase(&type) == 0) return;
    active_list_.erase(std::find(active_list_.begin(), active_list_.end(), &type));
}

DecalType* DecalManager::find_type(idstring name) const {
    const auto found = types_.find(name);
    return found != types_.end() ? found->second.get() : nullptr;
}

DecalMaterial* DecalManager::find_material(idstring name) {
    const auto found = materials_.find(name);
    return found != materials_.end() ? &found->second : nullptr;
}

bool DecalManager::knows_decal(idstring name, std::string& hint) const {
    if (types_.contains(name)) return true;
    std::vector<std::string_view> known;
    for (const auto& [type, unused] : types_) known.push_back(type.text());
    for (const auto& [material_name, material] : materials_) {
        if (material.rules.contains(name)) return true;
        for (const auto& [effect, rules] : material.rules) known.push_back(effect.text());
    }
    hint = did_you_mean(name.text(), known);
    return false;
}

bool DecalManager::knows_material(idstring name, std::string& hint) const {
    if (materials_.empty() || materials_.contains(name)) return true;
    std::vector<std::string_view> known;
    for (const auto& [material_name, material] : materials_) known.push_back(material_name.text());
    hint = did_you_mean(name.text(), known);
    return false;
}

float DecalManager::max_size(idstring name) const {
    const auto found = max_size_.find(name);
    return found != max_size_.end() ? found->second : 0.0f;
}

const std::vector<DecalType*>& DecalManager::find_decal_types(idstring effect, idstring material,
                                                              const Vector3& direction, const Vector3& normal) {
    found_.clear();
    DecalMaterial* rules = find_material(material);
    if (rules == nullptr) {
        if (DecalType* type = find_type(effect)) found_.push_back(type);
        return found_;
    }
    const std::vector<DecalRule> matching = rules->matching_rules(effect, direction, normal);
    for (const DecalRule& rule : matching) {
        if (rule.decal_type.empty()) continue;
        if (DecalType* type = find_type(rule.decal_type)) found_.push_back(type);
    }
    return found_;
}

idstring DecalManager::redirect_of(const DecalSurfaceHit& hit, idstring effect, const Vector3& direction,
                                   const Vector3& normal) {
    if (!hit.hit()) return {};
    DecalMaterial* material = find_material(hit.material);
    if (material == nullptr) return {};
    for (const DecalRule& rule : material->matching_rules(effect, direction, normal)) {
        if (!rule.redirect.empty()) return rule.redirect;
    }
    return {};
}

idstring DecalManager::project_decal(idstring type, const Vector3& position, const Vector3& direction,
                                     const Vector3& tangent, const Vector3& normal, std::uint64_t slots) {
    DecalSurfaceHit hit;
    if (world_surface_ != nullptr) world_surface_->project(type, position, direction, tangent, normal, hit);
    const float radius = max_size_[type] * 0.5f;
    if (hooks.unit_surfaces_in_sphere) {
        hooks.unit_surfaces_in_sphere(position, radius, slots, [&](DecalSurfaceBase& surface) {
            surface.project(type, position, direction, tangent, normal, hit);
        });
    }
    return redirect_of(hit, type, direction, normal);
}

idstring DecalManager::pick_decal_effect(idstring effect, const std::vector<DecalSurfaceBase*>* unit_surfaces,
                                         const Vector3& from, const Vector3& to, std::uint64_t slots) {
    DecalSurfaceHit hit;
    if (unit_surfaces != nullptr) {
        for (DecalSurfaceBase* surface : *unit_surfaces) surface->pick(effect, from, to, hit);
    } else if (!hooks.surfaces_of_unit_hit ||
               !hooks.surfaces_of_unit_hit(from, to, slots,
                                           [&](DecalSurfaceBase& surface) { surface.pick(effect, from, to, hit); })) {
        return {};
    }
    return redirect_of(hit, effect, (to - from).normalized(), (from - to).normalized());
}

}  // namespace kvr
