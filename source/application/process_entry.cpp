#include "application/process_entry.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <system_error>
#include <vector>

#include "application/context/context_settings.h"
#include "application/context/data_directory.h"
#include "application/context/win32_window.h"
#include "application/crash_report.h"
#include "application/process_flags.h"
#include "application/remote_command_server.h"
#include "application/start_up_windows.h"
#include "script/language/script_vm.h"
#include "utility/files/Archive.h"
#include "utility/system/console_commands.h"
#include "utility/system/error.h"
#include "utility/system/system_instance_lock.h"
#include "utility/system/system_process.h"
#include "utility/text/text_start.h"

namespace kvr::embedded {
extern const unsigned char application_icon_bmp[];
extern const std::size_t application_icon_bmp_size;
}  // namespace kvr::embedded

namespace {

std::atomic<bool> stop_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

}  // namespace

bool stop_signalled() noexcept { return stop_signal.load(std::memory_order_relaxed); }

void take_stop_signal() noexcept {
    kvr::platform::stop_taken();
    // A stuck-script stop armed just before is not this loop's.
    kvr::script::clear_stop_request();
}

std::span<const unsigned char> application_icon() {
    return {kvr::embedded::application_icon_bmp, kvr::embedded::application_icon_bmp_size};
}

namespace {

constexpr const char* usage_lines[] = {
    "Usage: torvan [OPTIONS]",
    "",
    "    -h  --help",
    "        Display this help and exit.",
    "",
    "    --version",
    "        Display the version and exit.",
    "",
    "    -c <file>",
    "        Enumerate available adapters and display modes and save the",
    "        result to configuration file <file>.",
    "",
    "    -d <dir>",
    "        Use <dir> as start directory",
    "",
    "        (You can also specify the start directory with a file named",
    "        'data_directory' in the directory of the application or with",
    "        the EngineDataDirectory environment variable.)",
    "",
    "    -u",
    "        Unit testing mode: errors on the terminal, no dialog",
    "",
    "    -q  In case of error, just quit, do not display dialog box",
};

// A lightmap server or slave runs without a user to answer a dialog.
bool unattended_mode() {
    const ContextSettings* settings = kvr::Singleton<ContextSettings>::instance();
    if (settings == nullptr) return false;
    const std::string mode = settings->mode().text();
    return mode == "lightmap_server" || mode == "lightmap_slave";
}

void note_stop_signal() noexcept { stop_signal.store(true, std::memory_order_relaxed); }

// How long the frame loop has to take a stop request before the script that
// holds it up counts as stuck; a level's load may take a while.
constexpr unsigned stuck_after_seconds = 3;

// While the game runs, Ctrl-C and SIGTERM ask it to stop: the frame loop
// ends at its next frame, and a script that keeps it from getting there
// stops at its next loop or call with a crash report naming where it was.
// A second request ends the process at once.
class StopSignals {
public:
    StopSignals() {
        stop_signal = false;
        kvr::script::clear_stop_request();
        kvr::platform::watch_stop_signals(&note_stop_signal, &kvr::script::request_stop, stuck_after_seconds);
    }
    ~StopSignals() {
        kvr::platform::watch_stop_signals(nullptr);
        kvr::script::clear_stop_request();
        stop_signal = false;
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// How a run ended, for the crash report.
struct RunEnd {
    bool clean = false;         // the scripts quit
    bool failed = false;        // an exception ended it
    bool wrong_folder = false;  // it never started: no data folder there (no crash)
    std::string message;
    std::string c_stack;
    std::string script_stack;
};

// Steps from the main window to the end of the application's run. Every
// exception is caught here: whatever ends the run is reported.
class Run {
public:
    Run(const EntryHooks& hooks, std::unique_ptr<SplashScreen>& splash) : hooks_(hooks), splash_(splash) {}

    RunEnd execute() {
        RunEnd end;
        try {
            window_ = std::make_unique<Win32Window>(main_window_title, main_window_width, main_window_height);
            window_->set_icon(application_icon());
            main_window = window_.get();
            unattended = false;
            // Developer consoles exist before the application and outlive it.
            console_commands_ = std::make_unique<ConsoleCommandRegistry>("XCMD");
            remote_commands_ = std::make_unique<RemoteCommandServer>();
            remote_commands_->start_from_setting();
            application_ = hooks_.create_application(*window_);
            if (application_ == nullptr) throw kvr::ErrorWithCStack("[Application] No application to run");
            if (application_->init()) {
                splash_.reset();
                unattended = unattended_mode();
                application_->run();
                end.clean = true;
            }
        } catch (const DataFolderError& error) {
            end.wrong_folder = true;
            end.message = error.what();
        } catch (const kvr::ErrorWithCStack& error) {
            failed(end, error.what());
            end.c_stack = error.c_stack();
        } catch (const std::exception& error) {
            failed(end, kvr::error_text(error));
        } catch (...) {
            failed(end, "[Application] The run ended with an exception of unknown type");
        }
        return end;
    }

    // Destroys the application with shutting_down set, then the window.
    void shut_down() {
        shutting_down = true;
        application_.reset();
        remote_commands_.reset();
        console_commands_.reset();
        main_window = nullptr;
        window_.reset();
    }

    Win32Window* window() const { return window_.get(); }

private:
    void failed(RunEnd& end, std::string message) {
        end.failed = true;
        end.message = message.empty() ? "[Application] The run ended with an exception without a message"
                                      : std::move(message);
        if (application_ != nullptr) {
            try {
                end.script_stack = application_->script_stack_text();
            } catch (...) {
                // The report goes out without the script stack.
            }
        }
    }

    const EntryHooks& hooks_;
    std::unique_ptr<SplashScreen>& splash_;
    std::unique_ptr<Win32Window> window_;
    std::unique_ptr<ConsoleCommandRegistry> console_commands_;
    std::unique_ptr<RemoteCommandServer> remote_commands_;
    std::unique_ptr<EntryApplication> application_;
};

// The log's full path, for the line that says where the report went.
std::string crash_log_path() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(crash_log_file_name, error);
    return error ? std::string(crash_log_file_name) : path.string();
}

// show_dialog is false also when the user asked the run to end: nobody
// waits for a box then.
void report_crash(const RunEnd& end, bool show_dialog) {
    const std::string report = crash_report_text(application_version(), end.message, end.c_stack, end.script_stack);
    const bool written = write_crash_log(report);
    const std::string where = written ? "[Application] The crash report was appended to " + crash_log_path()
                                      : "[Application] Cannot write the crash log " + crash_log_path();
    // The terminal hears of it first: a dialog waits for its user. Without
    // -u the header is left out, not the script's calls.
    if (unit_testing)
        std::cerr << report;
    else
        std::cerr << end.message << '\n' << script_stack_lines(end.script_stack);
    std::cerr << where << '\n';
    std::cerr.flush();
    // Where the whole report is stays in view when the box has to cut it.
    if (!unit_testing && !unattended && show_dialog)
        show_crash_dialog("Crash", where + "\n\n" + report, main_window, &stop_signalled);
}

// A data folder that is not there is the user's slip, not the engine's
// crash: said once, with no report and no "Crash" box.
void report_wrong_folder(const RunEnd& end, bool show_dialog) {
    std::cerr << end.message << '\n' << std::flush;
    if (!unit_testing && show_dialog) show_error_box("Torvan", end.message, main_window, &stop_signalled);
}

// Mistakes on the command line are errors: they go where errors go.
int usage_error(const std::string& first_line) {
    std::cerr << first_line << '\n';
    print_usage(std::cerr);
    std::cerr.flush();
    return exit_failure;
}

int write_settings(const EntryHooks& hooks, const std::string& file) {
    try {
        hooks.write_renderer_settings(file);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return exit_failure;
    }
    return exit_success;
}

}  // namespace

EntryOptions parse_entry_options(std::span<const std::string> arguments) {
    EntryOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.action = EntryOptions::Action::help;
            return options;
        }
        if (argument == "--version") {
            options.action = EntryOptions::Action::version;
            return options;
        }
        if (argument == "-c" || argument == "-d") {
            if (i + 1 == arguments.size()) {
                options.action = EntryOptions::Action::missing_argument;
                options.bad_argument = argument;
                return options;
            }
            const std::string& value = arguments[++i];
            if (argument == "-d") {
                options.data_directory = value;
                continue;
            }
            options.action = EntryOptions::Action::write_renderer_settings;
            options.renderer_settings_file = value;
            return options;
        }
        if (argument == "-u") {
            options.unit_testing = true;
        } else if (argument == "-q") {
            options.show_dialog = false;
        } else {
            const bool option = !argument.empty() && argument.front() == '-';
            options.action = option ? EntryOptions::Action::unknown_option : EntryOptions::Action::unexpected_argument;
            options.bad_argument = argument;
            return options;
        }
    }
    return options;
}

