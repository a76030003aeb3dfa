#include "sound/wave.h"

#include <AL/al.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "script/interned_name.h"
#include "script/script_warning.h"
#include "sound/wav_format.h"
#include "utility/files/Archive.h"
#include "utility/files/async_file_reader.h"
#include "utility/files/path.h"
#include "utility/files/virtual_file_system.h"
#include "xml/data_mistakes.h"
#include "xml/xml_file_reader.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace openal {

using kvr::script::interned;

namespace {

// IMA ADPCM waves below this many data bytes stay as bytes until first use
// when the device keeps data.
constexpr std::int32_t deferred_ima4_limit = 524288;
// Kept bytes of IMA ADPCM buffers below this size.
constexpr std::int32_t kept_ima4_limit = 2097152;

// Written on the main thread before a request is made, read by the worker.
std::atomic<bool> defer_small_ima4{false};

// The wave of each live request, for the hand-over callback.
std::map<const kvr::AsyncReadRequest*, Wave*>& request_owners() {
    static std::map<const kvr::AsyncReadRequest*, Wave*> owners;
    return owners;
}

void after_read(kvr::AsyncReadResult& result) {
    const unsigned char* bytes = result.buffer.get();
    const auto available = static_cast<std::size_t>(result.size);
    if (defer_small_ima4.load()) {
        try {
            const WaveFormat format = read_wav_header(bytes, available, result.path);
            if (format.is_ima4() && format.data_size < deferred_ima4_limit) return;
        } catch (const WAVFileError&) {
        }
    }
    result.user_data = new WaveBuffer(create_buffer(bytes, available, result.path));
}

void release_buffer(void* user_data) {
    auto* made = static_cast<WaveBuffer*>(user_data);
    if (made == nullptr) return;
    if (made->buffer != 0) alDeleteBuffers(1, &made->buffer);
    delete made;
}

void handed_over(kvr::AsyncReadRequest& request, std::uint32_t) {
    if (request.user_data == nullptr) return;
    const auto owner = request_owners().find(&request);
    if (owner != request_owners().end()) owner->second->complete();
}

// A priority's name; any other word reads as "low", as it always did, and
// is said.
std::int32_t checked_priority(const kvr::XMLNode& element, kvr::script::idstring attribute,
                              kvr::script::idstring name) {
    static const char* const names[] = {"on_demand", "lowest", "lower",  "low",
                                        "medium",    "high",   "higher", "highest"};
    const std::int32_t priority = kvr::AsyncFileReader::priority_from_name(name);
    if (priority == 3 && name.text() != "low") {
        std::string words;
        for (const char* word : names) words += (words.empty() ? "" : ", ") + std::string(word);
        element.warn_unread(attribute, name.text(), "is none of " + words + "; it reads as low");
    }
    return priority;
}

}  // namespace

// --- Wave ------------------------------------------------------------------

Wave::Wave(WaveBank& owner, idstring wave_name, std::string file, std::int32_t first_byte, std::int32_t byte_count,
           std::int32_t read_priority)
    : bank(owner), name(wave_name), path(std::move(file)), offset(first_byte), size(byte_count),
      priority(read_priority) {}

Wave::~Wave() { unload(); }

WaveCache& Wave::cache() const { return bank.list.cache; }

void Wave::mark_dirty() const { bank.list.statistics_dirty = true; }

void Wave::delete_request() {
    if (!request) return;
    request_owners().erase(request.get());
    request.reset();
}

std::int64_t Wave::kept_bytes() const {
    if (!request || !request->done || request->failed || !request->buffer) return 0;
    return request->length;
}

std::int32_t Wave::buffer_bytes() const {
    if (buffer == 0) return 0;
    ALint bytes = 0;
    alGetBufferi(buffer, AL_SIZE, &bytes);
    return bytes;
}

