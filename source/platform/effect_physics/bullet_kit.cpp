#include "platform/effect_physics/bullet_kit.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/effect_physics/cooked_format.h"
#include "platform/effect_physics/fluid_neighbours.h"
#include "utility/files/Archive.h"
#include "utility/files/file_writer.h"

namespace kvr::platform {

namespace {

// Bullet pools 4,096 contact manifolds and as many collision algorithms a
// world by default, 4.4 MB written through when the world is made; an
// effect scene keeps far fewer pairs in contact. A scene that needs more
// takes the rest from the heap, one at a time.
btDefaultCollisionConstructionInfo pooled_pairs() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 1024;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
    return info;
}

using namespace effect_kit;

btVector3 to_bullet(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 from_bullet(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// Row-vector pose (rows 0-2 the images of the axes, row 3 the translation)
// to Bullet's column form.
btTransform to_bullet(const Matrix4& m) {
    const btMatrix3x3 basis(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[0][2], m.m[1][2],
                            m.m[2][2]);
    return btTransform(basis, btVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
}

bool is_identity(const Matrix4& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
        }
    }
    return true;
}

// Shared by the SDK's list and the shapes of the actors that use it: a mesh
// released while actors still stand on it goes with the last of them.
class KitTriangleMesh final : public TriangleMesh, public std::enable_shared_from_this<KitTriangleMesh> {
public:
    explicit KitTriangleMesh(cooked::TriangleData data)
        : data_(std::move(data)),
          array_(static_cast<int>(data_.indices.size() / 3), data_.indices.data(), 3 * sizeof(std::int32_t),
                 static_cast<int>(data_.points.size() / 3), data_.points.data(), 3 * sizeof(float)) {
        if (!data_.indices.empty()) shape_ = std::make_unique<btBvhTriangleMeshShape>(&array_, true);
    }
    // A hardware mesh keeps its triangles in pages of 64 KiB.
    std::uint32_t page_count() const override {
        if ((data_.flags & 4) == 0) return 0;
        return static_cast<std::uint32_t>(data_.points.size() * sizeof(float) / 65536 + 1);
    }
    btCollisionShape* shape() const { return shape_.get(); }

private:
    cooked::TriangleData data_;
    btTriangleIndexVertexArray array_;
    std::unique_ptr<btBvhTriangleMeshShape> shape_;
};

// Bullet's height field over heights it keeps (the base reads them where
// they lie, so they come first).
struct HeightSamples {
    std::vector<float> heights;
};

class KitHeightField final : private HeightSamples, public btHeightfieldTerrainShape {
public:
    // Checked by `make`: at least 2 x 2 points, as many heights, all finite.
    KitHeightField(const ShapeDesc& desc, float low, float high)
        : HeightSamples{*desc.heights},
          btHeightfieldTerrainShape(static_cast<int>(desc.columns), static_cast<int>(desc.rows),
                                    heights.data(), low, high, 1, false) {
        setLocalScaling({desc.spacing.x, 1.0f, desc.spacing.z});
    }

    // Null for a descriptor that is no grid.
    static std::unique_ptr<KitHeightField> make(const ShapeDesc& desc, btTransform& centre) {
        const std::uint64_t points = std::uint64_t{desc.columns} * desc.rows;
        if (desc.columns < 2 || desc.rows < 2 || desc.heights == nullptr || desc.heights->size() != points ||
            points > (std::uint64_t{1} << 24) || !(desc.spacing.x > 0.0f) || !(desc.spacing.z > 0.0f) ||
            !std::isfinite(desc.spacing.x) || !std::isfinite(desc.spacing.z))
            return nullptr;
        float low = 0.0f;
        float high = 0.0f;
        if (!desc.heights->empty()) low = high = desc.heights->front();
        for (const float h : *desc.heights) {
            if (!std::isfinite(h)) return nullptr;
            low = std::min(low, h);
            high = std::max(high, h);
        }
        // Bullet centres its grid on its box; grid point (0, 0) and height
        // 0 go back to the shape's origin.
        centre.setIdentity();
        centre.setOrigin({0.5f * static_cast<float>(desc.columns - 1) * desc.spacing.x, 0.5f * (low + high),
                          0.5f * static_cast<float>(desc.rows - 1) * desc.spacing.z});
        return std::make_unique<KitHeightField>(desc, low, high);
    }
};

class KitConvexMesh final : public ConvexMesh {
public:
    explicit KitConvexMesh(const cooked::ConvexData& data)
        : shape_(data.points.data(), static_cast<int>(data.points.size() / 3), 3 * sizeof(float)),
          polygons_(data.polygons) {}
    std::uint32_t count(std::uint32_t submesh, std::uint32_t array) const override {
        if (submesh != 0) return 0;
        if (array == 4) return static_cast<std::uint32_t>(shape_.getNumPoints());
        return array == 3 ? polygons_ : 0;
    }
    const btConvexHullShape& shape() const { return shape_; }

private:
    btConvexHullShape shape_;
    std::uint32_t polygons_;
};

class KitShape final : public Shape {
public:
    KitShape(std::int32_t type, std::uint16_t group, std::shared_ptr<KitTriangleMesh> mesh)
        : type_(type), group_(group), mesh_(std::move(mesh)) {}
    std::int32_t type() const override { return type_; }
    TriangleMesh* triangle_mesh() const override { return mesh_.get(); }
    void map_page(std::uint32_t) override { ++mapped_; }
    void unmap_page(std::uint32_t) override { --mapped_; }
    std::uint16_t group() const { return group_; }

private:
    std::int32_t type_;
    std::uint16_t group_;
    std::shared_ptr<KitTriangleMesh> mesh_;
    std::int32_t mapped_ = 0;
};

// The construction of an actor's Bullet body.
btRigidBody::btRigidBodyConstructionInfo body_info(const ActorDesc& desc, btCollisionShape* collision) {
    float mass = 0.0f;
    btVector3 inertia(0, 0, 0);
    const bool kinematic = desc.body != nullptr && (desc.body->flags & body_flag_kinematic) != 0;
    if (desc.body != nullptr && !kinematic) {
        mass = desc.body->mass > 0.0f ? desc.body->mass : 1.0f;
        collision->calculateLocalInertia(mass, inertia);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, collision, inertia);
    info.m_startWorldTransform = to_bullet(desc.global_pose);
    if (desc.body != nullptr) {
        info.m_linearDamping = desc.body->linear_damping;
        info.m_angularDamping = desc.body->angular_damping;
        // Negative: the runtime's thresholds.
        if (desc.body->sleep_linear_velocity >= 0.0f) info.m_linearSleepingThreshold = desc.body->sleep_linear_velocity;
        if (desc.body->sleep_angular_velocity >= 0.0f)
            info.m_angularSleepingThreshold = desc.body->sleep_angular_velocity;
    }
    return info;
}

class KitActor final : public Actor {
public:
    KitActor(const ActorDesc& desc, std::vector<std::unique_ptr<btCollisionShape>> owned,
             std::vector<std::unique_ptr<KitShape>> shapes, std::unique_ptr<btCompoundShape> compound,
             btCollisionShape* collision)
        : owned_(std::move(owned)),
          shapes_(std::move(shapes)),
          compound_(std::move(compound)),
          body_(body_info(desc, collision)),
          group_(desc.group),
          kinematic_(desc.body != nullptr && (desc.body->flags & body_flag_kinematic) != 0) {
        body_.setUserPointer(this);
        if (!shapes_.empty()) shape_group_ = static_cast<std::uint16_t>(shapes_.front()->group() & 31);
        if (desc.body != nullptr && !kinematic_) {
            body_.setLinearVelocity(to_bullet(desc.body->linear_velocity));
            body_.setAngularVelocity(to_bullet(desc.body->angular_velocity));
            if (desc.body->max_angular_velocity >= 0.0f) max_angular_velocity_ = desc.body->max_angular_velocity;
        }
        if (kinematic_) {
            body_.setCollisionFlags(body_.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            body_.setActivationState(DISABLE_DEACTIVATION);
        }
    }

    void move_global_pose(const Matrix4& pose) override {
        if (!kinematic_) return;
        // Counted as a change as setWorldTransform counts one, then written
        // in place: a transform built on the stack in single floats and
        // copied in whole rows stalled every row's load on its stores.
        body_.setWorldTransform(body_.getWorldTransform());
        const Matrix4& m = pose;
        btTransform& placed = body_.getWorldTransform();
        placed.getBasis().setValue(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], m.m[0][2],
                                   m.m[1][2], m.m[2][2]);
        placed.getOrigin().setValue(m.m[3][0], m.m[3][1], m.m[3][2]);
    }
    bool follow_native_pose(const rigid_body::NativePose& pose, const Vector3& origin, float to_engine,
                            float to_scene) override {
        if (!kinematic_) return true;
        // Both kits keep Bullet's transform: copied whole (counted as a
        // change), then the translation taken through engine units as
        // move_global_pose's callers take it, the same floats without the
        // matrices between.
        const btTransform& from = *reinterpret_cast<const btTransform*>(&pose);
        body_.setWorldTransform(from);
        const btVector3& t = from.getOrigin();
        body_.getWorldTransform().getOrigin().setValue((t.x() * to_engine - origin.x) * to_scene,
                                                       (t.y() * to_engine - origin.y) * to_scene,
                                                       (t.z() * to_engine - origin.z) * to_scene);
        return true;
    }
    Vector3 global_position() const override { return from_bullet(body_.getWorldTransform().getOrigin()); }
    GQuat global_orientation() const override {
        const btQuaternion q = body_.getWorldTransform().getRotation();
        return {q.x(), q.y(), q.z(), q.w()};
    }
    Vector3 linear_velocity() const override { return from_bullet(body_.getLinearVelocity()); }
    bool is_sleeping() const override { return !body_.isActive(); }
    void raise_body_flag(std::uint32_t flag) override { body_flags_ |= flag; }
    std::uint32_t shape_count() const override { return static_cast<std::uint32_t>(shapes_.size()); }
    Shape* shape(std::uint32_t index) const override {
        return index < shapes_.size() ? shapes_[index].get() : nullptr;
    }
    std::uint16_t group() const override { return group_; }
    void set_group(std::uint16_t group) override { group_ = group; }

    btRigidBody& body() { return body_; }
    const btRigidBody& body() const { return body_; }
    // Read for every pair the broadphase finds, so kept at hand.
    std::uint16_t shape_group() const { return shape_group_; }
    bool dynamic() const { return !kinematic_ && !body_.isStaticObject(); }
    float max_angular_velocity() const { return max_angular_velocity_; }

private:
    std::vector<std::unique_ptr<btCollisionShape>> owned_;
    std::vector<std::unique_ptr<KitShape>> shapes_;
    // Null for an actor of one shape at its origin, which collides as that shape.
    std::unique_ptr<btCompoundShape> compound_;
    // Held in the actor: the step reaches it with one load less.
    btRigidBody body_;
    std::uint16_t group_;
    bool kinematic_;
    std::uint16_t shape_group_ = 0;
    std::uint32_t body_flags_ = 0;
    // The runtime's default limit, radians a second.
    float max_angular_velocity_ = 7.0f;
};

class KitScene;

// Particles our own code steps: gravity and the fluid's acceleration, then,
// for a fluid of interacting particles, a relaxation of the predicted places
// against their neighbours (pressure) and a blend of their velocities
// (viscosity), then a ray from the old to the new place through the scene;
// a hit puts the particle on the surface, reflects its velocity by the
// restitution and takes the adhesion off its sliding.
class KitFluid final : public Fluid {
public:
    struct KitEmitter final : Emitter {
        EmitterDesc desc;
        float carried = 0.0f;
        std::uint32_t live = 0;
    };

    KitFluid(const FluidDesc& desc)
        : desc_(desc),
          kernel_(desc.rest_particles_per_metre > 0.0f ? desc.kernel_radius_multiplier / desc.rest_particles_per_metre
                                                       : 0.0f) {
        buffers_ = desc.write;
        add_particles(desc.initial);
        // The sum of a particle's neighbour weights at rest spacing: its six
        // nearest at 1 / rest_particles_per_metre.
        const float q = kernel_ > 0.0f ? std::max(0.0f, 1.0f - 1.0f / desc.kernel_radius_multiplier) : 0.0f;
        rest_weight_ = std::max(6.0f * q * q, 1e-3f);
    }

    void add_particles(const FluidParticles& particles) override {
        for (std::uint32_t i = 0; i < particles.count && particles_.size() < desc_.max_particles; ++i) {
            Particle p;
            if (particles.positions != nullptr) p.position = particles.positions[i];
            if (particles.velocities != nullptr) p.velocity = particles.velocities[i];
            p.life = particles.lives != nullptr ? particles.lives[i] : desc_.particle_life;
            particles_.push_back(p);
        }
    }
    void set_particle_write_buffers(const FluidWriteBuffers& buffers) override { buffers_ = buffers; }
    Emitter* create_emitter(const EmitterDesc& desc) override {
        if (desc.type != constant_pressure && desc.type != constant_flow_rate) return nullptr;
        if (desc.shape != rectangular && desc.shape != ellipse) return nullptr;
        auto emitter = std::make_unique<KitEmitter>();
        emitter->desc = desc;
        emitters_.push_back(std::move(emitter));
        return emitters_.back().get();
    }
    void release_emitter(Emitter* emitter) override {
        for (Particle& p : particles_) {
            if (p.emitter == emitter) p.emitter = nullptr;
        }
        std::erase_if(emitters_, [emitter](const auto& held) { return held.get() == emitter; });
    }

    void step(float seconds, const btVector3& gravity, btDiscreteDynamicsWorld& world);
    void write_buffers() const;

private:
    struct Particle {
        Vector3 position;
        Vector3 velocity;
        float life = 0.0f;
        float weight = 0.0f;
        KitEmitter* emitter = nullptr;
    };

    // Uniform in [-1, 1].
    float random() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return static_cast<float>(seed_ >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }
    void emit(KitEmitter& emitter, float seconds);
    void relax(float seconds, std::vector<Vector3>& predicted);
    void collide(Particle& p, const Vector3& next, float seconds, btDiscreteDynamicsWorld& world);

    FluidDesc desc_;
    float kernel_;
    float rest_weight_ = 1.0f;
    std::vector<Particle> particles_;
    std::vector<std::unique_ptr<KitEmitter>> emitters_;
    FluidWriteBuffers buffers_;
    FluidNeighbours neighbours_;
    std::vector<Vector3> predicted_;
    std::vector<Vector3> unrelaxed_;
    std::uint32_t seed_ = 12345u;
};

void KitFluid::emit(KitEmitter& emitter, float seconds) {
    const EmitterDesc& e = emitter.desc;
    emitter.carried += e.rate * seconds;
    const Matrix4& m = e.relative_pose;
    const Vector3 origin{m.m[3][0], m.m[3][1], m.m[3][2]};
    const Vector3 u{m.m[0][0], m.m[0][1], m.m[0][2]};
    const Vector3 v{m.m[1][0], m.m[1][1], m.m[1][2]};
    const Vector3 axis{m.m[2][0], m.m[2][1], m.m[2][2]};
    const float life = e.particle_lifetime > 0.0f ? e.particle_lifetime : desc_.particle_life;
    while (emitter.carried >= 1.0f && particles_.size() < desc_.max_particles &&
           (e.max_particles == 0 || emitter.live < e.max_particles)) {
        emitter.carried -= 1.0f;
        float x = random();
        float y = random();
        if (e.shape == ellipse) {
            // Onto the disc, keeping the direction.
            const float r = std::sqrt(x * x + y * y);
            if (r > 1.0f) {
                x /= r;
                y /= r;
            }
        }
        Particle p;
        p.position = origin + u * (x * e.dimension_x) + v * (y * e.dimension_y) +
                     Vector3{random() * e.random_position.x, random() * e.random_position.y,
                             random() * e.random_position.z};
        Vector3 direction = axis;
        if (e.random_angle > 0.0f) {
            const float tilt = std::abs(random()) * e.random_angle;
            const float turn = random() * 3.1415927f;
            direction = axis * std::cos(tilt) + (u * std::cos(turn) + v * std::sin(turn)) * std::sin(tilt);
        }
        p.velocity = direction * e.velocity_magnitude;
        p.life = life;
        p.emitter = &emitter;
        ++emitter.live;
        particles_.push_back(p);
    }
    if (emitter.carried > 1.0f) emitter.carried = 1.0f;
}

// Double-density relaxation: each pair closer than the kernel radius is
// pushed apart by its crowding, so the fluid keeps its rest spacing.
void KitFluid::relax(float seconds, std::vector<Vector3>& predicted) {
    const float h = kernel_;
    unrelaxed_ = predicted;
    neighbours_.build(predicted.data(), static_cast<std::uint32_t>(predicted.size()), h);
    const float k = desc_.stiffness * h * 50.0f;
    const float k_near = k * 4.0f;
    const float viscosity = desc_.viscosity;
    const float dt2 = seconds * seconds;
    for (std::uint32_t i = 0; i < predicted.size(); ++i) {
        float weight = 0.0f;
        float near = 0.0f;
        neighbours_.for_each(predicted.data(), predicted[i], h, [&](std::uint32_t j, float r) {
            if (j == i) return;
            const float q = 1.0f - r / h;
            weight += q * q;
            near += q * q * q;
        });
        particles_[i].weight = weight;
        const float pressure = k * (weight - rest_weight_);
        const float pressure_near = k_near * near;
        Vector3 moved;
        neighbours_.for_each(predicted.data(), predicted[i], h, [&](std::uint32_t j, float r) {
            if (j == i || r <= 0.0f) return;
            const float q = 1.0f - r / h;
            const Vector3 direction = (predicted[j] - predicted[i]) * (1.0f / r);
            // Bounded both ways: a huge stiffness overflows to infinity.
            const float wanted = dt2 * (pressure * q + pressure_near * q * q);
            const float push = std::isnan(wanted) ? 0.0f : std::clamp(wanted, -h, 0.25f * h);
            predicted[j] = predicted[j] + direction * (0.5f * push);
            moved = moved - direction * (0.5f * push);
            // Viscosity: the pair's approach along its axis is damped.
            const float approach = Vector3::dot(particles_[i].velocity - particles_[j].velocity, direction);
            if (approach > 0.0f) {
                const float impulse = std::min(seconds * viscosity * q * approach, approach) * 0.5f;
                particles_[i].velocity = particles_[i].velocity - direction * impulse;
                particles_[j].velocity = particles_[j].velocity + direction * impulse;
            }
        });
        predicted[i] = predicted[i] + moved;
    }
    // A crowd pushes each particle by at most half a kernel radius a step,
    // so a burst into one spot spreads instead of exploding.
    const float most = 0.5f * h;
    for (std::size_t i = 0; i < predicted.size(); ++i) {
        const Vector3 push = predicted[i] - unrelaxed_[i];
        const float length = push.length();
        if (length > most) predicted[i] = unrelaxed_[i] + push * (most / length);
    }
}

// Beyond Bullet's collision margin (0.04 m): a ray that starts inside it
// reports no hit, and the particle would fall through.
constexpr float surface_offset = 0.05f;

void KitFluid::collide(Particle& p, const Vector3& next, float seconds, btDiscreteDynamicsWorld& world) {
    const Vector3 travel = next - p.position;
    const float length = travel.length();
    if (length == 0.0f) return;
    p.velocity = travel * (1.0f / seconds);
    if ((desc_.collision_method & 3) == 0) {
        p.position = next;
        return;
    }
    // From a little behind: a ray that starts within a shape's margin
    // reports no hit.
    const Vector3 behind = p.position - travel * (surface_offset / length);
    btCollisionWorld::ClosestRayResultCallback ray(to_bullet(behind), to_bullet(next));
    world.rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
    const bool moving = ray.hasHit() && !ray.m_collisionObject->isStaticObject();
    const bool collides = ray.hasHit() && (desc_.collision_method & (moving ? 2 : 1)) != 0;
    if (!collides) {
        p.position = next;
        return;
    }
    const Vector3 n = from_bullet(ray.m_hitNormalWorld.normalized());
    p.position = from_bullet(ray.m_hitPointWorld) + n * surface_offset;
    const float restitution = moving ? desc_.dynamic_collision_restitution : desc_.static_collision_restitution;
    const float adhesion = moving ? desc_.dynamic_collision_adhesion : desc_.static_collision_adhesion;
    const float into = Vector3::dot(p.velocity, n);
    if (into < 0.0f) {
        const Vector3 normal_part = n * into;
        const Vector3 sliding = p.velocity - normal_part;
        p.velocity = sliding * std::clamp(1.0f - adhesion, 0.0f, 1.0f) - normal_part * restitution;
    }
}

void KitFluid::step(float seconds, const btVector3& gravity, btDiscreteDynamicsWorld& world) {
    for (auto& emitter : emitters_) emit(*emitter, seconds);
    const Vector3 acceleration = from_bullet(gravity) + desc_.external_acceleration;
    // Damping only takes speed away.
    const float keep = std::clamp(1.0f - desc_.damping * seconds, 0.0f, 1.0f);
    predicted_.resize(particles_.size());
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        Particle& p = particles_[i];
        p.life -= seconds;
        p.velocity = (p.velocity + acceleration * seconds) * keep;
        predicted_[i] = p.position + p.velocity * seconds;
    }
    if (desc_.simulation_method == sph && kernel_ > 0.0f) relax(seconds, predicted_);
    // The runtime's bound on one step's travel.
    const float limit = kernel_ > 0.0f ? desc_.motion_limit_multiplier * kernel_ : 0.0f;
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        Vector3 next = predicted_[i];
        const Vector3 travel = next - particles_[i].position;
        const float length = travel.length();
        if (limit > 0.0f && length > limit) next = particles_[i].position + travel * (limit / length);
        collide(particles_[i], next, seconds, world);
    }
    // A particle sent beyond the floats (a file's extreme numbers) is lost
    // as if it expired, before its NaN reaches the others.
    std::erase_if(particles_, [](const Particle& p) {
        const bool finite = Vector3::is_finite(p.position) && Vector3::is_finite(p.velocity);
        if (finite && p.life > 0.0f) return false;
        if (p.emitter != nullptr) --p.emitter->live;
        return true;
    });
}

