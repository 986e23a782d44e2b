#include "core/MathLib.h"

#include <cmath>

namespace {

// Trigonometry runs in double and is rounded back so that results match across compilers that
// would otherwise pick float or x87 variants.
inline float SinF(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
inline float CosF(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

// Orthonormalisation of rows: a vector too short to carry a direction stays as it is.
inline Vec3 NormalizeGuarded(Vec3 v) {
    const float len = Length(v);
    if (len < 1e-8f) return v;
    return v * (1.0f / len);
}

// A true zero length would turn the whole basis into NaN; callers never rely on that outcome, so
// a zero vector simply stays zero and the caller substitutes a perpendicular where it can.
inline Vec3 NormalizeNonZero(Vec3 v) {
    const float len = Length(v);
    if (!(len > 0.0f)) return v;
    return v * (1.0f / len);
}

// Some unit vector perpendicular to v (v non-zero): crossed with the world axis least aligned to it.
inline Vec3 AnyPerpendicular(Vec3 v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    Vec3 axis;
    if (ax <= ay && ax <= az)
        axis = {1, 0, 0};
    else if (ay <= az)
        axis = {0, 1, 0};
    else
        axis = {0, 0, 1};
    return NormalizeNonZero(Cross(axis, v));
}

inline void SetColumn(Mat3& m, int c, Vec3 v) {
    m(0, c) = v.x;
    m(1, c) = v.y;
    m(2, c) = v.z;
}
inline void SetRow(Mat3& m, int r, Vec3 v) {
    m(r, 0) = v.x;
    m(r, 1) = v.y;
    m(r, 2) = v.z;
}

// Column-form basis with Z along a (possibly unnormalised) direction and X perpendicular to `up`.
void BasisFromDirection(const Vec3& d, const Vec3& up, Mat3& out) {
    Vec3 z{0, 0, 1};
    const float len = Length(d);
    if (len > 1e-4f) z = d * (1.0f / len);
    Vec3 xRaw = Cross(up, z);
    // A direction parallel to `up` leaves X undefined; any perpendicular keeps the basis a rotation.
    Vec3 x = Length(xRaw) > 0.0f ? NormalizeNonZero(xRaw) : AnyPerpendicular(z);
    Vec3 y = NormalizeNonZero(Cross(z, x));
    SetColumn(out, 0, x);
    SetColumn(out, 1, y);
    SetColumn(out, 2, z);
}

}  // namespace

// ---- scalars ----------------------------------------------------------------------------------

float FloorF(float x) {
    // Adding and removing 2^23 rounds to an integer without a float-to-int conversion.
    const float s = std::copysign(8388608.0f, x);
    const float r = (x + s) - s;
    return (r - x > 0.0f) ? r - 1.0f : r;
}

// ---- quaternions -------------------------------------------------------------------------------

void QuatFromMat3(const Mat3& m, Quat& out) {
    const float d = m(0, 0) + m(1, 1) + m(2, 2) + 1.0f;
    if (d > 1e-4f) {
        const float s = 2.0f * std::sqrt(d);
        out.x = (m(2, 1) - m(1, 2)) / s;
        out.y = (m(0, 2) - m(2, 0)) / s;
        out.z = (m(1, 0) - m(0, 1)) / s;
        out.w = s * 0.25f;
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        out.x = s * 0.25f;
        out.y = (m(1, 0) + m(0, 1)) / s;
        out.z = (m(2, 0) + m(0, 2)) / s;
        out.w = (m(2, 1) - m(1, 2)) / s;
    } else if (m(1, 1) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        out.x = (m(1, 0) + m(0, 1)) / s;
        out.y = s * 0.25f;
        out.z = (m(2, 1) + m(1, 2)) / s;
        out.w = (m(0, 2) - m(2, 0)) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
        out.x = (m(2, 0) + m(0, 2)) / s;
        out.y = (m(2, 1) + m(1, 2)) / s;
        out.z = s * 0.25f;
        out.w = (m(1, 0) - m(0, 1)) / s;
    }
}

void QuatFromRotationVector(const Vec3& v, Quat& out) {
    const float len = Length(v);
    if (len > 1e-8f) {
        // Sine and cosine of the half angle from one call: the same numbers as SinF and CosF give.
        double sine, cosine;
        sincos(static_cast<double>(0.5f * len), &sine, &cosine);
        const float k = static_cast<float>(sine) / len;
        out = {v.x * k, v.y * k, v.z * k, static_cast<float>(cosine)};
    } else {
        out = {0, 0, 0, 1};
    }
}

void QuatMultiplyNormalized(const Quat& p, Quat& q) {
    Quat r;
    r.x = q.w * p.x + q.x * p.w + q.y * p.z - q.z * p.y;
    r.y = q.w * p.y - q.x * p.z + q.y * p.w + q.z * p.x;
    r.z = q.w * p.z + q.x * p.y - q.y * p.x + q.z * p.w;
    r.w = q.w * p.w - q.x * p.x - q.y * p.y - q.z * p.z;
    float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    if (len < 1e-8f) len = 1.0f;
    const float inv = 1.0f / len;
    q = {r.x * inv, r.y * inv, r.z * inv, r.w * inv};
}

void Mat3FromQuat(const Quat& q, Mat3& out) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    // Row form: element (i,j) holds R(q)(j,i).
    out(0, 0) = 1.0f - 2.0f * (yy + zz);
    out(1, 0) = 2.0f * (xy - wz);
    out(2, 0) = 2.0f * (xz + wy);
    out(0, 1) = 2.0f * (xy + wz);
    out(1, 1) = 1.0f - 2.0f * (xx + zz);
    out(2, 1) = 2.0f * (yz - wx);
    out(0, 2) = 2.0f * (xz - wy);
    out(1, 2) = 2.0f * (yz + wx);
    out(2, 2) = 1.0f - 2.0f * (xx + yy);
}

// ---- 3x3 matrices -----------------------------------------------------------------------------
// Products are formed in a local first so that a caller passing the same matrix twice still gets
// the right answer.

void Mat3Transpose(const Mat3& src, Mat3& out) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = src(j, i);
    out = r;
}