void Wave::request_load() {
    if (loaded || requested || source != Source::buffer) return;
    requested = true;
    if (request) return;
    requested_at = kvr::script::calling_position();
    defer_small_ima4.store(cache().has_budget() && cache().keep_data);
    request = std::make_unique<kvr::AsyncReadRequest>(path, priority, offset, size, bank.list.reader);
    request->read_callback = &after_read;
    request->release_callback = &release_buffer;
    request->complete_callback = &handed_over;
    request_owners()[request.get()] = this;
}

bool Wave::ensure_loaded() {
    if (stream) {
        // Settled once the stream knows its format, or that it has none: a
        // file that cannot be read, or a header refused, is a stream
        // without blocks, said once.
        if (!loaded) {
            try {
                if (!stream->is_ready()) return false;
            } catch (const WAVFileError& refused) {
                fail(refused.what());
                loaded = true;
                return true;
            }
            format = stream->format();
            loaded = true;
        }
        return true;
    }
    if (loaded) {
        cache().touch(*this);
        return true;
    }
    request_load();
    if (!request) return false;
    request->prioritize();
    if (!request->done) return false;
    complete();
    return true;
}

std::string Wave::first_bytes_problem() const {
    kvr::VirtualFileSystem& files = kvr::VirtualFileSystem::instance();
    if (!files.exists(path)) return "[WAV] " + path + ": no such file";
    const std::string unreadable = "[WAV] " + path + ": cannot be read";
    Archive file;
    try {
        file = kvr::VirtualFileSystem::open_file(path, "r");
    } catch (const std::exception&) {
        return unreadable;
    }
    if (file.store() == nullptr || offset > file.size()) return unreadable;
    // Windows enough for any usual header, from chunk to chunk past the
    // bodies of long ones (a long first chunk hid the format); a header
    // that needs more looks or a larger window is left to the whole read.
    constexpr std::int64_t enough = 4096;
    constexpr std::int64_t largest_window = 65536;
    constexpr int most_looks = 64;
    const std::int64_t left =
        size >= 0 ? std::min<std::int64_t>(size, file.size() - offset) : file.size() - offset;
    std::vector<unsigned char> bytes;
    WavHeaderScan scan;
    std::int64_t seen_to = 0;
    try {
        std::int64_t window = 0;
        for (int look = 0; look < most_looks && !scan.done && window < left; ++look) {
            const std::int64_t wanted = std::min(left - window, std::max<std::int64_t>(
                                                                    enough, static_cast<std::int64_t>(scan.needed)));
            if (wanted > largest_window) break;
            bytes.resize(static_cast<std::size_t>(wanted));
            file.set_position(offset + window, 0);
            const std::size_t got =
                wanted > 0 ? file.checked_read(bytes.data(), static_cast<std::uint32_t>(wanted)) : 0;
            seen_to = window + static_cast<std::int64_t>(got);
            // A refusal is final: the walk refuses only what it has read
            // whole (a "fmt " chunk, the first bytes), whatever follows.
            scan.walk(bytes.data(), got, static_cast<std::uint64_t>(window), path);
            if (got == 0 || scan.position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                break;
            window = static_cast<std::int64_t>(scan.position);
        }
    } catch (const WAVFileError& refused) {
        return refused.what();
    } catch (const std::range_error&) {
        return unreadable;
    }
    // Every byte seen, or a chunk that ends past them: no header.
    if (!scan.done && (seen_to >= left || static_cast<std::int64_t>(scan.position) >= left))
        return "[WAV] " + path + ": Not enough WAV header data.";
    return {};
}

bool Wave::playable() {
    if (source == Source::synthesizer) return true;
    if (source == Source::stream) {
        // Settled: a stream without blocks stays one, said once.
        if (loaded) return error.empty();
        const std::string problem = first_bytes_problem();
        if (problem.empty()) return true;
        requested_at = kvr::script::calling_position();
        fail(problem);
        return false;
    }
    if (!loaded && request && request->done) complete();
    if (loaded) return buffer != 0;
    // Not read yet, or its read is under way: its first bytes tell now
    // whether it can play, so that the play that asks can answer 0.
    const std::string problem = first_bytes_problem();
    if (problem.empty()) return true;
    // A read under way would find the same; the next use looks again, so a
    // file mended meanwhile plays.
    delete_request();
    requested = false;
    requested_at = kvr::script::calling_position();
    fail(problem);
    mark_dirty();
    return false;
}

void Wave::take_buffer(WaveBuffer& made) {
    if (made.failed || made.buffer == 0) {
        fail(made.error.empty() ? "[WAV] " + path + ": OpenAL refused the data" : made.error);
        return;
    }
    buffer = made.buffer;
    made.buffer = 0;
    format = made.format;
    error.clear();
}

void Wave::fail(const std::string& text) {
    // A retry that fails alike says nothing new, also when it names the file
    // another way (the look at play names the virtual path, the reader the
    // file it opened): "[WAV] <file>: <reason>".
    const auto reason_of = [](std::string_view said) {
        const std::size_t colon = said.find(": ");
        return colon == std::string_view::npos ? said : said.substr(colon + 2);
    };
    const bool said_before = !error.empty() && reason_of(text) == reason_of(error);
    error = text;
    if (said_before) return;
    constexpr std::string_view prefix = "[WAV] ";
    const std::string_view shown =
        std::string_view(text).starts_with(prefix) ? std::string_view(text).substr(prefix.size()) : text;
    kvr::script::warn("WAV", shown, requested_at);
}

void Wave::complete() {
    if (loaded || !request || !request->done) return;
    mark_dirty();
    if (request->failed) {
        // Left empty, so that the next use reads again.
        delete_request();
        requested = false;
        fail("[WAV] " + path + ": " +
             (kvr::VirtualFileSystem::instance().exists(path) ? "cannot be read" : "no such file"));
        return;
    }
    loaded = true;
    if (auto* made = static_cast<WaveBuffer*>(request->user_data)) {
        take_buffer(*made);
    } else {
        if (!request->buffer || request->length <= 0) {
            delete_request();
            return;
        }
        WaveBuffer scratch =
            create_buffer(request->buffer.get(), static_cast<std::size_t>(request->length), path);
        take_buffer(scratch);
        if (scratch.failed) {
            delete_request();
            return;
        }
    }
    const std::int32_t bytes = buffer_bytes();
    if (cache().has_budget() && cache().keep_data && format.is_ima4() && bytes > 0 && bytes < kept_ima4_limit) {
        request->clear_user_data();
    } else {
        delete_request();
    }
    if (buffer != 0) cache().register_wave(*this, bytes);
}

void Wave::unload() {
    delete_request();
    requested = false;
    if (buffer != 0) {
        if (cache().release_users) cache().release_users(*this);
        const std::int32_t bytes = buffer_bytes();
        alDeleteBuffers(1, &buffer);
        buffer = 0;
        cache().forget(*this, bytes);
    }
    loaded = false;
    mark_dirty();
}

void Wave::drop_buffer() {
    if (buffer != 0) {
        const std::int32_t bytes = buffer_bytes();
        alDeleteBuffers(1, &buffer);
        buffer = 0;
        cache().forget(*this, bytes);
    }
    loaded = false;
    mark_dirty();
}

bool read_bank_document(kvr::XMLParser& document, const std::string& file, const char* kind) {
    std::string reason;
    if (kvr::XMLFileReader::try_load(document, file, &reason)) return true;
    if (reason == kvr::XMLFileReader::no_such_file) reason += kvr::did_you_mean_path(file);
    std::fprintf(stderr, "[Sound] Cannot read %s \"%s\": %s\n", kind, file.c_str(), reason.c_str());
    return false;
}

// --- WaveBank --------------------------------------------------------------

bool WaveBank::load(const std::string& file) {
    file_path = file;
    wave_places_.clear();
    kvr::XMLParser document;
    if (!read_bank_document(document, file, "wave bank")) return false;
    const kvr::XMLNode& root = document.root;
    const kvr::XMLReadCheck check("Sound");
    root.read_id(name, interned<"name">());
    // Every wave is read from the folder: a wrong one is said once here,
    // before each wave that is then missing says so as it is played.
    if (root.read_string(folder, interned<"dir">()) && !folder.empty() &&
        !kvr::data_path_is_there(folder, true)) {
        kvr::warn_data_value("Sound", root, interned<"dir">(),
                             "names no folder; the waves of the bank \"" + name.text() + "\" are not there" +
                                 kvr::did_you_mean_path(folder, true));
    }
    idstring priority_name;
    if (root.read_id(priority_name, interned<"default_file_priority">()))
        default_priority = checked_priority(root, interned<"default_file_priority">(), priority_name);
    read_waves(root);
    check.report(root);
    return true;
}

void WaveBank::read_waves(const kvr::XMLNode& parent) {
    for (auto child = parent.children_begin(kvr::XMLNode::element); child != parent.children_end(); ++child) {
        const kvr::XMLNode& element = **child;
        if (element.name_id() == interned<"group">()) {
            read_waves(element);
            continue;
        }
        if (element.name_id() != interned<"wave">()) continue;
        std::string file;
        element.read_string(file, interned<"file">());
        idstring wave_name;
        element.read_id(wave_name, interned<"name">());
        // Unnamed: the file's name without folder and extension.
        if (wave_name.empty()) wave_name = idstring(kvr::path_file_name(kvr::remove_extension(file)));
        std::string path = kvr::join_path(folder, file);
        std::int32_t first_byte = 0;
        std::int32_t byte_count = -1;
        std::string packed;
        if (element.read_string(packed, interned<"bank">())) {
            path = kvr::join_path(folder, packed);
            first_byte = 0;
            byte_count = 0;
            element.read_int(first_byte, interned<"offset">());
            element.read_int(byte_count, interned<"size">());
            // A range before the file's start names no bytes.
            if (first_byte < 0) {
                kvr::warn_data_value("Sound", element, interned<"offset">(),
                                     "is before the start of the file; the wave \"" + wave_name.text() +
                                         "\" is dropped");
                continue;
            }
        }
        // Only a wave that is kept replaces one of its name.
        if (const auto [first, fresh] = wave_places_.try_emplace(wave_name, element.location_text());
            !fresh) {
            kvr::warn_named_twice(
                "Sound", element,
                element.has_parameter_id(interned<"name">()) ? interned<"name">() : interned<"file">(),
                "wave \"" + wave_name.text() + "\" of the bank \"" + name.text() + "\"", first->second,
                "this later one replaces it");
            first->second = element.location_text();
        }
        std::int32_t read_priority = default_priority;
        idstring priority_name;
        if (element.read_id(priority_name, interned<"file_priority">()))
            read_priority = checked_priority(element, interned<"file_priority">(), priority_name);
        bool streamed = false;
        bool synthesized = false;
        element.read_bool(streamed, interned<"stream">());
        element.read_bool(synthesized, interned<"synth">());
        Wave& wave = add_wave(wave_name, path, first_byte, byte_count, read_priority);
        if (streamed) {
            wave.source = Wave::Source::stream;
            wave.stream = std::make_unique<FileStream>(wave.path, wave.offset, wave.priority, name.text(),
                                                       list.reader, wave.size);
        } else if (synthesized) {
            wave.source = Wave::Source::synthesizer;
            wave.stream = std::make_unique<Synthesizer>();
        }
    }
}

Wave& WaveBank::add_wave(idstring wave_name, const std::string& file, std::int32_t first_byte,
                         std::int32_t byte_count, std::int32_t read_priority) {
    if (list.cache.has_budget() && !list.cache.keep_data && read_priority <= Wave::default_priority) {
        read_priority = 0;
    }
    auto wave = std::make_unique<Wave>(*this, wave_name, file, first_byte, byte_count, read_priority);
    Wave& added = *wave;
    waves[wave_name] = std::move(wave);
    list.statistics_dirty = true;
    return added;
}

Wave* WaveBank::find_wave(idstring wave_name) const {
    const auto found = waves.find(wave_name);
    return found == waves.end() ? nullptr : found->second.get();
}

void WaveBank::request_all() {
    for (auto& [wave_name, wave] : waves) wave->request_load();
    loaded = true;
}

void WaveBank::unload_all() {
    for (auto& [wave_name, wave] : waves) wave->unload();
    loaded = false;
}

void WaveBank::mark_in_use() {
    if (updated && !loaded) request_all();
    in_use = true;
}

// --- WaveCache -------------------------------------------------------------

void WaveCache::register_wave(Wave& wave, std::int64_t bytes) {
    if (keep_data && wave.kept_bytes() == 0) return;
    if (const auto old = last_use.find(&wave); old != last_use.end()) lru.erase({old->second, &wave});
    last_use[&wave] = use_counter;
    lru.insert({use_counter, &wave});
    used += bytes;
}

void WaveCache::touch(Wave& wave) {
    const auto found = last_use.find(&wave);
    if (found == last_use.end()) return;
    lru.erase({found->second, &wave});
    found->second = use_counter;
    lru.insert({use_counter, &wave});
}

void WaveCache::forget(Wave& wave, std::int64_t bytes) {
    const auto found = last_use.find(&wave);
    if (found == last_use.end()) return;
    lru.erase({found->second, &wave});
    last_use.erase(found);
    used -= bytes;
}

void WaveCache::step() {
    ++use_counter;
    if (used <= budget || lru.empty()) return;
    Wave& oldest = *lru.begin()->second;
    if (in_use && in_use(oldest)) {
        touch(oldest);
    } else if (keep_data && oldest.kept_bytes() > 0) {
        oldest.drop_buffer();
    } else {
        oldest.unload();
    }
}

// --- WaveBankList ----------------------------------------------------------

void WaveBankList::load(const kvr::XMLNode& element) {
    clear();
    for (auto child = element.children_begin(kvr::XMLNode::element); child != element.children_end(); ++child) {
        if ((*child)->name_id() != interned<"wavebank">()) continue;
        std::string file;
        (*child)->read_string(file, interned<"path">());
        WaveBank& added = add_bank();
        added.load(file);
        // Lookups by the bank's name find the first.
        for (const auto& bank : banks) {
            if (bank.get() == &added || added.name.empty() || bank->name != added.name) continue;
            kvr::warn_data_value("Sound", **child, interned<"path">(),
                                 "holds a second wave bank named \"" + added.name.text() +
                                     "\" (the first in " + bank->file_path + "); its name finds the first");
            break;
        }
    }
}

WaveBank& WaveBankList::add_bank() {
    banks.push_back(std::make_unique<WaveBank>(*this));
    statistics_dirty = true;
    return *banks.back();
}

void WaveBankList::commit() {
    for (auto& bank : banks) {
        if (bank->in_use && !bank->loaded) {
            bank->request_all();
        } else if (!bank->in_use && bank->loaded) {
            bank->unload_all();
        }
        bank->updated = true;
    }
}

void WaveBankList::clear_marks() {
    for (auto& bank : banks) {
        bank->in_use = false;
        bank->updated = false;
    }
}

std::pair<std::int64_t, std::int64_t> WaveBankList::memory() {
    if (statistics_dirty) {
        buffer_bytes = 0;
        stream_bytes = 0;
        for (const auto& bank : banks) {
            for (const auto& [wave_name, wave] : bank->waves) {
                buffer_bytes += wave->buffer_bytes() + wave->kept_bytes();
                if (wave->stream) stream_bytes += wave->stream->memory();
            }
        }
        statistics_dirty = false;
    }
    return {buffer_bytes, stream_bytes};
}

WaveBank* WaveBankList::find_bank(idstring bank_name) const {
    for (const auto& bank : banks) {
        if (bank->name == bank_name) return bank.get();
    }
    return nullptr;
}

Wave* WaveBankList::find_wave(idstring wave_name) const {
    for (const auto& bank : banks) {
        if (Wave* wave = bank->find_wave(wave_name)) return wave;
    }
    return nullptr;
}

}  // namespace openal