void KitFluid::write_buffers() const {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(particles_.size(), buffers_.capacity));
    auto put = [this](void* first, std::uint32_t i, const void* value, std::size_t size) {
        if (first != nullptr) std::memcpy(static_cast<std::uint8_t*>(first) + std::size_t{i} * buffers_.stride, value, size);
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const Particle& p = particles_[i];
        const float density = desc_.simulation_method == sph ? desc_.rest_density * p.weight / rest_weight_
                                                             : desc_.rest_density;
        put(buffers_.positions, i, &p.position, sizeof p.position);
        put(buffers_.velocities, i, &p.velocity, sizeof p.velocity);
        put(buffers_.lives, i, &p.life, sizeof p.life);
        put(buffers_.densities, i, &density, sizeof density);
    }
    if (buffers_.count != nullptr) *buffers_.count = count;
}

// Decides, every step, which actors' pairs collide: the flags change while
// the pairs stand.
class PairFilter {
public:
    virtual bool allows(const KitActor& a, const KitActor& b) const = 0;

protected:
    ~PairFilter() = default;
};

class KitDispatcher final : public btCollisionDispatcher {
public:
    KitDispatcher(btCollisionConfiguration* configuration, const PairFilter& filter)
        : btCollisionDispatcher(configuration), filter_(filter) {
        setNearCallback(&near_callback);
    }

private:
    static const KitActor* actor_of(const btBroadphaseProxy* proxy) {
        return static_cast<const KitActor*>(static_cast<btCollisionObject*>(proxy->m_clientObject)->getUserPointer());
    }
    // A filtered pair loses its contacts, so that the solver forgets them.
    static void near_callback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
        const KitActor* a = actor_of(pair.m_pProxy0);
        const KitActor* b = actor_of(pair.m_pProxy1);
        if (a != nullptr && b != nullptr && !static_cast<KitDispatcher&>(dispatcher).filter_.allows(*a, *b)) {
            if (pair.m_algorithm != nullptr) {
                pair.m_algorithm->~btCollisionAlgorithm();
                dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
                pair.m_algorithm = nullptr;
            }
            return;
        }
        btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    }

    const PairFilter& filter_;
};

