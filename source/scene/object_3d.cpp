#include "scene/object_3d.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "render/line_object_3d.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/clone_mapping.h"
#include "utility/objects/reference_map.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

// Animated positions closer than this on every axis are not applied.
constexpr float position_threshold = 0.01f;
constexpr float rotation_tolerance = 1e-5f;

const BoundingVolume& empty_volume() {
    static const BoundingVolume volume;
    return volume;
}

bool is_identity(const Matrix4& m) {
    const Matrix4& identity = Matrix4::identity();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (!(m.m[r][c] == identity.m[r][c])) return false;
        }
    }
    return true;
}

// Walks the subtree depth first, parents before children, without
// recursion: archives can make chains far deeper than the stack.
template <class Step>
void walk(Object3D* top, Step&& step) {
    std::vector<Object3D*> pending;
    pending.reserve(32);
    pending.push_back(top);
    while (!pending.empty()) {
        Object3D* node = pending.back();
        pending.pop_back();
        step(*node);
        const auto& children = node->children();
        for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back(*child);
    }
}

}  // namespace

Vector3 BoundingVolume::corner(int k) const {
    return {(k & 1) != 0 ? max.x : min.x, (k & 2) != 0 ? max.y : min.y, (k & 4) != 0 ? max.z : min.z};
}

void BoundingVolume::draw(const Matrix4& m, LineObject3D& lines, std::uint32_t argb) const {
    std::array<Vector3, 8> corners;
    for (int k = 0; k < 8; ++k) corners[static_cast<std::size_t>(k)] = Vector3::transform(corner(k), m);
    for (int i = 0; i < 7; ++i) {
        for (const int bit : {1, 2, 4}) {
            if ((i & bit) == 0) {
                lines.add_line(corners[static_cast<std::size_t>(i)], corners[static_cast<std::size_t>(i | bit)], argb);
            }
        }
    }
}

Object3D::Object3D() = default;

Object3D::Object3D(const Object3D& other) : Object3D() { copy(other); }

Object3D::~Object3D() { retire(); }

void Object3D::on_retire() {
    unlink();
    release_children();
}

void Object3D::release_children() {
    for (Object3D* child : children_) {
        // A fresh copy lists its source's children, which are not its own.
        if (child->parent_ == this) child->parent_ = nullptr;
    }
    children_.clear();
}

void Object3D::copy_state(const Object3D& from) {
    Animatable::copy(from);
    parent_stamp_ = from.parent_stamp_;
    world_stamp_ = from.world_stamp_;
    dirty_ = from.dirty_;
    local_ = from.local_;
    world_ = from.world_;
    mark_pending();
    tell_world_moved();
}

// Cloning.

void Object3D::add_clone_dependencies(CloneSet& set) {
    Animatable::add_clone_dependencies(set);
    for (Object3D* child : children_) set.add(child);
}

void Object3D::patch_references(CloneMapping& mapping) {
    Animatable::patch_references(mapping);
    for (Object3D*& child : children_) {
        child = mapping.map_reference(child);
        if (child != nullptr) child->parent_ = this;
    }
}

void Object3D::copy(const Object3D& from) {
    if (&from == this) return;
    unlink();
    release_children();
    copy_state(from);
    owner_name_ = from.owner_name_;
    children_ = from.children_;
    animated_rotation_ = from.animated_rotation_;
}

void Object3D::take_place_of(Object3D& other) {
    if (&other == this) return;
    copy_state(other);
    set_parent(other.parent_);
    other.unlink();
    for (Object3D* child : other.children_) {
        child->parent_ = this;
        children_.push_back(child);
    }
    other.children_.clear();
}

// Persistence.

void Object3D::read_finite_floats(Archive& archive, float* values, std::size_t count, std::string_view what) const {
    read_bytes(archive, values, count * sizeof *values);
    if (!std::all_of(values, values + count, [](float value) { return std::isfinite(value); })) {
        throw ErrorWithCStack("Object3D::load() the " + std::string(what) + " of object '" + name().text() +
                              "' is not a finite number");
    }
}

