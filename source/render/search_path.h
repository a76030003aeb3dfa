// Search paths: the ordered folders in which images and materials look for
// texture files.
//
// Folders are kept normalised (lower case, backslashes, one trailing
// backslash) in the order they were added; a lookup asks the global virtual
// file system for folder + name in that order. A path belongs to whoever
// made it (a scene, a model file); the image parsers and material managers
// that use it only point to it and must not outlive it.
//
// A path may name what it serves (`owner`, "the model file ..."), which
// the image parsers give when they find no file.
//
// Main thread only. Nothing here throws but allocation and what the virtual
// file system throws.
#pragma once

#include <string>
#include <vector>

namespace kvr {

class SearchPath {
public:
    // Appends the folder normalised; the empty folder (the root) is kept as
    // the empty text.
    void add_directory(const std::string& folder);
    const std::vector<std::string>& directories() const { return directories_; }

    // The first folder + name that exists, or the empty text.
    std::string find(const std::string& name) const;

    // Who looks through the path, for messages ("the model file
    // \\data\\scenes\\yard.torvan"); empty when nobody said.
    void set_owner(std::string owner) { owner_ = std::move(owner); }
    const std::string& owner() const { return owner_; }

private:
    std::vector<std::string> directories_;
    std::string owner_;
};

}  // namespace kvr
