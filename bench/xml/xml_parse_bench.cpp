// Text parse throughput of a generated level file (about 2.5 MB) against
// pugixml on the same bytes, and loading the same document from its binary
// cache, in the same run. Every run counts the text's bytes, so compare the
// bytes_per_second (documents per second) of the runs; the cache's load and
// pugixml's parse also run in turns in one benchmark, which prints their
// ratio.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "generated_level.h"
#include "support/paired.h"
#include "utility/files/Archive.h"
#include "xml/xml_parser.h"

namespace {

const std::string& level() {
    static const std::string text = kvr::bench::generate_level(7000);
    return text;
}

void BM_TorvanParse(benchmark::State& state) {
    const std::string& text = level();
    for (auto _ : state) {
        kvr::XMLParser document;
        if (!document.parse_memory(text)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.root.num_children());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_TorvanParse)->Unit(benchmark::kMillisecond);

// in_place 0: load_buffer, as loaders call it; it copies the text into a
// fresh block each time, whose first touch costs page faults. in_place 1:
// the copy goes into a block kept across iterations (the copy stays in the
// timing) and is parsed in place.
void BM_PugixmlParse(benchmark::State& state) {
    const std::string& text = level();
    const bool in_place = state.range(0) != 0;
    std::vector<char> buffer(text.size());
    for (auto _ : state) {
        pugi::xml_document document;
        pugi::xml_parse_result result;
        if (in_place) {
            std::memcpy(buffer.data(), text.data(), text.size());
            result = document.load_buffer_inplace(buffer.data(), buffer.size());
        } else {
            result = document.load_buffer(text.data(), text.size());
        }
        if (!result) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.first_child());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PugixmlParse)->ArgName("in_place")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The document read back from its cache (held in memory, as the text is).
void BM_TorvanCacheLoad(benchmark::State& state) {
    const std::string& text = level();
    kvr::XMLParser parsed;
    if (!parsed.parse_memory(text)) state.SkipWithError("parse failed");
    Archive written("level.xml.bin", new kvr::MemoryDataStore, 0, 0, true);
    parsed.write_cache(written);
    std::string cache(static_cast<std::size_t>(written.size()), '\0');
    written.set_position(0, 0);
    written.checked_read(cache.data(), static_cast<std::uint32_t>(cache.size()));
    for (auto _ : state) {
        kvr::XMLParser document;
        document.set_file_name("level.xml");
        Archive archive("level.xml.bin", new kvr::ConstMemoryDataStore(cache.data(), cache.size()), 0,
                        static_cast<std::int64_t>(cache.size()), false);
        if (!document.read_cache(archive)) state.SkipWithError("cache read failed");
        benchmark::DoNotOptimize(document.root.num_children());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["cache_MB"] = static_cast<double>(cache.size()) / 1e6;
}
BENCHMARK(BM_TorvanCacheLoad)->Unit(benchmark::kMillisecond);

// Loading from the cache and pugixml's parse of the text (load_buffer) in
// turns, so that load from the rest of the machine falls on both alike:
// each one's time and their ratio (the cache's over pugixml's) in one run.
void BM_CacheLoadAgainstPugixml(benchmark::State& state) {
    const std::string& text = level();
    kvr::XMLParser parsed;
    if (!parsed.parse_memory(text)) state.SkipWithError("parse failed");
    Archive written("level.xml.bin", new kvr::MemoryDataStore, 0, 0, true);
    parsed.write_cache(written);
    std::string cache(static_cast<std::size_t>(written.size()), '\0');
    written.set_position(0, 0);
    written.checked_read(cache.data(), static_cast<std::uint32_t>(cache.size()));
    kvr::bench::time_alternately(
        state, 1,
        [&] {
            kvr::XMLParser document;
            document.set_file_name("level.xml");
            Archive archive("level.xml.bin", new kvr::ConstMemoryDataStore(cache.data(), cache.size()), 0,
                            static_cast<std::int64_t>(cache.size()), false);
            if (!document.read_cache(archive)) state.SkipWithError("cache read failed");
            benchmark::DoNotOptimize(document.root.num_children());
        },
        [&] {
            pugi::xml_document document;
            if (!document.load_buffer(text.data(), text.size())) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(document.first_child());
        });
}
BENCHMARK(BM_CacheLoadAgainstPugixml)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
