// The contact passes on several contacts side by side: four lanes on every x86-64 processor, eight
// where the processor has AVX (ContactSolverWide.cpp is compiled for it and chosen at run time).
//
// Included by the contact solver's two files only. The wide file is compiled with other instructions
// than the rest of the program, so this header defines its functions with internal linkage (each file
// gets its own copies) and names nothing with external linkage that could be defined inline elsewhere:
// no math, standard library or engine header, only the types and builtins below.
#pragma once

#include <cstdint>
#if defined(__SSE__)
#include <immintrin.h>
#endif

class RigidBody;
struct BodyWheel;

// Four-float vectors: x, y, z and a lane that stays 0 for one vector; one contact a lane for four or
// eight side by side. Every lane does what the Vec3 code does to its component or contact, in the same
// order, so the results are those of the scalar forms.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));

template <int W>
struct LaneTypes;
template <>
struct LaneTypes<4> {
    typedef F4 F;
    typedef I4 I;
};
template <>
struct LaneTypes<8> {
    typedef F8 F;
    typedef I8 I;
};

// The velocities and mass properties of one body during the passes, packed so that a pass walks
// little memory; the passes work on these and the velocities go back to the bodies after them. Slot 0
// stands for "no body" (the static world): no velocity, never moved.
struct alignas(16) SolverBody {
    F4 linearVelocity;
    F4 angularVelocity;
    F4 inverseInertia[3];  // the rows of the world inverse inertia
    float inverseMass;
    int32_t dynamic;
    RigidBody* body;
};

// The numbers of one contact pass.
struct PassNumbers {
    float step;
    float N;  // how much of the normal part a penetration impulse keeps (negative)
    float t;  // N + 1
    float inverseDt;
    int32_t pass;
};

// How the frozen order runs: a sequence of groups, each one contact row alone, W wheel contacts or
// W other contacts side by side.
enum GroupKind : uint8_t { kGroupRow, kGroupWheels, kGroupContacts };

// W contacts side by side, one a lane.
template <int W>
struct alignas(4 * W) ContactBatchT {
    typedef typename LaneTypes<W>::F F;
    typedef typename LaneTypes<W>::I I;
    F n[3];
    F leverA[3];
    F leverB[3];
    F depth;
    F friction;
    F inverseK[9];  // (i, j) at 3 i + j
    F k[9];
    F inertiaA[9];  // the world inverse inertias, (row, column) at 3 row + column
    F inertiaB[9];
    F inverseMassA;
    F inverseMassB;
    F accumulated[3];
    I dynamicA;  // all bits set in the lanes whose body changes
    I dynamicB;
    int32_t a[W];  // solver body slots; unused lanes name slot 0 and change nothing
    int32_t b[W];
    int32_t contact[W];  // -1 in unused lanes
    bool withB;          // a lane has a body B
    bool upper;          // a lane past the fourth holds a contact (the lanes fill from the first)
};

// W wheel contacts side by side: the wheels' numbers for the solve and the state the passes change,
// which goes back to the wheels after the last pass.
template <int W>
struct alignas(4 * W) WheelBatchT {
    typedef typename LaneTypes<W>::F F;
    typedef typename LaneTypes<W>::I I;
    F normal[3];
    F leverA[3];
    F leverB[3];
    F d1[3];  // lateral, rolling and contact normal directions of the suspension stage
    F d2[3];
    F inertiaA[9];
    F inertiaB[9];
    F inverseMassA;
    F inverseMassB;
    I dynamicA;
    I dynamicB;
    I bottomedOut;
    F radius, slipStiffness, grip, load, longitudinalMass, lateralMass, spinMass, normalMass, wheelInertia;
    F aligningFactor;
    F contactNormal[3];  // the suspension stage's contact normal (the aligning torque's axis)
    // What the passes would work out from those alone, each as they would: the lesser of the two
    // masses, the spin mass over it, the radius over the wheel's inertia and the load times the grip.
    F slipMass, spinOverSlipMass, radiusOverInertia, gripLoad;
    F spinSpeed, brakeReserve, bumpImpulse;
    F tyreForce[3];
    F contactVelocity[3];
    F lateralSlip[2];
    F longitudinalSlip;
    int32_t a[W];
    int32_t b[W];
    BodyWheel* wheel[W];  // null in unused lanes
    bool withB;
    bool upper;  // as in ContactBatchT
};

