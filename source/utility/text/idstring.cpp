#include "utility/text/idstring.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "utility/memory/page_allocator.h"
#include "utility/memory/pool_range.h"
#include "utility/system/error.h"
#include "utility/text/text_hash.h"

namespace kvr::script {

namespace {

// Start-up interns several thousand names; the first chunk holds them all.
// Chunks are raw storage: a slot becomes a string when its id is handed out.
// The first chunk is reserved address space whose pages are committed as ids
// reach them, so an empty program neither constructs 170,000 strings nor
// clears 5 MB for them (either was most of its run time).
constexpr std::int32_t first_chunk_size = 170'000;
constexpr std::int32_t chunk_size = 10'000;
constexpr std::size_t max_chunks = 4096;
constexpr std::int32_t initial_bucket_count = 1'000;
constexpr std::int32_t empty_bucket = -1;

}  // namespace

struct idstring_table::State {
    // An id and its text's hash: a probe compares texts only on equal
    // hashes, so it reads the text of the one id it finds, not of every id
    // it passes.
    struct Bucket {
        std::int32_t id = empty_bucket;
        std::uint32_t hash = 0;
    };

    std::mutex lock;
    std::atomic<std::int32_t> count{0};
    std::int32_t capacity = 0;
    std::int32_t occupied = 0;
    std::vector<Bucket> buckets;
    // Texts never move once stored, so readers need no lock. Slots at and
    // above `count` are raw memory.
    std::array<std::atomic<interned_text*>, max_chunks> chunks{};
    // The first chunk's range; empty when the system refused it and the
    // chunk was allocated whole.
    PoolRange first_chunk;

    static interned_text* new_chunk(std::int32_t slots) {
        return static_cast<interned_text*>(
            ::operator new(sizeof(interned_text) * static_cast<std::size_t>(slots)));
    }

    interned_text* make_first_chunk() {
#if TORVAN_SYSTEM_HEAP
        // On the C heap, where the leak checker looks for the strings' owners.
        return new_chunk(first_chunk_size);
#else
        // Whole pages: the range keeps only those.
        const std::size_t bytes =
            (sizeof(interned_text) * first_chunk_size + PoolRange::page_size - 1) & ~(PoolRange::page_size - 1);
        if (!first_chunk.reserve(system_page_allocator(), bytes)) {
            return new_chunk(first_chunk_size);
        }
        return reinterpret_cast<interned_text*>(first_chunk.base);
#endif
    }

    // Commits the pages of the first chunk up to the end of the slot.
    void commit_slot(std::int32_t id) {
        if (first_chunk.base == nullptr || id >= first_chunk_size) return;
        const char* end = reinterpret_cast<const char*>(&slot(id) + 1);
        while (first_chunk.commit_next < end) {
            if (first_chunk.commit_page(system_page_allocator()) == nullptr) {
                throw ErrorWithCStack("[idstring] The name table cannot grow");
            }
        }
    }

    interned_text& slot(std::int32_t id) const {
        if (id < first_chunk_size) return chunks[0].load(std::memory_order_acquire)[id];
        const std::int32_t rest = id - first_chunk_size;
        return chunks[1 + rest / chunk_size].load(std::memory_order_acquire)[rest % chunk_size];
    }

    // The bucket of the text, or the empty bucket where it would go. The
    // hash counts every byte: hash_name stops at a zero, and names that
    // differ only after one (outside data may hold such) would all share
    // one run of buckets. It is scaled to the table, not divided: a
    // division costs more than the rest of a lookup of a short name.
    std::size_t probe(const std::vector<Bucket>& table, std::string_view text, std::uint32_t hash) const {
        const std::size_t size = table.size();
        std::size_t bucket = static_cast<std::size_t>((std::uint64_t{hash} * size) >> 32);
        for (;;) {
            const Bucket& held = table[bucket];
            if (held.id == empty_bucket || (held.hash == hash && same_text(slot(held.id).text, text))) return bucket;
            if (++bucket == size) bucket = 0;
        }
    }

