// A motion sweep: the fading band a moving edge leaves behind (the swish of
// a blade). The edge joins two points fixed in the sweep's own space; the
// scene-model builder parents the sweep to an object and files it under a
// group that Unit::set_sweeper_active switches.
//
// While active, every update records the edge's world position with the
// game time; a recorded edge lives `life` seconds, and the band between
// consecutive edges is one triangle strip whose opacity falls with age. The
// first edge of a stroke and the one recorded just after it ends are fully
// transparent, so a stroke fades in and out at its ends. The band length
// only grows; it gives the texture coordinate along the band, scaled by
// u_scale, counted from the newest edge backwards with `follow`. A game
// clock set back behind the newest edge (a script's reset) drops the edges
// and starts a new stroke.
//
// Drawn in the transparent layer, additively (source alpha, one), tested
// against depth without writing it, never culled; "Gouraud" untextured,
// "Diffuse" textured, unless a template is named (an unknown name draws
// nothing). The texture is not owned. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "render/render_atom.h"
#include "render/surfaces/dynamic_object_3d.h"
#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

class Texture;

class MotionSweep : public Class<MotionSweep, DynamicObject3D> {
public:
    static constexpr std::uint32_t class_id = 0x12bb3e9e;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "MotionSweep";
    static void register_members(script::MemberSet& set);

    static constexpr std::int32_t render_layer = 2;

    struct Sample {
        Vector3 from;
        Vector3 to;
        float time = 0.0f;
        float u = 0.0f;
        float intensity = 0.0f;
    };

    // The vertex it writes: position, packed ARGB, one texture pair.
    struct Vertex {
        Vector3 position;
        std::uint32_t color;
        float u;
        float v;
    };

    MotionSweep();
    MotionSweep(const MotionSweep&) = delete;
    MotionSweep& operator=(const MotionSweep&) = delete;
    ~MotionSweep() override;

    // "Diffuse" with a texture, "Gouraud" without.
    void set_texture(Texture* texture);
    // The named template; none (nothing drawn) for an unknown name.
    void set_render_template(script::idstring name);

    // The node's update, then records and retires samples.
    void apply_animation() override;
    void render(RenderDevice* device) override;

    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    Texture* texture() const { return texture_; }
    const RenderAtom& atom() const { return atom_; }
    const std::deque<Sample>& samples() const { return samples_; }
    float length() const { return length_; }

    Vector3 from_local;
    Vector3 to_local;
    float life = 1.0f;
    float u_scale = 1.0f;
    std::uint32_t color = 0xffffffff;
    bool active = false;
    bool follow = false;

private:
    class Parameters;

    DynamicObject3DGP geometry_{*this};
    Texture* texture_ = nullptr;
    RenderAtom atom_;
    std::unique_ptr<Parameters> parameters_;
    float now_ = 0.0f;
    float length_ = 0.0f;
    bool was_active_ = false;
    std::deque<Sample> samples_;
};

}  // namespace kvr
