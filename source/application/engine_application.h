// What the engine program gives the process entry: the Application behind
// the entry's seam, and the writer of "-c".
//
// EngineApplication owns one Application for the main window: it hands it
// the window and a message box that goes through the start-up windows (so
// "-u" sends it to standard error), initialises it, runs its frame loop and
// reports the script stack a failed run left. Once the application has
// started, the program's standard output is the file "\\console\\out" of
// the virtual file system, so that level scripts can print through the
// "File" library (File.open("/console/out", "w").print(...)); nothing else
// is reachable there.
//
// write_renderer_settings_file writes the renderer settings file for "-c"
// before any application (and so any virtual file system) exists: a file
// system over the file's folder serves the write. The folder keeps its
// name; the file name is written in lower case, as every name the virtual
// file system creates.
//
// Main thread only. Errors are those of the application (init, run) and of
// the renderer settings writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "application/process_entry.h"
#include "utility/files/file_system.h"

class Application;

// The program's standard output as the one file "out", open for writing or
// appending only. Every write goes out at once, whatever the position.
class ConsoleFileSystem : public kvr::FileSystem {
public:
    // Where the engine mounts it.
    static constexpr const char* mount_point = "\\console\\";
    static constexpr const char* file_name = "out";

    bool exists(const std::string& path) override;
    std::string locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) override;
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override;
    // The failed-open archive for any other path or a read.
    Archive open(const std::string& path, const std::string& mode) override;
    bool make_dir(const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>& names, const std::string& directory, const std::string& patterns,
              bool directories) override;
    std::uint64_t modification_time(const std::string&) override { return 0; }
};

class EngineApplication final : public EntryApplication {
public:
    explicit EngineApplication(Win32Window& window);
    ~EngineApplication() override;

    bool init() override;
    void run() override;
    std::string script_stack_text() const override;

    Application& application() { return *application_; }

private:
    // Declared first: the application unmounts it before it goes.
    ConsoleFileSystem console_;
    std::unique_ptr<Application> application_;
};

void write_renderer_settings_file(const std::string& file);

// create_application makes an EngineApplication whose frames are paced
// while it shows nothing (Application::pace_idle_frames);
// write_renderer_settings is write_renderer_settings_file.
EntryHooks engine_hooks();
