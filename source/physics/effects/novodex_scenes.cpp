#include "physics/effects/novodex_scenes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/effects/novodex_interface.h"
#include "physics/physic.h"
#include "physics/physics_units.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr {

using effect_kit::ShapeDesc;
using rigid_body::ShapeKind;

namespace {

// The shape's own transform in engine units.
Matrix4 engine_transform(const rigid_body::Transform& t) {
    Matrix4 out;
    from_havok_transform(out, t);
    return out;
}

// A height field (a landscape's ground) as a grid of the same points, its
// heights read once, in metres. A grid past 16M points (64 MB of heights)
// is left out.
bool describe_height_field(const rigid_body::Shape& shape, ShapeDesc& desc) {
    const auto& field = static_cast<const rigid_body::HeightFieldShape&>(shape);
    const rigid_body::HeightFieldSettings& grid = field.settings();
    constexpr std::int64_t most_points = std::int64_t{1} << 24;
    const std::int64_t points = std::int64_t{grid.resolution_x} * grid.resolution_z;
    if (grid.resolution_x < 2 || grid.resolution_z < 2 || points > most_points) return false;
    auto heights = std::make_shared<std::vector<float>>();
    heights->reserve(static_cast<std::size_t>(points));
    for (std::int32_t z = 0; z < grid.resolution_z; ++z) {
        for (std::int32_t x = 0; x < grid.resolution_x; ++x)
            heights->push_back(field.height(x, z) * grid.scale.y);
    }
    desc.type = effect_kit::height_field;
    desc.columns = static_cast<std::uint32_t>(grid.resolution_x);
    desc.rows = static_cast<std::uint32_t>(grid.resolution_z);
    desc.spacing = {grid.scale.x, 0.0f, grid.scale.z};
    desc.heights = std::move(heights);
    return true;
}

}  // namespace

NovodexMirrorScene::NovodexMirrorScene(NovodexInterface& owner, effect_kit::Scene* scene, bool hardware)
    : owner_(owner), scene_(scene), hardware_(hardware) {}

NovodexMirrorScene::~NovodexMirrorScene() {
    for (MirrorEntry& entry : entries_) release_actor(entry.actor);
    entries_.clear();
    mirrored_bodies_.clear();
}

void NovodexMirrorScene::fetch_results() {
    if (!stepping_) return;
    // The fetch tells the contact reports, which may reach the interface
    // again (an effect asking for a scene): the step counts as fetched
    // before, and nothing of this scene is read after.
    stepping_ = false;
    NovodexInterface& owner = owner_;
    std::uint32_t error = 0;
    owner.begin_fetch();
    scene_->fetch_results(1, true, &error);
    owner.end_fetch();
    if (error != 0) owner.set_failed();
}

Matrix4 NovodexMirrorScene::local_pose(const Matrix4& transform) {
    Matrix4 pose = transform;
    for (int c = 0; c < 3; ++c) pose.m[3][c] *= physics_scale;
    return pose;
}

Matrix4 NovodexMirrorScene::scene_pose(const Body& body) const {
    Matrix4 pose = body.world_transform();
    pose.m[3][0] = (pose.m[3][0] - origin_.x) * physics_scale;
    pose.m[3][1] = (pose.m[3][1] - origin_.y) * physics_scale;
    pose.m[3][2] = (pose.m[3][2] - origin_.z) * physics_scale;
    return pose;
}

void NovodexMirrorScene::remember(const Body& body, effect_kit::Actor* actor, bool kinematic) {
    actor->set_group(actor_group);
    // Bodies are script objects: the value notices the body's destruction.
    entries_.push_back({script::ScriptValue::from_object(const_cast<Body*>(&body)), &body, body.rigid_body(),
                        actor, kinematic});
}

bool NovodexMirrorScene::is_mirrored(const Body* body) const {
    const auto found = mirrored_bodies_.find(body);
    return found != mirrored_bodies_.end() && found->second.get() == body;
}

void NovodexMirrorScene::forget_destroyed() {
    if (mirrored_bodies_.size() < std::max(2 * swept_size_, std::size_t{64})) return;
    std::erase_if(mirrored_bodies_, [](const auto& item) { return item.second.get() == nullptr; });
    swept_size_ = mirrored_bodies_.size();
}

