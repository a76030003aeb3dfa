// A generated 5 MB level loaded whole from a file on disk, as a user waits
// for it: through load_file from the text (without writing its cache, and
// writing it), and from its binary cache, each in turns with pugixml
// loading the same text from the same disk into a buffer kept across loads
// and its blocks kept (its memory kept, as ours is pooled) and parsing the
// text in place. Each
// benchmark prints both sides' CPU time a load (ours_us, peer_us) and their
// ratio, ours over pugixml's. Run it pinned to one core:
//
//     taskset -c 5 build/release/bench/xml_file_load_bench
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "generated_level.h"
#include "support/paired.h"
#include "utility/files/virtual_file_system.h"
#include "xml/xml_parser.h"

namespace {

namespace fs = std::filesystem;

// The level's folder, mounted as the global file system while the program
// runs, and removed at its end.
struct LevelFolder {
    fs::path folder = fs::temp_directory_path() /
                      ("xml_file_load_bench." +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::path text = folder / "level.xml";
    fs::path cache = folder / "level.xml.bin";
    kvr::VirtualFileSystem files;

    LevelFolder() {
        fs::create_directories(folder);
        std::ofstream(text, std::ios::binary) << kvr::bench::generate_level(14000);
        files.mount_disk("/", folder.string());
    }
    ~LevelFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

LevelFolder& level() {
    static LevelFolder folder;
    return folder;
}

// A load from the text, or from the cache when `from_cache`.
void load_ours(benchmark::State& state, bool from_cache) {
    kvr::XMLParser document;
    if (!document.load_file("level.xml")) state.SkipWithError("load failed");
    if (document.from_cache() != from_cache) state.SkipWithError("loaded from the other source");
    benchmark::DoNotOptimize(document.root.num_children());
}

// pugixml's memory kept across loads, as our pool keeps ours: freed blocks
// wait in lists by size for the next load instead of going back to malloc
// (whose trimming would hand the pages back to the system, to be faulted in
// again). Each block carries its size before it.
struct KeptBlocks {
    static constexpr std::size_t header = alignof(std::max_align_t);
    std::map<std::size_t, std::vector<void*>> free;

    static void* allocate(std::size_t size) {
        std::vector<void*>& kept = blocks().free[size];
        if (!kept.empty()) {
            void* block = kept.back();
            kept.pop_back();
            return static_cast<char*>(block) + header;
        }
        void* block = std::malloc(size + header);
        if (block == nullptr) return nullptr;
        *static_cast<std::size_t*>(block) = size;
        return static_cast<char*>(block) + header;
    }
    static void deallocate(void* pointer) {
        void* block = static_cast<char*>(pointer) - header;
        blocks().free[*static_cast<std::size_t*>(block)].push_back(block);
    }
    static KeptBlocks& blocks() {
        static KeptBlocks kept;
        return kept;
    }
};

// pugixml reading the file into the kept buffer and parsing it there.
struct PugixmlLoad {
    PugixmlLoad() { pugi::set_memory_management_functions(&KeptBlocks::allocate, &KeptBlocks::deallocate); }

    std::vector<char> buffer;

    void operator()(benchmark::State& state) {
        std::FILE* file = std::fopen(level().text.c_str(), "rb");
        if (file == nullptr) {
            state.SkipWithError("open failed");
            return;
        }
        std::fseek(file, 0, SEEK_END);
        buffer.resize(static_cast<std::size_t>(std::ftell(file)));
        std::fseek(file, 0, SEEK_SET);
        const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
        std::fclose(file);
        pugi::xml_document document;
        if (read != buffer.size() || !document.load_buffer_inplace(buffer.data(), buffer.size()))
            state.SkipWithError("pugixml load failed");
        benchmark::DoNotOptimize(document.first_child());
    }
};

void BM_FromTextAgainstPugixml(benchmark::State& state) {
    LevelFolder& folder = level();
    const kvr::ScopedFlagRestore restore(kvr::xml_cache_writing_enabled(), &kvr::set_xml_cache_writing);
    kvr::set_xml_cache_writing(false);
    fs::remove(folder.cache);
    PugixmlLoad pugixml;
    kvr::bench::time_alternately(
        state, 1, [&] { load_ours(state, false); }, [&] { pugixml(state); });
}
BENCHMARK(BM_FromTextAgainstPugixml)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The cache removed before each load (inside the timing: a file's removal,
// small beside the load), so that every load parses and writes it.
void BM_FromTextWritingCacheAgainstPugixml(benchmark::State& state) {
    LevelFolder& folder = level();
    const kvr::ScopedFlagRestore restore(kvr::xml_cache_writing_enabled(), &kvr::set_xml_cache_writing);
    kvr::set_xml_cache_writing(true);
    PugixmlLoad pugixml;
    kvr::bench::time_alternately(
        state, 1,
        [&] {
            fs::remove(folder.cache);
            load_ours(state, false);
        },
        [&] { pugixml(state); });
    if (!fs::exists(folder.cache)) state.SkipWithError("no cache written");
}
BENCHMARK(BM_FromTextWritingCacheAgainstPugixml)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FromCacheAgainstPugixml(benchmark::State& state) {
    LevelFolder& folder = level();
    const kvr::ScopedFlagRestore restore(kvr::xml_cache_writing_enabled(), &kvr::set_xml_cache_writing);
    kvr::set_xml_cache_writing(true);
    fs::remove(folder.cache);
    load_ours(state, false);
    if (!fs::exists(folder.cache)) state.SkipWithError("no cache written");
    PugixmlLoad pugixml;
    kvr::bench::time_alternately(
        state, 1, [&] { load_ours(state, true); }, [&] { pugixml(state); });
}
BENCHMARK(BM_FromCacheAgainstPugixml)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
