// Reading physics-effect files into definitions.
#include <string>

#include "effects/physical/physics_effects.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "utility/system/error.h"
#include "xml/data_mistakes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr::physics_effects {

using script::interned;

namespace {

constexpr std::string_view component = "PhysicsEffects";

const std::string* attribute(const XMLNode& node, idstring name) { return node.find_parameter(name, nullptr); }

}  // namespace

// --- The loader.

void EffectLoader::compile(const XMLNode& node, idstring name, const char* fallback, Formula& formula) {
    const std::string* text = attribute(node, name);
    formula.given = text != nullptr;
    if (text == nullptr && fallback == nullptr) return;
    try {
        context_.expression.compile(text != nullptr ? std::string_view(*text) : std::string_view(fallback),
                                    node.source_file(), node.line(), formula.program);
        context_.note_reads(formula.program);
    } catch (const ErrorWithCStack& error) {
        // The rest of the file still loads; the formula gives zero.
        script::warn(component, error.what(), node.location_text());
    }
}

const Action* EffectLoader::action(idstring name) const {
    const auto found = actions_by_name_.find(name);
    return found != actions_by_name_.end() ? found->second : nullptr;
}

const Shape* EffectLoader::shape(idstring name) const {
    const auto found = shapes_by_name_.find(name);
    return found != shapes_by_name_.end() ? found->second : nullptr;
}

void EffectLoader::load_file(const std::string& path) {
    actions_by_name_.clear();
    shapes_by_name_.clear();
    XMLParser document;
    // The parser's reason, with the file and line, is said.
    std::string reason;
    if (!XMLFileReader::try_load(document, path, &reason)) {
        script::warn("PhysicsEffects", "Cannot read the physics effect file " + path + ": " + reason +
                                           "; none of its effects is made");
        return;
    }
    const XMLNode& root = document.root;
    const XMLReadCheck check("PhysicsEffects");
    for (auto it = root.children_begin(XMLNode::element); it != root.children_end(); ++it) {
        const XMLNode& element = **it;
        if (auto action = create_action(element, *this)) {
            actions_by_name_[action->name] = action.get();
            definitions_.actions.push_back(std::move(action));
        } else if (auto shape = create_shape(element, *this)) {
            shapes_by_name_[shape->name] = shape.get();
            definitions_.shapes.push_back(std::move(shape));
        } else if (element.name_id() == interned<"effect">()) {
            auto effect = std::make_unique<Effect>();
            if (!effect->load(element, *this)) continue;
            // A later effect of the same name takes the name, and is said;
            // the earlier keeps its index.
            if (!effect->name.empty() && definitions_.effects_by_name.contains(effect->name))
                warn_data_value(component, element, interned<"name">(),
                                "names a physics effect a second time; this later one takes the name");
            definitions_.effect_index_by_name[effect->name] = static_cast<std::int32_t>(definitions_.effects.size());
            definitions_.effects_by_name[effect->name] = effect.get();
            definitions_.effects.push_back(std::move(effect));
        }
    }
    check.report(root);
}

// --- Definitions.

bool Base::load(const XMLNode& node, EffectLoader&) {
    name = node.parameter_id(interned<"name">(), idstring());
    return true;
}

bool Action::load(const XMLNode& node, EffectLoader& loader) {
    Base::load(node, loader);
    loader.compile(node, interned<"share">(), nullptr, share);
    return true;
}

bool ForceAction::load(const XMLNode& node, EffectLoader& loader) {
    Action::load(node, loader);
    loader.compile(node, interned<"force">(), nullptr, force);
    loader.compile(node, interned<"at">(), nullptr, at);
    return true;
}

bool PushAction::load(const XMLNode& node, EffectLoader& loader) {
    Action::load(node, loader);
    loader.compile(node, interned<"velocity">(), "0", velocity);
    loader.compile(node, interned<"mass">(), "1", mass);
    loader.compile(node, interned<"delay">(), "0", delay);
    loader.compile(node, interned<"at">(), nullptr, at);
    const std::string* text = attribute(node, interned<"delay">());
    delay_given = text != nullptr && *text != "0";
    return true;
}

bool AccelerationAction::load(const XMLNode& node, EffectLoader& loader) {
    Action::load(node, loader);
    loader.compile(node, interned<"acceleration">(), nullptr, acceleration);
    loader.compile(node, interned<"at">(), nullptr, at);
    return true;
}

bool RotAccelerationAction::load(const XMLNode& node, EffectLoader& loader) {
    Action::load(node, loader);
    loader.compile(node, interned<"acceleration">(), nullptr, acceleration);
    return true;
}

bool DampAction::load(const XMLNode& node, EffectLoader& loader) {
    Action::load(node, loader);
    loader.compile(node, interned<"time">(), "1", time);
    loader.compile(node, interned<"velocity">(), nullptr, velocity);
    loader.compile(node, interned<"position">(), nullptr, position);
    loader.compile(node, interned<"angular_velocity">(), nullptr, angular_velocity);
    loader.compile(node, interned<"up">(), nullptr, up);
    loader.compile(node, interned<"forward">(), nullptr, forward);
    loader.compile(node, interned<"line">(), nullptr, line);
    loader.compile(node, interned<"plane">(), nullptr, plane);
    loader.compile(node, interned<"max_acceleration">(), "2000", max_acceleration);
    loader.compile(node, interned<"at">(), nullptr, at);
    return true;
}

