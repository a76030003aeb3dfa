// Reading a file front to back in 512-byte pieces, as the bundle reader does:
// through the cached read-ahead store and through plain positioned reads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "utility/files/cached_file_data_store.h"

namespace {

constexpr std::uint64_t file_size = 16 * 1024 * 1024;
constexpr std::uint32_t piece = 512;

const std::string& bench_file() {
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() /
                          ("torvan-bench-" + std::to_string(std::random_device{}()) + ".bin");
        std::string bytes(file_size, '\0');
        std::mt19937 random(1);
        for (char& byte : bytes) byte = static_cast<char>(random());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::atexit([] { std::filesystem::remove(std::filesystem::path(bench_file())); });
        return file.string();
    }();
    return path;
}

template <class Store>
void read_front_to_back(benchmark::State& state, Store& store) {
    char buffer[piece];
    for (std::uint64_t position = 0; position < file_size; position += piece) {
        benchmark::DoNotOptimize(store.read(position, buffer, piece));
    }
    state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(file_size));
}

void BM_CachedStoreSequential(benchmark::State& state) {
    for (auto _ : state) {
        kvr::CachedFileDataStore store(bench_file(), 192, 64);
        read_front_to_back(state, store);
    }
}
BENCHMARK(BM_CachedStoreSequential)->Unit(benchmark::kMillisecond);

void BM_FileStoreSequential(benchmark::State& state) {
    for (auto _ : state) {
        kvr::FileDataStore store(bench_file(), kvr::FileCreation::open_existing, kvr::file_read);
        read_front_to_back(state, store);
    }
}
BENCHMARK(BM_FileStoreSequential)->Unit(benchmark::kMillisecond);

}  // namespace
