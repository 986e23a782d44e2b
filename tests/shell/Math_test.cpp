/*
 * Checks the maths library's floor, quaternions, 3x3 and 4x4 matrices, direction bases and cubic
 * Hermite segments against results worked out independently. RotationOf and Product are plain
 * reference versions written from the definitions, and the tests compare library calls with them
 * to pin down argument order and row or column form. Matrices list their elements row by row; in
 * column form the columns are the images of the axes, and row form is the transpose. A tolerance
 * of 0 is used where the result must be exact, such as copied inputs, small integers or fallbacks.
 * Random inputs come from generators with fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/MathLib.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The tolerance is absolute, and 0 demands equal components. A NaN on either side fails at any
// tolerance, so this also catches a division by zero length.
void ExpectVecNear(Vec3 a, Vec3 b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Element i is row i / 3, column i % 3, so a failure at element 5 is row 1, column 2.
void ExpectMat3Near(const Mat3& a, const Mat3& b, float tol = 1e-5f) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Compares component by component, so q and -q differ here although they are the same rotation.
// Callers whose sign may vary must flip it first.
void ExpectQuatNear(const Quat& a, const Quat& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

// Column-form rotation matrix of a unit quaternion, written out from the definition.
Mat3 RotationOf(const Quat& q) {
    // For a quarter turn about +Y, y and w are both sqrt(0.5), so the element in row 0, column 2
    // is 2 * w * y = 1: +Z goes to +X.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Mat3{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                 2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                 2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
}

// Needed as a reference because Mat3Multiply(a, b) yields b*a, the reverse of the order its
// arguments suggest.
Mat3 Product(const Mat3& l, const Mat3& r) {  // plain l*r
    Mat3 o{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) o(i, j) += l(i, k) * r(k, j);
    return o;
}

Quat RandomUnitQuat(std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-1, 1);
    Quat q{d(rng), d(rng), d(rng), d(rng)};
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// Unit lengths and zero dot products also hold for a mirrored basis; only the cross product at the
// end tells a rotation from a reflection.
void ExpectOrthonormalColumns(const Mat3& m, float tol = 1e-5f) {
    const Vec3 x = Mat3Column(m, 0), y = Mat3Column(m, 1), z = Mat3Column(m, 2);
    EXPECT_NEAR(Length(x), 1, tol);
    EXPECT_NEAR(Length(y), 1, tol);
    EXPECT_NEAR(Length(z), 1, tol);
    EXPECT_NEAR(Dot(x, y), 0, tol);
    EXPECT_NEAR(Dot(y, z), 0, tol);
    EXPECT_NEAR(Dot(x, z), 0, tol);
    ExpectVecNear(Cross(x, y), z, tol);  // right-handed
}

}  // namespace

// Negative fractions tell floor from truncation: -1.5 must give -2, not -1, and even -1e-7 gives
// -1. The last pair lies just below 2^22 in size, where a float still holds a half exactly.
TEST(MathFloor, TableOfCases) {
    struct Case {
        float x, expect;
    } cases[] = {{-0.5f, -1}, {2.0f, 2}, {-3.0f, -3}, {0.999f, 0}, {0.0f, 0},   {-0.0f, 0},
                 {1.5f, 1},   {-1.5f, -2}, {2.5f, 2}, {-2.5f, -3}, {1e-7f, 0}, {-1e-7f, -1},
                 {4194303.5f, 4194303}, {-4194303.5f, -4194304}};
    for (const Case& c : cases) EXPECT_EQ(FloorF(c.x), c.expect) << c.x;
}

TEST(MathFloor, AgreesWithFloorOverRange) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1e6f, 1e6f);
    for (int i = 0; i < 100000; ++i) {
        // The divisor runs from 1 to 2^19, so the range tested shrinks from a million either way
        // to about 1.9, giving small values with many fraction bits their share.
        const float x = d(rng) / (1 << (i % 20));
        ASSERT_EQ(FloorF(x), std::floor(x)) << x;
    }
}

TEST(MathQuat, FromMat3TakesEachBranch) {
    Quat q;
    // The identity has trace 3 and takes the trace branch. No sign is adjusted in this test, so it
    // also pins which of q and -q comes back.
    QuatFromMat3(Mat3Identity(), q);
    ExpectQuatNear(q, {0, 0, 0, 1});
    // 180 degree turns have trace -1 and fall to the branch of the largest diagonal element.
    QuatFromMat3(Mat3{{1, 0, 0, 0, -1, 0, 0, 0, -1}}, q);
    ExpectQuatNear(q, {1, 0, 0, 0});
    QuatFromMat3(Mat3{{-1, 0, 0, 0, 1, 0, 0, 0, -1}}, q);
    ExpectQuatNear(q, {0, 1, 0, 0});
    QuatFromMat3(Mat3{{-1, 0, 0, 0, -1, 0, 0, 0, 1}}, q);
    ExpectQuatNear(q, {0, 0, 1, 0});
}

TEST(MathQuat, FromMat3InvertsRotationForAllBranches) {
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        Quat q = RandomUnitQuat(rng);
        if (i % 4 == 0) {  // near half turns, which go through the other three branches
            // With l near 1, trace + 1 = 4w^2 is about 1.6e-5, under the 1e-4 threshold, so the
            // largest diagonal element picks the branch. Random quaternions alone would rarely get
            // there.
            q.w = 0.002f;
            const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            q = {q.x / l, q.y / l, q.z / l, q.w / l};
        }
        Quat back;
        QuatFromMat3(RotationOf(q), back);
        // q and -q are the same rotation
        const float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
        // Just above the 1e-4 trace threshold the first branch loses precision to cancellation in
        // trace + 1 (= 4w^2); the tolerance follows that.
        const float tol = std::max(2e-4f, 1e-6f / (4 * q.w * q.w));
        // The tolerance is 0.01 where 4w^2 is 1e-4 and settles at 2e-4 once 4w^2 passes 0.005.
        ExpectQuatNear({back.x * sign, back.y * sign, back.z * sign, back.w * sign}, q, tol);
    }
}

TEST(MathQuat, Mat3FromQuatIsRowForm) {
    std::mt19937 rng(5);
    const Quat q = RandomUnitQuat(rng);
    Mat3 rows, cols;
    // Mat3FromQuat writes row form while QuatFromMat3 reads column form. Chaining them without a
    // transpose gives the conjugate, that is the inverse rotation, which the last check here pins.
    Mat3FromQuat(q, rows);
    Mat3Transpose(rows, cols);
    ExpectMat3Near(cols, RotationOf(q));
    Quat back, conj;
    QuatFromMat3(cols, back);
    QuatFromMat3(rows, conj);
    const float s = back.w * q.w < 0 ? -1.0f : 1.0f;
    ExpectQuatNear({back.x * s, back.y * s, back.z * s, back.w * s}, q, 1e-4f);
    const float c = conj.w * q.w < 0 ? -1.0f : 1.0f;
    ExpectQuatNear({conj.x * c, conj.y * c, conj.z * c, conj.w * c}, {-q.x, -q.y, -q.z, q.w}, 1e-4f);
}

TEST(MathQuat, FromRotationVector) {
    Quat q;
    QuatFromRotationVector({0, 0, 0}, q);
    ExpectQuatNear(q, {0, 0, 0, 1}, 0);
    // Zero tolerance means a tiny vector must give exactly the identity, not an x of 5e-10; the
    // axis is not to be found by dividing by such a length.
    QuatFromRotationVector({1e-9f, 0, 0}, q);
    ExpectQuatNear(q, {0, 0, 0, 1}, 0);
    // A quarter turn about +Y carries +Z to +X in column form.
    QuatFromRotationVector({0, kPi / 2, 0}, q);
    ExpectVecNear(Mat3MulVec(RotationOf(q), {0, 0, 1}), {1, 0, 0});
    // The vector's length is the angle, here sqrt(0.09 + 0.16 + 1.44) = 1.3 radians, and its
    // direction is the axis.
    QuatFromRotationVector({0.3f, -0.4f, 1.2f}, q);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-6f);
    // the axis is the rotation's fixed vector
    ExpectVecNear(Mat3MulVec(RotationOf(q), {0.3f, -0.4f, 1.2f}), {0.3f, -0.4f, 1.2f});
}

TEST(MathQuat, MultiplyNormalizedComposesLeftThenRight) {
    std::mt19937 rng(7);
    for (int i = 0; i < 100; ++i) {
        const Quat p = RandomUnitQuat(rng);
        const Quat q0 = RandomUnitQuat(rng);
        // scale q so that the normalisation has work to do
        Quat q{q0.x * 3, q0.y * 3, q0.z * 3, q0.w * 3};
        // The second argument is both operand and result. In column form the result is R(q0) *
        // R(p), so p turns a vector first and q0 second.
        QuatMultiplyNormalized(p, q);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-5f);
        ExpectMat3Near(RotationOf(q), Product(RotationOf(q0), RotationOf(p)), 1e-4f);
    }
    // a vanishing product is left unscaled rather than blown up
    Quat z{0, 0, 0, 0};
    QuatMultiplyNormalized({0, 0, 0, 1}, z);
    ExpectQuatNear(z, {0, 0, 0, 0}, 0);
}

TEST(MathMat3, ProductsAndTransposes) {
    const Mat3 a{{1, 2, 3, 4, 5, 6, 7, 8, 10}};
    const Mat3 b{{0, -1, 2, 3, 1, 0, -2, 4, 1}};
    Mat3 out;
    // All elements are small integers, which floats multiply and add exactly, so the products can
    // be compared with tolerance 0.
    Mat3Multiply(a, b, out);
    ExpectMat3Near(out, Product(b, a), 0);

    Mat3 t, tb;
    Mat3Transpose(a, t);
    Mat3TransposeB(a, tb);
    ExpectMat3Near(t, Mat3{{1, 4, 7, 2, 5, 8, 3, 6, 10}}, 0);
    ExpectMat3Near(tb, t, 0);

    Mat4 a4 = Mat4Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a4(i, j) = a(i, j);
    a4(3, 0) = 99;  // translation and the fourth column must not leak in
    a4(0, 3) = 77;
    // The 4x4 operand enters transposed: the result is b times the transpose of a, unlike
    // Mat3Multiply, which gives b*a.
    Mat3MulMat4Rotation(a4, b, out);
    ExpectMat3Near(out, Product(b, t), 0);

    // Multiplying into one of the inputs still gives the product.
    Mat3 inPlace = a;
    Mat3Multiply(inPlace, b, inPlace);
    ExpectMat3Near(inPlace, Product(b, a), 0);
}

TEST(MathMat3, Inverse) {
    const Mat3 m{{2, 0, 1, 1, 3, 0, 0, 1, 4}};
    Mat3 inv;
    Mat3Inverse(m, inv);
    // The determinant is 25, well away from singular. Both orders are checked, since a true
    // inverse works from either side.
    ExpectMat3Near(Product(m, inv), Mat3Identity(), 1e-6f);
    ExpectMat3Near(Product(inv, m), Mat3Identity(), 1e-6f);

    // singular matrices come back unchanged
    const Mat3 singular[] = {Mat3{{1, 2, 3, 0, 0, 0, 4, 5, 6}}, Mat3{{1, 2, 3, 2, 4, 6, 7, 8, 9}}, Mat3{{}}};
    for (const Mat3& s : singular) {
        // The nines show that the input is really copied to the output, not that the output is
        // merely left alone. A caller therefore cannot tell from the matrix's form alone that no
        // inverse was found.
        Mat3 o{{9, 9, 9, 9, 9, 9, 9, 9, 9}};
        Mat3Inverse(s, o);
        ExpectMat3Near(o, s, 0);
    }
}

TEST(MathMat3, OrthonormalizeKeepsRowZeroAndIgnoresRowTwo) {
    const Mat3 m{{2, 0.1f, 0, 0.3f, 1.5f, 0.2f, 5, 5, 5}};
    Mat3 a = m, b = m;
    b(2, 0) = -7;  // a different discarded row must not change the result
    b(2, 2) = 0.5f;
    Mat3Orthonormalize(a);
    Mat3Orthonormalize(b);
    ExpectMat3Near(a, b, 0);
    Mat3 cols;
    // This function works on rows, so the result is transposed before the column check.
    Mat3Transpose(a, cols);
    ExpectOrthonormalColumns(cols);
    ExpectVecNear(Mat3Row(a, 0), Vec3{2, 0.1f, 0} * (1 / Length({2, 0.1f, 0})));

    Mat3 copy;
    Mat3OrthonormalCopy(m, copy);
    ExpectMat3Near(copy, a, 0);

    // a zero matrix stays zero instead of turning into NaN
    Mat3 z{{}};
    Mat3Orthonormalize(z);
    ExpectMat3Near(z, Mat3{{}}, 0);
}

TEST(MathMat3, BlendIsOrthonormalAndHitsEnds) {
    Mat3 a, b, out;
    Mat3RotationY(0.2f, a);
    Mat3RotationY(1.0f, b);
    // The weight belongs to the first matrix: 1 gives a and 0 gives b, the opposite of the usual
    // interpolation order. Halfway between turns of 0.2 and 1.0 is 0.6.
    Mat3Blend(a, b, 1.0f, out);
    ExpectMat3Near(out, a);
    Mat3Blend(a, b, 0.0f, out);
    ExpectMat3Near(out, b);
    Mat3Blend(a, b, 0.5f, out);
    Mat3 expect;
    Mat3RotationY(0.6f, expect);
    ExpectMat3Near(out, expect, 1e-5f);
}

TEST(MathMat3, OrthonormalizeBasisKeepsColumnZero) {
    Mat3 m{{3, 0.2f, 0, 0.1f, 2, 0, 0.2f, 0.5f, 9}};
    const Vec3 c0 = Mat3Column(m, 0);
    // Works on columns, where Mat3Orthonormalize works on rows; swapping one for the other would
    // keep the wrong axis.
    OrthonormalizeBasis(m);
    ExpectOrthonormalColumns(m);
    ExpectVecNear(Mat3Column(m, 0), c0 * (1 / Length(c0)));

    // parallel first columns: still a rotation with column 0 kept
    Mat3 p{{1, 2, 0, 0, 0, 0, 0, 0, 1}};
    // Columns 0 and 1 are (1,0,0) and (2,0,0), whose cross product is zero, so a second axis has
    // to come from elsewhere.
    OrthonormalizeBasis(p);
    ExpectOrthonormalColumns(p);
    ExpectVecNear(Mat3Column(p, 0), {1, 0, 0});
}

TEST(MathMat3, RotationYAndEuler) {
    Mat3 r;
    Mat3RotationY(kPi / 2, r);
    ExpectVecNear(Mat3MulVec(r, {0, 0, 1}), {1, 0, 0});
    ExpectVecNear(Mat3MulVec(r, {1, 0, 0}), {0, 0, -1});

    Mat3 e;
    Mat3FromEuler(0, 0, 0, e);
    ExpectMat3Near(e, Mat3Identity());
    Mat3FromEuler(0, kPi / 2, 0, e);  // b turns +Z into +X
    ExpectVecNear(Mat3Column(e, 2), {1, 0, 0});
    Mat3FromEuler(0.3f, 0, 0, e);  // positive a lowers the Z axis
    EXPECT_LT(e(1, 2), 0);
    Mat3FromEuler(0.3f, -1.1f, 0.7f, e);
    ExpectOrthonormalColumns(e);
    // The Z column depends on a and b only: (sin b cos a, -sin a, cos b cos a).
    ExpectVecNear(Mat3Column(e, 2), {std::sin(-1.1f) * std::cos(0.3f), -std::sin(0.3f), std::cos(-1.1f) * std::cos(0.3f)});
    // the roll c turns about the Z axis, leaving it in place
    Mat3 e2;
    Mat3FromEuler(0.3f, -1.1f, 2.0f, e2);
    ExpectVecNear(Mat3Column(e2, 2), Mat3Column(e, 2));

    Mat4 m4;
    Mat4FromEuler(0.3f, -1.1f, 0.7f, m4);
    for (int i = 0; i < 3; ++i) {
        // The 4x4 version is in row form, the transpose of the 3x3 one, with no translation.
        for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(m4(i, j), e(j, i));
        EXPECT_EQ(m4(i, 3), 0);
        EXPECT_EQ(m4(3, i), 0);
    }
    EXPECT_EQ(m4(3, 3), 1);
}

TEST(MathBasis, FromDirectionCases) {
    Mat3 m;
    Mat3FromDirection({0, 0, 0}, m);
    ExpectMat3Near(m, Mat3Identity(), 0);
    Mat3FromDirection({0, 0, 5}, m);
    ExpectMat3Near(m, Mat3Identity(), 0);
    Mat3FromDirection({1, 0, 0}, m);
    // X is up cross Z: (0,1,0) x (1,0,0) = (0,0,-1).
    ExpectVecNear(Mat3Column(m, 0), {0, 0, -1}, 0);
    ExpectVecNear(Mat3Column(m, 1), {0, 1, 0}, 0);
    ExpectVecNear(Mat3Column(m, 2), {1, 0, 0}, 0);
    Mat3FromDirection({3, -2, 1}, m);
    ExpectOrthonormalColumns(m);
    ExpectVecNear(Mat3Column(m, 2), Vec3{3, -2, 1} * (1 / Length({3, -2, 1})));
    EXPECT_NEAR(Mat3Column(m, 0).y, 0, 1e-6f);  // X stays horizontal

    // straight up: no NaN, still a rotation with Z along the direction
    Mat3FromDirection({0, 2, 0}, m);
    // Up cross direction vanishes here, so X needs a fallback.
    ExpectOrthonormalColumns(m);
    ExpectVecNear(Mat3Column(m, 2), {0, 1, 0});
}

TEST(MathBasis, FromDirectionUpAndRef) {
    Mat3 m;
    Mat3FromDirectionUp({0, 0, 1}, {1, 0, 0}, m);
    ExpectOrthonormalColumns(m);
    ExpectVecNear(Mat3Column(m, 0), {0, -1, 0});  // (1,0,0) x Z
    Mat3FromDirectionUp({0, 0, 1}, {0, 1, 0}, m);
    ExpectMat3Near(m, Mat3Identity(), 0);

    Mat3 r, d, t;
    Mat3FromDirectionRef({3, -2, 1}, {0, 1, 0}, r);
    Mat3FromDirection({3, -2, 1}, d);
    Mat3Transpose(d, t);
    ExpectMat3Near(r, t);  // row form of the same basis
    // Only finiteness is required for a zero direction; no particular basis is promised.
    Mat3FromDirectionRef({0, 0, 0}, {0, 1, 0}, r);
    for (float v : r.m) EXPECT_TRUE(std::isfinite(v));
}

TEST(MathBasis, GroundFacingMatrix) {
    Mat3 out{{7, 7, 7, 7, 7, 7, 7, 7, 7}};
    const Vec3 eye{10, 5, 20};
    const Vec3 fwd{0, 0, 1};
    // the viewpoint is 100 units behind the eye: (10, 5, -80)
    EXPECT_FALSE(GroundFacingMatrix(out, eye, fwd, 10.005f, -80.005f, 0.3f));
    // A point within 0.005 of the viewpoint on both axes gives no usable direction, so the call
    // returns false and leaves the matrix untouched.
    ExpectMat3Near(out, Mat3{{7, 7, 7, 7, 7, 7, 7, 7, 7}}, 0);

    ASSERT_TRUE(GroundFacingMatrix(out, eye, fwd, 10, -50, 0));  // straight ahead of the viewpoint
    ExpectMat3Near(out, Mat3Identity());
    ASSERT_TRUE(GroundFacingMatrix(out, eye, fwd, 40, -80, kPi / 2));  // to the side, rolled
    // The third column (1,0,0) faces the point. The quarter roll moves the unrolled X axis
    // (0,0,-1) into the Y column and the negated Y axis into the X column.
    ExpectMat3Near(out, Mat3{{0, 0, 1, -1, 0, 0, 0, -1, 0}});
}

TEST(MathMat4, MultiplyOrderAndTranspose) {
    Mat4 a, b;
    for (int i = 0; i < 16; ++i) {
        a.m[i] = float(i % 5) - 1.5f;
        b.m[i] = float((i * 7) % 11) * 0.5f;
    }
    Mat4 out, rev, tr;
    Mat4Multiply(a, b, out);
    const float p[4] = {1, -2, 0.5f, 1};
    float pb[4] = {}, pba[4] = {}, pout[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) pb[j] += p[k] * b(k, j);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) pba[j] += pb[k] * a(k, j);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) pout[j] += p[k] * out(k, j);
    // With row vectors p*out equals (p*b)*a, so out is b*a, the same order as Mat3Multiply.
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(pout[j], pba[j], 1e-4f);  // b acts first

    Mat4MultiplyReverse(a, b, rev);
    Mat4Transpose(out, tr);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(rev.m[i], tr.m[i]);
    // In place, each pair must be swapped; plain copying would overwrite elements not yet read.
    Mat4Transpose(tr, tr);  // in place
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(tr.m[i], out.m[i]);
}

TEST(MathMat4, NormalizedBasis) {
    Mat4 src{};
    const float near1 = std::sqrt(1.0005f);
    src(0, 0) = near1;  // column 0: squared length 1.0005, left alone
    src(1, 1) = 2;      // column 1: squared length 4, normalised
    src(0, 2) = 0.001f; // column 2: squared length 1e-6, too short to scale
    src(0, 3) = 5;
    // The 8 and 9 in the bottom row must not count towards the column lengths: column 0 would then
    // measure 65.0005 and be scaled.
    src(3, 0) = 8;
    src(3, 1) = 9;
    src(3, 3) = 3;
    Mat4 out;
    Mat4NormalizedBasis(src, out);
    EXPECT_EQ(out(0, 0), near1);
    EXPECT_FLOAT_EQ(out(1, 1), 1.0f);
    EXPECT_EQ(out(0, 2), 0.001f);
    EXPECT_EQ(out(0, 3), 0);
    EXPECT_EQ(out(3, 0), 0);
    EXPECT_EQ(out(3, 1), 0);
    EXPECT_EQ(out(3, 3), 1);

    Mat4 m;
    Mat4NormalizedBasisMirrored(src, m);
    EXPECT_EQ(m(0, 0), near1);
    // The mirrored version negates column 1 after normalising it, while column 0 keeps its sign.
    EXPECT_FLOAT_EQ(m(1, 1), -1.0f);
    EXPECT_EQ(m(3, 3), 1);
}

TEST(MathHermite, EndsDerivativeAndReverse) {
    const HermiteSegment seg{{1, 2, 3}, {4, -1, 7}, {0.5f, 3, -2}, {-1, 0, 4}};
    Vec3 v;
    HermitePosition(seg, 0, v);
    ExpectVecNear(v, seg.p0, 0);
    HermitePosition(seg, 1, v);
    ExpectVecNear(v, seg.p1, 1e-5f);
    HermiteTangent(seg, 0, v);
    ExpectVecNear(v, seg.t0, 0);
    HermiteTangent(seg, 1, v);
    ExpectVecNear(v, seg.t1, 1e-5f);

    for (float t : {0.1f, 0.37f, 0.8f}) {
        Vec3 a, b, d;
        const float h = 1e-3f;
        HermitePosition(seg, t + h, a);
        HermitePosition(seg, t - h, b);
        HermiteTangent(seg, t, d);
        // The central difference over 2h = 0.002 magnifies float rounding in the positions, hence
        // the looser tolerance.
        ExpectVecNear((a - b) * (1 / (2 * h)), d, 5e-3f);
    }

    HermiteSegment rev;
    HermiteReverse(seg, rev);
    for (float t : {0.0f, 0.25f, 0.6f, 1.0f}) {
        Vec3 a, b;
        HermitePosition(seg, t, a);
        HermitePosition(rev, 1 - t, b);
        ExpectVecNear(a, b, 1e-5f);
    }
    HermiteSegment self = seg;
    // Reversing swaps the ends and negates the tangents, because the parameter runs backwards. In
    // place, the old ends must be read before they are overwritten.
    HermiteReverse(self, self);
    ExpectVecNear(self.p0, seg.p1, 0);
    ExpectVecNear(self.t1, -seg.t0, 0);
}
