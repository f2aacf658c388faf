// Rotations from bases and host matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/GameFixture.h"
#include "client/scene/HostInterface.h"

namespace {

using mp::Basis;
using mp::Rotation;

// Compares components within 1e-5 after flipping want's sign when the two quaternions point
// opposite ways.
void expectRotation(const Rotation& got, const Rotation& want) {
    // q and -q are the same rotation; compare up to sign.
    const float sign = (got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(got.x, sign * want.x, 1e-5f);
    EXPECT_NEAR(got.y, sign * want.y, 1e-5f);
    EXPECT_NEAR(got.z, sign * want.z, 1e-5f);
    EXPECT_NEAR(got.w, sign * want.w, 1e-5f);
}

// The all-zero quaternion is what rotationFromBasis returns for a basis it refuses.
bool zero(const Rotation& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0; }

TEST(RotationFromBasis, KnownBases) {
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Basis basis;
        Rotation rotation;
    };
    // Scaled axes give the same rotation as unit ones, and an at vector tilted 0.2 toward up is
    // still taken as identity.
    const Case cases[] = {
        {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0, 1}},
        {"scaled identity", {{3, 0, 0}, {0, 0.5f, 0}, {0, 0, 7}}, {0, 0, 0, 1}},
        {"quarter turn about z", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, h, h}},
        {"quarter turn about y", {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {0, h, 0, h}},
        {"half turn about x", {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {1, 0, 0, 0}},
        {"half turn about y", {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 1, 0, 0}},
        {"half turn about z", {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {0, 0, 1, 0}},
        {"at slightly off right x up", {{1, 0, 0}, {0, 1, 0}, {0, 0.2f, 1}}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRotation(mp::rotationFromBasis(c.basis), c.rotation);
    }
}

TEST(RotationFromBasis, MirroredOrDegenerateBasesGiveNoRotation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Basis basis;
    };
    // Each basis here is refused: mirrored handedness, at tilted far from the right-up normal, a
    // zero or tiny axis, up parallel to right, or a non-finite value.
    const Case cases[] = {
        {"mirrored", {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {"at far from right x up", {{1, 0, 0}, {0, 1, 0}, {0, 1, 1}}},
        {"zero right", {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"tiny up", {{1, 0, 0}, {0, 0.009f, 0}, {0, 0, 1}}},
        {"zero at", {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
        {"up along right", {{1, 0, 0}, {2, 0, 0}, {0, 0, 1}}},
        {"not a number", {{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"infinite", {{1, 0, 0}, {0, inf, 0}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(zero(mp::rotationFromBasis(c.basis)));
    }
}

class RotationOf : public korvatest::GameTest {};

TEST_F(RotationOf, ReadsRowsSixteenBytesApart) {
    const mp::host::Addr matrix = mp::sim::allocateObject(64);
    // A row-major 4×4 whose first three floats of the first three rows are the quarter turn about
    // z; the fourth column of 9s and the last row (5, 6, 7, 1) must not change the result.
    const float rows[16] = {0, 1, 0, 9, -1, 0, 0, 9, 0, 0, 1, 9, 5, 6, 7, 1};
    mp::sim::store(matrix, rows, sizeof(rows));
    const float h = std::sqrt(0.5f);
    expectRotation(mp::rotationOf(matrix), Rotation{0, 0, h, h});
    // Matrix address 0 gives the zero quaternion.
    EXPECT_TRUE(zero(mp::rotationOf(0)));
}

}  // namespace
