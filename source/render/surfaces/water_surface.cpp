#include "render/surfaces/water_surface.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "render/image_cache.h"
#include "render/model/model.h"
#include "render/surfaces/water_state.h"
#include "render/surfaces/water_surface_model.h"
#include "script/script_warning.h"
#include "utility/objects/clone_mapping.h"
#include "utility/system/error.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"
#include "xml/xml_read_check.h"

namespace kvr {

namespace {

namespace water_xml {

const script::idstring name("name");
const script::idstring default_state("default_state");
const script::idstring water_depth("water_depth");
const script::idstring state("state");
const script::idstring time("time");
const script::idstring model("model");
const script::idstring material("material");

}  // namespace water_xml

// The usages of the streams a state gives the surface models.
constexpr std::int32_t angle_usage = 25;
constexpr std::int32_t flow_usage = 26;
constexpr std::int32_t direction_usage = 27;

}  // namespace

WaterSurface::WaterSurface(const SearchPath* image_source)
    : image_cache_(std::make_shared<ImageCache>(image_source)), lowest_level_(FLT_MAX) {
    reset_bounds();
}

WaterSurface::WaterSurface(const WaterSurface& other)
    : Class(other),
      states_(other.states_),
      current_state_(other.current_state_),
      current_state_name_(other.current_state_name_),
      image_cache_(other.image_cache_),
      surface_models_(other.surface_models_),
      water_depth_(other.water_depth_),
      lowest_level_(other.lowest_level_),
      loaded_water_depth_(other.loaded_water_depth_),
      default_state_name_(other.default_state_name_),
      physics_enabled_(other.physics_enabled_) {
    reset_bounds();
}

WaterSurface::~WaterSurface() {
    // The models go on without this surface's parameters. A clone's models
    // go with it, in any order: it leaves them alone.
    if (current_state_ != nullptr && !owned_.empty()) {
        for (SurfaceModel* surface : surface_models_)
            surface->model().remove_custom_sp(&current_state_->parameters(), script::idstring());
    }
    // Surface models take their producers off the models first.
    owned_.clear();
}

void WaterSurface::reset_bounds() {
    bounds_max_ = {-1.0f, -1.0f, -1.0f};
    bounds_min_ = {1.0f, 1.0f, 1.0f};
}

bool WaterSurface::load(const XMLNode& element, Object3DLookupBase& lookup) {
    namespace x = water_xml;
    if (!element.has_parameter_id(x::default_state)) return false;
    const script::idstring children[] = {x::state, x::model};
    XMLReadCheck::know_children(element.name_id(), children);
    script::idstring first_state;  // in the file's order
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        script::idstring name;
        if (child.name_id() == x::state) {
            float time_scale = 1.0f;
            if (!child.read_id(name, x::name) || !child.has_parameter_id(x::time)) continue;
            if (states_.count(name) != 0) {
                warn_data_place("WaterSurface", data_element_place(child),
                                "is named twice; the first is kept");
                child.mark_tree_read();
                continue;
            }
            // A time that is no finite number leaves the keys' own times.
            read_finite_float(child, time_scale, x::time, "WaterSurface");
            auto state = std::make_unique<State>(*this);
            state->load(child, time_scale);
            states_.emplace(name, state.get());
            if (first_state.empty()) first_state = name;
            owned_.push_back(std::move(state));
        } else if (child.name_id() == x::model) {
            std::string material;
            if (!child.read_id(name, x::name) || !child.read_string(material, x::material)) continue;
            auto* model = kind_cast<Model>(lookup.lookup(name));
            if (model == nullptr) {
                warn_data_value("WaterSurface", child, x::name,
                                "names no model; the water has no surface there");
                continue;
            }
            auto surface = std::make_unique<SurfaceModel>(*model, std::move(material));
            surface_models_.push_back(surface.get());
            lowest_level_ = std::min(lowest_level_, model->world_position().z);
            owned_.push_back(std::move(surface));
        }
    }
    loaded_water_depth_ = 100.0f;
    read_finite_float(element, loaded_water_depth_, x::water_depth, "WaterSurface");
    water_depth_ = loaded_water_depth_;
    default_state_name_ = element.parameter_id(x::default_state, script::idstring());
    if (states_.count(default_state_name_) == 0) {
        std::vector<std::string_view> known;
        for (const auto& [state, made] : states_) known.push_back(state.text());
        // Said once: a scene model's surfaces load again at every spawn.
        // With no state, a misspelt <state> is said by the read check.
        if (first_state.empty()) {
            warn_data_value_once("WaterSurface", element, x::default_state,
                                 "names no state, and there is none; the water surface is left out");
            return false;
        }
        warn_data_value_once(
            "WaterSurface", element, x::default_state,
            "names no state; the first, \"" + std::string(first_state.text()) + "\", is the default", known);
        default_state_name_ = first_state;
    }
    set_state(default_state_name_);
    return true;
}