class KitScene final : public Scene, private PairFilter {
public:
    explicit KitScene(const SceneDesc& desc)
        : configuration_(pooled_pairs()),
          dispatcher_(&configuration_, *this),
          world_(&dispatcher_, &broadphase_, &solver_, &configuration_),
          max_timestep_(desc.max_timestep > 0.0f ? desc.max_timestep : 1.0f / 60.0f),
          max_iterations_(static_cast<int>(std::max<std::uint32_t>(desc.max_iterations, 1))) {
        world_.setGravity(to_bullet(desc.gravity));
        for (auto& row : group_collides_) row = ~0u;
    }

    ~KitScene() override {
        for (auto& actor : actors_) world_.removeRigidBody(&actor->body());
        if (fluid_mesh_body_) world_.removeCollisionObject(fluid_mesh_body_.get());
    }

    Actor* create_actor(const ActorDesc& desc) override;
    void release_actor(Actor* actor) override {
        const auto found = std::find_if(actors_.begin(), actors_.end(),
                                        [actor](const auto& held) { return held.get() == actor; });
        if (found == actors_.end()) return;
        // Contacts still to be told name it no more.
        auto forget = [actor](std::vector<Pending>& contacts) {
            for (Pending& contact : contacts) {
                if (contact.first == actor || contact.second == actor)
                    contact.first = contact.second = nullptr;
            }
        };
        forget(pending_);
        for (std::vector<Pending>* told : delivering_) forget(*told);
        world_.removeRigidBody(&(*found)->body());
        actors_.erase(found);
    }
    std::uint32_t actor_count() const override { return static_cast<std::uint32_t>(actors_.size()); }

