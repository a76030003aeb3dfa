// Member tables: what scripts can do with the objects of one class.
//
// A MemberSet maps member names (idstring) to factories (member_factory.h).
// Each script-visible class T has exactly one, StaticMemberSet<T>::members()
// (library_helper.h), made on its first use by calling
// T::register_members(table), whatever the order of static initialisation
// and however many libraries use the class; it is complete before anyone
// sees it and lives until the process ends.
// A class with a script-visible base first calls the base's
// register_members on the same table, then adds its own:
//
//     void Camera::register_members(MemberSet& set) {   // camera_members.cpp
//         Object3D::register_members(set);
//         set.add("fov", &Camera::fov);
//         set.add_with_defaults("look_at", &Camera::look_at, {ScriptValue::from_number(0)});
//         set.add("near", &Camera::near_plane, &Camera::set_near_plane);
//     }
//
// A bound class's header needs none of this (script/class.h declares the
// table). The add templates convert arguments and results, which costs
// compile time, so they are defined in member_binding.h and only the file
// that fills a table includes it (one <class>_members.cpp per bound class);
// a call to add without it fails to compile on the incomplete
// detail::MemberBinding.
//
// add picks the factory from the member function's type: no parameters,
// one to six converted parameters, the whole argument list
// (const ArgumentList&), its own id and the list (int, const ArgumentList&)
// answering a ScriptValue; with a getter and a setter, a property (the
// getter taking an int id: an id property). Adding a name that is already in
// the table replaces its factory, so a derived class overrides a base's
// member in place.
//
// Each member carries a one-line meaning for the script reference
// (docs/reference.md): what it does or holds, with the units of its
// numbers, opening with the parameters' names in parentheses where it has
// parameters (tools/member_reference.h). It is given with the name, and the
// reference's tool refuses a member without one:
//
//     set.add({"look_at", "(target, up) turns it to face the target"}, &Camera::look_at);
//
// A name added again takes the new meaning (none when given none). The
// meanings lie beside the entries, which lookups never read.
//
// Lookup (find): tables of fewer than 10 entries are scanned in insertion
// order; larger ones are sorted by id once after the last addition and
// searched through runs of consecutive ids (a halving search down to six
// runs, then a scan).
//
// The table owns its factories. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_value.h"

namespace kvr::script {

class LibraryHelper;
class MemberSet;

// A table's entry: makes the value that reading the member gives.
class MemberFactory {
public:
    virtual ~MemberFactory() = default;
    // A bound-member value for the object, one reference counted;
    // publishes the object first.
    virtual ScriptValue make_value(LibraryHelper& object) = 0;
    // The member id the factory passes to its native member; -1 for
    // factories that pass none.
    virtual std::int32_t member_id() const { return -1; }
};

namespace detail {
// The add operations; complete only in member_binding.h.
struct MemberBinding;
}  // namespace detail

// How many arguments a member that reads its whole argument list takes,
// which the binding cannot count from its type: at least `least`, at most
// `most` (`any`: no bound). Declared in its table, the count is checked as
// a converted member's is: too few is an error that names the member and
// what it takes, too many are said at the calling script's line and not
// used. A member that answers a list of another length itself (an empty
// vector, say) names that answer in `otherwise`: any count outside is then
// said with it, at the script's line, and the member runs.
struct Arity {
    static constexpr std::uint8_t any = 255;
    constexpr Arity() = default;
    constexpr Arity(std::uint8_t at_least, std::uint8_t at_most, std::string_view other = {})
        : least(at_least), most(at_most), otherwise(other) {}

    std::uint8_t least = 0;
    std::uint8_t most = any;
    std::string_view otherwise;

    // Whether it bounds anything.
    bool declared() const { return least > 0 || most != any; }
};

// A member's name and its meaning. The name is interned when added; the
// meaning is a literal (the table keeps a view of it for the life of the
// process).
struct MemberName {
    MemberName(const char* text) : name(text) {}
    MemberName(std::string_view text) : name(text) {}
    MemberName(const std::string& text) : name(text) {}
    MemberName(std::string_view text, std::string_view about) : name(text), meaning(about) {}

