// The bitmap and rectangle elements of movies: GUI objects over a
// workspace bitmap (a texture from the movie library on a quad, with its
// texture corners and tile flag) and over a workspace rectangle (a filled
// box in the object's colours). Both are made hidden from their movie
// definitions, with the definition's common attributes applied last.
//
// A bitmap keeps its texture by name: setting the name it has loads
// nothing; a new name takes the library's texture (made on first request)
// and chooses the render template again when the texture changes. The
// library frees its textures at every level load, also under bitmaps made
// after their GUI was cleared: a bitmap takes its name's texture again
// before it draws once the library's generation moved. A
// script texture (a TextureWrapper) shows its own texture: the bitmap
// refers to it while it shows it, so scripts letting go of it do not end
// it, and draws nothing once it has ended otherwise. Scripts see
// "<Bitmap>" and "<Rect>", each also a GUI object.
//
// Main thread only; nothing here throws.
#pragma once

#include <cstdint>

#include "gui/framework/gui_object.h"
#include "gui/framework/workspace_bitmap.h"
#include "gui/framework/workspace_shapes.h"
#include "script/script_value.h"

namespace kvr::gui {

class BitmapDefinition;
class RectDefinition;

class Bitmap : public Class<Bitmap, Object> {
public:
    static constexpr std::uint32_t class_id = 0xc12e5414;
    static constexpr std::string_view script_name = "Bitmap";
    static void register_members(script::MemberSet& set);  // gui_object_members.cpp

    Bitmap(const BitmapDefinition& definition, script::idstring type, NamespaceElement* parent,
           script::idstring name);
    ~Bitmap() override { retire(); }

    script::idstring texture_name() const { return texture_name_; }
    // A string names a library texture, a script texture shows its own;
    // other values change nothing.
    void set_texture(const script::ScriptValue& value);
    void set_texture_name(script::idstring name);
    void set_uv_rect(float x, float y, float w, float h) { bitmap_.set_uv_rect(x, y, w, h); }
    void set_uv_coordinates(const Vector3& top_left, const Vector3& top_right, const Vector3& bottom_left,
                            const Vector3& bottom_right);
    bool tile() const { return bitmap_.tile(); }
    // A change chooses the render template again.
    void set_tile(bool tile);

    WorkspaceBitmap& bitmap() { return bitmap_; }
    void render(RenderDevice* device) override;

private:
    // Shows the texture (none: null), choosing the render template again
    // when it changes.
    void show_texture(Texture* texture);
    // The library's texture of texture_name_ (none for no name), noting the
    // library's generation.
    void take_library_texture();

    WorkspaceBitmap bitmap_{{1.0f, 1.0f}};
    script::idstring texture_name_;
    // The script texture shown, void for a library texture.
    script::ScriptValue wrapper_;
    // The library's generation when the texture shown was taken from it;
    // 0 while no library texture is shown.
    std::uint64_t library_generation_ = 0;
};

class Rect : public Class<Rect, Object> {
public:
    static constexpr std::uint32_t class_id = 0x9ee0c5f4;
    static constexpr std::string_view script_name = "Rect";
    static void register_members(script::MemberSet& set);  // gui_object_members.cpp

    Rect(const RectDefinition& definition, script::idstring type, NamespaceElement* parent,
         script::idstring name);
    ~Rect() override { retire(); }

    WorkspaceRect& rect() { return rect_; }

private:
    WorkspaceRect rect_{{1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
};

}  // namespace kvr::gui
