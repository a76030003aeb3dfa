#include "utility/files/async_file_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/bundle_writer.h"
#include "support/data_tree.h"
#include "support/syscall_faults.h"
#include "support/wait_until.h"
#include "utility/files/Archive.h"
#include "utility/files/bundle_file_system.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

using namespace std::chrono_literals;
using test::BundleWriter;
using test::DataTree;
using test::place;

// Holds the worker inside a read callback until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void hold() {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void wait_entered() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, test::wait_deadline, [&] { return entered; }))
            << "the worker never came";
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// What the callbacks saw; the read callbacks run on the worker.
struct Log {
    std::mutex mutex;
    std::vector<std::string> reads;      // the bytes of each read, in order
    std::vector<std::string> completed;  // the bytes of each hand-over
    int released_data = 0;               // release calls with user data
    int released_null = 0;
    Gate* gate = nullptr;
    std::function<void(AsyncReadRequest&)> on_complete;

    std::size_t read_count() {
        std::lock_guard lock(mutex);
        return reads.size();
    }
    std::vector<std::string> read_texts() {
        std::lock_guard lock(mutex);
        return reads;
    }
};
Log* log_ = nullptr;

std::string text_of(const unsigned char* buffer, std::int64_t size) {
    return buffer != nullptr
               ? std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size))
               : std::string();
}

void record_read(AsyncReadResult& result) {
    std::lock_guard lock(log_->mutex);
    log_->reads.push_back(text_of(result.buffer.get(), result.size));
    result.user_data = new int(result.size);
}
void held_read(AsyncReadResult& result) {
    log_->gate->hold();
    record_read(result);
}
void release(void* user_data) {
    std::lock_guard lock(log_->mutex);
    if (user_data == nullptr) {
        ++log_->released_null;
        return;
    }
    ++log_->released_data;
    delete static_cast<int*>(user_data);
}
void complete(AsyncReadRequest& request, std::uint32_t) {
    log_->completed.push_back(request.failed ? "failed" : text_of(request.buffer.get(), request.length));
    if (log_->on_complete) log_->on_complete(request);
}

class AsyncFileReaderTest : public ::testing::Test {
protected:
    AsyncFileReaderTest() {
        log_ = &log;
        log.gate = &gate;
        for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "gate"})
            data.write(std::string("data/") + name + ".txt", name);
        data.write("data/digits.txt", "0123456789");
        std::string bundle = BundleWriter()
                                 .directory("data")
                                 .file("packed.bin", 100, 10)
                                 .file("next.bin", 110, 10)
                                 .end()
                                 .finish();
        place(bundle, 100, "0123456789abcdefghij");
        data.write("bundles/level.bundle", bundle);
        disk.rebuild();
        files.mount("/", &disk, false);
        files.mount("/", &bundles, false);
    }
    ~AsyncFileReaderTest() override { log_ = nullptr; }

    // A request with every callback of the log set.
    std::unique_ptr<AsyncReadRequest> request(const std::string& name, const char* priority,
                                              AsyncReadCallback read = &record_read) {
        auto made = std::make_unique<AsyncReadRequest>(
            "data/" + name, AsyncFileReader::priority_from_name(script::idstring(priority)), reader);
        made->read_callback = read;
        made->release_callback = &release;
        made->complete_callback = &complete;
        return made;
    }

    // Waits until the worker has read n files in all.
    void wait_reads(std::size_t n) {
        if (!test::wait_until([&] { return log.read_count() >= n; }))
            FAIL() << "only " << log.read_count() << " of " << n << " reads";
    }
    // Updates until the request is done.
    void update_until_done(const AsyncReadRequest& r) {
        if (!test::wait_until([&] {
                reader.update();
                return r.done;
            }))
            FAIL() << "never done";
    }
    // The worker held in the gate request's read callback.
    std::unique_ptr<AsyncReadRequest> hold_worker() {
        auto held = request("gate.txt", "highest", &held_read);
        reader.update();
        gate.wait_entered();
        return held;
    }

    Log log;
    Gate gate;
    DataTree data;
    VirtualFileSystem files;
    DiskFileSystemWithFileTree disk{data.root()};
    BundleFileSystem bundles{&disk};
    AsyncFileReader reader;
};

TEST_F(AsyncFileReaderTest, PriorityOrderAndTheCapOfFive) {
    auto held = hold_worker();
    std::vector<std::unique_ptr<AsyncReadRequest>> requests;
    requests.push_back(request("a.txt", "high"));
    requests.push_back(request("b.txt", "lowest"));
    requests.push_back(request("c.txt", "highest"));
    for (const char* name : {"d.txt", "e.txt", "f.txt", "g.txt"}) requests.push_back(request(name, "medium"));
    reader.update();  // five of the seven go to the worker
    gate.release();
    wait_reads(6);
    // The sixth read's result is filed a moment after its callback: the
    // update's two halves, its hand-over until that one is in.
    ASSERT_TRUE(test::wait_until([&] {
        reader.deliver();
        return log.completed.size() >= 6;
    }));
    EXPECT_EQ(log.read_texts(), (std::vector<std::string>{"gate", "c", "a", "d", "e", "f"}));
    EXPECT_TRUE(held->done);
    EXPECT_EQ(log.completed, (std::vector<std::string>{"gate", "c", "a", "d", "e", "f"}));
    reader.feed_worker();  // the last two
    wait_reads(8);
    EXPECT_EQ(log.read_texts().back(), "b");
    reader.update();
    for (const auto& r : requests) EXPECT_TRUE(r->done && !r->failed);
    EXPECT_EQ(text_of(requests[1]->buffer.get(), requests[1]->length), "b");
    EXPECT_EQ(*static_cast<int*>(requests[1]->user_data), 1);
}

