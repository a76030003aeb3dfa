#include "physics/physics_units.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(PhysicsUnits, VectorsRoundTrip) {
    rigid_body::Vector4 kit;
    to_havok_vector(kit, {100.0f, -250.0f, 0.0f});
    EXPECT_FLOAT_EQ(kit.x, 1.0f);
    EXPECT_FLOAT_EQ(kit.y, -2.5f);
    EXPECT_FLOAT_EQ(kit.z, 0.0f);
    EXPECT_FLOAT_EQ(kit.w, 0.0f);
    Vector3 back;
    from_havok_vector(back, {1.0f, -2.5f, 0.0f, 7.0f});
    EXPECT_EQ(back, Vector3(100.0f, -250.0f, 0.0f));
    from_havok_vector(back, kit);
    EXPECT_EQ(back, Vector3(100.0f, -250.0f, 0.0f));
}

TEST(PhysicsUnits, TransformsRoundTripAndDropScale) {
    const GQuat turn = GQuat::from_axis_angle({0.0f, 0.0f, 1.0f}, 1.5707964f);
    Matrix4 m = Matrix4::from_rotation_translation(turn, {300.0f, -50.0f, 20.0f});
    rigid_body::Transform kit;
    to_havok_transform(kit, m);
    // The x axis goes to +y, in the kit's first column.
    EXPECT_NEAR(kit.rotation.column[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(kit.rotation.column[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(kit.translation.x, 3.0f, 1e-6f);
    EXPECT_NEAR(kit.translation.y, -0.5f, 1e-6f);
    EXPECT_NEAR(kit.translation.z, 0.2f, 1e-6f);
    Matrix4 back;
    from_havok_transform(back, kit);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(back.m[r][c], m.m[r][c], 1e-4f) << r << c;
    }
    // A scaled matrix crosses as its pure rotation.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m.m[r][c] *= 3.0f;
    }
    to_havok_transform(kit, m);
    from_havok_transform(back, kit);
    EXPECT_NEAR(back.m[0][1], 1.0f, 1e-4f);
    EXPECT_NEAR(back.m[1][0], -1.0f, 1e-4f);
}

}  // namespace
}  // namespace kvr
