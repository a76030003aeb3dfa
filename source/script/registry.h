// The start-up registry: what each library offers the running engine.
//
// Every library that has classes or global libraries has one registration
// function, `register_<library>_types(Registry&)` in its `<library>_types.h`,
// which lists them here and fills the handler tables it offers the layers
// above it (the scene's element handlers, say). The start-up list
// (application/start_up.h) calls those functions once per process, lower
// libraries first, before the first script runs; programs and tests start
// through it.
//
// - add_class<T>() registers a class as archives and scripts know it: its
//   member table when scripts see the class (T derives from
//   script::LibraryHelper), which make_member_tables makes (the engine's
//   start does, before any script runs; a tool leaves each to its first
//   use), and its creation function, which goes to the registry's object
//   factory and to every factory made from it from now on when T is a
//   concrete persistent class that archives hold (script/object_factory.h).
// - handlers<T>() is the registry's table of type T, made empty on first
//   use: a library defines the type of the handlers it offers (the scene's
//   scene/scene_handlers.h, say) and fills it from the registry it is given,
//   and the layers above fill it from theirs, so that a registration into a
//   registry of its own (a test's) leaves the process's tables alone.
// - object_factory() is the registry's object factory, made on first use;
//   the process registry's is the one archives load through.
// - add_libraries(offer) keeps a function that offers global libraries by
//   name (script/global_libraries.h); offer_libraries runs them all, in
//   registration order, for a program's set of libraries. Libraries that
//   are objects of a running subsystem (the input system, the sound device)
//   are offered by whoever creates that object, not here.
// - add_subsystem<T>(stages, phases) names the library's subsystem object
//   (subsystem.h): the stages it starts at and the phases it steps at. A
//   running set (subsystems.h) makes one T from the set, T(Subsystems&),
//   for each engine it runs.
// - add_role(kind) names a kind that a loader asks every object it meets
//   about (the scene's cameras, animatables, renderables...): roles_of
//   answers the object's role bits, asking its class's kind tests once and
//   keeping the answer for the class, where the loader would otherwise ask
//   each object once per role.
// A class that archives hold but nobody registered is told apart by the
// census of persistent classes (utility/objects/persistent_object.h).
//
// The registry lives for the process; registration only adds. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/class.h"
#include "script/library_helper.h"
#include "script/object_factory.h"
#include "utility/objects/persistent_object.h"
#include "utility/objects/singleton.h"

namespace kvr {

namespace script {
class GlobalLibraries;
}  // namespace script

class Subsystem;
class Subsystems;
enum class Stage : std::uint8_t;
enum class Phase : std::uint8_t;

// Its address tells types apart, for the registry's tables and the running
// subsystems.
template <class T>
inline constexpr char type_key = 0;

class Registry : public AutoCreatedSingleton<Registry> {
public:
    using Creator = PersistentObject* (*)();
    using LibraryOffer = void (*)(script::GlobalLibraries&);

    struct Entry {
        // 0 for a script-visible class without an id.
        std::uint32_t class_id = 0;
        // The script name, or empty for a class that scripts do not see.
        std::string_view name;
        // Null when archives do not hold the class.
        Creator create = nullptr;
        // Makes the class's member table once and answers it; null when
        // scripts do not see the class.
        script::MemberSet& (*members)() = nullptr;
    };

    struct SubsystemEntry {
        // &type_key<T>.
        const void* type = nullptr;
        std::unique_ptr<Subsystem> (*make)(Subsystems&) = nullptr;
        std::vector<Stage> stages;
        std::vector<Phase> phases;
    };

    template <class T>
    void add_class() {
        static_assert(is_archived<T>() || std::is_base_of_v<script::LibraryHelper, T>,
                      "neither archives nor scripts know this class");
        Entry entry;
        if constexpr (class_detail::has_class_id<T>) entry.class_id = T::class_id;
        if constexpr (is_archived<T>()) entry.create = &create_object<T>;
        if constexpr (std::is_base_of_v<script::LibraryHelper, T>) {
            entry.name = T::script_name;
            entry.members = &script::StaticMemberSet<T>::members;
        }
        entries_.push_back(entry);
        if (factory_) factory_->register_factory(entry.class_id, entry.create);
    }

    template <class T>
    T& handlers() {
        for (const HandlerTable& table : tables_) {
            if (table.type == &type_key<T>) return *static_cast<T*>(table.object.get());
        }
        auto table = std::make_shared<T>();
        T& made = *table;
        tables_.push_back({&type_key<T>, std::move(table)});
        return made;
    }

    template <class T>
    void add_subsystem(std::initializer_list<Stage> stages, std::initializer_list<Phase> phases = {}) {
        static_assert(std::is_base_of_v<Subsystem, T>, "a subsystem derives from Subsystem");
        subsystems_.push_back({&type_key<T>, &make_subsystem<T>, stages, phases});
    }

    // Made on first use with the archived classes registered so far.
    ObjectFactory& object_factory();

    void add_libraries(LibraryOffer offer) { offers_.push_back(offer); }
    // Offers every registered library into the set, in registration order.
    void offer_libraries(script::GlobalLibraries& libraries) const;
    // Makes the member table of every registered class that has none yet.
    void make_member_tables() const;

    // Runs a library's registration unless it ran already in this process.
    void run(std::string_view library, void (*register_types)(Registry&));
    bool has_run(std::string_view library) const;

    // Everything registered, in order.
    std::span<const Entry> entries() const { return entries_; }
    // Every subsystem, in registration order.
    std::span<const SubsystemEntry> subsystems() const { return subsystems_; }

    // The class id of the first class registered under the script name; 0
    // when none is (yet). How a lower library knows a class above it.
    std::uint32_t class_id_of(std::string_view script_name) const;

    // The role's bit: one per kind id, the same bit when the kind is added
    // again. At most max_roles.
    static constexpr std::size_t max_roles = 64;
    std::uint64_t add_role(std::uint32_t kind_id);
    // The bits of the roles whose kind the object is: a kind test answers
    // the same for every object of a class, so one mask per class is kept.
    std::uint64_t roles_of(const RTTI& object);

private:
    template <class T>
    static std::unique_ptr<Subsystem> make_subsystem(Subsystems& running) {
        return std::make_unique<T>(running);
    }

    struct HandlerTable {
        const void* type;
        std::shared_ptr<void> object;
    };

    std::vector<Entry> entries_;
    std::vector<HandlerTable> tables_;
    std::unique_ptr<ObjectFactory> factory_;
    std::vector<LibraryOffer> offers_;
    std::vector<SubsystemEntry> subsystems_;
    std::vector<std::string> done_;
    std::vector<std::uint32_t> roles_;
    // By the object's exact class. Emptied when a role is added.
    std::unordered_map<const std::type_info*, std::uint64_t> role_masks_;
};

}  // namespace kvr
