#include "utility/system/system_directory.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<DirectoryLayer> layer("directory layer");

}  // namespace

DirectoryLayer* install_directory_layer(DirectoryLayer* installed) { return layer.install(installed); }

bool is_missing_error(int error) { return layer->is_missing_error(error); }
PathStatus link_status(const std::string& path) { return layer->link_status(path); }
PathStatus path_status(const std::string& path) { return layer->path_status(path); }
int list_directory(const std::string& path, std::vector<DirectoryItem>& items) {
    return layer->list_directory(path, items);
}
int canonical_path(const std::string& path, std::string& canonical) {
    return layer->canonical_path(path, canonical);
}
int make_directory(const std::string& path) { return layer->make_directory(path); }
int remove_directory(const std::string& path) { return layer->remove_directory(path); }
int remove_file(const std::string& path) { return layer->remove_file(path); }
int rename_file(const std::string& from, const std::string& to) { return layer->rename_file(from, to); }

}  // namespace kvr::platform
