#include "effects/surfaces/effect_surface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "effects/effect_manager.h"
#include "render/model/model.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/viewport.h"
#include "scene/camera.h"
#include "scene/object_3d.h"
#include "scene/occluder_manager.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

Vector3 read_float3(const StreamView& view, std::uint32_t i) {
    float v[3];
    std::memcpy(v, view.element(i), sizeof v);
    return {v[0], v[1], v[2]};
}

bool float3(const StreamView& view) {
    return view.data != nullptr && (view.format == StreamFormat::float3 || view.format == StreamFormat::float3_raw);
}

// The eight corners of the box, carried by m, all behind one plane.
template <class Planes>
bool box_outside(const BoundingVolume& volume, const Matrix4& m, const Planes& planes) {
    std::array<Vector3, 8> corners;
    for (int k = 0; k < 8; ++k) corners[static_cast<std::size_t>(k)] = Vector3::transform(volume.corner(k), m);
    for (const auto& plane : planes) {
        bool all_behind = true;
        for (const Vector3& corner : corners) {
            if (Vector3::dot(corner - plane.point, plane.normal) > 0.0f) {
                all_behind = false;
                break;
            }
        }
        if (all_behind) return true;
    }
    return false;
}

}  // namespace

EffectSurface::ViewportRecord::ViewportRecord(Timer* parent) : timer(std::make_unique<ChildTimer>(parent)) {}
EffectSurface::ViewportRecord::~ViewportRecord() = default;

EffectSurface::EffectSurface(Model& model, Object3D* culling_target)
    : model_(&model), culling_target_(culling_target), timer_(&TimerManager::instance().game) {
    if (!model.atoms().empty() && !model.atoms().front().geometry.empty()) {
        const IndexedRenderAtom& atom = model.atoms().front();
        RenderDevice* const device = RenderSystem::current_device();
        if (device != nullptr && atom.geometry.front() != nullptr)
            geometry_ = GeometryAccessorRef(device->geometry_accessor(atom.geometry.front(), atom.indices));
    }
    if (geometry_ && geometry_->provide_stream(StreamUsage::position)) {
        geometry_->provide_stream(StreamUsage::normal);
        if (const VertexStreams* streams = geometry_->streams()) {
            positions_ = streams->find(StreamUsage::position);
            normals_ = streams->find(StreamUsage::normal);
        }
        index_list_ = geometry_->indices();
    }
    if (float3(positions_) && index_list_ != nullptr && index_list_->indices != nullptr) {
        const std::uint32_t count = index_list_->index_count - index_list_->index_count % 3;
        // A triangle that names a vertex past the mesh would read outside it.
        const bool inside = std::all_of(index_list_->indices, index_list_->indices + count,
                                        [this](std::uint16_t i) { return i < positions_.count; });
        if (inside) triangle_count_ = static_cast<std::int32_t>(count / 3);
    }
    if (!float3(normals_) || normals_.count < positions_.count) normals_ = StreamView{};
    last_spawn_position_ = last_model_position_ = model.world_position();
}

EffectSurface::~EffectSurface() {
    *alive_ = false;
    // Their spawn parameters point at the records' flags.
    if (EffectManager* manager = EffectManager::instance()) {
        for (auto& [viewport, record] : viewport_records_) manager->stop_effects_enabled_by(&record->enabled);
    }
}

void EffectSurface::load(const XMLNode& element) {
    if (const std::string* name = element.find_parameter(script::interned<"name">(), nullptr))
        set_name(script::idstring(*name));
    EffectSurfaceParameters::load(element);
    fade_pending_ = has_fade;
    apply_culling_radius();
}

void EffectSurface::set_parameters(const EffectSurfaceParameters& parameters) {
    const bool was_visible = visible;
    EffectSurfaceParameters::operator=(parameters);
    fade_pending_ = has_fade;
    apply_culling_radius();
    if (active != was_visible) {
        visible = active;
        EventPublisher::publish(event_code::visibility_changed);
    }
}

void EffectSurface::apply_culling_radius() {
    if (culling_radius == -1.0f) return;
    BoundingVolume volume = model_->bounding_volume();
    volume.radius = culling_radius;
    model_->set_bounding_volume(volume);
    static_cast<Renderable*>(model_)->publish(event_code::bounds_changed);
}

void EffectSurface::set_timer(Timer* timer) {
    timer_ = timer;
    for (auto& [viewport, record] : viewport_records_) record->timer->set_parent(timer);
}

