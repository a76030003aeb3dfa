// The query pipeline's last stage for scripts: appends the script value of
// each item (a body, a phantom, or a unit through the physics handlers) to
// a script vector; a null item appends void. Main thread only.
#pragma once

#include <type_traits>

#include "physics/collectors.h"
#include "physics/physics_handlers.h"
#include "script/libraries/script_vector.h"

namespace kvr {

template <class T>
class ScriptVectorCollector final : public Collector<T> {
public:
    explicit ScriptVectorCollector(script::ScriptVector& target) : target_(target) {}
    void collect(T item) override {
        if constexpr (std::is_same_v<T, const Unit*>) {
            target_.push_back(unit_script_value(item));
        } else {
            target_.push_back(item != nullptr ? script::ScriptValue::from_object(item)
                                              : script::ScriptValue());
        }
    }

private:
    script::ScriptVector& target_;
};

}  // namespace kvr
