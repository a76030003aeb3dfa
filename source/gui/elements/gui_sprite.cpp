#include "gui/elements/gui_sprite.h"

#include <algorithm>
#include <cmath>

#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "script/interned_name.h"
#include "script/member_binding.h"

namespace kvr::gui {

using script::idstring;
using script::interned;

namespace {

constexpr std::uint32_t sprite_layout_class_id = 0xc6130fec;

}  // namespace

Sprite::Sprite(const SpriteDefinition& definition, idstring type, NamespaceElement* parent, idstring name)
    : Class(type, parent, &group_, name),
      movie_(gui::movie(parent)),
      player_(definition.reel, {movie_, this}) {
    attach_below(parent);
    apply_definition(definition);
    align_node_.set_parent(&group_);
}

Sprite::~Sprite() { retire(); }

void Sprite::begin(const ObjectDefinition& definition) {
    Object::begin(definition);
    if (!retired()) player_.start();
}

void Sprite::goto_frame(const script::ArgumentList& arguments) {
    seek_frame(player_, FrameSeek::go_to, arguments);
}

void Sprite::play_to_frame(const script::ArgumentList& arguments) {
    seek_frame(player_, FrameSeek::play_to, arguments);
}

void Sprite::play_back_to_frame(const script::ArgumentList& arguments) {
    seek_frame(player_, FrameSeek::play_back_to, arguments);
}

Vector3 Sprite::content_to_world(const Vector3& point) const {
    return Vector3::transform(point, align_node_.world_transform());
}

Vector3 Sprite::world_to_content(const Vector3& point) const {
    Matrix4 inverse = align_node_.world_transform();
    inverse.invert();
    return Vector3::transform(point, inverse);
}

void Sprite::set_align(const Vector2& align) { align_node_.set_align(align); }

Vector2 Sprite::align() const { return align_node_.align(); }

void Sprite::set_size(const Vector2& size) { align_node_.set_size(size); }

Vector2 Sprite::size() const { return *align_node_.size(); }

void Sprite::update() {
    if (is_hidden()) {
        update_hidden();
        return;
    }
    // A frame's action may destroy this sprite (a one-shot clip removing
    // itself): the player then says so, and nothing of it is touched.
    if (movie_ != nullptr && !player_.update(movie_->workspace().ticks())) return;
    group_.apply_animation();
    align_node_.apply_animation();
    const std::uint64_t own = serial();
    for (Object* child : std::vector<Object*>(children_)) {
        if (!Object::lives(this, own)) return;
        if (std::find(children_.begin(), children_.end(), child) != children_.end()) child->update();
    }
}

void Sprite::update_hidden() {
    const std::uint64_t own = serial();
    for (Object* child : std::vector<Object*>(children_)) {
        if (!Object::lives(this, own)) return;
        if (std::find(children_.begin(), children_.end(), child) != children_.end()) child->update_hidden();
    }
}

// By index: a unit child spawns its unit as it draws, and the spawn's
// scripts may destroy children or this sprite.
void Sprite::render(RenderDevice* device) {
    if (is_hidden()) return;
    for (std::size_t i = 0; i < children_.size() && !retired(); ++i) children_[i]->render(device);
}

bool Sprite::trigger_slot(idstring slot, Object* sender) {
    const std::uint64_t own = serial();
    if (Object::trigger_slot(slot, sender)) return true;
    if (!Object::lives(this, own)) return false;
    if (slot == interned<"play">()) {
        player_.play(false);
    } else if (slot == interned<"pause">()) {
        player_.pause();
    } else if (slot == interned<"rewind">()) {
        player_.rewind();
    } else {
        return false;
    }
    return true;
}

void Sprite::child_added(Object* child) {
    if (std::find(children_.begin(), children_.end(), child) != children_.end()) return;
    if (WorkspaceObject* drawn = child->workspace_object()) drawn->set_parent(&align_node_);
    if (child->is_a(sprite_layout_class_id)) {
        children_.insert(children_.begin(), child);
    } else {
        children_.push_back(child);
    }
}

void Sprite::child_removed(Object* child) {
    const auto found = std::find(children_.begin(), children_.end(), child);
    if (found == children_.end()) return;
    children_.erase(found);
    if (WorkspaceObject* drawn = child->workspace_object()) drawn->set_parent(nullptr);
}

void Sprite::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add_with_defaults({"play", "(backwards) plays its frames from where it is, forwards or backwards"},
                          &Sprite::play, {script::ScriptValue::from_bool(false)});
    set.add({"pause", "stops its frames where they are"}, &Sprite::pause);
    set.add({"rewind", "goes back to frame 0"}, &Sprite::rewind);
    set.add({"frame", "its current frame"}, &Sprite::frame);
    set.add({"goto_frame", "(frame) jumps to the frame (a number) or label (a string)"}, &Sprite::goto_frame,
            script::Arity{1, 1});
    set.add({"play_to_frame", "(frame) plays forwards until the frame or label"}, &Sprite::play_to_frame,
            script::Arity{1, 1});
    set.add({"play_back_to_frame", "(frame) plays backwards until the frame or label"},
            &Sprite::play_back_to_frame, script::Arity{1, 1});
}

Object* SpriteDefinition::create(idstring definition, NamespaceElement* parent, idstring instance) {
    return new Sprite(*this, definition, parent, instance);
}

}  // namespace kvr::gui
