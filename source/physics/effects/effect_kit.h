// The effect-physics kit: the runtime that steps the effect scenes (static,
// kinematic and particle actors, fluids) and its cooking library, as the
// engine calls them. The platform role platform/effect_physics implements
// it and installs it at start-up (utility/system/platform_layer.h); the
// engine names only this interface.
//
// Units: lengths in metres, times in seconds. Poses are row-vector matrices
// (math_types.h) whose row 3 holds the translation in metres.
//
// Ownership: the SDK owns its scenes and meshes; a scene owns its actors,
// fluids and materials; an actor owns its shapes; a fluid its emitters.
// Releasing an owner releases what it owns. Descriptors are plain values
// the caller keeps; the kit copies what it needs.
//
// Failures: creation answers null, cooking answers false; nothing here
// throws but allocation. Main thread only; a scene's step runs between
// simulate and fetch_results, and the contact report is called from
// fetch_results.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "utility/math/math_types.h"
#include "utility/system/platform_layer.h"

namespace kvr::rigid_body {
struct NativePose;
}  // namespace kvr::rigid_body

namespace kvr::effect_kit {

// A byte stream: values travel as their little-endian bytes.
class Stream {
public:
    virtual ~Stream() = default;
    virtual std::uint8_t read_byte() = 0;
    virtual std::uint16_t read_word() = 0;
    virtual std::uint32_t read_dword() = 0;
    virtual float read_float() = 0;
    virtual double read_double() = 0;
    virtual void read_buffer(void* destination, std::uint32_t count) = 0;
    virtual void store_byte(std::uint8_t value) = 0;
    virtual void store_word(std::uint16_t value) = 0;
    virtual void store_dword(std::uint32_t value) = 0;
    virtual void store_float(float value) = 0;
    virtual void store_double(double value) = 0;
    virtual void store_buffer(const void* source, std::uint32_t count) = 0;
};

// Where the SDK's messages go.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void report_error(std::int32_t code, const char* message, const char* file, std::int32_t line) = 0;
    // Answers what the SDK should do next; 0 continues.
    virtual std::int32_t report_assertion(const char* message, const char* file, std::int32_t line) = 0;
    virtual void print(const char* message) = 0;
};

enum ShapeType : std::int32_t {
    plane = 0,
    sphere = 1,
    box = 2,
    capsule = 3,
    convex = 5,
    triangle_mesh = 6,
    height_field = 7
};

class TriangleMesh;
class ConvexMesh;

struct ShapeDesc {
    std::int32_t type = sphere;
    Matrix4 local_pose;
    std::uint32_t shape_flags = 8;
    std::uint16_t group = 0;
    std::uint16_t material_index = 0;
    float density = 1.0f;
    float mass = -1.0f;
    float skin_width = -1.0f;
    // By type: sphere radius; box half extents; capsule radius and height
    // (along the local y axis, between the cap centres); the mesh.
    float radius = 0.0f;
    Vector3 dimensions;
    float height = 0.0f;
    ConvexMesh* convex_mesh = nullptr;
    TriangleMesh* triangle_mesh = nullptr;
    // A height field: a grid of columns x rows points, at least 2 x 2,
    // point (x, z) at (x * spacing.x, height, z * spacing.z) in the local
    // frame (heights along y, metres), `heights` row by row (z major). A
    // cell is two triangles split from (x + 1, z) to (x, z + 1). Static or
    // kinematic actors only.
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    Vector3 spacing;
    std::shared_ptr<const std::vector<float>> heights;
};

inline constexpr std::uint32_t body_flag_kinematic = 128;

struct BodyDesc {
    Matrix4 mass_local_pose;
    Vector3 mass_space_inertia;
    float mass = 1.0f;
    Vector3 linear_velocity;
    Vector3 angular_velocity;
    float wake_up_counter = 0.4f;
    float linear_damping = 0.0f;
    float angular_damping = 0.05f;
    float max_angular_velocity = -1.0f;
    float ccd_motion_threshold = 0.0f;
    std::uint32_t flags = 0;
    float sleep_linear_velocity = -1.0f;
    float sleep_angular_velocity = -1.0f;
    std::uint32_t solver_iteration_count = 4;
};

