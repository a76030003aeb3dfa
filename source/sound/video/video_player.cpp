#include "sound/video/video_player.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "script/member_conversion.h"
#include "script/number_classes.h"
#include "sound/video/video_screen.h"
#include "utility/system/error.h"
#include "utility/system/thread_start.h"
#include "xml/data_mistakes.h"

namespace kvr {

namespace {

constexpr std::int32_t screen_format = 10;  // 32-bit XRGB: blue, green, red, x
constexpr auto playback_nap = std::chrono::milliseconds(20);
constexpr int stop_nap_ms = 50;
constexpr int late_stop_nap_ms = 500;

[[noreturn]] void fail(const std::string& message) { throw ErrorWithCStack("[VideoPlayer] " + message); }

void check_count(const script::ArgumentList& arguments, std::size_t count) {
    if (arguments.size() < count)
        throw ErrorWithCStack("Too few arguments supplied to VideoPlayer::start_playing");
}

// Only the low 8 bits of the truncated number count: 256 is 0, -1 is 255.
std::uint8_t color_byte(const script::ScriptValue& value) {
    return static_cast<std::uint8_t>(script::number_to_int64(value.to_number()) & 0xFF);
}

}  // namespace

VideoPlayer::VideoPlayer() = default;

VideoPlayer::~VideoPlayer() { stop_playing(false); }

void VideoPlayer::start_playing_synch(const script::ArgumentList& arguments) {
    start_playing(arguments, false);
}

void VideoPlayer::start_playing_asynch(const script::ArgumentList& arguments) {
    start_playing(arguments, true);
}

void VideoPlayer::start_playing(const script::ArgumentList& arguments, bool asynchronous) {
    check_count(arguments, 10);
    // The fade times through the binding's conversion: NaN and the
    // infinities are refused.
    const float sound_fade_time = script::detail::Param<float>::get(arguments[5]);
    const float picture_fade_time = script::detail::Param<float>::get(arguments[6]);
    start(asynchronous, arguments[0].to_string(), arguments[1].to_bool(),
          script::number_to_int32(arguments[2].to_number()),
          script::number_to_int32(arguments[3].to_number()), arguments[4].to_bool(), sound_fade_time,
          picture_fade_time, color_byte(arguments[7]), color_byte(arguments[8]), color_byte(arguments[9]));
}

void VideoPlayer::start_fadeout(const script::ArgumentList& arguments) {
    check_count(arguments, 5);
    const float sound_fade_time = script::detail::Param<float>::get(arguments[0]);
    const float picture_fade_time = script::detail::Param<float>::get(arguments[1]);
    fade_out(sound_fade_time, picture_fade_time, color_byte(arguments[2]), color_byte(arguments[3]),
             color_byte(arguments[4]));
}

VideoScreen& VideoPlayer::screen_or_throw(const char* message) {
    VideoScreen* device = screen ? screen() : nullptr;
    if (device == nullptr) fail(message);
    return *device;
}

void VideoPlayer::start(bool asynchronous, const std::string& file, bool looping, std::int32_t x,
                        std::int32_t y, bool preload, float sound_fade_time, float picture_fade_time,
                        std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (asynchronous && !threading_allowed)
        fail("Attempt to start threaded video playback when threading is not allowed");
    stop_playing(false);
    set_fade(false, sound_fade_time, picture_fade_time, red, green, blue);
    movie_.set_follow_master_level(true);
    if (!movie_.open(file, -1, -1, 1.0f, -1.0f, preload))
        fail("Failed loading video file " + file +
             (movie_.open_failure().empty() ? std::string() : " (" + movie_.open_failure() + ")") +
             did_you_mean_path(file));
    try {
        begin_playback(asynchronous, file, looping, x, y);
    } catch (...) {
        // Whatever failed, nothing half-made stays: the player is idle.
        stop_playing(false);
        throw;
    }
}

void VideoPlayer::begin_playback(bool asynchronous, const std::string& file, bool looping, std::int32_t x,
                                 std::int32_t y) {
    movie_.set_looping(looping);

    VideoScreen& device = screen_or_throw("Failure accessing d3d device");
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!device.back_buffer_size(width, height) || width <= 0 || height <= 0)
        fail("Failure getting surface description for backbuffer during load of " + file);
    screen_width_ = width;
    screen_height_ = height;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    try {
        staging_.assign(bytes, 0);
        screen_copy_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        fail("Failure creating sysmem texture for fullscreen video playback");
    }
    // Without the screen's picture there is nothing to play over.
    if (!device.read_back_buffer(screen_copy_.data(), width * 4)) {
        stop_playing(false);
        return;
    }

    // In 64 bits, before anything is stored: an offset near the top of the
    // 32-bit range must not wrap past the check.
    const std::int64_t movie_width = movie_.width();
    const std::int64_t movie_height = movie_.height();
    const std::int64_t left = x >= 0 ? x : width / 2 - movie_width / 2;
    const std::int64_t top = y >= 0 ? y : height / 2 - movie_height / 2;
    if (left < 0 || top < 0 || movie_width + left > width || movie_height + top > height)
        fail("Specified offsets would result in blit outside screen");
    offset_x_ = static_cast<std::int32_t>(left);
    offset_y_ = static_cast<std::int32_t>(top);

    if (!asynchronous) return;
    // The thread keeps this screen: it never asks for the device itself.
    thread_screen_ = &device;
    running_ = true;
    movie_.set_follow_master_level(false);
    keep_playing_ = true;
    try {
        thread_ = std::thread(&VideoPlayer::playback_thread, this);
    } catch (const std::system_error& error) {
        running_ = false;
        fail("Failure spawning thread for background playback of " + file + ": " +
             thread_start_failure(error));
    }
}

