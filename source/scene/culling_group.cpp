// culling_manager::Group: membership, visibility and light lists of one
// group (culling_manager.h).
#include <algorithm>
#include <cmath>

#include "scene/culling_manager.h"
#include "scene/renderable_object_3d.h"

namespace culling_manager {

using kvr::Renderable;
using kvr::RenderableObject3D;
using kvr::Vector3;
using Kind = DrawableKinds::Kind;

namespace {

RenderableObject3D* member_object(Renderable* member) { return kvr::kind_cast<RenderableObject3D>(member); }

// Adding a point to a box stored as in BoundingVolume; an empty box (its
// minimum above its maximum somewhere) takes the point as both corners.
void grow_box(Vector3& min, Vector3& max, const Vector3& p) {
    if (min.x > max.x || min.y > max.y || min.z > max.z) {
        min = max = p;
        return;
    }
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

}  // namespace

Group::Group(RenderableObject3D* owner, std::uint32_t pass_mask)
    : EventSubscriber(false), owner_(owner), pass_mask_(pass_mask) {
    if (owner == nullptr) return;
    light_lists_.push_back(std::make_unique<ObjectLights>(owner));
    update_bounds();
}

Group::~Group() {
    if (owner_ != nullptr) {
        if (manager_ != nullptr) {
            manager_->remove_record(owner_, pass_mask_);
            manager_->remove_caster_record(owner_, pass_mask_);
        }
        for (Renderable* member : visible_members_) member->remove_subscriber(this);
        for (Renderable* member : hidden_members_) member->remove_subscriber(this);
    } else {
        for (auto* members : {&visible_members_, &hidden_members_}) {
            for (Renderable* member : *members) {
                member->remove_subscriber(this);
                if (manager_ != nullptr) unregister_member(member);
            }
        }
    }
    // The members outlive the lists they were handed.
    for (auto* members : {&visible_members_, &hidden_members_}) {
        for (Renderable* member : *members) {
            if (owns(member->render_value())) member->set_render_value(nullptr);
        }
    }
    if (owner_ != nullptr && owns(owner_->render_value())) owner_->set_render_value(nullptr);
    if (manager_ != nullptr) manager_->remove_group(this);
}

bool Group::listed(bool visible, const Renderable* member) const {
    const auto found = places_.find(member);
    return found != places_.end() && (visible ? found->second.visible : found->second.hidden) != Places::none;
}

void Group::list_member(bool visible, Renderable* member) {
    auto& list = visible ? visible_members_ : hidden_members_;
    Places& places = places_[member];
    (visible ? places.visible : places.hidden) = list.size();
    list.push_back(member);
}

bool Group::unlist_member(bool visible, Renderable* member) {
    const auto found = places_.find(member);
    if (found == places_.end()) return false;
    std::size_t& place = visible ? found->second.visible : found->second.hidden;
    if (place == Places::none) return false;
    auto& list = visible ? visible_members_ : hidden_members_;
    // The last member takes the place.
    Renderable* const last = list.back();
    list[place] = last;
    Places& last_places = places_.find(last)->second;
    (visible ? last_places.visible : last_places.hidden) = place;
    list.pop_back();
    place = Places::none;
    if (found->second.visible == Places::none && found->second.hidden == Places::none) places_.erase(found);
    return true;
}

bool Group::owns(const kvr::AmbientCubeBlend* list) const {
    if (list == nullptr) return false;
    return std::any_of(light_lists_.begin(), light_lists_.end(),
                       [list](const std::unique_ptr<ObjectLights>& own) { return own.get() == list; });
}

ObjectLights* Group::own_list(const RenderableObject3D* object) const {
    for (const auto& list : light_lists_) {
        if (list->owner() == object) return list.get();
    }
    return nullptr;
}

void Group::hand_list(RenderableObject3D* object, ObjectLights* list) { object->set_render_value(list); }

void Group::register_member(Renderable* member, bool per_frame) {
    RenderableObject3D* object = member_object(member);
    if (object == nullptr) {
        manager_->add_unbounded(member, pass_mask_);
        return;
    }
    manager_->add_record(object, this, pass_mask_, false, per_frame);
    if (casts_shadows(*member)) manager_->add_caster_record(object, this, pass_mask_, false);
}

void Group::unregister_member(Renderable* member) {
    RenderableObject3D* object = member_object(member);
    if (object == nullptr) {
        manager_->remove_unbounded(member, pass_mask_);
        return;
    }
    manager_->remove_record(object, pass_mask_);
    if (casts_shadows(*member)) manager_->remove_caster_record(object, pass_mask_);
}

bool Group::add_object(Renderable* member) {
    const bool visible = member->visible;
    if (listed(visible, member)) return false;
    member->add_subscriber(this);
    RenderableObject3D* object = member_object(member);
    const Kind kind = kind_of(*member);
    const bool registering = enabled_ && visible && manager_ != nullptr && owner_ == nullptr;
    if (kind != Kind::other) {
        const DrawableKinds& kinds = *culling_handlers().drawables;
        const bool per_frame = kinds.has_opacity(*member);
        kinds.skip_view_test(*member);
        if (owner_ == nullptr) {
            light_lists_.push_back(std::make_unique<ObjectLights>(object));
            if (enabled_) {
                if (registering) register_member(member, per_frame);
                hand_list(object, light_lists_.back().get());
            }
        } else if (enabled_) {
            hand_list(object, light_lists_.front().get());
        }
    } else if (registering) {
        // Every other node gets its record as well, as it would when the
        // group is enabled anew; bare renderables are drawn unbounded.
        register_member(member, false);
    } else if (object == nullptr && enabled_ && visible && manager_ != nullptr) {
        manager_->add_unbounded(member, pass_mask_);
    }
    list_member(visible, member);
    return true;
}

bool Group::remove_object(Renderable* member, bool update) {
    RenderableObject3D* object = member_object(member);
    const bool attached = enabled_ && manager_ != nullptr;
    if (owner_ != nullptr) {
        if (attached && object == owner_) {
            manager_->remove_record(owner_, pass_mask_);
            manager_->remove_caster_record(owner_, pass_mask_);
        }
        if (listed(true, member)) {
            member->remove_subscriber(this);
            if (object == nullptr && attached) manager_->remove_unbounded(member, pass_mask_);
            unlist_member(true, member);
        } else if (unlist_member(false, member)) {
            member->remove_subscriber(this);
        } else {
            return false;
        }
        if (owns(member->render_value())) member->set_render_value(nullptr);
        if (update) update_bounds();
        return true;
    }
    if (listed(true, member)) {
        member->remove_subscriber(this);
        if (attached) unregister_member(member);
        unlist_member(true, member);
    } else if (unlist_member(false, member)) {
        member->remove_subscriber(this);
    } else {
        return false;
    }
    if (owns(member->render_value())) member->set_render_value(nullptr);
    return true;
}

void Group::remove_objects_of(const Group& other) {
    bool removed = false;
    // Copies: the other group may be this one.
    for (const auto& members : {other.visible_members_, other.hidden_members_}) {
        for (Renderable* member : members) removed = remove_object(member, false) || removed;
    }
    if (removed) update_bounds();
}

void Group::set_enabled(bool enabled, bool relink) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (owner_ != nullptr) {
        if (manager_ != nullptr) {
            if (enabled) {
                manager_->add_record(owner_, this, pass_mask_, true, false);
                manager_->add_caster_record(owner_, this, pass_mask_, true);
            } else {
                manager_->remove_record(owner_, pass_mask_);
                manager_->remove_caster_record(owner_, pass_mask_);
            }
        }
        if (relink) {
            ObjectLights* shared = light_lists_.front().get();
            hand_list(owner_, shared);
            for (auto* members : {&visible_members_, &hidden_members_}) {
                for (Renderable* member : *members) {
                    if (RenderableObject3D* object = member_object(member)) hand_list(object, shared);
                }
            }
        }
        return;
    }
    for (std::size_t i = 0; i < visible_members_.size(); ++i) {
        Renderable* member = visible_members_[i];
        if (relink) {
            if (RenderableObject3D* object = member_object(member)) {
                if (ObjectLights* own = own_list(object)) hand_list(object, own);
            }
        }
        if (manager_ == nullptr) continue;
        if (enabled) {
            register_member(member, false);
        } else {
            unregister_member(member);
        }
    }
    if (!relink) return;
    for (Renderable* member : hidden_members_) {
        if (RenderableObject3D* object = member_object(member)) {
            if (ObjectLights* own = own_list(object)) hand_list(object, own);
        }
    }
}

void Group::update_bounds() {
    if (owner_ == nullptr) return;
    // The owner's world matrix inverted as a rotation and a translation.
    const kvr::Matrix4& w = owner_->world_transform();
    kvr::Matrix4 inverse;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inverse.m[r][c] = w.m[c][r];
    }
    const Vector3 t{w.m[3][0], w.m[3][1], w.m[3][2]};
    for (int c = 0; c < 3; ++c) {
        inverse.m[3][c] = -(t.x * w.m[c][0] + t.y * w.m[c][1] + t.z * w.m[c][2]);
    }
    Vector3 min{1.0f, 1.0f, 1.0f};
    Vector3 max{-1.0f, -1.0f, -1.0f};
    for (const auto* members : {&visible_members_, &hidden_members_}) {
        for (Renderable* member : *members) {
            const RenderableObject3D* object = member_object(member);
            if (object == nullptr) continue;
            const kvr::Matrix4 to_owner = kvr::Matrix4::multiply(object->world_transform(), inverse);
            const kvr::BoundingVolume& bounds = object->bounding_volume();
            grow_box(min, max, Vector3::transform(bounds.min, to_owner));
            grow_box(min, max, Vector3::transform(bounds.max, to_owner));
        }
    }
    volume_.min = min;
    volume_.max = max;
    volume_.radius = std::sqrt(std::max(min.length_squared(), max.length_squared()));
    if (!enabled_ || manager_ == nullptr) return;
    // Every record the group made for its owner: each pass of its mask, the
    // shadow casters' as well as the objects'.
    for (std::size_t pass = 0; pass < manager_->passes_.size(); ++pass) {
        if ((pass_mask_ & (1u << pass)) == 0) continue;
        PassLists& lists = manager_->passes_[pass];
        for (RecordList* list : {&lists.objects, &lists.shadow_casters}) {
            CullableObject* record = list->find(owner_);
            if (record == nullptr || record->group != this) continue;
            record->set_volume(volume_);
            --record->seen_stamp;
        }
    }
}

void Group::notify(kvr::EventPublisher& publisher, std::int32_t code) {
    if (code != kvr::event_code::visibility_changed) return;
    auto* member = static_cast<Renderable*>(&publisher);
    const bool visible = member->visible;
    if (!listed(!visible, member)) return;
    if (listed(visible, member)) {
        // A member listed in both lists (its flag changed unannounced
        // between two joins) keeps its one entry, registration and
        // subscription (one for each listing).
        unlist_member(!visible, member);
        member->remove_subscriber(this);
        return;
    }
    list_member(visible, member);
    unlist_member(!visible, member);
    if (manager_ == nullptr || !enabled_ || owner_ != nullptr) return;
    if (visible) {
        register_member(member, false);
    } else {
        unregister_member(member);
    }
}

}  // namespace culling_manager
