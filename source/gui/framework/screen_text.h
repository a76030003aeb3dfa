// Screen objects: renderables placed straight on a screen owner instead of
// in a workspace, and the screen text, which draws a UTF-8 string in a font
// as one indexed atom of quads.
//
// A screen object takes its render states, its view and projection and its
// sort depth from its owner (ScreenOwner), and copies the owner's render
// layer once, when it is made. Its position is in the owner's units with y
// growing downwards; size.x is the width of one font unit and size.y the
// height of one line.
//
// A Text draws the state of its last update(): the owner calls update after
// changing the text, font, wrap, wrap width or size. The text's block spans
// -1..1 (x right, y up) before its world matrix scales it to its size; its
// lines share the block's height evenly. Alignment: h_align 0 centres the
// block on the position, 1 puts its left edge there, 2 its right edge, 5
// spreads each line's characters evenly over the wrap width (left edge at
// the position); v_align 3 puts the block's top at the position, 4 its
// bottom. Vertices and indices go to the device's shared per-frame buffers
// (storage kind 1); with 16-bit indices a text draws at most
// max_characters characters, the first ones of its lines.
//
// The owner and the font are not owned and must outlive the text. Main
// thread only; nothing here throws.
#pragma once

#include <cstdint>
#include <string>

#include "gui/framework/text_layout.h"
#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/renderable.h"
#include "render/shader_parameter_source.h"
#include "utility/math/color.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class Font;

// Where screen objects are drawn.
class ScreenOwner {
public:
    virtual ~ScreenOwner() = default;
    // The render states and the transform source (view and projection).
    virtual ShaderParameterSource& screen_parameters() = 0;
    virtual float screen_sort_depth() = 0;
    virtual std::int32_t screen_render_layer() = 0;
};

class ScreenObject : public Renderable {
public:
    explicit ScreenObject(ScreenOwner& screen) : owner(screen) {}
    // Nothing here; a text lays itself out again.
    virtual void update() {}

    Vector2 position{0.0f, 0.0f};
    Vector2 size{0.1f, 0.1f};
    // About the screen normal, radians.
    float rotation = 0.0f;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    ScreenOwner& owner;
    std::int32_t h_align = 0;
    std::int32_t v_align = 0;
    // Steps of one representable float added to the owner's sort depth.
    std::int32_t depth_offset = 0;
};

class Text : public ScreenObject {
public:
    static constexpr std::int32_t max_characters = 16384;

    class ShaderParameters : public ShaderParameterSource, public TransformSP {
    public:
        explicit ShaderParameters(Text* text) : text_(text) {}
        RasterizerSP* rasterizer_sp() override { return text_->owner.screen_parameters().rasterizer_sp(); }
        TransformSP* transform_sp() override { return this; }
        // The font's texture on channel 0.
        Texture* texture(std::int32_t channel) override;
        const Matrix4& world_matrix() override { return world; }
        const Matrix4& view_matrix() override;
        const Matrix4& proj_matrix() override;

        // The text's matrix, from its last render.
        Matrix4 world;

    private:
        Text* text_;
    };

    class Geometry : public Class<Geometry, GeometryProducer> {
    public:
        static constexpr std::uint32_t class_id = 0x28C62C02;
        static constexpr bool archived = false;
        explicit Geometry(Text* text) : text_(text) {}
        std::int32_t storage_kind() const override { return 1; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    private:
        Text* text_;
    };

    class Indices : public Class<Indices, IndexProducer> {
    public:
        static constexpr std::uint32_t class_id = 0x314956BB;
        static constexpr bool archived = false;
        explicit Indices(Text* text) : text_(text) {}
        std::int32_t storage_kind() const override { return 1; }
        void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override;
        void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;

    private:
        Text* text_;
    };

    // Looks up the render template "Text".
    Text(ScreenOwner& screen, Font* text_font);
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() override;

    // The template of that name (none when the render system has none).
    void set_render_template(script::idstring name);
    // Lays the text out again and has the device ask for new vertices.
    void update() override;
    void render(RenderDevice* device) override;
    // The block's size on the screen: the wrap width wide with h_align 5,
    // else the widest line's; one size.y per line.
    Vector2 screen_size() const;

    const TextLayout& layout() const { return layout_; }
    const IndexedRenderAtom& atom() const { return atom_; }
    ShaderParameters& shader_parameters() { return shader_parameters_; }
    Geometry& geometry() { return geometry_; }
    Indices& indices() { return indices_; }

    std::string text;
    bool fixed_size = false;
    Font* font;
    bool wrap = false;
    float wrap_width = 1.0f;

private:
    // The characters drawn: all of them up to max_characters.
    std::int32_t drawn_characters() const;

    script::idstring template_name_;
    std::uint32_t template_version_ = 0;
    TextLayout layout_;
    ShaderParameters shader_parameters_{this};
    Geometry geometry_{this};
    Indices indices_{this};
    IndexedRenderAtom atom_;
};

}  // namespace kvr