struct ActorDesc {
    Matrix4 global_pose;
    // Null: a static actor.
    const BodyDesc* body = nullptr;
    float density = 0.0f;
    std::uint32_t flags = 0;
    std::uint16_t group = 0;
    std::vector<ShapeDesc> shapes;
};

struct SceneDesc {
    std::int32_t broad_phase = 2;
    Vector3 gravity{0.0f, 0.0f, -9.81f};
    float max_timestep = 1.0f / 60.0f;
    std::uint32_t max_iterations = 8;
    std::int32_t time_step_method = 0;
    std::int32_t pipeline = 1;
    bool ground_plane = false;
    bool bounds_planes = false;
    bool collision_detection = true;
    // 0 software, 1 hardware.
    std::int32_t simulation_type = 0;
    // For hardware scenes: 0 rigid bodies, 1 fluids; 2 fluids in software.
    std::int32_t hardware_scene_type = 0;
};

struct TriangleMeshDesc {
    std::uint32_t vertex_count = 0;
    std::uint32_t triangle_count = 0;
    std::uint32_t point_stride = 12;
    std::uint32_t triangle_stride = 12;
    const float* points = nullptr;
    const std::uint32_t* triangles = nullptr;
    // 4: meant for a hardware scene.
    std::uint32_t flags = 0;
};

struct ConvexMeshDesc {
    std::uint32_t vertex_count = 0;
    std::uint32_t point_stride = 12;
    const float* points = nullptr;
    // 4: compute the hull; 16: inflate it to fit the hardware's limits.
    std::uint32_t flags = 0;
};

class Shape {
public:
    virtual ~Shape() = default;
    virtual std::int32_t type() const = 0;
    // Null unless a triangle-mesh shape.
    virtual TriangleMesh* triangle_mesh() const = 0;
    virtual void map_page(std::uint32_t page) = 0;
    virtual void unmap_page(std::uint32_t page) = 0;
};

class Actor {
public:
    virtual ~Actor() = default;
    // Kinematic actors only; others ignore it.
    virtual void move_global_pose(const Matrix4& pose) = 0;
    // move_global_pose to a rigid body's pose straight from where the
    // rigid-body kit keeps it, its translation t taken into the scene as
    // (t x to_engine - origin) x to_scene. False: not done (a kit that
    // cannot read it), move_global_pose is the way.
    virtual bool follow_native_pose(const rigid_body::NativePose& /*pose*/, const Vector3& /*origin*/,
                                    float /*to_engine*/, float /*to_scene*/) {
        return false;
    }
    virtual Vector3 global_position() const = 0;
    virtual GQuat global_orientation() const = 0;
    virtual Vector3 linear_velocity() const = 0;
    virtual bool is_sleeping() const = 0;
    virtual void raise_body_flag(std::uint32_t flag) = 0;
    virtual std::uint32_t shape_count() const = 0;
    virtual Shape* shape(std::uint32_t index) const = 0;
    virtual std::uint16_t group() const = 0;
    virtual void set_group(std::uint16_t group) = 0;
};

class TriangleMesh {
public:
    virtual ~TriangleMesh() = default;
    virtual std::uint32_t page_count() const = 0;
};

class ConvexMesh {
public:
    virtual ~ConvexMesh() = default;
    // Array 4: hull vertices; array 3: hull polygons.
    virtual std::uint32_t count(std::uint32_t submesh, std::uint32_t array) const = 0;
};

struct ContactPoint {
    Vector3 position;
    Vector3 normal;
    float separation = 0.0f;
};

struct ContactPair {
    Actor* actors[2] = {nullptr, nullptr};
    const ContactPoint* points = nullptr;
    std::uint32_t point_count = 0;
};

inline constexpr std::uint32_t notify_on_touch = 4;
inline constexpr std::uint32_t pair_ignore = 1;
inline constexpr std::uint32_t pair_notify = 2;