effect_kit::Actor* NovodexMirrorScene::mirror_body(const Body& body, std::int32_t motion) {
    // The steps' contacts first: their effects may mirror this body here
    // (cooking and the actor's creation would tell them after the check).
    owner_.finish_steps();
    if (owner_.switches.mirror || is_mirrored(&body)) return nullptr;
    const rigid_body::WorldObject* kit = body.kit_object();
    if (kit == nullptr) return nullptr;
    std::vector<ShapeDesc> shapes;
    build_shape_descs(body, motion, shapes, kit->shape(), Matrix4::identity());
    if (shapes.empty()) return nullptr;
    if (hardware_ && shapes.size() >= 2) return mirror_compound(body, motion, shapes);

    if (hardware_ && shapes.front().type == effect_kit::triangle_mesh && motion == kinematic_copy)
        motion = forced_static;
    effect_kit::ActorDesc desc;
    desc.global_pose = scene_pose(body);
    desc.shapes = std::move(shapes);
    effect_kit::BodyDesc kinematic;
    kinematic.flags = effect_kit::body_flag_kinematic;
    if (motion == kinematic_copy) desc.body = &kinematic;
    effect_kit::Actor* actor = create_actor(desc);
    if (actor == nullptr) return nullptr;
    remember(body, actor, motion == kinematic_copy);
    mirrored_bodies_.insert_or_assign(&body, script::Checked<const Body>(&body));
    return actor;
}

effect_kit::Actor* NovodexMirrorScene::mirror_compound(const Body& body, std::int32_t motion,
                                                       std::vector<ShapeDesc>& shapes) {
    // Hardware scenes move no compound kinematic actors: one static actor a shape.
    if (motion == kinematic_copy) {
        shapes.clear();
        build_shape_descs(body, forced_static, shapes, body.kit_object()->shape(), Matrix4::identity());
    }
    const Matrix4 pose = scene_pose(body);
    for (const ShapeDesc& shape : shapes) {
        effect_kit::ActorDesc desc;
        desc.global_pose = pose;
        desc.shapes.push_back(shape);
        effect_kit::Actor* actor = create_actor(desc);
        if (actor == nullptr) return nullptr;
        remember(body, actor, false);
    }
    mirrored_bodies_.insert_or_assign(&body, script::Checked<const Body>(&body));
    return nullptr;
}

// Defined before the walk, into which it is inlined.
inline void NovodexMirrorScene::follow(const MirrorEntry& entry) const {
    // Straight from the rigid body's own pose where both kits can; through
    // the engine's matrix otherwise (an offset principal frame, another kit).
    const rigid_body::NativePose* pose = entry.kit != nullptr ? entry.kit->native_pose() : nullptr;
    if (pose != nullptr && entry.actor->follow_native_pose(*pose, origin_, physics_inverse_scale, physics_scale))
        return;
    entry.actor->move_global_pose(scene_pose(*entry.body));
}

void NovodexMirrorScene::update_mirrors() {
    fetch_results();
    const auto limit = static_cast<std::size_t>(std::max(max_entries, 0));
    if (entries_.size() > limit) {
        const auto dropped = static_cast<std::ptrdiff_t>(entries_.size() - limit);
        for (auto it = entries_.begin(); it != entries_.begin() + dropped; ++it) release_actor(it->actor);
        entries_.erase(entries_.begin(), entries_.begin() + dropped);
    }
    // The dropped stay remembered; those destroyed since must not stand
    // for a new body at their address, nor pile up.
    forget_destroyed();
    // The kept entries close up in place, in their order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        MirrorEntry& entry = entries_[i];
        const bool alive = entry.body_value.to_bool();
        if (alive && entry.body->in_world()) {
            if (entry.kinematic) follow(entry);
            if (kept != i) entries_[kept] = std::move(entry);
            ++kept;
            continue;
        }
        release_actor(entry.actor);
        // A destroyed body's address may hold a new body mirrored since.
        if (alive || !is_mirrored(entry.body)) mirrored_bodies_.erase(entry.body);
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
}