    void simulate(float seconds) override {
        pending_.clear();
        if (!(seconds > 0.0f) || !std::isfinite(seconds)) return;
        // Fixed steps, as the runtime takes them: at most its iterations of
        // the longest step, the rest of a longer time dropped (Bullet's
        // bodies would drop it, and a huge time would stop its clock).
        seconds = std::min(seconds, max_timestep_ * static_cast<float>(max_iterations_));
        world_.stepSimulation(seconds, max_iterations_, max_timestep_);
        limit_spin();
        // Fluids step in the scene's substeps: the motion limit is a
        // distance per substep.
        const int substeps = std::clamp(static_cast<int>(std::ceil(seconds / max_timestep_ - 1e-4f)), 1, max_iterations_);
        for (auto& fluid : fluids_) {
            for (int i = 0; i < substeps; ++i) fluid->step(seconds / static_cast<float>(substeps), world_.getGravity(), world_);
            fluid->write_buffers();
        }
        gather_contacts();
    }
    void flush_stream() override {}
    bool fetch_results(std::uint32_t, bool, std::uint32_t* error_state) override {
        if (error_state != nullptr) *error_state = 0;
        std::vector<Pending> delivered;
        delivered.swap(pending_);
        // The report may release actors of later pairs, or take itself
        // away: each pair is read again before it is told.
        delivering_.push_back(&delivered);
        for (std::size_t i = 0; i < delivered.size() && report_ != nullptr; ++i) {
            const Pending& contact = delivered[i];
            if (contact.first == nullptr) continue;
            ContactPair pair;
            pair.actors[0] = contact.first;
            pair.actors[1] = contact.second;
            pair.points = contact.points.data();
            pair.point_count = static_cast<std::uint32_t>(contact.points.size());
            report_->on_contact_notify(pair, notify_on_touch);
        }
        delivering_.pop_back();
        return true;
    }
    void set_group_collision_flag(std::uint16_t group1, std::uint16_t group2, bool collide) override {
        if (group1 > 31 || group2 > 31) return;
        auto set = [&](std::uint16_t a, std::uint16_t b) {
            group_collides_[a] = collide ? group_collides_[a] | (1u << b) : group_collides_[a] & ~(1u << b);
        };
        set(group1, group2);
        set(group2, group1);
    }
    void set_actor_group_pair_flags(std::uint16_t group1, std::uint16_t group2, std::uint32_t flags) override {
        if (group1 < small_groups && group2 < small_groups) {
            small_pair_flags_[group1 * small_groups + group2] = flags;
            small_pair_flags_[group2 * small_groups + group1] = flags;
        } else {
            pair_flags_[std::minmax(group1, group2)] = flags;
        }
        auto notifies = [](std::uint32_t f) { return (f & pair_notify) != 0; };
        any_notify_ = std::any_of(small_pair_flags_.begin(), small_pair_flags_.end(), notifies) ||
                      std::any_of(pair_flags_.begin(), pair_flags_.end(),
                                  [&](const auto& entry) { return notifies(entry.second); });
    }
    void set_user_contact_report(ContactReport* report) override { report_ = report; }
    bool create_fluid_hardware_triangle_mesh(Stream& stream) override;
    void set_gravity(const Vector3& gravity) override { world_.setGravity(to_bullet(gravity)); }
    Fluid* create_fluid(const FluidDesc& desc) override {
        fluids_.push_back(std::make_unique<KitFluid>(desc));
        return fluids_.back().get();
    }
    void release_fluid(Fluid* fluid) override {
        std::erase_if(fluids_, [fluid](const auto& held) { return held.get() == fluid; });
    }
    // Friction and restitution combine by their maximum; Bullet multiplies
    // them, so fixed bodies of the default material count 1, which makes
    // the product the moving side's value.
    // A bounce counts from 0 to 1 and a friction from 0, as the runtime
    // takes them (effect files give them): a value outside counts as the
    // nearest inside, NaN as 0. Beyond them a body is flung away or NaN.
    std::uint16_t create_material(float restitution, float static_friction, float dynamic_friction) override {
        // The lowest free index after the default (0); a full table answers
        // the default, untouched.
        constexpr std::uint32_t most = std::numeric_limits<std::uint16_t>::max();
        std::uint32_t index = lowest_free_material_;
        if (index > most) return 0;
        for (auto at = materials_.lower_bound(static_cast<std::uint16_t>(index));
             at != materials_.end() && at->first == index; ++at) {
            ++index;
        }
        if (index > most) return 0;
        lowest_free_material_ = index + 1;
        const auto within = [](float value, float high) {
            return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, high);
        };
        const auto taken = static_cast<std::uint16_t>(index);
        materials_[taken] = {within(restitution, 1.0f), within(std::max(static_friction, dynamic_friction),
                                                               std::numeric_limits<float>::max())};
        return taken;
    }
    void release_material(std::uint16_t index) override {
        if (materials_.erase(index) != 0 && index != 0 && index < lowest_free_material_) {
            lowest_free_material_ = index;
        }
    }

    // Appends the scene's state to out: binary, or a line a fact.
    void dump(std::string& out, bool binary) const {
        const auto count = static_cast<std::uint32_t>(actors_.size());
        char line[160];
        if (binary) {
            out.append(reinterpret_cast<const char*>(&count), sizeof count);
        } else {
            std::snprintf(line, sizeof line, "scene actors %u fluids %zu\n", count, fluids_.size());
            out += line;
        }
        for (const auto& actor : actors_) {
            const Vector3 p = actor->global_position();
            if (binary) {
                out.append(reinterpret_cast<const char*>(&p), sizeof p);
            } else {
                std::snprintf(line, sizeof line, "actor group %u at %g %g %g\n", actor->group(), p.x, p.y,
                              p.z);
                out += line;
            }
        }
    }