// Told from fetch_results. It may release actors (no later pair of the
// fetch names them) or unset the report (the fetch tells no more); it does
// not release the scene that tells it.
class ContactReport {
public:
    virtual ~ContactReport() = default;
    virtual void on_contact_notify(ContactPair& pair, std::uint32_t events) = 0;
};

struct FluidParticles {
    std::uint32_t count = 0;
    const Vector3* positions = nullptr;
    const Vector3* velocities = nullptr;
    // Seconds; null: the fluid's particle life.
    const float* lives = nullptr;
};

// Where a fluid writes its particles after each step: records of `stride`
// bytes, each attribute at its own address in the first record (null: not
// written). Past capacity particles are not written.
struct FluidWriteBuffers {
    std::uint32_t capacity = 0;
    std::uint32_t stride = 0;
    void* positions = nullptr;
    void* velocities = nullptr;
    void* lives = nullptr;
    void* densities = nullptr;
    std::uint32_t* count = nullptr;
};

enum EmitterType : std::int32_t { constant_pressure = 1, constant_flow_rate = 2 };
enum EmitterShape : std::int32_t { rectangular = 1, ellipse = 2 };

struct EmitterDesc {
    // Emits along the pose's z axis from its x-y plane.
    Matrix4 relative_pose;
    std::int32_t type = constant_pressure;
    // Live particles of this emitter at most.
    std::uint32_t max_particles = 0;
    std::int32_t shape = rectangular;
    // Half sizes of the rectangle or the ellipse's radii, metres.
    float dimension_x = 0.25f;
    float dimension_y = 0.25f;
    Vector3 random_position;
    // Radians off the axis.
    float random_angle = 0.0f;
    float velocity_magnitude = 1.0f;
    // Particles a second.
    float rate = 100.0f;
    // Seconds; 0: the fluid's.
    float particle_lifetime = 0.0f;
    std::uint32_t flags = 25;
};

enum FluidMethod : std::int32_t { sph = 1, no_particle_interaction = 2 };

struct FluidDesc {
    FluidParticles initial;
    std::uint32_t max_particles = 32767;
    float rest_particles_per_metre = 50.0f;
    float rest_density = 1000.0f;
    float kernel_radius_multiplier = 1.2f;
    float motion_limit_multiplier = 3.0f;
    std::uint32_t packet_size_multiplier = 16;
    float stiffness = 20.0f;
    float viscosity = 6.0f;
    float damping = 0.0f;
    Vector3 external_acceleration;
    float static_collision_restitution = 0.5f;
    float static_collision_adhesion = 0.05f;
    float dynamic_collision_restitution = 0.5f;
    float dynamic_collision_adhesion = 0.5f;
    float dynamic_actor_reaction_smoothing = 0.1f;
    float dynamic_actor_reaction_scaling = 1.0f;
    std::int32_t simulation_method = sph;
    // 1 static shapes, 2 dynamic ones, 3 both.
    std::int32_t collision_method = 3;
    FluidWriteBuffers write;
    std::uint32_t flags = 1;
    // Ours: the life of particles added without one.
    float particle_life = 1.0f;
};

class Emitter {
public:
    virtual ~Emitter() = default;
};

class Fluid {
public:
    virtual ~Fluid() = default;
    // Particles beyond the fluid's capacity are dropped.
    virtual void add_particles(const FluidParticles& particles) = 0;
    virtual void set_particle_write_buffers(const FluidWriteBuffers& buffers) = 0;
    // Null for a descriptor the runtime refuses.
    virtual Emitter* create_emitter(const EmitterDesc& desc) = 0;
    virtual void release_emitter(Emitter* emitter) = 0;
};

