// Loading scripts: compiling a generated script of 20,000 lines against Lua
// 5.4 parsing the same functions (in process with luaL_loadbuffer, and as
// the `luac5.4 -p` command, process start included), and reading the
// compiled file against compiling the source, both through the run-time
// environment from a disk folder.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "script/language/script_rte.h"
#include "utility/files/virtual_file_system.h"

namespace kvr::script {
namespace {

constexpr int generated_functions = 4000;  // five lines each

std::string generated_script() {
    std::string text;
    for (int i = 0; i < generated_functions; ++i) {
        const std::string n = std::to_string(i);
        text += "f" + n + "(a, b) {\n    object x := a * 2 + b - " + n + ";\n    if (x > 10) { x := x - 1; }\n";
        text += "    return x + \"" + n + "\".size;\n}\n";
    }
    return text;
}

std::string generated_lua() {
    std::string text;
    for (int i = 0; i < generated_functions; ++i) {
        const std::string n = std::to_string(i);
        text += "function f" + n + "(a, b)\n    local x = a * 2 + b - " + n + "\n    if x > 10 then x = x - 1 end\n";
        text += "    return x + #\"" + n + "\"\nend\n";
    }
    return text;
}

// A data folder under the temporary folder with the generated script as
// "src.tsf" (source only) and "bin.tsf" with a current "bin.txe", mounted
// through a virtual file system with an environment in mode 0.
class LoadingFixture {
public:
    LoadingFixture() {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() / ("torvan-bench-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
        const std::string source = generated_script();
        std::ofstream(folder_ / "src.tsf") << source;
        std::ofstream(folder_ / "bin.tsf") << source;
        std::ofstream(folder_ / "gen.lua") << generated_lua();
        files_ = std::make_unique<VirtualFileSystem>();
        files_->mount_disk("/", folder_.string());
        {
            ScriptRTE writer("lib", 2);
            writer.compile_or_load("bin");
        }
        std::filesystem::last_write_time(folder_ / "bin.tsf",
                                         std::filesystem::last_write_time(folder_ / "bin.txe") - std::chrono::hours(1));
        environment_ = std::make_unique<ScriptRTE>("lib", 0);
    }
    ~LoadingFixture() {
        environment_.reset();
        files_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Loads the script and unloads it again, so that the next round reads
    // the files anew.
    void load(const char* name) {
        const std::int32_t program = environment_->compile_or_load(name);
        environment_->add_program_ref(program);
        environment_->release_program(program);
    }
    std::string lua_path() const { return (folder_ / "gen.lua").string(); }

private:
    std::filesystem::path folder_;
    std::unique_ptr<VirtualFileSystem> files_;
    std::unique_ptr<ScriptRTE> environment_;
};

void BM_CompileGeneratedScript(benchmark::State& state) {
    LoadingFixture fixture;
    for (auto _ : state) fixture.load("src");
    state.SetLabel("20,000 lines from disk");
}
BENCHMARK(BM_CompileGeneratedScript)->Unit(benchmark::kMillisecond);

void BM_LoadCompiledScript(benchmark::State& state) {
    LoadingFixture fixture;
    for (auto _ : state) fixture.load("bin");
    state.SetLabel("its .txe, checked");
}
BENCHMARK(BM_LoadCompiledScript)->Unit(benchmark::kMillisecond);

void BM_LuaParseGenerated(benchmark::State& state) {
    const std::string source = generated_lua();
    lua_State* lua = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadbuffer(lua, source.data(), source.size(), "gen") != LUA_OK)
            throw std::runtime_error(lua_tostring(lua, -1));
        lua_pop(lua, 1);
    }
    lua_close(lua);
    state.SetLabel("luaL_loadbuffer, in process");
}
BENCHMARK(BM_LuaParseGenerated)->Unit(benchmark::kMillisecond);

void BM_LuacParseGenerated(benchmark::State& state) {
    LoadingFixture fixture;
    const std::string command = "luac5.4 -p " + fixture.lua_path();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("luac5.4 failed (the lua5.4 package)");
            break;
        }
    }
    state.SetLabel("luac5.4 -p, process start included");
}
BENCHMARK(BM_LuacParseGenerated)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvr::script
