#include "physics/havok_base_system.h"

#include "platform/rigid_body/kit_world.h"

namespace kvr {

rigid_body::Streambuf* hkCustomStreambufFactory::open_file(const char* name, const char* mode) {
    return new rigid_body::FileStreambuf(name, mode);
}

rigid_body::Streambuf* hkCustomStreambufFactory::open_console(rigid_body::ConsoleKind kind) {
    return new hkCustomConsoleStreambuf(kind);
}

hkCustomConsoleStreambuf::hkCustomConsoleStreambuf(rigid_body::ConsoleKind kind)
    : stream_(kind == rigid_body::ConsoleKind::standard_output  ? Stream::standard_output
              : kind == rigid_body::ConsoleKind::standard_error ? Stream::standard_error
                                                                : Stream::none) {}

std::int32_t hkCustomConsoleStreambuf::write(const void*, std::int32_t length) {
    if (stream_ == Stream::none || length <= 0) return 0;
    return length;
}

std::int32_t hkCustomConsoleStreambuf::read(void*, std::int32_t) { return 0; }

void init_havok_base_system() {
    rigid_body::set_memory_manager(new rigid_body::MemoryManager);
    rigid_body::set_streambuf_factory(new hkCustomStreambufFactory);
    rigid_body::set_console(new rigid_body::DefaultConsole);
    rigid_body::set_error_handler(new rigid_body::DefaultErrorHandler);
    rigid_body::start();
}

void install_custom_havok_error() {
    rigid_body::set_streambuf_factory(new hkCustomStreambufFactory);
    rigid_body::set_error_handler(new hkCustomError);
}

// Bullet's collision machinery that the last level's world left waits for
// the next level's: rebuilding it was much of a level load.
void restart_havok_base_system() {
    rigid_body::stop();
    init_havok_base_system();
    install_custom_havok_error();
}

void shutdown_havok_base_system() {
    rigid_body::release_spare_collision_parts();
    rigid_body::stop();
}

}  // namespace kvr
