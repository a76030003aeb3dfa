#include "game/world/mass_units/drawn_unit_type.h"

#include <algorithm>
#include <cmath>

#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_update.h"
#include "game/world/mass_units/billboard_drawer.h"
#include "game/world/world.h"
#include "physics/physic.h"
#include "platform/rigid_body/kit_world.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/model/scene_model.h"
#include "scene/occluder_manager.h"
#include "script/interned_name.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr::mass_units {

using script::interned;


std::uint32_t InstanceDataTable::add(script::ScriptValue value) {
    ++live_;
    if (free_head_ >= 0) {
        const auto index = static_cast<std::uint32_t>(free_head_);
        free_head_ = slots_[index].next_free;
        slots_[index] = {std::move(value), -1};
        return index;
    }
    slots_.push_back({std::move(value), -1});
    return static_cast<std::uint32_t>(slots_.size() - 1);
}

void InstanceDataTable::release(std::uint32_t index) {
    --live_;
    slots_[index].next_free = free_head_;
    free_head_ = static_cast<std::int32_t>(index);
}

void InstanceDataTable::clear() {
    slots_.clear();
    slots_.push_back({});
    free_head_ = -2;
    live_ = 0;
}

DrawnUnitType::DrawnUnitType(idstring name, float in, float out)
    : name_(name), in_(in), out_(out), callback_ranges_{{-DistanceBands::open_end, DistanceBands::open_end, {}, {}}} {
    in_sq_ = in_ * in_;
    out_sq_ = out_ * out_;
}

DrawnUnitType::~DrawnUnitType() = default;

void DrawnUnitType::load(const XMLNode& mass) {
    mass.read_id(class_name_, interned<"class_name">());
    for (auto it = mass.children_begin(XMLNode::element); it != mass.children_end(); ++it) {
        const XMLNode& child = **it;
        const idstring name = child.name_id();
        if (name == interned<"spawn">()) read_spawn(child);
        else if (name == interned<"drawers">()) read_drawers(child);
        else if (name == interned<"rotate_to_camera">()) read_rotate_to_camera(child);
        else if (name == interned<"callback">()) read_callback(child);
    }
    set_band_borders();
}

void DrawnUnitType::read_spawn(const XMLNode& element) {
    read_finite_float(element, in_, interned<"in">());
    read_finite_float(element, out_, interned<"out">());
    read_finite_float(element, prevent_, interned<"prevent">());
    element.read_bool(at_start_position_, interned<"at_start_position">());
    element.read_id(spawn_callback_, interned<"callback">());
    in_sq_ = in_ * in_;
    out_sq_ = out_ * out_;
    prevent_sq_ = prevent_ * prevent_;
    if (const std::string* method = element.find_parameter(interned<"method">(), nullptr)) {
        if (*method == "spawn") method_ = spawn_method;
        else if (*method == "pool") method_ = pool;
        else if (*method == "enable") method_ = enable;
        else
            warn_data_value("MassUnitManager", element, interned<"method">(),
                            "is none of spawn, pool, enable; the units are pooled",
                            {"spawn", "pool", "enable"});
    }
}

void DrawnUnitType::read_drawers(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() != interned<"billboard">() && child.name_id() != interned<"model">()) continue;
        float max_distance = 1e20f;
        read_finite_float(child, max_distance, interned<"max_distance">());
        std::unique_ptr<Drawer> drawer;
        if (child.name_id() == interned<"billboard">()) drawer = std::make_unique<BillboardDrawer>();
        else drawer = std::make_unique<ModelDrawer>(name_);
        drawer->load(child);
        drawers_.push_back(std::move(drawer));
        drawer_distances_.push_back(max_distance);
    }
}

void DrawnUnitType::read_rotate_to_camera(const XMLNode& element) {
    read_finite_float(element, rotate_from_, interned<"from">());
    read_finite_float(element, rotate_to_, interned<"to">());
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() != interned<"target">()) continue;
        Vector3 direction;
        read_finite_vector3(child, direction, interned<"direction">());
        targets_.push_back(direction.normalized());
    }
}

void DrawnUnitType::read_callback(const XMLNode& element) {
    float distance = 0.0f;
    read_finite_float(element, distance, interned<"distance">());
    const float d_sq = distance * distance;
    // The ranges cover the whole axis, so one always ends at or past d_sq.
    auto range = std::find_if(callback_ranges_.begin(), callback_ranges_.end(),
                              [&](const CallbackRange& r) { return d_sq <= r.max_sq; });
    if (range == callback_ranges_.end()) return;
    if (range->max_sq != d_sq) {
        const float min_sq = range->min_sq;
        range = callback_ranges_.insert(range, {min_sq, d_sq, {}, {}});
        std::next(range)->min_sq = d_sq;
    }
    element.read_id(range->enter, interned<"enter">());
    element.read_id(range->leave, interned<"leave">());
}

