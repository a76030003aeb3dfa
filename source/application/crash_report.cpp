#include "application/crash_report.h"

#include <ctime>
#include <fstream>

std::string crash_report_text(const std::string& version, const std::string& message, const std::string& c_stack,
                              const std::string& script_stack) {
    std::string text = "Crash in application version: " + version + "\n\n" + message + "\n\n";
    if (!c_stack.empty()) text += "C STACK:\n\n" + c_stack + "\n";
    if (!script_stack.empty()) text += "SCRIPT STACK\n\n" + script_stack + "\n";
    return text;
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

bool write_crash_log(const std::string& report, const std::string& path) {
    std::ofstream log(path, std::ios::app | std::ios::binary);
    if (!log) return false;
    const std::string entry = crash_log_entry(report, crash_timestamp());
    log.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    log.flush();
    const bool written = static_cast<bool>(log);
    log.close();
    return written && !log.fail();
}