private:
    struct Pending {
        Actor* first;
        Actor* second;
        std::vector<ContactPoint> points;
    };

    // Read for every pair the broadphase finds: the usual groups from a table.
    std::uint32_t pair_flags(std::uint16_t a, std::uint16_t b) const {
        if (a < small_groups && b < small_groups) return small_pair_flags_[a * small_groups + b];
        const auto found = pair_flags_.find(std::minmax(a, b));
        return found != pair_flags_.end() ? found->second : 0;
    }

    bool allows(const KitActor& first, const KitActor& second) const override {
        if ((pair_flags(first.group(), second.group()) & pair_ignore) != 0) return false;
        const std::uint16_t g1 = first.shape_group();
        const std::uint16_t g2 = second.shape_group();
        return (group_collides_[g1] & (1u << g2)) != 0;
    }

    void limit_spin() {
        for (auto& actor : actors_) {
            if (!actor->dynamic()) continue;
            btRigidBody& body = actor->body();
            const btScalar spin = body.getAngularVelocity().length();
            if (spin > actor->max_angular_velocity() && spin > 0)
                body.setAngularVelocity(body.getAngularVelocity() * (actor->max_angular_velocity() / spin));
        }
    }

    void gather_contacts() {
        if (report_ == nullptr || !any_notify_) return;
        const int manifolds = dispatcher_.getNumManifolds();
        for (int i = 0; i < manifolds; ++i) {
            const btPersistentManifold* manifold = dispatcher_.getManifoldByIndexInternal(i);
            if (manifold->getNumContacts() == 0) continue;
            auto* first = static_cast<KitActor*>(manifold->getBody0()->getUserPointer());
            auto* second = static_cast<KitActor*>(manifold->getBody1()->getUserPointer());
            if (first == nullptr || second == nullptr) continue;
            if ((pair_flags(first->group(), second->group()) & pair_notify) == 0) continue;
            Pending contact{first, second, {}};
            for (int k = 0; k < manifold->getNumContacts(); ++k) {
                const btManifoldPoint& point = manifold->getContactPoint(k);
                contact.points.push_back({from_bullet(point.getPositionWorldOnB()),
                                          from_bullet(point.m_normalWorldOnB), point.getDistance()});
            }
            pending_.push_back(std::move(contact));
        }
    }

    btDefaultCollisionConfiguration configuration_;
    KitDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    float max_timestep_;
    int max_iterations_;
    std::vector<std::unique_ptr<KitActor>> actors_;
    std::vector<std::unique_ptr<KitFluid>> fluids_;
    static constexpr std::uint16_t small_groups = 32;
    std::array<std::uint32_t, small_groups * small_groups> small_pair_flags_{};
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint32_t> pair_flags_;
    // No pair notifies: a step gathers no contacts.
    bool any_notify_ = false;
    std::uint32_t group_collides_[32];
    ContactReport* report_ = nullptr;
    std::vector<Pending> pending_;
    // The lists fetch_results is telling, innermost last.
    std::vector<std::vector<Pending>*> delivering_;
    struct Material {
        float restitution;
        float friction;
    };
    std::map<std::uint16_t, Material> materials_;
    std::uint32_t lowest_free_material_ = 1;  // every index from 1 below it is taken
    std::shared_ptr<KitTriangleMesh> fluid_mesh_;
    std::unique_ptr<btCollisionObject> fluid_mesh_body_;
};