void Object3D::load(Archive& archive, ReferenceMap& references) {
    unlink();
    Animatable::load(archive, references);
    Matrix4 pivot;
    read_bytes(archive, pivot.m, sizeof pivot.m);
    if (!is_identity(pivot)) throw std::runtime_error("Non-identity pivot in object " + name().text());
    // Read aside: a refused record leaves the node as it was.
    float local[16];
    read_finite_floats(archive, local, 16, "transform");
    float position[3];
    read_finite_floats(archive, position, 3, "position");
    static_assert(sizeof local == sizeof local_.m);
    std::memcpy(local_.m, local, sizeof local);
    std::copy(position, position + 3, local_.m[3]);
    std::string unused;
    archive.read_string(unused);
    references.request_ref(read_value<std::uint32_t>(archive), &parent_);
    set_dirty();
}

void Object3D::save(Archive& archive, ReferenceMap& references) const {
    Animatable::save(archive, references);
    write_value(archive, Matrix4::identity().m);
    write_value(archive, local_.m);
    write_value(archive, local_.m[3][0]);
    write_value(archive, local_.m[3][1]);
    write_value(archive, local_.m[3][2]);
    archive.write_string("");
    write_value(archive, references.id_of(parent_, false));
}

void Object3D::finish_load() {
    if (parent_ != nullptr) parent_->children_.push_back(this);
    update_world_transform();
    mark_pending_from_here();
}

// Animation.

void Object3D::apply_animation() {
    const std::uint32_t mask = active_mask();
    if ((mask & 1u) != 0) {
        const Vector3 current = local_position();
        Vector3 p = current;
        evaluate_vector3_channel(channel_number::position, &p);
        if (std::fabs(p.x - current.x) > position_threshold || std::fabs(p.y - current.y) > position_threshold ||
            std::fabs(p.z - current.z) > position_threshold) {
            local_.m[3][0] = p.x;
            local_.m[3][1] = p.y;
            local_.m[3][2] = p.z;
            set_dirty();
        }
    }
    if ((mask & 2u) != 0) {
        GQuat q = animated_rotation_;
        evaluate_rotation_channel(channel_number::rotation, &q);
        if (GQuat::differs(q, animated_rotation_, rotation_tolerance)) {
            animated_rotation_ = q;
            const Vector3 position = local_position();
            local_ = q.to_matrix();
            local_.m[3][0] = position.x;
            local_.m[3][1] = position.y;
            local_.m[3][2] = position.z;
            update_world_transform();
            return;
        }
    }
    if (dirty_ || (parent_ != nullptr && parent_->world_stamp_ != parent_stamp_)) update_world_transform();
}

void Object3D::add_dependencies(std::vector<Animatable*>& update_order) const {
    Animatable::add_dependencies(update_order);
    if (parent_ != nullptr) update_order.push_back(parent_);
}

const BoundingVolume& Object3D::bounding_volume() const { return empty_volume(); }

// Hierarchy.

bool Object3D::set_parent(Object3D* p) {
    if (p == this) p = nullptr;
    // Only a node with children can be above p; leaves join in constant time.
    if (!children_.empty()) {
        for (const Object3D* above = p; above != nullptr; above = above->parent_) {
            if (above == this) return false;
        }
    }
    unlink();
    parent_ = p;
    if (p != nullptr) p->children_.push_back(this);
    dirty_ = true;
    mark_pending_from_here();
    return true;
}

void Object3D::unlink() {
    if (parent_ == nullptr) return;
    auto& siblings = parent_->children_;
    const auto found = std::find(siblings.begin(), siblings.end(), this);
    if (found != siblings.end()) siblings.erase(found);
    parent_ = nullptr;
    set_dirty();
}

Object3D* Object3D::root() {
    Object3D* node = this;
    while (node->parent_ != nullptr) node = node->parent_;
    return node;
}

void Object3D::visit(HierarchyVisitor& visitor) {
    walk(this, [&visitor](Object3D& node) { visitor.visit(node); });
}

