// The global script libraries a program's subsystems offer.
//
// A library offers its global libraries by name through one function,
// offer_<library>_libraries, which its registration hands the start-up
// registry (registry.h) when the libraries need nothing but themselves;
// a subsystem (subsystem.h) offers the objects it makes as it starts (the
// input system, the sound device). The program then registers them in its
// combined library (combined_library.h): a tool in the order of the offers
// (register_all), the engine in the root order of its start-up (name by
// name, find, and group by group, script/language/script_subsystem.h).
//
// Offering a name again replaces its library, as registering does. The set
// owns the libraries handed to keep and destroys them in reverse order;
// offered libraries that live elsewhere (singletons) must outlive it.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/library.h"

namespace kvr::script {

class CombinedLibrary;

class GlobalLibraries {
public:
    GlobalLibraries() = default;
    GlobalLibraries(const GlobalLibraries&) = delete;
    GlobalLibraries& operator=(const GlobalLibraries&) = delete;
    ~GlobalLibraries();

    // The set owns the library from now on.
    template <class L>
    L& keep(std::unique_ptr<L> library) {
        L& kept = *library;
        owned_.push_back(std::move(library));
        return kept;
    }

    void offer(std::string_view name, Library& library);
    // Offers the library as a member of a group (the scenes, say), which the
    // application registers as a whole at the group's place, members in
    // the order of their offers. A member offered again replaces its library.
    void offer_in(std::string_view group, std::string_view name, Library& library);

    // The library offered under the name, or null.
    Library* find(std::string_view name) const;
    // The members of the group, in order; empty for a group nobody offered.
    std::vector<std::pair<std::string, Library*>> group(std::string_view group) const;
    // Registers every offered library under its name, in the order of the
    // offers (a replaced name keeps its first place).
    void register_all(CombinedLibrary& global) const;

    std::size_t size() const { return offers_.size(); }

private:
    struct Member {
        std::string group;
        std::string name;
        Library* library;
    };

    std::vector<std::pair<std::string, Library*>> offers_;
    std::vector<Member> members_;
    std::vector<std::unique_ptr<Library>> owned_;
};

}  // namespace kvr::script
