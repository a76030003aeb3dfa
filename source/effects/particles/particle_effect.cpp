#include "effects/particles/particle_effect.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "animation/step_bezier_controllers.h"
#include "animation/value_controllers.h"
#include "effects/effect_manager.h"
#include "effects/particles/particle_updaters.h"
#include "effects/particles/particle_visualizers.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "script/member_conversion.h"
#include "utility/text/number_reader.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr::EffectClasses {

using script::interned;

namespace {

// Particles moved and shown a stretch at a time: the stretch's particles
// and quads stay within the first-level cache.
constexpr std::size_t stretch_particles = 128;

}  // namespace

bool read_particle_range(const XMLNode& element, ParticleRange& range) {
    if (const std::string* text = element.find_parameter(interned<"range">(), nullptr)) {
        std::int32_t read[2] = {};
        std::size_t count = 0;
        if (read_int32_list(*text, read, 2, count) != NumberFault::none) {
            element.warn_unread(interned<"range">(), *text, "is not one or two whole numbers; it is ignored");
            range = {0, 0};
            return false;
        }
        const std::int32_t first = read[0];
        const std::int32_t end = count == 2 ? read[1] : first;
        range.first = first;
        range.end = first == end ? std::int64_t{first} + 1 : end;
        return true;
    }
    std::int32_t index = 0;
    if (element.read_int(index, interned<"index">())) {
        range = {index, std::int64_t{index} + 1};
        return true;
    }
    range = {0, 0};
    return false;
}

namespace {

// A selection that stays within count particles (an empty one does).
bool fits(const ParticleRange& range, std::int32_t count) {
    if (range.first == range.end) return true;
    return range.first >= 0 && range.first < range.end && range.end <= count;
}

// Why the particle effect is not made, said at the value or element that
// stopped it; the effect stays undefined.
void refuse(const DataPlace& place, const std::string& why) {
    warn_data_place("Effects", place, why + "; the particle effect is not made");
}

// A selection that does not fit the effect's particles is said at its element.
bool fits_said(const XMLNode& element, const ParticleRange& range, std::int32_t count) {
    if (fits(range, count)) return true;
    refuse(data_element_place(element), "selects particles " + std::to_string(range.first) + " to " +
                                            std::to_string(range.end - 1) + " of " + std::to_string(count) +
                                            " (num_particles)");
    return false;
}

}  // namespace

// --- The definition.

ParticleEffect::ParticleEffect(EffectManager& manager) : manager_(manager) {}

ParticleEffect::~ParticleEffect() {
    while (!running_.empty()) (*running_.begin())->release();
    pool_.clear();
}

