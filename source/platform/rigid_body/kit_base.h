// The rigid-body kit's base system: reference-counted kit objects, the
// memory manager behind every kit allocation, and the replaceable output
// singletons (stream-buffer factory, console, error handler).
//
// The kit runs over Bullet; no Bullet header leaves this folder. Every
// length that crosses this interface is in metres, angles in radians, time
// in seconds and mass in kilograms.
//
// Ownership: a new kit object holds one reference (its maker's); containers
// add one to each child they keep; remove_reference at zero destroys. Kit
// objects are allocated through the current memory manager; every block
// keeps its manager alive, so replacing or releasing a manager while blocks
// of it live is safe (the manager goes with its last block). Bullet's own
// allocations go through the same hook.
//
// The singletons: the setters take over the caller's reference and drop one
// reference of the object they replace. start() fills every empty singleton
// with the kit's default and marks the base system started; stop() releases
// them all and clears the mark; restart() is stop() then start(). All three
// are idempotent and print nothing.
//
// Reports: the kit's layer reports its failures (a construction that gives
// null, a hull it cannot build) through the current error handler, which
// decides what is shown. The default handler formats the report onto the
// console; the default console writes to the standard streams. With no
// handler installed (base system stopped) reports are dropped.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvr::rigid_body {

class ReferencedObject {
public:
    ReferencedObject() = default;
    ReferencedObject(const ReferencedObject&) = delete;
    ReferencedObject& operator=(const ReferencedObject&) = delete;
    virtual ~ReferencedObject() = default;

    void add_reference() { ++references_; }
    // Destroys the object when the count reaches zero.
    void remove_reference();
    std::int32_t reference_count() const { return references_; }

    // Kit objects live in blocks of the current memory manager.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* block);

private:
    std::int32_t references_ = 1;
};

// Drops one reference of a kit object, null allowed.
inline void release(ReferencedObject* object) {
    if (object != nullptr) object->remove_reference();
}

// The kit's debug memory manager: blocks with a small header naming their
// manager, counted while they live. The manager itself lives on the
// engine's heap.
class MemoryManager : public ReferencedObject {
public:
    MemoryManager() = default;

    // 16-byte aligned unless more is asked; never null (throws
    // std::bad_alloc like new).
    void* allocate(std::size_t bytes, std::size_t alignment);
    // The block's own manager frees it, whichever manager is current.
    static void deallocate(void* block);

    std::int64_t blocks_in_use() const { return blocks_; }
    std::int64_t bytes_in_use() const { return bytes_; }

    static void* operator new(std::size_t bytes) { return ::operator new(bytes); }
    static void operator delete(void* block) { ::operator delete(block); }

private:
    std::int64_t blocks_ = 0;
    std::int64_t bytes_ = 0;
};

// A stream of bytes the kit writes its output to or reads from.
class Streambuf : public ReferencedObject {
public:
    // Answers the bytes taken.
    virtual std::int32_t write(const void* bytes, std::int32_t length) = 0;
    // Answers the bytes read.
    virtual std::int32_t read(void* buffer, std::int32_t length) = 0;
    virtual void flush() {}
    // False when the stream failed (a file that did not open).
    virtual bool is_ok() const { return true; }
};

// The kit's own file stream: a host file opened with a C mode ("r", "w",
// "rb", "wb", "a"). One that does not open is in the failed state: it
// reads and writes nothing.
class FileStreambuf : public Streambuf {
public:
    FileStreambuf(const char* name, const char* mode);
    ~FileStreambuf() override;
    std::int32_t write(const void* bytes, std::int32_t length) override;
    std::int32_t read(void* buffer, std::int32_t length) override;
    void flush() override;
    bool is_ok() const override { return file_ != nullptr; }

private:
    void* file_ = nullptr;
};

enum class ConsoleKind : std::int32_t { standard_output = 1, standard_error = 2, other = 3 };

class StreambufFactory : public ReferencedObject {
public:
    // The caller owns one reference of the result.
    virtual Streambuf* open_file(const char* name, const char* mode) = 0;
    virtual Streambuf* open_console(ConsoleKind kind) = 0;
};

// Files through FileStreambuf, consoles onto the process's standard output
// and error (any other kind writes nothing).
class DefaultStreambufFactory : public StreambufFactory {
public:
    Streambuf* open_file(const char* name, const char* mode) override;
    Streambuf* open_console(ConsoleKind kind) override;
};

class Console : public ReferencedObject {
public:
    virtual void print(const char* text) = 0;
};

// Prints through a console stream of the current stream-buffer factory.
class DefaultConsole : public Console {
public:
    void print(const char* text) override;
};

// Reports carry a kind text ("Warning", "Error", "Assert"), an id, the
// message and the kit source site. A site is disabled per kind.
class ErrorHandler : public ReferencedObject {
public:
    virtual void report_warning(const char* kind, std::int32_t id, const char* message, const char* file,
                                std::int32_t line) = 0;
    virtual void report_error(const char* kind, std::int32_t id, const char* message, const char* file,
                              std::int32_t line) = 0;
    virtual void report_assert(const char* kind, std::int32_t id, const char* message, const char* file,
                               std::int32_t line) = 0;
    virtual void disable_assert_site(const char* file, std::int32_t line) = 0;
    virtual void disable_error_site(const char* file, std::int32_t line) = 0;
    virtual void disable_warning_site(const char* file, std::int32_t line) = 0;
    virtual void enable_assert_site(const char* file, std::int32_t line) = 0;
    virtual void enable_error_site(const char* file, std::int32_t line) = 0;
    virtual void enable_warning_site(const char* file, std::int32_t line) = 0;
};

// Formats every report as "<file>(<line>): [<id>] <kind>: <message>" onto
// the current console. It never stops the process; site switches are not
// kept.
class DefaultErrorHandler : public ErrorHandler {
public:
    void report_warning(const char* kind, std::int32_t id, const char* message, const char* file,
                        std::int32_t line) override;
    void report_error(const char* kind, std::int32_t id, const char* message, const char* file,
                      std::int32_t line) override;
    void report_assert(const char* kind, std::int32_t id, const char* message, const char* file,
                       std::int32_t line) override;
    void disable_assert_site(const char*, std::int32_t) override {}
    void disable_error_site(const char*, std::int32_t) override {}
    void disable_warning_site(const char*, std::int32_t) override {}
    void enable_assert_site(const char*, std::int32_t) override {}
    void enable_error_site(const char*, std::int32_t) override {}
    void enable_warning_site(const char*, std::int32_t) override {}

private:
    void print(const char* kind, std::int32_t id, const char* message, const char* file, std::int32_t line);
};

// The singletons; null while none is set.
MemoryManager* memory_manager();
StreambufFactory* streambuf_factory();
Console* console();
ErrorHandler* error_handler();

void set_memory_manager(MemoryManager* manager);
void set_streambuf_factory(StreambufFactory* factory);
void set_console(Console* console);
void set_error_handler(ErrorHandler* handler);

void start();
void restart();
void stop();
bool is_started();

// A report of the kit's layer through the current error handler ("Error"
// through report_error, "Warning" through report_warning).
void report_error(std::int32_t id, const char* message, const char* file, std::int32_t line);
void report_warning(std::int32_t id, const char* message, const char* file, std::int32_t line);

}  // namespace kvr::rigid_body