void print_usage(std::ostream& out) {
    for (const char* line : usage_lines) out << line << '\n';
}

std::string executable_directory(const std::string& executable_path) {
    const std::size_t last = executable_path.find_last_of("/\\");
    return last == std::string::npos ? std::string() : executable_path.substr(0, last + 1);
}

std::string read_data_directory_file(const std::string& executable_directory) {
    const std::string path = executable_directory + "data_directory";
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::string line;
    bool ended = false;
    for (char c = 0; file.get(c);) {
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        line.push_back(c);
    }
    // As Notepad may save it: with a UTF-8 mark, or as "Unicode".
    const kvr::TextStart start = kvr::read_text_start(line);
    if (!start.wide.empty()) {
        std::fprintf(stderr, "[Application] %s is %s; it is not used (save it as UTF-8)\n", path.c_str(),
                     kvr::wide_text_description(start).c_str());
        return {};
    }
    if (!ended) return {};
    return line.substr(start.utf8_mark);
}

std::string choose_data_directory(const std::string& from_option, const std::string& executable_directory) {
    if (!from_option.empty()) return from_option;
    std::string from_file = read_data_directory_file(executable_directory);
    if (!from_file.empty()) return from_file;
    const char* from_environment = std::getenv("EngineDataDirectory");
    if (from_environment != nullptr && from_environment[0] != '\0') return from_environment;
    return executable_directory;
}

