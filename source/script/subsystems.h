// The running subsystems of one engine (subsystem.h).
//
// Made from a registry and the engine's orders (application/start_up.h): the
// constructor makes every subsystem the registry names, in registration
// order, each given this set; start runs the start-up stages in their order,
// run the phases of a frame or a level change; stop runs the stops of every
// stage that started, in reverse; after every start, step and stop comes a
// safe point (script/library_helper.h), where what was retired meanwhile is
// freed; the destructor stops what is still
// started and deletes the subsystems in the reverse order of their first
// stages (a subsystem without stages first).
//
// The set also carries what the subsystems hand each other: the global
// libraries they offer as they start (registered in the scripts' root in
// the root order), and the objects the program provides (its main window),
// found like subsystems by their type.
//
// Failures: a start that throws leaves the stages started so far, itself
// included, for stop; get throws std::logic_error "[Subsystems] ..." for a
// type the set does not have. Main thread only.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "script/global_libraries.h"
#include "script/registry.h"
#include "script/subsystem.h"

namespace kvr {

// An entry of the scripts' root: a library offered under the name, or every
// member of the group of that name.
struct RootEntry {
    std::string_view name;
    bool group = false;
};

// The orders an engine runs in.
struct EngineOrder {
    std::span<const Stage> start;
    std::span<const Phase> frame;
    // A level load: before the level's script, and after its "init".
    std::span<const Phase> unload;
    std::span<const Phase> loaded;
    std::span<const RootEntry> root_libraries;
};

class Subsystems {
public:
    Subsystems(const Registry& registry, const EngineOrder& order);
    ~Subsystems();
    Subsystems(const Subsystems&) = delete;
    Subsystems& operator=(const Subsystems&) = delete;

    // Every stage, in the start-up order; each stage starts once.
    void start();
    void stop();
    // The phases in their order, until a step sets frame.end; answers it.
    bool run(std::span<const Phase> phases, Frame& frame);
    bool frame(Frame& frame) { return run(order_.frame, frame); }

    const Registry& registry() const { return registry_; }
    const EngineOrder& order() const { return order_; }
    script::GlobalLibraries& libraries() { return libraries_; }

    // The subsystem or provided object of type T, or null.
    template <class T>
    T* find() const {
        for (const Held& held : held_) {
            if (held.type == &type_key<T>) return static_cast<T*>(held.object);
        }
        return nullptr;
    }
    template <class T>
    T& get() const {
        if (T* const found = find<T>()) return *found;
        missing(typeid(T).name());
    }
    // The object is found by its type from now on (null: none); the caller
    // keeps it alive while the set may hand it out.
    template <class T>
    void provide(T* object) {
        for (Held& held : held_) {
            if (held.type == &type_key<T>) {
                held.object = object;
                return;
            }
        }
        held_.push_back({&type_key<T>, object});
    }

private:
    struct Held {
        const void* type;
        void* object;
    };
    struct Running {
        const Registry::SubsystemEntry* entry;
        std::unique_ptr<Subsystem> subsystem;
    };

    [[noreturn]] static void missing(const char* type);

    const Registry& registry_;
    EngineOrder order_;
    script::GlobalLibraries libraries_;
    std::vector<Running> running_;
    std::vector<Held> held_;
    // Who steps at each phase, in registration order.
    std::vector<std::vector<Subsystem*>> steppers_;
    // Each (subsystem, stage) whose start was called, in that order.
    std::vector<std::pair<Subsystem*, Stage>> started_;
    bool start_ran_ = false;
};

}  // namespace kvr
