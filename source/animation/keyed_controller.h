// The common part of every key-framed controller: a key list (key_list.h)
// whose record is the controller's content, and the answers that follow
// from it.
//
// KeyedController<Base, Key> derives from the kind's base (Base) and holds a
// KeyList<Key>, Key being the value type or a richer key payload (Bezier
// points with tangents, packed rotations). It answers start_time and
// end_time with the list's, memory_size with 12 plus the key count times the
// stored key size, and loads and saves the name and then the key list. Each
// concrete class declares its identity (script/class.h) and adds evaluate
// and write_text.
//
// Main thread only. Loading fails with the archive's range error and the
// key list's error for keys out of order.
#pragma once

#include <cstdint>

#include "animation/key_list.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

template <class Base, class Key>
class KeyedController : public Base {
public:
    using key_type = Key;

    float start_time() const override { return keys_.start_time(); }
    float end_time() const override { return keys_.end_time(); }
    int memory_size() const override { return static_cast<int>(12 + keys_.size() * KeyList<Key>::key_size); }

    void load(Archive& archive, ReferenceMap& references) override {
        Base::load(archive, references);
        keys_.load(archive, this->name());
    }
    void save(Archive& archive, ReferenceMap& references) const override {
        Base::save(archive, references);
        keys_.save(archive);
    }

    KeyList<Key>& keys() { return keys_; }
    const KeyList<Key>& keys() const { return keys_; }

protected:
    KeyList<Key> keys_;
};

}  // namespace kvr
