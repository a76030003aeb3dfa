#include "utility/files/async_file_reader.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

#include "utility/files/Archive.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "utility/system/system_file.h"
#include "utility/system/thread_start.h"

namespace kvr {
namespace {

// Counts up for every request made; main thread only.
std::int32_t next_serial = 0;

constexpr auto idle_wait = std::chrono::milliseconds(30);

[[noreturn]] void throw_reader_error(const std::string& text) {
    throw ErrorWithCStack("[AsyncFileReader] " + text);
}

}  // namespace

// ---- The reader ----

AsyncFileReader::AsyncFileReader() {
    try {
        worker_ = std::thread([this] { worker_loop(); });
    } catch (const std::system_error& error) {
        throw_reader_error("Cannot start the file reader's thread: " + thread_start_failure(error));
    }
}

AsyncFileReader::~AsyncFileReader() {
    shutdown();
    for (AsyncReadResult& result : finished_) {
        if (result.release_callback != nullptr) result.release_callback(result.user_data);
    }
}

AsyncFileReader& AsyncFileReader::instance() {
    static AsyncFileReader reader;
    return reader;
}

void AsyncFileReader::update_global() { instance().update(); }

std::int32_t AsyncFileReader::priority_from_name(script::idstring name) {
    using script::idstring;
    static const idstring names[priority_count] = {
        idstring("on_demand"), idstring("lowest"), idstring("lower"),  idstring("low"),
        idstring("medium"),    idstring("high"),   idstring("higher"), idstring("highest")};
    for (std::int32_t p = 0; p < priority_count; ++p) {
        if (names[p] == name) return p;
    }
    return 3;
}

void AsyncFileReader::update() {
    deliver();
    feed_worker();
    const float t = measured_seconds();
    std::lock_guard guard(lock_);
    const float elapsed = t - last_measure_time_;
    if (elapsed > 1.0f) {
        bytes_per_second_ = static_cast<std::int32_t>(static_cast<float>(byte_count_) / elapsed);
        byte_count_ = 0;
        last_measure_time_ = t;
    }
}

// Real seconds of a clock of the reader's own, where the rate was measured
// on the "wall" timer: that timer belongs to the timer manager, a library
// above this one, and both follow the same real time (the wall's resets,
// which only shorten one measuring interval, aside).
float AsyncFileReader::measured_seconds() const {
    return static_cast<float>(rate_clock_.seconds_between(rate_clock_.now(), rate_clock_.start_count));
}

std::int32_t AsyncFileReader::bytes_per_second() const {
    std::lock_guard guard(lock_);
    return bytes_per_second_;
}

void AsyncFileReader::deliver() {
    // The list is taken out whole: callbacks run without the lock and may
    // deliver again (read_now) without meeting these results.
    std::deque<AsyncReadResult> results;
    {
        std::lock_guard guard(lock_);
        results.swap(finished_);
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        AsyncReadResult& result = results[i];
        bool live;
        {
            std::lock_guard guard(lock_);
            live = live_serials_.contains(result.serial);
        }
        if (!live || result.request->done) {
            if (result.release_callback != nullptr) result.release_callback(result.user_data);
            result.buffer.reset();
            continue;
        }
        AsyncReadRequest& request = *result.request;
        request.done = true;
        if (result.failed) request.failed = true;
        request.length = result.size;
        request.remaining = result.remaining;
        request.buffer = std::move(result.buffer);
        request.user_data = result.user_data;
        if (request.complete_callback == nullptr) continue;
        try {
            request.complete_callback(request, request.context);
        } catch (...) {
            // Nothing is lost: the results not handed over yet wait for the
            // next delivery.
            std::lock_guard guard(lock_);
            for (std::size_t rest = results.size(); rest > i + 1; --rest) {
                finished_.push_front(std::move(results[rest - 1]));
            }
            throw;
        }
    }
}

void AsyncFileReader::feed_worker() {
    std::lock_guard guard(lock_);
    std::size_t waiting = worker_queue_.size();
    for (std::int32_t p = priority_count - 1; p >= 1 && waiting < worker_queue_limit; --p) {
        std::deque<AsyncReadRequest*>& queue = priority_queues_[static_cast<std::size_t>(p)];
        while (waiting < worker_queue_limit && !queue.empty()) {
            AsyncReadRequest* request = queue.front();
            queue.pop_front();
            if (request->queued) continue;
            request->queued = true;
            worker_queue_.push_back(make_item(*request));
            ++waiting;
        }
    }
    if (!worker_queue_.empty()) wake_.notify_one();
}

AsyncReadItem AsyncFileReader::make_item(const AsyncReadRequest& request) {
    AsyncReadItem item;
    item.request = const_cast<AsyncReadRequest*>(&request);
    item.serial = request.serial;
    item.path = request.name;
    item.read_callback = request.read_callback;
    item.release_callback = request.release_callback;
    item.prioritised = request.prioritised;
    item.offset = request.offset;
    item.length = request.length;
    item.limit = request.limit_;
    return item;
}

void AsyncFileReader::submit(AsyncReadRequest& request) {
    std::lock_guard guard(lock_);
    priority_queues_[static_cast<std::size_t>(request.priority)].push_back(&request);
    live_serials_.insert(request.serial);
}

void AsyncFileReader::cancel(AsyncReadRequest& request) {
    std::lock_guard guard(lock_);
    std::deque<AsyncReadRequest*>& queue = priority_queues_[static_cast<std::size_t>(request.priority)];
    std::erase(queue, &request);
    live_serials_.erase(request.serial);
    std::erase_if(worker_queue_, [&](const AsyncReadItem& item) { return item.request == &request; });
}

void AsyncFileReader::prioritize(AsyncReadRequest& request) {
    std::lock_guard guard(lock_);
    if (request.queued) return;
    request.queued = true;
    request.prioritised = true;
    const auto first_ordinary = std::find_if(worker_queue_.begin(), worker_queue_.end(),
                                             [](const AsyncReadItem& item) { return !item.prioritised; });
    worker_queue_.insert(first_ordinary, make_item(request));
    wake_.notify_one();
}

void AsyncFileReader::read_now(AsyncReadRequest& request) {
    if (request.done) return;
    AsyncReadItem item;
    {
        std::lock_guard guard(lock_);
        std::erase_if(worker_queue_, [&](const AsyncReadItem& queued) { return queued.request == &request; });
        item = make_item(request);
    }
    finish(perform_read(item));
    deliver();
}

void AsyncFileReader::shutdown() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void AsyncFileReader::worker_loop() {
    for (;;) {
        std::unique_lock guard(lock_);
        while (!stopping_ && worker_queue_.empty()) wake_.wait_for(guard, idle_wait);
        if (stopping_) return;
        AsyncReadItem item = std::move(worker_queue_.front());
        worker_queue_.pop_front();
        guard.unlock();
        finish(perform_read(item));
    }
}

void AsyncFileReader::finish(AsyncReadResult result) {
    std::lock_guard guard(lock_);
    byte_count_ += result.size;
    finished_.push_back(std::move(result));
}

AsyncReadResult AsyncFileReader::perform_read(const AsyncReadItem& item) {
    AsyncReadResult result;
    static_cast<AsyncReadItem&>(result) = item;
    result.failed = true;
    platform::File file;
    if (item.path.empty() ||
        file.open(item.path, platform::file_read, platform::FileCreation::open_existing) != 0)
        return result;
    const platform::IoResult size = file.size();
    if (!size.ok()) return result;
    // Past the end there is nothing to read, which is no failure.
    std::uint64_t available = item.offset < size.bytes ? size.bytes - item.offset : 0;
    if (item.limit >= 0) available = std::min(available, static_cast<std::uint64_t>(item.limit));
    std::uint64_t count = available;
    if (item.length >= 0) count = std::min(count, static_cast<std::uint64_t>(item.length));
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return result;
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(count);
    const platform::IoResult read =
        count > 0 ? file.read_at(item.offset, buffer.get(), count) : platform::IoResult{};
    file.close();
    if (!read.ok()) return result;
    result.failed = false;
    result.buffer = std::move(buffer);
    result.size = static_cast<std::int32_t>(read.bytes);
    result.remaining = available;
    if (item.read_callback != nullptr) item.read_callback(result);
    return result;
}

// ---- Requests ----

AsyncReadRequest::AsyncReadRequest(const std::string& virtual_path, std::int32_t priority_,
                                   AsyncFileReader& reader)
    : AsyncReadRequest(virtual_path, priority_, 0, -1, reader) {}

AsyncReadRequest::AsyncReadRequest(const std::string& virtual_path, std::int32_t priority_,
                                   std::int64_t offset_, std::int64_t length_, AsyncFileReader& reader)
    : priority(priority_), reader_(reader) {
    if (priority < 0 || priority >= AsyncFileReader::priority_count)
        throw_reader_error("Priority " + std::to_string(priority) + " is outside 0 to 7 for " + virtual_path);
    if (offset_ < 0)
        throw_reader_error("Negative offset " + std::to_string(offset_) + " for " + virtual_path);
    serial = next_serial++;
    const std::int64_t located = locate(virtual_path);
    offset += static_cast<std::uint64_t>(offset_);
    if (located < 0) {
        length = length_ > 0 ? length_ : -1;
    } else {
        // A bundle entry: never past its end, into the next entry's bytes.
        const std::int64_t rest = std::max<std::int64_t>(located - offset_, 0);
        length = length_ > 0 ? std::min<std::int64_t>(length_, rest) : rest;
        limit_ = rest;
    }
    reader_.submit(*this);
}

std::int64_t AsyncReadRequest::locate(const std::string& virtual_path) {
    std::uint64_t located_offset = 0;
    std::int64_t located_size = -1;
    VirtualFileSystem& files = VirtualFileSystem::instance();
    try {
        // A miss would answer the virtual path itself, which is no system
        // path: leave the name empty and let the read fail.
        if (files.exists(virtual_path)) name = files.locate(virtual_path, &located_offset, &located_size);
    } catch (const DiskError&) {
        name.clear();
    } catch (const ErrorWithCStack&) {
        name.clear();
    }
    if (name.empty()) return -1;
    offset = located_offset;
    return located_size;
}

AsyncReadRequest::~AsyncReadRequest() {
    reader_.cancel(*this);
    if (release_callback != nullptr) release_callback(user_data);
}

void AsyncReadRequest::clear_user_data() {
    if (release_callback != nullptr) release_callback(user_data);
    user_data = nullptr;
}

Archive AsyncReadRequest::make_archive() const {
    const std::int64_t size = buffer ? length : 0;
    return Archive(name, new ConstMemoryDataStore(buffer.get(), static_cast<std::uint64_t>(size)), 0, size,
                   false);
}

}  // namespace kvr