bool WaterAction::load(const XMLNode& node, EffectLoader& loader) {
    Action::load(node, loader);
    loader.compile(node, interned<"level">(), "200", level);
    loader.compile(node, interned<"density">(), "1000", density);
    loader.compile(node, interned<"gravity">(), "vector(0,0,-9.82)", gravity);
    loader.compile(node, interned<"velocity">(), "0", velocity);
    loader.compile(node, interned<"velocity_damp">(), "1", velocity_damp);
    loader.compile(node, interned<"rotation_damp">(), "1", rotation_damp);
    loader.compile(node, interned<"normal">(), "Z", normal);
    surface = node.parameter_id(interned<"surface">(), idstring());
    return true;
}

bool Shape::load(const XMLNode& node, EffectLoader& loader) {
    Base::load(node, loader);
    const std::string* text = attribute(node, interned<"slots">());
    slots = text != nullptr ? SlotMask::parse(*text, SlotMask::all()) : SlotMask::all();
    return true;
}

bool SphereShape::load(const XMLNode& node, EffectLoader& loader) {
    Shape::load(node, loader);
    loader.compile(node, interned<"radius">(), "100", radius);
    return true;
}

bool ConeShape::load(const XMLNode& node, EffectLoader& loader) {
    Shape::load(node, loader);
    loader.compile(node, interned<"dir">(), "vector(0,0,1)", dir);
    loader.compile(node, interned<"length">(), "100", length);
    loader.compile(node, interned<"radius">(), "100", radius);
    return true;
}

bool CylinderShape::load(const XMLNode& node, EffectLoader& loader) {
    Shape::load(node, loader);
    loader.compile(node, interned<"dir">(), "vector(0,0,1)", dir);
    loader.compile(node, interned<"length">(), "100", length);
    loader.compile(node, interned<"radius">(), "100", radius);
    return true;
}

bool WaterSurfaceShape::load(const XMLNode& node, EffectLoader& loader) {
    Shape::load(node, loader);
    surface = node.parameter_id(interned<"surface">(), idstring());
    return true;
}

bool AppliedAction::load(const XMLNode& node, EffectLoader& loader) {
    // Its own name is never read.
    const idstring wanted = node.parameter_id(interned<"action">(), idstring());
    action = loader.action(wanted);
    loader.compile(node, interned<"duration">(), "0", duration);
    loader.compile(node, interned<"at">(), "0", at);
    if (action == nullptr) {
        script::warn(component,
                     "No action \"" + wanted.text() + "\" defined before this " + node.name() + "; it is left out",
                     node.location_text());
    }
    return action != nullptr;
}

bool BodyAction::load(const XMLNode& node, EffectLoader& loader) {
    const bool found = AppliedAction::load(node, loader);
    body = node.parameter_id(interned<"body">(), idstring());
    return found;
}

bool WorldAction::load(const XMLNode& node, EffectLoader& loader) {
    const bool found = AppliedAction::load(node, loader);
    const idstring wanted = node.parameter_id(interned<"shape">(), idstring());
    shape = loader.shape(wanted);
    source = node.parameter_id(interned<"source">(), idstring());
    node.read_float(culling_distance, interned<"culling_distance">());
    node.read_bool(freeze_on_cull, interned<"freeze_on_cull">());
    if (found && shape == nullptr) {
        script::warn(component, "No shape \"" + wanted.text() + "\" defined before this world; it is left out",
                     node.location_text());
    }
    return found && shape != nullptr;
}

bool Effect::load(const XMLNode& node, EffectLoader& loader) {
    Base::load(node, loader);
    loader.compile(node, interned<"duration">(), "0", duration);
    for (auto it = node.children_begin(XMLNode::element); it != node.children_end(); ++it) {
        const XMLNode& child = **it;
        std::unique_ptr<AppliedAction> applied;
        if (child.name_id() == interned<"unit">()) applied = std::make_unique<UnitAction>();
        else if (child.name_id() == interned<"body">()) applied = std::make_unique<BodyAction>();
        else if (child.name_id() == interned<"world">()) applied = std::make_unique<WorldAction>();
        else continue;
        if (applied->load(child, loader)) applied_actions.push_back(std::move(applied));
    }
    return true;
}

void Effect::set_default_parameter(std::size_t index, const ParameterValue& value) {
    // As a running effect's: only the five that have a variable are kept.
    if (index >= static_cast<std::size_t>(parameter_variable_count)) return;
    if (index >= default_parameters.size()) default_parameters.resize(index + 1);
    default_parameters[index] = value;
}

std::unique_ptr<Action> create_action(const XMLNode& node, EffectLoader& loader) {
    const idstring kind = node.name_id();
    std::unique_ptr<Action> action;
    if (kind == interned<"force">()) action = std::make_unique<ForceAction>();
    else if (kind == interned<"push">()) action = std::make_unique<PushAction>();
    else if (kind == interned<"accelerate">()) action = std::make_unique<AccelerationAction>();
    else if (kind == interned<"rot_accelerate">()) action = std::make_unique<RotAccelerationAction>();
    else if (kind == interned<"damp">()) action = std::make_unique<DampAction>();
    else if (kind == interned<"water">()) action = std::make_unique<WaterAction>();
    if (action == nullptr || !action->load(node, loader)) return nullptr;
    return action;
}

std::unique_ptr<Shape> create_shape(const XMLNode& node, EffectLoader& loader) {
    const idstring kind = node.name_id();
    std::unique_ptr<Shape> shape;
    if (kind == interned<"sphere">()) shape = std::make_unique<SphereShape>();
    else if (kind == interned<"cone">()) shape = std::make_unique<ConeShape>();
    else if (kind == interned<"cylinder">()) shape = std::make_unique<CylinderShape>();
    else if (kind == interned<"bounding_volume">()) shape = std::make_unique<BoundingVolumeShape>();
    else if (kind == interned<"water_shape">()) shape = std::make_unique<WaterSurfaceShape>();
    if (shape == nullptr || !shape->load(node, loader)) return nullptr;
    return shape;
}

}  // namespace kvr::physics_effects
