// The index from bare image names to the virtual paths of image files.
//
// Content names images without folder and extension. The index maps each
// such name (lower case) to every ".tga", ".dds" and ".mip" file carrying it
// anywhere in the virtual file system, found by one scan of it, and picks
// one by preferred folders and format: the first ".tga", else the first
// ".dds", else the first ".mip". Files under "/local/" are skipped there;
// the localisation mounts show them under "/data/".
//
// One instance, made empty on first use; the start-up rebuilds it after
// mounting and again whenever a bundle switch changed what is visible. Main
// thread only. rebuild lets the listing errors pass (kvr::DiskError); find
// never fails and answers the empty text for a missing image.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvr {

class FileNameIndex {
public:
    static FileNameIndex& instance();

    // Empties the index and scans the global virtual file system from "/".
    void rebuild();
    // The chosen virtual path ("/data/a/rock.dds") of the image name, or "".
    // With several candidates only those whose normalised path begins with
    // one of preferred_folders ("data\\a\\") take part, unless there are none.
    std::string find(const std::vector<std::string>& preferred_folders, const std::string& name);

    // Key -> (key, virtual path), equal keys in scanning order.
    const std::multimap<std::string, std::pair<std::string, std::string>>& entries() const {
        return entries_;
    }

    // 1 for "xxx.tga", 2 for ".dds", 3 for ".mip", 0 for any other name.
    static int image_kind(const std::string& name);

private:
    void scan(const std::string& folder);

    std::multimap<std::string, std::pair<std::string, std::string>> entries_;
    std::vector<const std::string*> found_;
};

}  // namespace kvr
