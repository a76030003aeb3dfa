#include "render/surfaces/water_state.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "animation/animation_clock.h"
#include "animation/controller_xml.h"
#include "render/image_cache.h"
#include "render/model/model.h"
#include "render/surfaces/water_surface_model.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "utility/objects/clone_mapping.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

namespace state_xml {

using script::idstring;
using script::interned;

const idstring level_change("level_change");
const idstring height("height");
const idstring time("time");
const idstring angle_map("angle_map");
const idstring flow_map("flow_map");
const idstring texture("texture");
const idstring uv_channel("uv_channel");
const idstring physics("physics");
const idstring mode("mode");
const idstring surface_level_change("surface_level_change");
// The curves in the order of the state's values.
const idstring curves[5] = {interned<"fade">(), interned<"fade_slope">(), interned<"wave_amplitudes">(),
                            interned<"wave_speeds">(), interned<"wave_frequencies">()};
const idstring modes[] = {interned<"disabled">(), interned<"static">(), interned<"calm">(),
                          interned<"aroused">(), idstring()};
constexpr WaterSurface::State::PhysicsMode mode_values[] = {
    WaterSurface::State::PhysicsMode::disabled, WaterSurface::State::PhysicsMode::static_water,
    WaterSurface::State::PhysicsMode::calm, WaterSurface::State::PhysicsMode::aroused};

}  // namespace state_xml

// The curve to evaluate last comes first in the values: frequencies,
// speeds, amplitudes, slopes, then fades.
constexpr int evaluation_order[5] = {4, 3, 2, 1, 0};

}  // namespace

// ---- Clock ----

float WaterSurface::State::Clock::peek() const {
    if (paused || timer == nullptr) return time;
    // A script's largest finite speed would carry the time past every
    // number; it stops at the largest one instead.
    // A timer set back (the game timer reset) passes as a pause, not as
    // time running back.
    const float step = std::max(timer->time() - last_timer_time, 0.0f);
    return std::clamp(time + step * speed, -FLT_MAX, FLT_MAX);
}

void WaterSurface::State::Clock::update() {
    time = peek();
    if (timer != nullptr) last_timer_time = timer->time();
}

// ---- Parameters ----

void WaterSurface::State::Parameters::declare_variables(CustomSPTable& table) {
    table.insert(state_xml::time, custom_kind::float_value, 0);
    table.insert(state_xml::surface_level_change, custom_kind::float_value, 1);
    for (int i = 0; i < 5; ++i) table.insert(state_xml::curves[i], custom_kind::vector, i);
}

float WaterSurface::State::Parameters::float_value(idstring name) {
    if (value_kind(name) != custom_kind::float_value) return 0.0f;
    return find_variable(name) == 0 ? owner_.time_ : owner_.surface_level_change_;
}

const Vector3& WaterSurface::State::Parameters::vector_value(idstring name) {
    if (value_kind(name) != custom_kind::vector) return Vector3::zero();
    return owner_.values_[static_cast<std::size_t>(find_variable(name))];
}

// ---- State ----

WaterSurface::State::State(WaterSurface& owner) : owner_(&owner), parameters_(*this) {
    if (const AnimationClock* animation = AnimationClock::default_clock()) clock_.timer = animation->timer;
    clock_.update();
    clock_.time = 0.0f;
}

WaterSurface::State::State(const State& other)
    : Clonable(other),
      curves_(other.curves_),
      level_change_height_(other.level_change_height_),
      level_change_time_(other.level_change_time_),
      level_change_applied_(other.level_change_applied_),
      angle_map_(other.angle_map_),
      angle_map_channel_(other.angle_map_channel_),
      flow_map_(other.flow_map_),
      flow_map_channel_(other.flow_map_channel_),
      clock_(other.clock_),
      values_(other.values_),
      surface_level_change_(other.surface_level_change_),
      time_(other.time_),
      owner_(other.owner_),
      physics_mode_(other.physics_mode_),
      parameters_(*this) {}

WaterSurface::State::~State() = default;

void WaterSurface::State::load(const XMLNode& element, float time_scale) {
    namespace x = state_xml;
    ImageCache& images = owner_->image_cache();
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        const script::idstring tag = child.name_id();
        if (tag == x::level_change) {
            read_finite_float(child, level_change_height_, x::height, "WaterSurface");
            read_finite_float(child, level_change_time_, x::time, "WaterSurface");
        } else if (tag == x::angle_map || tag == x::flow_map) {
            script::idstring texture;
            std::int32_t channel = 0;
            if (!child.read_id(texture, x::texture) || !child.read_int(channel, x::uv_channel)) continue;
            const CachedImage* image = images.get_image(texture, ImageCache::own_format);
            if (image == nullptr) {
                // Read here for the heights the physics feels, where no
                // checker board stands in: the state goes without it.
                warn_data_value_once(
                    "WaterSurface", child, x::texture,
                    "cannot be read (" + images.last_error() + "); the state goes without this map");
                continue;
            }
            (tag == x::angle_map ? angle_map_ : flow_map_) = image;
            (tag == x::angle_map ? angle_map_channel_ : flow_map_channel_) = channel;
        } else if (tag == x::physics) {
            child.read_enum(physics_mode_, x::mode, x::modes, x::mode_values);
        } else {
            for (std::size_t i = 0; i < 5; ++i) {
                if (tag != x::curves[i]) continue;
                owned_curves_.push_back(load_vector3_controller(child, time_scale));
                curves_[i] = owned_curves_.back().get();
            }
        }
    }
}

void WaterSurface::State::update() {
    // Taken in every update, so that a timer set back costs at most the
    // one update's time.
    clock_.update();
    const float t = clock_.time;
    time_ = t;
    if (t < level_change_time_) {
        surface_level_change_ = level_change_height_;
    } else if (!level_change_applied_) {
        for (SurfaceModel* surface : owner_->surface_models()) {
            Model& model = surface->model();
            Vector3 position = model.local_position();
            position.z += level_change_height_;
            model.set_local_position(position);
        }
        level_change_applied_ = true;
        surface_level_change_ = level_change_height_;
    } else {
        surface_level_change_ = 0.0f;
    }
    for (const int i : evaluation_order) {
        const auto at = static_cast<std::size_t>(i);
        values_[at] = Vector3::zero();
        if (curves_[at] != nullptr) curves_[at]->evaluate(t, &values_[at]);
    }
}

void WaterSurface::State::play(float speed) {
    clock_.update();
    clock_.paused = false;
    clock_.speed = speed;
}

void WaterSurface::State::pause() {
    clock_.update();
    clock_.paused = true;
}

void WaterSurface::State::stop() {
    clock_.update();
    clock_.paused = true;
    clock_.update();
    clock_.time = 0.0f;
}

void WaterSurface::State::set_time(float time) {
    clock_.update();
    clock_.time = time;
    if (time < level_change_time_) level_change_applied_ = false;
}

void WaterSurface::State::reset() {
    clock_.update();
    clock_.time = 0.0f;
    if (0.0f < level_change_time_) level_change_applied_ = false;
}

void WaterSurface::State::add_clone_dependencies(CloneSet& set) {
    set.add(owner_);
    for (Vector3Controller* curve : curves_) set.add(curve);
}

Clonable* WaterSurface::State::clone() const { return new State(*this); }

void WaterSurface::State::patch_references(CloneMapping& mapping) {
    owner_ = mapping.map_reference(owner_);
    for (Vector3Controller*& curve : curves_) curve = mapping.map_reference(curve);
}

}  // namespace kvr