TEST_F(AsyncFileReaderTest, OnDemandAndPrioritisedRequests) {
    auto held = hold_worker();
    auto a = request("a.txt", "low");
    auto b = request("b.txt", "low");
    auto c = request("c.txt", "low");
    reader.update();
    auto first = request("d.txt", "lowest");
    auto second = request("e.txt", "lowest");
    auto on_demand = request("f.txt", "on_demand");
    first->prioritize();
    second->prioritize();
    gate.release();
    wait_reads(6);
    EXPECT_EQ(log.read_texts(), (std::vector<std::string>{"gate", "d", "e", "a", "b", "c"}));

    // Feeding drops the prioritised requests without reading them twice and
    // never hands the on-demand one over.
    for (int i = 0; i < 3; ++i) reader.update();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.read_count(), 6u);
    EXPECT_TRUE(first->done && second->done);
    EXPECT_FALSE(on_demand->done);

    on_demand->prioritize();
    update_until_done(*on_demand);
    EXPECT_EQ(log.read_texts().back(), "f");
    EXPECT_EQ(log.read_count(), 7u);
}

TEST_F(AsyncFileReaderTest, DestroyingARequestWhileItIsRead) {
    auto held = hold_worker();
    held.reset();  // its own release sees no data yet
    EXPECT_EQ(log.released_null, 1);
    gate.release();
    wait_reads(1);
    test::wait_until([&] {
        reader.update();
        return log.released_data != 0;
    });
    EXPECT_EQ(log.released_data, 1);  // the late result's data, released at hand-over
    EXPECT_TRUE(log.completed.empty());
}

TEST_F(AsyncFileReaderTest, MissingFileFailsThroughTheRequest) {
    for (const char* path : {"none.txt", "../outside.txt"}) {
        SCOPED_TRACE(path);
        log.completed.clear();
        auto missing = request(path, "high");
        update_until_done(*missing);
        EXPECT_TRUE(missing->failed);
        EXPECT_EQ(missing->buffer, nullptr);
        EXPECT_EQ(missing->length, 0);
        EXPECT_EQ(log.completed, (std::vector<std::string>{"failed"}));
    }
    EXPECT_EQ(log.read_count(), 0u) << "no read callback after a failure";
}

TEST_F(AsyncFileReaderTest, ByteRangesAndBundleOffsets) {
    ASSERT_TRUE(bundles.open_bundle("level"));
    struct Case {
        const char* path;
        std::int32_t offset;
        std::int32_t length;  // -2: the whole-file form
        const char* expected;
    };
    const Case cases[] = {
        {"digits.txt", 0, -2, "0123456789"},
        {"digits.txt", 2, 3, "234"},
        {"digits.txt", 2, -1, "23456789"},
        {"digits.txt", 2, 0, "23456789"},
        {"digits.txt", 8, 50, "89"},
        {"digits.txt", 20, 5, ""},  // past the end: nothing read, no failure
        {"packed.bin", 0, -2, "0123456789"},
        {"next.bin", 0, -2, "abcdefghij"},
        {"packed.bin", 2, 3, "234"},
        {"packed.bin", 2, 0, "23456789"},
        {"packed.bin", 8, 5, "89"},  // never into the next entry
        {"packed.bin", 12, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.offset) + " " + std::to_string(c.length));
        const std::string path = std::string("data/") + c.path;
        AsyncReadRequest r = c.length == -2 ? AsyncReadRequest(path, 3, reader)
                                            : AsyncReadRequest(path, 3, c.offset, c.length, reader);
        r.read_now();
        ASSERT_TRUE(r.done);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(text_of(r.buffer.get(), r.length), c.expected);
        EXPECT_EQ(test::read_all(r.make_archive()), c.expected);
    }
    const AsyncReadRequest packed("data/packed.bin", 0, reader);
    EXPECT_EQ(packed.offset, 100u);
    EXPECT_EQ(packed.length, 10);
    EXPECT_NE(packed.name.find("level.bundle"), std::string::npos);
}

