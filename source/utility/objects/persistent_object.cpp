#include "utility/objects/persistent_object.h"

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

}  // namespace kvr
