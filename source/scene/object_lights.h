// The lights chosen for one drawn object, and the boxes through which the
// culling manager matches lights and objects.
//
// Two kinds are chosen (culling_manager.h says when):
// - clipped omni lights, from the scene's lights, every lit visit for the
//   records that ask for it: a light counts for an object on the positive
//   side of the plane through the light across its z axis (on the plane
//   counts) when |O - L|^2 < far^2 + r^2, scored (far^2 + r^2 - |O - L|^2)
//   x the light's weight; the best eight without projection texture and the
//   best two with one are kept;
// - ambient cubes, from the scene's ambient-cube set, whenever the object
//   moved: three slots, each new cube taking the first slot whose score
//   (minus the squared distance) it beats; the slots behind it stay.
//
// An ObjectLights is the lighting environment that the object's shader
// parameters read (render/lighting.h). What they read are copies taken at
// choice time (a light's description, a cube's position and sides), so a
// light deleted after it was chosen is never read through the list. The
// chosen lights are also named (chosen, which shadow casters follow): a
// light leaves every list's names as it leaves its scene (forget, through
// CullingManager::forget_light). The cube slots' lights are only compared
// with null.
//
// Owned by the culling group that made it. Main thread only. Nothing here
// throws but allocation.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/lighting.h"
#include "scene/box_overlap.h"

namespace kvr {
class Light;
class Object3D;
}  // namespace kvr

namespace culling_manager {

class ObjectLights final : public kvr::AmbientCubeBlend {
public:
    static constexpr float no_score = -3.4028235e38f;
    static constexpr std::size_t max_lights = 8;
    static constexpr std::size_t max_projected = 2;
    static constexpr std::size_t cube_slots = 3;

    struct Candidate {
        kvr::Light* light;
        float score;
    };
    struct AmbientSlot {
        kvr::Light* light = nullptr;
        float score = no_score;
        kvr::Vector3 position;
        std::array<float, 24> sides{};
    };

    // radius_squared from the owner's bounding sphere (0 without owner).
    explicit ObjectLights(kvr::Object3D* owner);

    // The rules above; other kinds of light are ignored.
    void consider(kvr::Light& light);
    // Candidates best first into the two lists; what finds no place drops.
    void sort_and_distribute();
    // The per-frame choice starts from nothing.
    void reset_lights();
    // The ambient choice starts from nothing and forces a new blend.
    void reset_ambient_cubes();
    // The light is named no more (chosen answers null in its place, its
    // candidacy goes); what was copied of it stays until the next choice.
    void forget(const kvr::Light* light);
    // Every chosen light and candidate is named no more.
    void forget_all();

    // The blend of the cubes in use: the first weighted 1, each further one
    // d0^2 / di^2 (squared distances from the owner), normalised; recomputed
    // only when the owner's world stamp moved. With no cube in use the
    // stored blend is kept.
    const float* update() override;
    std::int32_t light_count(bool projected) const override;
    const kvr::LightDescription* light(std::int32_t index, bool projected) const override;

    kvr::Object3D* owner() const { return owner_; }
    const std::vector<Candidate>& candidates() const { return candidates_; }
    const std::array<AmbientSlot, cube_slots>& ambient_cubes() const { return ambient_cubes_; }
    // Names of the chosen lights, best first; null past the count and for a
    // light forgotten since.
    kvr::Light* chosen(std::size_t index, bool projected) const;
    float radius_squared() const { return radius_squared_; }

private:
    kvr::Object3D* owner_;
    float radius_squared_ = 0.0f;
    std::vector<Candidate> candidates_;
    std::array<AmbientSlot, cube_slots> ambient_cubes_{};
    std::array<kvr::Light*, max_lights> lights_{};
    std::array<kvr::Light*, max_projected> projected_lights_{};
    std::array<kvr::LightDescription, max_lights> light_descriptions_{};
    std::array<kvr::LightDescription, max_projected> projected_descriptions_{};
    std::uint32_t light_count_ = 0;
    std::uint32_t projected_count_ = 0;
    std::array<float, 24> blended_cube_{};
    std::uint32_t blend_stamp_ = 0;
};

// One light as the overlap search wants it: its position +- its far range.
struct LightBox {
    explicit LightBox(kvr::Light& light);

    SweepBox box;
    kvr::Light* light;
};

// One object that wants lights: its bounding sphere's box, its light list
// and the lights whose boxes overlap it.
struct LightQuery {
    SweepBox box;
    ObjectLights* object_lights = nullptr;
    std::vector<kvr::Light*> candidates;

    // Per-frame pass (false): the clipped omni choice from the candidates;
    // ambient pass (true): the cube slots from the candidates that are
    // ambient cubes. Nothing without a light list.
    void apply(bool ambient_pass);
};

}  // namespace culling_manager