std::unique_ptr<EffectProducer> ParticleEffect::parse(const XMLNode& element, EffectManager& manager) {
    auto effect = std::make_unique<ParticleEffect>(manager);
    ParticleEffect& e = *effect;
    // A refusal says why once; what the effect's element holds beyond that
    // point is not listed as unread after it.
    const auto refused = [&element] {
        element.mark_tree_read();
        return std::unique_ptr<EffectProducer>();
    };
    // An effect of no length would end as it starts, showing nothing.
    if (float time = e.time_; element.read_float(time, interned<"time">())) {
        if (time > 0.0f)
            e.time_ = time;
        else
            warn_data_value("Effects", element, interned<"time">(), "is not above 0; it is ignored");
    }
    element.read_float(e.start_variation_, interned<"particle_start_variation">());
    element.read_float(e.end_variation_, interned<"particle_end_variation">());
    e.start_variation_ *= e.time_;
    e.end_variation_ *= e.time_;
    if (element.read_vector3(e.gravity_, interned<"gravity">()))
        e.has_gravity_ = e.gravity_.x != 0.0f || e.gravity_.y != 0.0f || e.gravity_.z != 0.0f;

    e.updater_ = make_particle_updater(element, e);
    e.updater_->load(element);

    // One word each turns them on; any other is said and leaves them off.
    const auto equals = [&element](script::idstring name, const char* word) {
        const char* const names[] = {word, ""};
        static const bool values[] = {true, false};
        bool on = false;
        element.read_choice(on, name, names, values);
        return on;
    };
    e.gravity_align_ = equals(interned<"gravity_align">(), "normal");
    e.align_ = equals(interned<"align">(), "normal");
    e.normal_align_ = equals(interned<"normal_align">(), "velocity");

    Vector3 v;
    if (element.read_vector3(v, interned<"velocity_variation">())) {
        e.velocity_min_ = v * -0.5f;
        e.velocity_max_ = v * 0.5f;
    } else if (element.read_vector3(v, interned<"velocity">())) {
        e.velocity_min_ = e.velocity_max_ = v;
    } else if (element.has_parameter_id(interned<"velocity_min">()) &&
               element.has_parameter_id(interned<"velocity_max">())) {
        element.read_vector3(e.velocity_min_, interned<"velocity_min">());
        element.read_vector3(e.velocity_max_, interned<"velocity_max">());
    }
    if (element.read_vector3(v, interned<"normal_jitter">())) e.normal_jitter_ = v * 0.5f;

    element.read_int(e.num_particles_, interned<"num_particles">());
    e.capacity_ = e.num_particles_;
    element.read_int(e.capacity_, interned<"capacity">());
    if (e.num_particles_ < 0 || e.num_particles_ > max_particles) {
        refuse(data_value_place(element, interned<"num_particles">()),
               "is outside 0 to " + std::to_string(max_particles));
        return refused();
    }
    Particle initial;
    initial.end_time = e.time_;
    initial.start_variation = e.start_variation_;
    initial.end_variation = e.end_variation_;
    e.templates_.assign(static_cast<std::size_t>(e.num_particles_), initial);

    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() == interned<"particle">()) {
            if (!e.read_particle(child)) return refused();
        } else if (child.name_id() == interned<"visualizer">()) {
            if (!e.read_visualizer(child)) return refused();
        }
    }
    if (e.visualizers_.empty()) {
        refuse(data_element_place(element), "has no <visualizer> of a known type");
        return refused();
    }
    return effect;
}

bool ParticleEffect::read_particle(const XMLNode& element) {
    ParticleRange range;
    read_particle_range(element, range);
    if (!fits_said(element, range, num_particles_)) return false;
    float start = 0.0f;
    float end = 1.0f;
    element.read_float(start, interned<"start">());
    element.read_float(end, interned<"end">());
    float start_variation = start_variation_;
    float end_variation = end_variation_;
    if (element.read_float(start_variation, interned<"start_variation">())) start_variation *= time_;
    if (element.read_float(end_variation, interned<"end_variation">())) end_variation *= time_;
    start *= time_;
    end *= time_;
    Vector3 velocity, position;
    Vector3 normal{0.0f, 0.0f, 1.0f};
    element.read_vector3(velocity, interned<"velocity">());
    element.read_vector3(position, interned<"position">());
    element.read_vector3(normal, interned<"normal">());
    normal.normalize();

    const FloatController* scaler = nullptr;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() != interned<"velocity_scaler">()) continue;
        const std::string* interpolation = child.find_parameter(interned<"interpolation">(), nullptr);
        std::unique_ptr<FloatController> controller;
        const auto add_keys = [&](auto& keyed) {
            for (auto key = child.children_begin(XMLNode::element); key != child.children_end(); ++key) {
                float t = 0.0f;
                float value = 0.0f;
                (*key)->read_float(t, interned<"t">());
                (*key)->read_float(value, interned<"v">());
                keyed.set_key(start + t * (end - start), value);
            }
        };
        if (interpolation != nullptr && *interpolation == "linear") {
            auto linear = std::make_unique<LinearFloatController>();
            add_keys(*linear);
            controller = std::move(linear);
        } else {
            auto step = std::make_unique<StepFloatController>();
            add_keys(*step);
            controller = std::move(step);
        }
        scaler = controller.get();
        scaler_controllers_.push_back(std::move(controller));
    }

    for (std::int64_t i = range.first; i < range.end; ++i) {
        Particle& p = templates_[static_cast<std::size_t>(i)];
        p.velocity = velocity;
        p.start_time = start;
        p.end_time = end;
        p.start_variation = start_variation;
        p.end_variation = end_variation;
        p.position = position;
        p.normal = normal;
        p.velocity_scaler = scaler;
    }
    return true;
}

