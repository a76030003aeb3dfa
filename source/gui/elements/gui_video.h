// Videos: a movie file playing into a video texture that the element's
// workspace video shows. The movie is not stepped here: the render core's
// video-texture pool advances every borrowed texture's movie each frame
// (a texture made for the element when the pool has none free is stepped
// by the element's update). The element opens the movie on its first
// update or command (and tries again on every one while the file does not
// open), chooses its sound track by the game's language, ends a track at
// the length the definition gives for it, and each time the movie reaches
// its end runs its frame actions and emits "loop". While hidden, the
// element enters its workspace once in the texture's hidden users, and
// takes it out when shown (update_hidden) or destroyed; a texture shown in
// the world is given the sound device. Its end closes the movie and gives
// the texture back; from the end's start on, no command or update opens
// the movie or borrows a texture again.
//
// Language tracks: a track id t > 0 plays t plus the language's offset
// (english 0, french 10, japanese 20, german 30, italian 40, spanish 50,
// russian 60), falling back to t mod 10; t = 0 plays track 0.
//
// Scripts see "<Video>", also a GUI object; the slots "play", "pause" and
// "rewind" drive the movie, and it is the player that frame actions drive
// (pause and rewind). Nothing is reported: a movie that does not open is a
// video that never advances. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/framework/gui_object.h"
#include "gui/framework/workspace_shapes.h"
#include "gui/reels/reel_player.h"
#include "sound/video/bink_movie.h"

namespace kvr {
class VideoStream;
class VideoTexture;
}  // namespace kvr

namespace kvr::gui {

class Movie;
class VideoDefinition;

// The sound track for a track id in a language, and its fallback (-1: none).
std::int32_t language_track(script::idstring language, std::int32_t track_id);
std::int32_t fallback_track(std::int32_t track_id);

class Video : public Class<Video, Object, AbstractPlayer> {
public:
    static constexpr std::uint32_t class_id = 0x725cb9a0;
    static constexpr std::string_view script_name = "Video";
    static void register_members(script::MemberSet& set);

    Video(const VideoDefinition& definition, script::idstring type, NamespaceElement* parent,
          script::idstring name);
    ~Video() override;

    AbstractPlayer* player() override { return this; }
    void pause() override;
    void rewind() override;

    const std::string& video() const { return video_; }
    // Each opens the movie again when the value differs.
    void set_video(const std::string& video);
    void set_track_id(std::int32_t track_id);
    void play_movie();
    void set_loop(bool loop);
    void set_volume(float decibels);
    std::int32_t loop_count() const { return loops_seen_; }

    void update() override;
    void update_hidden() override;
    bool trigger_slot(script::idstring slot, Object* sender) override;

    WorkspaceVideo& workspace_video() { return workspace_video_; }
    const BinkMovie& movie() const { return movie_; }
    // The texture shown, and whether it is the pool's; null before the
    // first open.
    VideoTexture* texture() const { return texture_; }
    bool pooled_texture() const { return pooled_; }

protected:
    // Gives its texture back and closes the movie.
    void on_end() override;

private:
    void ensure_open();
    void open();
    void release_texture();

    WorkspaceVideo workspace_video_;
    Movie* gui_movie_;
    const VideoDefinition* definition_;
    std::string video_;
    std::int32_t track_id_;
    float volume_;
    bool loop_;
    std::int32_t loops_seen_ = 0;
    BinkMovie movie_;
    std::unique_ptr<VideoStream> stream_;
    VideoTexture* texture_ = nullptr;
    std::unique_ptr<VideoTexture> own_texture_;
    bool pooled_ = false;
    // Whether the workspace (hidden_user_) is in the texture's hidden users.
    bool hidden_entry_ = false;
    const void* hidden_user_ = nullptr;
};

}  // namespace kvr::gui
