#include "gui/framework/workspace_text.h"

#include <algorithm>
#include <cmath>

#include "render/render_device.h"
#include "script/interned_name.h"
#include "utility/text/utf8.h"

namespace kvr {

namespace {

constexpr std::int32_t line_feed = 10;
constexpr std::int32_t space = 32;
constexpr std::int32_t password_mask = 42;

void push_back_char(WorkspaceText::Line& line, const WorkspaceText::Char& c) {
    line.chars.push_back(c);
    line.width += c.advance;
    if (c.code == space) ++line.spaces;
}

// Moves the last character of `from` to the front of `to`.
void move_last_char(WorkspaceText::Line& from, WorkspaceText::Line& to) {
    const WorkspaceText::Char c = from.chars.back();
    from.chars.pop_back();
    from.width -= c.advance;
    to.chars.push_front(c);
    to.width += c.advance;
    if (c.code == space) {
        --from.spaces;
        ++to.spaces;
    }
}

void trim_trailing_spaces(WorkspaceText::Line& line) {
    while (!line.chars.empty() && line.chars.back().code == space) {
        line.width -= line.chars.back().advance;
        --line.spaces;
        line.chars.pop_back();
    }
}

// Calls visit(code, byte offset, offset after it) for each code point until
// it answers false.
template <class Visit>
void for_each_code_point(const std::string& text, Visit visit) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; p < end;) {
        const auto position = static_cast<std::size_t>(p - begin);
        std::int32_t code = 0;
        p = decode_utf8(p, end, code);
        if (!visit(code, position, static_cast<std::size_t>(p - begin))) return;
    }
}

float row_length(const Matrix4& m, int r) {
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
}

}  // namespace

// Vertices

void WorkspaceText::write_vertices(void* destination) {
    auto* out = static_cast<WorkspaceVertex*>(destination);
    // The layout may have changed since the device sized its buffer: never
    // write more characters than the atom's primitive count holds.
    std::int32_t room = atom_.primitive_count / 2;
    geometry_dirty_ = false;
    if (font == nullptr || room <= 0) return;
    const Font& glyphs = *font;
    const Vector2 no_uv[4];
    // Only the colours of the object's quad are used.
    const WorkspaceQuad colors = WorkspaceQuad::build(*this, no_uv);
    const float glyph_height = glyphs.line_height();
    const float advance_y = line_advance();
    float y = 0.0f;
    for (const Line& line : lines_) {
        float x = 0.0f;
        float per_char = 0.0f;
        float per_space = 0.0f;
        if (justified && line.broken) {
            const float slack = wrap_width - line.width;
            const float half_spaces = 0.5f * static_cast<float>(line.spaces);
            if (half_spaces > slack) {
                per_space = line.spaces > 0 ? slack / static_cast<float>(line.spaces) : 0.0f;
            } else {
                per_space = 0.5f;
                const auto gaps = static_cast<float>(line.chars.size()) - 1.0f;
                per_char = gaps > 0.0f ? (slack - half_spaces) / gaps : 0.0f;
            }
        } else {
            x = (extent_.x - line.width) * align().x;
        }
        for (const Char& c : line.chars) {
            if (room-- <= 0) return;
            const Font::Glyph g = glyphs.glyph_box(c.code);
            WorkspaceQuad quad = colors;
            auto place = [](WorkspaceVertex& v, float px, float py, float u, float t) {
                v.x = px;
                v.y = py;
                v.z = 0.0f;
                v.u = u;
                v.v = t;
            };
            place(quad.top_left, x, y, g.left, g.top);
            place(quad.top_right, x + g.width, y, g.right, g.top);
            place(quad.bottom_left, x, y + glyph_height, g.left, g.bottom);
            place(quad.bottom_right, x + g.width, y + glyph_height, g.right, g.bottom);
            quad.write(out);
            out += 6;
            x += c.advance + per_char;
            if (c.code == space) x += per_space;
        }
        y += advance_y;
    }
}

// WorkspaceText

WorkspaceText::WorkspaceText() : Class(Vector2{0.1f, 0.1f}) {
    set_up_workspace_atom(atom_, *this, producer_, "WorkspaceText");
    atom_.primitive_count = 0;
    update_render_template(script::interned<"Text">());
    layout_node_.set_parent(this);
    shader_parameters().world_source = &layout_node_;
}

WorkspaceText::~WorkspaceText() = default;

void WorkspaceText::apply_animation() {
    WorkspaceObject::apply_animation();
    layout_node_.apply_animation();
}

void WorkspaceText::set_align(const Vector2& align) {
    WorkspaceObject::set_align(align);
    layout_dirty = true;
}

const Vector2* WorkspaceText::size() const {
    switch (size_mode_) {
        case box_mode:
            computed_size_ = size_;
            break;
        case width_mode:
            // An empty text fills no height.
            computed_size_ = {size_.x, extent_.x != 0.0f ? extent_.y / extent_.x * size_.x : 0.0f};
            break;
        default:
            computed_size_ = {extent_.x * size_.x, extent_.y * size_.y};
            break;
    }
    return &computed_size_;
}

void WorkspaceText::invalidate() {
    ++producer_.version;
    geometry_dirty_ = true;
}

Texture* WorkspaceText::texture(std::int32_t channel) {
    return channel == 0 && font != nullptr ? font->texture() : nullptr;
}