// The largest size of a shape, metres. Sizes come from effect files: an
// infinite or huge one makes Bullet's contacts NaN, which then spreads to
// every actor it touches; beyond this Bullet takes objects out anyway.
constexpr float largest_shape_size = 1.0e6f;

bool shape_size(float size) { return std::abs(size) <= largest_shape_size; }

// A moving body's mass, kg: Bullet's weight (mass x g) and its inverse mass
// must stay finite, or every actor the body touches turns NaN.
constexpr float lightest_body = 1.0e-6f;
constexpr float heaviest_body = 1.0e12f;

// Whether Bullet can move the body: its numbers finite, its mass within
// the bounds above and its inertia one whose inverse is a number.
bool movable(const BodyDesc& body, btCollisionShape& collision) {
    if (!Vector3::is_finite(body.linear_velocity) || !Vector3::is_finite(body.angular_velocity) ||
        !std::isfinite(body.linear_damping) || !std::isfinite(body.angular_damping))
        return false;
    // As body_info takes it.
    const float mass = body.mass > 0.0f ? body.mass : 1.0f;
    if (!(mass >= lightest_body && mass <= heaviest_body)) return false;
    btVector3 inertia(0, 0, 0);
    collision.calculateLocalInertia(mass, inertia);
    for (int axis = 0; axis < 3; ++axis) {
        const float value = inertia[axis];
        if (!std::isfinite(value) || value < 0.0f) return false;
        if (value != 0.0f && (!std::isnormal(value) || !std::isfinite(1.0f / value))) return false;
    }
    return true;
}

