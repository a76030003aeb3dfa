// The culling manager of a scene: the road by which the scene's renderables
// reach the render device, and the choice of each drawn object's lights.
//
// Objects never register themselves: they join Groups, and a group decides
// which members get a culling record of their own (a group without owner:
// every visible node), which are covered by one record for the whole group
// (a group with owner: the owner's record, whose volume bounds every
// member), and which are drawn without any test (bare renderables, which
// are no scene nodes). Records live by value in the lists of two passes:
// pass 1 serves the world's and the scenes' viewports, pass 2 every other
// (the faroptic view, texture targets); a registration's pass mask names
// them (bit value 1 pass 1, 2 pass 2).
//
// Each frame the scene calls update with its two light sets (lights, then
// ambient cubes); each viewport that draws it calls render, and the shadow
// maps call collect. A visit tests each record's bounding sphere against
// the camera's six frustum planes (its box only when the sphere straddles
// a plane), then against the first 6 volumes of the rendering
// environment's occluder manager, draws what passed in record order, then
// the pass's unbounded renderables. Flag values of a visit: 2 choose
// lights (object_lights.h: clipped omni lights every lit visit for records
// that ask, ambient cubes whenever an object moved), 8 shadow casters (the
// caster lists, only shadow-casting models among a group's members, no
// unbounded renderables). The lights are chosen after all draws; the device
// reads them when it draws the queued atoms. A visit without camera does
// nothing. The pass comes from the rendering environment's viewport: pass 1
// for the kinds that the scene handlers call "default", pass 2 otherwise.
//
// Kinds defined above the scene (models and level-of-detail objects, effect
// surfaces) are known through CullingHandlers, which their libraries fill at
// registration; without them no member is of those kinds.
//
// Ownership: groups are owned by their makers; each group owns the light
// lists it hands its members. Records keep a copy of their objects' world
// position for the first tests (the rest reads the object's matrix) and
// subscribe to their objects' events 1 (the copy follows the object, told
// as it moves) and 2 (the volume is copied again, and the next lit visit
// chooses the ambient cubes again). A renderable must leave its groups
// before it is destroyed, and be alive when the manager is cleared: clear
// detaches every group and drops every record (the scene calls it just
// before it deletes its objects). The visit's scratch lists are shared by
// all managers: visits must not nest. Main thread only. Nothing here throws
// but allocation and what the drawn renderables throw.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "render/renderable.h"
#include "scene/box_overlap.h"
#include "scene/object_3d.h"
#include "scene/object_lights.h"
#include "utility/math/math_types.h"

namespace kvr {
class Animatable;
class Camera;
class Light;
class LightSet;
class OccluderManager;
class RenderDevice;
class RenderableObject3D;
}  // namespace kvr

namespace culling_manager {

class CullingManager;

// What the culling code asks of models and level-of-detail objects, which
// are defined above the scene.
class DrawableKinds {
public:
    enum class Kind { other, model, level_of_detail };