void DrawnUnitType::set_band_borders() {
    std::vector<float> borders = {in_, out_};
    for (const float factor : {2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 16.0f, 32.0f, 64.0f, 128.0f, 256.0f, 512.0f})
        borders.push_back(factor * in_);
    borders.insert(borders.end(), drawer_distances_.begin(), drawer_distances_.end());
    // A NaN distance would break the sort's ordering.
    std::erase_if(borders, [](float border) { return std::isnan(border); });
    std::stable_sort(borders.begin(), borders.end());
    bands_.set_borders(borders);
}

Unit* DrawnUnitType::spawn(const Vector3& position, const GQuat& rotation, const script::ScriptValue& data) {
    updated_ = false;
    changed_ = true;
    MassUnitEntry entry(position, rotation, 0.0f);
    if (data.to_bool()) entry.data_index = instance_data_.add(data);
    Unit* unit = nullptr;
    if (method_ == enable) {
        unit = spawn_in_world(name_, position, rotation, data);
        if (unit != nullptr) {
            entry.unit = script::ScriptValue::from_object(unit);
            unit->set_mass_unit(true);
            unit_update::set_enabled(*unit, false);
        }
    }
    bands_.insert(std::move(entry));
    ++count_;
    return unit;
}

std::int32_t DrawnUnitType::drawer_for(float d_sq) const {
    if (drawers_.empty()) return -1;
    const Drawer& first = *drawers_.front();
    if (first.draw_on_unit ? d_sq < first.start_draw * first.start_draw : d_sq < in_sq_) return -1;
    for (std::size_t i = 0; i < drawer_distances_.size(); ++i) {
        if (drawer_distances_[i] * drawer_distances_[i] > d_sq) return static_cast<std::int32_t>(i);
    }
    return -1;
}

void DrawnUnitType::update(const Viewers& viewers) {
    updated_ = true;
    maintain_bands(viewers);
    const std::uint32_t clears = clears_;
    // Promotion: entries within in (and not within prevent) of a viewer.
    // The bands stay; their entries are read again by index after each
    // promotion's scripts.
    for (const std::unique_ptr<DistanceBand>& band : bands_.bands()) {
        if (!(band->min < in_)) continue;
        for (std::size_t i = 0; i < band->entries.size();) {
            MassUnitEntry& entry = band->entries[i];
            if (prevent_sq_ <= entry.key && entry.key < in_sq_) {
                MassUnitEntry promoting = std::move(entry);
                band->swap_remove(i);
                promote(promoting);
                if (clears_ != clears) return;
            } else {
                ++i;
            }
        }
    }
    // Demotion: a tenth of the promoted units (at least one) per frame.
    const std::size_t n = promoted_.size() / 10;
    for (std::size_t i = 0; i <= n && !promoted_.empty(); ++i) {
        demote_cursor_ = static_cast<std::int32_t>((static_cast<std::size_t>(demote_cursor_) + 1) % promoted_.size());
        ActiveUnitRecord& record = promoted_[static_cast<std::size_t>(demote_cursor_)];
        Unit* const unit = unit_of(record.unit);
        if (unit == nullptr) {
            promoted_.erase(promoted_.begin() + demote_cursor_);
            continue;
        }
        const float d_sq = min_distance_sq(viewers, unit->world_position());
        if (d_sq <= out_sq_) continue;
        demote(record, d_sq);
        if (clears_ != clears) return;
        if (static_cast<std::size_t>(demote_cursor_) + 1 != promoted_.size()) std::swap(record, promoted_.back());
        promoted_.pop_back();
        --demote_cursor_;
    }
    rotate_to_camera(viewers);
    run_callbacks(viewers);
    changed_ = false;
}

bool DrawnUnitType::rekey(DistanceBand& band, std::size_t index, const Viewers& viewers) {
    MassUnitEntry& entry = band.entries[index];
    entry.key = min_distance_sq(viewers, entry.position);
    // An entry at no real position (NaN) stays where it is.
    if (band.holds(entry.key) || std::isnan(entry.key)) return true;
    const float middle = (band.min + band.max) * (band.min + band.max) / 4.0f;
    const std::int32_t drawer = drawer_for(entry.key);
    if (drawer != drawer_for(middle) && drawer != -1) entry.drawer_state = MassUnitEntry::no_drawer_state;
    MassUnitEntry moving = std::move(entry);
    band.swap_remove(index);
    bands_.insert(std::move(moving));
    return false;
}

