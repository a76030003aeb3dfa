// Collectors: the receiving end of a query that walks many things (the GUI
// namespace's descendants, ...). collect takes each item in the walk's
// order; finish, when the walker calls it, ends the query.
//
// ScriptVectorCollector appends each item, as a script value referring to
// the object (void for null), to a script vector that the caller owns.
#pragma once

#include "script/libraries/script_vector.h"
#include "script/script_value.h"

namespace kvr {

template <class T>
class Collector {
public:
    virtual ~Collector() = default;
    virtual void finish() {}
    virtual void collect(T item) = 0;
};

template <class T>
class ScriptVectorCollector : public Collector<T> {
public:
    explicit ScriptVectorCollector(script::ScriptVector& vector) : vector_(vector) {}
    void collect(T item) override { vector_.push_back(script::ScriptValue::from_object(item)); }

private:
    script::ScriptVector& vector_;
};

}  // namespace kvr