Actor* KitScene::create_actor(const ActorDesc& desc) {
    if (desc.shapes.empty()) return nullptr;
    std::vector<std::unique_ptr<btCollisionShape>> owned;
    std::vector<std::unique_ptr<KitShape>> shapes;
    auto compound = std::make_unique<btCompoundShape>();
    for (const ShapeDesc& shape : desc.shapes) {
        btCollisionShape* made = nullptr;
        std::shared_ptr<KitTriangleMesh> mesh;
        btTransform placed = to_bullet(shape.local_pose);
        switch (shape.type) {
            case sphere:
                if (!(shape.radius > 0.0f) || !shape_size(shape.radius)) return nullptr;
                owned.push_back(std::make_unique<btSphereShape>(shape.radius));
                break;
            case box:
                if (!shape_size(shape.dimensions.x) || !shape_size(shape.dimensions.y) ||
                    !shape_size(shape.dimensions.z))
                    return nullptr;
                owned.push_back(std::make_unique<btBoxShape>(to_bullet(shape.dimensions)));
                break;
            case capsule:
                if (!(shape.radius > 0.0f) || !shape_size(shape.radius) || !shape_size(shape.height))
                    return nullptr;
                owned.push_back(std::make_unique<btCapsuleShape>(shape.radius, std::max(shape.height, 0.0f)));
                break;
            case convex: {
                const auto* convex_mesh = static_cast<const KitConvexMesh*>(shape.convex_mesh);
                if (convex_mesh == nullptr) return nullptr;
                owned.push_back(std::make_unique<btConvexHullShape>(convex_mesh->shape()));
                break;
            }
            case triangle_mesh:
                // Bullet's meshes have no volume to move as a dynamic body.
                if (desc.body != nullptr && (desc.body->flags & body_flag_kinematic) == 0) return nullptr;
                if (shape.triangle_mesh != nullptr)
                    mesh = static_cast<KitTriangleMesh*>(shape.triangle_mesh)->shared_from_this();
                if (mesh == nullptr || mesh->shape() == nullptr) return nullptr;
                made = mesh->shape();
                break;
            case height_field: {
                // Neither has a volume to move.
                if (desc.body != nullptr && (desc.body->flags & body_flag_kinematic) == 0) return nullptr;
                btTransform centre;
                std::unique_ptr<KitHeightField> field = KitHeightField::make(shape, centre);
                if (field == nullptr) return nullptr;
                owned.push_back(std::move(field));
                placed = placed * centre;
                break;
            }
            default: return nullptr;
        }
        if (made == nullptr) made = owned.back().get();
        compound->addChildShape(placed, made);
        shapes.push_back(std::make_unique<KitShape>(shape.type, shape.group, mesh));
    }
    // One shape at the actor's origin needs no compound around it.
    btCollisionShape* collision = compound.get();
    if (desc.shapes.size() == 1 && is_identity(desc.shapes.front().local_pose) &&
        desc.shapes.front().type != height_field) {
        collision = compound->getChildShape(0);
        compound.reset();
    }
    if (desc.body != nullptr && (desc.body->flags & body_flag_kinematic) == 0 &&
        !movable(*desc.body, *collision))
        return nullptr;
    auto actor = std::make_unique<KitActor>(desc, std::move(owned), std::move(shapes), std::move(compound), collision);
    // The default material: the runtime's (no bounce, friction 0.5) on a
    // moving body; neutral on a fixed one, which meets only moving ones.
    const auto material = materials_.find(desc.shapes.front().material_index);
    if (material != materials_.end()) {
        actor->body().setRestitution(material->second.restitution);
        actor->body().setFriction(material->second.friction);
    } else if (!actor->dynamic()) {
        actor->body().setRestitution(1.0f);
        actor->body().setFriction(1.0f);
    }
    world_.addRigidBody(&actor->body());
    actors_.push_back(std::move(actor));
    return actors_.back().get();
}

