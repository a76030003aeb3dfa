// GeneralImageParser: the image producer that reads one image file.
//
// It keeps the name it was made with and reads the file through the global
// virtual file system when it is first prepared. A name with a known
// extension (".dds", ".tga") is read as it is; a name without one is tried
// with each known extension in that order. Each candidate is looked for in
// the folders of the search path the parser points to, in order, and then
// as a path of its own. When no candidate exists the parser stands in the
// checker board of CheckerTextureProducer (image.h), says so in
// `used_checker` and warns on standard error, naming the image and who
// asked for it (the requester, else the search path's owner): once per
// name while a render system lives (render_system.h), else once per
// parser. A file that exists but is not a readable image is an error.
//
// The search path is the owner's (a scene, a material manager) and must
// outlive the parser, or be replaced first.
//
// Object archives hold parsers: the record, after the name, is the file
// name as zero-terminated text. A scene or model-file loader points a
// loaded parser at its search path.
//
// Main thread only. prepare throws kvr::ErrorWithCStack "[ImageParser]
// <file>: <reason>" (image_files.h) for a file it cannot read, and what the
// virtual file system throws; the parser then holds no image.
#pragma once

#include <optional>
#include <string>

#include "render/image.h"
#include "script/class.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class SearchPath;

class GeneralImageParser : public Class<GeneralImageParser, PersistentObject, ImageProducer> {
public:
    static constexpr std::uint32_t class_id = 0x03532976;
    // The extensions tried for a name without one, in order.
    static constexpr const char* extensions[] = {".dds", ".tga"};

    // No file yet, as archives make it.
    GeneralImageParser() = default;
    explicit GeneralImageParser(std::string file_name, const SearchPath* search_path = nullptr)
        : file_name_(std::move(file_name)), search_path_(search_path) {}

    const std::string& file_name() const { return file_name_; }
    const SearchPath* search_path() const { return search_path_; }
    void set_search_path(const SearchPath* path) { search_path_ = path; }
    // Who wants the image, for the warning of a missing one ("the movie
    // file ..."); the search path's owner stands in when empty.
    void set_requester(std::string requester) { requester_ = std::move(requester); }

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    PersistentObject* archived_object() override { return this; }

    void prepare() override;
    void release_data() override { image_.reset(); }
    const Image* image() const override { return image_ ? &*image_ : nullptr; }

    // The virtual path read by the last prepare; empty for the checker.
    const std::string& resolved_path() const { return resolved_path_; }
    bool used_checker() const { return used_checker_; }

    // The first existing file for the name (see above), or the empty text.
    std::string locate() const;

private:
    std::string file_name_;
    const SearchPath* search_path_ = nullptr;
    std::optional<Image> image_;
    std::string resolved_path_;
    std::string requester_;
    bool used_checker_ = false;
};

// Reads an image file's bytes by its extension (".dds" or ".tga", any case).
// Throws "[ImageParser] <file>: ..." for another extension or a bad file.
Image read_image_file(const std::string& path);

}  // namespace kvr
