// Base of the value classes whose payload is a slot of their own store
// (strings, method values, member references, vectors, int64 values...):
// counting references is counting the slot's references.
#pragma once

#include <cstdint>
#include <utility>

#include "script/script_value.h"
#include "script/value_store.h"

namespace kvr::script {

template <class Element>
class StoredClass : public ScriptClass {
public:
    void add_ref(std::uint32_t payload) override { store_.add_ref(slot(payload)); }
    void release(std::uint32_t payload) override { store_.release(slot(payload)); }

    ValueStore<Element>& store() { return store_; }
    // The element of a live value. The reference lasts until the next value
    // of the class is made.
    Element& element(std::uint32_t payload) { return store_.at(slot(payload)); }

protected:
    static std::int32_t slot(std::uint32_t payload) { return static_cast<std::int32_t>(payload); }

    // A new value holding the element, one reference counted.
    ScriptValue make_stored(Element element) {
        return ScriptClass::make_value(static_cast<std::uint32_t>(store_.store(std::move(element))));
    }

    ValueStore<Element> store_;
};

}  // namespace kvr::script
