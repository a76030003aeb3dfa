// The asynchronous file reader: loaders that must not stall the frame read
// their files on a worker thread.
//
// An owner makes an AsyncReadRequest for a whole file or a byte range with a
// priority (0 to 7; 7 is served first, 0 "on_demand" only when prioritised
// or read at once). The request finds the file's bytes through the global
// virtual file system (the same bytes that open serves: a bundle entry's
// range inside its bundle, or a loose file) and queues itself. Once per
// frame the main thread calls update: finished reads are handed to their
// requests (done, failed, buffer, length, user_data set; complete_callback
// run), then the worker is fed the most urgent requests, at most five
// waiting at a time; prioritised requests go ahead of all others and past
// that limit. The worker opens, positions and reads each file and runs the
// request's read_callback on the result right away (for example to parse
// it); it waits up to 30 ms at a time when idle.
//
// Ownership: the request owns its buffer and what its read callback made
// (user_data, freed through release_callback). Destroying a request
// withdraws it at any stage; a read already under way is finished and its
// result released at the next hand-over without touching the request.
//
// Failures come only through the request: done and failed set, buffer
// null, length 0, read_callback not run, complete_callback run. A missing
// file, a path the file system refuses and a failed read are such failures;
// an offset past the end of the file reads 0 bytes, and a short read hands
// over the bytes that did arrive. A read of more than 2 GiB - 1 bytes fails.
// A priority outside 0 to 7 or a negative range offset throws
// kvr::ErrorWithCStack "[AsyncFileReader] ..." from the constructor.
//
// Threads: requests, update, prioritize, read_now and destruction belong to
// the main thread; the read callback runs on the thread that reads (the
// worker, or the caller of read_now) and may only use the result record.
// One mutex guards the queues, the finished list, the live serials, the
// byte counter and the request flags that feeding writes; no callback runs
// under it, so complete callbacks may make, prioritise, read at once or
// destroy requests. The worker is stopped and joined by shutdown, which the
// destructor calls; the program's reader (instance) is destroyed at exit.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "utility/system/high_resolution_clock.h"
#include "utility/text/idstring.h"

class Archive;

namespace kvr {

class AsyncReadRequest;
struct AsyncReadResult;

using AsyncReadCallback = void (*)(AsyncReadResult& result);
using AsyncReleaseCallback = void (*)(void* user_data);
using AsyncCompleteCallback = void (*)(AsyncReadRequest& request, std::uint32_t context);

// A request's entry in the worker queue, copied from the request.
struct AsyncReadItem {
    AsyncReadRequest* request = nullptr;
    std::int32_t serial = 0;
    std::string path;
    AsyncReadCallback read_callback = nullptr;
    AsyncReleaseCallback release_callback = nullptr;
    bool prioritised = false;
    std::uint64_t offset = 0;
    std::int64_t length = -1;  // negative: up to the end of the file
    std::int64_t limit = -1;   // a bundle entry's bytes from offset on; negative: the file's
};

// What a read produced.
struct AsyncReadResult : AsyncReadItem {
    std::unique_ptr<unsigned char[]> buffer;
    std::int32_t size = 0;
    // The bytes from offset to the end of the file (or bundle entry).
    std::uint64_t remaining = 0;
    bool failed = false;
    void* user_data = nullptr;  // set by the read callback
};

class AsyncFileReader {
public:
    static constexpr std::int32_t priority_count = 8;
    static constexpr std::size_t worker_queue_limit = 5;

    // Starts the worker thread.
    AsyncFileReader();
    AsyncFileReader(const AsyncFileReader&) = delete;
    AsyncFileReader& operator=(const AsyncFileReader&) = delete;
    // shutdown, then releases the results nobody collected.
    ~AsyncFileReader();

    // The program's reader, made with its worker on first use.
    static AsyncFileReader& instance();
    // update on the program's reader; the frame update's first step.
    static void update_global();
    // "on_demand" 0, "lowest" 1, ... "highest" 7; any other name 3.
    static std::int32_t priority_from_name(script::idstring name);

