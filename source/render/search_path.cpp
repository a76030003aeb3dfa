#include "render/search_path.h"

#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {

void SearchPath::add_directory(const std::string& folder) {
    directories_.push_back(normalize_path(folder, true, true));
}

std::string SearchPath::find(const std::string& name) const {
    VirtualFileSystem& files = VirtualFileSystem::instance();
    for (const std::string& folder : directories_) {
        std::string path = folder + name;
        if (files.exists(path)) return path;
    }
    return {};
}

}  // namespace kvr