void Object3D::apply_animation_recursive() {
    if (!pending_ && (parent_ == nullptr || parent_->world_stamp_ == parent_stamp_)) return;
    // Depth first, parents before children, without recursion: archives can
    // make chains far deeper than the stack.
    std::vector<Object3D*> pending;
    pending.reserve(32);
    pending.push_back(this);
    Object3D* current = nullptr;
    try {
        while (!pending.empty()) {
            current = pending.back();
            Object3D& node = *current;
            pending.pop_back();
            // Pending while it updates, so that its own recomputation marks
            // nothing above; afterwards only what still needs it marks again.
            node.pending_ = true;
            node.apply_animation();
            node.pending_ = false;
            if (node.dirty_ || node.active_mask() != 0 || node.updates_when_still_) node.mark_pending_from_here();
            const auto& children = node.children_;
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                const Object3D& next = **child;
                // A copy lists children that are not its own: their parent's stamp counts.
                if (next.pending_ || (next.parent_ != nullptr && next.parent_->world_stamp_ != next.parent_stamp_))
                    pending.push_back(*child);
            }
        }
    } catch (...) {
        // What was not done keeps its way up marked.
        current->mark_pending_from_here();
        for (Object3D* node : pending) node->mark_pending_from_here();
        throw;
    }
}

void Object3D::mark_pending_from_here() {
    pending_ = true;
    for (Object3D* above = parent_; above != nullptr && !above->pending_; above = above->parent_) above->pending_ = true;
}

// Transforms.

void Object3D::update_world_transform() {
    if (parent_ == nullptr) {
        world_ = local_;
    } else {
        // Whole rows of four floats; column 3 is set afterwards.
        const Matrix4& p = parent_->world_;
        const __m128 p0 = _mm_load_ps(p.m[0]);
        const __m128 p1 = _mm_load_ps(p.m[1]);
        const __m128 p2 = _mm_load_ps(p.m[2]);
        const __m128 p3 = _mm_load_ps(p.m[3]);
        for (int r = 0; r < 4; ++r) {
            const float* l = local_.m[r];
            __m128 row = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(l[0]), p0), _mm_mul_ps(_mm_set1_ps(l[1]), p1)),
                                    _mm_mul_ps(_mm_set1_ps(l[2]), p2));
            if (r == 3) row = _mm_add_ps(row, p3);
            _mm_store_ps(world_.m[r], row);
        }
        world_.m[0][3] = 0.0f;
        world_.m[1][3] = 0.0f;
        world_.m[2][3] = 0.0f;
        world_.m[3][3] = 1.0f;
        parent_stamp_ = parent_->world_stamp_;
    }
    ++world_stamp_;
    dirty_ = false;
    // Its children and its own class's update have to look again.
    mark_pending();
    tell_world_moved();
}

void Object3D::set_local_transform(const Matrix4& m) {
    local_ = m;
    set_dirty();
}

void Object3D::set_world_transform(const Matrix4& m) {
    if (parent_ == nullptr) {
        local_ = m;
    } else {
        Matrix4 inverse = parent_->world_;
        inverse.invert();
        local_ = Matrix4::multiply(m, inverse);
    }
    set_dirty();
}

void Object3D::set_and_update_world_transform(const Matrix4& m) {
    if (parent_ != nullptr) {
        set_world_transform(m);
        update_world_transform();
        return;
    }
    local_ = m;
    world_ = m;
    ++world_stamp_;
    dirty_ = false;
    mark_pending();
    tell_world_moved();
}

void Object3D::set_local_position(const Vector3& p) {
    local_.m[3][0] = p.x;
    local_.m[3][1] = p.y;
    local_.m[3][2] = p.z;
    set_dirty();
}

GQuat Object3D::local_rotation() const {
    GQuat q;
    q.set_from_matrix(local_);
    return q;
}

void Object3D::set_local_rotation(const GQuat& q) {
    const Matrix4 rotation = q.to_matrix();
    for (int r = 0; r < 3; ++r) std::copy(rotation.m[r], rotation.m[r] + 4, local_.m[r]);
    local_.m[3][3] = rotation.m[3][3];
    set_dirty();
}