void WaterSurface::set_state(script::idstring name) {
    const auto found = states_.find(name);
    if (found == states_.end()) {
        if (current_state_ == nullptr) throw ErrorWithCStack("[WaterSurface] Failed setting new water state!");
        return;
    }
    if (current_state_ != nullptr) {
        for (SurfaceModel* surface : surface_models_)
            surface->model().remove_custom_sp(&current_state_->parameters(), script::idstring());
    }
    current_state_ = found->second;
    current_state_name_ = name;
    State& state = *current_state_;
    for (SurfaceModel* surface : surface_models_) {
        TextureSampleGP& producer = surface->sample_gp();
        producer.clear_layers();
        if (const CachedImage* angles = state.angle_map())
            producer.add_colour_layer(angle_usage, state.angle_map_channel(), *angles);
        if (const CachedImage* flow = state.flow_map()) {
            producer.add_colour_layer(flow_usage, state.flow_map_channel(), *flow);
            producer.add_direction_layers(direction_usage, TextureSampleGP::lift_scale, state.flow_map_channel(),
                                          *flow);
        }
        surface->model().add_custom_sp(&state.parameters(), script::idstring());
    }
}

void WaterSurface::reset_to_default_state() {
    water_depth_ = loaded_water_depth_;
    set_state(default_state_name_);
}

void WaterSurface::apply_animation() {
    if (current_state_ != nullptr) current_state_->update();
    reset_bounds();
    for (SurfaceModel* surface : surface_models_) {
        surface->update_inverse_transform();
        const Model& model = surface->model();
        const BoundingVolume& box = model.bounding_volume();
        for (int k = 0; k < 8; ++k) {
            const Vector3 corner = Vector3::transform(box.corner(k), model.world_transform());
            if (bounds_empty()) {
                bounds_min_ = bounds_max_ = corner;
                continue;
            }
            bounds_min_ = {std::min(bounds_min_.x, corner.x), std::min(bounds_min_.y, corner.y),
                           std::min(bounds_min_.z, corner.z)};
            bounds_max_ = {std::max(bounds_max_.x, corner.x), std::max(bounds_max_.y, corner.y),
                           std::max(bounds_max_.z, corner.z)};
        }
    }
    bounds_min_.z = lowest_level_ - water_depth_;
    if (current_state_ != nullptr) {
        const Vector3& amplitudes = current_state_->wave_amplitudes();
        bounds_max_.z += current_state_->level_change_height() + amplitudes.x + amplitudes.y + amplitudes.z;
    }
}

void WaterSurface::update_surface_level() {
    lowest_level_ = FLT_MAX;
    for (SurfaceModel* surface : surface_models_)
        lowest_level_ = std::min(lowest_level_, surface->model().world_position().z);
}

// ---- Cloning ----

void WaterSurface::add_clone_dependencies(CloneSet& set) {
    Animatable::add_clone_dependencies(set);
    for (SurfaceModel* surface : surface_models_) set.add(surface);
    for (const auto& [name, state] : states_) set.add(state);
}

Clonable* WaterSurface::clone() const { return new WaterSurface(*this); }

void WaterSurface::patch_references(CloneMapping& mapping) {
    Animatable::patch_references(mapping);
    for (SurfaceModel*& surface : surface_models_) surface = mapping.map_reference(surface);
    for (auto& [name, state] : states_) state = mapping.map_reference(state);
    current_state_ = mapping.map_reference(current_state_);
}

void WaterSurface::finish_clone() {
    // The copy starts as if no state were current on its models.
    current_state_ = nullptr;
    if (!current_state_name_.empty()) set_state(current_state_name_);
}

// ---- The current state's clock ----

namespace {

// A time or speed that is no number would stay in the clock for good: every
// later reading would be no number, and a level change, which no number
// ever comes before, would raise the water at once.
bool finite_clock_value(float value, std::string_view member) {
    if (std::isfinite(value)) return true;
    script::warn("WaterSurface", std::string(member) + ": " + std::to_string(value) +
                                     " is not a finite number; the clock is left as it was");
    return false;
}

}  // namespace

float WaterSurface::time() const { return current_state_ != nullptr ? current_state_->current_time() : 0.0f; }

void WaterSurface::set_time(float time) {
    if (current_state_ != nullptr && finite_clock_value(time, "time")) current_state_->set_time(time);
}

void WaterSurface::play(float speed) {
    if (current_state_ != nullptr && finite_clock_value(speed, "play")) current_state_->play(speed);
}

void WaterSurface::pause() {
    if (current_state_ != nullptr) current_state_->pause();
}

void WaterSurface::stop() {
    if (current_state_ != nullptr) current_state_->stop();
}

bool WaterSurface::is_playing() const { return current_state_ != nullptr && current_state_->is_playing(); }

void WaterSurface::reset() {
    if (current_state_ != nullptr) current_state_->reset();
}

}  // namespace kvr