bool ParticleEffect::read_visualizer(const XMLNode& element) {
    script::idstring type;
    if (!element.read_id(type, interned<"type">())) return true;
    std::vector<std::int32_t> indices;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() != interned<"assign_particle">()) continue;
        ParticleRange range;
        read_particle_range(**it, range);
        if (!fits_said(**it, range, num_particles_)) return false;
        // Particles may be listed again, but the file's few bytes per
        // selection must not ask for memory without end.
        if (static_cast<std::int64_t>(indices.size()) + (range.end - range.first) > max_particles) {
            refuse(data_element_place(**it),
                   "makes the visualizer's particles number more than " + std::to_string(max_particles));
            return false;
        }
        // Within the particle count, so each index is a 32-bit number.
        for (std::int64_t i = range.first; i < range.end; ++i) indices.push_back(static_cast<std::int32_t>(i));
    }
    std::unique_ptr<Visualizer> visualizer = create_visualizer(type, element, *this);
    if (!visualizer) return true;
    if (const BillboardKey* key = visualizer->billboard_key()) manager_.add_billboard_order_sample(*key);
    visualizer->particle_indices = std::move(indices);
    visualizers_.push_back(std::move(visualizer));
    return true;
}

EffectInstance* ParticleEffect::create_instance(const EffectSpawnParameters& params, const EffectPoints& points,
                                                float start_time, Timer* timer, ViewPort*) {
    Instance* instance;
    if (!pool_.empty()) {
        instance = pool_.back().release();
        pool_.pop_back();
    } else {
        instance = new Instance(*this, timer);
    }
    instance->end_time_ = time_ - start_time;
    instance->restart_clock(timer, start_time);
    instance->finished_ = false;
    instance->attached_ = false;
    running_.insert(instance);
    instance->initialise(params, points);
    return instance;
}

// --- Instances.

ParticleEffect::Instance::Instance(ParticleEffect& effect, const Timer* timer)
    : Class(timer), effect_(effect), particles_(effect.num_particles_, effect.capacity_) {
    visualizers_.reserve(effect.visualizers_.size());
    for (const auto& visualizer : effect.visualizers_) visualizers_.push_back(visualizer->create_instance(*this));
}

ParticleEffect::Instance::~Instance() = default;

Vector3 ParticleEffect::Instance::spawn_position() const {
    return {spawn_transform_.m[3][0], spawn_transform_.m[3][1], spawn_transform_.m[3][2]};
}

