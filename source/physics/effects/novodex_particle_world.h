// NovodexParticleWorld: the particles of a particle effect flown as kit
// rigid bodies in an effect scene, each a sphere, box, capsule, bevelled
// box or a unit body's shape, bouncing off the bodies the world copies in
// around them, sleeping and fading, and starting a collision effect at hard
// contacts (software scenes only).
//
// The effect's novodex updater owns one per effect while instances run and
// hands it each emitted particle (add_particle): the world queues it until
// it is due (pending), may fly it ballistically for stage_time (staged),
// then starts it as an actor (live) at most max_start_per_frame a frame and
// keeps at most max_particles live. update, once a frame, copies the
// actors' motion into the effect's particle records and ends particles by
// fading: their end moves to at most fade_out_time from now and their
// actor goes. A full hardware scene makes the world choose another; the old
// one is retired and released once its last particle has ended.
//
// Positions are centimetres; the kit gets (p - scene origin) x 0.01. Times
// are the game timer's. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "physics/effects/effect_kit.h"
#include "physics/effects/novodex_scenes.h"
#include "physics/slot_mask.h"
#include "script/checked.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/objects/collector.h"
#include "utility/text/idstring.h"

namespace kvr {

class Body;
class XMLNode;

// The particle world's body filter: skips bodies the effect physics must
// not see (flag 14) and bodies without collision (flag 5 without flag 15);
// mirrors the rest, moving ones as kinematic copies when dynamic is set.
class SampleCollector final : public Collector<Body*> {
public:
    SampleCollector(NovodexMirrorScene& scene, bool dynamic) : scene_(scene), dynamic_(dynamic) {}
    void collect(Body* body) override;

private:
    NovodexMirrorScene& scene_;
    bool dynamic_;
};

// The fields of an effect's particle record the world drives (the record
// belongs to the effect; `owner` tells whose it is).
struct ParticleRecord {
    Vector3* position = nullptr;
    Vector3* velocity = nullptr;
    Vector3* normal = nullptr;
    GQuat* rotation = nullptr;
    // Seconds on the effect instance's clock.
    float* birth = nullptr;
    float* death = nullptr;
    const void* owner = nullptr;
};

// What the world needs of the units for the "havok" shape; the units fill
// it when they register (empty: the shape makes no actors).
struct NovodexHandlers {
    // A unit of the type, out of the game and its bodies out of the physics
    // world, and its body of that name; void and null when either is missing.
    std::function<std::pair<script::ScriptValue, const Body*>(script::idstring unit, script::idstring body)>
        spawn_template_unit;
    std::function<void(const script::ScriptValue& unit)> delete_unit;
};
NovodexHandlers& novodex_handlers();

class NovodexParticleWorld final : public ContactListener {
public:
    enum Shape : std::int32_t { box = 0, sphere = 1, capsule = 2, havok = 3, edgy_box = 4 };
    static constexpr std::uint16_t colliding_group = 30;
    static constexpr std::uint16_t separate_group = 31;

    struct Parameters {
        float restitution = 0.5f;
        float static_friction = 0.5f;
        float dynamic_friction = 0.5f;
        float radius = 10.0f;
        bool internal_collision = false;
        std::int32_t shape = sphere;
        Vector3 dimensions;
        // Degrees a second: minimum and maximum of the start spin.
        Vector2 angular_velocity;
        std::int32_t max_particles = 200;
        float fade_out_time = 0.5f;
        float angular_damping = 0.05f;
        float linear_damping = 0.0f;
        float mass = 1.0f;
        // Negative: the kit's own limits.
        float max_angular_velocity = -57.29578f;
        float sleep_linear_velocity = -100.0f;
        float sleep_angular_velocity = -57.29578f;
        bool kill_sleeping = true;
        script::idstring collision_effect;
        float collision_effect_filter = 0.0f;
        float collision_effect_quiet_time = 0.0f;
        float stage_time = 0.0f;
        std::int32_t max_start_per_frame = 50;
        script::idstring unit;
        script::idstring body;
        // The sample settings, copied to the world by the updater.
        SlotMask slot_mask = SlotMask::all();
        float mirror_radius = 300.0f;
        bool dynamic = true;
        bool hardware = true;