void Mat3TransposeB(const Mat3& src, Mat3& out) { Mat3Transpose(src, out); }

Mat3 Mat3Transposed(const Mat3& m) {
    Mat3 t;
    Mat3Transpose(m, t);
    return t;
}

void Mat3Multiply(const Mat3& a, const Mat3& b, Mat3& out) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = b(i, 0) * a(0, j) + b(i, 1) * a(1, j) + b(i, 2) * a(2, j);
    out = r;
}

void Mat3MulMat4Rotation(const Mat4& a4, const Mat3& b, Mat3& out) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = b(i, 0) * a4(j, 0) + b(i, 1) * a4(j, 1) + b(i, 2) * a4(j, 2);
    out = r;
}

void Mat3Inverse(const Mat3& m, Mat3& out) {
    const float c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    const float c01 = m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0);
    const float c02 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    const float det = m(0, 0) * c00 - m(0, 1) * c01 + m(0, 2) * c02;
    if (det == 0.0f) {
        out = m;
        return;
    }
    const float inv = 1.0f / det;
    Mat3 r;
    r(0, 0) = c00 * inv;
    r(0, 1) = (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) * inv;
    r(0, 2) = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * inv;
    r(1, 0) = -c01 * inv;
    r(1, 1) = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * inv;
    r(1, 2) = (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) * inv;
    r(2, 0) = c02 * inv;
    r(2, 1) = (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) * inv;
    r(2, 2) = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) * inv;
    out = r;
}

void Mat3Orthonormalize(Mat3& m) {
    const Vec3 r0 = NormalizeGuarded(Mat3Row(m, 0));
    const Vec3 r2 = NormalizeGuarded(Cross(r0, Mat3Row(m, 1)));
    const Vec3 r1 = NormalizeGuarded(Cross(r2, r0));
    SetRow(m, 0, r0);
    SetRow(m, 1, r1);
    SetRow(m, 2, r2);
}

void Mat3OrthonormalCopy(const Mat3& src, Mat3& out) {
    Mat3 r = src;
    Mat3Orthonormalize(r);
    out = r;
}

void Mat3Blend(const Mat3& a, const Mat3& b, float t, Mat3& out) {
    const float u = 1.0f - t;
    Mat3 r;
    for (int i = 0; i < 9; ++i) r.m[i] = a.m[i] * t + b.m[i] * u;
    Mat3OrthonormalCopy(r, out);
}

void OrthonormalizeBasis(Mat3& m) {
    const Vec3 c0 = Mat3Column(m, 0);
    Vec3 c2 = Cross(c0, Mat3Column(m, 1));
    // Parallel first columns leave no plane; any plane through column 0 keeps it usable.
    if (!(Length(c2) > 0.0f) && Length(c0) > 0.0f) c2 = Cross(c0, AnyPerpendicular(c0));
    c2 = NormalizeNonZero(c2);
    const Vec3 c1 = NormalizeNonZero(Cross(c2, c0));
    const Vec3 n0 = NormalizeNonZero(Cross(c1, c2));
    SetColumn(m, 0, n0);
    SetColumn(m, 1, c1);
    SetColumn(m, 2, c2);
}

void Mat3RotationY(float angle, Mat3& out) {
    const float c = CosF(angle), s = SinF(angle);
    out = Mat3{{c, 0, s, 0, 1, 0, -s, 0, c}};
}