int process_entry(std::span<const std::string> arguments, const std::string& executable_path,
                  const EntryHooks& hooks) {
    const std::string folder = executable_directory(executable_path);
    const EntryOptions options = parse_entry_options(arguments);
    switch (options.action) {
        case EntryOptions::Action::help:
            print_usage(std::cout);
            std::cout.flush();
            return exit_success;
        case EntryOptions::Action::write_renderer_settings:
            return write_settings(hooks, options.renderer_settings_file);
        case EntryOptions::Action::version:
            std::cout << application_version() << '\n' << std::flush;
            return exit_success;
        case EntryOptions::Action::unknown_option:
            return usage_error("Unknown option: " + options.bad_argument);
        case EntryOptions::Action::unexpected_argument:
            return usage_error("Unexpected argument \"" + options.bad_argument +
                               "\" (the data folder is given as -d <dir>)");
        case EntryOptions::Action::missing_argument:
            return usage_error("Missing argument for " + options.bad_argument + ".");
        case EntryOptions::Action::run:
            break;
    }
    unit_testing = options.unit_testing;
    unattended = false;
    shutting_down = false;
    crashed = false;

    auto splash = std::make_unique<SplashScreen>();
    data_directory = choose_data_directory(options.data_directory, folder);

    kvr::platform::InstanceLock instance;
    if (!claim_single_instance(instance, main_window_title)) {
        splash.reset();
        show_message("Already started", "Another instance of the application is already running, exiting...",
                      nullptr);
        return exit_failure;
    }

    const StopSignals stop_signals;
    Run run(hooks, splash);
    const RunEnd end = run.execute();
    // The run is over, whatever ended it: what follows is no stuck run.
    kvr::platform::stop_taken();
    // Asked to end: a wrapper tells it from the code, whatever the run made of it.
    const int stop_code = stop_signalled() ? kvr::platform::stop_exit_code() : 0;
    if (end.failed) {
        report_crash(end, options.show_dialog && stop_code == 0);
        crashed = true;
    }
    if (end.wrong_folder) report_wrong_folder(end, options.show_dialog && stop_code == 0);
    run.shut_down();
    if (stop_code != 0) return stop_code;
    return end.clean ? exit_success : exit_failure;
}

int process_entry(int argc, char** argv, const EntryHooks& hooks) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    std::string executable = kvr::platform::executable_path();
    if (executable.empty() && argc > 0) executable = argv[0];
    return process_entry(arguments, executable, hooks);
}
