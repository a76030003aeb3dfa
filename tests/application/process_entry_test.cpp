#include "application/process_entry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "application/context/context_settings.h"
#include "application/context/data_directory.h"
#include "application/context/win32_window.h"
#include "application/crash_report.h"
#include "application/process_flags.h"
#include "support/data_tree.h"
#include "support/scoped_environment.h"
#include "support/scoped_layer.h"
#include "support/temp_dir.h"
#include "utility/files/Archive.h"
#include "utility/system/error.h"
#include "utility/system/native_dialogs.h"
#include "utility/system/system_instance_lock.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using Action = EntryOptions::Action;
using test::ScopedEnvironment;
using test::TempDir;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(EntryOptions, OptionTable) {
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::string data_directory;
        std::string settings_file;
        bool unit_testing;
        bool show_dialog;
        std::string bad_argument;
    };
    const Case cases[] = {
        {{}, Action::run, "", "", false, true, ""},
        {{"level", ""}, Action::unexpected_argument, "", "", false, true, "level"},
        {{"-u", ""}, Action::unexpected_argument, "", "", true, true, ""},
        {{"-h"}, Action::help, "", "", false, true, ""},
        {{"--version", "-x"}, Action::version, "", "", false, true, ""},
        {{"-version"}, Action::unknown_option, "", "", false, true, "-version"},
        {{"--help"}, Action::help, "", "", false, true, ""},
        {{"-u", "-h", "-x"}, Action::help, "", "", true, true, ""},
        {{"-x", "-h"}, Action::unknown_option, "", "", false, true, "-x"},
        {{"-hx"}, Action::unknown_option, "", "", false, true, "-hx"},
        {{"--helpme"}, Action::unknown_option, "", "", false, true, "--helpme"},
        {{"-H"}, Action::unknown_option, "", "", false, true, "-H"},
        {{"--HELP"}, Action::unknown_option, "", "", false, true, "--HELP"},
        {{"-"}, Action::unknown_option, "", "", false, true, "-"},
        {{"-u", "-q", "-u"}, Action::run, "", "", true, false, ""},
        {{"-u", "-q", "-u", "x"}, Action::unexpected_argument, "", "", true, false, "x"},
        {{"-d", "/a", "-d", "/b"}, Action::run, "/b", "", false, true, ""},
        {{"-d", "-u"}, Action::run, "-u", "", false, true, ""},
        {{"-d"}, Action::missing_argument, "", "", false, true, "-d"},
        {{"-u", "-c"}, Action::missing_argument, "", "", true, true, "-c"},
        {{"-c", "out.xml", "-x"}, Action::write_renderer_settings, "", "out.xml", false, true, ""},
        {{"-d", "/a", "-c", "-q"}, Action::write_renderer_settings, "/a", "-q", false, true, ""},
        {{"-d", "/home/j\xC3\xBCrgen/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF dir"},
         Action::run,
         "/home/j\xC3\xBCrgen/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF dir",
         "",
         false,
         true,
         ""},
        {{"-c", "/tmp/r\xC3\xA9glages.xml"}, Action::write_renderer_settings, "", "/tmp/r\xC3\xA9glages.xml", false,
         true, ""},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& argument : c.arguments) trace += "[" + argument + "]";
        SCOPED_TRACE(trace);
        const EntryOptions options = parse_entry_options(c.arguments);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.data_directory, c.data_directory);
        EXPECT_EQ(options.renderer_settings_file, c.settings_file);
        EXPECT_EQ(options.unit_testing, c.unit_testing);
        EXPECT_EQ(options.show_dialog, c.show_dialog);
        EXPECT_EQ(options.bad_argument, c.bad_argument);
    }
}

