// The constant and the key-framed linear controllers of the float, Vector2
// and Vector3 kinds.
//
// A constant controller gives its value at every time (zero when made by the
// object factory). A linear controller blends the two keys around the time,
// (1 - x) * a + x * b per component, x being the fraction between them; it
// gives the first key's value before the first key, the last key's after the
// last (unless its list cycles), and nothing while it has no key.
//
// Records, after the name: a constant controller its value as raw floats (4,
// 8 or 12 bytes); a linear controller its key list (key_list.h). None of
// them copies when cloned (clone gives null), so clones share them.
//
// Main thread only. Loading fails with the archive's range error and, for
// linear controllers, with the key list's error for keys out of order.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "animation/controller.h"
#include "animation/key_list.h"
#include "animation/keyed_controller.h"
#include "script/class.h"

namespace kvr {

template <class Base>
class ConstController : public Base {
public:
    using T = typename Base::value_type;

    ConstController() = default;
    explicit ConstController(const T& value) : value_(value) {}

    void evaluate(const float& /*time*/, T* out) const override { *out = value_; }
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return static_cast<int>(8 + sizeof(T)); }
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    const T& value() const { return value_; }
    void set_value(const T& value) { value_ = value; }

private:
    T value_{};
};

template <class Base>
class LinearController : public KeyedController<Base, typename Base::value_type> {
public:
    using T = typename Base::value_type;

    void evaluate(const float& time, T* out) const override;
    std::ostream& write_text(std::ostream& out) const override;

    void set_key(float time, const T& value) { this->keys_.set_key(time, value); }
};

class ConstFloatController : public Class<ConstFloatController, ConstController<FloatController>> {
public:
    static constexpr std::uint32_t class_id = 0x2060697e;
    using Class::Class;
};
class ConstVector2Controller : public Class<ConstVector2Controller, ConstController<Vector2Controller>> {
public:
    static constexpr std::uint32_t class_id = 0x19f5386a;
    // Made in code only: archives that hold one fail as holding an unknown type.
    static constexpr bool archived = false;
    using Class::Class;
};
class ConstVector3Controller : public Class<ConstVector3Controller, ConstController<Vector3Controller>> {
public:
    static constexpr std::uint32_t class_id = 0x5b0168d0;
    using Class::Class;
};

class LinearFloatController : public Class<LinearFloatController, LinearController<FloatController>> {
public:
    static constexpr std::uint32_t class_id = 0x76bf5b66;
};
class LinearVector2Controller : public Class<LinearVector2Controller, LinearController<Vector2Controller>> {
public:
    static constexpr std::uint32_t class_id = 0x247c751b;
    static constexpr bool archived = false;
};
class LinearVector3Controller : public Class<LinearVector3Controller, LinearController<Vector3Controller>> {
public:
    static constexpr std::uint32_t class_id = 0x26a5128c;

    // Eases the ends of a loop over key_count keys: keys i and n - 1 - i
    // (i < key_count, i < n / 2) move towards the mean m of the first and
    // last value by w = 1 - i / key_count, so both ends become m. Nothing
    // for a count of 0 or less, or without keys.
    void blend_loop(int key_count) override;
};

extern template class ConstController<FloatController>;
extern template class ConstController<Vector2Controller>;
extern template class ConstController<Vector3Controller>;
extern template class LinearController<FloatController>;
extern template class LinearController<Vector2Controller>;
extern template class LinearController<Vector3Controller>;

}  // namespace kvr
