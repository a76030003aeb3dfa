#include "scene/culling_manager.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "render/rendering_environment.h"
#include "render/viewport.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/occluder_manager.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace culling_manager {

using kvr::Renderable;
using kvr::RenderableObject3D;
using kvr::Vector3;

namespace {

// The scratch of a visit, shared by all managers (visits do not nest).
// Queries are reused with their candidate lists, so a steady frame
// allocates nothing.
struct QueryList {
    std::vector<LightQuery> queries;
    std::size_t used = 0;

    LightQuery& next() {
        if (used == queries.size()) {
            queries.emplace_back();
            queries.back().candidates.reserve(100);
        }
        LightQuery& query = queries[used++];
        query.candidates.clear();
        return query;
    }
    std::span<LightQuery> active() { return {queries.data(), used}; }
};

struct Scratch {
    QueryList lights;
    QueryList ambient;
    std::vector<BoxPair> pairs;
};

Scratch& scratch() {
    static Scratch instance;
    return instance;
}

const DrawableKinds* drawables() { return culling_handlers().drawables.get(); }

kvr::Animatable* effect_surface_of(Renderable& renderable) {
    const auto& find = culling_handlers().effect_surface;
    return find ? find(renderable) : nullptr;
}

// Pass 1 for the viewports the scene handlers call "default".
int pass_of(const kvr::ViewPort* viewport) {
    if (viewport == nullptr) return 2;
    const auto& kinds = kvr::scene_handlers().viewport_kinds;
    if (!kinds) return 2;
    for (const std::uint32_t id : kinds("default")) {
        if (viewport->type_id() == id) return 1;
    }
    return 2;
}

template <class List>
void erase_swapping(List& list, typename List::iterator found) {
    if (found == list.end()) return;
    if (found != list.end() - 1) *found = std::move(list.back());
    list.pop_back();
}

// A record subscribes to its object: the object's few subscribers lead to
// its records without a search through every record of the pass.
void remove_first_record(std::vector<CullableObject>& records, const RenderableObject3D* object) {
    if (records.empty()) return;
    const std::less<const void*> before;
    const CullableObject* const begin = records.data();
    const CullableObject* const end = begin + records.size();
    const CullableObject* first = end;
    for (const kvr::EventSubscriber* subscriber : object->subscribers()) {
        const void* const at = subscriber;
        if (before(at, begin) || !before(at, end)) continue;
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(at) -
                                                     reinterpret_cast<const char*>(begin));
        const CullableObject* const record = begin + offset / sizeof(CullableObject);
        if (static_cast<const kvr::EventSubscriber*>(record) == subscriber && record->object == object &&
            before(record, first))
            first = record;
    }
    if (first != end) {
        erase_swapping(records, records.begin() + (first - begin));
        return;
    }
    erase_swapping(records, std::find_if(records.begin(), records.end(),
                                         [object](const CullableObject& r) { return r.object == object; }));
}

}  // namespace

DrawableKinds::Kind kind_of(const Renderable& member) {
    const DrawableKinds* kinds = drawables();
    return kinds != nullptr ? kinds->kind_of(member) : DrawableKinds::Kind::other;
}

bool casts_shadows(const Renderable& member) {
    const DrawableKinds* kinds = drawables();
    return kinds != nullptr && kinds->kind_of(member) != DrawableKinds::Kind::other && kinds->casts_shadows(member);
}

CullingHandlers& culling_handlers() {
    static CullingHandlers& handlers = kvr::Registry::instance().handlers<CullingHandlers>();
    return handlers;
}

// --- CullableObject -----------------------------------------------------------

CullableObject::CullableObject(RenderableObject3D* object_, Group* group_, bool is_group_record_,
                               bool per_frame_lights_, bool is_lod_)
    : EventSubscriber(false),
      volume(is_group_record_ ? group_->volume() : object_->bounding_volume()),
      object(object_),
      group(group_),
      is_group_record(is_group_record_),
      is_lod(is_lod_),
      per_frame_lights(per_frame_lights_) {
    object->add_subscriber(this);
}