void WorkspaceText::render(RenderDevice* device) {
    if (workspace() == nullptr || !visible || font == nullptr) return;
    update_layout();
    const Matrix4& world = world_transform();
    const Vector2 z = *size();
    const float w = row_length(world, 0) * z.x;
    const float h = row_length(world, 1) * z.y;
    if (is_culled(std::sqrt(w * w + h * h))) return;
    atom_.primitive_count = 2 * char_count_;
    atom_.sort_depth = view_depth();
    template_.refresh(atom_);
    if (atom_.primitive_count > 0) device->render_atom(atom_);
}

void WorkspaceText::set_font_size(const Vector2& size) {
    size_ = size;
    size_mode_ = font_size_mode;
    update_transform();
}

void WorkspaceText::set_text_box(const Vector2& size) {
    size_ = size;
    size_mode_ = box_mode;
    update_transform();
}

void WorkspaceText::set_text_width(float width) {
    size_.x = width;
    size_mode_ = width_mode;
    update_transform();
}

void WorkspaceText::set_line_height(float h) {
    const float pixels = size_.x;
    line_height_ = h;
    if (size_mode_ == font_size_mode && pixels == size_.y && pixels == std::trunc(pixels) && pixels >= 6.0f) {
        // A whole number of pixels a line; a height so large that the
        // product overflows stays as given.
        const float rounded = std::trunc(h * pixels + 0.5f) / pixels;
        if (std::isfinite(rounded)) line_height_ = rounded;
    }
    layout_dirty = true;
}

float WorkspaceText::font_line_height() const { return font != nullptr ? font->line_height() : 0.0f; }

float WorkspaceText::char_advance(std::int32_t code) const {
    if (monospace != 0.0f) return monospace + kern;
    return (font != nullptr ? font->glyph_box(code).advance : 0.0f) + kern;
}

float WorkspaceText::line_advance() const { return line_height_ > 0.0f ? line_height_ : font_line_height(); }

void WorkspaceText::update_layout() {
    if (!layout_dirty) return;
    layout();
    layout_node_.apply_animation();
    layout_dirty = false;
}

void WorkspaceText::append(Line& line, std::int32_t code, std::size_t position) const {
    push_back_char(line, {code, char_advance(code), position});
}

void WorkspaceText::layout() {
    lines_.clear();
    if (text.empty()) {
        char_count_ = 0;
        extent_ = {0.0f, line_advance()};
    } else {
        lines_.emplace_back();
        if (multi_line)
            lay_out_lines();
        else
            lay_out_single_line();
        char_count_ = 0;
        float widest = 0.0f;
        for (const Line& line : lines_) {
            char_count_ += static_cast<std::int32_t>(line.chars.size());
            widest = std::max(widest, line.width);
        }
        extent_ = {widest, static_cast<float>(lines_.size()) * line_advance()};
    }
    update_transform();
    invalidate();
}

void WorkspaceText::lay_out_lines() {
    // Where each line begins in `text`, for cutting what scrolls out.
    std::vector<std::size_t> starts{0};
    for_each_code_point(text, [this, &starts](std::int32_t code, std::size_t position, std::size_t after) {
        if (password) {
            code = password_mask;
        } else if (code == line_feed) {
            trim_trailing_spaces(lines_.back());
            lines_.emplace_back();
            starts.push_back(after);
            return true;
        }
        append(lines_.back(), code, position);
        if (!wrap || !(lines_.back().width > wrap_width)) return true;
        lines_.back().broken = true;
        lines_.emplace_back();
        Line& broken = lines_[lines_.size() - 2];
        Line& next = lines_.back();
        if (word_wrap && broken.spaces > 0) {
            while (!broken.chars.empty() && broken.chars.back().code != space) move_last_char(broken, next);
        } else {
            move_last_char(broken, next);
        }
        trim_trailing_spaces(broken);
        starts.push_back(next.chars.empty() ? after : next.chars.front().position);
        return true;
    });
    while (!lines_.empty() && lines_.back().chars.empty()) {
        lines_.pop_back();
        starts.pop_back();
    }
    if (max_lines == 0 || lines_.size() <= max_lines) return;
    const std::size_t dropped = lines_.size() - max_lines;
    const std::size_t cut = starts[dropped];
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(dropped));
    text.erase(0, cut);
    for (Line& line : lines_)
        for (Char& c : line.chars) c.position -= cut;
}

void WorkspaceText::lay_out_single_line() {
    Line& line = lines_.back();
    for_each_code_point(text, [this, &line](std::int32_t code, std::size_t position, std::size_t) {
        if (password)
            code = password_mask;
        else if (code == line_feed)
            return false;
        append(line, code, position);
        return true;
    });
    // An input field keeps the end of what was typed.
    while (wrap && line.width > wrap_width && !line.chars.empty()) {
        const Char& first = line.chars.front();
        line.width -= first.advance;
        if (first.code == space) --line.spaces;
        line.chars.pop_front();
    }
}

void WorkspaceText::update_transform() {
    const Vector2 z = *size();
    Matrix4 m;
    if (extent_.x != 0.0f && extent_.y != 0.0f) {
        m.m[0][0] = z.x / extent_.x;
        m.m[1][1] = z.y / extent_.y;
    }
    float x = -z.x * align().x;
    float y = -z.y * align().y;
    if (pixel_snap) {
        x = std::trunc(x);
        y = std::trunc(y);
    }
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = 0.0f;
    layout_node_.set_local_transform(m);
}

}  // namespace kvr