    virtual ~DrawableKinds() = default;
    virtual Kind kind_of(const kvr::Renderable& member) const = 0;
    // A model's cast-shadows flag; a level-of-detail object's own flag.
    virtual bool casts_shadows(const kvr::Renderable& member) const = 0;
    // A model's opacity flag; for a level-of-detail object, whether one of
    // its levels is a model with it.
    virtual bool has_opacity(const kvr::Renderable& member) const = 0;
    // The model (every model level) leaves its own view test to culling.
    virtual void skip_view_test(kvr::Renderable& member) const = 0;
    // The level to draw of a level-of-detail object (with keep, the level
    // chosen last); null for none.
    virtual kvr::Renderable* current_lod(kvr::Renderable& member, bool keep) const = 0;
};

struct CullingHandlers {
    // Null: nothing is a model or level-of-detail object.
    std::shared_ptr<DrawableKinds> drawables;
    // The renderable's effect surface, whose animation the manager's update
    // runs; null for any other renderable. Empty: there are none.
    std::function<kvr::Animatable*(kvr::Renderable&)> effect_surface;
};

// The table of the process's registry.
CullingHandlers& culling_handlers();
// By the registered kinds: other, and no shadows, without them.
DrawableKinds::Kind kind_of(const kvr::Renderable& member);
bool casts_shadows(const kvr::Renderable& member);

class Group;

class RecordList;

// The culling record of one object in one list of one pass.
class CullableObject final : public kvr::EventSubscriber {
public:
    // A group record takes the group's volume, another the object's.
    CullableObject(kvr::RenderableObject3D* object, Group* group, bool is_group_record, bool per_frame_lights,
                   bool is_lod, RecordList* list);
    // A move takes over the source's entry in the object's subscriber list.
    CullableObject(CullableObject&& other) noexcept;
    CullableObject& operator=(CullableObject&& other) noexcept;
    CullableObject(const CullableObject&) = delete;
    CullableObject& operator=(const CullableObject&) = delete;
    ~CullableObject() override;

    // Moves (event 1, told as they happen) and bounds changes (event 2)
    // reach the list's copy of the record's sphere.
    void notify(kvr::EventPublisher& publisher, std::int32_t code) override;
    // A group record's new volume (the group's bounds).
    void set_volume(const kvr::BoundingVolume& bounds);

    // The object's current world matrix; the record must not be moved from.
    const kvr::Matrix4& world_matrix() const;
    kvr::BoundingVolume volume;
    // Null once moved from.
    kvr::RenderableObject3D* object;
    Group* group;
    // The list the record lives in (its sphere is there at the same index).
    RecordList* list;
    // The object's world stamp when its ambient cubes were last chosen.
    std::uint32_t seen_stamp = static_cast<std::uint32_t>(-2);
    bool is_group_record;
    bool is_lod;
    bool per_frame_lights;

private:
    friend class RecordList;

    void unsubscribe();
    void refresh_sphere();
};

// What a visit tests first of each record: its object's world position and
// its volume's radius, packed apart from the records so that the visit walks
// them in order and touches a record and its object only when the sphere
// passes.
struct RecordSphere {
    kvr::Vector3 centre;
    float radius = 0.0f;
};

// The records of one list of one pass, each with its sphere at the same
// index. The records point at the list: it never moves.
class RecordList {
public:
    RecordList() = default;
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    CullableObject& operator[](std::size_t i) { return records_[i]; }
    const CullableObject& operator[](std::size_t i) const { return records_[i]; }
    std::vector<CullableObject>::const_iterator begin() const { return records_.begin(); }
    std::vector<CullableObject>::const_iterator end() const { return records_.end(); }
    std::span<const RecordSphere> spheres() const { return spheres_; }
    // Each record's object and kind, at the record's index: the visit draws
    // a plain one without reading its record.
    struct Draw {
        kvr::RenderableObject3D* object;
        // Neither a group record nor a level-of-detail object's.
        bool plain;
    };
    std::span<const Draw> draws() const { return draws_; }
    // Changes whenever a record is added, removed or moved in the list, or
    // its sphere changed.
    std::uint64_t changes() const { return changes_; }

    void add(kvr::RenderableObject3D* object, Group* group, bool is_group_record, bool per_frame_lights,
             bool is_lod);
    // The object's first record; the last record takes its place.
    void remove_first(const kvr::RenderableObject3D* object);
    // The first record of the object, or null.
    CullableObject* find(const kvr::RenderableObject3D* object);
    void clear();

private:
    friend class CullableObject;

    void erase_at(std::size_t index);

