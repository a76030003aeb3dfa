// Member tables: what scripts can do with the objects of one class.
//
// A MemberSet maps member names (idstring) to factories (member_factory.h).
// Each script-visible class T has exactly one, StaticMemberSet<T>::members(),
// made on its first use by calling T::register_members(table), whatever the
// order of static initialisation and however many libraries use the class;
// it is complete before anyone sees it and lives until the process ends.
// A class with a script-visible base first calls the base's
// register_members on the same table, then adds its own:
//
//     static void register_members(MemberSet& set) {
//         Object3D::register_members(set);
//         set.add("fov", &Camera::fov);
//         set.add_with_defaults("look_at", &Camera::look_at, {ScriptValue::from_number(0)});
//         set.add("near", &Camera::near_plane, &Camera::set_near_plane);
//     }
//
// add picks the factory from the member function's type: no parameters,
// one to six converted parameters, the whole argument list
// (const ArgumentList&), its own id and the list (int, const ArgumentList&)
// answering a ScriptValue; with a getter and a setter, a property (the
// getter taking an int id: an id property). Adding a name that is already in
// the table replaces its factory, so a derived class overrides a base's
// member in place.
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
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "script/member_factory.h"

namespace kvr::script {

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
    template <class Method>
    void add(std::string_view name, Method method) {
        const idstring id(name);
        add_factory(id, make_method_factory(method, id));
    }
    // Defaults stand for the trailing parameters.
    template <class Method>
    void add_with_defaults(std::string_view name, Method method, std::vector<ScriptValue> defaults) {
        const idstring id(name);
        std::unique_ptr<TMFactoryBase> factory = make_method_factory(method, id);
        factory->set_defaults(std::move(defaults));
        add_factory(id, std::move(factory));
    }
    template <class Getter, class Setter>
    void add(std::string_view name, Getter getter, Setter setter);

    void add_factory(idstring id, std::unique_ptr<MemberFactory> factory);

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

    template <class R, class T, class... A>
    static std::unique_ptr<TMFactoryBase> factory_for(typename detail::MethodPointer<R, T, A...>::type method,
                                                      idstring id) {
        using List = std::tuple<A...>;
        if constexpr (std::is_same_v<List, std::tuple<const ArgumentList&>>) {
            return std::make_unique<detail::GeneralFactory<R, T>>(method);
        } else if constexpr (std::is_same_v<List, std::tuple<int, const ArgumentList&>> &&
                             std::is_same_v<R, ScriptValue>) {
            return std::make_unique<TMIDMethodFactory<T>>(method, id.id());
        } else {
            return std::make_unique<detail::ArgumentFactory<R, T, A...>>(method);
        }
    }
    template <class R, class T, class... A>
    static std::unique_ptr<TMFactoryBase> make_method_factory(R (T::*method)(A...), idstring id) {
        return factory_for<R, T, A...>(method, id);
    }
    template <class R, class T, class... A>
    static std::unique_ptr<TMFactoryBase> make_method_factory(R (T::*method)(A...) const, idstring id) {
        return factory_for<R, const T, A...>(method, id);
    }

    std::vector<Entry> entries_;
    std::vector<Run> runs_;
    bool index_valid_ = true;
};

template <class Getter, class Setter>
void MemberSet::add(std::string_view name, Getter getter, Setter setter) {
    const idstring id(name);
    add_factory(id, std::make_unique<detail::PropertyFactory<Getter, Setter>>(getter, setter, id.id()));
}

// The one member table of class T, made on first use by
// T::register_members. Empty: classes derive from it to name their table.
template <class T>
class StaticMemberSet {
public:
    static MemberSet& members() {
        static MemberSet* const table = create();
        return *table;
    }

    // A new table filled by T::register_members.
    static MemberSet* create() {
        auto table = std::make_unique<MemberSet>();
        T::register_members(*table);
        return table.release();
    }
};

}  // namespace kvr::script
