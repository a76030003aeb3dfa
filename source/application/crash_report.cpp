#include "application/crash_report.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "utility/text/elide_lines.h"

namespace {

// A runaway recursion leaves thousands of identical frames; the first and
// last ones say where it started and where it ended.
constexpr std::size_t stack_frames_shown_first = 10;
constexpr std::size_t stack_frames_shown_last = 10;

}  // namespace

std::string crash_report_text(const std::string& version, const std::string& message, const std::string& c_stack,
                              const std::string& script_stack) {
    std::string text = "Crash in application version: " + version + "\n\n" + message + "\n\n";
    if (!c_stack.empty()) text += "C STACK:\n\n" + c_stack + "\n";
    if (!script_stack.empty()) {
        text += "SCRIPT STACK\n\n" +
                kvr::elide_lines(script_stack, stack_frames_shown_first, stack_frames_shown_last, "frames") + "\n";
    }
    return text;
}

std::string script_stack_lines(const std::string& script_stack) {
    if (script_stack.empty()) return {};
    return "SCRIPT STACK\n" +
           kvr::elide_lines(script_stack, stack_frames_shown_first, stack_frames_shown_last, "frames");
}

std::string crash_timestamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return "\n";
    char text[64];
    // asctime's form, which std::asctime gives too but is deprecated.
    const std::size_t length = std::strftime(text, sizeof(text), "%a %b %e %H:%M:%S %Y\n", local);
    return length == 0 ? std::string("\n") : std::string(text, length);
}

std::string crash_log_entry(const std::string& report, const std::string& timestamp) {
    return std::string(70, '-') + "\n\n" + timestamp + "\n\n" + report + "\n\n";
}

void rotate_crash_log(const std::string& path, std::uintmax_t limit) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size <= limit) return;
    // The older entries stay readable in one earlier generation.
    std::filesystem::rename(path, path + ".old", error);
}

bool write_crash_log(const std::string& report, const std::string& path) {
    rotate_crash_log(path, crash_log_size_limit);
    std::ofstream log(path, std::ios::app | std::ios::binary);
    if (!log) return false;
    const std::string entry = crash_log_entry(report, crash_timestamp());
    log.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    log.flush();
    const bool written = static_cast<bool>(log);
    log.close();
    return written && !log.fail();
}