    std::vector<CullableObject> records_;
    std::vector<RecordSphere> spheres_;
    std::vector<Draw> draws_;
    std::uint64_t changes_ = 0;
};

struct PassLists {
    RecordList objects;
    RecordList shadow_casters;
    std::vector<kvr::Renderable*> unbounded;
};

class Group : public kvr::EventSubscriber {
public:
    // A group outside any manager (create_group registers one). With an
    // owner: one light list for the owner, and the bounds of no member.
    Group(kvr::RenderableObject3D* owner, std::uint32_t pass_mask);
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    // Drops its registrations, leaves its members and its manager; members
    // that still hold one of its light lists are given none.
    ~Group() override;

    // False (nothing changes) when the member is listed already with its
    // current visibility.
    bool add_object(kvr::Renderable* member);
    // False when it is not a member.
    bool remove_object(kvr::Renderable* member, bool update_bounds);
    // Every member of the other group that is one of this one's too.
    void remove_objects_of(const Group& other);
    // relink: hand the members their light lists again.
    void set_enabled(bool enabled, bool relink);
    // The members' box in the owner's space (two corners of each member),
    // given to the owner's records in every pass of the mask; nothing
    // without owner.
    void update_bounds();
    // Visibility changes (event 0) move the member between the lists.
    void notify(kvr::EventPublisher& publisher, std::int32_t code) override;

    bool enabled() const { return enabled_; }
    kvr::RenderableObject3D* owner() const { return owner_; }
    std::uint32_t pass_mask() const { return pass_mask_; }
    // Null once the manager cleared its structures or went.
    CullingManager* manager() const { return manager_; }
    const kvr::BoundingVolume& volume() const { return volume_; }
    // In the order they became visible.
    const std::vector<kvr::Renderable*>& visible_members() const { return visible_members_; }
    const std::vector<kvr::Renderable*>& hidden_members() const { return hidden_members_; }
    const std::vector<std::unique_ptr<ObjectLights>>& light_lists() const { return light_lists_; }

private:
    friend class CullingManager;

    // The member's registrations with the manager (records, caster
    // records or unbounded entry).
    void register_member(kvr::Renderable* member, bool per_frame);
    void unregister_member(kvr::Renderable* member);
    // The list made for the member's object; null when it has none.
    ObjectLights* own_list(const kvr::RenderableObject3D* object) const;
    bool owns(const kvr::AmbientCubeBlend* list) const;
    void hand_list(kvr::RenderableObject3D* object, ObjectLights* list);
    // The members' places in the two lists.
    bool listed(bool visible, const kvr::Renderable* member) const;
    void list_member(bool visible, kvr::Renderable* member);
    // False when the member is not in that list; the last member takes its place.
    bool unlist_member(bool visible, kvr::Renderable* member);

    CullingManager* manager_ = nullptr;
    // Its place in the manager's list of groups, so that adding and
    // removing one of many thousands searches nothing.
    std::size_t manager_index_ = 0;
    kvr::RenderableObject3D* owner_;
    kvr::BoundingVolume volume_;
    std::uint32_t pass_mask_;
    std::vector<kvr::Renderable*> visible_members_;
    std::vector<kvr::Renderable*> hidden_members_;
    // Where each member stands in the two lists (a member whose flag
    // changed unannounced between two joins is in both), so that joining,
    // leaving and a change of visibility search nothing.
    struct Places {
        static constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::size_t visible = none;
        std::size_t hidden = none;
    };
    std::unordered_map<const kvr::Renderable*, Places> places_;
    std::vector<std::unique_ptr<ObjectLights>> light_lists_;
    bool enabled_ = false;
};

class CullingManager {
public:
    // Flag values of a visit.
    static constexpr std::uint32_t choose_lights_flag = 2;
    static constexpr std::uint32_t shadow_casters_flag = 8;
    // The occlusion volumes a record is tested against.
    static constexpr std::int32_t occluder_limit = 6;

    CullingManager();
    CullingManager(const CullingManager&) = delete;
    CullingManager& operator=(const CullingManager&) = delete;
    // clear; the groups stay their owners'.
    ~CullingManager();

