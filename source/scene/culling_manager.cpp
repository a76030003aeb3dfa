#include "scene/culling_manager.h"

#include <xmmintrin.h>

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

// The volumes a record is tested against, their planes in one list.
struct OccluderPlanes {
    std::vector<kvr::occluder::Plane> planes;
    // Each volume's end in planes.
    std::vector<std::uint32_t> ends;

    void take(const kvr::OccluderManager& occluders) {
        planes.clear();
        ends.clear();
        const auto& volumes = occluders.volumes();
        const std::size_t count = std::min(volumes.size(), static_cast<std::size_t>(CullingManager::occluder_limit));
        for (std::size_t v = 0; v < count; ++v) {
            planes.insert(planes.end(), volumes[v].begin(), volumes[v].end());
            ends.push_back(static_cast<std::uint32_t>(planes.size()));
        }
    }
};

struct Scratch {
    OccluderPlanes occluders;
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
                               bool per_frame_lights_, bool is_lod_, RecordList* list_)
    : EventSubscriber(true),
      volume(is_group_record_ ? group_->volume() : object_->bounding_volume()),
      object(object_),
      group(group_),
      list(list_),
      is_group_record(is_group_record_),
      is_lod(is_lod_),
      per_frame_lights(per_frame_lights_) {
    object->add_subscriber(this);
    object->follow_listeners();
}

CullableObject::CullableObject(CullableObject&& other) noexcept
    : EventSubscriber(true),
      volume(other.volume),
      object(std::exchange(other.object, nullptr)),
      group(other.group),
      list(other.list),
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
    list = other.list;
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
    if (object != nullptr) {
        object->remove_subscriber(this);
        object->follow_listeners();
    }
    object = nullptr;
}

void CullableObject::refresh_sphere() {
    // The record may be told before its list holds its sphere.
    if (list == nullptr || object == nullptr) return;
    const auto index = static_cast<std::size_t>(this - list->records_.data());
    if (index >= list->spheres_.size()) return;
    const kvr::Matrix4& m = object->world_transform();
    list->spheres_[index] = {{m.m[3][0], m.m[3][1], m.m[3][2]}, volume.radius};
    // A visit that tested the sphere before it moved tests it again.
    ++list->changes_;
}

void CullableObject::set_volume(const kvr::BoundingVolume& bounds) {
    volume = bounds;
    refresh_sphere();
}

void CullableObject::notify(kvr::EventPublisher& /*publisher*/, std::int32_t code) {
    // The publisher may be a copy of the object that took its subscribers:
    // the record follows its own object.
    if (code == kvr::event_code::world_transform_changed) {
        refresh_sphere();
    } else if (code == kvr::event_code::bounds_changed) {
        if (!is_group_record) volume = object->bounding_volume();
        --seen_stamp;
        refresh_sphere();
    }
}

// --- RecordList -----------------------------------------------------------------

void RecordList::add(RenderableObject3D* object, Group* group, bool is_group_record, bool per_frame_lights,
                     bool is_lod) {
    records_.emplace_back(object, group, is_group_record, per_frame_lights, is_lod, this);
    ++changes_;
    try {
        spheres_.reserve(records_.capacity());
        draws_.reserve(records_.capacity());
    } catch (...) {
        records_.pop_back();
        throw;
    }
    spheres_.emplace_back();
    draws_.push_back({object, !is_group_record && !is_lod});
    records_.back().refresh_sphere();
}

void RecordList::erase_at(std::size_t index) {
    if (index + 1 != records_.size()) {
        records_[index] = std::move(records_.back());
        spheres_[index] = spheres_.back();
        draws_[index] = draws_.back();
    }
    records_.pop_back();
    spheres_.pop_back();
    draws_.pop_back();
    ++changes_;
}

