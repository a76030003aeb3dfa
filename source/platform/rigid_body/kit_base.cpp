#include "platform/rigid_body/kit_base.h"

#include <LinearMath/btAlignedAllocator.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace kvr::rigid_body {

namespace {

struct BlockHeader {
    MemoryManager* owner;
    void* raw;
    std::size_t bytes;
};

struct BaseSystem {
    MemoryManager* memory = nullptr;
    StreambufFactory* factory = nullptr;
    Console* console = nullptr;
    ErrorHandler* errors = nullptr;
    bool started = false;
};

BaseSystem& base() {
    static BaseSystem system;
    return system;
}

// Serves allocations while no manager is set (before the first start,
// after a stop). Never released.
MemoryManager& bootstrap_manager() {
    static MemoryManager* const manager = new MemoryManager;
    return *manager;
}

MemoryManager& current_manager() {
    MemoryManager* manager = base().memory;
    return manager != nullptr ? *manager : bootstrap_manager();
}

void* bullet_allocate(std::size_t bytes, int alignment) {
    return current_manager().allocate(bytes, static_cast<std::size_t>(alignment));
}

void bullet_free(void* block) { MemoryManager::deallocate(block); }

// Bullet's aligned allocations go through the kit's managers from the
// program's start, so no block of Bullet's default allocator ever reaches
// bullet_free.
void install_allocation_hook() {
    static const bool installed = [] {
        btAlignedAllocSetCustomAligned(&bullet_allocate, &bullet_free);
        return true;
    }();
    (void)installed;
}

const struct HookAtStart {
    HookAtStart() { install_allocation_hook(); }
} hook_at_start;

template <class T>
void replace(T*& slot, T* value) {
    T* old = slot;
    slot = value;
    release(old);
}

class ConsoleStreambuf final : public Streambuf {
public:
    explicit ConsoleStreambuf(std::FILE* stream) : stream_(stream) {}
    std::int32_t write(const void* bytes, std::int32_t length) override {
        if (stream_ == nullptr || length <= 0) return 0;
        return static_cast<std::int32_t>(std::fwrite(bytes, 1, static_cast<std::size_t>(length), stream_));
    }
    std::int32_t read(void*, std::int32_t) override { return 0; }
    void flush() override {
        if (stream_ != nullptr) std::fflush(stream_);
    }

private:
    std::FILE* stream_;
};

}  // namespace

void ReferencedObject::remove_reference() {
    if (--references_ == 0) delete this;
}

void* ReferencedObject::operator new(std::size_t bytes) { return current_manager().allocate(bytes, 16); }

void ReferencedObject::operator delete(void* block) { MemoryManager::deallocate(block); }

