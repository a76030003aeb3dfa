// Rotation keys packed into 32 bits, and the linear rotation controller that
// keeps its keys packed and drops the redundant ones as it loads.
//
// PackedQuat holds a unit quaternion (components x, y, z, w numbered 0-3)
// in one word: bits 0-1 the index of the dropped component, the one of
// largest magnitude (the lower index on a tie); bits 2-11, 12-21 and 22-31
// the other three in increasing index order, negated when the dropped one is
// negative (q and -q are one rotation). A field f encodes v in [-0.75, 0.75)
// as trunc((v + 0.75) x 0.6666667 x 1024), the product in extended precision,
// and decodes as f x 1.5 / 1024 - 0.75, so a stored component reads back
// below its value by less than 0.00146484375; the dropped component is
// rebuilt as sqrt(1 - a^2 - b^2 - c^2), the radicand clamped to [0, 1].
// Unit quaternions keep every field within 0-1023; for other lengths (and
// NaN) each field is clamped to 0-1023, so no field spills into another.
//
// QuatLinearRotationControllerPacked behaves as QuatLinearRotationController
// (rotation_controllers.h) with keys of 8 bytes (time, packed rotation). It
// answers that class's id, so archives hold it as one: its record is the
// same key list of 20-byte keys. Loading reduces the keys read: walking them
// in order with an anchor (the last kept key, its rotation as read) and the
// keys dropped since, key k (neither the first nor the last) is dropped when
// GQuat::slerp from the anchor to key k + 1, at each pending key's own time
// fraction, comes within 0.0015 of that key's rotation in every component;
// otherwise it is kept and becomes the anchor. Every dropped key thus lies
// within 0.0015 per component of the slerp between the kept keys around it.
// The first and last key always stay, so lists of one or two keys stay
// whole. Flags, start and end time are taken as stored. Saving writes the
// kept keys unpacked (a saved packed controller reloads as an ordinary one,
// with the packed precision). Reduction compares each pending key with
// every new segment, so a run of droppable keys would cost time quadratic
// in its length: after 256 dropped keys the next key is kept, which keeps
// loading linear (long still runs keep one key in 257).
//
// The animation-file loader registers the packed creator
// (packed_rotation_class) under the linear controller's id for the one file
// that it loads packed, then restores the ordinary creator.
//
// Main thread only. Loading fails as the key list does (range error for a
// count beyond the bytes left, ErrorWithCStack for keys out of order), and
// then leaves the keys as they were.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "animation/key_list.h"
#include "animation/keyed_controller.h"
#include "animation/rotation_controllers.h"
#include "utility/math/math_types.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

struct PackedQuat {
    std::uint32_t bits = 0;

    static PackedQuat pack(const GQuat& q);
    GQuat unpack() const;
};

extern template class KeyList<PackedQuat>;

class QuatLinearRotationControllerPacked
    : public Class<QuatLinearRotationControllerPacked, KeyedController<RotationController, PackedQuat>> {
public:
    // The linear controller's: it stands in for it while a file loads packed.
    static constexpr std::uint32_t class_id = QuatLinearRotationController::class_id;
    static constexpr bool owns_class_id = false;
    static constexpr bool archived = false;

    void evaluate(const float& time, GQuat* out) const override;
    void evaluate_matrix(const float& time, Matrix4* out) const override;
    // "QuatLinearRotationControllerPacked", a line end, then per key
    // "t: <time> cp: ( {x, y, z}, w)" of the unpacked rotation.
    std::ostream& write_text(std::ostream& out) const override;
    // As QuatLinearRotationController's, on the unpacked keys, each result
    // packed again.
    void blend_loop(int key_count) override;
    // Reads 20-byte keys, keeps the ones needed, packed (above).
    void load(Archive& archive, ReferenceMap& references) override;
    // Writes the keys unpacked as 20-byte keys.
    void save(Archive& archive, ReferenceMap& references) const override;

private:
    bool rotation_at(const float& time, GQuat& q) const;
};

// The packed controller's creator, under the linear rotation controller's
// id (QuatLinearRotationController::class_id).
PersistentClass packed_rotation_class();

}  // namespace kvr