// A record subscribes to its object: the object's few subscribers lead to
// its records without a search through every record of the list.
void RecordList::remove_first(const RenderableObject3D* object) {
    if (records_.empty()) return;
    const std::less<const void*> before;
    const CullableObject* const begin = records_.data();
    const CullableObject* const end = begin + records_.size();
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
    if (first == end) {
        first = std::find_if(begin, end, [object](const CullableObject& r) { return r.object == object; });
        if (first == end) return;
    }
    erase_at(static_cast<std::size_t>(first - begin));
}

CullableObject* RecordList::find(const RenderableObject3D* object) {
    const auto found = std::find_if(records_.begin(), records_.end(),
                                    [object](const CullableObject& r) { return r.object == object; });
    return found != records_.end() ? &*found : nullptr;
}

void RecordList::clear() {
    // The records leave their objects' subscriber lists: an object that
    // outlives the clear must not tell a record that is gone.
    std::vector<CullableObject>().swap(records_);
    std::vector<RecordSphere>().swap(spheres_);
    std::vector<Draw>().swap(draws_);
    ++changes_;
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
    ++groups_removed_;
    Group* const last = groups_.back();
    groups_[group->manager_index_] = last;
    last->manager_index_ = group->manager_index_;
    groups_.pop_back();
}

void CullingManager::clear() {
    // The scene deletes its lights after this, out of the manager's reach.
    for (Group* group : groups_) {
        for (const auto& list : group->light_lists_) list->forget_all();
        group->manager_ = nullptr;
    }
    ++groups_removed_;
    for (PassLists& lists : passes_) {
        lists.objects.clear();
        lists.shadow_casters.clear();
        lists.unbounded.clear();
    }
    groups_.clear();
}

void CullingManager::forget_light(const kvr::Light* light) {
    for (Group* group : groups_) {
        for (const auto& list : group->light_lists_) list->forget(light);
    }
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
        passes_[static_cast<std::size_t>(pass - 1)].objects.add(object, group, is_group_record, per_frame_lights,
                                                                is_lod);
    }
}

void CullingManager::remove_record(const RenderableObject3D* object, std::uint32_t pass_mask) {
    for (int pass = 1; pass <= 2; ++pass) {
        if ((pass_mask & static_cast<std::uint32_t>(pass)) == 0) continue;
        passes_[static_cast<std::size_t>(pass - 1)].objects.remove_first(object);
    }
}

void CullingManager::add_caster_record(RenderableObject3D* object, Group* group, std::uint32_t pass_mask,
                                       bool is_group_record) {
    const bool is_lod = kind_of(*object) == DrawableKinds::Kind::level_of_detail;
    for (int pass = 1; pass <= 2; ++pass) {
        if ((pass_mask & static_cast<std::uint32_t>(pass)) == 0) continue;
        passes_[static_cast<std::size_t>(pass - 1)].shadow_casters.add(object, group, is_group_record, false,
                                                                       is_lod);
    }
}