void EffectSurface::reset() {
    fade_pending_ = has_fade;
    last_update_time_ = -100.0f;
    time_accumulator_ = 0.0f;
}

void EffectSurface::fade_out(float delay, float duration) {
    fade_start_ = follow_timer() + delay;
    fade_end_ = fade_start_ + duration;
}

void EffectSurface::stop_fade() { fade_start_ = fade_end_ = -1.0f; }

void EffectSurface::set_spawnrate(float rate) { spawnrate = std::min(rate, max_spawnrate); }

void EffectSurface::set_active(bool on) {
    active = on;
    if (active == visible) return;
    visible = active;
    EventPublisher::publish(event_code::visibility_changed);
}

float EffectSurface::now() const { return timer_ != nullptr ? timer_->time() : 0.0f; }

float EffectSurface::follow_timer() {
    const float t = now();
    if (t < timer_seen_ && fade_start_ > 0.0f) {
        const float back = timer_seen_ - t;
        // A fade under way stays one: a start of 0 or below means none.
        fade_start_ = std::max(fade_start_ - back, std::numeric_limits<float>::min());
        fade_end_ -= back;
    }
    timer_seen_ = t;
    return t;
}

void EffectSurface::add_dependencies(std::vector<Animatable*>& update_order) const {
    update_order.push_back(model_);
}

void EffectSurface::apply_animation() {
    const float t = follow_timer();
    if (!active) return;
    if (fade_pending_) {
        fade_pending_ = false;
        fade_start_ = t + sustain;
        fade_end_ = fade_start_ + release;
    }
    spawn_offsets_.clear();
    // Time that runs backwards (a negative multiplier, or a switch to a
    // timer behind the last one) passes as a paused update: carried in the
    // count it would silence the surface for as long again.
    float dt = t - last_update_time_;
    if (!(dt > 0.0f)) dt = 0.0f;
    if (fade_start_ > 0.0f && t > fade_start_) {
        if (t >= fade_end_) {
            spawnrate = 0.0f;
            fade_start_ = fade_end_ = -1.0f;
            set_active(false);
            return;
        }
        const float r = fade_end_ - t;
        spawnrate = r * spawnrate / (r + dt);
    }
    if (triangle_count_ == 0) return;
    if (spawn_dist > 0.0f) {
        const Vector3 position = model_->world_position();
        const Vector3 d = position - last_model_position_;
        const float travelled = d.length();
        distance_accumulator_ += travelled;
        // No time passed: nothing is spawned from the speed below.
        const float speed = dt > 0.0f ? travelled / dt : 0.0f;
        model_velocity_ = dt > 0.0f ? d / dt : Vector3();
        for (int i = 0; i < 3 && distance_accumulator_ > spawn_dist; ++i) {
            distance_accumulator_ -= spawn_dist;
            spawn_offsets_.push_back(speed > 0.0f ? distance_accumulator_ / speed : 0.0f);
        }
        distance_accumulator_ = std::fmod(distance_accumulator_, spawn_dist);
        last_model_position_ = position;
    }
    if (spawnrate <= 0.01f) return;
    time_accumulator_ += std::min(dt, max_time);
    const float period = 1.0f / spawnrate;
    if (period != 0.0f) {
        // Records handed over whole keep an uncapped rate, and a file's
        // max_time may be long: at most a second of the capped rate is
        // spawned in one update, the rest is dropped as max_time drops it.
        constexpr std::size_t most_spawns = static_cast<std::size_t>(max_spawnrate);
        const std::size_t first = spawn_offsets_.size();
        while (time_accumulator_ >= period && spawn_offsets_.size() - first < most_spawns) {
            time_accumulator_ -= period;
            spawn_offsets_.push_back(time_accumulator_);
        }
        if (time_accumulator_ >= period) time_accumulator_ = std::fmod(time_accumulator_, period);
    }
    last_update_time_ = t;
}

