#include "application/engine_application.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "application/application.h"
#include "application/process_flags.h"
#include "render/d3d9/renderer_settings.h"
#include "application/start_up_windows.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "utility/text/ascii.h"

namespace {

// Standard output; positions mean nothing to a stream.
class ConsoleDataStore : public kvr::DataStore {
public:
    std::uint32_t write(std::uint64_t, const void* source, std::uint32_t count) override {
        const std::size_t written = std::fwrite(source, 1, count, stdout);
        // Scripts print a line at a time; it should be seen at once, in
        // order with what goes to standard error.
        std::fflush(stdout);
        return static_cast<std::uint32_t>(written);
    }
    std::uint32_t read(std::uint64_t, void*, std::uint32_t) override { return 0; }
};

bool is_console_file(const std::string& path) {
    return kvr::ascii_lower(path) == ConsoleFileSystem::file_name;
}

}  // namespace

bool ConsoleFileSystem::exists(const std::string& path) { return is_console_file(path); }

std::string ConsoleFileSystem::locate(const std::string& path, std::uint64_t* offset, std::int64_t* size) {
    if (offset != nullptr) *offset = 0;
    if (size != nullptr) *size = -1;
    return path;
}

std::string ConsoleFileSystem::system_path(const std::string& path) { return path; }

std::string ConsoleFileSystem::full_path(const std::string& path) { return path; }

Archive ConsoleFileSystem::open(const std::string& path, const std::string& mode) {
    const kvr::OpenMode parsed = kvr::OpenMode::parse(mode);
    if (!is_console_file(path) || !(parsed.write || parsed.append) || parsed.read || parsed.update) return {};
    return Archive(path, new ConsoleDataStore, 0, 0, true);
}

void ConsoleFileSystem::list(std::vector<std::string>& names, const std::string& directory,
                             const std::string& patterns, bool directories) {
    if (directories || !directory.empty()) return;
    std::vector<std::string> each;
    kvr::split_string(each, patterns, ";", false);
    for (const std::string& pattern : each) {
        if (kvr::match_wildcard(file_name, pattern, true)) {
            names.emplace_back(file_name);
            return;
        }
    }
}

EngineApplication::EngineApplication(Win32Window& window) : application_(std::make_unique<Application>()) {
    application_->set_window(&window);
    application_->message_box = [](const std::string& text, const std::string& title) {
        show_message(title, text, main_window);
    };
}

EngineApplication::~EngineApplication() = default;

bool EngineApplication::init() {
    if (!application_->init()) return false;
    kvr::VirtualFileSystem::instance().mount(ConsoleFileSystem::mount_point, &console_, false);
    return true;
}

void EngineApplication::run() { application_->run(); }

std::string EngineApplication::script_stack_text() const { return application_->script_stack_text; }

void write_renderer_settings_file(const std::string& file) {
    // An empty name writes the default file, as the settings writer does.
    const std::filesystem::path path = std::filesystem::absolute(file.empty() ? "renderer_settings.xml" : file);
    std::error_code error;
    if (!std::filesystem::is_directory(path.parent_path(), error)) {
        throw kvr::ErrorWithCStack("[Application] Cannot write " + path.string() + ": the folder " +
                                   path.parent_path().string() + " does not exist");
    }
    if (std::filesystem::is_directory(path, error)) {
        throw kvr::ErrorWithCStack("[Application] Cannot write " + path.string() + ": it is a folder; name a file");
    }
    kvr::VirtualFileSystem files;
    files.mount_disk("/", path.parent_path().string());
    write_renderer_settings(path.filename().string());
}

EntryHooks engine_hooks() {
    EntryHooks hooks;
    hooks.create_application = [](Win32Window& window) {
        auto engine = std::make_unique<EngineApplication>(window);
        // A game that shows nothing (a dedicated server) does not spin a core.
        engine->application().pace_idle_frames = true;
        return engine;
    };
    hooks.write_renderer_settings = write_renderer_settings_file;
    return hooks;
}
