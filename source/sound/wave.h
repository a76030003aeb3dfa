// Wave entries, wave banks and the wave cache.
//
// A Wave is one entry of a wave bank: WAV data in a file of its own or a
// byte range of a bank file. Loading reads the bytes through the
// asynchronous file reader, whose worker thread parses the header and makes
// the OpenAL buffer; the main thread takes the buffer over when the reader
// hands the request back. The WaveCache keeps the buffers it tracks under a
// byte budget by dropping the least recently used one per device update,
// never one that a playing instance uses. A WaveBankList holds the device's
// banks in settings order and loads and releases whole banks around level
// loads.
//
// Ownership: the list owns its banks, a bank its waves, a wave its read
// request and its OpenAL buffer. The cache and the list outlive the waves'
// requests (the device deletes the banks first).
//
// A wave bank file that cannot be read leaves an empty bank and one line on
// standard error ("[Sound] Cannot read wave bank <path>..."). A wave whose
// read fails is left empty (not loaded, nothing requested), so
// its next use reads again; a wave whose data is refused (bad header, data
// cut short) or whose buffer OpenAL refused is loaded without a buffer, and
// `error` tells why; each new reason is also printed once on standard error
// ("[WAV] <script>(<line>): <path>: <reason>", naming the script line that
// asked for the wave). Nothing here throws.
//
// Threads: everything but the read callback runs on the main thread; the
// read callback runs on the reader's worker and touches only its result.
// OpenAL is called from both (OpenAL Soft's calls are thread-safe).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sound/stream.h"
#include "sound/wav_format.h"
#include "utility/text/idstring.h"

namespace kvr {
class AsyncReadRequest;
class AsyncFileReader;
class XMLNode;
class XMLParser;
}  // namespace kvr

namespace openal {

using kvr::script::idstring;

class WaveBank;
class WaveBankList;
class WaveCache;

class Wave {
public:
    static constexpr std::int32_t default_priority = 3;

    // Where the samples come from: one buffer read whole, or a stream of
    // their own (streamed file data or the synthesizer), which is never
    // requested here.
    enum class Source : std::uint8_t { buffer, stream, synthesizer };

    Wave(WaveBank& bank, idstring name, std::string path, std::int32_t offset, std::int32_t size,
         std::int32_t priority);
    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;
    ~Wave();

    // Starts the read unless loaded or requested.
    void request_load();
    // True once the wave is settled for this use: loaded (with a buffer, or
    // without one when its data was refused), or its read failed (the entry
    // is then left empty for the next use). Hurries the read otherwise.
    bool ensure_loaded();
    // Whether a new instance can play it: false for a wave loaded without a
    // buffer (its data was refused), and for a streamed wave whose stream
    // found no data or whose file's first bytes (looked at as below) cannot
    // play; true for a synthesized one. For a buffer wave not yet loaded (its
    // read not made, or under way) the file's first bytes are looked at now:
    // a file that is not there or does not open, or a header that is
    // refused, makes it unplayable, said as the read would (once, with the
    // calling script's line); a read under way is dropped, and the next use
    // looks again. A header longer than the look is left to the whole read.
    bool playable();
    // Takes the read's result over (main thread).
    void complete();
    // Back to not requested; the buffer and the bytes go.
    void unload();
    // The buffer goes; kept bytes stay to rebuild it without reading.
    void drop_buffer();
    bool is_stereo() const { return format.is_stereo(); }
    float duration() const { return format.duration(); }
    // The bytes a finished request holds.
    std::int64_t kept_bytes() const;
    // OpenAL's size of the buffer; 0 without one.
    std::int32_t buffer_bytes() const;