std::int32_t VideoPlayer::loop_count() const {
    std::lock_guard guard(lock_);
    return movie_.loop_count();
}

bool VideoPlayer::fade_active() const {
    std::lock_guard guard(lock_);
    return fade_active_;
}

void VideoPlayer::set_fade(bool fading_out, float sound_fade_time, float picture_fade_time, std::uint8_t red,
                           std::uint8_t green, std::uint8_t blue) {
    // A script's time that is no number (0/0) is no fade: its sound gain
    // and picture weight would be no number either.
    if (std::isnan(sound_fade_time)) sound_fade_time = 0.0f;
    if (std::isnan(picture_fade_time)) picture_fade_time = 0.0f;
    std::lock_guard guard(lock_);
    fading_out_ = fading_out;
    sound_fade_time_ = sound_fade_time;
    picture_fade_time_ = picture_fade_time;
    fade_color_[0] = red;
    fade_color_[1] = green;
    fade_color_[2] = blue;
    fade_start_ = clock_.now();
    fade_active_ = sound_fade_time != 0.0f || picture_fade_time != 0.0f;
}

void VideoPlayer::fade_out(float sound_fade_time, float picture_fade_time, std::uint8_t red,
                           std::uint8_t green, std::uint8_t blue) {
    set_fade(true, sound_fade_time, picture_fade_time, red, green, blue);
}

void VideoPlayer::blend(float weight) {
    // Memory order blue, green, red: the colour is kept red, green, blue.
    const float keep = 1.0f - weight;
    const float blue = fade_color_[2] * weight;
    const float green = fade_color_[1] * weight;
    const float red = fade_color_[0] * weight;
    for (std::size_t i = 0; i + 3 < staging_.size(); i += 4) {
        staging_[i] = static_cast<std::uint8_t>(blue + staging_[i] * keep);
        staging_[i + 1] = static_cast<std::uint8_t>(green + staging_[i + 1] * keep);
        staging_[i + 2] = static_cast<std::uint8_t>(red + staging_[i + 2] * keep);
    }
}

bool VideoPlayer::update() { return step(nullptr); }

bool VideoPlayer::step(VideoScreen* thread_screen) {
    if (!movie_.is_open()) fail("Update called when bink video was not loaded");
    std::lock_guard guard(lock_);
    float elapsed = 0.0f;
    if (fade_active_) {
        elapsed = static_cast<float>(clock_.seconds_between(clock_.now(), fade_start_));
        // At or past its end (a fade of no length included, which must not divide by zero).
        float gain = 0.0f;
        if (elapsed >= sound_fade_time_) {
            gain = fading_out_ ? 0.0f : 1.0f;
        } else {
            gain = elapsed / sound_fade_time_;
            if (fading_out_) gain = 1.0f - gain;
        }
        movie_.set_gain(gain);
    }
    if (movie_.advance()) {
        VideoScreen& device =
            thread_screen != nullptr ? *thread_screen : screen_or_throw("Failure accessing d3d device in update");
        const std::int32_t pitch = screen_width_ * 4;
        const std::size_t origin =
            (static_cast<std::size_t>(offset_y_) * static_cast<std::size_t>(screen_width_) +
             static_cast<std::size_t>(offset_x_)) *
            4;
        movie_.copy_frame(screen_copy_.data() + origin, pitch, screen_format);
        std::memcpy(staging_.data(), screen_copy_.data(), staging_.size());
        if (fade_active_) {
            float weight = 0.0f;
            if (elapsed >= picture_fade_time_)
                weight = fading_out_ ? 1.0f : 0.0f;
            else
                weight = fading_out_ ? elapsed / picture_fade_time_ : 1.0f - elapsed / picture_fade_time_;
            if (weight != 0.0f) blend(weight);
        }
        if (!device.update_back_buffer(staging_.data(), screen_width_, screen_height_))
            fail("Update of backbuffer surface failed");
        switch (device.present()) {
            case VideoScreen::Shown::presented:
                break;
            case VideoScreen::Shown::device_lost:
                return false;
            case VideoScreen::Shown::failed:
                fail("Invalid call or internal driver error on Present()");
        }
    }
    if (fade_active_ && elapsed > sound_fade_time_ && elapsed > picture_fade_time_) fade_active_ = false;
    return true;
}

void VideoPlayer::playback_thread() {
    try {
        for (;;) {
            {
                std::lock_guard guard(lock_);
                if (!movie_.looping() && movie_.loop_count() >= 1) break;
                if (!keep_playing_ && (!fade_before_stop_ || !fade_active_)) break;
            }
            if (!step(thread_screen_)) break;
            std::this_thread::sleep_for(playback_nap);
        }
    } catch (const std::exception& error) {
        // The thread must end so that a stop does not wait for ever.
        std::fprintf(stderr, "%s\n", error.what());
    }
    running_ = false;
}

void VideoPlayer::stop_playing(bool fade_first) {
    if (running_) {
        {
            std::lock_guard guard(lock_);
            fade_before_stop_ = fade_first;
            keep_playing_ = false;
        }
        int waited = 0;
        while (running_) {
            if (waited <= stop_patience_ms) {
                std::this_thread::sleep_for(std::chrono::milliseconds(stop_nap_ms));
                waited += stop_nap_ms;
            } else {
                {
                    std::lock_guard guard(lock_);
                    fade_active_ = false;
                    fade_before_stop_ = false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(late_stop_nap_ms));
                waited += late_stop_nap_ms;
            }
        }
    }
    // The thread has cleared running as its last act.
    if (thread_.joinable()) thread_.join();
    std::lock_guard guard(lock_);
    screen_copy_.clear();
    screen_copy_.shrink_to_fit();
    staging_.clear();
    staging_.shrink_to_fit();
    movie_.close();
    thread_screen_ = nullptr;
}

}  // namespace kvr