void DrawnUnitType::maintain_bands(const Viewers& viewers) {
    auto& all = bands_.bands();
    // Inner bands: every entry, every frame. An entry moved into a later
    // inner band is visited again there, which changes nothing.
    for (const std::unique_ptr<DistanceBand>& band : all) {
        if (!(band->min < out_)) continue;
        for (std::size_t i = 0; i < band->entries.size();) {
            if (rekey(*band, i, viewers)) ++i;
        }
    }
    float moved = 0.0f;
    if (viewers.size() == 1) {
        const Vector3 position = viewers.front().position();
        moved = (position - last_viewer_position_).length();
        last_viewer_position_ = position;
    }
    // Outer bands: a slice in proportion to the viewer's movement (one
    // viewer) or at a fixed rate (several), plus ten.
    for (const std::unique_ptr<DistanceBand>& band : all) {
        if (band->min < out_ || band->entries.empty()) continue;
        const auto count = static_cast<std::int64_t>(band->entries.size());
        const double rate = viewers.size() == 1 ? moved / (band->max - 1000.0f) : 200.0f / (band->max - in_);
        const double slice = rate * static_cast<double>(count) + 10.0;
        // Written so that a slice that is no number (a viewer far out) takes all.
        std::int64_t n = slice < static_cast<double>(count) ? static_cast<std::int64_t>(slice) : count;
        if (viewers.size() == 1 && (changed_ || moved > 2000.0f)) n = count;
        std::size_t at = static_cast<std::size_t>(band->cursor);
        for (std::int64_t i = 0; i < n && !band->entries.empty(); ++i) {
            if (at >= band->entries.size()) at = 0;
            if (rekey(*band, at, viewers)) ++at;
        }
        band->cursor = static_cast<std::int32_t>(at);
    }
}

void DrawnUnitType::invoke(idstring function, Unit& unit, const script::ScriptValue& data) const {
    if (function.empty()) return;
    script::ArgumentList arguments{script::ScriptValue::from_object(&unit), data};
    unit.invoke_callback(class_name_, {}, function, arguments);
}

void DrawnUnitType::promote(MassUnitEntry& entry) {
    // The unit faces the way its picture showed it.
    if (!drawers_.empty() && entry.drawer_state != MassUnitEntry::no_drawer_state)
        drawers_.front()->face_camera(entry);
    script::ScriptValue data;
    if (entry.data_index != 0) {
        data = instance_data_.at(entry.data_index);
        instance_data_.release(entry.data_index);
    }
    Unit* unit = nullptr;
    ActiveUnitRecord record;
    if (method_ == pool) {
        while (!idle_.empty() && unit == nullptr) {
            record = std::move(idle_.back());
            idle_.pop_back();
            unit = unit_of(record.unit);
        }
        if (unit != nullptr) {
            unit->assign_position(entry.position);
            unit->assign_rotation(entry.rotation);
            if (SceneModel* const model = unit->scene_model()) model->update_objects();
            release(record);
            unit_update::set_enabled(*unit, true);
            record.start_rotation = entry.rotation;
            record.target_index = -1;
            unit->set_mass_unit_data(data);
        }
    } else if (method_ == enable) {
        unit = unit_of(entry.unit);
        if (unit != nullptr) unit_update::set_enabled(*unit, true);
    }
    if (unit == nullptr) {
        // Method "spawn", a pool without an idle unit, or an "enable" unit
        // that other code deleted: a new unit takes the instance's place.
        record = {};
        const std::uint32_t clears = clears_;
        unit = spawn_in_world(name_, entry.position, entry.rotation, data);
        if (unit == nullptr) return;
        // Its scripts deleted the type's instances, this one among them.
        if (clears_ != clears) {
            delete_from_world(unit);
            return;
        }
        unit->set_mass_unit(true);
    }
    record.unit = script::ScriptValue::from_object(unit);
    record.callback_index = 0;
    record.origin = std::move(entry);
    promoted_.push_back(std::move(record));
    invoke(spawn_callback_, *unit, data);
}