std::uint32_t NovodexMirrorScene::hardware_pages(effect_kit::Actor* actor) const {
    if (!hardware_ || actor->shape_count() == 0) return 0;
    const effect_kit::Shape* shape = actor->shape(0);
    if (shape->type() != effect_kit::triangle_mesh || shape->triangle_mesh() == nullptr) return 0;
    return shape->triangle_mesh()->page_count();
}

effect_kit::Actor* NovodexMirrorScene::create_actor(const effect_kit::ActorDesc& desc) {
    fetch_results();
    if (hardware_) {
        if (full_) return nullptr;
        if (scene_->actor_count() >= static_cast<std::uint32_t>(std::max(owner_.max_hardware_actors, 0))) {
            full_ = true;
            return nullptr;
        }
    }
    effect_kit::Actor* actor = scene_->create_actor(desc);
    if (actor == nullptr) return nullptr;
    const std::uint32_t pages = hardware_pages(actor);
    for (std::uint32_t page = 0; page < pages; ++page) actor->shape(0)->map_page(page);
    mapped_pages_ += static_cast<std::int32_t>(pages);
    return actor;
}

void NovodexMirrorScene::release_actor(effect_kit::Actor* actor) {
    fetch_results();
    const std::uint32_t pages = hardware_pages(actor);
    for (std::uint32_t page = 0; page < pages; ++page) actor->shape(0)->unmap_page(page);
    mapped_pages_ -= static_cast<std::int32_t>(pages);
    scene_->release_actor(actor);
}

std::vector<effect_kit::Actor*> NovodexMirrorScene::actors() const {
    std::vector<effect_kit::Actor*> out;
    for (const MirrorEntry& entry : entries_) out.push_back(entry.actor);
    return out;
}

// The effect scene.

NovodexFXScene::NovodexFXScene(NovodexInterface& owner, effect_kit::Scene* scene, bool hardware)
    : NovodexMirrorScene(owner, scene, hardware) {
    scene_->set_group_collision_flag(31, 31, false);
    scene_->set_group_collision_flag(31, 30, false);
    scene_->set_user_contact_report(this);
}

NovodexFXScene::~NovodexFXScene() {
    listeners_.clear();
    scene_->set_user_contact_report(nullptr);
}

void NovodexFXScene::add_contact_listener(std::uint16_t group, ContactListener* listener) {
    fetch_results();
    scene_->set_actor_group_pair_flags(actor_group, group, effect_kit::pair_notify);
    listeners_[group] = listener;
}

void NovodexFXScene::remove_contact_listener(std::uint16_t group) {
    // Forgotten before the fetch, which would still tell it the step's
    // contacts.
    listeners_.erase(group);
    fetch_results();
    scene_->set_actor_group_pair_flags(actor_group, group, effect_kit::pair_ignore);
}

void NovodexFXScene::on_contact_notify(effect_kit::ContactPair& pair, std::uint32_t events) {
    if (released_) return;
    std::uint16_t group = pair.actors[0] != nullptr ? pair.actors[0]->group() : 0;
    if (group < 2 && pair.actors[1] != nullptr) group = pair.actors[1]->group();
    const auto found = listeners_.find(group);
    if (found != listeners_.end() && found->second != nullptr) found->second->on_contact(pair, events);
}

