// Sprites: nested timelines of a movie. A sprite draws nothing itself; the
// objects placed inside it hang below its align node (which offsets them by
// minus size times alignment), move, turn, scale and hide with it, and are
// updated and drawn through it, layouts first. Its own reel player starts
// with it (frame 0 runs as it is made) and steps by the workspace's movie
// frames while the sprite is shown; hidden, it keeps its frame.
//
// Scripts see "<Sprite>", also a GUI object, with the player's members; the
// slots "play", "pause" and "rewind" drive the player. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/framework/gui_object.h"
#include "gui/framework/workspace.h"
#include "gui/reels/reel_player.h"
#include "script/script_value.h"

namespace kvr::gui {

class Movie;
class SpriteDefinition;

class Sprite : public Class<Sprite, Object> {
public:
    static constexpr std::uint32_t class_id = 0xa7121194;
    static constexpr std::string_view script_name = "Sprite";
    static void register_members(script::MemberSet& set);

    Sprite(const SpriteDefinition& definition, script::idstring type, NamespaceElement* parent,
           script::idstring name);
    ~Sprite() override;

    // Frame 0 runs.
    void begin(const ObjectDefinition& definition) override;

    AbstractPlayer* player() override { return &player_; }
    ReelPlayer& reel_player() { return player_; }

    void play(bool backwards) { player_.play(backwards); }
    void pause() { player_.pause(); }
    void rewind() { player_.rewind(); }
    std::int32_t frame() const { return player_.current_frame(); }
    // A number (truncated) is a frame, any other value a label.
    void goto_frame(const script::ArgumentList& arguments);
    void play_to_frame(const script::ArgumentList& arguments);
    void play_back_to_frame(const script::ArgumentList& arguments);

    Vector3 content_to_world(const Vector3& point) const;
    Vector3 world_to_content(const Vector3& point) const;

    void set_align(const Vector2& align) override;
    Vector2 align() const override;
    void set_size(const Vector2& size) override;
    Vector2 size() const override;
    void update() override;
    void update_hidden() override;
    void render(RenderDevice* device) override;
    bool trigger_slot(script::idstring slot, Object* sender) override;
    void child_added(Object* child) override;
    void child_removed(Object* child) override;

    const std::vector<Object*>& children_in_order() const { return children_; }

private:
    EmptyWorkspaceObject group_;
    AlignWorkspaceObject align_node_{{1.0f, 1.0f}};
    Movie* movie_;
    std::vector<Object*> children_;
    ReelPlayer player_;
};

}  // namespace kvr::gui