void CullingManager::remove_caster_record(const RenderableObject3D* object, std::uint32_t pass_mask) {
    for (int pass = 1; pass <= 2; ++pass) {
        if ((pass_mask & static_cast<std::uint32_t>(pass)) == 0) continue;
        passes_[static_cast<std::size_t>(pass - 1)].shadow_casters.remove_first(object);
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

CullableObject* CullingManager::find_record(const RenderableObject3D* object) { return passes_[0].objects.find(object); }

// --- The visit ----------------------------------------------------------------

namespace {

// What the sphere tests leave to a record's box.
constexpr std::uint8_t box_in_frustum = 2;
constexpr std::uint8_t box_not_occluded = 4;

// The tests on a record's sphere alone, without a branch on the data (a
// scene's verdicts follow no pattern): 0 when it is culled; otherwise 1 and
// the box tests still owed. The frustum's planes in order: outside the
// first plane it does not wholly face culls it, cutting that plane leaves
// all six to the box. Then the occluders' first volumes, as
// OccluderManager::classify.
std::uint8_t culling_sphere_verdict(const RecordSphere& sphere, const std::array<kvr::Frustum::Plane, 6>& planes,
                                    const kvr::OccluderManager* occluders) {
    const float r = sphere.radius;
    unsigned outside = 0;
    unsigned cut = 0;
    for (unsigned k = 0; k < 6; ++k) {
        const kvr::Frustum::Plane& plane = planes[k];
        const float d = Vector3::dot(sphere.centre - plane.point, plane.normal) + r;
        outside |= static_cast<unsigned>(d < 0.0f) << k;
        cut |= static_cast<unsigned>(d < r) << k;
    }
    const unsigned first = outside | cut;
    // The lowest plane decides; none: wholly inside.
    const unsigned decides = first & (0u - first);
    const bool culled = (outside & decides) != 0;
    const bool straddles = (cut & decides) != 0;
    const std::int32_t best = occluders != nullptr && !culled
                                  ? occluders->classify(sphere.centre, r, CullingManager::occluder_limit)
                                  : 2;
    const unsigned verdict = 1u | (straddles ? box_in_frustum : 0u) | (best == 1 ? box_not_occluded : 0u);
    return static_cast<std::uint8_t>((culled || best == 0) ? 0u : verdict);
}

// culling_sphere_verdict for four records at once, the same operations in
// the same order on each (so the same verdicts), with no branch on the data:
// a scene's verdicts follow no pattern that a branch could learn, except in
// a list small enough to be learnt by heart.
void culling_sphere_verdicts(const RecordSphere* spheres, const std::array<kvr::Frustum::Plane, 6>& planes,
                             const OccluderPlanes* occluders, std::uint8_t* verdicts) {
    __m128 cx = _mm_loadu_ps(&spheres[0].centre.x);
    __m128 cy = _mm_loadu_ps(&spheres[1].centre.x);
    __m128 cz = _mm_loadu_ps(&spheres[2].centre.x);
    __m128 r = _mm_loadu_ps(&spheres[3].centre.x);
    _MM_TRANSPOSE4_PS(cx, cy, cz, r);
    const __m128 zero = _mm_setzero_ps();
    __m128 decided = zero;
    __m128 culled = zero;
    __m128 straddles = zero;
    for (const kvr::Frustum::Plane& plane : planes) {
        const __m128 dx = _mm_mul_ps(_mm_sub_ps(cx, _mm_set1_ps(plane.point.x)), _mm_set1_ps(plane.normal.x));
        const __m128 dy = _mm_mul_ps(_mm_sub_ps(cy, _mm_set1_ps(plane.point.y)), _mm_set1_ps(plane.normal.y));
        const __m128 dz = _mm_mul_ps(_mm_sub_ps(cz, _mm_set1_ps(plane.point.z)), _mm_set1_ps(plane.normal.z));
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(dx, dy), dz), r);
        const __m128 outside = _mm_cmplt_ps(d, zero);
        const __m128 cut = _mm_cmplt_ps(d, r);
        // The first plane that is not wholly faced decides.
        const __m128 first = _mm_andnot_ps(decided, _mm_or_ps(outside, cut));
        culled = _mm_or_ps(culled, _mm_and_ps(first, outside));
        straddles = _mm_or_ps(straddles, _mm_and_ps(first, cut));
        decided = _mm_or_ps(decided, first);
    }
    __m128 best = _mm_set1_ps(2.0f);
    if (occluders != nullptr) {
        const __m128 minus_r = _mm_xor_ps(r, _mm_set1_ps(-0.0f));
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 two = _mm_set1_ps(2.0f);
        std::size_t p = 0;
        for (const std::uint32_t end : occluders->ends) {
            __m128 worst = zero;
            for (; p < end; ++p) {
                const kvr::occluder::Plane& plane = occluders->planes[p];
                const __m128 side = _mm_sub_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(plane.normal.x), cx),
                                          _mm_mul_ps(_mm_set1_ps(plane.normal.y), cy)),
                               _mm_mul_ps(_mm_set1_ps(plane.normal.z), cz)),
                    _mm_set1_ps(plane.d));
                // 0 behind the plane, 1 cut by it, 2 in front.
                const __m128 behind = _mm_cmple_ps(side, minus_r);
                const __m128 within = _mm_cmple_ps(side, r);
                const __m128 c = _mm_andnot_ps(behind, _mm_sub_ps(two, _mm_and_ps(within, one)));
                worst = _mm_max_ps(worst, c);
            }
            best = _mm_min_ps(best, worst);
        }
    }
    const int out = _mm_movemask_ps(_mm_or_ps(culled, _mm_cmpeq_ps(best, zero)));
    const int box = _mm_movemask_ps(straddles);
    const int occluded = _mm_movemask_ps(_mm_cmpeq_ps(best, _mm_set1_ps(1.0f)));
    for (int j = 0; j < 4; ++j) {
        const unsigned verdict = 1u | (((box >> j) & 1) != 0 ? box_in_frustum : 0u) |
                                 (((occluded >> j) & 1) != 0 ? box_not_occluded : 0u);
        verdicts[j] = static_cast<std::uint8_t>(((out >> j) & 1) != 0 ? 0u : verdict);
    }
}

