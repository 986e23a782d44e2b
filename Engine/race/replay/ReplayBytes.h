// Little-endian writing and reading of the replay's packed records, and the quantising helpers that
// the frame records and the loose-body blocks share. A reader never reads past its end: it returns
// zeros from there on and clears its ok flag.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/MathLib.h"

namespace replaybytes {

struct Writer {
    uint8_t* p;
    void u8(uint32_t v) { *p++ = static_cast<uint8_t>(v); }
    // Low byte first; each value goes out as one store.
    void u16(uint32_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        std::memcpy(p, b, 2);
        p += 2;
    }
    void i16(int32_t v) { u16(static_cast<uint16_t>(static_cast<int16_t>(v))); }
    void f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
        std::memcpy(p, b, 4);
        p += 4;
    }
    void vec(const Vec3& v) { f32(v.x), f32(v.y), f32(v.z); }
};

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    uint32_t u8() {
        if (p >= end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    uint32_t u16() {
        const uint32_t lo = u8();
        return lo | (u8() << 8);
    }
    int32_t i16() { return static_cast<int16_t>(static_cast<uint16_t>(u16())); }
    float f32() {
        const uint32_t lo = u16();
        const uint32_t b = lo | (u16() << 16);
        float v;
        std::memcpy(&v, &b, 4);
        return v;
    }
    Vec3 vec() {
        Vec3 v;
        v.x = f32(), v.y = f32(), v.z = f32();
        return v;
    }
};

// value x 16384, truncated and held within int16.
inline int32_t Trunc16(float v) { return static_cast<int32_t>(std::clamp(v * 16384.0f, -32768.0f, 32767.0f)); }
// value x 255 of 0..1, truncated.
inline uint32_t Byte255(float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); }
// A quaternion component -1..1 as 0..254.
inline uint32_t QuatByte(float q) { return static_cast<uint32_t>(std::clamp((q + 1.0f) * 0.5f * 254.0f, 0.0f, 254.0f)); }
inline float QuatFromByte(uint32_t b) { return static_cast<float>(b) / 127.0f - 1.0f; }

// A rotation as its first two columns of int16 steps; reading rebuilds the third column.
inline void WriteRotation(Writer& w, const Mat3& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) w.i16(Trunc16(m(r, c)));
}
inline void ReadRotation(Reader& r, Mat3& m) {
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 2; ++c) m(row, c) = static_cast<float>(r.i16()) / 16384.0f;
    // The third column is the cross product of the first two, all three made orthonormal.
    const Vec3 x = Mat3Column(m, 0), y = Mat3Column(m, 1);
    const Vec3 z = Cross(x, y);
    m(0, 2) = z.x, m(1, 2) = z.y, m(2, 2) = z.z;
    OrthonormalizeBasis(m);
}

inline void NormaliseQuat(Quat& q) {
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(l > 0.0f)) return;
    q.x /= l, q.y /= l, q.z /= l, q.w /= l;
}

}  // namespace replaybytes
