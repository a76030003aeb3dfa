// The reference table of one archive load or save.
//
// Inside an object's record a reference to another object is that object's
// reference id, 0 for none. While loading, a record asks for each reference
// it holds with request_ref(id, &pointer); the map fills the pointer as soon
// as the object of that id is registered (at once when it already is), with
// a checked conversion: an object of another class leaves the pointer null.
// While saving, id_of turns an object into its id: the saver first gives
// every object of the saved list an id (add true, ids 1, 2, 3... in that
// order), then the records ask with add false, and a reference to an object
// outside the list throws UnkownReferenceError.
//
// Ownership: the map owns its pending patchers and deletes them once they
// ran, in check_unresolved, or with itself. A patcher holds the address of
// the pointer it fills: that pointer must stay where it is until the map
// resolves or drops the request (a record does not grow a container whose
// elements it requested). The map never owns the objects.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "utility/objects/persistent_object.h"
#include "utility/system/error.h"

namespace kvr {

// A save met a reference to an object that the archive does not hold.
class UnkownReferenceError : public ErrorWithCStack {
public:
    explicit UnkownReferenceError(const std::string& message) : ErrorWithCStack(message) {}
};

class ReferencePatcher {
public:
    virtual ~ReferencePatcher() = default;
    // Stores the object in the patcher's pointer (null when it is of another
    // class); answers whether the stored pointer is non-null.
    virtual bool patch(PersistentObject* object) = 0;
};

// Fills a T pointer; T may be const.
template <class T>
class reference_patcher : public ReferencePatcher {
public:
    explicit reference_patcher(T** target) : target_(target) {}

    bool patch(PersistentObject* object) override {
        *target_ = object_cast<T>(object);
        return *target_ != nullptr;
    }

private:
    T** target_;
};

class ReferenceMap {
public:
    ReferenceMap();
    ReferenceMap(const ReferenceMap&) = delete;
    ReferenceMap& operator=(const ReferenceMap&) = delete;
    ~ReferenceMap();

    // Load side. Takes the patcher; runs and deletes it at once when the
    // object of id is registered, else keeps it pending for that id.
    void request(std::uint32_t id, std::unique_ptr<ReferencePatcher> patcher);

    // Id 0 stores null at once and requests nothing.
    template <class T>
    void request_ref(std::uint32_t id, T** target) {
        if (id == 0) {
            *target = nullptr;
            return;
        }
        request(id, std::make_unique<reference_patcher<T>>(target));
    }

    // Files the object under id and runs that id's pending patchers in the
    // order they were requested. Registering the same object again does
    // nothing; another object under a known id throws ErrorWithCStack
    // "ReferenceMap::register_ref() a reference is already registered with a
    // different object".
    void register_ref(std::uint32_t id, PersistentObject* object);

    // The number of patchers still pending; deletes them.
    std::uint32_t check_unresolved();

    // What the records of one archive may make beyond their own bytes (the
    // vertices that producers derive from a geometry, once for each
    // producer, since many may refer to one): expansion_allowance and
    // expansion_per_byte more for each byte of the archive, which the loader
    // gives. spend takes bytes before they are made; past the limit it takes
    // nothing and throws ErrorWithCStack "<where>: the file makes more than
    // N bytes beyond its own".
    static constexpr std::uint64_t expansion_allowance = std::uint64_t{1} << 20;
    static constexpr std::uint64_t expansion_per_byte = 16;
    void set_archive_size(std::uint64_t bytes) {
        expansion_limit_ = expansion_allowance + expansion_per_byte * bytes;
    }
    void spend(std::uint64_t bytes, const std::string& where);

    // Save side: 0 for null; the object's id when it has one; a new id (one
    // more than the last given) when add is true; otherwise throws
    // UnkownReferenceError "Unkown reference target!".
    std::uint32_t id_of(const PersistentObject* object, bool add);

private:
    struct Entry {
        PersistentObject* object = nullptr;
        std::vector<std::unique_ptr<ReferencePatcher>> pending;
    };

    std::unordered_map<std::uint32_t, Entry> loaded_;
    std::uint64_t expansion_limit_ = expansion_allowance;
    std::uint64_t expansion_spent_ = 0;
    std::unordered_map<const PersistentObject*, std::uint32_t> saved_;
    std::uint32_t last_id_ = 0;
};

}  // namespace kvr
