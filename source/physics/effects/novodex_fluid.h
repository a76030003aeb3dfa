// NovodexFluid: one live effect fluid made from a FluidDefinition: the kit
// fluid in a fluid scene, the buffer the kit writes the particles into after
// each step, and the emitters the spawns created (9 at most: a spawn past
// them releases the oldest first).
//
// The fluid effect keeps one per effect, shared by its running instances:
// the first start constructs it and samples the bodies around the spawn,
// every start spawns, the first instance of a frame calls update_buffer and
// reads the particles, the last release deletes it. Engine values are
// centimetres; the buffer holds kit values (metres), which readers scale
// by 100.
//
// Without a scene (the interface failed or gave none) every operation does
// nothing and the particle count stays 0. Each call first finishes a
// running step of the scene. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/effects/effect_kit.h"
#include "utility/math/math_types.h"
#include "utility/objects/collector.h"

namespace kvr {

class Body;
class FluidDefinition;
class NovodexFluidScene;
class NovodexMirrorScene;

// The record the kit writes: 32 bytes, metres and seconds.
struct FluidParticle {
    Vector3 position;
    Vector3 velocity;
    float life = 0.0f;
    float density = 0.0f;
};
static_assert(sizeof(FluidParticle) == 32);

// The fluid's body filter: skips bodies the effect physics must not see
// (flag bit 14), bodies rays do not stop (with collide_as_ray; else flag 5
// without flag 15) and bodies smaller than min_area; mirrors the others,
// moving ones as kinematic copies when dynamic is set.
class SampleFluidCollector final : public Collector<Body*> {
public:
    SampleFluidCollector(NovodexMirrorScene& scene, bool dynamic, bool collide_as_ray, float min_area)
        : scene_(scene), dynamic_(dynamic), collide_as_ray_(collide_as_ray), min_area_(min_area) {}
    void collect(Body* body) override;

private:
    NovodexMirrorScene& scene_;
    bool dynamic_;
    bool collide_as_ray_;
    float min_area_;
};

class NovodexFluid {
public:
    static constexpr std::size_t max_emitters = 9;

    explicit NovodexFluid(const FluidDefinition& definition);
    ~NovodexFluid();
    NovodexFluid(const NovodexFluid&) = delete;
    NovodexFluid& operator=(const NovodexFluid&) = delete;

    // Mirrors the bodies (the level's own and the units') whose boxes come
    // within the definition's radius of the position, nearest first, then
    // bakes the scene's fluid mesh once.
    void sample(const Vector3& position);
    // Adds the bursts and creates the emitters, placed by the spawn
    // transform (rotation and translation, centimetres).
    void spawn(const Matrix4& spawn);
    void add_particle(const Vector3& position, const Vector3& velocity);
    // Grows the buffer (x 2 + 50) once the last step filled more than 80 %
    // of it; the first call makes 50 records and a count of 0.
    void update_buffer();
    // The console's: 50 particles a second for 2 s at the position, never
    // counted against the emitter cap.
    void add_test_emitter(const Vector3& position);
    float particle_life_time() const;
    // Releases emitters, fluid, scene and buffer; the owner deletes next.
    void release();

    NovodexFluidScene* scene() const { return scene_; }
    effect_kit::Fluid* kit_fluid() const { return fluid_; }
    std::uint32_t particle_count() const { return particles_ ? count_ : 0; }
    const FluidParticle* particles() const { return particles_.get(); }
    std::int32_t capacity() const { return capacity_; }
    std::size_t emitter_count() const { return emitters_.size(); }
    const FluidDefinition& definition() const { return definition_; }

private:
    bool ready();

    effect_kit::Fluid* fluid_ = nullptr;
    std::uint32_t count_ = 0;
    std::unique_ptr<FluidParticle[]> particles_;
    std::int32_t capacity_ = 0;
    NovodexFluidScene* scene_ = nullptr;
    const FluidDefinition& definition_;
    std::vector<effect_kit::Emitter*> emitters_;
    std::vector<effect_kit::Emitter*> test_emitters_;
};

}  // namespace kvr
