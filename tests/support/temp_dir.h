// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace kvr::test {

class TempDir {
public:
    TempDir() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        do {
            path_ = base / ("torvan-test-" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

    // Writes the bytes to the named file and answers its path.
    std::string write(std::string_view name, std::string_view bytes) const {
        const std::string file_path = file(name);
        std::ofstream(file_path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file_path;
    }

private:
    std::filesystem::path path_;
};

}  // namespace kvr::test
