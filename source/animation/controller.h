// Value controllers: persistent objects that answer what value a quantity
// has at a time.
//
// Controller is the interface every controller implements; TController<T, id>
// fixes the value type and the class id of one value kind and adds evaluate.
// The four kinds are float, Vector2, Vector3 and GQuat (rotation); code that
// receives a Controller tests the kind with is_kind_of(TController::class_id)
// before it calls evaluate. FloatController, Vector2Controller and
// Vector3Controller are the abstract bases of the concrete controllers of
// their kind and answer the type queries as their TController does.
//
// evaluate writes the value into the output, or leaves the output untouched
// when the controller has nothing to give (an empty key list): callers
// pre-fill it with the current value. It is const in meaning but may move a
// cached lookup, so one controller is never evaluated from two threads.
//
// Ownership: controllers belong to an object database or to the code that
// made them; animatable objects only point at them, and clones share them.
// Main thread only. Loading fails with the archive's errors and with those
// of each controller's record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <vector>

#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class Animatable;

class Controller : public Class<Controller, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x7a136af5;

    // The keyed time range; 0 and 0 for controllers without keys.
    virtual float start_time() const { return 0.0f; }
    virtual float end_time() const { return 0.0f; }
    // Appends the objects whose animation must be applied before a value of
    // this controller is read (the targets of controllers that follow
    // other objects); most controllers depend on nothing.
    virtual void add_dependencies(std::vector<Animatable*>& /*update_order*/) const {}
    // A readable dump of the controller; nothing reads it back.
    virtual std::ostream& write_text(std::ostream& out) const = 0;
    // Called by the animation-file loader on the controllers of looping
    // animations, with the file's and the object's name; then blend_loop
    // with the file's loop-blend key count when it is not 0.
    virtual void check_loop(idstring /*file*/, idstring /*object*/) {}
    virtual void blend_loop(int /*key_count*/) {}
    // The bytes the controller's data takes.
    virtual int memory_size() const = 0;
};

template <class T, std::uint32_t Id>
class TController : public Class<TController<T, Id>, Controller> {
public:
    using value_type = T;
    static constexpr std::uint32_t class_id = Id;

    // The value at time into *out; out untouched when there is none.
    virtual void evaluate(const float& time, T* out) const = 0;
};

using TFloatController = TController<float, 0x71015166>;
using TVector2Controller = TController<Vector2, 0x787d4ceb>;
using TVector3Controller = TController<Vector3, 0x1f014604>;
// The rotation kind; its controllers derive from a rotation base of their own.
using TRotationController = TController<GQuat, 0x564e7a11>;

class FloatController : public TFloatController {};
class Vector2Controller : public TVector2Controller {};
class Vector3Controller : public TVector3Controller {};

// The time range of a controller made of others (one per axis or angle):
// the smallest start and the greatest end time of the parts that are not
// null; 0 and 0 when every part is null.
float earliest_start(std::initializer_list<const Controller*> parts);
float latest_end(std::initializer_list<const Controller*> parts);

}  // namespace kvr
