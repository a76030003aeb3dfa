#include "utility/files/file_name_index.h"

#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/ascii.h"

namespace kvr {

FileNameIndex& FileNameIndex::instance() {
    static FileNameIndex index;
    return index;
}

int FileNameIndex::image_kind(const std::string& name) {
    if (name.size() <= 3 || name[name.size() - 4] != '.') return 0;
    const std::string extension = name.substr(name.size() - 3);
    if (extension == "tga") return 1;
    if (extension == "dds") return 2;
    if (extension == "mip") return 3;
    return 0;
}

void FileNameIndex::rebuild() {
    entries_.clear();
    scan("/");
}

void FileNameIndex::scan(const std::string& folder) {
    if (folder == "/local/") return;
    VirtualFileSystem& files = VirtualFileSystem::instance();
    std::vector<std::string> names;
    std::vector<std::string> folders;
    files.list(names, folder, "*.*", false);
    files.list(folders, folder, "*.*", true);
    for (const std::string& name : names) {
        if (image_kind(name) == 0) continue;
        std::string key = ascii_lower(name.substr(0, name.size() - 4));
        entries_.emplace(key, std::make_pair(key, folder + name));
    }
    // An empty name (possible in a bundle) would scan this folder again.
    for (const std::string& name : folders) {
        if (!name.empty()) scan(folder + name + "/");
    }
}

std::string FileNameIndex::find(const std::vector<std::string>& preferred_folders, const std::string& name) {
    found_.clear();
    const auto [first, last] = entries_.equal_range(ascii_lower(name));
    for (auto at = first; at != last; ++at) found_.push_back(&at->second.second);
    if (found_.empty()) return {};
    if (found_.size() == 1) return *found_.front();
    const std::string* dds = nullptr;
    const std::string* mip = nullptr;
    for (const std::string* path : found_) {
        if (!preferred_folders.empty()) {
            const std::string normalized = normalize_path(*path);
            bool preferred = false;
            for (const std::string& folder : preferred_folders) {
                if (normalized.compare(0, folder.size(), folder) == 0) preferred = true;
            }
            if (!preferred) continue;
        }
        switch (image_kind(*path)) {
            case 1:
                return *path;
            case 2:
                if (dds == nullptr) dds = path;
                break;
            case 3:
                if (mip == nullptr) mip = path;
                break;
            default:
                break;
        }
    }
    if (dds != nullptr) return *dds;
    return mip != nullptr ? *mip : std::string();
}

}  // namespace kvr
