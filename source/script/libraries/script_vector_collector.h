// The pipeline's last stage for scripts: appends the script value of each
// item to a script vector the caller owns. The value comes from
// `script_value_of(item)`, found beside the item's type: native objects get
// theirs here (void for null); a type that is no native object of its own
// (a unit, seen from below the units) declares one where it is handled.
#pragma once

#include "script/libraries/script_vector.h"
#include "script/script_value.h"
#include "utility/objects/collector.h"

namespace kvr {

namespace script {

inline ScriptValue script_value_of(LibraryHelper* object) { return ScriptValue::from_object(object); }

}  // namespace script

template <class T>
class ScriptVectorCollector final : public Collector<T> {
public:
    explicit ScriptVectorCollector(script::ScriptVector& target) : target_(target) {}
    void collect(T item) override { target_.push_back(script_value_of(item)); }

private:
    script::ScriptVector& target_;
};

}  // namespace kvr
