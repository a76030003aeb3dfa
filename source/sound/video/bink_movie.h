// One movie, stepped by its owner: the video player (video_player.h), the
// GUI's video element and the render core's video textures.
//
// A movie opens a file of the data folder with a chosen sound track, frame
// rate and end time, decodes the frames that are due on the video
// library's clock (video_library.h), counts how often it reached its end
// and starts again when looping, copies the current picture into a buffer
// in a texture's format, and sets its track's volume, by default scaled by
// the sound device's "gain" control of the "video" category (the master
// level for video; 0 dB when there is no sound device). The track played is
// heard through the OpenAL device when one runs at the open: its sound is
// queued as advance decodes it, paused, resumed and dropped at a rewind with
// the pictures.
//
// The usual step: advance, and when it answers true copy_frame into the
// buffer that shows the movie. On a closed movie every operation changes no
// picture and no sound.
//
// Nothing raises: open answers false when the library cannot open the file
// (or there is no virtual file system to find it in) and leaves the movie
// closed; it needs an installed video library. No lock and no thread of its own: an owner
// that steps it on another thread serialises every call, and clears
// follow_master_level first so that the movie never calls the sound device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace openal {
class MovieSound;
}

namespace kvr {

class VideoClip;

// 0 below -50 dB, else 10^(decibels / 20).
float decibels_to_gain(float decibels);

class BinkMovie {
public:
    BinkMovie();
    ~BinkMovie();
    BinkMovie(const BinkMovie&) = delete;
    BinkMovie& operator=(const BinkMovie&) = delete;

    // track_id: the sound track to play, or fallback_track_id when the file
    // lacks it; with neither (a negative track_id: no choice) the file's
    // first track plays, its volume set as track 0 or the requested id;
    // rate_factor scales the file's frame rate;
    // end_time (seconds, negative: none) ends the movie before its last
    // frame; preload reads the whole file now. Closes first: a failure
    // leaves the movie closed.
    bool open(const std::string& file, std::int32_t track_id, std::int32_t fallback_track_id,
              float rate_factor, float end_time, bool preload);
    void close();
    bool is_open() const { return handle_ != nullptr; }
    // Why the last open failed, in a few words; empty when the library
    // gave no reason or the open succeeded.
    const std::string& open_failure() const { return open_failure_; }

    // 0 when closed.
    std::int32_t width() const;
    std::int32_t height() const;

    // Decodes the frames due, at most four; true when a new picture is ready.
    // A movie that does not loop holds at its end and decodes nothing more
    // until it is rewound or set looping.
    bool advance();
    // Writes the whole current picture at `destination`, `pitch` bytes a
    // row, in the layout of the texture format code (3, 4, 5, 6, 7, 10,
    // 11); any other code writes nothing.
    void copy_frame(std::uint8_t* destination, std::int32_t pitch, std::int32_t format);

    void set_volume(float decibels);
    // A linear gain (1 = unchanged); leaves the stored decibels alone. The
    // last of set_volume and set_gain holds when advance follows the
    // master level: the video player sets its fade's gain just before each
    // advance, and going back to the stored decibels there would undo the
    // fade of a movie played by a script's "update" before it is heard.
    void set_gain(float gain);

    void pause();
    void resume();
    void rewind();

    void set_looping(bool looping) { looping_ = looping; }
    bool looping() const { return looping_; }
    // Ends reached since the last successful open.
    std::int32_t loop_count() const { return loop_count_; }
    bool has_ended() const { return loop_count_ >= 1; }

    void set_follow_master_level(bool follow) { follow_master_level_ = follow; }
    bool follow_master_level() const { return follow_master_level_; }

    const std::string& file_name() const { return file_name_; }
    // The track whose volume is set; 0 when the open made no choice.
    std::int32_t track_id() const { return track_id_; }
    float end_time() const { return end_time_; }
    float volume_db() const { return volume_db_; }
    // The track heard through the OpenAL device; null when none is.
    const openal::MovieSound* sound() const { return sound_.get(); }

private:
    bool at_end() const;
    float master_gain() const;
    // The level of the last set_volume or set_gain, before the master level.
    float level_gain() const;
    void apply_volume(float gain);
    void feed_sound();

    std::string file_name_;
    std::string open_failure_;
    std::unique_ptr<VideoClip> handle_;
    std::unique_ptr<openal::MovieSound> sound_;
    std::vector<std::int16_t> sound_block_;
    std::int32_t track_id_ = 0;
    bool looping_ = true;
    std::int32_t loop_count_ = 0;
    float volume_db_ = 0.0f;
    float set_gain_ = -1.0f;  // negative: volume_db_ holds
    float end_time_ = -1.0f;
    bool follow_master_level_ = true;
};

}  // namespace kvr