void ParticleEffect::Instance::initialise(const EffectSpawnParameters& params, const EffectPoints& points) {
    const ParticleEffect& e = effect_;
    const float t = time();
    e.updater_->start(particles_, t, params.position);

    spawn_transform_ = Matrix4();
    if (e.gravity_align_ || e.align_)
        spawn_transform_ = params.has_rotation ? params.rotation.to_matrix() : normal_frame(params.normal);
    spawn_transform_.m[3][0] = params.position.x;
    spawn_transform_.m[3][1] = params.position.y;
    spawn_transform_.m[3][2] = params.position.z;
    spawn_transform_.m[3][3] = 1.0f;

    parent_ = params.parent;
    const Object3D* followed = script::native_or_null<Object3D>(parent_);
    attached_ = followed != nullptr;

    const Vector3 velocity_span = e.velocity_max_ - e.velocity_min_;
    const bool random_velocity = !(velocity_span == Vector3{});
    const Vector3& h = e.normal_jitter_;
    const bool jitter = !(h == Vector3{});
    for (std::int32_t i = 0; i < particles_.count; ++i) {
        const Particle& from = e.templates_[static_cast<std::size_t>(i)];
        Particle& p = particles_.particles[static_cast<std::size_t>(i)];
        p.position = p.world_position = from.position;
        p.orientation = {0.0f, 0.0f, 0.0f, 0.0f};
        p.velocity_scaler = from.velocity_scaler;
        if (from.velocity == Vector3{}) {
            p.velocity = e.velocity_min_;
            if (random_velocity) {
                const float r1 = random_unit();
                const float r2 = random_unit();
                const float r3 = random_unit();
                const Vector3& low = e.velocity_min_;
                const Vector3& high = e.velocity_max_;
                p.velocity = {random_spread(low.x, high.x, r3), random_spread(low.y, high.y, r2),
                              random_spread(low.z, high.z, r1)};
            }
        } else {
            // Twice the template's: its own plus the template's once more.
            p.velocity = from.velocity + from.velocity;
        }
        if (e.normal_align_) {
            p.normal = p.velocity.normalized();
        } else {
            p.normal = from.normal;
            if (jitter) {
                const float r1 = random_unit();
                const float r2 = random_unit();
                const float r3 = random_unit();
                p.normal = (p.normal + Vector3{r3 * 2 * h.x - h.x, r2 * 2 * h.y - h.y, r1 * 2 * h.z - h.z}).normalized();
            }
            if (e.align_) {
                p.normal = rotate_by(p.normal, spawn_transform_);
                if (followed != nullptr) p.normal = rotate_by(p.normal, followed->world_transform());
            }
        }
        const float sv = from.start_variation;
        p.start_time = std::clamp(from.start_time + random_unit() * sv - sv / 2, 0.0f, e.time_);
        const float ev = from.end_variation;
        p.end_time = from.end_time + random_unit() * ev - ev / 2;
        if (p.end_time > e.time_) p.end_time = e.time_;
        if (p.end_time < p.start_time) p.end_time = p.start_time;
        e.updater_->init_particle(particles_, p, spawn_transform_, t);
    }
    for (auto& visualizer : visualizers_) visualizer->start(params, points);
}

void ParticleEffect::Instance::update() {
    Matrix4 frame = spawn_transform_;
    if (const Object3D* followed = script::native_or_null<Object3D>(parent_)) {
        frame = Matrix4::multiply(spawn_transform_, followed->world_transform());
    } else if (attached_) {
        finished_ = true;
        return;
    }
    frame_step_ = clock.paused || clock.at_end() ? 0.0f : clock.timer->delta_time() * clock.speed;
    const float t = time();
    ParticleUpdater& updater = *effect_.updater_;
    auto visualizer = visualizers_.begin();
    if (visualizer != visualizers_.end() && (*visualizer)->follows_in_order() &&
        updater.moves_independently()) {
        // The first visualizer follows the updater a stretch behind, so that
        // each particle is read once from memory where it took two passes.
        // Only the first: the later ones still see every particle moved.
        VisualizerInstance& follower = **visualizer++;
        follower.begin_update();
        const std::size_t count = particles_.particles.size();
        for (std::size_t first = 0; first < count; first += stretch_particles) {
            const std::size_t end = std::min(count, first + stretch_particles);
            updater.update_stretch(particles_, t, frame_step_, frame, first, end);
            follower.update_stretch(first, end);
        }
        follower.end_update();
    } else {
        updater.update(particles_, t, frame_step_, frame);
    }
    finished_ = updater.is_finished();
    for (; visualizer != visualizers_.end(); ++visualizer) (*visualizer)->update();
}

void ParticleEffect::Instance::render(RenderDevice* device) {
    for (auto& visualizer : visualizers_) visualizer->render(device);
}

void ParticleEffect::Instance::set_ended(bool ended) {
    EffectInstance::set_ended(ended);
    particles_.ended = ended;
}

bool ParticleEffect::Instance::is_alive() { return time() <= end_time_ && !finished_; }

void ParticleEffect::Instance::release() {
    if (effect_.running_.erase(this) != 0) effect_.pool_.emplace_back(this);
    for (auto& visualizer : visualizers_) visualizer->stop();
    effect_.updater_->stop(particles_);
}

}  // namespace kvr::EffectClasses
