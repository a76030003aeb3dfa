// Bases for test file layers that change one thing of the system's files:
// every call goes on to the layer installed when the layer was made (or to
// the wrapped open file); a test layer overrides only what it changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "utility/system/system_file.h"

namespace kvr::test {

class ForwardingFileLayer : public platform::FileLayer {
public:
    ForwardingFileLayer() : real_(installed()) {}

    std::string error_text(int error) override { return real_.error_text(error); }
    void* allocate_aligned(std::size_t size) override { return real_.allocate_aligned(size); }
    void free_aligned(void* block) override { real_.free_aligned(block); }
    int open(const std::string& path, unsigned access, platform::FileCreation creation,
             std::unique_ptr<platform::OpenFile>& file) override {
        return real_.open(path, access, creation, file);
    }
    int open_direct(const std::string& path, std::unique_ptr<platform::OpenFile>& file) override {
        return real_.open_direct(path, file);
    }
    int open_root(const std::string& path, std::unique_ptr<platform::OpenRoot>& root) override {
        return real_.open_root(path, root);
    }
    int open_below(platform::OpenRoot& root, const std::string& path, unsigned access,
                   platform::FileCreation creation, std::unique_ptr<platform::OpenFile>& file) override {
        return real_.open_below(root, path, access, creation, file);
    }
    int start_read(platform::OpenFile& file, std::uint64_t offset, void* destination, std::uint64_t count,
                   std::unique_ptr<platform::PendingRead>& read) override {
        return real_.start_read(file, offset, destination, count, read);
    }
    platform::FileTime modification_time(const std::string& path) override {
        return real_.modification_time(path);
    }
    int set_modification_time(const std::string& path, std::uint64_t ticks) override {
        return real_.set_modification_time(path, ticks);
    }
    int sync_directory(const std::string& path) override { return real_.sync_directory(path); }

protected:
    ~ForwardingFileLayer() = default;  // installed by address, never deleted through the base
    platform::FileLayer& real() { return real_; }

private:
    static platform::FileLayer& installed() {
        platform::FileLayer* layer = platform::install_file_layer(nullptr);
        platform::install_file_layer(layer);
        return *layer;
    }

    platform::FileLayer& real_;
};

class ForwardingOpenFile : public platform::OpenFile {
public:
    explicit ForwardingOpenFile(std::unique_ptr<platform::OpenFile> file) : file_(std::move(file)) {}

    bool is_direct() const override { return file_->is_direct(); }
    platform::IoResult read_at(std::uint64_t offset, void* destination, std::uint64_t count) override {
        return file_->read_at(offset, destination, count);
    }
    platform::IoResult write_at(std::uint64_t offset, const void* source, std::uint64_t count) override {
        return file_->write_at(offset, source, count);
    }
    int sync() override { return file_->sync(); }
    platform::IoResult size() const override { return file_->size(); }
    std::uint64_t opened_size() const override { return file_->opened_size(); }
    int take_place_of(const std::string& replaced) override { return file_->take_place_of(replaced); }

protected:
    platform::OpenFile& file() { return *file_; }

private:
    std::unique_ptr<platform::OpenFile> file_;
};

}  // namespace kvr::test
