// Libraries that only combine other libraries.
//
// CombinedLibrary: libraries registered under names (the application's
// global scope). A bare name gives the library's own value; a dotted name
// "Math.sin" gives member "sin" (the rest after the first dot, interned) of
// the library registered as "Math". Names compare byte-wise, case-
// sensitively; registering a name again replaces its library. A name may be
// registered before its library exists (null): it then counts as present
// for has_member of the bare name, and every lookup through it gives void.
//
// UnionLibrary: an ordered list of libraries searched in turn (the import
// scope of a loaded script); earlier libraries hide later ones.
//
// Neither owns the libraries it lists; each embeds the value class of its
// own value ("<combined_library>", "<union_library>"), so values of a
// library must not outlive it. Lookups never fail: a missing member is the
// void value, except where the value's get_member is asked to throw.
// Main thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "script/library.h"

namespace kvr::script {

// The value class of a combining library: -1, true and its type name.
class LibraryValueClass : public ScriptClass {
public:
    explicit LibraryValueClass(const char* type) : type_(type) {}
    float to_number(std::uint32_t) override { return -1.0f; }
    std::string to_string(std::uint32_t) override { return type_; }
    bool to_bool(std::uint32_t) override { return true; }
    std::string type_name(std::uint32_t) override { return type_; }

private:
    const char* type_;
};

class CombinedLibrary final : public Library {
public:
    CombinedLibrary() : instance_(*this) {}
    CombinedLibrary(const CombinedLibrary&) = delete;
    CombinedLibrary& operator=(const CombinedLibrary&) = delete;

    void add_library(std::string_view name, Library* library);

    bool has_member(idstring member) override;
    ScriptValue to_value() override { return instance_.make_value(0); }
    ScriptValue get_member(idstring member) override;
    // Each registered name, and its library's names after it and a dot.
    void member_names(std::vector<std::string>& names) override;

    // The library registered under exactly this name, or null.
    Library* library(std::string_view name) const;

    class LibraryInstance final : public LibraryValueClass {
    public:
        explicit LibraryInstance(CombinedLibrary& owner)
            : LibraryValueClass("<combined_library>"), owner_(owner) {}
        // The library registered under the whole name (not split at dots).
        ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;

    private:
        CombinedLibrary& owner_;
    };

private:
    std::map<std::string, Library*, std::less<>> libraries_;
    LibraryInstance instance_;
};

class UnionLibrary final : public Library {
public:
    UnionLibrary() : instance_(*this) {}
    UnionLibrary(const UnionLibrary&) = delete;
    UnionLibrary& operator=(const UnionLibrary&) = delete;

    // Appends at the end of the search order; null is skipped.
    void add_library(Library* library);

    bool has_member(idstring member) override;
    ScriptValue to_value() override { return instance_.make_value(0); }
    ScriptValue get_member(idstring member) override;
    void member_names(std::vector<std::string>& names) override;

    class LibraryInstance final : public LibraryValueClass {
    public:
        explicit LibraryInstance(UnionLibrary& owner) : LibraryValueClass("<union_library>"), owner_(owner) {}
        ScriptValue get_member(std::uint32_t payload, idstring member, bool throw_if_missing) override;

    private:
        UnionLibrary& owner_;
    };

private:
    // The first listed library that has the member, or null.
    Library* provider(idstring member) const;

    std::vector<Library*> libraries_;
    LibraryInstance instance_;
};

}  // namespace kvr::script
