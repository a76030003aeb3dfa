#include "utility/system/system_directory.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<DirectoryLayer> directory_layer("directory layer");

}  // namespace

DirectoryLayer* install_directory_layer(DirectoryLayer* installed) { return directory_layer.install(installed); }

bool is_missing_error(int error) { return directory_layer->is_missing_error(error); }
PathStatus link_status(const std::string& path) { return directory_layer->link_status(path); }
PathStatus path_status(const std::string& path) { return directory_layer->path_status(path); }
int list_directory(const std::string& path, std::vector<DirectoryItem>& items) {
    return directory_layer->list_directory(path, items);
}
int canonical_path(const std::string& path, std::string& canonical) {
    return directory_layer->canonical_path(path, canonical);
}
int read_link(const std::string& path, std::string& target) {
    return directory_layer->read_link(path, target);
}
int make_directory(const std::string& path) { return directory_layer->make_directory(path); }
int remove_directory(const std::string& path) { return directory_layer->remove_directory(path); }
int remove_file(const std::string& path) { return directory_layer->remove_file(path); }
int rename_file(const std::string& from, const std::string& to) { return directory_layer->rename_file(from, to); }

}  // namespace kvr::platform