class Scene {
public:
    virtual ~Scene() = default;
    // Null for a descriptor the runtime refuses (no shapes, a size that is
    // not finite or past 1,000 km, a moving body whose speed, spin or
    // damping is not finite, whose mass is outside 1e-6 to 1e12 kg or whose
    // inertia has no finite inverse, a mesh it cannot move).
    virtual Actor* create_actor(const ActorDesc& desc) = 0;
    virtual void release_actor(Actor* actor) = 0;
    virtual std::uint32_t actor_count() const = 0;
    virtual void simulate(float seconds) = 0;
    virtual void flush_stream() = 0;
    // Status 1 asks for the finished step; blocking waits for it. False
    // while no result is ready; error_state is non-zero when the step failed.
    virtual bool fetch_results(std::uint32_t status, bool block, std::uint32_t* error_state) = 0;
    // Shape groups 0-31.
    virtual void set_group_collision_flag(std::uint16_t group1, std::uint16_t group2, bool collide) = 0;
    // Actor groups; flags pair_ignore and pair_notify.
    virtual void set_actor_group_pair_flags(std::uint16_t group1, std::uint16_t group2,
                                            std::uint32_t flags) = 0;
    virtual void set_user_contact_report(ContactReport* report) = 0;
    // The static mesh fluids collide with, from fluid-hardware cooking.
    virtual bool create_fluid_hardware_triangle_mesh(Stream& stream) = 0;
    virtual void set_gravity(const Vector3& gravity) = 0;
    virtual Fluid* create_fluid(const FluidDesc& desc) = 0;
    virtual void release_fluid(Fluid* fluid) = 0;
    // Answers the material's index.
    virtual std::uint16_t create_material(float restitution, float static_friction, float dynamic_friction) = 0;
    virtual void release_material(std::uint16_t index) = 0;
};

inline constexpr std::uint32_t sdk_version = 0x02030300;

struct HardwareDesc {
    // Ours, not the runtime's: a machine without physics hardware answers
    // as if it had some, and its hardware scenes run the software's code.
    bool emulated = false;
    std::uint32_t page_size = 65536;
    std::uint32_t pages = 256;
    std::uint32_t meshes = 2048;
};

class Sdk {
public:
    virtual ~Sdk() = default;
    // Non-zero when physics hardware is present.
    virtual std::int32_t hardware_version() const = 0;
    virtual void set_parameter(std::int32_t parameter, float value) = 0;
    virtual float parameter(std::int32_t parameter) const = 0;
    virtual Scene* create_scene(const SceneDesc& desc) = 0;
    virtual void release_scene(Scene* scene) = 0;
    virtual TriangleMesh* create_triangle_mesh(Stream& stream) = 0;
    virtual void release_triangle_mesh(TriangleMesh* mesh) = 0;
    virtual ConvexMesh* create_convex_mesh(Stream& stream) = 0;
    virtual void release_convex_mesh(ConvexMesh* mesh) = 0;
    // Writes the SDK's state to the file; false when it cannot.
    virtual bool core_dump(const char* file_name, bool binary) = 0;
};

inline constexpr std::int32_t parameter_visualization_scale = 9;
inline constexpr std::int32_t parameter_min_separation_for_penalty = 70;

// The installed kit.
class Kit {
public:
    virtual ~Kit() = default;
    // Null when the runtime cannot start.
    virtual Sdk* create_sdk(std::uint32_t version, OutputStream* output, const HardwareDesc& hardware) = 0;
    // Releases the SDK and everything in it.
    virtual void release_sdk(Sdk* sdk) = 0;
    virtual bool init_cooking() = 0;
    virtual bool cook_triangle_mesh(const TriangleMeshDesc& desc, Stream& out) = 0;
    virtual bool cook_convex_mesh(const ConvexMeshDesc& desc, Stream& out) = 0;
    virtual bool cook_fluid_hardware_triangles(float a, float b, float c, std::uint32_t d, const Vector3* points,
                                               std::uint32_t triangle_count, Stream& out) = 0;
};

inline platform::InstalledLayer<Kit> installed_kit{"effect-physics kit"};

// Installs the kit (null: none) and answers the one it replaces.
inline Kit* install_kit(Kit* kit) { return installed_kit.install(kit); }

}  // namespace kvr::effect_kit
