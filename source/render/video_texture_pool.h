// Video textures and the pool of them that movies borrow.
//
// A VideoTexture shows the pictures of one movie: the movie writes each new
// picture into the texture's pixels (32-bit XRGB, format 10) and the texture
// raises its version so that the device reads them again. The pool holds
// the video textures listed in its settings file
// (docs/video_texture_pool.md); a movie borrows the free texture that is at
// least its size with the smallest area, and gives it back with release.
// Each frame the application advances every borrowed texture's movie
// (update) or, while the game is paused, holds them (pause).
//
// A texture also keeps what its users tell it: the users that show it
// nowhere (a GUI workspace in which its video is hidden; one entry per add,
// removed one at a time) and the sound device of a movie placed in the
// world. A texture given back to the pool forgets both.
//
// Movies are reached through VideoStream, which the movie player of the
// sound subsystem implements; the render core needs nothing else of it.
//
// Ownership: the pool owns its textures; a borrowed movie stays its
// owner's, who releases the texture before destroying the movie. Main
// thread only.
//
// Failures: load answers false when the file cannot be read, and throws
// kvr::ErrorWithCStack "[VideoTexturePool] <file>(<line>): ..." for a file
// that does not hold together; nothing of a bad file is applied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/texture.h"

namespace kvr {

namespace script {
class LibraryHelper;
}

class XMLNode;

class VideoStream {
public:
    virtual ~VideoStream() = default;
    // The picture size in pixels.
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    virtual void set_paused(bool paused) = 0;
    // Steps to the picture due now; true when it is a new one.
    virtual bool advance() = 0;
    // Writes the current picture as format 10, `pitch` bytes a row, into a
    // buffer of at least its height rows.
    virtual void copy_frame(std::uint8_t* pixels, std::int32_t pitch) = 0;
};

class VideoTexture : public Texture {
public:
    VideoTexture(std::int32_t width, std::int32_t height);

    // The movie shown, or null.
    VideoStream* movie() const { return movie_; }
    void attach(VideoStream* movie) { movie_ = movie; }
    // Width x height pixels, 4 bytes each, row after row.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Advances the movie; on a new picture copies it and raises the version.
    void update();

    void add_hidden_user(const void* user) { hidden_users_.push_back(user); }
    // Takes out one entry of the user, if it has one.
    void remove_hidden_user(const void* user);
    const std::vector<const void*>& hidden_users() const { return hidden_users_; }

    // The sound device (a script object of the sound library), or null.
    void set_sound_device(script::LibraryHelper* device) { sound_device_ = device; }
    script::LibraryHelper* sound_device() const { return sound_device_; }

private:
    friend class VideoTexturePool;

    VideoStream* movie_ = nullptr;
    std::vector<const void*> hidden_users_;
    script::LibraryHelper* sound_device_ = nullptr;
    std::vector<std::uint8_t> pixels_;
};

// A pool settings file as read: one size per texture.
struct VideoTexturePoolFile {
    struct Size {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    std::vector<Size> textures;
};

VideoTexturePoolFile parse_video_texture_pool(const XMLNode& root, const std::string& file);

class VideoTexturePool {
public:
    // Bounds of the settings file, so that it cannot ask for unbounded memory.
    static constexpr std::int32_t max_texture_size = 4096;
    static constexpr std::int32_t max_textures = 64;

    VideoTexturePool();
    VideoTexturePool(const VideoTexturePool&) = delete;
    VideoTexturePool& operator=(const VideoTexturePool&) = delete;
    ~VideoTexturePool();

    // Adds the textures the file lists (read through the virtual file
    // system), each handed to the render device.
    bool load(const std::string& file);

    // The free texture at least the movie's size with the smallest area (the
    // first of equal ones), now showing the movie; null when none fits.
    VideoTexture* acquire(VideoStream* movie);
    // Detaches the movie and frees the texture; nothing for a texture that
    // is not a borrowed one of the pool.
    void release(VideoTexture* texture);

    // Resumes held movies and advances every borrowed texture.
    void update();
    // Holds every borrowed texture's movie.
    void pause();

    std::int32_t size() const { return static_cast<std::int32_t>(textures_.size()); }
    VideoTexture& texture(std::int32_t index) { return *textures_.at(static_cast<std::size_t>(index)); }

private:
    std::vector<std::unique_ptr<VideoTexture>> textures_;
    bool paused_ = false;
};

}  // namespace kvr
