#include "gui/framework/screen_text.h"

#include <algorithm>
#include <cstring>

#include "gui/framework/font.h"
#include "gui/framework/workspace.h"
#include "render/render_device.h"
#include "render/render_system.h"
#include "render/vertex_streams.h"
#include "script/interned_name.h"

namespace kvr {

namespace {

const RenderTemplate* find_text_template(script::idstring name) {
    const RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->find_render_template(name) : nullptr;
}

std::uint32_t text_template_version() {
    const RenderSystem* system = RenderSystem::instance();
    return system != nullptr ? system->template_version() : 0;
}

TransformSP* owner_transform(ScreenOwner& owner) { return owner.screen_parameters().transform_sp(); }

// One representable float per step, away from zero for positive steps.
float step_float(float value, std::int32_t steps) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits += static_cast<std::uint32_t>(steps);
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

}  // namespace

Texture* Text::ShaderParameters::texture(std::int32_t channel) {
    return channel == 0 && text_->font != nullptr ? text_->font->texture() : nullptr;
}

const Matrix4& Text::ShaderParameters::view_matrix() {
    TransformSP* source = owner_transform(text_->owner);
    return source != nullptr ? source->view_matrix() : Matrix4::identity();
}

const Matrix4& Text::ShaderParameters::proj_matrix() {
    TransformSP* source = owner_transform(text_->owner);
    return source != nullptr ? source->proj_matrix() : Matrix4::identity();
}

void Text::Geometry::vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) {
    workspace_vertex_layout(layout);
    vertex_count = 4 * text_->drawn_characters();
}

void Text::Geometry::write_vertices(void* destination, std::int32_t first, std::int32_t count) {
    const Text& owner = *text_;
    const TextLayout& layout = owner.layout_;
    if (layout.lines.empty() || count <= 0 || owner.font == nullptr) return;
    Color color = owner.color;
    color.clamp();
    const std::uint32_t packed = color.to_argb();
    // A block of zero-width glyphs would divide by zero.
    const float widest = layout.widest > 0.0f ? layout.widest : 1.0f;
    const auto line_count = static_cast<float>(layout.lines.size());
    auto* out = static_cast<WorkspaceVertex*>(destination) + first;
    std::int32_t written = 0;
    for (std::size_t j = 0; j < layout.lines.size() && written < count; ++j) {
        const TextLine& line = layout.lines[j];
        const float top = 1.0f - 2.0f * static_cast<float>(j) / line_count;
        const float bottom = 1.0f - 2.0f * static_cast<float>(j + 1) / line_count;
        float x = 0.0f;
        float step = 0.0f;
        switch (owner.h_align) {
            case 0:
                x = (layout.widest - line.width) / 2.0f;
                break;
            case 2:
                x = layout.widest - line.width;
                break;
            case 5:
                // A text of no width, or an empty line, spreads nothing.
                if (owner.size.x != 0.0f && line.count > 0)
                    step = (owner.wrap_width / owner.size.x) / static_cast<float>(line.count);
                x = step / 2.0f;
                break;
            default:
                break;
        }
        for (std::int32_t k = 0; k < line.count && written < count; ++k) {
            const char16_t code = layout.wide[static_cast<std::size_t>(line.first + k)];
            const Font::Glyph glyph = owner.font->glyph_box(code);
            float left = 0.0f;
            float right = 0.0f;
            if (owner.h_align == 5) {
                left = 2.0f * (x - glyph.width / 2.0f) / widest - 1.0f;
                right = 2.0f * (x + glyph.width / 2.0f) / widest - 1.0f;
                x += step;
            } else {
                left = 2.0f * x / widest - 1.0f;
                right = 2.0f * (x + glyph.width) / widest - 1.0f;
                x += glyph.advance;
            }
            const WorkspaceVertex quad[4] = {{right, top, 0.0f, packed, glyph.right, glyph.top},
                                             {left, top, 0.0f, packed, glyph.left, glyph.top},
                                             {left, bottom, 0.0f, packed, glyph.left, glyph.bottom},
                                             {right, bottom, 0.0f, packed, glyph.right, glyph.bottom}};
            for (const WorkspaceVertex& vertex : quad) {
                if (written == count) break;
                out[written++] = vertex;
            }
        }
    }
}