CullableObject::CullableObject(CullableObject&& other) noexcept
    : EventSubscriber(false),
      volume(other.volume),
      object(std::exchange(other.object, nullptr)),
      group(other.group),
      seen_stamp(other.seen_stamp),
      is_group_record(other.is_group_record),
      is_lod(other.is_lod),
      per_frame_lights(other.per_frame_lights) {
    if (object != nullptr) object->replace_subscriber(&other, this);
}

CullableObject& CullableObject::operator=(CullableObject&& other) noexcept {
    if (this == &other) return *this;
    unsubscribe();
    volume = other.volume;
    object = std::exchange(other.object, nullptr);
    group = other.group;
    seen_stamp = other.seen_stamp;
    is_group_record = other.is_group_record;
    is_lod = other.is_lod;
    per_frame_lights = other.per_frame_lights;
    if (object != nullptr) object->replace_subscriber(&other, this);
    return *this;
}

CullableObject::~CullableObject() { unsubscribe(); }

const kvr::Matrix4& CullableObject::world_matrix() const { return object->world_transform(); }

void CullableObject::unsubscribe() {
    if (object != nullptr) object->remove_subscriber(this);
    object = nullptr;
}

void CullableObject::notify(kvr::EventPublisher& /*publisher*/, std::int32_t code) {
    if (code == kvr::event_code::bounds_changed) {
        if (!is_group_record) volume = object->bounding_volume();
        --seen_stamp;
    }
}

// --- CullingManager -----------------------------------------------------------

CullingManager::CullingManager() = default;

CullingManager::~CullingManager() { clear(); }

Group* CullingManager::create_group(RenderableObject3D* owner, std::uint32_t pass_mask, bool enabled) {
    auto group = std::make_unique<Group>(owner, pass_mask);
    group->manager_ = this;
    if (enabled) group->set_enabled(true, true);
    add_group(group.get());
    return group.release();
}

bool CullingManager::lists_group(const Group* group) const {
    return group->manager_index_ < groups_.size() && groups_[group->manager_index_] == group;
}

void CullingManager::add_group(Group* group) {
    if (lists_group(group)) return;
    group->manager_index_ = groups_.size();
    groups_.push_back(group);
}

void CullingManager::remove_group(Group* group) {
    if (!lists_group(group)) return;
    Group* const last = groups_.back();
    groups_[group->manager_index_] = last;
    last->manager_index_ = group->manager_index_;
    groups_.pop_back();
}

void CullingManager::clear() {
    for (Group* group : groups_) group->manager_ = nullptr;
    // The records leave their objects' subscriber lists: an object that
    // outlives the clear must not tell a record that is gone.
    for (PassLists& lists : passes_) lists = PassLists{};
    groups_.clear();
}

void CullingManager::update(const kvr::LightSet& lights, const kvr::LightSet& ambient_cubes) {
    build_light_boxes(lights, ambient_cubes);
    for (kvr::Animatable* surface : effect_surfaces_) surface->apply_animation();
}

void CullingManager::build_light_boxes(const kvr::LightSet& lights, const kvr::LightSet& ambient_cubes) {
    lights_ = &lights;
    lights_version_ = lights.version;
    light_boxes_.clear();
    light_boxes_.reserve(lights.lights.size());
    for (kvr::Light* light : lights.lights) {
        if (light == nullptr || !light->enable()) continue;
        const Vector3 colour = light->final_color();
        if (colour.x == 0.0f && colour.y == 0.0f && colour.z == 0.0f) continue;
        light_boxes_.emplace_back(*light);
    }
    ambient_cubes_ = &ambient_cubes;
    if (ambient_cubes.version != ambient_version_) build_ambient_boxes(ambient_cubes);
}

