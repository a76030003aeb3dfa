#include "gui/elements/gui_video.h"

#include "application/context/context_settings.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/workspace.h"
#include "render/video_texture_pool.h"
#include "script/interned_name.h"
#include "script/member_binding.h"
#include "sound/sound_device.h"
#include "utility/files/path.h"
#include "utility/math/saturated.h"
#include "xml/data_mistakes.h"

namespace kvr::gui {

using script::idstring;
using script::interned;

namespace {

// Pictures in the video textures' layout: 32-bit XRGB.
constexpr std::int32_t texture_format = 10;

// The movie as the video textures step it.
class MovieStream final : public VideoStream {
public:
    explicit MovieStream(BinkMovie& movie) : movie_(movie) {}
    std::int32_t width() const override { return movie_.width(); }
    std::int32_t height() const override { return movie_.height(); }
    void set_paused(bool paused) override {
        if (paused)
            movie_.pause();
        else
            movie_.resume();
    }
    bool advance() override { return movie_.advance(); }
    void copy_frame(std::uint8_t* pixels, std::int32_t pitch) override {
        movie_.copy_frame(pixels, pitch, texture_format);
    }

private:
    BinkMovie& movie_;
};

idstring game_language() {
    const ContextSettings* context = Singleton<ContextSettings>::instance();
    return context != nullptr ? context->language() : idstring();
}

}  // namespace

std::int32_t language_track(idstring language, std::int32_t track_id) {
    if (track_id == 0) return 0;
    static const std::pair<idstring, std::int32_t> offsets[] = {
        {interned<"english">(), 0}, {interned<"french">(), 10},  {interned<"japanese">(), 20},
        {interned<"german">(), 30}, {interned<"italian">(), 40}, {interned<"spanish">(), 50},
        {interned<"russian">(), 60}};
    // The track id comes from a file or a script: the sum stays in range.
    for (const auto& [name, offset] : offsets)
        if (name == language)
            return static_cast<std::int32_t>(std::min<std::int64_t>(
                std::int64_t{track_id} + offset, std::numeric_limits<std::int32_t>::max()));
    return track_id;
}

std::int32_t fallback_track(std::int32_t track_id) { return track_id > 0 ? track_id % 10 : -1; }

Video::Video(const VideoDefinition& definition, idstring type, NamespaceElement* parent, idstring name)
    : Class(type, parent, &workspace_video_, name),
      workspace_video_(definition.size, definition.video_size),
      gui_movie_(gui::movie(parent)),
      definition_(&definition),
      video_(definition.video),
      track_id_(definition.track_id),
      volume_(definition.volume),
      loop_(definition.loop),
      stream_(std::make_unique<MovieStream>(movie_)) {
    attach_below(parent);
    apply_definition(definition);
}

Video::~Video() { retire(); }

void Video::on_end() {
    update_hidden();
    release_texture();
    movie_.close();
}

void Video::release_texture() {
    if (texture_ == nullptr) return;
    update_hidden();
    workspace_video_.video_texture = nullptr;
    workspace_video_.choose_render_template();
    if (pooled_) {
        if (VideoTexturePool* pool = gui_handlers().video_texture_pool) pool->release(texture_);
    } else {
        own_texture_.reset();
    }
    texture_ = nullptr;
    pooled_ = false;
}

void Video::open() {
    // Every command opens through here: once the end gave the texture back,
    // a texture borrowed again would outlive the element in the pool.
    if (retired()) return;
    release_texture();
    movie_.close();
    const idstring language = game_language();
    // The length goes with the track the data names, not the language's.
    float end_time = -1.0f;
    if (const auto found = definition_->track_lengths.find({language, track_id_});
        found != definition_->track_lengths.end())
        end_time = found->second;
    const bool opened = movie_.open(normalize_path(video_), language_track(language, track_id_),
                                    fallback_track(track_id_), 1.0f, end_time, false);
    movie_.set_volume(volume_);
    movie_.set_looping(loop_);
    loops_seen_ = 0;
    // A file that does not open borrows no texture: the pool stays free
    // while the element keeps trying. The movie file's own is said once.
    if (!opened) {
        if (!video_.empty() && video_ == definition_->video && !definition_->video_said) {
            definition_->video_said = true;
            warn_data_place(
                "GUI", definition_->video_place,
                "does not open as a video file" +
                    (movie_.open_failure().empty() ? std::string() : " (" + movie_.open_failure() + ")") +
                    "; the element shows nothing" + did_you_mean_path(normalize_path(video_)));
        }
        return;
    }
    VideoTexturePool* pool = gui_handlers().video_texture_pool;
    texture_ = pool != nullptr ? pool->acquire(stream_.get()) : nullptr;
    pooled_ = texture_ != nullptr;
    if (!pooled_) {
        own_texture_ = std::make_unique<VideoTexture>(movie_.width(), movie_.height());
        own_texture_->attach(stream_.get());
        texture_ = own_texture_.get();
    }
    if (const Workspace* workspace = gui_movie_->workspace_member();
        workspace != nullptr && !workspace->layer().is_screen())
        texture_->set_sound_device(SoundDevice::instance());
    workspace_video_.video_texture = texture_;
    workspace_video_.choose_render_template();
    workspace_video_.invalidate();
}

void Video::ensure_open() {
    if (!movie_.is_open()) open();
}

void Video::pause() {
    ensure_open();
    movie_.pause();
}

void Video::rewind() {
    ensure_open();
    movie_.rewind();
}

void Video::play_movie() {
    ensure_open();
    movie_.resume();
}

void Video::set_video(const std::string& video) {
    if (video == video_) return;
    video_ = video;
    open();
}

void Video::set_track_id(std::int32_t track_id) {
    if (track_id == track_id_) return;
    track_id_ = track_id;
    open();
}

void Video::set_loop(bool loop) {
    loop_ = loop;
    ensure_open();
    movie_.set_looping(loop);
}

void Video::set_volume(float decibels) {
    volume_ = decibels;
    ensure_open();
    movie_.set_volume(decibels);
}

void Video::update() {
    ensure_open();
    // The pool steps its textures; one made for this element is stepped here.
    if (own_texture_ != nullptr && texture_ == own_texture_.get()) own_texture_->update();
    Object::update();
    const std::int32_t count = movie_.loop_count();
    if (count != loops_seen_) {
        loops_seen_ = count;
        const std::uint64_t own = serial();
        if (!run_actions(definition_->actions, {gui_movie_, this})) return;
        emit(interned<"loop">());
        if (!Object::lives(this, own)) return;
    }
    if (!is_hidden()) {
        update_hidden();
    } else if (!hidden_entry_ && texture_ != nullptr) {
        hidden_user_ = gui_movie_->workspace_member();
        texture_->add_hidden_user(hidden_user_);
        hidden_entry_ = true;
    }
}

void Video::update_hidden() {
    if (!hidden_entry_) return;
    if (texture_ != nullptr) texture_->remove_hidden_user(hidden_user_);
    hidden_entry_ = false;
}

bool Video::trigger_slot(idstring slot, Object* sender) {
    const std::uint64_t own = serial();
    Object::trigger_slot(slot, sender);
    if (!Object::lives(this, own)) return false;
    if (slot == interned<"play">()) {
        play_movie();
    } else if (slot == interned<"pause">()) {
        pause();
    } else if (slot == interned<"rewind">()) {
        rewind();
    } else {
        return false;
    }
    return true;
}

void Video::register_members(script::MemberSet& set) {
    Object::register_members(set);
    set.add({"video", "the movie file it plays"}, &Video::video);
    set.add({"set_video", "(file) plays another movie file"}, &Video::set_video);
    set.add({"set_track_id", "(track) the sound track (1 and up: plus the language's offset; 0: track 0)"},
            &Video::set_track_id);
    set.add({"play", "plays the movie"}, &Video::play_movie);
    set.add({"pause", "stops the movie where it is"}, &Video::pause);
    set.add({"rewind", "goes back to the movie's start"}, &Video::rewind);
    set.add({"set_loop", "(loop) whether the movie starts again at its end"}, &Video::set_loop);
    set.add({"set_volume", "(gain) the movie's sound gain, in decibels"}, &Video::set_volume);
    set.add({"loop_count", "how many times the movie has reached its end"}, &Video::loop_count);
}

Object* VideoDefinition::create(idstring definition, NamespaceElement* parent, idstring instance) {
    return new Video(*this, definition, parent, instance);
}

}  // namespace kvr::gui
