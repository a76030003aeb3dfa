// The video player: one movie full screen, past the renderer.
//
// Starting copies the back buffer's picture; each new movie frame is
// decoded into that copy at its place (centred for a negative offset),
// blended towards the fade colour while a fade's picture part runs, put
// onto the back buffer and presented by the player itself. The sound fades
// with the picture over its own duration. Playback runs either stepped by
// the script ("update") or on a playback thread of the player's own, which
// keeps a loading movie playing while the main thread loads a level; the
// thread steps every 20 ms and ends when a movie that does not loop has
// ended, when the device is lost, or when a stop asks it to (after its fade
// when the stop asks for the fade first).
//
// The application makes one player, offers it to the scripts as
// "VideoPlayer" and gives it its screen (the drawing device's back buffer,
// video_screen.h) and whether threaded playback is allowed.
//
// Threads: the main thread and, during threaded playback, the playback
// thread. One lock guards the movie, the screen copy, the screen and the
// fade and stop flags; it is held for the whole of update and never while
// sleeping. The thread's movie does not follow the master level, so it
// never calls the sound device; the thread uses the screen asked for at the
// start (which must outlive the playback) and only puts pictures onto it and
// presents (video_screen.h).
//
// Failures raise kvr::ErrorWithCStack with a "[VideoPlayer] ..." message
// (the script members' argument check "Too few arguments supplied to
// VideoPlayer::start_playing"). Any failure in start after the movie opened
// (offsets that would place the movie off the screen among them) leaves the
// player idle, as after a stop. A lost device at
// present is no error: update answers false. A back buffer that cannot be
// read makes start stop quietly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "script/class.h"
#include "script/script_value.h"
#include "sound/video/bink_movie.h"
#include "utility/system/high_resolution_clock.h"

namespace kvr {

class VideoScreen;

class VideoPlayer : public Class<VideoPlayer> {
public:
    static constexpr std::string_view script_name = "VideoPlayer";
    static void register_members(script::MemberSet& set);

    // A stop waits this long in short naps before it cuts a fade short.
    static constexpr int stop_patience_ms = 5000;

    VideoPlayer();
    // Stops without a fade.
    ~VideoPlayer() override;

    // The drawing device's screen, asked at each start and step (null:
    // none). Set before playback starts.
    std::function<VideoScreen*()> screen;
    // Whether asynchronous playback may start.
    bool threading_allowed = true;

    // Script members: at least ten arguments (file, looping, x, y, preload,
    // sound and picture fade-in times, red, green, blue).
    void start_playing_synch(const script::ArgumentList& arguments);
    void start_playing_asynch(const script::ArgumentList& arguments);
    // At least five: sound and picture fade times, red, green, blue.
    void start_fadeout(const script::ArgumentList& arguments);
    // Under the lock: the playback thread counts them.
    std::int32_t loop_count() const;

    void start(bool asynchronous, const std::string& file, bool looping, std::int32_t x, std::int32_t y,
               bool preload, float sound_fade_time, float picture_fade_time, std::uint8_t red,
               std::uint8_t green, std::uint8_t blue);
    // One step; false when the device was lost at present.
    bool update();
    void set_fade(bool fading_out, float sound_fade_time, float picture_fade_time, std::uint8_t red,
                  std::uint8_t green, std::uint8_t blue);
    void fade_out(float sound_fade_time, float picture_fade_time, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue);
    // Ends playback (after the thread's fade when fade_first, within about
    // five seconds) and frees the movie, the screen copy and the staging
    // picture.
    void stop_playing(bool fade_first);

    // Inspection (tests, the level loader).
    bool running() const { return running_.load(); }
    bool fade_active() const;
    std::int32_t offset_x() const { return offset_x_; }
    std::int32_t offset_y() const { return offset_y_; }
    const BinkMovie& movie() const { return movie_; }
    // Tests step the fades by hand through the clock's source.
    HighResolutionClock& clock() { return clock_; }

private:
    void start_playing(const script::ArgumentList& arguments, bool asynchronous);
    // start past the movie's open; start makes the player idle if it throws.
    void begin_playback(bool asynchronous, const std::string& file, bool looping, std::int32_t x, std::int32_t y);
    // update; on the playback thread with its screen, else asking for one.
    bool step(VideoScreen* thread_screen);
    void playback_thread();
    VideoScreen& screen_or_throw(const char* message);
    void blend(float weight);

    BinkMovie movie_;
    std::int32_t offset_x_ = 0;
    std::int32_t offset_y_ = 0;
    std::int32_t screen_width_ = 0;
    std::int32_t screen_height_ = 0;
    // The picture sent to the screen: the screen copy, blended while fading.
    std::vector<std::uint8_t> staging_;
    std::vector<std::uint8_t> screen_copy_;
    HighResolutionClock clock_;
    bool keep_playing_ = false;
    bool fade_before_stop_ = false;
    std::atomic<bool> running_{false};
    std::int64_t fade_start_ = 0;
    float sound_fade_time_ = 0.0f;
    float picture_fade_time_ = 0.0f;
    bool fading_out_ = false;
    bool fade_active_ = false;
    std::uint8_t fade_color_[3] = {0, 0, 0};
    mutable std::mutex lock_;
    std::thread thread_;
    VideoScreen* thread_screen_ = nullptr;
};

}  // namespace kvr