void DrawnUnitType::demote(ActiveUnitRecord& record, float d_sq) {
    Unit* const unit = unit_of(record.unit);
    MassUnitEntry entry = at_start_position_ ? MassUnitEntry(record.origin.position, record.origin.rotation, d_sq)
                                             : MassUnitEntry(unit->world_position(), unit->rotation(), d_sq);
    if (unit->mass_unit_data().to_bool()) entry.data_index = instance_data_.add(unit->mass_unit_data());
    if (method_ == spawn_method) {
        // Filed first: the deletion's scripts may delete every instance.
        bands_.insert(std::move(entry));
        delete_from_world(unit);
        return;
    } else if (method_ == pool) {
        pin(record);
        unit_update::set_enabled(*unit, false);
        idle_.push_back(record);
    } else {
        unit_update::set_enabled(*unit, false);
        entry.unit = record.unit;
    }
    bands_.insert(std::move(entry));
}

namespace {

// A body in a physics world wakes, so that its new motion takes at once.
void wake_pinned_body(Body& body) {
    if (body.in_world() && body.rigid_body() != nullptr) body.rigid_body()->activate();
}

}  // namespace

void DrawnUnitType::pin(ActiveUnitRecord& record) {
    if (record.pinned) return;
    Unit* const unit = unit_of(record.unit);
    if (unit == nullptr) return;
    record.saved_motion_types.clear();
    if (SceneModel* const model = unit->scene_model()) {
        for (const std::unique_ptr<Body>& body : model->bodies()) {
            if (!body) continue;
            const std::int32_t pending = body->pending_motion_type();
            record.saved_motion_types.push_back(pending != 0 ? pending : body->motion_type());
            if (body->is_dynamic()) {
                body->set_motion_type(Body::keyframed);
                wake_pinned_body(*body);
            }
        }
    }
    record.start_rotation = unit->rotation();
    record.pinned = true;
    record.target_index = -1;
    record.start_distance = rotate_from_;
    record.last_distance = 1e20f;
}

void DrawnUnitType::release(ActiveUnitRecord& record) {
    if (!record.pinned) return;
    Unit* const unit = unit_of(record.unit);
    if (unit == nullptr) return;
    if (SceneModel* const model = unit->scene_model()) {
        std::size_t i = 0;
        for (const std::unique_ptr<Body>& body : model->bodies()) {
            if (!body) continue;
            if (i < record.saved_motion_types.size()) body->set_motion_type(record.saved_motion_types[i++]);
            wake_pinned_body(*body);
        }
        record.pinned = false;
        model->refresh_active();
    }
    record.pinned = false;
}

