// The material manager: named materials read from material XML files.
//
// This is the shell the application needs: the global manager (made empty
// on first use and kept to the end of the process), loading a file and
// emptying it. Materials themselves, and applying them to models, come with
// the material subsystem.
//
// Failures: load answers false when the file cannot be read or parsed.
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace kvr {

class MaterialManager {
public:
    MaterialManager() = default;
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;

    // The global manager.
    static MaterialManager& instance();

    // Reads the material file through the virtual file system; false when
    // it cannot be read.
    bool load(const std::string& file);
    void clear();

    // The files read since the last clear, in order.
    const std::vector<std::string>& loaded_files() const { return files_; }

private:
    std::vector<std::string> files_;
};

}  // namespace kvr