TEST(EntryOptions, UsageTextIsTwentyThreeLinesWithoutTrailingBlanks) {
    std::ostringstream out;
    print_usage(out);
    std::istringstream text(out.str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        EXPECT_TRUE(line.empty() || line.back() != ' ') << "[" << line << "]";
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(out.str().back(), '\n');
    EXPECT_EQ(lines[0], "Usage: torvan [OPTIONS]");
    EXPECT_EQ(lines[5], "    --version");
    // -u in the words the guides use.
    EXPECT_EQ(lines[20], "        Unit testing mode: errors on the terminal, no dialog");
    EXPECT_EQ(lines[22], "    -q  In case of error, just quit, do not display dialog box");
}

TEST(DataDirectory, ExecutableDirectoryKeepsItsSeparator) {
    EXPECT_EQ(executable_directory("/opt/torvan/bin/torvan"), "/opt/torvan/bin/");
    EXPECT_EQ(executable_directory("C:\\game\\demo.exe"), "C:\\game\\");
    EXPECT_EQ(executable_directory("torvan"), "");
    EXPECT_EQ(executable_directory("/torvan"), "/");
}

TEST(DataDirectory, Precedence) {
    struct Case {
        const char* name;
        std::string option;
        std::string file;  // "data_directory" beside the executable; none when empty
        std::string environment;
        std::string expected;  // "<exe>" for the executable's folder
    };
    const std::string long_path = "/" + std::string(1000, 'l') + "/";
    const Case cases[] = {
        {"option wins", "/from/option", "/from/file\n", "/from/env", "/from/option"},
        {"file before environment", "", "/from/file\n/second\n", "/from/env", "/from/file"},
        {"file's CR LF", "", "/from/file\r\n", "/from/env", "/from/file"},
        {"file's CR", "", "/from/file\r/second\r", "/from/env", "/from/file"},
        {"file's UTF-8 mark", "", "\xEF\xBB\xBF/from/file\r\n", "/from/env", "/from/file"},
        {"file in UTF-16", "", std::string("\xFF\xFE/\0f\0\r\0\n\0", 10), "/from/env", "/from/env"},
        {"file without a line break", "", "/from/file", "/from/env", "/from/env"},
        {"empty first line", "", "\n/second\n", "/from/env", "/from/env"},
        {"environment", "", "", "/from/env", "/from/env"},
        {"executable folder", "", "", "", "<exe>"},
        {"long file line", "", long_path + "\n", "", long_path},
        {"long environment", "", "", long_path + "env", long_path + "env"},
        {"non-ASCII", "", "/d\xC3\xA4ta/\xE6\x95\xB0\xE6\x8D\xAE\n", "",
         "/d\xC3\xA4ta/\xE6\x95\xB0\xE6\x8D\xAE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir exe;
        if (!c.file.empty()) exe.write("data_directory", c.file);
        const ScopedEnvironment environment("EngineDataDirectory",
                                            c.environment.empty() ? nullptr : c.environment.c_str());
        const std::string folder = exe.path().string() + "/";
        testing::internal::CaptureStderr();
        EXPECT_EQ(choose_data_directory(c.option, folder), c.expected == "<exe>" ? folder : c.expected);
        // Only the file that cannot be read as 8-bit text is said.
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), std::string_view(c.name) != "file in UTF-16") << said;
        if (!said.empty()) {
            EXPECT_EQ(said,
                      "[Application] " + folder +
                          "data_directory is UTF-16 little-endian text (its byte-order mark is FF FE); it is "
                          "not used (save it as UTF-8)\n");
        }
    }
}

// What the fake application did, in order, and how it is to behave.
struct Script {
    enum class Throw { nothing, engine_error, standard_error, other, data_folder, disk_error };
    enum class Where { constructor, init, run };
    bool init_result = true;
    Throw kind = Throw::nothing;
    Where where = Where::run;
    int signal = 0;  // raised in run, before it throws or returns
    std::string script_stack;
    std::string context;  // when set, init reads it as the context file
    std::vector<std::string> log;
};

void throw_as(Script::Throw kind) {
    switch (kind) {
        case Script::Throw::nothing: return;
        case Script::Throw::engine_error: throw ErrorWithCStack("[Script] main.tsf(4): boom");
        case Script::Throw::standard_error: throw std::out_of_range("vector index");
        case Script::Throw::other: throw 42;
        case Script::Throw::data_folder:
            throw DataFolderError("Could not load context.xml: no such folder");
        case Script::Throw::disk_error:
            throw DiskError(disk_error_message("source/x", 7, "Cannot open y"));
    }
}

