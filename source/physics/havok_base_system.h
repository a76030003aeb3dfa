// Starting, silencing and stopping the rigid-body kit's base system.
//
// init_havok_base_system gives the kit a fresh memory manager, stream-buffer
// factory, console and error handler and starts it (starting an already
// started kit replaces those four and is otherwise a no-op);
// install_custom_havok_error then replaces the factory and the error handler
// by the engine's own, which discard the kit's console output and drop its
// error reports. The two always run as a pair, start-up first:
// - when the application is constructed, before any other subsystem;
// - at the end of a level's unload (restart_havok_base_system), after the
//   level's kit world is gone, so each level starts with fresh singletons;
// shutdown_havok_base_system, the last step of the application's
// destruction, releases them all, and the collision machinery that the
// kit keeps from one level's world to the next. Every one of these is
// idempotent and prints nothing.
//
// The objects are reference-counted kit objects (platform/rigid_body): a
// replaced singleton loses one reference. Main thread only; nothing throws
// (allocation failure aside).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "platform/rigid_body/kit_base.h"

namespace kvr {

// The kit's stream-buffer factory: files through the kit's own file
// stream, consoles through hkCustomConsoleStreambuf.
class hkCustomStreambufFactory final : public rigid_body::StreambufFactory {
public:
    rigid_body::Streambuf* open_file(const char* name, const char* mode) override;
    rigid_body::Streambuf* open_console(rigid_body::ConsoleKind kind) override;
};

// A console stream that takes every byte and shows none.
class hkCustomConsoleStreambuf final : public rigid_body::Streambuf {
public:
    enum class Stream { none, standard_output, standard_error };

    explicit hkCustomConsoleStreambuf(rigid_body::ConsoleKind kind);
    // The length for a standard stream, 0 for any other or a length of 0.
    std::int32_t write(const void* bytes, std::int32_t length) override;
    std::int32_t read(void* buffer, std::int32_t length) override;
    void flush() override {}
    Stream stream() const { return stream_; }

private:
    Stream stream_;
};

// The kit's error handler: every report is dropped. The site switches are
// kept, per kind, but nothing reads them.
class hkCustomError final : public rigid_body::ErrorHandler {
public:
    // Ordered by line first, then by file name.
    struct Site {
        std::string file;
        std::int32_t line = 0;
        friend bool operator<(const Site& a, const Site& b) {
            return a.line != b.line ? a.line < b.line : a.file < b.file;
        }
    };
    enum Kind { warning = 0, error = 1, assertion = 2 };

    void report_warning(const char*, std::int32_t, const char*, const char*, std::int32_t) override {}
    void report_error(const char*, std::int32_t, const char*, const char*, std::int32_t) override {}
    void report_assert(const char*, std::int32_t, const char*, const char*, std::int32_t) override {}
    void disable_assert_site(const char* file, std::int32_t line) override { insert(assertion, file, line); }
    void disable_error_site(const char* file, std::int32_t line) override { insert(error, file, line); }
    void disable_warning_site(const char* file, std::int32_t line) override { insert(warning, file, line); }
    void enable_assert_site(const char* file, std::int32_t line) override { erase(assertion, file, line); }
    void enable_error_site(const char* file, std::int32_t line) override { erase(error, file, line); }
    void enable_warning_site(const char* file, std::int32_t line) override { erase(warning, file, line); }

    const std::set<Site>& disabled_sites(Kind kind) const { return sites_[kind]; }

private:
    void insert(Kind kind, const char* file, std::int32_t line) { sites_[kind].insert({file ? file : "", line}); }
    void erase(Kind kind, const char* file, std::int32_t line) { sites_[kind].erase({file ? file : "", line}); }
    std::set<Site> sites_[3];
};

void init_havok_base_system();
void install_custom_havok_error();
// Shutdown, then start-up and the custom install again.
void restart_havok_base_system();
void shutdown_havok_base_system();

}  // namespace kvr