void NovodexFXScene::build_shape_descs(const Body& body, std::int32_t motion, std::vector<ShapeDesc>& out,
                                       const rigid_body::Shape* shape, const Matrix4& transform) {
    if (shape == nullptr) return;
    const NovodexSwitches& off = owner_.switches;
    ShapeDesc desc;
    desc.local_pose = local_pose(transform);
    switch (shape->kind()) {
        case ShapeKind::transform: {
            const auto& placed = static_cast<const rigid_body::TransformShape&>(*shape);
            build_shape_descs(body, motion, out, placed.child(),
                              Matrix4::multiply(engine_transform(placed.transform()), transform));
            return;
        }
        case ShapeKind::list: {
            const auto& list = static_cast<const rigid_body::ListShape&>(*shape);
            for (std::int32_t key = 0; key < list.child_count(); ++key)
                build_shape_descs(body, motion, out, list.child(key), transform);
            return;
        }
        case ShapeKind::sphere:
            if (off.spheres) return;
            desc.type = effect_kit::sphere;
            desc.radius = static_cast<const rigid_body::SphereShape&>(*shape).radius();
            break;
        case ShapeKind::box: {
            if (off.boxes) return;
            const rigid_body::Vector4& half = static_cast<const rigid_body::BoxShape&>(*shape).half_extents();
            desc.type = effect_kit::box;
            desc.dimensions = {half.x, half.y, half.z};
            break;
        }
        case ShapeKind::capsule: {
            if (off.capsules) return;
            const auto& capsule = static_cast<const rigid_body::CapsuleShape&>(*shape);
            const Vector3 a = Vector3::transform(from_havok(capsule.vertex(0)), transform);
            const Vector3 b = Vector3::transform(from_havok(capsule.vertex(1)), transform);
            const Vector3 axis = (b - a).normalized();
            Vector3 u;
            Vector3 v;
            Vector3::orthonormal_basis(axis, u, v);
            // The capsule's axis is the pose's y axis.
            Matrix4 pose;
            const Vector3 rows[3] = {v, axis, u};
            for (int r = 0; r < 3; ++r) {
                pose.m[r][0] = rows[r].x;
                pose.m[r][1] = rows[r].y;
                pose.m[r][2] = rows[r].z;
            }
            const Vector3 middle = (a + b) * (0.5f * physics_scale);
            pose.m[3][0] = middle.x;
            pose.m[3][1] = middle.y;
            pose.m[3][2] = middle.z;
            desc.type = effect_kit::capsule;
            desc.local_pose = pose;
            desc.radius = capsule.radius();
            desc.height = (b - a).length() * physics_scale;
            break;
        }
        case ShapeKind::convex_vertices:
            if (off.convexes) return;
            desc.type = effect_kit::convex;
            desc.convex_mesh = owner_.convex_for_shape(shape);
            if (desc.convex_mesh == nullptr) return;
            break;
        case ShapeKind::welder:
            build_shape_descs(body, motion, out, static_cast<const rigid_body::WelderShape&>(*shape).child(),
                              transform);
            return;
        case ShapeKind::mopp_tree:
            if (off.meshes) return;
            desc.type = effect_kit::triangle_mesh;
            desc.triangle_mesh = owner_.mesh_for_shape(shape, hardware_);
            if (desc.triangle_mesh == nullptr) return;
            break;
        case ShapeKind::height_field:
            // The level's ground: a grid of its own, under the meshes'
            // switch.
            if (off.meshes || !describe_height_field(*shape, desc)) return;
            break;
        default: return;
    }
    out.push_back(desc);
}

// The fluid scene.

