// Image caches: decoded images by name, kept in processor memory for code
// that reads pixels itself (landscape height and colour maps, water maps).
//
// A cache reads its images through the image parsers (general_image_parser.h)
// over the search path it was made with (none: names are paths of their
// own). get_image parses a file on first use; the format request 27 keeps
// the file's own pixel format, format_a8r8g8b8 turns every uncompressed
// format of 1 to 3 bytes a pixel into A8R8G8B8 (B, G, R, A in memory; grey
// becomes equal colours, a missing alpha 255) and keeps the 4-byte formats
// as they are. Only the top level of the first face is kept. Images made in
// memory (create_image) start with zero pixels and are never reloaded.
//
// Records stay at their address until they are removed or the cache is
// cleared or destroyed. A reload reads every image made from a file again:
// one of the same format and size is copied into the pixels it had, so
// pointers to them stay good; one that no longer loads keeps its pixels
// (nothing is lost); one of another format or size replaces the record, or,
// when the caller keeps sizes, is refused and the old pixels stay. A deep
// copy holds copies of every record under the same names.
//
// Ownership: the cache owns its records; the search path is the owner's and
// must outlive the cache. Main thread only. Nothing here throws but
// allocation: a file that is missing, unreadable or of a format the request
// cannot turn into gives null, and last_error says why.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {

class SearchPath;

struct CachedImage {
    // A format code of texture.h.
    std::int32_t format = 27;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytes_per_pixel = 0;
    // width x height x bytes_per_pixel, top row first.
    std::vector<std::uint8_t> pixels;
    // Made from a file (reload reads it again) rather than in memory.
    bool from_file = false;
    // The request it was loaded with.
    std::int32_t format_request = 27;

    std::uint8_t* pixel(std::int32_t x, std::int32_t y) {
        return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                                   static_cast<std::size_t>(bytes_per_pixel);
    }
    const std::uint8_t* pixel(std::int32_t x, std::int32_t y) const {
        return const_cast<CachedImage*>(this)->pixel(x, y);
    }
};

class ImageCache {
public:
    static constexpr std::int32_t own_format = 27;

    explicit ImageCache(const SearchPath* search_path = nullptr) : search_path_(search_path) {}
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The cached image, else the file parsed with the request; null (and
    // nothing cached) when it does not load.
    CachedImage* get_image(script::idstring name, std::int32_t format_request = own_format);
    // The cached image, never loading; null when there is none.
    CachedImage* find(script::idstring name) const;
    // A new image of zero pixels; null when the name is taken or the format
    // has no pixel size, or a side is below 1.
    CachedImage* create_image(script::idstring name, std::int32_t format, std::int32_t width,
                              std::int32_t height);
    void remove(script::idstring name);
    // See above; answers how many images took new pixels.
    std::int32_t reload(bool keep_sizes = false);
    void clear() { images_.clear(); }
    std::unique_ptr<ImageCache> deep_copy() const;

    std::size_t size() const { return images_.size(); }
    const SearchPath* search_path() const { return search_path_; }
    // Why the last get_image gave null.
    const std::string& last_error() const { return last_error_; }

private:
    std::unique_ptr<CachedImage> read(script::idstring name, std::int32_t format_request);

    const SearchPath* search_path_;
    std::map<script::idstring, std::unique_ptr<CachedImage>> images_;
    std::string last_error_;
};

// Bytes of one pixel of a cached format; 0 for codes without one (block
// compression, 27).
std::int32_t cached_pixel_size(std::int32_t format);

}  // namespace kvr