class FakeApplication final : public EntryApplication {
public:
    FakeApplication(Script& script, Win32Window& window) : script_(script) {
        script_.log.push_back(std::string("create ") + (&window == main_window ? "main window" : "other window"));
        if (script_.where == Script::Where::constructor) throw_as(script_.kind);
    }
    ~FakeApplication() override {
        script_.log.push_back(std::string("destroy") + (shutting_down ? " shutting down" : "") +
                              (crashed ? " after a crash" : ""));
    }
    bool init() override {
        script_.log.push_back("init " + data_directory);
        if (!script_.context.empty()) {
            test::DataTree tree;
            tree.write("context.xml", script_.context);
            data_directory = tree.root();
            set_xml_cache_writing(false);
            settings_ = std::make_unique<ContextSettings>("\\context.xml");
        }
        if (script_.where == Script::Where::init) throw_as(script_.kind);
        return script_.init_result;
    }
    void run() override {
        script_.log.push_back(std::string("run") + (unit_testing ? " unit testing" : "") +
                              (unattended ? " unattended" : ""));
        if (script_.signal != 0) std::raise(script_.signal);
        if (script_.where == Script::Where::run) throw_as(script_.kind);
    }
    std::string script_stack_text() const override { return script_.script_stack; }

private:
    Script& script_;
    std::unique_ptr<ContextSettings> settings_;
};

class ProcessEntryTest : public ::testing::Test {
protected:
    ProcessEntryTest() { std::filesystem::current_path(work.path()); }
    ~ProcessEntryTest() override {
        std::filesystem::current_path(previous);
        unit_testing = false;
        data_directory.clear();
    }

    int entry(const std::vector<std::string>& arguments) {
        EntryHooks hooks;
        hooks.create_application = [this](Win32Window& window) {
            return std::make_unique<FakeApplication>(script, window);
        };
        hooks.write_renderer_settings = [this](const std::string& file) {
            script.log.push_back("write settings " + file);
            if (file == "unwritable") throw ErrorWithCStack("[Application] Cannot write unwritable");
        };
        return process_entry(arguments, exe.path().string() + "/torvan", hooks);
    }
    std::string crash_log() const { return read_file(work.path() / crash_log_file_name); }
    bool crash_log_exists() const { return std::filesystem::exists(work.path() / crash_log_file_name); }

    TempDir work;
    TempDir exe;
    TempDir locks;
    std::filesystem::path previous = std::filesystem::current_path();
    ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment instances{"TORVAN_INSTANCE_DIR", locks.path().c_str()};
    ScopedEnvironment environment{"EngineDataDirectory", nullptr};
    Script script;
};

TEST_F(ProcessEntryTest, InformationalOptionsOpenNoWindow) {
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string first_line;  // before the usage text: on standard error, and the usage with it
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {{"-u", "--help"}, exit_success, "", {}},
        {{"-x"}, exit_failure, "Unknown option: -x\n", {}},
        {{"demo/"}, exit_failure, "Unexpected argument \"demo/\" (the data folder is given as -d <dir>)\n", {}},
        {{"-d"}, exit_failure, "Missing argument for -d.\n", {}},
        {{"-u", "-c"}, exit_failure, "Missing argument for -c.\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        script.log.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(entry(c.arguments), c.code);
        std::ostringstream usage;
        print_usage(usage);
        const std::string error_output = testing::internal::GetCapturedStderr();
        const std::string output = testing::internal::GetCapturedStdout();
        // Help asked for is the output; a mistake is an error.
        EXPECT_EQ(c.code == exit_success ? output : error_output, c.first_line + usage.str());
        EXPECT_EQ(c.code == exit_success ? error_output : output, "");
        EXPECT_EQ(script.log, c.log);
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(entry({"-c", "settings.xml", "-h"}), exit_success);
    EXPECT_EQ(entry({"-c", "unwritable"}), exit_failure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Application] Cannot write unwritable\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(script.log, (std::vector<std::string>{"write settings settings.xml", "write settings unwritable"}));
    EXPECT_EQ(main_window, nullptr);

    testing::internal::CaptureStdout();
    EXPECT_EQ(entry({"--version"}), exit_success);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(application_version()) + "\n");
}

TEST_F(ProcessEntryTest, CleanQuitExitsWithZero) {
    const std::string data = "/d\xC3\xA4ta/demo";
    EXPECT_EQ(entry({"-u", "-d", data}), exit_success);
    EXPECT_EQ(script.log, (std::vector<std::string>{"create main window", "init " + data, "run unit testing",
                                                    "destroy shutting down"}));
    EXPECT_EQ(data_directory, data);
    EXPECT_EQ(main_window, nullptr);
    EXPECT_FALSE(crash_log_exists());
}

