// The two shapes of a global service.
//
// Singleton<T>: the one instance of T, which the application creates in a
// fixed order. T's constructor registers the object (through this base) and
// its destructor unregisters it; instance() is null outside that span. A second
// live instance is a programming error and ends the process.
//
// AutoCreatedSingleton<T>: the one instance of T, made on first use of
// instance() in static storage and never destroyed, so it may be used from
// static initialisers and destructors, before and after main. Making it
// allocates nothing, which lets the memory allocators rest on such services.
// First use may come from any thread.
//
// T derives from the base with itself as the first argument; the tag keeps
// unrelated singletons of one type apart.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <new>

namespace kvr {

struct EmptySingeltonTagStruct {};

template <class T, class Tag = EmptySingeltonTagStruct>
class Singleton {
public:
    // The registered instance, or null.
    static T* instance() { return static_cast<T*>(instance_); }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() {
        if (instance_ != nullptr) {
            std::fputs("[Singleton] A second instance of a singleton was created\n", stderr);
            std::abort();
        }
        instance_ = this;
    }
    ~Singleton() { instance_ = nullptr; }

private:
    inline static Singleton* instance_ = nullptr;
};

template <class T, class Tag = EmptySingeltonTagStruct>
class AutoCreatedSingleton {
public:
    static T& instance() {
        alignas(T) static unsigned char storage[sizeof(T)];
        static T* const object = ::new (static_cast<void*>(storage)) T();
        return *object;
    }

    AutoCreatedSingleton(const AutoCreatedSingleton&) = delete;
    AutoCreatedSingleton& operator=(const AutoCreatedSingleton&) = delete;

protected:
    AutoCreatedSingleton() = default;
    ~AutoCreatedSingleton() = default;
};

}  // namespace kvr