namespace {

constexpr float golden = 1.6180340f;

// Box corners: bit 0 +x, bit 1 +y, bit 2 +z.
const std::vector<std::uint16_t> box_triangles = {3, 1, 0, 0, 2, 3, 6, 4, 5, 5, 7, 6, 7, 5, 1, 1, 3, 7,
                                                   2, 0, 4, 4, 6, 2, 5, 4, 0, 0, 1, 5, 3, 2, 6, 6, 7, 3};

std::vector<Vector3> box_hull(const rigid_body::Vector4& half) {
    std::vector<Vector3> points;
    const Vector3 h = from_havok(half);
    for (int i = 0; i < 8; ++i) points.push_back({i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z});
    return points;
}

// Vertices 0-3 (0, +-pa, +-a), 4-7 (+-a, 0, +-pa), 8-11 (+-pa, +-a, 0); outward winding.
const std::vector<std::uint16_t> icosahedron_triangles = {
    0, 1, 8,  0, 8, 4, 0, 4, 5,  0, 5, 10, 0, 10, 1, 1, 6, 8,  8, 6, 9,  8, 9, 4,  4, 9, 2,  4, 2, 5,
    5, 2, 11, 5, 11, 10, 10, 11, 7, 10, 7, 1, 1, 7, 6, 3, 9, 6, 3, 2, 9, 3, 11, 2, 3, 7, 11, 3, 6, 7};

std::vector<Vector3> icosahedron(float a) {
    const float p = golden * a;
    return {{0, p, a},  {0, p, -a},  {0, -p, a},  {0, -p, -a}, {a, 0, p},  {-a, 0, p},
            {a, 0, -p}, {-a, 0, -p}, {p, a, 0},   {p, -a, 0},  {-p, a, 0}, {-p, -a, 0}};
}

std::vector<std::uint16_t> capsule_triangles() {
    std::vector<std::uint16_t> out;
    for (std::uint16_t k = 0; k < 6; ++k) {
        const auto i = static_cast<std::uint16_t>(1 + k);
        const auto j = static_cast<std::uint16_t>(1 + (k + 1) % 6);
        out.insert(out.end(), {0, j, i});
        out.insert(out.end(), {i, j, static_cast<std::uint16_t>(j + 6)});
        out.insert(out.end(), {i, static_cast<std::uint16_t>(j + 6), static_cast<std::uint16_t>(i + 6)});
        out.insert(out.end(), {13, static_cast<std::uint16_t>(i + 6), static_cast<std::uint16_t>(j + 6)});
    }
    return out;
}

std::vector<Vector3> capsule_hull(const Vector3& a, const Vector3& b, float r) {
    Vector3 axis = (b - a).normalized();
    // Ends that meet make a ball: any axis gives its round hull, where no
    // axis would flatten the hexagon into a line.
    if (axis.length_squared() == 0.0f) axis = Vector3(0.0f, 0.0f, 1.0f);
    Vector3 u;
    Vector3 v;
    Vector3::orthonormal_basis(axis, u, v);
    std::vector<Vector3> points{a - axis * r};
    for (int k = 0; k < 6; ++k) {
        const float angle = static_cast<float>(k) * 1.0471976f;
        points.push_back(a + (u * std::cos(angle) + v * std::sin(angle)) * r);
    }
    for (int k = 1; k <= 6; ++k) points.push_back(points[static_cast<std::size_t>(k)] + (b - a));
    points.push_back(b + axis * r);
    return points;
}

// Triangle vertices of a compiled mesh, transforms and lists followed.
std::size_t mesh_vertex_count(const rigid_body::Shape* shape) {
    if (shape == nullptr) return 0;
    switch (shape->kind()) {
        case ShapeKind::transform:
            return mesh_vertex_count(static_cast<const rigid_body::TransformShape*>(shape)->child());
        case ShapeKind::list: {
            const auto* list = static_cast<const rigid_body::ListShape*>(shape);
            std::size_t n = 0;
            for (std::int32_t key = 0; key < list->child_count(); ++key) n += mesh_vertex_count(list->child(key));
            return n;
        }
        case ShapeKind::welder:
            return mesh_vertex_count(static_cast<const rigid_body::WelderShape*>(shape)->child());
        case ShapeKind::mopp_tree:
            return 3 * static_cast<std::size_t>(
                           static_cast<const rigid_body::MoppTreeShape*>(shape)->mesh()->triangle_count());
        case ShapeKind::triangle: return 3;
        default: return 0;
    }
}

}  // namespace

NovodexFluidScene::NovodexFluidScene(NovodexInterface& owner, effect_kit::Scene* scene)
    : NovodexMirrorScene(owner, scene, true) {}

std::vector<Vector3>& NovodexFluidScene::fluid_triangles() {
    static std::vector<Vector3> triangles;
    return triangles;
}

void NovodexFluidScene::add_primitive(const Body& body, std::int32_t motion, std::vector<ShapeDesc>& out,
                                      const ConvexKey& key, const std::vector<Vector3>& hull,
                                      const std::vector<std::uint16_t>& triangles, const Matrix4& transform) {
    std::vector<Vector3>& collected = fluid_triangles();
    if (collected.size() > static_cast<std::size_t>(primitive_limit) || motion == kinematic_copy) {
        ShapeDesc desc;
        desc.type = effect_kit::convex;
        desc.local_pose = local_pose(transform);
        desc.convex_mesh = owner_.convex_for_key(key, hull);
        if (desc.convex_mesh != nullptr) out.push_back(desc);
        return;
    }
    if (baked_) return;
    const Matrix4 world = Matrix4::multiply(transform, body.world_transform());
    for (std::uint16_t index : triangles) collected.push_back(Vector3::transform(hull[index], world) * physics_scale);
}