bool EffectSurface::culled(const Object3D& test) const {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const Camera& camera = *environment->camera;
    if (!sound_surface && !disable_culling) {
        Matrix4 m = test.world_transform();
        if (align_culling_object_to_world) {
            const Vector3 c = test.world_position();
            m = Matrix4();
            m.m[3][0] = c.x;
            m.m[3][1] = c.y;
            m.m[3][2] = c.z;
        }
        const Vector3 c{m.m[3][0], m.m[3][1], m.m[3][2]};
        const BoundingVolume& volume = test.bounding_volume();
        const float r = volume.radius;
        for (const auto& plane : camera.frustum().planes) {
            const float t = Vector3::dot(c - plane.point, plane.normal) + r;
            if (t < 0.0f) return true;
            if (t < r) {
                if (box_outside(volume, m, camera.frustum().planes)) return true;
                break;
            }
        }
        if (const OccluderManager* occluders = environment->occluder_manager) {
            const std::int32_t seen = occluders->classify(c, r, 6);
            if (seen == 0) return true;
            if (seen == 1) {
                std::array<Vector3, 8> corners;
                for (int k = 0; k < 8; ++k) corners[static_cast<std::size_t>(k)] = Vector3::transform(volume.corner(k), m);
                if (occluders->is_box_occluded(corners, 6)) return true;
            }
        }
    }
    if (far_distance_clip > 0.0f || near_distance_clip > 0.0f) {
        const float d2 = (camera.world_position() - test.world_position()).length_squared();
        if (far_distance_clip > 0.0f && d2 > far_distance_clip * far_distance_clip) return true;
        if (near_distance_clip > 0.0f && d2 < near_distance_clip * near_distance_clip) return true;
    }
    return false;
}

void EffectSurface::render(RenderDevice*) {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    if (!active || timer_ == nullptr || timer_->delta_time() == 0.0f || environment == nullptr ||
        environment->camera == nullptr)
        return;
    ViewPort* const viewport = environment->viewport;
    auto found = std::find_if(viewport_records_.begin(), viewport_records_.end(),
                              [viewport](const auto& entry) { return entry.first == viewport; });
    if (found == viewport_records_.end()) {
        viewport_records_.emplace_back(viewport, std::make_shared<ViewportRecord>(timer_));
        found = viewport_records_.end() - 1;
    }
    const std::shared_ptr<ViewportRecord> record_held = found->second;
    ViewportRecord& record = *record_held;
    const Object3D& test = culling_target_ != nullptr ? *culling_target_ : *model_;
    if (culled(test)) {
        if (pause_on_cull) record.timer->pause();
        record.enabled = false;
        return;
    }
    if (pause_on_cull) record.timer->play();
    record.enabled = true;
    const std::shared_ptr<const bool> alive = alive_;
    for (std::size_t i = 0; i < spawn_offsets_.size(); ++i) {
        spawn(spawn_offsets_[i], viewport, record);
        if (!*alive) {
            // The spawn ended the surface: what it made, and every effect
            // on this record, goes before the record does.
            if (EffectManager* manager = EffectManager::instance())
                manager->stop_effects_enabled_by(&record.enabled);
            return;
        }
    }
    if (sound_surface) spawn_offsets_.clear();
}

void EffectSurface::spawn(float overdue, ViewPort* viewport, ViewportRecord& record) {
    const auto triangle = static_cast<std::uint32_t>(effect_rand() % triangle_count_);
    const std::uint16_t* corner = index_list_->indices + 3 * triangle;
    float a = random_unit();
    float b = random_unit();
    if (a + b > 1.0f) {
        a = 1.0f - a;
        b = 1.0f - b;
    }
    const float c = 1.0f - a - b;
    const float j1 = variation * random_unit();
    const float j2 = variation * random_unit();
    const float j3 = variation * random_unit();
    const Vector3 local = read_float3(positions_, corner[0]) * a + read_float3(positions_, corner[1]) * b +
                          read_float3(positions_, corner[2]) * c;
    const Matrix4& world = model_->world_transform();
    EffectSpawnParameters params;
    params.position = Vector3::transform(local, world);
    params.velocity = Vector3();
    EffectPoints points;
    if (spawn_dist > 0.0f) {
        params.position = params.position - model_velocity_ * overdue;
        const Vector3 gap = last_spawn_position_ - params.position;
        const float length = gap.length();
        params.normal = length < 0.0001f ? Vector3() : gap / length;
        EffectPoint point;
        point.value = {dist_size_x, length, 0.0f};
        points.push_back(point);
    } else {
        Vector3 n;
        if (normals_.data != nullptr) {
            n = read_float3(normals_, corner[0]) * a + read_float3(normals_, corner[1]) * b +
                read_float3(normals_, corner[2]) * c;
        }
        params.normal = (rotate_by(n, world) + Vector3{j3, j2, j1}).normalized();
    }
    if (parent) params.parent = script::ScriptValue::from_object(model_);
    params.enabled = &record.enabled;
    last_spawn_position_ = params.position;
    if (EffectManager* manager = EffectManager::instance())
        manager->spawn_effect(effect, params, points, 0.0f, only_viewport, viewport, record.timer.get());
}

}  // namespace kvr
