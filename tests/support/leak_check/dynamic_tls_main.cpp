// dynamic_tls <library>: loads the library (thread_local_library.cpp) and
// has its thread-local block allocated 16 bytes into a page, where clang
// 14's leak checker, left to guess, reads the allocator's header as a range
// to scan and crashes at exit. A sanitized program of the project exits 0;
// 77 says the heap could not be brought to that place (nothing proved).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dynamic_tls <library>\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "dynamic_tls: %s\n", dlerror());
        return 2;
    }
    using ValueFunction = long* (*)();
    const auto thread_local_value = reinterpret_cast<ValueFunction>(dlsym(library, "thread_local_value"));
    if (thread_local_value == nullptr) {
        std::fprintf(stderr, "dynamic_tls: %s\n", dlerror());
        return 2;
    }
    // The block is the library's one long: the next 8-byte block the thread
    // takes. Blocks of that size class come one after another, 32 bytes
    // apart (either way): take them until the next one starts 16 bytes in.
    std::vector<void*> kept;
    kept.reserve(100000);
    std::uintptr_t previous = 0;
    for (int i = 0; i < 100000; ++i) {
        void* block = std::malloc(8);
        kept.push_back(block);
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        const auto step = static_cast<std::intptr_t>(at - previous);
        if (previous != 0 && (step == 32 || step == -32) && (at + static_cast<std::uintptr_t>(step)) % 4096 == 16)
            break;
        previous = at;
    }
    long* value = thread_local_value();
    *value = 1;
    const bool placed = reinterpret_cast<std::uintptr_t>(value) % 4096 == 16;
    for (void* block : kept) std::free(block);
    if (!placed) {
        std::fprintf(stderr, "dynamic_tls: the thread-local block landed at %p, not 16 bytes into a page\n",
                     static_cast<void*>(value));
        return 77;
    }
    return 0;
}
