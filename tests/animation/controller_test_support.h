// Shared pieces of the controller tests: loading a record with the objects
// it refers to already registered, and comparing values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/record_bytes.h"
#include "utility/math/math_types.h"
#include "utility/objects/persistent_object.h"
#include "utility/objects/reference_map.h"

namespace kvr::test {

// Loads the record into the object with each (id, object) registered first;
// every reference of the record must name one of them.
inline void load_record(PersistentObject& object, const std::string& record,
                        const std::vector<std::pair<std::uint32_t, PersistentObject*>>& objects = {}) {
    ReferenceMap references;
    for (const auto& [id, o] : objects) references.register_ref(id, o);
    Archive in = archive_over(record);
    object.load(in, references);
    EXPECT_EQ(in.position(), in.size()) << "the whole record is read";
    EXPECT_EQ(references.check_unresolved(), 0u);
}

// The record the object saves, the listed objects taking ids 1, 2, 3...
inline std::string saved_record(const PersistentObject& object,
                                const std::vector<const PersistentObject*>& objects = {}) {
    ReferenceMap references;
    for (const PersistentObject* o : objects) references.id_of(o, true);
    Archive out = growable_archive();
    object.save(out, references);
    return bytes_of(out);
}

// Values of each kind made from one number, linearly, so that an expected
// blend can be written as the blend of the numbers.
inline float make(float f, float) { return f; }
inline Vector2 make(float f, Vector2) { return {f, 2.0f * f}; }
inline Vector3 make(float f, Vector3) { return {f, 2.0f * f, -f}; }

inline void expect_value(float actual, float expected, const std::string& what) {
    EXPECT_FLOAT_EQ(actual, expected) << what;
}
inline void expect_value(const Vector2& actual, const Vector2& expected, const std::string& what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
}
inline void expect_value(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
}

inline bool is_finite(const GQuat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// How far apart two rotations are: the largest component difference of a
// and b, or of a and -b when that is smaller (q and -q are one rotation);
// infinite when either is not finite.
inline float rotation_distance(const GQuat& a, const GQuat& b) {
    if (!is_finite(a) || !is_finite(b)) return std::numeric_limits<float>::infinity();
    const auto largest = [](const GQuat& d) {
        return std::fmax(std::fmax(std::fabs(d.x), std::fabs(d.y)),
                         std::fmax(std::fabs(d.z), std::fabs(d.w)));
    };
    return std::fmin(largest(a - b), largest(a + b));
}

inline void expect_rotation(const GQuat& actual, const GQuat& expected, float tolerance,
                            const std::string& what) {
    EXPECT_LE(rotation_distance(actual, expected), tolerance)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
        << ") instead of (" << expected.x << ", " << expected.y << ", " << expected.z << ", " << expected.w
        << ")";
}

inline void expect_row(const Matrix4& m, int r, const Vector3& expected, float tolerance,
                       const std::string& what) {
    EXPECT_NEAR(m.m[r][0], expected.x, tolerance) << what << ", row " << r;
    EXPECT_NEAR(m.m[r][1], expected.y, tolerance) << what << ", row " << r;
    EXPECT_NEAR(m.m[r][2], expected.z, tolerance) << what << ", row " << r;
}

}  // namespace kvr::test