void Text::Indices::index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) {
    primitive_kind = primitive_triangle_list;
    index_count = 6 * text_->drawn_characters();
}

void Text::Indices::write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) {
    if (count <= 0) return;
    const std::int32_t quads = (count - 1) / 6 + 1;
    for (std::int32_t q = 0, c = first / 6; q < quads; ++q, ++c) {
        const auto base = static_cast<std::uint16_t>(4 * c);
        const std::uint16_t corners[6] = {base,
                                          static_cast<std::uint16_t>(base + 1),
                                          static_cast<std::uint16_t>(base + 2),
                                          static_cast<std::uint16_t>(base + 2),
                                          static_cast<std::uint16_t>(base + 3),
                                          base};
        std::copy(std::begin(corners), std::end(corners), destination + 6 * q);
    }
}

Text::Text(ScreenOwner& screen, Font* text_font) : ScreenObject(screen), font(text_font) {
    atom_.render_layer = screen.screen_render_layer();
    atom_.primitive_kind = primitive_triangle_list;
    atom_.parameters = &shader_parameters_;
    atom_.geometry = {&geometry_};
    atom_.tag = script::interned<"Text">();
    atom_.indices = &indices_;
    set_render_template(script::interned<"Text">());
}

Text::~Text() = default;

void Text::set_render_template(script::idstring name) {
    atom_.render_template = find_text_template(name);
    template_name_ = name;
    template_version_ = text_template_version();
}

void Text::update() {
    if (font != nullptr) {
        layout_text(text, *font, wrap, wrap_width, size.x, layout_);
    } else {
        layout_ = {};
    }
    ++geometry_.version;
    ++indices_.version;
}

std::int32_t Text::drawn_characters() const { return std::min(layout_.char_count, max_characters); }

Vector2 Text::screen_size() const {
    const float width = h_align == 5 ? wrap_width : layout_.widest * size.x;
    return {width, size.y * static_cast<float>(layout_.lines.size())};
}

void Text::render(RenderDevice* device) {
    if (text.empty()) return;
    const float hx = size.x / 2.0f;
    const float hy = size.y / 2.0f;
    const float sx = fixed_size ? hx : hx * layout_.widest;
    const float sy = fixed_size ? hy : hy * static_cast<float>(layout_.lines.size());
    Matrix4 scale;
    scale.m[0][0] = sx;
    scale.m[1][1] = sy;
    Matrix4 matrix = Matrix4::multiply(scale, Matrix4::from_euler_angles(0.0f, 0.0f, rotation));
    float px = position.x;
    float py = -position.y;
    if (h_align == 1 || h_align == 5) px += sx;
    if (h_align == 2) px -= sx;
    if (v_align == 3) py -= sy;
    if (v_align == 4) py += sy;
    matrix.m[3][0] = px;
    matrix.m[3][1] = py;
    matrix.m[3][2] = 0.0f;
    TransformSP* source = owner_transform(owner);
    shader_parameters_.world = source != nullptr ? Matrix4::multiply(matrix, source->world_matrix()) : matrix;

    const std::int32_t drawn = drawn_characters();
    atom_.primitive_count = 2 * drawn;
    atom_.vertex_count = 4 * drawn;
    atom_.sort_depth = step_float(owner.screen_sort_depth(), depth_offset);
    const std::uint32_t version = text_template_version();
    if (version != template_version_) {
        atom_.render_template = find_text_template(template_name_);
        template_version_ = version;
    }
    device->render_indexed_atom(atom_);
}

}  // namespace kvr