void Mat3FromEuler(float a, float b, float c, Mat3& out) {
    const float sa = SinF(a), ca = CosF(a);
    const float sb = SinF(b), cb = CosF(b);
    const float sc = SinF(c), cc = CosF(c);
    out(0, 0) = cc * cb - sc * sb * sa;
    out(0, 1) = sb * sa * cc + sc * cb;
    out(0, 2) = sb * ca;
    out(1, 0) = -sc * ca;
    out(1, 1) = cc * ca;
    out(1, 2) = -sa;
    out(2, 0) = -sb * cc - sc * sa * cb;
    out(2, 1) = sa * cc * cb - sc * sb;
    out(2, 2) = cb * ca;
}

void Mat4FromEuler(float a, float b, float c, Mat4& out) {
    Mat3 r;
    Mat3FromEuler(a, b, c, r);
    out = Mat4Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out(i, j) = r(j, i);
}

// ---- bases from a direction --------------------------------------------------------------------

void Mat3FromDirection(const Vec3& d, Mat3& out) { BasisFromDirection(d, Vec3{0, 1, 0}, out); }

void Mat3FromDirectionUp(const Vec3& d, const Vec3& up, Mat3& out) { BasisFromDirection(d, up, out); }

void Mat3FromDirectionRef(const Vec3& d, const Vec3& ref, Mat3& out) {
    const Vec3 r2 = NormalizeGuarded(d);
    const Vec3 r0 = NormalizeGuarded(Cross(ref, r2));
    const Vec3 r1 = NormalizeGuarded(Cross(r2, r0));
    SetRow(out, 0, r0);
    SetRow(out, 1, r1);
    SetRow(out, 2, r2);
}

bool GroundFacingMatrix(Mat3& out, const Vec3& eye, const Vec3& forward, float px, float pz, float angle) {
    // The viewpoint sits 100 units behind the camera so that near objects do not spin as it passes.
    const float dx = px - eye.x + 100.0f * forward.x;
    const float dz = pz - eye.z + 100.0f * forward.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len < 0.01f) return false;
    const float ux = dx / len, uz = dz / len;
    const float ca = CosF(angle), sa = SinF(angle);
    out = Mat3{{uz * ca, uz * sa, ux, -sa, ca, 0.0f, -ux * ca, -ux * sa, uz}};
    return true;
}

// ---- 4x4 matrices ------------------------------------------------------------------------------

void Mat4Multiply(const Mat4& a, const Mat4& b, Mat4& out) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r(i, j) = b(i, 0) * a(0, j) + b(i, 1) * a(1, j) + b(i, 2) * a(2, j) + b(i, 3) * a(3, j);
    out = r;
}

void Mat4MultiplyReverse(const Mat4& a, const Mat4& b, Mat4& out) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r(j, i) = b(i, 0) * a(0, j) + b(i, 1) * a(1, j) + b(i, 2) * a(2, j) + b(i, 3) * a(3, j);
    out = r;
}

void Mat4Transpose(const Mat4& src, Mat4& out) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r(i, j) = src(j, i);
    out = r;
}

void Mat4NormalizedBasis(const Mat4& src, Mat4& out) {
    Mat4 r = Mat4Identity();
    for (int j = 0; j < 3; ++j) {
        float x = src(0, j), y = src(1, j), z = src(2, j);
        const float l2 = x * x + y * y + z * z;
        // Nearly unit columns are left alone so repeated calls do not drift; nearly zero ones cannot be scaled.
        if (l2 > 1e-5f && (l2 < 0.999f || l2 > 1.001f)) {
            const float inv = 1.0f / std::sqrt(l2);
            x *= inv;
            y *= inv;
            z *= inv;
        }
        r(0, j) = x;
        r(1, j) = y;
        r(2, j) = z;
    }
    out = r;
}

void Mat4NormalizedBasisMirrored(const Mat4& src, Mat4& out) {
    Mat4NormalizedBasis(src, out);
    out(1, 0) = -out(1, 0);
    out(1, 1) = -out(1, 1);
    out(1, 2) = -out(1, 2);
}

// ---- Hermite segments ---------------------------------------------------------------------------

void HermitePosition(const HermiteSegment& seg, float t, Vec3& out) { out = HermiteCubic(seg).Position(t); }

void HermiteTangent(const HermiteSegment& seg, float t, Vec3& out) { out = HermiteCubic(seg).Tangent(t); }

void HermiteReverse(const HermiteSegment& seg, HermiteSegment& out) {
    const HermiteSegment s = seg;
    out.p0 = s.p1;
    out.p1 = s.p0;
    out.t0 = -s.t1;
    out.t1 = -s.t0;
}