        // The attributes up to `body` of a `novodex` element.
        void read(const XMLNode& element);
        // `mirror_radius`, `dynamic`, `slot_mask`.
        void read_sample(const XMLNode& element);
    };

    struct Entry {
        ParticleRecord particle;
        float start = 0.0f;
        float end = 0.0f;
        effect_kit::Actor* actor = nullptr;
        bool just_started = true;

        // Ends the particle at most t seconds from now (0: at once); never
        // lengthens its life.
        void fade(float t, float now);
    };

    explicit NovodexParticleWorld(bool hardware);
    ~NovodexParticleWorld() override;
    NovodexParticleWorld(const NovodexParticleWorld&) = delete;
    NovodexParticleWorld& operator=(const NovodexParticleWorld&) = delete;

    void set_parameters(const Parameters& parameters);
    void choose_scene();
    void add_particle(const ParticleRecord& particle);
    // Mirrors the bodies (the level's own and the units') whose boxes come
    // within the mirror radius of the position.
    void sample(const Vector3& position);
    void update();
    // Forgets the particles of one owner (an instance that stops): pending
    // and staged ones go, live ones lose their actors.
    void release_particles(const void* owner);
    std::uint16_t material_index();
    // The 60 corners (20 triangles, centimetres) of the bevelled box of
    // those half extents: a slab whose side faces are pushed out by its
    // smallest half extent at mid-height.
    static std::vector<Vector3> edgy_box_points(const Vector3& half);

    void on_contact(effect_kit::ContactPair& pair, std::uint32_t events) override;

    NovodexFXScene* scene() const { return scene_; }
    const Parameters& parameters() const { return parameters_; }
    std::uint16_t group() const { return group_; }
    std::size_t pending_count() const { return pending_.size(); }
    std::size_t staged_count() const { return staged_.size(); }
    const std::deque<Entry>& live() const { return live_; }
    std::size_t retired_count() const { return retired_.size(); }
    bool has_sample_position() const { return has_sample_position_; }
    const Vector3& sample_position() const { return sample_position_; }

    SlotMask slot_mask = SlotMask::all();
    float mirror_radius = 300.0f;
    bool dynamic = true;
    bool align_to_velocity = false;
    bool sample_pending = true;

private:
    struct RetiredScene {
        NovodexFXScene* scene;
        std::deque<Entry> live;
        std::optional<std::uint16_t> material;
        std::uint16_t group;
    };

    static float now();
    void register_contacts();
    void kill_oldest();
    void start_particle(Entry entry);
    void start_next_pending();
    void stage_next_pending();
    void start_next_staged();
    // Fills the shape; false when none can be made.
    bool make_shape(effect_kit::ShapeDesc& shape);
    void copy_state(const Entry& entry, const Vector3& origin, bool always_rotation) const;
    void release_scene(NovodexFXScene* scene, std::optional<std::uint16_t> material, std::uint16_t group);

    NovodexFXScene* scene_ = nullptr;
    Parameters parameters_;
    std::vector<Entry> pending_;
    std::deque<Entry> live_;
    std::deque<Entry> staged_;
    std::optional<std::uint16_t> material_;
    bool hardware_;
    std::vector<RetiredScene> retired_;
    bool has_sample_position_ = false;
    Vector3 sample_position_;
    float last_collision_effect_time_ = -3.4028235e38f;
    std::uint16_t group_ = separate_group;
    script::ScriptValue template_unit_;
    // Checked: a script or a level's unload may delete the template unit.
    script::Checked<const Body> template_body_;
    // The owners released while a particle starts: its call-outs (a new
    // scene's steps, the template unit's scripts) may stop its instance.
    bool starting_ = false;
    std::vector<const void*> released_while_starting_;
};

}  // namespace kvr