// Eight lanes: runs `count` groups (none of them a row alone) of the frozen order. Only where
// WideContactLanesBuilt() and the processor has AVX.
bool SolveGroupRunWide(SolverBody* bodies, const uint8_t* kinds, const int32_t* items, int32_t count,
                       ContactBatchT<8>* batches, WheelBatchT<8>* wheelBatches, const PassNumbers& k);
bool WideContactLanesBuilt();

namespace {

template <class V>
inline V Fill(float s) {
    V v;
    for (unsigned i = 0; i < sizeof(V) / sizeof(float); ++i) v[i] = s;
    return v;
}
template <class V>
inline V FillInt(int32_t s) {
    V v;
    for (unsigned i = 0; i < sizeof(V) / sizeof(int32_t); ++i) v[i] = s;
    return v;
}
template <class F, class I>
inline F Select(I mask, F yes, F no) {
    return (F)(((I)yes & mask) | ((I)no & ~mask));
}
#if defined(__AVX__)
// The masks are all bits or none in every lane, so a blend by the sign bit picks the same.
template <>
inline F8 Select<F8, I8>(I8 mask, F8 yes, F8 no) {
    return _mm256_blendv_ps(no, yes, (__m256)mask);
}
#endif

inline F4 Abs(F4 v) { return (F4)((I4)v & FillInt<I4>(0x7FFFFFFF)); }
inline F8 Abs(F8 v) { return (F8)((I8)v & FillInt<I8>(0x7FFFFFFF)); }

// Square roots, a < b ? a : b (as the scalar comparison picks, a NaN or -0 included), floor > v ? floor : v
// and the sign bits of a mask, per lane.
#if defined(__SSE__)
inline F4 Sqrt(F4 v) { return _mm_sqrt_ps(v); }
inline F4 MinOf(F4 a, F4 b) { return _mm_min_ps(a, b); }
inline F4 AtLeast(F4 floor, F4 v) { return _mm_max_ps(floor, v); }
inline int Mask(I4 m) { return _mm_movemask_ps((__m128)m); }
#else
inline F4 Sqrt(F4 v) {
    return F4{__builtin_sqrtf(v[0]), __builtin_sqrtf(v[1]), __builtin_sqrtf(v[2]), __builtin_sqrtf(v[3])};
}
inline F4 MinOf(F4 a, F4 b) { return Select(a < b, a, b); }
inline F4 AtLeast(F4 floor, F4 v) { return Select(floor > v, floor, v); }
inline int Mask(I4 m) { return (m[0] < 0 ? 1 : 0) | (m[1] < 0 ? 2 : 0) | (m[2] < 0 ? 4 : 0) | (m[3] < 0 ? 8 : 0); }
#endif
#if defined(__AVX__)
inline F8 Sqrt(F8 v) { return _mm256_sqrt_ps(v); }
inline F8 MinOf(F8 a, F8 b) { return _mm256_min_ps(a, b); }
inline F8 AtLeast(F8 floor, F8 v) { return _mm256_max_ps(floor, v); }
inline int Mask(I8 m) { return _mm256_movemask_ps((__m256)m); }
#endif
template <class I>
inline bool Any(I m) {
    return Mask(m) != 0;
}
template <class I>
inline bool All(I m) {
    return Mask(m) == (1 << (sizeof(I) / sizeof(int32_t))) - 1;
}

// The x, y and z of four vectors, one vector a lane.
inline void Transpose(F4 r0, F4 r1, F4 r2, F4 r3, F4* out) {
    const F4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const F4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
}

// The other way: x, y and z one vector a lane back to four vectors (x, y, z, 0).
inline void TransposeBack(const F4* v, F4* out) {
    const F4 zero{};
    const F4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5), t1 = __builtin_shufflevector(v[2], zero, 0, 4, 1, 5);
    const F4 t2 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7), t3 = __builtin_shufflevector(v[2], zero, 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

inline void GatherFour(const SolverBody* bodies, const int32_t* slots, F4* linear, F4* angular) {
    const SolverBody &b0 = bodies[slots[0]], &b1 = bodies[slots[1]], &b2 = bodies[slots[2]], &b3 = bodies[slots[3]];
    Transpose(b0.linearVelocity, b1.linearVelocity, b2.linearVelocity, b3.linearVelocity, linear);
    Transpose(b0.angularVelocity, b1.angularVelocity, b2.angularVelocity, b3.angularVelocity, angular);
}
inline void GatherVelocities(const SolverBody* bodies, const int32_t* slots, F4* linear, F4* angular, bool) {
    GatherFour(bodies, slots, linear, angular);
}
// Without `upper` the last four lanes name slot 0, whose velocities are +0 and stay so: they are
// not read.
#if defined(__AVX__)
// Four vectors (x, y, z, 0) in each half: the x, y and z of the eight, one vector a lane.
inline void TransposeEight(__m256 r04, __m256 r15, __m256 r26, __m256 r37, F8* out) {
    const __m256 t0 = _mm256_unpacklo_ps(r04, r15), t1 = _mm256_unpacklo_ps(r26, r37);
    const __m256 t2 = _mm256_unpackhi_ps(r04, r15), t3 = _mm256_unpackhi_ps(r26, r37);
    out[0] = _mm256_shuffle_ps(t0, t1, 0x44);
    out[1] = _mm256_shuffle_ps(t0, t1, 0xEE);
    out[2] = _mm256_shuffle_ps(t2, t3, 0x44);
}
inline __m256 Pair(F4 low, F4 high) { return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1); }
// Every lane is read (the unused ones name slot 0): the loads cost less than a branch.
inline void GatherVelocities(const SolverBody* bodies, const int32_t* slots, F8* linear, F8* angular, bool) {
    const SolverBody* b[8];
    for (int q = 0; q < 8; ++q) b[q] = bodies + slots[q];
    TransposeEight(Pair(b[0]->linearVelocity, b[4]->linearVelocity), Pair(b[1]->linearVelocity, b[5]->linearVelocity),
                   Pair(b[2]->linearVelocity, b[6]->linearVelocity), Pair(b[3]->linearVelocity, b[7]->linearVelocity),
                   linear);
    TransposeEight(Pair(b[0]->angularVelocity, b[4]->angularVelocity),
                   Pair(b[1]->angularVelocity, b[5]->angularVelocity),
                   Pair(b[2]->angularVelocity, b[6]->angularVelocity),
                   Pair(b[3]->angularVelocity, b[7]->angularVelocity), angular);
}
// The other way: lane q's (x, y, z, 0) in the low half of out[q] and lane q + 4's in its high half.
inline void TransposeEightBack(const F8* v, __m256* out) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], zero), t3 = _mm256_unpackhi_ps(v[2], zero);
    out[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    out[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    out[2] = _mm256_shuffle_ps(t1, t3, 0x44);
    out[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
}
#else
inline void GatherVelocities(const SolverBody* bodies, const int32_t* slots, F8* linear, F8* angular, bool upper) {
    F4 l0[3], a0[3], l1[3] = {}, a1[3] = {};
    GatherFour(bodies, slots, l0, a0);
    if (upper) GatherFour(bodies, slots + 4, l1, a1);
    for (int i = 0; i < 3; ++i) {
        linear[i] = __builtin_shufflevector(l0[i], l1[i], 0, 1, 2, 3, 4, 5, 6, 7);
        angular[i] = __builtin_shufflevector(a0[i], a1[i], 0, 1, 2, 3, 4, 5, 6, 7);
    }
}
#endif

// Every lane goes back to its slot. A lane that did not change writes back what it was gathered with:
// only slots that a pass does not change (the static world, bodies that are not dynamic) can stand in
// more than one lane of a batch, and those get their own values again.
inline void ScatterFour(SolverBody* bodies, const int32_t* slots, const F4* linear, const F4* angular) {
    F4 l[4], a[4];
    TransposeBack(linear, l);
    TransposeBack(angular, a);
    for (int q = 0; q < 4; ++q) {
        bodies[slots[q]].linearVelocity = l[q];
        bodies[slots[q]].angularVelocity = a[q];
    }
}
inline void ScatterVelocities(SolverBody* bodies, const int32_t* slots, const F4* linear, const F4* angular, bool) {
    ScatterFour(bodies, slots, linear, angular);
}
// Without `upper` the last four lanes would only write slot 0's own +0 back: they are left.
inline void ScatterVelocities(SolverBody* bodies, const int32_t* slots, const F8* linear, const F8* angular,
                              bool upper) {
#if defined(__AVX__)
    __m256 l[4], a[4];
    TransposeEightBack(linear, l);
    TransposeEightBack(angular, a);
    for (int q = 0; q < 4; ++q) {
        bodies[slots[q]].linearVelocity = _mm256_castps256_ps128(l[q]);
        bodies[slots[q]].angularVelocity = _mm256_castps256_ps128(a[q]);
    }
    if (!upper) return;
    for (int q = 0; q < 4; ++q) {
        bodies[slots[q + 4]].linearVelocity = _mm256_extractf128_ps(l[q], 1);
        bodies[slots[q + 4]].angularVelocity = _mm256_extractf128_ps(a[q], 1);
    }
#else
    F4 l0[3], a0[3], l1[3], a1[3];
    for (int i = 0; i < 3; ++i) {
        l0[i] = __builtin_shufflevector(linear[i], linear[i], 0, 1, 2, 3);
        l1[i] = __builtin_shufflevector(linear[i], linear[i], 4, 5, 6, 7);
        a0[i] = __builtin_shufflevector(angular[i], angular[i], 0, 1, 2, 3);
        a1[i] = __builtin_shufflevector(angular[i], angular[i], 4, 5, 6, 7);
    }
    ScatterFour(bodies, slots, l0, a0);
    if (upper) ScatterFour(bodies, slots + 4, l1, a1);
#endif
}

// r x w per lane.
template <class F>
inline void Cross3(const F* r, const F* w, F* out) {
    out[0] = r[1] * w[2] - r[2] * w[1];
    out[1] = r[2] * w[0] - r[0] * w[2];
    out[2] = r[0] * w[1] - r[1] * w[0];
}
template <class F>
inline F Dot3(const F* a, const F* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// m times v with m's (i, j) at 3 i + j.
template <class F>
inline void MatMul3(const F* m, const F* v, F* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}
// RowMap: v.x row 0 + v.y row 1 + v.z row 2.
template <class F>
inline void RowMap3(const F* m, const F* v, F* out) {
    for (int c = 0; c < 3; ++c) out[c] = m[c] * v[0] + m[3 + c] * v[1] + m[6 + c] * v[2];
}

// The impulse j (lanes where `apply` is set) at the levers r on the velocities of one side.
template <class F, class I>
inline void ApplyLanes(I apply, const F* j, const F* r, F inverseMass, const F* inertia, F* linear, F* angular) {
    F turn[3], delta[3];
    Cross3(j, r, turn);
    RowMap3(inertia, turn, delta);
    if (All(apply)) {
        for (int i = 0; i < 3; ++i) {
            linear[i] = linear[i] + j[i] * inverseMass;
            angular[i] = angular[i] + delta[i];
        }
        return;
    }
    for (int i = 0; i < 3; ++i) {
        linear[i] = Select(apply, linear[i] + j[i] * inverseMass, linear[i]);
        angular[i] = Select(apply, angular[i] + delta[i], angular[i]);
    }
}

// The velocities of both sides of the lanes' contacts and their relative velocity at the contact points.
template <class Batch, class F>
inline void GatherRelative(const Batch& c, const SolverBody* bodies, F* linA, F* angA, F* linB, F* angB, F* rel) {
    F vA[3], vB[3];
    GatherVelocities(bodies, c.a, linA, angA, c.upper);
    Cross3(c.leverA, angA, vA);
    for (int i = 0; i < 3; ++i) vA[i] = linA[i] + vA[i];
    if (c.withB) {
        GatherVelocities(bodies, c.b, linB, angB, c.upper);
        Cross3(c.leverB, angB, vB);
        for (int i = 0; i < 3; ++i) rel[i] = (linB[i] + vB[i]) - vA[i];
    } else {
        // The static world: +0 in every lane, as its velocity at a lever is.
        for (int i = 0; i < 3; ++i) rel[i] = F{} - vA[i];
    }
}

// The lanes' contacts (not wheels) of one group: every lane does what the solver's one-contact form
// does to its contact, operation for operation, and the lanes share no body that the pass changes.
template <int W>
bool SolveBatch(ContactBatchT<W>& c, SolverBody* bodies, const PassNumbers& k) {
    typedef typename LaneTypes<W>::F F;
    typedef typename LaneTypes<W>::I I;
    F linA[3], angA[3], linB[3], angB[3], rel[3];
    GatherRelative(c, bodies, linA, angA, linB, angB, rel);
    const F b = Dot3(rel, c.n) * Fill<F>(k.step) + c.depth;
    const F push = b * Fill<F>(9.81f) * Fill<F>(0.6666f);
    F delta[3];
    for (int i = 0; i < 3; ++i) delta[i] = rel[i] + c.n[i] * push;
    const F D = Dot3(delta, c.n);
    const I active = ~(D > Fill<F>(-0.001f));
    if (!Any(active)) return false;
    const F DN = D * Fill<F>(k.N);
    for (int i = 0; i < 3; ++i) delta[i] += c.n[i] * DN;
    F j[3];
    MatMul3(c.inverseK, delta, j);
    const F jn = Dot3(j, c.n);
    F tangent[3];
    for (int i = 0; i < 3; ++i) tangent[i] = j[i] - c.n[i] * jn;
    const F limit = c.friction * jn;
    const I cone = active & (Dot3(tangent, tangent) > limit * limit);
    if (Any(cone)) {
        const F cn = Dot3(delta, c.n);
        F u[3];
        for (int i = 0; i < 3; ++i) u[i] = delta[i] - c.n[i] * cn;
        const F squared = Dot3(u, u);
        const F len = Sqrt(squared);
        const I tiny = len < Fill<F>(1e-8f);
        const F scale = Fill<F>(1.0f) / len;
        F dir[3], kd[3];
        for (int i = 0; i < 3; ++i) {
            u[i] = Select(tiny, u[i], u[i] * scale);
            dir[i] = c.n[i] - u[i] * c.friction;
        }
        MatMul3(c.k, dir, kd);
        const F size = Fill<F>(k.t) * cn / Dot3(c.n, kd);
        for (int i = 0; i < 3; ++i) j[i] = Select(cone, dir[i] * size, j[i]);
    }
    const I changeA = active & c.dynamicA;
    ApplyLanes(changeA, j, c.leverA, c.inverseMassA, c.inertiaA, linA, angA);
    ScatterVelocities(bodies, c.a, linA, angA, c.upper);
    const I changeB = active & c.dynamicB;
    if (Any(changeB)) {
        const F minus[3] = {-j[0], -j[1], -j[2]};
        ApplyLanes(changeB, minus, c.leverB, c.inverseMassB, c.inertiaB, linB, angB);
        ScatterVelocities(bodies, c.b, linB, angB, c.upper);
    }
    for (int i = 0; i < 3; ++i) c.accumulated[i] = Select(active, c.accumulated[i] + j[i], c.accumulated[i]);
    return true;
}

// The velocities of a wheel group's A sides, held in lanes for the next group of the run where that
// group names the same bodies in the same lanes and neither has a B side (a car's four wheels stand in
// four such groups one after the other): they are what the one would write back and the other read
// again, so the next group starts from them and nothing goes through memory in between.
template <class F>
struct HeldSides {
    F linear[3];
    F angular[3];
    bool held = false;
};

// Whether the wheel group after `c` in a run may start from c's held A sides.
template <int W>
inline bool SameSidesFollow(const WheelBatchT<W>& c, const WheelBatchT<W>& next) {
    if (c.withB || next.withB) return false;
    for (int q = 0; q < W; ++q)
        if (c.a[q] != next.a[q]) return false;
    return true;
}

// The lanes' wheel contacts of one group, as the one-contact form does them (in the first pass with
// the aligning torque). With `held` holding its A sides (see HeldSides) the group starts from them; with `keep` it leaves
// its A sides there instead of writing them back.
template <int W>
bool SolveWheelBatch(WheelBatchT<W>& c, SolverBody* bodies, const PassNumbers& k,
                     HeldSides<typename LaneTypes<W>::F>& held, bool keep) {
    typedef typename LaneTypes<W>::F F;
    typedef typename LaneTypes<W>::I I;
    F linA[3], angA[3], linB[3], angB[3], rel[3];
    if (held.held) {
        F vA[3];
        for (int i = 0; i < 3; ++i) {
            linA[i] = held.linear[i];
            angA[i] = held.angular[i];
        }
        Cross3(c.leverA, angA, vA);
        for (int i = 0; i < 3; ++i) rel[i] = F{} - (linA[i] + vA[i]);
    } else {
        GatherRelative(c, bodies, linA, angA, linB, angB, rel);
    }
    held.held = false;
    const F step = Fill<F>(k.step), t = Fill<F>(k.t), one = Fill<F>(1.0f), small = Fill<F>(1e-4f),
            least = Fill<F>(0.001f);
    for (int i = 0; i < 3; ++i) c.contactVelocity[i] = rel[i];
    const F q = Dot3(c.normal, rel);
    const I bump = c.bottomedOut & (q < F{});
    if (Any(bump)) {
        const F qq = t * c.normalMass * q;
        c.bumpImpulse = Select(bump, c.bumpImpulse - qq, c.bumpImpulse);
        F j[3], minus[3];
        for (int i = 0; i < 3; ++i) {
            j[i] = c.normal[i] * qq;
            minus[i] = c.normal[i] * -qq;
        }
        ApplyLanes(bump & c.dynamicA, j, c.leverA, c.inverseMassA, c.inertiaA, linA, angA);
        if (c.withB) ApplyLanes(bump & c.dynamicB, minus, c.leverB, c.inverseMassB, c.inertiaB, linB, angB);
    }
    const F wl = Dot3(rel, c.d1);
    const F sr = c.radius * c.spinSpeed;
    const F sigma = (Abs(wl) + small) / (Sqrt(sr * sr + wl * wl) + small) * c.slipStiffness * Fill<F>(2.0f);
    const F rho = Sqrt(sigma);
    if (k.pass == 0) {
        // The aligning torque of the first pass, on every lane's A as the one-contact form applies it
        // (a body that is not dynamic has no inverse inertia), on the dynamic Bs the other way.
        F e = Select(sigma > one, Fill<F>(2.0f) - sigma * sigma, rho);
        e = Select(e < F{}, F{}, e);
        F a = c.load * c.aligningFactor * e * c.grip * step * Fill<F>(0.09f);
        a = Select(sr * wl < F{}, -a, a);
        F turn[3], delta[3];
        for (int i = 0; i < 3; ++i) turn[i] = c.contactNormal[i] * a;
        RowMap3(c.inertiaA, turn, delta);
        for (int i = 0; i < 3; ++i) angA[i] = angA[i] + delta[i];
        if (c.withB) {
            const F minus = -a;
            for (int i = 0; i < 3; ++i) turn[i] = c.contactNormal[i] * minus;
            RowMap3(c.inertiaB, turn, delta);
            for (int i = 0; i < 3; ++i) angB[i] = Select(c.dynamicB, angB[i] + delta[i], angB[i]);
        }
    }
    c.lateralSlip[0] = rho;
    c.lateralSlip[1] = sigma;
    const F wr = Dot3(rel, c.d2);
    const F lambda = (Abs(sr + wr) + small) / (Abs(wr) + small) * c.slipStiffness * Fill<F>(2.0f);
    c.longitudinalSlip = lambda;
    const F m = c.slipMass;
    const F gl = MinOf(rho, one) * c.grip;
    const F sl = Sqrt(lambda);
    const F gr = MinOf(sl, one) * c.grip;
    const F L = c.load;
    const F T = c.gripLoad;
    F D = c.brakeReserve / c.radius;
    F E = m * (sr + wr);
    const I braking = T * step > D;
    D = Select(braking & (E < F{}), -D, D);
    E = Select(braking & (Abs(D) < Abs(E)), c.spinOverSlipMass * (E - D) + D, E);
    const F lateral = t * m * wl, rolling = t * E;
    F Q[3], f[3];
    for (int i = 0; i < 3; ++i) {
        Q[i] = c.d1[i] * lateral + c.d2[i] * rolling;
        f[i] = c.tyreForce[i] + Q[i] * Fill<F>(k.inverseDt);
    }
    auto limit = [&](const F* dir, F g) {
        const F b = Dot3(f, dir);
        const F gL = g * L;
        const I over = ~(Abs(b) <= gL);
        if (!Any(over)) return;
        const F h = Select(gL <= least, b, (one - gL / Abs(b)) * b);
        const F hs = h * step;
        for (int i = 0; i < 3; ++i) {
            f[i] = Select(over, f[i] - dir[i] * h, f[i]);
            Q[i] = Select(over, Q[i] - dir[i] * hs, Q[i]);
        }
    };
    limit(c.d1, gl);
    limit(c.d2, gr);
    const F ff = Dot3(f, f);
    const I over = ff > T * T;
    if (Any(over)) {
        const F h = Select(T <= least, one, one - T / Sqrt(ff));
        const F hs = h * step;
        for (int i = 0; i < 3; ++i) {
            Q[i] = Select(over, Q[i] - f[i] * hs, Q[i]);
            f[i] = Select(over, f[i] - f[i] * h, f[i]);
        }
    }
    for (int i = 0; i < 3; ++i) c.tyreForce[i] = f[i];
    ApplyLanes(c.dynamicA, Q, c.leverA, c.inverseMassA, c.inertiaA, linA, angA);
    if (keep) {
        for (int i = 0; i < 3; ++i) {
            held.linear[i] = linA[i];
            held.angular[i] = angA[i];
        }
        held.held = true;
    } else {
        ScatterVelocities(bodies, c.a, linA, angA, c.upper);
    }
    if (c.withB) {
        const F minus[3] = {-Q[0], -Q[1], -Q[2]};
        ApplyLanes(c.dynamicB, minus, c.leverB, c.inverseMassB, c.inertiaB, linB, angB);
        ScatterVelocities(bodies, c.b, linB, angB, c.upper);
    }
    F cq = Dot3(Q, c.d2);
    const I slips = Abs(D) < Abs(cq);
    c.spinSpeed = Select(slips, c.spinSpeed - c.radiusOverInertia * (cq - D), c.spinSpeed);
    cq = Select(slips, D, cq);
    const F reserve = c.brakeReserve - Abs(cq) * c.radius;
    c.brakeReserve = AtLeast(F{}, reserve);
    return true;
}

// `count` groups of the frozen order, none of them a row alone: true when one applied an impulse.
template <int W>
bool SolveGroupRun(SolverBody* bodies, const uint8_t* kinds, const int32_t* items, int32_t count,
                   ContactBatchT<W>* batches, WheelBatchT<W>* wheelBatches, const PassNumbers& k) {
    bool changed = false;
    HeldSides<typename LaneTypes<W>::F> held;
    for (int32_t g = 0; g < count; ++g) {
        if (kinds[g] == kGroupWheels) {
            WheelBatchT<W>& c = wheelBatches[items[g]];
            const bool keep = g + 1 < count && kinds[g + 1] == kGroupWheels && SameSidesFollow(c, wheelBatches[items[g + 1]]);
            changed = SolveWheelBatch(c, bodies, k, held, keep) || changed;
        } else
            changed = SolveBatch(batches[items[g]], bodies, k) || changed;
    }
    return changed;
}

}  // namespace