void CullingManager::build_ambient_boxes(const kvr::LightSet& ambient_cubes) {
    ambient_boxes_.clear();
    ambient_boxes_.reserve(ambient_cubes.lights.size());
    for (kvr::Light* light : ambient_cubes.lights) {
        if (light != nullptr && light->enable()) ambient_boxes_.emplace_back(*light);
    }
    ambient_version_ = ambient_cubes.version;
    ambient_finder_.set_boxes(ambient_boxes_);
}

void CullingManager::render(kvr::RenderDevice* device, kvr::Camera* camera, std::uint32_t flags, bool keep_lod) {
    visit(camera, flags, keep_lod, device, nullptr);
}

void CullingManager::collect(std::vector<Renderable*>& list, kvr::Camera* camera, std::uint32_t flags,
                             bool keep_lod) {
    visit(camera, flags, keep_lod, nullptr, &list);
}

void CullingManager::add_record(RenderableObject3D* object, Group* group, std::uint32_t pass_mask,
                                bool is_group_record, bool per_frame_lights) {
    const bool is_lod = kind_of(*object) == DrawableKinds::Kind::level_of_detail;
    for (int pass = 1; pass <= 2; ++pass) {
        if ((pass_mask & static_cast<std::uint32_t>(pass)) == 0) continue;
        passes_[static_cast<std::size_t>(pass - 1)].objects.emplace_back(object, group, is_group_record,
                                                                          per_frame_lights, is_lod);
    }
}

void CullingManager::remove_record(const RenderableObject3D* object, std::uint32_t pass_mask) {
    for (int pass = 1; pass <= 2; ++pass) {
        if ((pass_mask & static_cast<std::uint32_t>(pass)) == 0) continue;
        remove_first_record(passes_[static_cast<std::size_t>(pass - 1)].objects, object);
    }
}

void CullingManager::add_caster_record(RenderableObject3D* object, Group* group, std::uint32_t pass_mask,
                                       bool is_group_record) {
    const bool is_lod = kind_of(*object) == DrawableKinds::Kind::level_of_detail;
    for (int pass = 1; pass <= 2; ++pass) {
        if ((pass_mask & static_cast<std::uint32_t>(pass)) == 0) continue;
        passes_[static_cast<std::size_t>(pass - 1)].shadow_casters.emplace_back(object, group, is_group_record,
                                                                                 false, is_lod);
    }
}

void CullingManager::remove_caster_record(const RenderableObject3D* object, std::uint32_t pass_mask) {
    for (int pass = 1; pass <= 2; ++pass) {
        if ((pass_mask & static_cast<std::uint32_t>(pass)) == 0) continue;
        remove_first_record(passes_[static_cast<std::size_t>(pass - 1)].shadow_casters, object);
    }
}

void CullingManager::add_unbounded(Renderable* renderable, std::uint32_t pass_mask) {
    for (int pass = 1; pass <= 2; ++pass) {
        if ((pass_mask & static_cast<std::uint32_t>(pass)) != 0)
            passes_[static_cast<std::size_t>(pass - 1)].unbounded.push_back(renderable);
    }
    if (kvr::Animatable* surface = effect_surface_of(*renderable)) effect_surfaces_.push_back(surface);
}

void CullingManager::remove_unbounded(Renderable* renderable, std::uint32_t pass_mask) {
    for (int pass = 1; pass <= 2; ++pass) {
        if ((pass_mask & static_cast<std::uint32_t>(pass)) == 0) continue;
        auto& unbounded = passes_[static_cast<std::size_t>(pass - 1)].unbounded;
        erase_swapping(unbounded, std::find(unbounded.begin(), unbounded.end(), renderable));
    }
    if (kvr::Animatable* surface = effect_surface_of(*renderable))
        erase_swapping(effect_surfaces_, std::find(effect_surfaces_.begin(), effect_surfaces_.end(), surface));
}

