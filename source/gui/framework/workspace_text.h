// A workspace object that draws a UTF-8 text with a font: lines broken at
// line feeds and, with wrapping, at a width (between words or anywhere),
// justified or aligned, fixed-width or proportional, masked for passwords,
// and limited to a number of lines.
//
// The lines are laid out in font units (one unit the font's nominal size;
// y grows downwards) into the vertices of one atom, two triangles a
// character, spaces included, drawn with the font's texture through the
// "Text" template. Scaling and alignment live in the matrix of an embedded
// child node (layout node) that the atom's world transform comes from, so
// that resizing or moving a text rebuilds no vertex. The base's size holds,
// by size mode, the font size (0), a box the text is stretched into (1) or
// the width of a box the text fills keeping its proportions (2).
//
// The owner writes the public fields and sets layout_dirty when one of them
// changed; update_layout (called before the size is read, and by render)
// lays the lines out again. With a line limit, lines beyond it scroll out
// at the top and are cut from `text`.
//
// Bytes that start no UTF-8 sequence lay out as U+FFFD. A text without a
// font lays out with glyphs of no size and is not drawn.
//
// Ownership: the font belongs to the movie library's cache and must
// outlive the text or be replaced first. Main thread only; nothing here
// throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "gui/framework/font.h"
#include "gui/framework/workspace.h"
#include "gui/framework/workspace_atom.h"

namespace kvr {

class WorkspaceText : public Class<WorkspaceText, WorkspaceObject> {
public:
    static constexpr std::uint32_t class_id = 0x2a7c5e38;
    static constexpr bool archived = false;
    static constexpr std::string_view script_name = "Object3D";
    static constexpr std::uint32_t answered_class_id = RenderableObject3D::class_id;

    // Size modes.
    static constexpr std::int32_t font_size_mode = 0;
    static constexpr std::int32_t box_mode = 1;
    static constexpr std::int32_t width_mode = 2;

    struct Char {
        std::int32_t code = 0;
        // Font units, kern included.
        float advance = 0.0f;
        // Byte offset of the character's first byte in `text`.
        std::size_t position = 0;
    };

    struct Line {
        // Wrapping moves characters from the end of a line to the front of
        // the next.
        std::deque<Char> chars;
        float width = 0.0f;
        std::int32_t spaces = 0;
        // Ended by wrapping rather than by a line feed or the text's end.
        bool broken = false;
    };

    using Producer = WorkspaceProducer<WorkspaceText>;

    WorkspaceText();
    ~WorkspaceText() override;

    // The node's, then the layout node's.
    void apply_animation() override;
    void set_align(const Vector2& align) override;
    // The laid-out block's size in the object's units, by size mode.
    const Vector2* size() const override;
    // The width of a box the text fills keeping its proportions (x only).
    void set_size(const Vector2& size) override { set_text_width(size.x); }
    void update_render_template(script::idstring name) override { template_.set(atom_, name); }
    void invalidate() override;
    // The font's texture for channel 0.
    Texture* texture(std::int32_t channel) override;
    void render(RenderDevice* device) override;

    void set_font_size(const Vector2& size);
    void set_text_box(const Vector2& size);
    void set_text_width(float width);
    // h font units between lines, rounded so that lines fall on whole
    // pixels when the font size is a square of a whole number of at least 6.
    void set_line_height(float h);
    float font_line_height() const;
    float char_advance(std::int32_t code) const;

    // Lays out when layout_dirty.
    void update_layout();
    void layout();
    // The layout node's matrix from the size, the extent and the alignment.
    void update_transform();

    std::int32_t size_mode() const { return size_mode_; }
    // Raw: the font size, the box or the box width, by size mode.
    const Vector2& size_setting() const { return size_; }
    float line_height() const { return line_height_; }
    std::int32_t char_count() const { return char_count_; }
    // Widest line and total height, in font units.
    const Vector2& extent() const { return extent_; }
    const std::vector<Line>& lines() const { return lines_; }
    bool geometry_dirty() const { return geometry_dirty_; }
    Object3D& layout_node() { return layout_node_; }
    RenderAtom& atom() { return atom_; }
    Producer& producer() { return producer_; }
    script::idstring template_name() const { return template_.name; }

    // Written by the owner, who sets layout_dirty after a change.
    bool layout_dirty = true;
    Font* font = nullptr;
    std::string text;
    bool wrap = false;
    bool word_wrap = true;
    // Font units.
    float wrap_width = 80.0f;
    // Not 0: every character advances by this much instead of its glyph's.
    float monospace = 0.0f;
    // Added to every character's advance.
    float kern = 0.0f;
    // Broken lines spread over wrap_width.
    bool justified = false;
    bool multi_line = true;
    bool password = false;
    // Not 0: the most lines kept.
    std::uint32_t max_lines = 0;

private:
    friend Producer;
    void vertex_layout(VertexLayout& layout) const { workspace_vertex_layout(layout); }
    // The characters the atom's primitive count covers, from the first;
    // clears geometry_dirty.
    void write_vertices(void* destination);
    float line_advance() const;
    void lay_out_lines();
    void lay_out_single_line();
    void append(Line& line, std::int32_t code, std::size_t position) const;

    WorkspaceTemplate template_;
    Object3D layout_node_;
    std::int32_t size_mode_ = font_size_mode;
    std::int32_t char_count_ = 0;
    Vector2 extent_;
    std::vector<Line> lines_;
    Producer producer_{this};
    RenderAtom atom_;
    bool geometry_dirty_ = false;
    float line_height_ = -1.0f;
    mutable Vector2 computed_size_;
};

}  // namespace kvr
