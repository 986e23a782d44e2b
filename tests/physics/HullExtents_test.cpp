// The world-axis extent of a hull that is not a box, under its world rotation: every corner turned
// as RowMap turns it, the least and greatest of each axis. The extent feeds the bodies' bounds and so
// the broad phase: it must be the corners' own, to the bit, whatever the number of corners.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics/CollShapes.h"
#include "physics/RigidBody.h"

namespace {

// Corners of an uneven hull: n points on a twisted, stretched spiral, some with exact zeros and
// negative zeros in them.
std::vector<Vec3> Corners(int32_t n) {
    std::vector<Vec3> p;
    for (int32_t i = 0; i < n; ++i) {
        const float a = 0.37f * static_cast<float>(i) + 0.11f;
        p.push_back({i % 5 == 0 ? -0.0f : 2.3f * std::cos(a) * (1.0f + 0.05f * static_cast<float>(i)),
                     i % 7 == 3 ? 0.0f : 0.8f * std::sin(1.7f * a) - 0.2f,
                     4.1f * std::sin(a) + 0.3f * static_cast<float>(i % 3)});
    }
    return p;
}

struct Extent {
    Vec3 lo, hi;
};

// What the extent is: each corner turned on its own, then compared one by one.
Extent Expected(const Mat3& w, const std::vector<Vec3>& corners) {
    Extent e{RowMap(w, corners[0]), RowMap(w, corners[0])};
    for (const Vec3& v : corners) {
        const Vec3 q = RowMap(w, v);
        e.lo = {std::fmin(e.lo.x, q.x), std::fmin(e.lo.y, q.y), std::fmin(e.lo.z, q.z)};
        e.hi = {std::fmax(e.hi.x, q.x), std::fmax(e.hi.y, q.y), std::fmax(e.hi.z, q.z)};
    }
    return e;
}

Extent Measured(const Mat3& w, const std::vector<Vec3>& corners) {
    Convex hull;
    hull.box = 0;
    hull.vertexCount = static_cast<int32_t>(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) hull.vertices[i] = corners[i];
    ShapeCacheEntry entry{};
    entry.worldRotation = w;
    Extent e{};
    GetBoxHalfExtents(entry, e.hi, e.lo, &hull);
    return e;
}

void ExpectSameExtent(const Extent& got, const Extent& want) {
    EXPECT_EQ(got.lo.x, want.lo.x);
    EXPECT_EQ(got.lo.y, want.lo.y);
    EXPECT_EQ(got.lo.z, want.lo.z);
    EXPECT_EQ(got.hi.x, want.hi.x);
    EXPECT_EQ(got.hi.y, want.hi.y);
    EXPECT_EQ(got.hi.z, want.hi.z);
}

std::vector<Mat3> Rotations() {
    std::vector<Mat3> r{Mat3Identity()};
    // A quarter turn about y written out, with negative zeros where the turn leaves none of an axis.
    r.push_back(Mat3{{-0.0f, 0.0f, -1.0f, 0.0f, 1.0f, -0.0f, 1.0f, -0.0f, -0.0f}});
    for (const Vec3 turn : {Vec3{0.3f, -0.7f, 0.2f}, Vec3{2.9f, 0.1f, -1.3f}, Vec3{-0.01f, 3.1f, 0.02f}}) {
        Quat q;
        QuatFromRotationVector(turn, q);
        Mat3 m, inverse;
        BodyMatrixFromQuat(q, m, inverse);
        r.push_back(m);
    }
    // Not a rotation: rows of different lengths, as a scaled shape's matrix could be.
    r.push_back(Mat3{{1.5f, 0.2f, -0.1f, -0.3f, 0.7f, 0.4f, 0.05f, -0.9f, 2.0f}});
    return r;
}

TEST(HullExtents, EveryAxisIsTheLeastAndGreatestOfTheTurnedCornersWhateverTheirNumber) {
    // One corner, fewer than a lane group, odd counts, and the most a hull holds.
    for (const int32_t n : {1, 2, 3, 5, 8, 13, 31, kConvexMaxVertices}) {
        const std::vector<Vec3> corners = Corners(n);
        int32_t rotation = 0;
        for (const Mat3& w : Rotations()) {
            const Extent want = Expected(w, corners), got = Measured(w, corners);
            SCOPED_TRACE(testing::Message() << n << " corners, rotation " << rotation++);
            ExpectSameExtent(got, want);
            EXPECT_LE(got.lo.x, got.hi.x);
        }
    }
}

TEST(HullExtents, ACornerThatIsNotANumberAfterTheFirstLeavesTheExtentOfTheOthers) {
    std::vector<Vec3> corners = Corners(9);
    const Mat3 w = Rotations()[2];
    const Extent clean = Measured(w, corners);
    corners.insert(corners.begin() + 4, Vec3{std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f});
    const Extent got = Measured(w, corners);
    for (const float v : {got.lo.x, got.lo.y, got.lo.z, got.hi.x, got.hi.y, got.hi.z}) EXPECT_FALSE(std::isnan(v));
    ExpectSameExtent(got, clean);
}

TEST(HullExtents, AHullWithoutCornersHasNoExtent) {
    Convex hull;
    hull.box = 0;
    hull.vertexCount = 0;
    ShapeCacheEntry entry{};
    entry.worldRotation = Mat3Identity();
    Vec3 hi{5, 5, 5}, lo{-5, -5, -5};
    GetBoxHalfExtents(entry, hi, lo, &hull);
    EXPECT_EQ(hi.x, 0.0f);
    EXPECT_EQ(lo.z, 0.0f);
}

}  // namespace