CullableObject* CullingManager::find_record(const RenderableObject3D* object) {
    auto& records = passes_[0].objects;
    const auto found =
        std::find_if(records.begin(), records.end(), [object](const CullableObject& r) { return r.object == object; });
    return found != records.end() ? &*found : nullptr;
}

// --- The visit ----------------------------------------------------------------

bool CullingManager::is_visible(const CullableObject& record, const kvr::Camera& camera,
                                const kvr::OccluderManager* occluders) const {
    const kvr::Matrix4& m = record.world_matrix();
    const Vector3 centre{m.m[3][0], m.m[3][1], m.m[3][2]};
    const float r = record.volume.radius;
    const auto& planes = camera.frustum().planes;
    std::array<Vector3, 8> corners;
    bool corners_made = false;
    auto make_corners = [&] {
        if (corners_made) return;
        for (int k = 0; k < 8; ++k) corners[static_cast<std::size_t>(k)] = Vector3::transform(record.volume.corner(k), m);
        corners_made = true;
    };
    for (const kvr::Frustum::Plane& plane : planes) {
        const float d = Vector3::dot(centre - plane.point, plane.normal) + r;
        if (d < 0.0f) return false;
        if (d < r) {
            // The sphere straddles this plane: its box decides, against all six.
            make_corners();
            for (const kvr::Frustum::Plane& test : planes) {
                const bool any_inside = std::any_of(corners.begin(), corners.end(), [&](const Vector3& p) {
                    return Vector3::dot(p - test.point, test.normal) > 0.0f;
                });
                if (!any_inside) return false;
            }
            break;
        }
    }
    if (occluders == nullptr) return true;
    const std::int32_t k = occluders->classify(centre, r, occluder_limit);
    if (k == 0) return false;
    if (k == 1) {
        make_corners();
        return !occluders->is_box_occluded(corners, occluder_limit);
    }
    return true;
}

void CullingManager::make_light_queries(CullableObject& record, std::uint32_t stamp, Renderable* drawn) {
    Scratch& s = scratch();
    auto fill = [&](LightQuery& query) {
        const kvr::Matrix4& m = record.world_matrix();
        const float r = record.volume.radius;
        query.box.max = {m.m[3][0] + r, m.m[3][1] + r, m.m[3][2] + r};
        query.box.min = {m.m[3][0] - r, m.m[3][1] - r, m.m[3][2] - r};
        query.object_lights = dynamic_cast<ObjectLights*>(drawn->render_value());
    };
    if (!ambient_boxes_.empty() && stamp != record.seen_stamp) {
        record.seen_stamp = stamp;
        fill(s.ambient.next());
    }
    if (record.per_frame_lights) fill(s.lights.next());
}