    // The texts are all different: each goes to the first empty bucket.
    static void place(std::vector<Bucket>& table, Bucket held) {
        const std::size_t size = table.size();
        std::size_t bucket = static_cast<std::size_t>((std::uint64_t{held.hash} * size) >> 32);
        while (table[bucket].id != empty_bucket) {
            if (++bucket == size) bucket = 0;
        }
        table[bucket] = held;
    }

    void rebuild(std::size_t new_count) {
        std::vector<Bucket> table(new_count);
        for (const Bucket& held : buckets) {
            if (held.id != empty_bucket) place(table, held);
        }
        buckets = std::move(table);
    }

    // A new id, whose text is in no bucket yet.
    void insert(std::int32_t id, std::uint32_t hash) {
        const auto size = static_cast<std::int32_t>(buckets.size());
        if (occupied + 1 > size / 2) {
            rebuild(static_cast<std::size_t>(11 + static_cast<std::int32_t>(1.2 * size)));
        }
        place(buckets, {id, hash});
        ++occupied;
    }

    void grow() {
        const std::size_t chunk = 1 + static_cast<std::size_t>(capacity - first_chunk_size) / chunk_size;
        if (chunk >= max_chunks) throw ErrorWithCStack("[idstring] The name table is full");
        chunks[chunk].store(new_chunk(chunk_size), std::memory_order_release);
        capacity += chunk_size;
    }
};

idstring_table::idstring_table() : state_(new State) {
    state_->buckets.assign(initial_bucket_count, State::Bucket{});
    state_->chunks[0].store(state_->make_first_chunk(), std::memory_order_release);
    state_->capacity = first_chunk_size;
    intern({});
}

idstring_table& idstring_table::instance() {
    // Never destroyed: static destructors elsewhere may still look names up.
    static idstring_table* table = new idstring_table;
    return *table;
}

std::uint32_t idstring_table::hash_name(std::string_view text) {
    std::uint32_t h = 0;
    for (char c : text) {
        if (c == '\0') break;
        h = h * 65599u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    }
    const auto signed_h = static_cast<std::int32_t>(h);
    const auto r = static_cast<std::int32_t>(h + static_cast<std::uint32_t>(signed_h >> 5));
    return r < 0 ? 0u - static_cast<std::uint32_t>(r) : static_cast<std::uint32_t>(r);
}

std::int32_t idstring_table::intern(std::string_view text) { return intern(text, text_hash(text)); }

std::int32_t idstring_table::intern(std::string_view text, std::uint32_t hash) {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    const std::size_t bucket = s.probe(s.buckets, text, hash);
    if (s.buckets[bucket].id != empty_bucket) return s.buckets[bucket].id;

    const std::int32_t id = s.count.load(std::memory_order_relaxed);
    if (id == s.capacity) s.grow();
    s.commit_slot(id);
    ::new (static_cast<void*>(&s.slot(id))) interned_text{std::string(text), hash};
    s.insert(id, hash);
    s.count.store(id + 1, std::memory_order_release);
    return id;
}

std::int32_t idstring_table::find(std::string_view text) const {
    State& s = *state_;
    const std::uint32_t hash = text_hash(text);
    std::lock_guard guard(s.lock);
    if (s.buckets.empty()) return -1;
    return s.buckets[s.probe(s.buckets, text, hash)].id;
}

const std::string& idstring_table::text(std::int32_t id) const { return state_->slot(id).text; }

const interned_text& idstring_table::interned(std::int32_t id) const { return state_->slot(id); }

std::int32_t idstring_table::count() const { return state_->count.load(std::memory_order_acquire); }

std::int32_t idstring_table::bucket_count() const {
    std::lock_guard guard(state_->lock);
    return static_cast<std::int32_t>(state_->buckets.size());
}

idstring::idstring(std::string_view text) : id_(idstring_table::instance().intern(text)) {}

const std::string& idstring::text(std::int32_t id) { return idstring_table::instance().text(id); }

const interned_text& idstring::interned() const { return idstring_table::instance().interned(id_); }

}  // namespace kvr::script
