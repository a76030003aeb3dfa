#include "scene/object_database.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scene/object_3d.h"
#include "script/object_factory.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/persistent_object.h"
#include "utility/objects/reference_map.h"
#include "utility/system/error.h"

namespace kvr {

namespace {

// Class id, reference id and size: the least a record takes.
constexpr std::uint64_t record_header_size = 12;

constexpr std::string_view unknown_type_error = "ObjectDatabase::load_content() unknown object type";
constexpr std::string_view unresolved_error =
    "ReferenceMap::check_unresolved() The reference map contains unresolved references";
constexpr std::string_view duplicate_id_error = "ReferenceMap::register_ref()";
constexpr std::string_view cycle_error = "ObjectDatabase::load_content() the parents of object";
constexpr std::string_view past_end_error = "Archive::checked_read() Attempt to read past end";
// A number of an object's record that is no finite number.
constexpr std::string_view not_finite_error = "Object3D::load() ";
// A record's size that reaches past the archive's end.
constexpr std::string_view past_end_section_error = "Attempt to grow archive ";

// References resolve within one archive, so the parents of new nodes are
// new nodes; finish_load would link a cycle among them for good.
void check_parent_chains(const std::vector<PersistentObject*>& objects) {
    enum : char { unseen, on_chain, ends_at_root };
    std::unordered_map<const Object3D*, char> state;
    std::vector<const Object3D*> chain;
    for (const PersistentObject* object : objects) {
        const auto* node = kind_cast<Object3D>(object);
        chain.clear();
        for (; node != nullptr; node = node->parent()) {
            char& seen = state[node];
            if (seen == ends_at_root) break;
            if (seen == on_chain) {
                throw ErrorWithCStack(std::string(cycle_error) + " '" + node->name().text() + "' form a cycle");
            }
            seen = on_chain;
            chain.push_back(node);
        }
        for (const Object3D* walked : chain) state[walked] = ends_at_root;
    }
}

}  // namespace

ObjectDatabase::~ObjectDatabase() {
    for (PersistentObject* object : objects_) delete object;
}

bool ObjectDatabase::erase(PersistentObject* object) {
    const auto found = std::find(objects_.begin(), objects_.end(), object);
    if (object == nullptr || found == objects_.end()) return false;
    objects_.erase(found);
    delete object;
    return true;
}

void ObjectDatabase::add(PersistentObject* object) {
    if (object == nullptr) return;
    std::unique_ptr<PersistentObject> owned(object);
    objects_.push_back(object);
    owned.release();
}

void ObjectDatabase::load_content(Archive& archive) {
    std::vector<PersistentObject*> fresh;
    try {
        read_objects(archive, fresh);
        objects_.reserve(objects_.size() + fresh.size());
    } catch (...) {
        discard(fresh);
        throw;
    }
    objects_.insert(objects_.end(), fresh.begin(), fresh.end());
}

void ObjectDatabase::read_objects(Archive& archive, std::vector<PersistentObject*>& fresh) {
    ReferenceMap references;
    references.set_archive_size(static_cast<std::uint64_t>(archive.size()));
    const auto count = read_value<std::uint32_t>(archive);
    require_bytes(archive, count, record_header_size);
    // Enough room up front: filing an object below never fails.
    fresh.reserve(count);
    const ObjectFactory& factory = ObjectFactory::instance();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto type = read_value<std::uint32_t>(archive);
        const auto id = read_value<std::uint32_t>(archive);
        std::unique_ptr<PersistentObject> object(factory.create(type));
        const auto size = read_value<std::uint32_t>(archive);
        if (object == nullptr) throw ErrorWithCStack(std::string(unknown_type_error));
        const std::int64_t start = archive.position();
        Archive section(archive, start, size, false);
        // Filed before it loads, so that a failure discards it with the rest.
        PersistentObject* loading = object.release();
        fresh.push_back(loading);
        loading->load(section, references);
        references.register_ref(id, loading);
        archive.set_position(start + size, 0);
    }
    if (references.check_unresolved() != 0) {
        throw ErrorWithCStack(std::string(unresolved_error));
    }
    check_parent_chains(fresh);
    for (PersistentObject* object : fresh) object->finish_load();
}

std::string ObjectDatabase::damage_of(const std::exception& error) {
    const std::string_view text = error.what();
    if (text.starts_with(past_end_error) || text.starts_with(past_end_section_error))
        return "it ends before its data does (cut short, or not an object archive)";
    if (text == unknown_type_error)
        return "it holds an object of a kind the engine does not know (not an object archive, or a damaged one)";
    if (text == unresolved_error) return "its objects refer to objects that it does not hold (a part of it is lost)";
    if (text.starts_with(duplicate_id_error)) return "two of its objects carry one reference number";
    if (text.starts_with(cycle_error)) return "its objects are their own parents";
    if (text.starts_with(not_finite_error)) return std::string(text.substr(not_finite_error.size()));
    return error_text(error);
}

void ObjectDatabase::discard(std::vector<PersistentObject*>& fresh) {
    // A node may point at a parent that is deleted first, or be listed by
    // one it has not joined: forget every link before anything goes.
    for (PersistentObject* object : fresh) {
        if (auto* node = kind_cast<Object3D>(object)) node->drop_links();
    }
    for (PersistentObject* object : fresh) delete object;
    fresh.clear();
}

void ObjectDatabase::save_content(Archive& archive) const {
    ReferenceMap references;
    std::uint32_t count = 0;
    for (const PersistentObject* object : objects_) {
        if (object == nullptr) continue;
        references.id_of(object, true);
        ++count;
    }
    write_value(archive, count);
    for (const PersistentObject* object : objects_) {
        if (object == nullptr) continue;
        write_value(archive, object->type_id());
        write_value(archive, references.id_of(object, false));
        const std::int64_t size_at = archive.position();
        Archive section(archive, size_at + 4, 0, true);
        try {
            object->save(section, references);
        } catch (const UnkownReferenceError&) {
            throw UnkownReferenceError("Object " + object->name().text() +
                                       " tried to create a reference to an unkown object!");
        }
        if (section.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::range_error("ObjectDatabase::save_content() the record of object '" + object->name().text() +
                                   "' is larger than 4 GiB");
        }
        write_value(archive, static_cast<std::uint32_t>(section.size()));
        archive.set_position(size_at + 4 + section.size(), 0);
    }
}

}  // namespace kvr
