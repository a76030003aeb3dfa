// Tops surfaces: vegetation tops (small textured billboards) scattered over
// the triangles of a model and swaying.
//
// A `topssurface` element of a scene file makes one on a model of the
// scene (the scene's loader, through its handler table). The tops are
// placed once, when the element is read, by the C runtime's generator from
// the seed, so the same data always gives the same layout; every drawing
// while the model is in view moves each top along its type's direction by
// a sum of three sine waves. The billboards turn about the world's z axis
// towards the camera.
//
// The surface is a child of its model (not owned). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "animation/animation_clock.h"
#include "render/model/billboard_group.h"
#include "script/class.h"

namespace kvr {

class GeneralImageParser;
class Model;
class SimpleTexture;
class XMLNode;

class TopsSurface final : public Class<TopsSurface, BillboardGroup> {
public:
    static constexpr std::uint32_t class_id = 0x7095f0a1;
    static constexpr std::string_view script_name = "TopsSurface";
    // Made from scene files, never stored.
    static constexpr bool archived = false;
    static void register_members(script::MemberSet& set);

    struct TopType {
        float size = 0.0f;
        Vector2 upper_left;
        Vector2 lower_right;
        // Unit length or zero.
        Vector3 direction;
        float amplitude = 0.0f;
    };
    struct Top {
        std::int32_t type = 0;
        Vector3 base;
        float sines[3] = {};
        float cosines[3] = {};
        // Adding up to 1.
        float weights[3] = {};
    };

    explicit TopsSurface(Model& model);
    ~TopsSurface() override;
    TopsSurface(const TopsSurface&) = delete;
    TopsSurface& operator=(const TopsSurface&) = delete;

    // Reads the element, then places the tops. Without `num_tops`, or with
    // no top type or no triangle to grow on, nothing is placed; counts past
    // the group's max_quads are cut to it.
    void load(const XMLNode& element);
    using BillboardGroup::load;
    // Controllers never move the tops: their positions are world positions.
    void apply_animation() override {}
    // Sways the tops (nothing while the model is out of view), then draws.
    void render(RenderDevice* device) override;
    // Moves every top to its place at clock time t.
    void sway(float t);

    float speed_scale() const { return speed_scale_; }
    // A scale that is no finite number is refused (said) and the scale kept.
    void set_speed_scale(float scale);
    const std::vector<TopType>& top_types() const { return types_; }
    const std::vector<Top>& tops() const { return tops_; }
    const Vector3& frequencies() const { return frequencies_; }
    AnimationClock& clock() { return clock_; }

private:
    void place();

    std::vector<TopType> types_;
    std::vector<Top> tops_;
    std::int32_t tops_count_ = 0;
    AnimationClock clock_;
    Vector3 frequencies_{1.0f, 2.0f, 3.0f};
    float speed_scale_ = 1.0f;
    std::int32_t seed_ = 1234;
    std::unique_ptr<GeneralImageParser> image_parser_;
    std::unique_ptr<SimpleTexture> texture_;
    Model* model_;
};

}  // namespace kvr
