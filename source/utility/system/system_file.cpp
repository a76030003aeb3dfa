#include "utility/system/system_file.h"

#include <cerrno>

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<FileLayer> file_layer("file layer");

}  // namespace

FileLayer* install_file_layer(FileLayer* installed) { return file_layer.install(installed); }

std::string error_text(int error) { return file_layer->error_text(error); }

void* allocate_aligned(std::size_t size) { return file_layer->allocate_aligned(size); }

void free_aligned(void* block) { file_layer->free_aligned(block); }

File::File() = default;
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;
File::~File() = default;

int File::open(const std::string& path, unsigned access, FileCreation creation) {
    close();
    return file_layer->open(path, access, creation, file_);
}

int File::open_direct(const std::string& path) {
    close();
    return file_layer->open_direct(path, file_);
}

int File::open_below(const FileRoot& root, const std::string& path, unsigned access, FileCreation creation) {
    close();
    if (root.root_ == nullptr) return EBADF;
    return file_layer->open_below(*root.root_, path, access, creation, file_);
}

void File::close() { file_.reset(); }

bool File::is_direct() const { return file_ != nullptr && file_->is_direct(); }

IoResult File::read_at(std::uint64_t offset, void* destination, std::uint64_t count) {
    if (file_ == nullptr) return {0, EBADF};
    return file_->read_at(offset, destination, count);
}

IoResult File::write_at(std::uint64_t offset, const void* source, std::uint64_t count) {
    if (file_ == nullptr) return {0, EBADF};
    return file_->write_at(offset, source, count);
}

int File::sync() { return file_ == nullptr ? EBADF : file_->sync(); }

IoResult File::size() const {
    if (file_ == nullptr) return {0, EBADF};
    return file_->size();
}

std::uint64_t File::opened_size() const { return file_ != nullptr ? file_->opened_size() : 0; }

int File::take_place_of(const std::string& replaced) {
    return file_ == nullptr ? EBADF : file_->take_place_of(replaced);
}

FileRoot::FileRoot() = default;
FileRoot::FileRoot(FileRoot&& other) noexcept = default;
FileRoot& FileRoot::operator=(FileRoot&& other) noexcept = default;
FileRoot::~FileRoot() = default;

int FileRoot::open(const std::string& path) {
    close();
    return file_layer->open_root(path, root_);
}

void FileRoot::close() { root_.reset(); }

BackgroundRead::BackgroundRead() = default;

BackgroundRead::~BackgroundRead() {
    if (active()) finish();
}

int BackgroundRead::start(File& file, std::uint64_t offset, void* destination, std::uint64_t count) {
    if (file.file_ == nullptr) return EBADF;
    return file_layer->start_read(*file.file_, offset, destination, count, read_);
}

bool BackgroundRead::running() const { return read_ != nullptr && read_->running(); }

IoResult BackgroundRead::finish() {
    const std::unique_ptr<PendingRead> read = std::move(read_);
    return read->finish();
}

FileTime modification_time(const std::string& path) { return file_layer->modification_time(path); }

int set_modification_time(const std::string& path, std::uint64_t ticks) {
    return file_layer->set_modification_time(path, ticks);
}

int sync_directory(const std::string& path) { return file_layer->sync_directory(path); }

}  // namespace kvr::platform
