// Text fields: a text drawn by an embedded workspace text, optionally
// edited from the keyboard. Editing appends what is typed (kept to the
// filter's characters when there is one), "delete" removes the last
// character, and every edit key of the frame goes to scripts as a signal
// named by the key, so scripts decide what "enter" or "escape" do. With
// erase pending, the next input replaces the whole text. A caret object,
// not owned, is kept at the end of the text while editing; once it is
// destroyed the field has none. The scripts that the signals run may
// destroy the field itself: editing then stops with the signal.
//
// The font is the movie library's, held by a reference of the field's own
// (HeldFont), so a level load that hands the library's fonts back leaves
// it whole. Scripts see "<Text>", also a GUI object. Main thread only; nothing here
// throws. Without the application's input an editing field takes no input.
#pragma once

#include <cstdint>
#include <string>

#include "gui/framework/gui_object.h"
#include "gui/framework/movie_library.h"
#include "gui/framework/workspace_text.h"

namespace kvr::gui {

class TextDefinition;

class Text : public Class<Text, Object> {
public:
    static constexpr std::uint32_t class_id = 0x1ea301dd;
    static constexpr std::string_view script_name = "Text";
    static void register_members(script::MemberSet& set);

    Text(const TextDefinition& definition, script::idstring type, NamespaceElement* parent,
         script::idstring name);
    ~Text() override { retire(); }

    // Finds its caret (which may be made now), then as any object.
    void begin(const ObjectDefinition& definition) override;

    void update() override;

    // Emits "text_changed" when emit and the text changed.
    void set_text(const std::string& text, bool emit_change);
    void set_text_id(script::idstring id, bool emit_change);
    // A font the movie library has not fetched is ignored.
    void set_font(script::idstring name);
    void set_edit(bool on);
    // Relative to the field's parent element; empty or unknown: no caret.
    void set_caret(const std::string& path);
    void set_filter(const std::string& filter) { filter_ = filter; }
    void set_line_height(float h);
    void set_monospace(float advance) { text_.monospace = advance < 0.0f ? 1.0f : advance; }

    const std::string& text() const { return text_.text; }
    script::idstring font() const { return font_; }
    bool editing() const { return editing_; }
    bool erase_pending() const { return erase_pending_; }
    // Null once the caret was destroyed.
    Object* caret() const;
    WorkspaceText& workspace_text() { return text_; }

    // Script members.
    void script_set_text(const std::string& text) { set_text(text, true); }
    // As set_text_id; an id of no localised text is said.
    void script_set_text_id(script::idstring id);
    void set_wrap(bool on) { set_layout(text_.wrap, on); }
    void set_word_wrap(bool on) { set_layout(text_.word_wrap, on); }
    void set_wrap_width(float width) { set_layout(text_.wrap_width, width); }
    void set_kern(float kern) { text_.kern = kern; }
    float kern() const { return text_.kern; }
    void set_justified(bool on) { set_layout(text_.justified, on); }
    void set_multi_line(bool on) { set_layout(text_.multi_line, on); }
    void set_password(bool on) { set_layout(text_.password, on); }
    bool password() const { return text_.password; }
    void set_font_size(float size) { text_.set_font_size({size, size}); }
    void set_font_size_xy(float x, float y) { text_.set_font_size({x, y}); }
    void set_text_size(float x, float y) { text_.set_text_box({x, y}); }
    void set_text_size_x(float x) { text_.set_text_width(x); }
    float get_font_size() { return font_size().x; }
    float get_font_size_y() { return font_size().y; }
    float get_text_size() { return displayed_size().x; }
    float get_text_size_y() { return displayed_size().y; }
    void set_erase_on_input(bool on) { erase_pending_ = on; }
    // 0: every line kept.
    void set_log_rows(std::int32_t rows) {
        text_.max_lines = rows > 0 ? static_cast<std::uint32_t>(rows) : 0;
    }
    float line_height() const;

private:
    template <typename T>
    void set_layout(T& field, T value) {
        if (field == value) return;
        field = value;
        text_.layout_dirty = true;
    }
    // Both lay the text out first when it is marked.
    Vector2 displayed_size();
    // The displayed size over the laid-out extent.
    Vector2 font_size();
    // False when a signal's script destroyed the field.
    bool take_input();
    void place_caret(Object& caret);

    WorkspaceText text_;
    script::idstring font_;
    // The font text_ draws with, held for as long as it does.
    HeldFont held_font_;
    bool editing_ = false;
    bool skip_input_ = true;
    bool erase_pending_ = false;
    // The caret by its serial, so that its end is noticed.
    Object* caret_ = nullptr;
    std::uint64_t caret_serial_ = 0;
    std::string filter_;
};

// The characters of typed that occur in filter, compared as whole UTF-8
// sequences; all of typed when filter is empty.
std::string filter_typed(const std::string& typed, const std::string& filter);

}  // namespace kvr::gui