    // A new group, registered, enabled when asked; the caller owns it.
    Group* create_group(kvr::RenderableObject3D* owner, std::uint32_t pass_mask, bool enabled);
    // Appends the group unless it is listed already.
    void add_group(Group* group);
    // See above; the groups' light lists name no light any more.
    void clear();
    // The light left the scene's sets: no light list of the groups names it
    // (a shadow caster would follow the name to a freed light).
    void forget_light(const kvr::Light* light);

    // Per frame: the light boxes of the lights (enabled, not black), the
    // ambient-cube boxes when that set's version moved; then the effect
    // surfaces' animation. Both sets must live until the next update.
    void update(const kvr::LightSet& lights, const kvr::LightSet& ambient_cubes);
    void render(kvr::RenderDevice* device, kvr::Camera* camera, std::uint32_t flags, bool keep_lod);
    // Appends what render would draw, in drawing order; the list is not
    // emptied first.
    void collect(std::vector<kvr::Renderable*>& list, kvr::Camera* camera, std::uint32_t flags, bool keep_lod);

    // Registrations (groups make them). Pass 1, then pass 2, as the mask
    // says; no duplicate checks. A removal takes the first record of the
    // object and moves the last record into its place.
    void add_record(kvr::RenderableObject3D* object, Group* group, std::uint32_t pass_mask, bool is_group_record,
                    bool per_frame_lights);
    void remove_record(const kvr::RenderableObject3D* object, std::uint32_t pass_mask);
    void add_caster_record(kvr::RenderableObject3D* object, Group* group, std::uint32_t pass_mask,
                           bool is_group_record);
    void remove_caster_record(const kvr::RenderableObject3D* object, std::uint32_t pass_mask);
    void add_unbounded(kvr::Renderable* renderable, std::uint32_t pass_mask);
    void remove_unbounded(kvr::Renderable* renderable, std::uint32_t pass_mask);
    // The first record of pass 1's objects for the object, or null.
    CullableObject* find_record(const kvr::RenderableObject3D* object);

    const std::vector<Group*>& groups() const { return groups_; }
    // Pass 1 or 2.
    const PassLists& pass(int number) const { return passes_[static_cast<std::size_t>(number - 1)]; }
    const std::vector<LightBox>& light_boxes() const { return light_boxes_; }
    const std::vector<LightBox>& ambient_boxes() const { return ambient_boxes_; }
    const std::vector<kvr::Animatable*>& effect_surfaces() const { return effect_surfaces_; }

private:
    friend class Group;

    void visit(kvr::Camera* camera, std::uint32_t flags, bool keep_lod, kvr::RenderDevice* device,
               std::vector<kvr::Renderable*>* list);
    void make_light_queries(CullableObject& record, std::uint32_t stamp, kvr::Renderable* drawn);
    void build_light_boxes(const kvr::LightSet& lights, const kvr::LightSet& ambient_cubes);
    void build_ambient_boxes(const kvr::LightSet& ambient_cubes);
    void choose_lights();
    void choose_ambient_cubes();
    void remove_group(Group* group);
    bool lists_group(const Group* group) const;

    std::vector<Group*> groups_;
    // Counts the groups that left: a group's members are drawn through a
    // pointer to it, and a member's drawing may end the group's owner.
    std::uint64_t groups_removed_ = 0;
    std::vector<kvr::Animatable*> effect_surfaces_;
    std::array<PassLists, 2> passes_;
    std::vector<LightBox> light_boxes_;
    std::vector<LightBox> ambient_boxes_;
    std::uint32_t ambient_version_ = 0;
    // The sets the boxes came from (the scene's, which live as long as the
    // manager), to notice lights that left them between the update and a
    // visit.
    const kvr::LightSet* lights_ = nullptr;
    std::uint32_t lights_version_ = 0;
    const kvr::LightSet* ambient_cubes_ = nullptr;
    BoxPairFinder light_finder_;
    SortedBoxSet<LightQuery, LightBox> ambient_finder_;
};

}  // namespace culling_manager
