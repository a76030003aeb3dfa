#include "gui/elements/gui_text.h"

#include <algorithm>
#include <string_view>

#include "gui/framework/gui_root.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/movie_library.h"
#include "input/input.h"
#include "script/interned_name.h"
#include "script/member_binding.h"
#include "script/script_warning.h"
#include "utility/text/near_name.h"

namespace kvr::gui {

using script::idstring;
using script::interned;

namespace {

// The length of the UTF-8 sequence its lead byte starts, cut to what is left.
std::size_t sequence_length(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size() - at);
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string filter_typed(const std::string& typed, const std::string& filter) {
    if (filter.empty()) return typed;
    std::string kept;
    for (std::size_t at = 0; at < typed.size();) {
        const std::size_t length = sequence_length(typed, at);
        const std::string_view character(typed.data() + at, length);
        for (std::size_t f = 0; f < filter.size();) {
            const std::size_t filter_length = sequence_length(filter, f);
            if (std::string_view(filter.data() + f, filter_length) == character) {
                kept += character;
                break;
            }
            f += filter_length;
        }
        at += length;
    }
    return kept;
}

Text::Text(const TextDefinition& definition, idstring type, NamespaceElement* parent, idstring name)
    : Class(type, parent, &text_, name) {
    attach_below(parent);
    if (definition.text_id != idstring())
        set_text_id(definition.text_id, false);
    else
        set_layout(text_.text, definition.text);
    set_font(definition.font);
    set_layout(text_.wrap, definition.wrap);
    set_layout(text_.word_wrap, definition.word_wrap);
    set_layout(text_.wrap_width, definition.wrap_width);
    set_monospace(definition.monospace);
    text_.kern = definition.kern;
    set_layout(text_.justified, definition.justified);
    set_layout(text_.multi_line, definition.multi_line);
    set_layout(text_.password, definition.password);
    set_line_height(definition.line_height);
    set_log_rows(definition.log_rows);
    editing_ = definition.edit;
    skip_input_ = true;
    erase_pending_ = definition.erase_on_input;
    filter_ = definition.filter;
    apply_definition(definition);
    if (definition.size_mode == WorkspaceText::box_mode)
        text_.set_text_box(definition.text_size);
    else if (definition.size_mode == WorkspaceText::width_mode)
        text_.set_text_width(definition.text_size.x);
    else
        text_.set_font_size(definition.text_size);
}

void Text::begin(const ObjectDefinition& definition) {
    // Made by its own definition. A caret defined after the field is not
    // there yet: set_caret names it later.
    set_caret(static_cast<const TextDefinition&>(definition).caret);
    if (!retired()) Object::begin(definition);
}

void Text::set_text(const std::string& text, bool emit_change) {
    if (text == text_.text) return;
    text_.text = text;
    text_.layout_dirty = true;
    if (emit_change) emit(interned<"text_changed">());
}

void Text::set_text_id(idstring id, bool emit_change) {
    const auto& lookup = gui_handlers().localized_text;
    set_text(lookup ? lookup(id) : std::string(), emit_change);
}

void Text::script_set_text_id(idstring id) {
    const auto& ids = gui_handlers().localized_text_ids;
    if (!id.empty() && ids) {
        const std::vector<std::string_view> known = ids();
        if (std::find(known.begin(), known.end(), id.text()) == known.end()) {
            script::warn("GUI", "No text \"" + id.text() +
                                    "\" among the localised texts loaded; the text is empty" +
                                    did_you_mean(id.text(), known));
        }
    }
    set_text_id(id, true);
}

void Text::set_font(idstring name) {
    MovieLibrary& library = MovieLibrary::instance();
    if (name == font_) return;
    if (!library.has_font(name)) {
        if (!name.empty()) {
            script::warn("GUI", "No font \"" + name.text() +
                                    "\" among those the movies fetched; the text keeps its font" +
                                    did_you_mean(name.text(), library.font_names()));
        }
        return;
    }
    font_ = name;
    // A reference of its own: the level load hands the library's back.
    Font* font = held_font_.hold(name);
    if (font == text_.font) return;
    text_.font = font;
    text_.layout_dirty = true;
}

void Text::set_edit(bool on) {
    if (on == editing_) return;
    editing_ = on;
    skip_input_ = true;
    if (on) {
        emit(interned<"focus">());
        return;
    }
    if (Object* shown = caret()) shown->hide();
    emit(interned<"unfocus">());
}

void Text::set_caret(const std::string& path) {
    caret_ = nullptr;
    caret_serial_ = 0;
    // Ended, the field has no parent: the path would be taken from the root.
    if (path.empty() || name_space() == nullptr || retired()) return;
    // The caret may be made now; its making may destroy this field.
    const std::uint64_t own = serial();
    NamespaceElement* found = name_space()->find_element(path, parent());
    if (!Object::lives(this, own)) return;
    if (found != nullptr) {
        caret_ = found->object();
        if (caret_ != nullptr) caret_serial_ = caret_->serial();
    }
}

Object* Text::caret() const {
    return caret_ != nullptr && Object::lives(caret_, caret_serial_) ? caret_ : nullptr;
}

void Text::set_line_height(float h) { text_.set_line_height(h); }

float Text::line_height() const {
    return text_.line_height() > 0.0f ? text_.line_height() : text_.font_line_height();
}

Vector2 Text::displayed_size() {
    text_.update_layout();
    return *text_.size();
}

Vector2 Text::font_size() {
    const Vector2 shown = displayed_size();
    if (text_.size_mode() == WorkspaceText::font_size_mode) return text_.size_setting();
    const Vector2& extent = text_.extent();
    const float x = extent.x != 0.0f ? shown.x / extent.x : 0.0f;
    if (text_.size_mode() == WorkspaceText::width_mode) return {x, x};
    return {x, extent.y != 0.0f ? shown.y / extent.y : 0.0f};
}

void Text::update() {
    if (editing_) {
        if (Object* shown = caret()) {
            // A layout shown lays itself out and emits "resized".
            const std::uint64_t own = serial();
            shown->show();
            if (!Object::lives(this, own)) return;
        }
        if (skip_input_) {
            skip_input_ = false;
        } else {
            if (!take_input()) return;
            if (Object* shown = caret()) place_caret(*shown);
        }
    }
    Object::update();
}

bool Text::take_input() {
    Input* input = Input::instance();
    if (input == nullptr) return true;
    // Each signal's script may destroy this field.
    const std::uint64_t own = serial();
    if (!input->text().empty()) {
        const std::string kept = filter_typed(input->text(), filter_);
        // Erasing replaces the text even when the filter kept nothing.
        set_text(erase_pending_ ? kept : text_.text + kept, true);
        if (!Object::lives(this, own)) return false;
        erase_pending_ = false;
    }
    const idstring key = input->edit_key();
    if (key != idstring()) {
        if (key == interned<"delete">()) {
            if (erase_pending_) {
                set_text(std::string(), true);
                if (!Object::lives(this, own)) return false;
                erase_pending_ = false;
            } else if (!text_.text.empty()) {
                std::string shorter = text_.text;
                // The whole last character, however many bytes it has: by
                // 16-bit units a 4-byte character would lose half its pair.
                while (shorter.size() > 1 && is_continuation(shorter.back())) shorter.pop_back();
                shorter.pop_back();
                set_text(shorter, true);
            }
            if (!Object::lives(this, own)) return false;
        }
        emit(key);
        if (!Object::lives(this, own)) return false;
    }
    return true;
}

void Text::place_caret(Object& caret) {
    Matrix4 placement = text_.layout_node().local_transform();
    for (int row = 0; row < 3; ++row) {
        Vector3 axis{placement.m[row][0], placement.m[row][1], placement.m[row][2]};
        axis.normalize();
        placement.m[row][0] = axis.x;
        placement.m[row][1] = axis.y;
        placement.m[row][2] = axis.z;
    }
    Matrix4 at_end;
    at_end.m[3][0] = displayed_size().x;
    const Matrix4 placed = Matrix4::multiply(at_end, placement);
    WorkspaceObject* target = caret.workspace_object();
    if (caret.parent() == parent())
        target->set_local_transform(Matrix4::multiply(placed, text_.local_transform()));
    else
        target->set_world_transform(Matrix4::multiply(placed, text_.world_transform()));
}

void Text::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"text", "its text"}, &Text::text);
    set.add({"set_text", "(text) its text; emits \"text_changed\" when it changes"}, &Text::script_set_text);
    set.add({"set_text_id",
             "(id) its text, looked up in the Localizer by the id; emits \"text_changed\" when it changes"},
            &Text::script_set_text_id);
    set.add({"font", "its font's name"}, &Text::font);
    set.add({"set_font", "(name) its font; one the movie library has not fetched is ignored, with a warning"},
            &Text::set_font);
    set.add({"set_wrap", "(wrap) whether lines break at the wrap width"}, &Text::set_wrap);
    set.add({"set_word_wrap", "(word_wrap) whether wrapped lines break between words (else anywhere)"},
            &Text::set_word_wrap);
    set.add({"set_wrap_width", "(width) where lines wrap, in font units (one unit the font's nominal size)"},
            &Text::set_wrap_width);
    set.add({"set_monospace",
             "(advance) every character advances this far, in font units (0: by its glyph; below 0: 1)"},
            &Text::set_monospace);
    set.add({"set_kern", "(kern) added to every character's advance, in font units"}, &Text::set_kern);
    set.add({"kern", "what is added to every character's advance, in font units"}, &Text::kern);
    set.add({"set_justified", "(justified) whether wrapped lines spread over the wrap width"},
            &Text::set_justified);
    set.add({"set_font_size", "(size) the size of one font unit, in its parent's units"},
            &Text::set_font_size);
    set.add({"set_font_size_xy", "(x, y) the width and height of one font unit, in its parent's units"},
            &Text::set_font_size_xy);
    set.add({"set_text_size",
             "(width, height) stretches the text into a box of that size, in its parent's units"},
            &Text::set_text_size);
    set.add({"set_text_size_x",
             "(width) fits the text to the width, keeping its proportions, in its parent's units"},
            &Text::set_text_size_x);
    set.add({"get_font_size", "the width of one font unit as drawn, in its parent's units"},
            &Text::get_font_size);
    set.add({"get_font_size_y", "the height of one font unit as drawn, in its parent's units"},
            &Text::get_font_size_y);
    set.add({"get_text_size", "the drawn text's width, in its parent's units"}, &Text::get_text_size);
    set.add({"get_text_size_y", "the drawn text's height, in its parent's units"}, &Text::get_text_size_y);
    set.add({"set_edit",
             "(edit) whether typing edits the text (on: emits \"focus\"); edit keys come as signals named by "
             "the key"},
            &Text::set_edit);
    set.add({"set_erase_on_input", "(erase) whether the next typing replaces the whole text"},
            &Text::set_erase_on_input);
    set.add({"erase_on_input", "whether the next typing replaces the whole text"}, &Text::erase_pending);
    set.add({"set_caret",
             "(path) the object, by path from its parent, kept at the text's end while editing; empty: none"},
            &Text::set_caret);
    set.add({"set_filter", "(characters) the only characters typing may add; empty: any"}, &Text::set_filter);
    set.add({"set_multi_line", "(multi_line) whether line feeds start new lines"}, &Text::set_multi_line);
    set.add({"set_password", "(password) whether the characters are shown masked"}, &Text::set_password);
    set.add({"password", "whether the characters are shown masked"}, &Text::password);
    set.add({"set_line_height", "(height) the distance between lines, in font units"},
            &Text::set_line_height);
    set.add({"line_height", "the distance between lines, in font units (the font's own unless set)"},
            &Text::line_height);
}

Object* TextDefinition::create(idstring definition, NamespaceElement* parent, idstring instance) {
    return new Text(*this, definition, parent, instance);
}

}  // namespace kvr::gui
