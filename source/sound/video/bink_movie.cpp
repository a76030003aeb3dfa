#include "sound/video/bink_movie.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sound/video/movie_sound.h"
#include "sound/openal_device.h"
#include "sound/sound_device.h"
#include "sound/video/video_library.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {

namespace {

constexpr float unity_volume = 32768.0f;
// Frames one advance decodes at most, so a movie that fell behind catches
// up over several steps instead of stalling its owner.
constexpr int max_frames_per_advance = 4;

// The video library's surface type for a texture format code; 0 for none.
std::uint32_t surface_for(std::int32_t format) {
    switch (format) {
        case 3:
            return static_cast<std::uint32_t>(VideoSurface::r5g6b5);
        case 4:
        case 5:
            return static_cast<std::uint32_t>(VideoSurface::a1r5g5b5);
        case 6:
        case 7:
            return static_cast<std::uint32_t>(VideoSurface::a4r4g4b4);
        case 10:
        case 11:
            return static_cast<std::uint32_t>(VideoSurface::b8g8r8x8);
        default:
            return 0;
    }
}

// A script's volume may be anything: what no track volume can hold is silence or the loudest.
std::int32_t truncated_volume(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

}  // namespace

float decibels_to_gain(float decibels) {
    if (decibels < -50.0f) return 0.0f;
    return std::pow(10.0f, decibels * 0.05f);
}

BinkMovie::BinkMovie() = default;
BinkMovie::~BinkMovie() = default;

bool BinkMovie::open(const std::string& file, std::int32_t track_id, std::int32_t fallback_track_id,
                     float rate_factor, float end_time, bool preload) {
    close();
    open_failure_.clear();
    // Without a file system (a tool, a test of the GUI alone) nothing opens.
    VirtualFileSystem* files = Singleton<VirtualFileSystem>::instance();
    if (files == nullptr) return false;
    VideoLibrary& library = video_library();
    VideoOpenRequest request;
    const std::string path = files->system_path(file);
    {
        const std::unique_ptr<VideoClip> probe = library.open(path, request, &open_failure_);
        if (probe == nullptr) return false;
        if (rate_factor != 1.0f) {
            request.rate_numerator =
                static_cast<std::uint32_t>(static_cast<float>(probe->rate_numerator()) * rate_factor);
            request.rate_divisor = probe->rate_divisor();
            request.flags |= video_open_frame_rate;
        }
        // No choice, or a choice the file lacks, plays the file's first
        // track; only a present fallback moves the volume to another id.
        if (probe->track_count() > 0) {
            std::int32_t played = probe->track_id(0);
            if (track_id >= 0) {
                bool requested = false;
                bool fallback = false;
                for (std::int32_t index = 0; index < probe->track_count(); ++index) {
                    const std::int32_t id = probe->track_id(index);
                    requested = requested || id == track_id;
                    fallback = fallback || (fallback_track_id >= 0 && id == fallback_track_id);
                }
                if (!requested && fallback) track_id = fallback_track_id;
                if (requested || fallback) played = track_id;
            }
            request.sound_track = played;
            request.flags |= video_open_sound_track;
        }
    }
    end_time_ = end_time;
    track_id_ = track_id < 0 ? 0 : track_id;
    if (preload) request.flags |= video_open_preload;
    handle_ = library.open(files->system_path(file), request, &open_failure_);
    file_name_ = file;
    if (handle_ == nullptr) return false;
    if ((request.flags & video_open_sound_track) != 0 && handle_->sound_rate() > 0 &&
        openal::Device::instance() != nullptr)
        sound_ = std::make_unique<openal::MovieSound>(handle_->sound_rate(), handle_->sound_channels());
    set_volume(0.0f);
    loop_count_ = 0;
    return true;
}

void BinkMovie::close() {
    sound_.reset();
    handle_.reset();
}

std::int32_t BinkMovie::width() const { return handle_ ? static_cast<std::int32_t>(handle_->width()) : 0; }
std::int32_t BinkMovie::height() const { return handle_ ? static_cast<std::int32_t>(handle_->height()) : 0; }

bool BinkMovie::at_end() const {
    const std::uint32_t frame = handle_->frame();
    if (frame == handle_->frame_count()) return true;
    if (end_time_ < 0.0f) return false;
    const double rate =
        static_cast<double>(handle_->rate_numerator()) / static_cast<double>(handle_->rate_divisor());
    return static_cast<double>(frame) / rate >= static_cast<double>(end_time_);
}

bool BinkMovie::advance() {
    if (handle_ == nullptr) return false;
    // The master level may have moved; the last level set stays.
    if (follow_master_level_) apply_volume(level_gain() * master_gain());
    bool ready = false;
    // Held at its end (its last frame or its end time), nothing more falls
    // due: the end counts once, as the clip's last frame does.
    if (!looping_ && loop_count_ > 0 && at_end()) return ready;
    if (handle_->wait()) return ready;
    for (int step = 0; step < max_frames_per_advance; ++step) {
        if (step > 0 && handle_->wait()) break;
        handle_->do_frame();
        if (at_end()) {
            ++loop_count_;
            if (!looping_) {
                feed_sound();
                return true;
            }
            handle_->go_to(1, 0);
        } else {
            handle_->next_frame();
        }
        ready = true;
    }
    feed_sound();
    return ready;
}

void BinkMovie::feed_sound() {
    sound_block_.clear();
    handle_->take_sound(sound_block_);
    if (sound_ != nullptr) sound_->queue(sound_block_);
}

void BinkMovie::copy_frame(std::uint8_t* destination, std::int32_t pitch, std::int32_t format) {
    const std::uint32_t surface = surface_for(format);
    if (handle_ == nullptr || surface == 0) return;
    handle_->copy_to_buffer(destination, pitch, handle_->height(), surface | video_copy_all);
}

float BinkMovie::master_gain() const {
    SoundDevice* device = SoundDevice::instance();
    if (device == nullptr) return 1.0f;
    static const script::idstring video("video");
    static const script::idstring gain("gain");
    return decibels_to_gain(device->get_control(video, gain));
}

void BinkMovie::apply_volume(float gain) {
    if (handle_ != nullptr) handle_->set_volume(track_id_, truncated_volume(gain * unity_volume));
    if (sound_ != nullptr) sound_->set_gain(gain);
}

float BinkMovie::level_gain() const { return set_gain_ >= 0.0f ? set_gain_ : decibels_to_gain(volume_db_); }

void BinkMovie::set_volume(float decibels) {
    set_gain_ = -1.0f;
    if (follow_master_level_) {
        volume_db_ = decibels;
        apply_volume(decibels_to_gain(decibels) * master_gain());
    } else {
        apply_volume(decibels_to_gain(decibels));
    }
}

void BinkMovie::set_gain(float gain) {
    set_gain_ = std::max(gain, 0.0f);
    apply_volume(follow_master_level_ ? set_gain_ * master_gain() : set_gain_);
}

void BinkMovie::pause() {
    if (handle_ != nullptr) handle_->pause(true);
    if (sound_ != nullptr) sound_->pause(true);
}

void BinkMovie::resume() {
    if (handle_ != nullptr) handle_->pause(false);
    if (sound_ != nullptr) sound_->pause(false);
}

void BinkMovie::rewind() {
    if (handle_ != nullptr) handle_->go_to(1, 0);
    if (sound_ != nullptr) sound_->clear();
}

}  // namespace kvr