TEST_F(AsyncFileReaderTest, ReadNowInsideACompleteCallback) {
    auto first = request("a.txt", "high");
    auto second = request("b.txt", "high");
    reader.update();
    wait_reads(2);  // both results wait for hand-over
    log.on_complete = [&](AsyncReadRequest& r) {
        if (&r == first.get()) second->read_now();
    };
    reader.update();
    // The second was read again and handed over inside the first's callback;
    // its older result is released, not handed over twice.
    EXPECT_EQ(log.completed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log.read_count(), 3u);
    EXPECT_EQ(log.released_data, 1);

    second->read_now();  // done: nothing happens
    EXPECT_EQ(log.read_count(), 3u);
    EXPECT_EQ(log.completed.size(), 2u);
    log.on_complete = nullptr;
}

TEST_F(AsyncFileReaderTest, CompleteCallbackMayDestroyLaterRequests) {
    auto first = request("a.txt", "high");
    auto second = request("b.txt", "high");
    reader.update();
    wait_reads(2);
    log.on_complete = [&](AsyncReadRequest&) { second.reset(); };
    reader.update();
    EXPECT_EQ(log.completed, (std::vector<std::string>{"a"}));
    EXPECT_EQ(log.released_data, 1);  // the second's result
    log.on_complete = nullptr;
}

TEST_F(AsyncFileReaderTest, ShutDownJoinsTheWorker) {
    auto local = std::make_unique<AsyncFileReader>();
    auto read = std::make_unique<AsyncReadRequest>("data/a.txt", 7, *local);
    read->read_callback = &record_read;
    read->release_callback = &release;
    local->update();
    wait_reads(1);
    read.reset();  // its result waits, never collected
    local->shutdown();
    local->shutdown();

    AsyncReadRequest late("data/b.txt", 7, *local);
    late.read_callback = &record_read;
    late.release_callback = &release;
    local->update();
    std::this_thread::sleep_for(50ms);
    local->update();
    EXPECT_FALSE(late.done) << "no worker after shut-down";
    late.read_now();
    EXPECT_TRUE(late.done);
    EXPECT_EQ(text_of(late.buffer.get(), late.length), "b");
    EXPECT_EQ(log.released_data, 1);  // the withdrawn request's result, at the first hand-over
    late.clear_user_data();
    EXPECT_EQ(late.user_data, nullptr);
    EXPECT_EQ(log.released_data, 2);
}

TEST_F(AsyncFileReaderTest, UncollectedResultsAreReleasedWithTheReader) {
    auto local = std::make_unique<AsyncFileReader>();
    {
        AsyncReadRequest read("data/a.txt", 7, *local);
        read.read_callback = &record_read;
        read.release_callback = &release;
        local->update();
        wait_reads(1);
    }
    EXPECT_EQ(log.released_data, 0);
    local.reset();
    EXPECT_EQ(log.released_data, 1);
}

TEST_F(AsyncFileReaderTest, PrioritiesAndOffsetsAreChecked) {
    const struct {
        const char* name;
        std::int32_t priority;
    } names[] = {{"on_demand", 0}, {"lowest", 1}, {"lower", 2},   {"low", 3},    {"medium", 4},
                 {"high", 5},      {"higher", 6}, {"highest", 7}, {"urgent", 3}, {"HIGHEST", 3}};
    for (const auto& n : names)
        EXPECT_EQ(AsyncFileReader::priority_from_name(script::idstring(n.name)), n.priority) << n.name;

    EXPECT_THROW(AsyncReadRequest("data/a.txt", 8, reader), ErrorWithCStack);
    EXPECT_THROW(AsyncReadRequest("data/a.txt", -1, reader), ErrorWithCStack);
    try {
        AsyncReadRequest("data/a.txt", 3, -4, 2, reader);
        ADD_FAILURE() << "no error";
    } catch (const ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "[AsyncFileReader] Negative offset -4 for data/a.txt");
    }
}

TEST_F(AsyncFileReaderTest, MeasuresTheReadRate) {
    static std::int64_t now_ms = 0;
    now_ms = 0;
    reader.rate_clock().set_source([] { return now_ms; }, 1000);
    AsyncReadRequest r("data/digits.txt", 0, reader);  // on demand: the worker never reads it
    r.read_now();
    now_ms = 500;
    reader.update();
    EXPECT_EQ(reader.bytes_per_second(), 0);
    now_ms = 2000;
    reader.update();
    EXPECT_EQ(reader.bytes_per_second(), 5);
}

// At the limit of threads (ulimit -u) the reader does not start, and says
// why in its own words: what it could not start, and the limit.
TEST(AsyncFileReaderStart, AReaderWithoutItsThreadSaysWhy) {
    std::string message = "no error";
    const bool filtered = test::run_with_syscall_error(SYS_clone3, EAGAIN, [&] {
        try {
            AsyncFileReader reader;
        } catch (const ErrorWithCStack& error) {
            message = error.what();
        } catch (const std::exception& error) {
            message = std::string("not the reader's own error: ") + error.what();
        }
    });
    if (!filtered) GTEST_SKIP() << "the system refuses a seccomp filter";
    EXPECT_EQ(message,
              "[AsyncFileReader] Cannot start the file reader's thread: Resource temporarily unavailable "
              "(the limit "
              "of the user's threads and processes, ulimit -u, or the process's memory limit, ulimit -v, is "
              "reached)");
}

}  // namespace
}  // namespace kvr