    std::string_view name;
    std::string_view meaning;
};

class MemberSet {
public:
    struct Entry {
        idstring id;
        std::unique_ptr<MemberFactory> factory;
    };
    struct Run {
        std::int32_t first_id;
        std::int32_t first_index;
        std::int32_t length;
    };

    MemberSet() = default;
    MemberSet(const MemberSet&) = delete;
    MemberSet& operator=(const MemberSet&) = delete;
    ~MemberSet();

    // Interns the name and enters the factory (see above for the shapes).
    template <class Method, class Binding = detail::MemberBinding>
    void add(MemberName name, Method method) {
        Binding::add(*this, name.name, method, {});
        set_meaning(name);
    }
    // Defaults stand for the trailing parameters.
    template <class Method, class Binding = detail::MemberBinding>
    void add_with_defaults(MemberName name, Method method, std::vector<ScriptValue> defaults) {
        Binding::add(*this, name.name, method, std::move(defaults));
        set_meaning(name);
    }
    // A member that reads its whole list, with the count it takes.
    template <class Method, class Binding = detail::MemberBinding>
    void add(MemberName name, Method method, Arity arity) {
        Binding::add(*this, name.name, method, {}, arity);
        set_meaning(name);
    }
    // A property; a null setter (or nullptr) makes it read-only.
    template <class Getter, class Setter, class Binding = detail::MemberBinding>
    void add(MemberName name, Getter getter, Setter setter) {
        Binding::add_property(*this, name.name, getter, setter);
        set_meaning(name);
    }

    void add_factory(idstring id, std::unique_ptr<MemberFactory> factory);

    // The name's meaning replaces the one it had (an empty one removes it).
    void set_meaning(const MemberName& name);
    // The member's meaning; empty when it was given none.
    std::string_view meaning(idstring id) const;

    // The entry index of the id, or -1.
    std::int32_t find(idstring id) {
        const std::size_t n = entries_.size();
        if (n < 10) {
            for (std::size_t i = 0; i < n; ++i) {
                if (entries_[i].id == id) return static_cast<std::int32_t>(i);
            }
            return -1;
        }
        if (!index_valid_) rebuild_index();
        return find_in_runs(id.id());
    }

    // The factory of the id, or null.
    MemberFactory* factory(idstring id) {
        const std::int32_t i = find(id);
        return i < 0 ? nullptr : entries_[static_cast<std::size_t>(i)].factory.get();
    }

    // Sorts the entries by id and rebuilds the runs.
    void rebuild_index();

    std::size_t size() const { return entries_.size(); }
    const Entry& entry(std::size_t index) const { return entries_[index]; }
    const std::vector<Run>& runs() const { return runs_; }
    bool index_valid() const { return index_valid_; }

private:
    std::int32_t find_in_runs(std::int32_t id) const {
        std::int32_t lo = 0;
        std::int32_t hi = static_cast<std::int32_t>(runs_.size()) - 1;
        while (hi - lo > 5) {
            const std::int32_t mid = (lo + hi) / 2;
            const Run& run = runs_[static_cast<std::size_t>(mid)];
            const std::int32_t d = id - run.first_id;
            if (d < 0) {
                hi = mid - 1;
            } else if (d < run.length) {
                return run.first_index + d;
            } else {
                lo = mid + 1;
            }
        }
        for (std::int32_t r = lo; r <= hi; ++r) {
            const Run& run = runs_[static_cast<std::size_t>(r)];
            const std::int32_t d = id - run.first_id;
            if (d >= 0 && d < run.length) return run.first_index + d;
        }
        return -1;
    }

    struct Meaning {
        idstring id;
        std::string_view text;
    };

    std::vector<Entry> entries_;
    std::vector<Run> runs_;
    bool index_valid_ = true;
    std::vector<Meaning> meanings_;
};

}  // namespace kvr::script
