// The decal producer: every live decal of one decal type, drawn with one
// render atom.
//
// It is the last stage of the projector's chain (decal_projector.h): while
// a decal is placed (begin_decal ... end_decal or cancel_decal) the clipped
// triangles arrive through collect and are kept in the decal's record. At
// each draw all records are written into the device's per-frame buffer,
// each triangle moved with its attach object, its texture coordinates
// mapped through the decal's uv rect or animation and its colour faded.
//
// A decal is drawn at full alpha for `sustain` seconds of the producer's
// animation clock, then fades to nothing over `release` seconds in steps of
// 1/256. Limits drop the oldest: more than `limit` records go at once, more
// than `soft_limit` (taken as 0 when negative) begin their release, and a cost of 540 a triangle beyond
// `memory_limit` drops records until it fits.
//
// A model-mode appearance (an "effect" attribute) builds each decal into a
// model of its own under the attach object (decal_model_builder.h), drawn
// when the type is textured, with an effect over it that the effects
// library makes through effect_factory (none while nobody fills it), from
// the surface parameters of the appearance's element. Model
// entries cost 216 a triangle and obey the soft limit.
//
// Textures are not owned (the decal type owns them). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render/render_atom.h"
#include "render/surfaces/decal_projector.h"
#include "render/surfaces/decal_uv_animation.h"
#include "render/surfaces/dynamic_object_3d.h"
#include "utility/memory/shared_ptr.h"
#include "utility/text/idstring.h"

namespace kvr {

class DecalModelBuilder;
class Model;
class Texture;

// What runs over a model-mode decal (an effect surface of the effects
// library); stepped and drawn with the decal and deleted with it.
class DecalEffect {
public:
    virtual ~DecalEffect() = default;
    virtual void update() = 0;
    virtual void render(RenderDevice* device) = 0;
};

// The look of a decal type variation.
struct DecalAppearance {
    // Reads "color", "alpha", "sustain", "release", "uv_rect", "effect" and
    // "uv_animation" children; absent attributes keep their values, except
    // that a missing "alpha" means 1. A "uv_rect" without four numbers
    // resets the rect. The nominal area is the projector's mean size.
    void load(const DecalProjector& projector, const XMLNode& element);

    float sustain = 0.0f;
    float release = 1.0f;
    float nominal_area = 1.0f;
    std::uint32_t color = 0x00ffffff;
    bool textured = true;
    bool model_mode = false;
    script::idstring effect;
    // The element read, for the effect surface's own parameters (model
    // mode only; shared by the copies of the variation).
    std::shared_ptr<const XMLNode> effect_element;
    Vector3 uv_rect_offset{0.0f, 0.0f, 0.0f};
    Vector3 uv_rect_scale{1.0f, 1.0f, 1.0f};
    SharedPtr<DecalUVAnimation> uv_animation;
};

class DecalProducer final : public DynamicObject3D, public Collector<TexturedTriangle> {
public:
    static constexpr std::int32_t channel_count = 14;
    static constexpr std::int32_t render_layer = 2;
    static constexpr std::int32_t record_triangle_cost = 540;
    static constexpr std::int32_t model_triangle_cost = 216;
    // Fixed point of `fade`: 1.0.
    static constexpr std::int32_t full_fade = 1 << 24;

    struct Record {
        std::vector<TexturedTriangle> triangles;
        float fade_start = 0.0f;
        float end_time = 0.0f;
        std::uint32_t color = 0;
        std::int32_t fade = full_fade;
        Object3D* attach = nullptr;
        // The player keeps no count of its animation: the record does.
        SharedPtr<DecalUVAnimation> animation;
        std::unique_ptr<DecalUVAnimationPlayer> uv_animation;
        Vector3 position;
        bool uv_rect_on = false;
        Vector3 uv_rect_offset;
        Vector3 uv_rect_scale;
    };

