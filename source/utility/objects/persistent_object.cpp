#include "utility/objects/persistent_object.h"

#include <mutex>
#include <string>

#include "utility/files/Archive.h"

namespace kvr {

void PersistentObject::load(Archive& archive, ReferenceMap& /*references*/) {
    std::string text;
    archive.read_string(text);
    name_ = idstring(text);
}

void PersistentObject::save(Archive& archive, ReferenceMap& /*references*/) const {
    archive.write_string(name_.text());
}

namespace {

struct Census {
    std::mutex lock;
    std::vector<PersistentClass> classes;
};

Census& census() {
    static Census instance;
    return instance;
}

}  // namespace

void note_persistent_class(const PersistentClass& entry) {
    Census& all = census();
    const std::lock_guard<std::mutex> guard(all.lock);
    all.classes.push_back(entry);
}

std::vector<PersistentClass> persistent_class_census() {
    Census& all = census();
    const std::lock_guard<std::mutex> guard(all.lock);
    return all.classes;
}

}  // namespace kvr
