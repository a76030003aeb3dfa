// The process entry: the whole life of the program, from the command line
// to the exit code.
//
// The program's main hands its arguments to process_entry together with
// the two things the entry cannot make itself (EntryHooks): the
// application it runs, and the writer of the renderer settings file for
// "-c". The entry reads the options; answers "-h"/"--help" and "-c" on its
// own; shows the splash screen; chooses the data directory
// (data_directory.h); refuses to run while another copy runs ("Already
// started"); opens the main window "IRWK Demo" (process_flags.h's
// main_window); then creates the application, initialises it, closes the
// splash and runs it. Whatever ends the run, the application is destroyed
// (with shutting_down set) before the entry returns.
//
// Options (each argument compared whole; arguments are UTF-8 bytes, kept
// as they are):
//   -h, --help   print the usage text, exit 0 (nothing else happens)
//   --version    print the version text, exit 0
//   -c <file>    write the renderer settings to <file>, exit 0
//   -d <dir>     the data directory (the last one given wins)
//   -u           unit-testing mode: no crash dialog, messages to stderr
//   -q           on an error, quit without a dialog
// Any other '-' argument prints "Unknown option: <argument>", an argument
// that does not begin with '-' "Unexpected argument ..." (the data folder is
// given with -d), "-c" or "-d" with nothing after it "Missing argument for
// <option>."; each then the usage text, on standard error, and exits with
// exit_failure before any window opens. "--help" prints the usage text on
// standard output. Its lines carry no trailing blanks.
//
// Exit codes: exit_success for help, the version, a written settings file
// and a run that ended cleanly (the scripts quit); exit_failure for a bad
// command line, a second copy, a failed initialisation and a run ended by
// an exception; a run that the user asked to end (Ctrl-C, SIGTERM) exits
// as a shell reports a program that the signal ended, 130 or 143, also when
// a script had to be stopped for it. An exception of any kind that ends the
// run (from creating the main window to the application's run) is turned
// into the crash report (crash_report.h), appended to "crashlog.txt" and
// flushed before the application is destroyed; the message and the script
// stack go to standard error first, then the crash dialog
// (start_up_windows.h) shows the report unless "-u", "-q", an unattended
// run ("lightmap_server", "lightmap_slave") or the user's request to end
// says otherwise; in unit-testing mode the whole report goes to standard
// error instead. A request to end while the dialog shows closes it. A data
// folder that is missing, no folder or without context.xml
// (DataFolderError) is no crash: its message goes to standard error and,
// where a dialog would show, into a plain box, with no report written.
//
// Main thread only; process_entry runs once per process (tests run it
// several times, one after another). It throws nothing beyond what the
// hooks' writer of "-c" or the application's destructor throw.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

class Win32Window;

// The program's icon, a BMP image compiled into the program.
std::span<const unsigned char> application_icon();

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;

// The main window's title and client size; a second copy is recognised by
// the title.
inline constexpr const char* main_window_title = "IRWK Demo";
inline constexpr int main_window_width = 640;
inline constexpr int main_window_height = 480;

struct EntryOptions {
    enum class Action { run, help, version, write_renderer_settings, unknown_option, unexpected_argument,
                        missing_argument };
    Action action = Action::run;
    std::string renderer_settings_file;  // -c
    std::string data_directory;          // -d
    bool unit_testing = false;           // -u
    bool show_dialog = true;             // cleared by -q
    std::string bad_argument;            // the unknown option or argument, or the option without its value
};

// The options of the arguments after the program's own path. The walk ends
// at the first help, version, "-c" or bad argument.
EntryOptions parse_entry_options(std::span<const std::string> arguments);

// 23 lines, each padded with spaces to 70 characters.
void print_usage(std::ostream& out);

// The executable's folder: path up to and including its last '/' or '\\';
// empty when it has none.
std::string executable_directory(const std::string& executable_path);

// The first line of the "data_directory" file in executable_directory,
// taken only when a line break (LF, CR LF or CR) ends it, without a UTF-8
// byte-order mark. Empty when the file is missing, empty, or its first line
// is not ended; also for UTF-16 or UTF-32 text, which is said on stderr.
std::string read_data_directory_file(const std::string& executable_directory);

// The first non-empty of: the option's directory, the "data_directory"
// file, the environment variable "EngineDataDirectory", the executable's
// folder. Values are taken whole, however long.
std::string choose_data_directory(const std::string& from_option, const std::string& executable_directory);

// What the entry asks of the application it runs.
class EntryApplication {
public:
    EntryApplication() = default;
    EntryApplication(const EntryApplication&) = delete;
    EntryApplication& operator=(const EntryApplication&) = delete;
    virtual ~EntryApplication() = default;

    // False when initialisation failed and the application has told the
    // user already; errors are thrown.
    virtual bool init() = 0;
    // The frame loop; returns when the scripts quit.
    virtual void run() = 0;
    // The script call stack saved when a script error ended the run.
    virtual std::string script_stack_text() const = 0;
};

struct EntryHooks {
    // Makes the application for the main window (its constructor may throw).
    std::function<std::unique_ptr<EntryApplication>(Win32Window& main_window)> create_application;
    // Writes the renderer settings file of "-c"; throws on failure.
    std::function<void(const std::string& file)> write_renderer_settings;
};

// Whether the user asked the running game to end (Ctrl-C, SIGTERM; set
// from the signal handler). The frame loop ends at its next frame and takes
// the request; a script that keeps it from getting there for a few seconds
// is stopped instead (script_vm.h's request_stop) and the run ends with a
// crash report naming where it was.
bool stop_signalled() noexcept;
// The frame loop acts on the request: no script is stopped for it.
void take_stop_signal() noexcept;

// arguments: the program's arguments after its own path; executable_path:
// where the program's file is.
int process_entry(std::span<const std::string> arguments, const std::string& executable_path,
                  const EntryHooks& hooks);

// For main: the executable's path from the system, else argv[0].
int process_entry(int argc, char** argv, const EntryHooks& hooks);