GQuat Object3D::world_rotation() const {
    GQuat q;
    q.set_from_matrix(world_);
    return q;
}

void Object3D::look_at(const Vector3& target, const Vector3& up) {
    const Vector3 d = local_position() - target;
    const Vector3 z = d.normalized();
    Vector3 x = Vector3::cross(up, d).normalized();
    if (x.length_squared() < 0.5f) {
        const float ax = std::fabs(up.x);
        const float ay = std::fabs(up.y);
        const float az = std::fabs(up.z);
        if (ax < ay) {
            x = ax <= az ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 1.0f);
        } else {
            x = ay > az ? Vector3(0.0f, 0.0f, 1.0f) : Vector3(0.0f, 1.0f, 0.0f);
        }
    }
    const Vector3 y = Vector3::cross(z, x);
    const Vector3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        local_.m[r][0] = rows[r].x;
        local_.m[r][1] = rows[r].y;
        local_.m[r][2] = rows[r].z;
    }
    set_dirty();
}

// Queries.

Vector3 Object3D::local_point(const Vector3& world_point) const {
    Matrix4 inverse = world_;
    inverse.invert();
    return Vector3::transform(world_point, inverse);
}

namespace {

bool sphere_contains(const BoundingVolume& v, const Vector3& p) {
    if ((v.flags & BoundingVolume::sphere_valid) == 0) return true;
    return !(p.length_squared() > v.radius * v.radius);
}

bool box_contains(const BoundingVolume& v, const Vector3& p) {
    if ((v.flags & BoundingVolume::box_valid) == 0) return true;
    return !(p.x < v.min.x || p.y < v.min.y || p.z < v.min.z || p.x > v.max.x || p.y > v.max.y || p.z > v.max.z);
}

}  // namespace

bool Object3D::inside_bv(const Vector3& p) const {
    const Vector3 local = local_point(p);
    const BoundingVolume& volume = bounding_volume();
    return sphere_contains(volume, local) && box_contains(volume, local);
}

bool Object3D::inside_oobb(const Vector3& p) const { return box_contains(bounding_volume(), local_point(p)); }

bool Object3D::inside_bs(const Vector3& p) const { return sphere_contains(bounding_volume(), local_point(p)); }

std::array<Vector3, 4> Object3D::bounding_quad_on_plane(const Vector3& n) const {
    // The world axis most across n spans the quad with its turn about n.
    int pick = 0;
    float least = 0.0f;
    for (int r = 0; r < 3; ++r) {
        const float along = std::fabs(Vector3::dot({world_.m[r][0], world_.m[r][1], world_.m[r][2]}, n));
        if (r == 0 || along < least) {
            pick = r;
            least = along;
        }
    }
    const Vector3 axis(world_.m[pick][0], world_.m[pick][1], world_.m[pick][2]);
    const Vector3 u = (axis - n * Vector3::dot(axis, n)).normalized();
    const Vector3 w = Vector3::cross(n, u);

    const BoundingVolume& volume = bounding_volume();
    float s_min = 0.0f, s_max = 0.0f, t_min = 0.0f, t_max = 0.0f, z_min = 0.0f;
    for (int k = 0; k < 8; ++k) {
        const Vector3 c = Vector3::transform(volume.corner(k), world_);
        const float s = Vector3::dot(c, u);
        const float t = Vector3::dot(c, w);
        if (k == 0) {
            s_min = s_max = s;
            t_min = t_max = t;
            z_min = c.z;
            continue;
        }
        s_min = std::min(s_min, s);
        s_max = std::max(s_max, s);
        t_min = std::min(t_min, t);
        t_max = std::max(t_max, t);
        z_min = std::min(z_min, c.z);
    }
    std::array<Vector3, 4> quad = {u * s_min + w * t_min, u * s_min + w * t_max, u * s_max + w * t_max,
                                   u * s_max + w * t_min};
    for (Vector3& point : quad) point.z = z_min;
    return quad;
}

}  // namespace kvr
