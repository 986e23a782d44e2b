// Shared vector, quaternion and matrix types of the whole game and the routines that build,
// combine and repair rotations. Single-precision storage; trigonometry and powers are evaluated
// in double and rounded back to float. Routines write through an output argument and never allocate.
#pragma once

#include <cmath>

struct Vec3 {
    float x, y, z;
};

// Rotation quaternion, w last.
struct Quat {
    float x, y, z, w;
};

// Nine floats row by row; M(i,j) is row i, column j. Column form: columns are the local axes
// (local v maps to world as M*v). Row form: rows are the axes. Each routine says which it uses.
struct Mat3 {
    float m[9];
    float& operator()(int r, int c) { return m[r * 3 + c]; }
    float operator()(int r, int c) const { return m[r * 3 + c]; }
};

// Sixteen floats row by row, row-vector form (p*M, translation in the last row).
struct Mat4 {
    float m[16];
    float& operator()(int r, int c) { return m[r * 4 + c]; }
    float operator()(int r, int c) const { return m[r * 4 + c]; }
};

// Cubic Hermite segment: start point, end point, start tangent, end tangent; t runs 0..1.
struct HermiteSegment {
    Vec3 p0, p1, t0, t1;
};

// ---- small inline vector helpers ----------------------------------------------------------------
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { a.x += b.x; a.y += b.y; a.z += b.z; return a; }
inline Vec3& operator-=(Vec3& a, Vec3 b) { a.x -= b.x; a.y -= b.y; a.z -= b.z; return a; }
inline Vec3& operator*=(Vec3& a, float s) { a.x *= s; a.y *= s; a.z *= s; return a; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSq(Vec3 a) { return Dot(a, a); }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }

// Column form helpers: column c of m as a vector, and m*v / transpose(m)*v.
inline Vec3 Mat3Column(const Mat3& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }
inline Vec3 Mat3Row(const Mat3& m, int r) { return {m(r, 0), m(r, 1), m(r, 2)}; }
inline Vec3 Mat3MulVec(const Mat3& m, Vec3 v) {
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
            m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}
inline Vec3 Mat3TransposeMulVec(const Mat3& m, Vec3 v) {
    return {m(0, 0) * v.x + m(1, 0) * v.y + m(2, 0) * v.z,
            m(0, 1) * v.x + m(1, 1) * v.y + m(2, 1) * v.z,
            m(0, 2) * v.x + m(1, 2) * v.y + m(2, 2) * v.z};
}
inline Mat3 Mat3Identity() { return Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }
inline Mat4 Mat4Identity() { return Mat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

// ---- scalars ----------------------------------------------------------------------------------
float FloorF(float x);

// ---- quaternions -------------------------------------------------------------------------------
void QuatFromMat3(const Mat3& m, Quat& out);            // m in column form
void QuatFromRotationVector(const Vec3& v, Quat& out);
void QuatMultiplyNormalized(const Quat& p, Quat& q);      // q = normalise(q (x) p)
void Mat3FromQuat(const Quat& q, Mat3& out);              // row form

// ---- 3x3 matrices (out must not alias an input) ----------------------------------------------
void Mat3Transpose(const Mat3& src, Mat3& out);
// The transpose as a value: a rotation's rows as its columns and back.
Mat3 Mat3Transposed(const Mat3& m);
void Mat3TransposeB(const Mat3& src, Mat3& out);
void Mat3Multiply(const Mat3& a, const Mat3& b, Mat3& out);          // out = b*a
void Mat3MulMat4Rotation(const Mat4& a4, const Mat3& b, Mat3& out);  // out = b*a4^T (rotation part)
void Mat3Inverse(const Mat3& m, Mat3& out);
void Mat3Orthonormalize(Mat3& m);                                    // rows, row 0 kept
void Mat3OrthonormalCopy(const Mat3& src, Mat3& out);
void Mat3Blend(const Mat3& a, const Mat3& b, float t, Mat3& out);
void OrthonormalizeBasis(Mat3& m);                                   // columns, column 0 kept
void Mat3RotationY(float angle, Mat3& out);
void Mat3FromEuler(float a, float b, float c, Mat3& out);
void Mat4FromEuler(float a, float b, float c, Mat4& out);

// ---- bases from a direction --------------------------------------------------------------------
void Mat3FromDirection(const Vec3& d, Mat3& out);                    // column form
void Mat3FromDirectionUp(const Vec3& d, const Vec3& up, Mat3& out);  // column form
void Mat3FromDirectionRef(const Vec3& d, const Vec3& ref, Mat3& out); // row form
// Eye and forward axis of the camera are passed explicitly so the math layer needs no camera record.
bool GroundFacingMatrix(Mat3& out, const Vec3& eye, const Vec3& forward, float px, float pz, float angle);

// ---- 4x4 matrices ------------------------------------------------------------------------------
void Mat4Multiply(const Mat4& a, const Mat4& b, Mat4& out);         // out = b*a
void Mat4MultiplyReverse(const Mat4& a, const Mat4& b, Mat4& out);  // out = (b*a)^T
void Mat4Transpose(const Mat4& src, Mat4& out);
void Mat4NormalizedBasis(const Mat4& src, Mat4& out);
void Mat4NormalizedBasisMirrored(const Mat4& src, Mat4& out);

// ---- Hermite segments ---------------------------------------------------------------------------
// A segment's cubic in power form, p0 + t (t0 + t (b + t c)), its coefficients taken once for many
// evaluations of one segment (a nearest-point search); HermitePosition and HermiteTangent evaluate it.
struct HermiteCubic {
    Vec3 p0, t0, b, c;
    // Written out per component, so that a build without inlining evaluates it as fast as with.
    explicit HermiteCubic(const HermiteSegment& s)
        : p0(s.p0), t0(s.t0),
          b{(s.p1.x - s.p0.x) * 3.0f - s.t0.x * 2.0f - s.t1.x, (s.p1.y - s.p0.y) * 3.0f - s.t0.y * 2.0f - s.t1.y,
            (s.p1.z - s.p0.z) * 3.0f - s.t0.z * 2.0f - s.t1.z},
          c{(s.p0.x - s.p1.x) * 2.0f + s.t0.x + s.t1.x, (s.p0.y - s.p1.y) * 2.0f + s.t0.y + s.t1.y,
            (s.p0.z - s.p1.z) * 2.0f + s.t0.z + s.t1.z} {}
    Vec3 Position(float t) const {
        return {p0.x + t * (t0.x + t * (b.x + t * c.x)), p0.y + t * (t0.y + t * (b.y + t * c.y)),
                p0.z + t * (t0.z + t * (b.z + t * c.z))};
    }
    Vec3 Tangent(float t) const {
        const float t3 = 3.0f * t;
        return {t0.x + t * (c.x * t3 + b.x * 2.0f), t0.y + t * (c.y * t3 + b.y * 2.0f), t0.z + t * (c.z * t3 + b.z * 2.0f)};
    }
};
void HermitePosition(const HermiteSegment& seg, float t, Vec3& out);
void HermiteTangent(const HermiteSegment& seg, float t, Vec3& out);
void HermiteReverse(const HermiteSegment& seg, HermiteSegment& out);
