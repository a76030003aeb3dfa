// The crash report: what the process entry writes when an error ends a run.
//
// The report names the build, gives the error's message and, when there is
// one, the C call-stack and the script call-stack text. write_crash_log
// appends it, after a line of 70 dashes and the local time, to
// "crashlog.txt" in the process's current directory (created when missing)
// and flushes it to the system before it returns, so a process that ends at
// once loses nothing. A log that has grown past crash_log_size_limit is
// first renamed to "crashlog.txt.old" (replacing an older one), so runs that
// fail again and again keep at most two generations. show_crash_dialog shows the report to the user
// (start_up_windows.h says where it goes without a display).
//
// Main thread. write_crash_log answers false when the file cannot be
// written; nothing throws beyond std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* crash_log_file_name = "crashlog.txt";
inline constexpr std::uintmax_t crash_log_size_limit = 1 << 20;

std::string crash_report_text(const std::string& version, const std::string& message, const std::string& c_stack,
                              const std::string& script_stack);

// The script stack as the terminal shows it without the whole report:
// "SCRIPT STACK" and its frames (cut as in the report), one a line; empty
// for an empty stack.
std::string script_stack_lines(const std::string& script_stack);

// The local date and time as asctime writes it: "Tue Mar  4 09:05:01 2025\n".
std::string crash_timestamp();

// One entry of the log: the dashes, the timestamp and the report.
std::string crash_log_entry(const std::string& report, const std::string& timestamp);

// Renames the log at path to path + ".old" when it holds more than limit
// bytes; a missing log or a failed rename leaves things as they are.
void rotate_crash_log(const std::string& path, std::uintmax_t limit);

// Appends crash_log_entry(report, crash_timestamp()) to the log at path.
bool write_crash_log(const std::string& report, const std::string& path = crash_log_file_name);