bool KitScene::create_fluid_hardware_triangle_mesh(Stream& stream) {
    cooked::FluidData data;
    if (!cooked::read_fluid(stream, data)) return false;
    cooked::TriangleData triangles;
    triangles.points = std::move(data.points);
    const auto n = static_cast<std::int32_t>(triangles.points.size() / 3);
    for (std::int32_t i = 0; i < n; ++i) triangles.indices.push_back(i);
    if (fluid_mesh_body_) world_.removeCollisionObject(fluid_mesh_body_.get());
    fluid_mesh_body_.reset();
    fluid_mesh_ = std::make_shared<KitTriangleMesh>(std::move(triangles));
    if (fluid_mesh_->shape() == nullptr) return true;
    fluid_mesh_body_ = std::make_unique<btCollisionObject>();
    fluid_mesh_body_->setCollisionShape(fluid_mesh_->shape());
    world_.addCollisionObject(fluid_mesh_body_.get());
    return true;
}

class KitSdk final : public Sdk {
public:
    explicit KitSdk(bool emulated) : emulated_(emulated) {}
    std::int32_t hardware_version() const override { return emulated_ ? 1 : 0; }
    void set_parameter(std::int32_t parameter, float value) override { parameters_[parameter] = value; }
    float parameter(std::int32_t parameter) const override {
        const auto found = parameters_.find(parameter);
        return found != parameters_.end() ? found->second : 0.0f;
    }
    Scene* create_scene(const SceneDesc& desc) override {
        scenes_.push_back(std::make_unique<KitScene>(desc));
        return scenes_.back().get();
    }
    void release_scene(Scene* scene) override {
        std::erase_if(scenes_, [scene](const auto& held) { return held.get() == scene; });
    }
    TriangleMesh* create_triangle_mesh(Stream& stream) override {
        cooked::TriangleData data;
        if (!cooked::read_triangles(stream, data)) return nullptr;
        triangle_meshes_.push_back(std::make_shared<KitTriangleMesh>(std::move(data)));
        return triangle_meshes_.back().get();
    }
    void release_triangle_mesh(TriangleMesh* mesh) override {
        std::erase_if(triangle_meshes_, [mesh](const auto& held) { return held.get() == mesh; });
    }
    ConvexMesh* create_convex_mesh(Stream& stream) override {
        cooked::ConvexData data;
        if (!cooked::read_convex(stream, data)) return nullptr;
        convex_meshes_.push_back(std::make_unique<KitConvexMesh>(data));
        return convex_meshes_.back().get();
    }
    void release_convex_mesh(ConvexMesh* mesh) override {
        std::erase_if(convex_meshes_, [mesh](const auto& held) { return held.get() == mesh; });
    }
    // Through the engine's one writer: a dump that cannot be written whole
    // leaves the old file and answers false.
    bool core_dump(const char* file_name, bool binary) override {
        std::string content;
        for (const auto& scene : scenes_) scene->dump(content, binary);
        std::string failure;
        return write_host_file_whole(
            file_name,
            [&content](Archive& archive) {
                constexpr std::size_t most = std::size_t{1} << 30;
                for (std::size_t at = 0; at < content.size(); at += most) {
                    archive.checked_write(content.data() + at,
                                          static_cast<std::uint32_t>(std::min(most, content.size() - at)));
                }
            },
            failure);
    }

private:
    bool emulated_;
    std::map<std::int32_t, float> parameters_;
    // Scenes go before the meshes their actors use.
    std::vector<std::shared_ptr<KitTriangleMesh>> triangle_meshes_;
    std::vector<std::unique_ptr<KitConvexMesh>> convex_meshes_;
    std::vector<std::unique_ptr<KitScene>> scenes_;
};

class BulletKit final : public Kit {
public:
    Sdk* create_sdk(std::uint32_t version, OutputStream*, const HardwareDesc& hardware) override {
        if (version != sdk_version) return nullptr;
        return new KitSdk(hardware.emulated);
    }
    void release_sdk(Sdk* sdk) override { delete sdk; }
    bool init_cooking() override { return true; }
    bool cook_triangle_mesh(const TriangleMeshDesc& desc, Stream& out) override {
        return cooked::write_triangles(desc, out);
    }
    bool cook_convex_mesh(const ConvexMeshDesc& desc, Stream& out) override { return cooked::write_convex(desc, out); }
    bool cook_fluid_hardware_triangles(float a, float b, float c, std::uint32_t d, const Vector3* points,
                                       std::uint32_t triangle_count, Stream& out) override {
        const float parameters[3] = {a, b, c};
        return cooked::write_fluid(parameters, d, points, triangle_count, out);
    }
};

}  // namespace

effect_kit::Kit& bullet_effect_kit() {
    static BulletKit kit;
    return kit;
}

}  // namespace kvr::platform
