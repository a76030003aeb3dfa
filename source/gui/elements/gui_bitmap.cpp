#include "gui/elements/gui_bitmap.h"

#include "gui/framework/movie_definition.h"
#include "gui/framework/movie_library.h"
#include "render/texture.h"
#include "render/texture_wrapper.h"
#include "script/string_class.h"

namespace kvr::gui {

Bitmap::Bitmap(const BitmapDefinition& definition, script::idstring type, NamespaceElement* parent,
               script::idstring name)
    : Class(type, parent, &bitmap_, name) {
    attach_below(parent);
    set_texture_name(definition.texture);
    bitmap_.set_uv_corners(definition.uv[0], definition.uv[1], definition.uv[2], definition.uv[3]);
    set_tile(definition.tile);
    apply_definition(definition);
}

void Bitmap::set_texture(const script::ScriptValue& value) {
    if (retired()) return;
    if (value.is(script::ClassString::instance())) {
        set_texture_name(value.to_id());
        return;
    }
    auto* wrapper = static_cast<TextureWrapper*>(value.cast_to(TextureWrapper::class_id));
    if (wrapper == nullptr) return;
    Texture* texture = wrapper->wrapped_texture();
    texture_name_ = texture != nullptr ? texture->name : script::idstring();
    wrapper_ = value;
    library_generation_ = 0;
    show_texture(texture);
}

void Bitmap::set_texture_name(script::idstring name) {
    if (name == texture_name_ || retired()) return;
    texture_name_ = name;
    wrapper_ = {};
    take_library_texture();
}

void Bitmap::take_library_texture() {
    MovieLibrary& library = MovieLibrary::instance();
    const bool named = texture_name_ != script::idstring();
    library_generation_ = named ? library.generation() : 0;
    show_texture(named ? library.get_texture(texture_name_) : nullptr);
}

void Bitmap::show_texture(Texture* texture) {
    if (texture == bitmap_.texture(0)) return;
    // Chooses the template for the texture itself.
    bitmap_.set_texture(texture);
}

void Bitmap::render(RenderDevice* device) {
    // A script texture ended by its owner (the application's end) takes its
    // texture with it.
    if (!wrapper_.is_void() && !wrapper_.to_bool()) {
        wrapper_ = {};
        show_texture(nullptr);
    }
    // A level load freed the library's textures: this one is taken again.
    if (library_generation_ != 0 && library_generation_ != MovieLibrary::instance().generation())
        take_library_texture();
    Object::render(device);
}

void Bitmap::set_uv_coordinates(const Vector3& top_left, const Vector3& top_right, const Vector3& bottom_left,
                                const Vector3& bottom_right) {
    bitmap_.set_uv_corners({top_left.x, top_left.y}, {top_right.x, top_right.y},
                           {bottom_left.x, bottom_left.y}, {bottom_right.x, bottom_right.y});
}

void Bitmap::set_tile(bool tile) {
    if (tile == bitmap_.tile()) return;
    bitmap_.set_tile(tile);
}

Object* BitmapDefinition::create(script::idstring definition, NamespaceElement* parent,
                                 script::idstring instance) {
    return new Bitmap(*this, definition, parent, instance);
}

Rect::Rect(const RectDefinition& definition, script::idstring type, NamespaceElement* parent,
           script::idstring name)
    : Class(type, parent, &rect_, name) {
    attach_below(parent);
    apply_definition(definition);
}

Object* RectDefinition::create(script::idstring definition, NamespaceElement* parent,
                               script::idstring instance) {
    return new Rect(*this, definition, parent, instance);
}

}  // namespace kvr::gui