    // deliver, feed_worker, then the rate measurement.
    void update();
    // Hands every finished result over (or releases it when its request is
    // gone or done) and runs the complete callbacks, without the lock.
    void deliver();
    // Moves requests from the priority queues (7 down to 1) to the worker
    // until five items wait.
    void feed_worker();

    void submit(AsyncReadRequest& request);
    void cancel(AsyncReadRequest& request);
    // Puts a request that is not queued yet ahead of every ordinary item.
    void prioritize(AsyncReadRequest& request);
    // Reads a request that is not done on the calling thread, then delivers.
    void read_now(AsyncReadRequest& request);

    // Stops the worker after its current read and joins it; idempotent.
    // Requests stay valid; only read_now reads from then on.
    void shutdown();

    std::int32_t bytes_per_second() const;
    // The clock of the rate measurement.
    HighResolutionClock& rate_clock() { return rate_clock_; }

    // Opens, positions and reads the item's bytes and runs its read
    // callback on success.
    static AsyncReadResult perform_read(const AsyncReadItem& item);

private:
    void worker_loop();
    // Files a result under the lock.
    void finish(AsyncReadResult result);
    static AsyncReadItem make_item(const AsyncReadRequest& request);
    float measured_seconds() const;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<AsyncReadItem> worker_queue_;
    std::deque<AsyncReadResult> finished_;
    std::array<std::deque<AsyncReadRequest*>, priority_count> priority_queues_;
    std::set<std::int32_t> live_serials_;
    std::int32_t bytes_per_second_ = 0;
    std::int32_t byte_count_ = 0;
    HighResolutionClock rate_clock_;
    float last_measure_time_ = 0.0f;
    bool stopping_ = false;
    std::thread worker_;
};

class AsyncReadRequest {
public:
    // A request for the whole file at virtual_path.
    AsyncReadRequest(const std::string& virtual_path, std::int32_t priority,
                     AsyncFileReader& reader = AsyncFileReader::instance());
    // A request for length bytes from offset (the range form); a length of
    // 0 or less reads up to the end of the file. A range of a bundle entry
    // never reaches past the entry.
    AsyncReadRequest(const std::string& virtual_path, std::int32_t priority, std::int64_t offset,
                     std::int64_t length, AsyncFileReader& reader = AsyncFileReader::instance());
    AsyncReadRequest(const AsyncReadRequest&) = delete;
    AsyncReadRequest& operator=(const AsyncReadRequest&) = delete;
    // Withdraws the request, releases user_data and frees the buffer.
    ~AsyncReadRequest();

    void prioritize() { reader_.prioritize(*this); }
    void read_now() { reader_.read_now(*this); }
    // release_callback(user_data) when set; user_data = null.
    void clear_user_data();
    // The bytes read, as an archive named after the request; valid while the
    // request lives.
    Archive make_archive() const;

    // After construction: the system path (empty when the virtual file
    // system has no such file).
    std::string name;
    std::int32_t priority = 0;
    bool done = false;
    std::unique_ptr<unsigned char[]> buffer;  // null until done and after a failure
    std::uint64_t offset = 0;
    // Before done the bytes to read (negative: to the end of the file);
    // after it the bytes in buffer.
    std::int64_t length = -1;
    // After done: the bytes from offset to the end of the file (or bundle
    // entry), of which length were read; 0 after a failure.
    std::uint64_t remaining = 0;
    bool queued = false;
    bool prioritised = false;
    bool failed = false;
    std::int32_t serial = 0;

    void* user_data = nullptr;
    AsyncReadCallback read_callback = nullptr;
    AsyncReleaseCallback release_callback = nullptr;
    AsyncCompleteCallback complete_callback = nullptr;
    std::uint32_t context = 0;

private:
    friend class AsyncFileReader;

    // Where the bytes of virtual_path lie: name, offset and the located size
    // (-1: the whole file).
    std::int64_t locate(const std::string& virtual_path);

    AsyncFileReader& reader_;
    // A bundle entry's bytes from offset on; negative for a loose file.
    std::int64_t limit_ = -1;
};

}  // namespace kvr