void* MemoryManager::allocate(std::size_t bytes, std::size_t alignment) {
    if (alignment < 16) alignment = 16;
    const std::size_t total = bytes + alignment + sizeof(BlockHeader);
    if (total < bytes) throw std::bad_alloc();
    auto* raw = static_cast<unsigned char*>(::operator new(total));
    auto address = reinterpret_cast<std::uintptr_t>(raw) + sizeof(BlockHeader);
    address = (address + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    auto* block = reinterpret_cast<void*>(address);
    const BlockHeader header{this, raw, bytes};
    std::memcpy(static_cast<unsigned char*>(block) - sizeof(BlockHeader), &header, sizeof header);
    add_reference();
    ++blocks_;
    bytes_ += static_cast<std::int64_t>(bytes);
    return block;
}

void MemoryManager::deallocate(void* block) {
    if (block == nullptr) return;
    BlockHeader header;
    std::memcpy(&header, static_cast<unsigned char*>(block) - sizeof(BlockHeader), sizeof header);
    MemoryManager* owner = header.owner;
    --owner->blocks_;
    owner->bytes_ -= static_cast<std::int64_t>(header.bytes);
    ::operator delete(header.raw);
    owner->remove_reference();
}

FileStreambuf::FileStreambuf(const char* name, const char* mode) {
    if (name != nullptr && mode != nullptr) file_ = std::fopen(name, mode);
}

FileStreambuf::~FileStreambuf() {
    if (file_ != nullptr) std::fclose(static_cast<std::FILE*>(file_));
}

std::int32_t FileStreambuf::write(const void* bytes, std::int32_t length) {
    if (file_ == nullptr || length <= 0) return 0;
    return static_cast<std::int32_t>(
        std::fwrite(bytes, 1, static_cast<std::size_t>(length), static_cast<std::FILE*>(file_)));
}

std::int32_t FileStreambuf::read(void* buffer, std::int32_t length) {
    if (file_ == nullptr || length <= 0) return 0;
    return static_cast<std::int32_t>(
        std::fread(buffer, 1, static_cast<std::size_t>(length), static_cast<std::FILE*>(file_)));
}

void FileStreambuf::flush() {
    if (file_ != nullptr) std::fflush(static_cast<std::FILE*>(file_));
}

Streambuf* DefaultStreambufFactory::open_file(const char* name, const char* mode) {
    return new FileStreambuf(name, mode);
}

Streambuf* DefaultStreambufFactory::open_console(ConsoleKind kind) {
    switch (kind) {
    case ConsoleKind::standard_output: return new ConsoleStreambuf(stdout);
    case ConsoleKind::standard_error: return new ConsoleStreambuf(stderr);
    default: return new ConsoleStreambuf(nullptr);
    }
}

void DefaultConsole::print(const char* text) {
    StreambufFactory* factory = streambuf_factory();
    if (factory == nullptr || text == nullptr) return;
    Streambuf* stream = factory->open_console(ConsoleKind::standard_output);
    if (stream == nullptr) return;
    stream->write(text, static_cast<std::int32_t>(std::strlen(text)));
    stream->flush();
    stream->remove_reference();
}

void DefaultErrorHandler::print(const char* kind, std::int32_t id, const char* message, const char* file,
                                std::int32_t line) {
    Console* out = console();
    if (out == nullptr) return;
    const std::string text = std::string(file != nullptr ? file : "") + "(" + std::to_string(line) + "): [" +
                             std::to_string(id) + "] " + (kind != nullptr ? kind : "") + ": " +
                             (message != nullptr ? message : "") + "\n";
    out->print(text.c_str());
}

void DefaultErrorHandler::report_warning(const char* kind, std::int32_t id, const char* message,
                                         const char* file, std::int32_t line) {
    print(kind, id, message, file, line);
}

void DefaultErrorHandler::report_error(const char* kind, std::int32_t id, const char* message, const char* file,
                                       std::int32_t line) {
    print(kind, id, message, file, line);
}

void DefaultErrorHandler::report_assert(const char* kind, std::int32_t id, const char* message,
                                        const char* file, std::int32_t line) {
    print(kind, id, message, file, line);
}

MemoryManager* memory_manager() { return base().memory; }
StreambufFactory* streambuf_factory() { return base().factory; }
Console* console() { return base().console; }
ErrorHandler* error_handler() { return base().errors; }

void set_memory_manager(MemoryManager* manager) {
    install_allocation_hook();
    replace(base().memory, manager);
}
void set_streambuf_factory(StreambufFactory* factory) { replace(base().factory, factory); }
void set_console(Console* console) { replace(base().console, console); }
void set_error_handler(ErrorHandler* handler) { replace(base().errors, handler); }

void start() {
    BaseSystem& system = base();
    if (system.started) return;
    install_allocation_hook();
    if (system.memory == nullptr) system.memory = new MemoryManager;
    if (system.factory == nullptr) system.factory = new DefaultStreambufFactory;
    if (system.console == nullptr) system.console = new DefaultConsole;
    if (system.errors == nullptr) system.errors = new DefaultErrorHandler;
    system.started = true;
}

void stop() {
    BaseSystem& system = base();
    // The error handler and console go first: they may still use the
    // factory while they are destroyed.
    set_error_handler(nullptr);
    set_console(nullptr);
    set_streambuf_factory(nullptr);
    set_memory_manager(nullptr);
    system.started = false;
}

void restart() {
    stop();
    start();
}

bool is_started() { return base().started; }

void report_error(std::int32_t id, const char* message, const char* file, std::int32_t line) {
    if (ErrorHandler* handler = error_handler()) handler->report_error("Error", id, message, file, line);
}

void report_warning(std::int32_t id, const char* message, const char* file, std::int32_t line) {
    if (ErrorHandler* handler = error_handler()) handler->report_warning("Warning", id, message, file, line);
}

}  // namespace kvr::rigid_body
