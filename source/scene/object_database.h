// Object archives: ordered lists of persistent objects saved and loaded
// together with the references between them.
//
// Archive layout (u32 little-endian): the object count, then per object its
// class id (type_id), its reference id (unique in the archive, never 0),
// the size of its data and the data, the record its save wrote. Inside the
// data a reference is the target's reference id, 0 for none. Each record is
// read and written through a section of the archive, so an object can
// neither read past its data nor disturb the records around it, and the
// next record starts size bytes after the data began, whatever the object
// read. Saving numbers the objects 1, 2, 3... in list order.
//
// Loading creates each object by its class id through the object factory
// (script/object_factory.h; the current one), loads it, resolves
// references as both ends become known, and once every reference of the
// archive is filled calls finish_load on each new object in archive order
// (a scene node joins its parent's children there). A load is all or
// nothing: on any failure the new objects are discarded and the database
// keeps what it held.
//
// The database owns its objects and deletes them when destroyed. Main
// thread only. Not yet: a database opened from a file name that indexes
// its named scene nodes.
//
// Failures (load): ErrorWithCStack "ObjectDatabase::load_content() unknown
// object type"; "ReferenceMap::register_ref() a reference is already
// registered with a different object" (two records with one id);
// "ReferenceMap::check_unresolved() The reference map contains unresolved
// references" (an id no record carries); "ObjectDatabase::load_content()
// the parents of object '<name>' form a cycle"; "Object3D::load() the
// <what> of object '<name>' is not a finite number" (NaN or infinity in a
// node's transform, a camera's view, a light's colour or ranges); the
// objects' own errors and the archive's std::range_error (also for a count
// or size beyond the archive's bytes). Failures (save): the archive's range error (saving
// needs a growable archive) and UnkownReferenceError "Object <name> tried
// to create a reference to an unkown object!" for a reference to an object
// outside the list.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

class Archive;

namespace kvr {

class PersistentObject;

class ObjectDatabase {
public:
    ObjectDatabase() = default;
    ObjectDatabase(const ObjectDatabase&) = delete;
    ObjectDatabase& operator=(const ObjectDatabase&) = delete;
    ~ObjectDatabase();

    // Appends the archive's objects (see above).
    void load_content(Archive& archive);
    // What the error of a failed load_content says of the archive, in the
    // words of a user who named the file: "it ends before its data does (cut
    // short, or not an object archive)" and the like; the error's own text
    // for an error of another kind.
    static std::string damage_of(const std::exception& error);
    // Writes every object of the list as one archive.
    void save_content(Archive& archive) const;

    // Takes ownership of the object and appends it; null is ignored.
    void add(PersistentObject* object);
    // Deletes the object and takes it out of the list; false, and nothing
    // deleted, when the list does not hold it. Whoever still points to it
    // must have let go.
    bool erase(PersistentObject* object);
    const std::vector<PersistentObject*>& objects() const { return objects_; }
    std::size_t size() const { return objects_.size(); }

private:
    void read_objects(Archive& archive, std::vector<PersistentObject*>& fresh);
    // Deletes the objects of a failed load; their links may be half made.
    static void discard(std::vector<PersistentObject*>& fresh);

    std::vector<PersistentObject*> objects_;
};

}  // namespace kvr