void DrawnUnitType::rotate_to_camera(const Viewers& viewers) {
    if (targets_.empty() || promoted_.empty()) return;
    for (std::size_t i = 0; i < promoted_.size();) {
        ActiveUnitRecord& record = promoted_[i];
        Unit* const unit = unit_of(record.unit);
        if (unit == nullptr) {
            promoted_.erase(promoted_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const Vector3 position = unit->world_position();
        const float a = fast_sqrt(min_distance_sq(viewers, position));
        if (a < rotate_from_) {
            release(record);
        } else {
            pin(record);
            if (sphere_visible(viewers, position, unit->radius())) rotation_step(record, *unit, a, viewers);
        }
        ++i;
    }
}

void DrawnUnitType::rotation_step(ActiveUnitRecord& record, Unit& unit, float a, const Viewers& viewers) {
    if (a < record.last_distance && a < rotate_to_) {
        record.start_rotation = unit.rotation();
        record.start_distance = a;
    }
    record.last_distance = a;
    const Vector3 position = unit.world_position();
    Vector3 nearest = viewers.front().position();
    for (const MassUnitViewer& viewer : viewers) {
        if ((viewer.position() - position).length_squared() < (nearest - position).length_squared())
            nearest = viewer.position();
    }
    const Vector3 to_viewer = (nearest - position).normalized();
    const Matrix4 start = record.start_rotation.to_matrix();
    auto rotated = [&](const Vector3& v) {
        return Vector3{v.x * start.m[0][0] + v.y * start.m[1][0] + v.z * start.m[2][0],
                       v.x * start.m[0][1] + v.y * start.m[1][1] + v.z * start.m[2][1],
                       v.x * start.m[0][2] + v.y * start.m[1][2] + v.z * start.m[2][2]};
    };
    if (record.target_index == -1) {
        float best = -10000.0f;
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            const float dot = Vector3::dot(rotated(targets_[i]), to_viewer);
            if (dot > best) {
                best = dot;
                record.target_index = static_cast<std::int32_t>(i);
            }
        }
    }
    if (record.target_index == -1) return;  // no direction compared (NaN)
    const Vector3 up{start.m[2][0], start.m[2][1], start.m[2][2]};
    Vector3 aux = up;
    if (std::abs(up.x) < 0.01f) aux.x = 1.0f;
    else if (std::abs(up.y) < 0.01f) aux.y = 1.0f;
    else aux.x = 0.0f;
    const Vector3 side = (aux - up * Vector3::dot(aux, up)).normalized();
    const Vector3 forward = Vector3::cross(up, side);
    auto angle = [&](const Vector3& v) { return std::atan2(Vector3::dot(v, forward), Vector3::dot(v, side)); };
    const Vector3 first_axis{start.m[0][0], start.m[0][1], start.m[0][2]};
    const float start_angle = angle(first_axis);
    const Vector3 target = rotated(targets_[static_cast<std::size_t>(record.target_index)]);
    // The first axis's angle at which the target points at the viewer.
    float target_angle = start_angle + angle(to_viewer) - angle(target);
    float from = start_angle;
    const float range = rotate_to_ - record.start_distance;
    const float t = range != 0.0f ? std::clamp((a - record.start_distance) / range, 0.0f, 1.0f) : 1.0f;
    while (from - target_angle > 3.1415927f) target_angle += 6.2831855f;
    while (target_angle - from > 3.1415927f) from += 6.2831855f;
    const float turned = from + t * (target_angle - from);
    Matrix4 frame;
    const Vector3 x = side * std::cos(turned) + forward * std::sin(turned);
    const Vector3 y = Vector3::cross(up, x);
    const Vector3 rows[3] = {x, y, up};
    for (int r = 0; r < 3; ++r) {
        frame.m[r][0] = rows[r].x;
        frame.m[r][1] = rows[r].y;
        frame.m[r][2] = rows[r].z;
    }
    GQuat rotation;
    rotation.set_from_rotation_matrix(frame);
    unit.assign_rotation(rotation);
}

void DrawnUnitType::run_callbacks(const Viewers& viewers) {
    if (callback_ranges_.size() < 2) return;
    std::erase_if(promoted_, [](const ActiveUnitRecord& record) { return unit_of(record.unit) == nullptr; });
    // By index, the record read again after each callback: a callback may
    // delete units, or every instance (emptying the list).
    const std::uint32_t clears = clears_;
    const auto last_range = static_cast<std::int32_t>(callback_ranges_.size()) - 1;
    for (std::size_t i = 0; i < promoted_.size(); ++i) {
        Unit* unit = unit_of(promoted_[i].unit);
        if (unit == nullptr) continue;  // deleted by an earlier callback
        const float d_sq = min_distance_sq(viewers, unit->world_position());
        const auto range = [&]() -> const CallbackRange& {
            return callback_ranges_[static_cast<std::size_t>(promoted_[i].callback_index)];
        };
        while (unit != nullptr && d_sq > range().max_sq && promoted_[i].callback_index < last_range) {
            const idstring leave = range().leave;
            ++promoted_[i].callback_index;
            invoke(leave, *unit, {});
            if (clears_ != clears) return;
            unit = unit_of(promoted_[i].unit);
        }
        while (unit != nullptr && d_sq < range().min_sq && promoted_[i].callback_index > 0) {
            --promoted_[i].callback_index;
            invoke(range().enter, *unit, {});
            if (clears_ != clears) return;
            unit = unit_of(promoted_[i].unit);
        }
    }
}

namespace {

// Not entirely behind either side plane of the camera's view (left and
// right), and not hidden by the view's occluders.
bool drawn_in_view(const Camera& camera, const OccluderManager* occluders, const Vector3& centre, float radius) {
    const auto& planes = camera.frustum().planes;
    for (const std::size_t side : {std::size_t{1}, std::size_t{2}}) {
        if (Vector3::dot(centre - planes[side].point, planes[side].normal) < -radius) return false;
    }
    return occluders == nullptr || !occluders->is_occluded_by_any(centre, radius);
}

}  // namespace

bool DrawnUnitType::drawable() const {
    return !(bands_.empty() && promoted_.empty()) && updated_ && !drawers_.empty();
}

void DrawnUnitType::collect(const Camera& camera, const OccluderManager* occluders) {
    const Vector3 eye = camera.world_position();
    const auto& bands = bands_.bands();
    std::size_t next_band = 0;
    for (std::size_t i = 0; i < drawers_.size(); ++i) {
        Drawer& drawer = *drawers_[i];
        drawer.units.clear();
        const float r = drawer.radius();
        const Vector3 o = drawer.offset();
        for (; next_band < bands.size() && bands[next_band]->min < drawer_distances_[i]; ++next_band) {
            for (MassUnitEntry& entry : bands[next_band]->entries) {
                if (drawn_in_view(camera, occluders, entry.position + o, r)) drawer.units.push_back(&entry);
            }
        }
        if (i == 0 && drawer.draw_on_unit) {
            std::erase_if(promoted_, [](const ActiveUnitRecord& record) { return unit_of(record.unit) == nullptr; });
            const float start_sq = drawer.start_draw * drawer.start_draw;
            for (ActiveUnitRecord& record : promoted_) {
                const Unit* unit = unit_of(record.unit);
                const Vector3 position = unit->world_position();
                const float d_sq = (position - eye).length_squared();
                if (d_sq < start_sq || !drawn_in_view(camera, occluders, position + o, r)) continue;
                record.draw_entry.position = position;
                record.draw_entry.rotation = unit->rotation();
                record.draw_entry.key = d_sq;
                record.draw_entry.drawer_state = static_cast<std::uint8_t>(record.target_index);
                drawer.units.push_back(&record.draw_entry);
            }
        }
    }
}

void DrawnUnitType::clear_drawer_lists() {
    for (const std::unique_ptr<Drawer>& drawer : drawers_) drawer->units.clear();
}

void DrawnUnitType::set_up_drawers() {
    if (!drawable()) return;
    if (std::none_of(drawers_.begin(), drawers_.end(),
                     [](const std::unique_ptr<Drawer>& drawer) { return drawer->needs_set_up(); }))
        return;
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    if (environment == nullptr || environment->camera == nullptr) return;
    // Only the drawers that will show units are readied.
    collect(*environment->camera, environment->occluder_manager);
    std::vector<Drawer*> wanted;
    for (const std::unique_ptr<Drawer>& drawer : drawers_) {
        if (!drawer->units.empty() && drawer->needs_set_up()) wanted.push_back(drawer.get());
    }
    // The entries may move or go while they set up.
    clear_drawer_lists();
    for (Drawer* drawer : wanted) drawer->set_up();
}

void DrawnUnitType::draw(RenderDevice* device) {
    if (!drawable()) return;
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    if (environment == nullptr || environment->camera == nullptr) return;
    collect(*environment->camera, environment->occluder_manager);
    for (const std::unique_ptr<Drawer>& drawer : drawers_) drawer->render(device);
}

void DrawnUnitType::acquire_resources() {
    for (const std::unique_ptr<Drawer>& drawer : drawers_) drawer->acquire_resources();
}

void DrawnUnitType::release_resources() {
    for (const std::unique_ptr<Drawer>& drawer : drawers_) drawer->release_resources();
}

void DrawnUnitType::delete_all() {
    // The model drawers' template units go with the rest.
    for (const std::unique_ptr<Drawer>& drawer : drawers_) {
        if (auto* model = dynamic_cast<ModelDrawer*>(drawer.get())) model->release_resources();
    }
    // The units are taken out first: each deletion runs scripts, which may
    // spawn instances of this type or ask for this again.
    std::vector<script::ScriptValue> doomed;
    for (const std::vector<ActiveUnitRecord>* records : {&promoted_, &idle_}) {
        for (const ActiveUnitRecord& record : *records) doomed.push_back(record.unit);
    }
    // Disabled units of method "enable" stand behind entries: they go too.
    for (const std::unique_ptr<DistanceBand>& band : bands_.bands()) {
        for (const MassUnitEntry& entry : band->entries) {
            if (entry.unit.to_bool()) doomed.push_back(entry.unit);
        }
    }
    count_ = 0;
    bands_.clear();
    promoted_.clear();
    idle_.clear();
    instance_data_.clear();
    clear_drawer_lists();
    ++clears_;
    World* const world = World::instance();
    for (const script::ScriptValue& value : doomed) {
        if (Unit* unit = unit_of(value); unit != nullptr && world != nullptr) world->remove_unit(unit);
    }
}

void DrawnUnitType::append_positions(Placements& out) const {
    for (const std::unique_ptr<DistanceBand>& band : bands_.bands()) {
        for (const MassUnitEntry& entry : band->entries) out.push_back({entry.position, entry.rotation});
    }
    for (const ActiveUnitRecord& record : promoted_) {
        if (const Unit* unit = unit_of(record.unit)) out.push_back({unit->world_position(), unit->rotation()});
    }
}

}  // namespace kvr::mass_units