// Counts the boxes shown, and those that could end when asked to.
class RecordingBoxes final : public platform::DialogLayer {
public:
    std::unique_ptr<platform::NativeSplash> show_splash(std::span<const unsigned char>,
                                                        const std::string&) override {
        return nullptr;
    }
    bool show_message_box(const std::string& title, const std::string&, platform::NativeWindow*,
                          bool (*stop)() noexcept) override {
        ++shown;
        stoppable += stop != nullptr;
        titles += title + ";";
        return true;
    }
    bool show_error_window(const std::string& title, const std::string& text, platform::NativeWindow* owner,
                           bool (*stop)() noexcept) override {
        return show_message_box(title, text, owner, stop);
    }
    std::size_t shown = 0;
    std::size_t stoppable = 0;
    std::string titles;
};

// A wrapper tells a run that the user ended from one that ended on its own:
// the code a shell gives a program the signal ended, also when the run
// ended in an error meanwhile (then without a dialog).
TEST_F(ProcessEntryTest, ARunAskedToEndExitsAsTheSignalWouldHaveEndedIt) {
    struct Case {
        int signal;
        Script::Throw kind;
        std::vector<std::string> arguments;
        int code;
        std::size_t dialogs;
    };
    const Case cases[] = {
        {SIGINT, Script::Throw::nothing, {"-u"}, 130, 0},
        {SIGTERM, Script::Throw::nothing, {"-u"}, 143, 0},
        {SIGTERM, Script::Throw::engine_error, {}, 143, 0},
        // A closed terminal: as SIGTERM.
        {SIGHUP, Script::Throw::nothing, {"-u"}, 129, 0},
        {0, Script::Throw::nothing, {"-u"}, exit_success, 0},
        {0, Script::Throw::engine_error, {}, exit_failure, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        RecordingBoxes boxes;
        const test::ScopedLayer<platform::DialogLayer> layer(&platform::install_dialog_layer, &boxes);
        script.signal = c.signal;
        script.kind = c.kind;
        testing::internal::CaptureStderr();
        EXPECT_EQ(entry(c.arguments), c.code);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(boxes.shown, c.dialogs);
        // The box could end itself once asked to.
        EXPECT_EQ(boxes.stoppable, c.dialogs);
        EXPECT_FALSE(stop_signalled());
    }
}

TEST_F(ProcessEntryTest, FailedInitExitsNonZeroWithoutReport) {
    script.init_result = false;
    EXPECT_EQ(entry({"-u"}), exit_failure);
    EXPECT_EQ(script.log, (std::vector<std::string>{"create main window", "init " + exe.path().string() + "/",
                                                    "destroy shutting down"}));
    EXPECT_FALSE(crash_log_exists());
}

std::string where_the_log_went() {
    return "[Application] The crash report was appended to " +
           (std::filesystem::current_path() / crash_log_file_name).string() + "\n";
}

TEST_F(ProcessEntryTest, AnyExceptionWritesTheCrashLog) {
    struct Case {
        const char* name;
        Script::Throw kind;
        Script::Where where;
        std::string script_stack;
        std::string report;
        std::vector<std::string> log;
    };
    const std::string header = "Crash in application version: " + std::string(application_version()) + "\n\n";
    const std::vector<std::string> through_run{"create main window", "init /data", "run unit testing",
                                               "destroy shutting down after a crash"};
    const Case cases[] = {
        {"engine error in run", Script::Throw::engine_error, Script::Where::run, "main.tsf(4): update",
         header + "[Script] main.tsf(4): boom\n\nSCRIPT STACK\n\nmain.tsf(4): update\n", through_run},
        {"standard error in init",
         Script::Throw::standard_error,
         Script::Where::init,
         "",
         header + "vector index\n\n",
         {"create main window", "init /data", "destroy shutting down after a crash"}},
        {"other exception in run", Script::Throw::other, Script::Where::run, "main.tsf(9): render",
         header +
             "[Application] The run ended with an exception of unknown type\n\nSCRIPT STACK\n\nmain.tsf(9): "
             "render\n",
         through_run},
        {"error in the constructor",
         Script::Throw::engine_error,
         Script::Where::constructor,
         "ignored",
         header + "[Script] main.tsf(4): boom\n\n",
         {"create main window"}},
        // The system's reason, not where the engine noticed it.
        {"disk error in init",
         Script::Throw::disk_error,
         Script::Where::init,
         "",
         header + "Cannot open y\n\n",
         {"create main window", "init /data", "destroy shutting down after a crash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(work.path() / crash_log_file_name);
        script.log.clear();
        script.kind = c.kind;
        script.where = c.where;
        script.script_stack = c.script_stack;
        testing::internal::CaptureStderr();
        EXPECT_EQ(entry({"-u", "-d", "/data"}), exit_failure);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report + where_the_log_went());
        EXPECT_EQ(script.log, c.log);
        const std::string log = crash_log();
        ASSERT_GT(log.size(), c.report.size() + 4);
        EXPECT_EQ(log.substr(0, 72), std::string(70, '-') + "\n\n");
        EXPECT_EQ(log.substr(log.size() - c.report.size() - 4), "\n\n" + c.report + "\n\n");
    }
}

TEST_F(ProcessEntryTest, ASecondFailingRunAppendsToTheLog) {
    script.kind = Script::Throw::standard_error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(entry({"-u"}), exit_failure);
    EXPECT_EQ(entry({"-u"}), exit_failure);
    testing::internal::GetCapturedStderr();
    const std::string log = crash_log();
    const std::string dashes = std::string(70, '-') + "\n\n";
    const std::size_t second = log.find(dashes, 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log.find(dashes, second + 1), std::string::npos);
    EXPECT_EQ(log.substr(0, second).size(), log.size() - second);
}

// Without -u, the dialog would show, after the message and where the report
// went reached standard error (on SDL's dummy driver no box can show). "-q"
// and an unattended run show no dialog.
TEST_F(ProcessEntryTest, WhereTheCrashDialogGoes) {
    script.kind = Script::Throw::engine_error;
    const std::string report =
        "Crash in application version: " + std::string(application_version()) + "\n\n[Script] main.tsf(4): boom\n\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string context;
        std::string error_output;
        std::string run_line;
    };
    // Where no dialog shows, the message and the script's calls still reach
    // the terminal; every run says where the report went.
    script.script_stack = "\tdata\\main.tsf(9)\n";
    const std::string message = "[Script] main.tsf(4): boom\nSCRIPT STACK\n\tdata\\main.tsf(9)\n";
    const Case cases[] = {
        {{}, "", message + where_the_log_went(), "run"},
        {{"-q"}, "", message + where_the_log_went(), "run"},
        {{}, "<c><script mode='normal'/></c>", message + where_the_log_went(), "run"},
        {{}, "<c><script mode='lightmap_server'/></c>", message + where_the_log_went(), "run unattended"},
        {{}, "<c><script mode='lightmap_slave'/></c>", message + where_the_log_went(), "run unattended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        script.log.clear();
        script.context = c.context;
        testing::internal::CaptureStderr();
        EXPECT_EQ(entry(c.arguments), exit_failure);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error_output);
        ASSERT_EQ(script.log.size(), 4u);
        EXPECT_EQ(script.log[2], c.run_line);
    }
    EXPECT_NE(crash_log().find(report), std::string::npos);
}

// A data folder that is not there is a mistake of the command line, not a
// crash: the message alone, a plain box where a dialog would show, no
// report.
TEST_F(ProcessEntryTest, AMissingDataFolderIsAPlainError) {
    script.kind = Script::Throw::data_folder;
    script.where = Script::Where::init;
    for (const bool unit_testing_mode : {false, true}) {
        SCOPED_TRACE(unit_testing_mode);
        RecordingBoxes boxes;
        const test::ScopedLayer<platform::DialogLayer> layer(&platform::install_dialog_layer, &boxes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(entry(unit_testing_mode ? std::vector<std::string>{"-u"} : std::vector<std::string>{}),
                  exit_failure);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not load context.xml: no such folder\n");
        EXPECT_EQ(boxes.shown, unit_testing_mode ? 0u : 1u);
        EXPECT_EQ(boxes.titles, unit_testing_mode ? "" : "Torvan;");
        EXPECT_FALSE(crash_log_exists());
    }
}

TEST_F(ProcessEntryTest, ASecondInstanceIsRefused) {
    platform::InstanceLock first;
    ASSERT_TRUE(claim_single_instance(first, main_window_title));
    testing::internal::CaptureStderr();
    EXPECT_EQ(entry({"-u"}), exit_failure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Already started: Another instance of the application is already running, exiting...\n");
    EXPECT_TRUE(script.log.empty());
    EXPECT_FALSE(crash_log_exists());
    first.release();
    EXPECT_EQ(entry({"-u"}), exit_success);
}

}  // namespace
}  // namespace kvr