void CullingManager::visit(kvr::Camera* camera, std::uint32_t flags, bool keep_lod, kvr::RenderDevice* device,
                           std::vector<Renderable*>* list) {
    if (camera == nullptr) return;
    const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    const kvr::OccluderManager* occluders = environment != nullptr ? environment->occluder_manager : nullptr;
    const int pass_number = pass_of(environment != nullptr ? environment->viewport : nullptr);
    PassLists& pass = passes_[static_cast<std::size_t>(pass_number - 1)];
    const bool lit = (flags & choose_lights_flag) != 0;
    const bool casters = (flags & shadow_casters_flag) != 0;
    Scratch& s = scratch();
    s.lights.used = 0;
    s.ambient.used = 0;
    const DrawableKinds* kinds = drawables();

    auto emit = [&](Renderable* renderable) {
        if (list != nullptr) {
            list->push_back(renderable);
        } else {
            renderable->render(device);
        }
    };
    auto casting_model = [&](const Renderable& r) {
        return kinds != nullptr && kinds->kind_of(r) == DrawableKinds::Kind::model && kinds->casts_shadows(r);
    };

    std::vector<CullableObject>& records = casters ? pass.shadow_casters : pass.objects;
    // By index: drawing may not add records, but the vector's storage is
    // only read through the index.
    // The test starts from each object's position, which lies apart from the
    // records: ask for it a few records ahead.
    constexpr std::size_t object_ahead = 8;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i + object_ahead < records.size()) {
            const CullableObject& ahead = records[i + object_ahead];
            __builtin_prefetch(&ahead.world_matrix().m[3][0]);
            // The drawing call's line (the renderable's table), apart from the matrix.
            __builtin_prefetch(static_cast<const Renderable*>(ahead.object));
        }
        CullableObject& record = records[i];
        if (!is_visible(record, *camera, occluders)) continue;
        if (record.is_group_record) {
            if (lit) make_light_queries(record, record.object->world_stamp(), record.object);
            // Drawing may change the members and the records: read both anew.
            const Group* group = record.group;
            for (std::size_t k = 0; k < group->visible_members().size(); ++k) {
                Renderable* member = group->visible_members()[k];
                Renderable* drawn = member;
                if (kinds != nullptr && kinds->kind_of(*member) == DrawableKinds::Kind::level_of_detail) {
                    drawn = kinds->current_lod(*member, keep_lod);
                    if (drawn == nullptr || !drawn->visible) continue;
                }
                if (casters && !casting_model(*drawn)) continue;
                emit(drawn);
            }
            continue;
        }
        Renderable* drawn = record.object;
        if (record.is_lod) {
            drawn = kinds != nullptr ? kinds->current_lod(*record.object, keep_lod) : nullptr;
            if (drawn == nullptr || !drawn->visible) continue;
        }
        // The stamp lies on another line of the object than its matrix:
        // read only when lights are chosen.
        if (lit) {
            std::uint32_t stamp = record.object->world_stamp();
            if (const auto* level = record.is_lod ? kvr::kind_cast<RenderableObject3D>(drawn) : nullptr)
                stamp = level->world_stamp();
            make_light_queries(record, stamp, drawn);
        }
        emit(drawn);
    }
    if (!casters) {
        for (std::size_t i = 0; i < pass.unbounded.size(); ++i) emit(pass.unbounded[i]);
    }
    if (lit) {
        choose_lights();
        choose_ambient_cubes();
    }
}

void CullingManager::choose_lights() {
    Scratch& s = scratch();
    if (s.lights.used == 0) return;
    // Lights may have left the scene since the update: their boxes go first.
    if (lights_ != nullptr && lights_->version != lights_version_) {
        lights_version_ = lights_->version;
        std::erase_if(light_boxes_, [this](const LightBox& box) {
            return std::find(lights_->lights.begin(), lights_->lights.end(), box.light) == lights_->lights.end();
        });
    }
    if (light_boxes_.empty()) return;
    s.pairs.clear();
    const std::span<LightQuery> queries = s.lights.active();
    light_finder_.find_pairs(std::span<const LightQuery>(queries), std::span<const LightBox>(light_boxes_), s.pairs);
    for (const BoxPair& pair : s.pairs) queries[pair.query].candidates.push_back(light_boxes_[pair.box].light);
    for (LightQuery& query : queries) query.apply(false);
}

void CullingManager::choose_ambient_cubes() {
    Scratch& s = scratch();
    if (s.ambient.used == 0) return;
    // Cubes may have left the scene since the update.
    if (ambient_cubes_ != nullptr && ambient_cubes_->version != ambient_version_) build_ambient_boxes(*ambient_cubes_);
    if (ambient_boxes_.empty()) return;
    const std::span<LightQuery> queries = s.ambient.active();
    ambient_finder_.set_queries(queries);
    s.pairs.clear();
    ambient_finder_.find_pairs(s.pairs);
    for (const BoxPair& pair : s.pairs) queries[pair.query].candidates.push_back(ambient_boxes_[pair.box].light);
    for (LightQuery& query : queries) query.apply(true);
}

}  // namespace culling_manager