    WaveBank& bank;
    idstring name;
    std::string path;
    std::int32_t offset;
    std::int32_t size;
    bool loaded = false;
    WaveFormat format;
    std::uint32_t buffer = 0;
    std::int32_t priority;
    Source source = Source::buffer;
    bool requested = false;
    std::unique_ptr<kvr::AsyncReadRequest> request;
    // Why the last load gave no buffer; empty otherwise.
    std::string error;
    // The script position that asked for the read, for its warning.
    std::string requested_at;
    // The blocks of a streamed or synthesized wave; none for a buffer.
    std::unique_ptr<Stream> stream;

private:
    WaveCache& cache() const;
    void mark_dirty() const;
    void delete_request();
    void take_buffer(WaveBuffer& made);
    // Sets `error` ("[WAV] <path>: <reason>") and prints it when its reason
    // is new.
    void fail(const std::string& text);
    // Why the file's first bytes cannot play ("[WAV] <path>: <reason>");
    // empty when they can, or when the look is too short to tell.
    std::string first_bytes_problem() const;
};

// Reads a bank file ("sound bank", "wave bank" in the message); a file that
// cannot be read is reported and leaves its bank empty, and the others play on.
bool read_bank_document(kvr::XMLParser& document, const std::string& file, const char* kind);

class WaveBank {
public:
    explicit WaveBank(WaveBankList& owner) : list(owner) {}
    WaveBank(const WaveBank&) = delete;
    WaveBank& operator=(const WaveBank&) = delete;

    // Reads the wave bank file; false when it cannot be read (the bank then
    // stays empty).
    bool load(const std::string& file);
    // An entry; a name that is already there is replaced.
    Wave& add_wave(idstring wave_name, const std::string& file, std::int32_t offset, std::int32_t byte_size,
                   std::int32_t read_priority);
    Wave* find_wave(idstring wave_name) const;
    void request_all();
    void unload_all();
    // A sound bank that uses this bank was preloaded.
    void mark_in_use();

    WaveBankList& list;
    idstring name;
    std::string file_path;
    std::string folder;
    std::int32_t default_priority = Wave::default_priority;
    std::map<idstring, std::unique_ptr<Wave>> waves;
    bool in_use = false;
    bool loaded = false;
    bool updated = false;

private:
    void read_waves(const kvr::XMLNode& parent);
    // Where each wave was named, while the bank is read.
    std::map<idstring, std::string> wave_places_;
};

class WaveCache {
public:
    static constexpr std::int64_t no_budget = 2147483647;

    bool has_budget() const { return budget != no_budget; }
    void register_wave(Wave& wave, std::int64_t bytes);
    void touch(Wave& wave);
    void forget(Wave& wave, std::int64_t bytes);
    // Once per device update: drops at most one least recently used wave
    // that no playing instance uses while more than the budget is held.
    void step();
    bool tracks(const Wave& wave) const { return last_use.count(&wave) != 0; }

    std::int64_t budget = no_budget;
    std::int64_t used = 0;
    std::uint32_t use_counter = 0;
    // Keep the bytes of small IMA ADPCM waves to rebuild their buffers.
    bool keep_data = false;
    std::map<const Wave*, std::uint32_t> last_use;
    std::set<std::pair<std::uint32_t, Wave*>> lru;
    // Whether a playing instance uses the wave; the device answers.
    std::function<bool(const Wave&)> in_use;
    // Stops the instances that use the wave, before its buffer goes (a
    // source's buffer cannot be deleted); the device does it.
    std::function<void(const Wave&)> release_users;
};

class WaveBankList {
public:
    WaveBankList(WaveCache& wave_cache, kvr::AsyncFileReader& wave_reader) : cache(wave_cache), reader(wave_reader) {}
    WaveBankList(const WaveBankList&) = delete;
    WaveBankList& operator=(const WaveBankList&) = delete;

    // The settings' "wavebanks" element: replaces every bank by those its
    // "wavebank" children name, read or not.
    void load(const kvr::XMLNode& element);
    WaveBank& add_bank();
    // The level has loaded: loads the banks in use, releases the others.
    void commit();
    void clear_marks();
    // (buffer bytes, stream bytes), recounted after a change.
    std::pair<std::int64_t, std::int64_t> memory();
    WaveBank* find_bank(idstring name) const;
    Wave* find_wave(idstring name) const;
    // Deletes every bank.
    void clear() { banks.clear(); }

    WaveCache& cache;
    kvr::AsyncFileReader& reader;
    std::vector<std::unique_ptr<WaveBank>> banks;
    bool statistics_dirty = true;
    std::int64_t buffer_bytes = 0;
    std::int64_t stream_bytes = 0;
};

}  // namespace openal
