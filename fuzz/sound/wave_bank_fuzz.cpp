// Any bytes as a wave bank file, read by a bank of the device's bank list
// through the virtual file system (once without a memory budget and once
// with one): the bank either reads the file or answers false and stays
// empty; every entry it keeps is found by its name, has a priority the
// file reader knows, and names no byte range before its file's start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sound/wave.h"
#include "utility/files/async_file_reader.h"
#include "xml/xml_parser.h"

#include "input_file_system.h"

namespace {

constexpr const char* file = "sound\\banks\\fuzz.xml";

struct MemoryFileSystem : fuzz::InputFileSystem {
    bool exists(const std::string& path) override { return path == file; }
};

kvr::AsyncFileReader& reader() {
    static kvr::AsyncFileReader* const instance = new kvr::AsyncFileReader;
    return *instance;
}

void read_bank(std::int64_t budget) {
    openal::WaveCache cache;
    cache.budget = budget;
    openal::WaveBankList list(cache, reader());
    openal::WaveBank& bank = list.add_bank();
    if (!bank.load("sound/banks/fuzz.xml")) {
        if (!bank.waves.empty()) std::abort();
        return;
    }
    for (const auto& [name, wave] : bank.waves) {
        if (bank.find_wave(name) != wave.get() || list.find_wave(name) != wave.get()) std::abort();
        if (wave->offset < 0) std::abort();
        if (wave->priority < 0 || wave->priority >= kvr::AsyncFileReader::priority_count) std::abort();
    }
    list.find_bank(bank.name);
    list.memory();
}

}  // namespace

namespace fuzz::wave_bank {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::set_xml_cache_writing(false);
    kvr::set_xml_rethrow(false);
    fuzz::mounted<MemoryFileSystem>().bytes.assign(reinterpret_cast<const char*>(data), size);
    read_bank(openal::WaveCache::no_budget);
    read_bank(1 << 20);
    return 0;
}

}  // namespace fuzz::wave_bank