// The box tests the sphere left, on the object's corners in world space.
bool culling_box_passes(const CullableObject& record, std::uint8_t verdict,
                        const std::array<kvr::Frustum::Plane, 6>& planes, const kvr::OccluderManager* occluders) {
    const kvr::Matrix4& m = record.world_matrix();
    std::array<Vector3, 8> corners;
    for (int k = 0; k < 8; ++k) corners[static_cast<std::size_t>(k)] = Vector3::transform(record.volume.corner(k), m);
    if ((verdict & box_in_frustum) != 0) {
        for (const kvr::Frustum::Plane& test : planes) {
            const bool any_inside = std::any_of(corners.begin(), corners.end(), [&](const Vector3& p) {
                return Vector3::dot(p - test.point, test.normal) > 0.0f;
            });
            if (!any_inside) return false;
        }
    }
    if ((verdict & box_not_occluded) != 0) return !occluders->is_box_occluded(corners, CullingManager::occluder_limit);
    return true;
}

}  // namespace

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

    auto draw_record = [&](CullableObject& record) {
        if (record.is_group_record) {
            if (lit) make_light_queries(record, record.object->world_stamp(), record.object);
            // Drawing may change the members and the records: read both anew.
            // When a group went meanwhile (a member's drawing can end its
            // owner), this one may be it: nothing more of it is read, and
            // its other members wait for the next visit.
            const Group* group = record.group;
            const std::uint64_t removed = groups_removed_;
            for (std::size_t k = 0; groups_removed_ == removed && k < group->visible_members().size(); ++k) {
                Renderable* member = group->visible_members()[k];
                Renderable* drawn = member;
                if (kinds != nullptr && kinds->kind_of(*member) == DrawableKinds::Kind::level_of_detail) {
                    drawn = kinds->current_lod(*member, keep_lod);
                    if (drawn == nullptr || !drawn->visible) continue;
                }
                if (casters && !casting_model(*drawn)) continue;
                emit(drawn);
            }
            return;
        }
        Renderable* drawn = record.object;
        if (record.is_lod) {
            drawn = kinds != nullptr ? kinds->current_lod(*record.object, keep_lod) : nullptr;
            if (drawn == nullptr || !drawn->visible) return;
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
    };

    RecordList& records = casters ? pass.shadow_casters : pass.objects;
    const std::array<kvr::Frustum::Plane, 6>& planes = camera->frustum().planes;
    const OccluderPlanes* flat_occluders = nullptr;
    if (occluders != nullptr) {
        s.occluders.take(*occluders);
        flat_occluders = &s.occluders;
    }
    // The spheres are tested a stretch at a time, in order, from their
    // packed list; only the records that passed are read. A stretch is
    // tested one ahead of the one drawn, and the lines its draws will read
    // (the drawing call's, and a box test's record and matrix) are asked
    // for at once: in a large scene they lie outside the caches, and asked
    // for together their waits overlap while the stretch before is drawn
    // (read one by one as each is drawn, they waited in turn). Drawing may
    // add, remove and move records and their objects: once the list
    // changed, the stretch tested ahead is dropped and what is left is
    // tested anew from the next index, as it now stands.
    constexpr std::size_t stretch = 512;
    struct Tested {
        std::array<std::uint32_t, stretch> passed;
        std::array<std::uint8_t, stretch> verdicts;
        std::size_t count = 0;
        std::size_t end = 0;
    };
    std::array<Tested, 2> tested;
    // A plain record, unlit and with no box test left, is drawn from its
    // entry alone; the others read the record and the object's matrix.
    auto entry_alone = [&](std::uint8_t verdict, const RecordList::Draw& draw) {
        return !lit && verdict == 1 && draw.plain;
    };
    auto test = [&](std::size_t from, Tested& t) {
        const std::span<const RecordSphere> spheres = records.spheres();
        const std::size_t end = std::min(records.size(), from + stretch);
        std::size_t count = 0;
        auto keep = [&](std::size_t i, std::uint8_t verdict) {
            t.passed[count] = static_cast<std::uint32_t>(i);
            t.verdicts[count] = verdict;
            count += verdict != 0 ? 1 : 0;
        };
        std::size_t at = from;
        for (; at + 4 <= end; at += 4) {
            std::array<std::uint8_t, 4> four;
            culling_sphere_verdicts(&spheres[at], planes, flat_occluders, four.data());
            for (std::size_t j = 0; j < 4; ++j) keep(at + j, four[j]);
        }
        for (; at < end; ++at) keep(at, culling_sphere_verdict(spheres[at], planes, occluders));
        t.count = count;
        t.end = end;
        const std::span<const RecordList::Draw> draws = records.draws();
        for (std::size_t c = 0; c < count; ++c) {
            const RecordList::Draw& draw = draws[t.passed[c]];
            // The drawing call's table and the line after it.
            const char* call = reinterpret_cast<const char*>(static_cast<const Renderable*>(draw.object));
            __builtin_prefetch(call);
            __builtin_prefetch(call + 64);
            if (entry_alone(t.verdicts[c], draw)) continue;
            const char* record = reinterpret_cast<const char*>(&records[t.passed[c]]);
            __builtin_prefetch(record);
            __builtin_prefetch(record + sizeof(CullableObject) - 1);
            const kvr::Matrix4& m = draw.object->world_transform();
            __builtin_prefetch(&m.m[0][0]);
            __builtin_prefetch(&m.m[3][3]);
        }
    };
    std::size_t next = 0;
    std::size_t now = 0;
    // Whether tested[now] holds the stretch from next.
    bool ready = false;
    while (next < records.size()) {
        if (!ready) test(next, tested[now]);
        const Tested& drawn = tested[now];
        ready = drawn.end < records.size();
        if (ready) test(drawn.end, tested[1 - now]);
        next = drawn.end;
        const std::uint64_t changes = records.changes();
        const std::span<const RecordList::Draw> draws = records.draws();
        for (std::size_t c = 0; c < drawn.count; ++c) {
            const std::size_t i = drawn.passed[c];
            const std::uint8_t verdict = drawn.verdicts[c];
            if (entry_alone(verdict, draws[i])) {
                emit(draws[i].object);
            } else {
                CullableObject& record = records[i];
                if (verdict != 1 && !culling_box_passes(record, verdict, planes, occluders)) continue;
                draw_record(record);
            }
            if (records.changes() != changes) {
                next = i + 1;
                ready = false;
                break;
            }
        }
        now = 1 - now;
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