    struct ModelEntry {
        ModelEntry();
        ModelEntry(ModelEntry&&) noexcept;
        ModelEntry& operator=(ModelEntry&&) noexcept;
        ~ModelEntry();

        std::unique_ptr<DecalModelBuilder> builder;
        float fade_start = 0.0f;
        float end_time = 0.0f;
        Object3D* attach = nullptr;
        bool textured = true;
        std::unique_ptr<DecalEffect> effect;
        // Rising in placing order, so a drawing finds its place again.
        std::uint64_t serial = 0;
    };

    // Makes the effect over a built decal model: the appearance's effect,
    // its spawn rate scaled by `area_scale` (the decal's area over the
    // appearance's nominal area), fading out over sustain and release.
    using EffectFactory = std::function<std::unique_ptr<DecalEffect>(Model& model, const DecalAppearance& appearance,
                                                                     float area_scale)>;
    static EffectFactory& effect_factory();

    // The material channel names, in channel order.
    static const std::array<const char*, channel_count>& channel_names();

    DecalProducer(std::int32_t soft_limit, std::int32_t limit, std::int32_t memory_limit, float min_distance);
    ~DecalProducer() override;

    // Channel 0 to 13; others are ignored.
    void set_texture(std::int32_t channel, Texture* texture);
    Texture* texture(std::int32_t channel) const;
    // Looked up at the next draw; an unknown name keeps the current template.
    void set_render_template(const std::string& name);
    // Another vertex stream drawn with the decals (not owned).
    void add_vertex_stream(GeometryProducer* stream) { atom_.geometry.push_back(stream); }

    // False when a decal record lies closer than min_distance.
    bool may_place(const Vector3& position) const;
    // Opens a decal; answers the record triangles so far.
    std::int32_t begin_decal(Object3D* attach, const DecalAppearance& appearance, const Vector3& position);
    void collect(TexturedTriangle triangle) override;
    // Drops the open decal.
    void cancel_decal();
    // Closes the open decal and answers how many record triangles it
    // received (0 for a model-mode decal); a decal without any is dropped.
    std::int32_t end_decal();
    // Drops every decal on the object (which is going away).
    void remove_attached(const Object3D* object);
    void clear();

    // The node's update, then ages, fades and drops decals.
    void apply_animation() override;
    void render(RenderDevice* device) override;
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    bool has_decals() const { return has_decals_; }
    const std::deque<Record>& records() const { return records_; }
    const std::deque<ModelEntry>& models() const { return models_; }
    std::int32_t triangle_count() const { return triangle_total_; }
    const RenderAtom& atom() const { return atom_; }

private:
    class Parameters;

    float now() const;
    // now(), after moving every fade and end back as far as the clock went
    // back since the last look (the game timer reset): decals go on from
    // where they stood instead of lasting the lost time longer.
    float follow_clock();
    bool shader_layout() const;
    void drop_oldest_record();

    DynamicObject3DGP geometry_{*this};
    std::array<Texture*, channel_count> textures_{};
    RenderAtom atom_;
    std::deque<Record> records_;
    std::deque<ModelEntry> models_;
    // Entries removed since the last update: their models' atoms may wait
    // on the device for the end of the scene (a drawn effect's unit removes
    // a surface's decals), so they go at the next update.
    std::vector<ModelEntry> ended_models_;
    std::unique_ptr<Parameters> parameters_;
    std::int32_t triangle_total_ = 0;
    std::int32_t triangles_at_begin_ = 0;
    bool open_ = false;
    bool model_mode_ = false;
    DecalAppearance appearance_;
    bool has_decals_ = false;
    std::int32_t soft_limit_;
    std::int32_t limit_;
    std::int32_t memory_limit_;
    float min_distance_;
    std::uint32_t template_version_ = 0;
    script::idstring template_name_;
    std::uint64_t model_serial_ = 0;
    // The clock's time at the last look.
    float clock_seen_ = -std::numeric_limits<float>::infinity();
};

}  // namespace kvr