void NovodexFluidScene::build_shape_descs(const Body& body, std::int32_t motion, std::vector<ShapeDesc>& out,
                                          const rigid_body::Shape* shape, const Matrix4& transform) {
    if (shape == nullptr) return;
    const NovodexSwitches& off = owner_.switches;
    switch (shape->kind()) {
        case ShapeKind::transform: {
            const auto& placed = static_cast<const rigid_body::TransformShape&>(*shape);
            build_shape_descs(body, motion, out, placed.child(),
                              Matrix4::multiply(engine_transform(placed.transform()), transform));
            return;
        }
        case ShapeKind::list: {
            const auto& list = static_cast<const rigid_body::ListShape&>(*shape);
            for (std::int32_t key = 0; key < list.child_count(); ++key)
                build_shape_descs(body, motion, out, list.child(key), transform);
            return;
        }
        case ShapeKind::box: {
            if (off.boxes) return;
            const rigid_body::Vector4& half = static_cast<const rigid_body::BoxShape&>(*shape).half_extents();
            const ConvexKey key{0, from_havok(half), {}, 0.0f};
            add_primitive(body, motion, out, key, box_hull(half), box_triangles, transform);
            return;
        }
        case ShapeKind::sphere: {
            if (off.spheres) return;
            const float a = static_cast<const rigid_body::SphereShape&>(*shape).radius() * physics_inverse_scale /
                            golden;
            add_primitive(body, motion, out, ConvexKey{1, {}, {}, a}, icosahedron(a), icosahedron_triangles,
                          transform);
            return;
        }
        case ShapeKind::capsule: {
            if (off.capsules) return;
            const auto& capsule = static_cast<const rigid_body::CapsuleShape&>(*shape);
            const Vector3 a = from_havok(capsule.vertex(0));
            const Vector3 b = from_havok(capsule.vertex(1));
            const float r = capsule.radius() * physics_inverse_scale;
            static const std::vector<std::uint16_t> triangles = capsule_triangles();
            add_primitive(body, motion, out, ConvexKey{2, a, b, r}, capsule_hull(a, b, r), triangles, transform);
            return;
        }
        case ShapeKind::convex_vertices: {
            if (off.convexes) return;
            ShapeDesc desc;
            desc.type = effect_kit::convex;
            desc.local_pose = local_pose(transform);
            desc.convex_mesh = owner_.convex_for_shape(shape);
            if (desc.convex_mesh != nullptr) out.push_back(desc);
            return;
        }
        case ShapeKind::welder:
            build_shape_descs(body, motion, out, static_cast<const rigid_body::WelderShape&>(*shape).child(),
                              transform);
            return;
        case ShapeKind::mopp_tree: {
            if (off.meshes) return;
            std::vector<Vector3>& collected = fluid_triangles();
            if (baked_ || collected.size() > static_cast<std::size_t>(mesh_limit)) return;
            if (collected.size() + mesh_vertex_count(shape) > static_cast<std::size_t>(mesh_limit)) return;
            NovodexInterface::collect_triangles(static_cast<const rigid_body::MoppTreeShape*>(shape)->mesh(),
                                                Matrix4::multiply(transform, body.world_transform()), collected);
            return;
        }
        case ShapeKind::height_field: {
            // Far past the triangle budget: the ground stands as a grid of
            // its own.
            if (off.meshes) return;
            ShapeDesc desc;
            desc.local_pose = local_pose(transform);
            if (describe_height_field(*shape, desc)) out.push_back(desc);
            return;
        }
        default: return;
    }
}

void NovodexFluidScene::bake_static_triangles() {
    // The steps' contacts first: their effects may bake this scene, or add
    // to the triangles, before this bake looks.
    owner_.finish_steps();
    if (baked_ || !hardware_) return;
    owner_.bake_fluid_triangles(fluid_triangles(), *this);
    baked_ = true;
    fluid_triangles().clear();
}

}  // namespace kvr
