// torvan-script FILE.tsf [function]
//
// Compiles one script and runs one of its functions with the global script
// libraries bound, the way the application runs its scripts. The file's
// folder is mounted as the root of the virtual file system; the folder
// "lib" beside the file is the library folder where imports are looked up.
// The script is always compiled, and its compiled file (with line table) is
// written beside it, as are those of the scripts it imports. XML files that
// the script parses get their binary caches, as in the application.
//
// Prints the function's result (default function: "main") and exits 0. On
// an error (also a function the script does not have) prints the message
// and the script stack to standard error and exits 1; wrong usage or a
// missing file exits 2. Ctrl-C (or SIGTERM) stops the script at its next
// loop or call, with the message and the stack, and exits 130; a second one
// ends the tool at once.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/system/install_system.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/language/script_rte.h"
#include "script/language/script_vm.h"
#include "script/library_helper.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "stand_alone_libraries.h"
#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/system_process.h"
#include "utility/text/elide_lines.h"
#include "xml/xml_parser.h"

namespace {

using namespace kvr;
using namespace kvr::script;

// The global libraries of the libraries the tool links (the engine's
// start-up up to XML), under the names the application gives them.
struct Globals {
    GlobalLibraries libraries;
    CombinedLibrary global;

    Globals() {
        tools::offer_stand_alone_libraries(libraries);
        libraries.register_all(global);
    }
};

int run(const std::filesystem::path& file, const std::string& function) {
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    VirtualFileSystem files;
    files.mount_disk("/", folder.string());
    // As the application's default context: XML files get their binary caches.
    set_xml_cache_writing(true);
    Globals globals;
    // Mode 4: always compile, save with the line table.
    ScriptRTE environment("lib", 4);
    environment.set_root_library(&globals.global);
    // Native members' warnings name the script line that called them, as
    // in the engine.
    ScriptPosition& position = Registry::instance().handlers<ScriptPosition>();
    position.calling = [] {
        const ScriptRTE* const runtime = ScriptRTE::instance();
        return runtime != nullptr ? runtime->calling_position() : std::string();
    };

    ScriptRTE::LoadedScript* script = nullptr;
    try {
        script = environment.load_script(file.stem().string(), nullptr);
        if (!script->machine().has_function(idstring(function))) {
            std::fprintf(stderr, "torvan-script: no function '%s' in %s\n", function.c_str(),
                         file.filename().string().c_str());
            environment.release_script(script);
            return 1;
        }
        const ScriptValue result = script->call(idstring(function));
        std::printf("%s\n", result.to_string().c_str());
        environment.release_script(script);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", kvr::error_text(error).c_str());
        const std::string stack = elide_lines(environment.script_stack_text(), 10, 10, "frames");
        if (!stack.empty()) std::fprintf(stderr, "SCRIPT STACK\n%s", stack.c_str());
        environment.release_script(script);
        return stop_requested() ? 130 : 1;
    }
}

// The user's Ctrl-C stops the script where it is, as in the engine.
class StopSignals {
public:
    StopSignals() {
        clear_stop_request();
        platform::watch_stop_signals(&request_stop);
    }
    ~StopSignals() { platform::watch_stop_signals(nullptr); }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

}  // namespace

constexpr const char* usage =
    "usage: torvan-script FILE.tsf [function]\n"
    "Compiles FILE.tsf (with the scripts it imports from lib/ beside it), runs\n"
    "its function (default: main) and prints the result.\n";

int main(int argc, char** argv) {
    kvr::platform::install_system();
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::filesystem::path file(argv[1]);
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) {
        std::fprintf(stderr, "torvan-script: no such file: %s\n", argv[1]);
        return 2;
    }
    if (file.extension() != ".tsf" || !std::filesystem::is_regular_file(file, ignored)) {
        std::fprintf(stderr, "torvan-script: %s is no script source file (.tsf)\n%s", argv[1], usage);
        return 2;
    }
    const StopSignals stop_signals;
    try {
        const int code = run(file, argc == 3 ? argv[2] : "main");
        // The end of the run is a safe point: what the scripts retired is freed.
        kvr::script::safe_point();
        return code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torvan-script: %s\n", kvr::error_text(error).c_str());
        return 1;
    }
}
