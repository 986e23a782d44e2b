// Sequential impulses on velocities: a restitution stage for bouncy contacts, the suspension of every
// wheel contact, engine and brake torques, then up to 30 passes of penetration, Coulomb friction, the
// tyre model and the joints. Positions change only afterwards, in the integration.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>
#include "physics/PhysicsWorld.h"
#include "physics/SolverLanes.h"

// What a pass reads of one contact, packed and fixed for the solve but for the impulse it sums.
struct alignas(16) ContactRow {
    F4 normal;
    F4 leverA;
    F4 leverB;
    // The columns of the inverse impulse matrix; for a wheel contact the wheel's lateral, rolling and
    // contact normal directions from the suspension stage.
    F4 m[3];
    F4 accumulated;
    float depth;
    float friction;
    int32_t a;  // solver body slots
    int32_t b;
    int32_t contact;  // index in the world's contact array
    BodyWheel* wheel;  // the wheel of a wheel contact, else null
    int32_t alone;     // a wheel contact whose wheel has another contact: its state passes from one to the other
};

// The packed state of one solve: the bodies, the contact rows in array order and, once the order is
// frozen after the sorted passes, the groups in that order.
struct SolverRows {
    SolverBody* bodies = nullptr;
    ContactRow* rows = nullptr;
    ContactRow* ordered = nullptr;  // the rows that run alone, in their order
    bool frozen = false;
    int32_t frozenCount = 0;  // how many rows of the order the groups hold (from its start)
    int32_t* frozenRows = nullptr;  // those rows in that order
    int32_t* runEnd = nullptr;      // per group that is no row alone: where its run of such groups ends
    int32_t bodyCount = 0;
    // Room for the grouping, made by the solve.
    int32_t* groupOfContact = nullptr;  // per contact in the order: its group
    int32_t* laneOfContact = nullptr;   // and its lane there
    int32_t* memberOfGroups = nullptr;  // the contacts in the order of their groups and lanes
    int32_t* firstOfGroup = nullptr;    // per group (and one more): where its contacts begin there
    int32_t* lastGroup = nullptr;       // per solver body: the group of its latest contact, -1 none
    int32_t* groupItem = nullptr;       // per group: its row, wheel batch or batch
    uint8_t* groupKind = nullptr;
    uint8_t* groupFill = nullptr;
    int32_t groupCount = 0;
    int32_t lanes = 4;  // contacts side by side in a group: 4, or 8 on processors with AVX
    ContactBatchT<4>* batches4 = nullptr;
    WheelBatchT<4>* wheelBatches4 = nullptr;
    ContactBatchT<8>* batches8 = nullptr;
    WheelBatchT<8>* wheelBatches8 = nullptr;
    int32_t wheelBatchCount = 0;
    int32_t rowCount = 0;
    int32_t batchCount = 0;
    int32_t wheelRows = 0;  // how many of the rows are wheel rows
};

namespace {

constexpr int32_t kSortedPasses = 3;      // the contact order is sorted in passes 0..3
constexpr float kWheelSortKey = -1000.0f;
constexpr float kBounceThreshold = -0.05f;
constexpr float kPenetrationSlack = 0.005f;
constexpr float kLightBodyMass = 100.0f;

inline bool IsDynamic(const RigidBody* b) { return b && b->motionType == kMotionDynamic; }

inline Vec3 UnitGuarded(Vec3 v) {
    const float len = Length(v);
    return len < 1e-8f ? v : v * (1.0f / len);
}

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Angular velocity change of an impulse J at lever r: rowmap(I^-1, J x r).
inline void ApplyAt(RigidBody* b, Vec3 j, Vec3 point) {
    if (!IsDynamic(b)) return;
    const Vec3 r = point - b->position - b->worldCentreOfMassOffset;
    b->linearVelocity += j * b->inverseMass;
    b->angularVelocity += RowMap(b->worldInverseInertia, Cross(j, r));
}

inline Vec3 VelocityAtLever(const RigidBody* b, Vec3 r) {
    return b ? b->linearVelocity + Cross(r, b->angularVelocity) : Vec3{0, 0, 0};
}

inline void ApplyAtLever(RigidBody* b, Vec3 j, Vec3 r) {
    if (!IsDynamic(b)) return;
    b->linearVelocity += j * b->inverseMass;
    b->angularVelocity += RowMap(b->worldInverseInertia, Cross(j, r));
}

inline Vec3 RelativeVelocity(const Contact& c) {
    return VelocityAtLever(c.bodyB, c.leverB) - VelocityAtLever(c.bodyA, c.leverA);
}

inline F4 Load(Vec3 v) { return F4{v.x, v.y, v.z, 0.0f}; }
inline Vec3 Store(F4 v) { return {v[0], v[1], v[2]}; }
inline F4 Splat(float s) { return F4{s, s, s, s}; }
inline float Dot(F4 a, F4 b) {
    const F4 m = a * b;
    return m[0] + m[1] + m[2];
}
// The dot product in every lane, summed in the order of the scalar one.
inline F4 DotAll(F4 a, F4 b) {
    const F4 m = a * b;
    return (__builtin_shufflevector(m, m, 0, 0, 0, 0) + __builtin_shufflevector(m, m, 1, 1, 1, 1)) +
           __builtin_shufflevector(m, m, 2, 2, 2, 2);
}
inline F4 Cross(F4 a, F4 b) {
    const F4 a1 = __builtin_shufflevector(a, a, 1, 2, 0, 3);
    const F4 b1 = __builtin_shufflevector(b, b, 2, 0, 1, 3);
    const F4 a2 = __builtin_shufflevector(a, a, 2, 0, 1, 3);
    const F4 b2 = __builtin_shufflevector(b, b, 1, 2, 0, 3);
    return a1 * b1 - a2 * b2;
}
// x r0 + y r1 + z r2: RowMap with the rows of a matrix, or the matrix times v with its columns.
inline F4 Combine(const F4* m, F4 v) {
    return m[0] * __builtin_shufflevector(v, v, 0, 0, 0, 0) + m[1] * __builtin_shufflevector(v, v, 1, 1, 1, 1) +
           m[2] * __builtin_shufflevector(v, v, 2, 2, 2, 2);
}
inline void LoadRows(const Mat3& m, F4* rows) {
    for (int r = 0; r < 3; ++r) rows[r] = F4{m(r, 0), m(r, 1), m(r, 2), 0.0f};
}
inline void LoadColumns(const Mat3& m, F4* columns) {
    for (int c = 0; c < 3; ++c) columns[c] = F4{m(0, c), m(1, c), m(2, c), 0.0f};
}

// A joint's bodies, the levers of its joint point and what the passes read of the joint, packed once
// for the passes (none of it changes during them).
struct alignas(16) JointRow {
    F4 leverA;
    F4 leverB;
    F4 direction;   // the joint's separation direction
    F4 inverse[3];  // the columns of its inverse impulse matrix
    float separationLength;
    int32_t a;
    int32_t b;

    JointRow() = default;
    JointRow(const BodyJoint& j, int32_t slotA, int32_t slotB, Vec3 lA, Vec3 lB)
        : leverA(Load(lA)), leverB(Load(lB)), direction(Load(j.separationDirection)),
          separationLength(j.separationLength), a(slotA), b(slotB) {
        LoadColumns(j.inverseImpulseMatrix, inverse);
    }
};

inline F4 UnitGuarded(F4 v) {
    const float len = std::sqrt(Dot(v, v));
    return len < 1e-8f ? v : v * Splat(1.0f / len);
}

inline F4 VelocityAtLever(const SolverBody& b, F4 r) { return b.linearVelocity + Cross(r, b.angularVelocity); }

inline void ApplyAtLever(SolverBody& b, F4 j, F4 r) {
    if (!b.dynamic) return;
    b.linearVelocity += j * Splat(b.inverseMass);
    b.angularVelocity += Combine(b.inverseInertia, Cross(j, r));
}

// Against the static world (slot 0) the velocity of B at its lever is +0 in every lane.
inline F4 RelativeVelocity(const ContactRow& c, const SolverBody* bodies) {
    if (c.b == 0) return F4{} - VelocityAtLever(bodies[c.a], c.leverA);
    return VelocityAtLever(bodies[c.b], c.leverB) - VelocityAtLever(bodies[c.a], c.leverA);
}

// The solver bodies of one solve: every body a contact or a joint names, each once.
class SolverBodies {
public:
    SolverBodies(const PhysicsWorld& world, int32_t most) : world_(world) {
        bodies_ = new SolverBody[static_cast<size_t>(most) + 1];
        bodies_[0] = SolverBody{F4{}, F4{}, {F4{}, F4{}, F4{}}, 0.0f, 0, nullptr};
        // The slots per registry entry are kept from one solve to the next and marked with the solve's
        // number, so that a solve need not clear an entry for every body the world could hold.
        Kept& kept = KeptSlots();
        const size_t entries = static_cast<size_t>(world.capacity > 0 ? world.capacity : 1);
        if (kept.slot.size() < entries) {
            kept.slot.resize(entries, -1);
            kept.mark.resize(entries, 0);
        }
        if (++kept.solve == 0) {
            std::fill(kept.mark.begin(), kept.mark.end(), 0u);
            kept.solve = 1;
        }
        slotOfEntry_ = kept.slot.data();
        markOfEntry_ = kept.mark.data();
        solve_ = kept.solve;
    }
    ~SolverBodies() { delete[] bodies_; }
    SolverBodies(const SolverBodies&) = delete;
    SolverBodies& operator=(const SolverBodies&) = delete;

    int32_t SlotOf(RigidBody* b) {
        if (!b) return 0;
        const int32_t r = b->registryIndex;
        const bool registered = r >= 0 && r < world_.capacity && world_.registry[r].body == b;
        if (registered && markOfEntry_[r] == solve_) return slotOfEntry_[r];
        if (!registered)
            for (int32_t i = 1; i <= count_; ++i)
                if (bodies_[i].body == b) return i;
        const int32_t slot = ++count_;
        SolverBody& s = bodies_[slot];
        s.linearVelocity = Load(b->linearVelocity);
        s.angularVelocity = Load(b->angularVelocity);
        LoadRows(b->worldInverseInertia, s.inverseInertia);
        s.inverseMass = b->inverseMass;
        s.dynamic = b->motionType == kMotionDynamic ? 1 : 0;
        s.body = b;
        if (registered) {
            slotOfEntry_[r] = slot;
            markOfEntry_[r] = solve_;
        }
        return slot;
    }
    SolverBody* data() { return bodies_; }
    int32_t count() const { return count_; }
    // The velocities back to the bodies.
    void WriteBack() {
        for (int32_t i = 1; i <= count_; ++i) {
            bodies_[i].body->linearVelocity = Store(bodies_[i].linearVelocity);
            bodies_[i].body->angularVelocity = Store(bodies_[i].angularVelocity);
        }
    }

private:
    struct Kept {
        std::vector<int32_t> slot;
        std::vector<uint32_t> mark;  // the solve that set the slot
        uint32_t solve = 0;
    };
    static Kept& KeptSlots() {
        thread_local Kept kept;
        return kept;
    }
    const PhysicsWorld& world_;
    SolverBody* bodies_ = nullptr;
    int32_t* slotOfEntry_ = nullptr;
    uint32_t* markOfEntry_ = nullptr;
    uint32_t solve_ = 0;
    int32_t count_ = 0;
};

// The unsigned order of a key: that of the floats, with -0 and +0 alike.
inline uint32_t KeyOrder(float key) {
    return static_cast<uint32_t>(SortableKey(key + 0.0f)) ^ 0x80000000u;
}

// Orders the pairs by key and equal keys by their order on entry; `spare` has room for as many pairs.
// Many pairs go through a radix sort over 8 bits at a time (digits that all pairs share are skipped).
// Few go through a plain sort: the key's order and the entry position make one 64-bit number per pair,
// all different, so sorting those numbers is the stable sort, without the radix sort's tables.
void SortPairsByKey(SortPairFloat* pairs, SortPairFloat* spare, int32_t n) {
    if (n < 512) {
        uint64_t small[512];
        for (int32_t i = 0; i < n; ++i)
            small[i] = (static_cast<uint64_t>(KeyOrder(pairs[i].key)) << 32) | static_cast<uint32_t>(i);
        std::sort(small, small + n);
        std::copy(pairs, pairs + n, spare);
        for (int32_t i = 0; i < n; ++i) pairs[i] = spare[static_cast<uint32_t>(small[i])];
        return;
    }
    uint32_t counts[4][256] = {};
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t u = KeyOrder(pairs[i].key);
        for (int d = 0; d < 4; ++d) ++counts[d][(u >> (8 * d)) & 0xFF];
    }
    SortPairFloat* from = pairs;
    SortPairFloat* to = spare;
    for (int d = 0; d < 4; ++d) {
        uint32_t* c = counts[d];
        if (c[(KeyOrder(from[0].key) >> (8 * d)) & 0xFF] == static_cast<uint32_t>(n)) continue;
        uint32_t at = 0;
        for (int b = 0; b < 256; ++b) {
            const uint32_t k = c[b];
            c[b] = at;
            at += k;
        }
        for (int32_t i = 0; i < n; ++i) to[c[(KeyOrder(from[i].key) >> (8 * d)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != pairs) std::copy(from, from + n, pairs);
}

// The same order for the contact rows, where the wheel rows' keys rise with their index (as the solver
// gives them): those are in order already, so only the others are sorted, and the two runs are merged
// by the same 64-bit numbers (key order, then position), which gives the same order as sorting all.
// Falls back to sorting all when there are too many rows or the wheel run is not in order.
void SortRowsByKey(SortPairFloat* pairs, SortPairFloat* spare, int32_t n, const ContactRow* rows) {
    if (n >= 512) {
        SortPairsByKey(pairs, spare, n);
        return;
    }
    uint64_t wheels[512], others[512], merged[512];
    int32_t wheelCount = 0, otherCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t k = (static_cast<uint64_t>(KeyOrder(pairs[i].key)) << 32) | static_cast<uint32_t>(i);
        if (rows[pairs[i].value].wheel) wheels[wheelCount++] = k;
        else others[otherCount++] = k;
    }
    if (!std::is_sorted(wheels, wheels + wheelCount)) {
        SortPairsByKey(pairs, spare, n);
        return;
    }
    std::sort(others, others + otherCount);
    std::merge(wheels, wheels + wheelCount, others, others + otherCount, merged);
    std::copy(pairs, pairs + n, spare);
    for (int32_t i = 0; i < n; ++i) pairs[i] = spare[static_cast<uint32_t>(merged[i])];
}

Mat3 AddMat(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 9; ++i) r.m[i] = a.m[i] + b.m[i];
    return r;
}

}  // namespace

Vec3 BodyPointVelocity(const RigidBody* b, Vec3 point) {
    if (!b) return {0, 0, 0};
    return b->linearVelocity + Cross(point - b->position - b->worldCentreOfMassOffset, b->angularVelocity);
}

void ApplyBodyImpulse(RigidBody* body, Vec3 impulse, Vec3 point) { ApplyAt(body, impulse, point); }

Mat3 PointMassMatrix(const RigidBody* b, Vec3 p) {
    Mat3 k{{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    if (!b || b->inverseMass == 0.0f) return k;
    const Vec3 r = p - b->worldCentreOfMassOffset;
    const Mat3& I = b->worldInverseInertia;
    const float m = b->inverseMass;
    // Column j is the velocity change at the point of a unit impulse e along axis j: e m + r x (I^T (e x r)).
    // e x r has a zero where e has its one, so its product with I leaves that term out; the terms left
    // are summed in the same order. Only a result of zero can come out with the other sign, and the
    // entries off the diagonal add m's +0 as ever, which makes every zero +0 there again.
    auto column = [&](int j, Vec3 er) {
        const float e[3] = {er.x, er.y, er.z};
        const int u = j == 0 ? 1 : 0, w = j == 2 ? 1 : 2;  // the two axes of e x r that are not zero
        float v[3];
        for (int c = 0; c < 3; ++c) v[c] = I(u, c) * e[u] + I(w, c) * e[w];
        const Vec3 turn = Cross(r, Vec3{v[0], v[1], v[2]});
        const float t[3] = {turn.x, turn.y, turn.z};
        for (int i = 0; i < 3; ++i) k(i, j) = i == j ? m + t[i] : 0.0f + t[i];
    };
    column(0, Vec3{0.0f, -r.z, r.y});
    column(1, Vec3{r.z, 0.0f, -r.x});
    column(2, Vec3{-r.y, r.x, 0.0f});
    return k;
}

void PhysicsWorld::PrepareJoints(float) {
    for (JointNode* n = jointFirst; n; n = n->next) {
        BodyJoint* j = n->joint;
        if (!j->enabled) continue;
        RigidBody* a = j->bodyA;
        RigidBody* b = j->bodyB;
        j->worldAnchorA = a->position + RowMap(a->rotation, j->anchorA);
        j->worldAnchorB = b->position + RowMap(b->rotation, j->anchorB);
        const Vec3 s = j->worldAnchorB - j->worldAnchorA;
        j->jointPoint = (j->worldAnchorA + j->worldAnchorB) * 0.5f;
        Mat3 k = PointMassMatrix(b, j->jointPoint - b->position);
        if (IsDynamic(a)) k = AddMat(k, PointMassMatrix(a, j->jointPoint - a->position));
        Mat3Inverse(k, j->inverseImpulseMatrix);
        const float len = Length(s);
        if (len < 1e-8f) {
            j->separationLength = 0.0f;
            j->separationDirection = {0, 0, 0};
        } else {
            j->separationLength = len;
            j->separationDirection = s * (1.0f / len);
        }
    }
}

bool PhysicsWorld::SolveJoints(float step) {
    for (JointNode* n = jointFirst; n; n = n->next) {
        BodyJoint* j = n->joint;
        if (!j->enabled) continue;
        const Vec3 rel = BodyPointVelocity(j->bodyB, j->jointPoint) - BodyPointVelocity(j->bodyA, j->jointPoint);
        const float p = Dot(j->separationDirection, rel) * step * 0.707f + j->separationLength;
        const Vec3 delta = rel + j->separationDirection * (p * 4.905f);
        const Vec3 imp = Mat3MulVec(j->inverseImpulseMatrix, delta);
        ApplyAt(j->bodyA, imp, j->jointPoint);
        ApplyAt(j->bodyB, -imp, j->jointPoint);
    }
    return jointFirst != nullptr;
}

namespace {

// The joint pass of the contact passes, on the solver bodies.
bool SolveJointRows(const JointRow* rows, int32_t count, SolverBody* bodies, float step) {
    for (int32_t i = 0; i < count; ++i) {
        const JointRow& r = rows[i];
        SolverBody& A = bodies[r.a];
        SolverBody& B = bodies[r.b];
        const F4 leverA = r.leverA, leverB = r.leverB, direction = r.direction;
        const F4 rel = VelocityAtLever(B, leverB) - VelocityAtLever(A, leverA);
        const float p = Dot(direction, rel) * step * 0.707f + r.separationLength;
        const F4 delta = rel + direction * Splat(p * 4.905f);
        const F4 imp = Combine(r.inverse, delta);
        ApplyAtLever(A, imp, leverA);
        ApplyAtLever(B, -imp, leverB);
    }
    return count > 0;
}

// One contact of a pass on the packed rows: true when it applied an impulse (a wheel contact always).
inline bool SolveRow(ContactRow& c, SolverBody* bodies, const PassNumbers& numbers, const Mat3& impulseMatrix) {
    const float step = numbers.step, N = numbers.N, t = numbers.t, inverseDt = numbers.inverseDt;
    const int32_t pass = numbers.pass;
    const F4 N4 = Splat(N), t4 = Splat(t), step4 = Splat(step);
    SolverBody& A = bodies[c.a];
    SolverBody& B = bodies[c.b];
    const F4 rel = RelativeVelocity(c, bodies);
    if (c.wheel) {
        BodyWheel& w = *c.wheel;
        const F4 d1 = c.m[0], d2 = c.m[1], n1 = c.m[2];
        const bool bDynamic = B.dynamic != 0;
        w.contactVelocity = Store(rel);
        const float q = Dot(c.normal, rel);
        if (w.bottomedOut && q < 0.0f) {
            const float qq = t * w.normalMass * q;
            w.bumpImpulse -= qq;
            ApplyAtLever(A, c.normal * Splat(qq), c.leverA);
            ApplyAtLever(B, c.normal * Splat(-qq), c.leverB);
        }
        const float wl = Dot(rel, d1);
        const float sr = w.radius * w.spinSpeed;
        const float sigma = (std::fabs(wl) + 1e-4f) / (std::sqrt(sr * sr + wl * wl) + 1e-4f) * w.slipStiffness * 2.0f;
        const float rho = std::sqrt(sigma);
        if (pass == 0) {
            float e = sigma > 1.0f ? 2.0f - sigma * sigma : rho;
            if (e < 0.0f) e = 0.0f;
            float a = w.load * w.aligningFactor * e * w.grip * step * 0.09f;
            if (sr * wl < 0.0f) a = -a;
            A.angularVelocity += Combine(A.inverseInertia, n1 * Splat(a));
            if (bDynamic) B.angularVelocity += Combine(B.inverseInertia, n1 * Splat(-a));
        }
        w.lateralSlip[0] = rho;
        w.lateralSlip[1] = sigma;
        const float wr = Dot(rel, d2);
        const float lambda = (std::fabs(sr + wr) + 1e-4f) / (std::fabs(wr) + 1e-4f) * w.slipStiffness * 2.0f;
        w.longitudinalSlip = lambda;
        const float m = w.longitudinalMass < w.lateralMass ? w.longitudinalMass : w.lateralMass;
        const float gl = (rho < 1.0f ? rho : 1.0f) * w.grip;
        const float sl = std::sqrt(lambda);
        const float gr = (sl < 1.0f ? sl : 1.0f) * w.grip;
        const float L = w.load;
        const float T = L * w.grip;
        float D = w.brakeReserve / w.radius;
        float E = m * (sr + wr);
        if (T * step > D) {
            if (E < 0.0f) D = -D;
            if (std::fabs(D) < std::fabs(E)) E = w.spinMass / m * (E - D) + D;
        }
        F4 Q = d1 * Splat(t * m * wl) + d2 * Splat(t * E);
        F4 f = Load(w.tyreForce) + Q * Splat(inverseDt);
        auto limit = [&](F4 dir, float g) {
            const float b = Dot(f, dir);
            if (std::fabs(b) <= g * L) return;
            const float h = g * L <= 0.001f ? b : (1.0f - g * L / std::fabs(b)) * b;
            f -= dir * Splat(h);
            Q -= dir * Splat(h * step);
        };
        limit(d1, gl);
        limit(d2, gr);
        const float ff = Dot(f, f);
        if (ff > T * T) {
            const float h = T <= 0.001f ? 1.0f : 1.0f - T / std::sqrt(ff);
            Q -= f * Splat(h * step);
            f -= f * Splat(h);
        }
        w.tyreForce = Store(f);
        ApplyAtLever(A, Q, c.leverA);
        ApplyAtLever(B, -Q, c.leverB);
        float cq = Dot(Q, d2);
        if (std::fabs(D) < std::fabs(cq)) {
            w.spinSpeed -= w.radius / w.wheelInertia * (cq - D);
            cq = D;
        }
        w.brakeReserve -= std::fabs(cq) * w.radius;
        if (w.brakeReserve < 0.0f) w.brakeReserve = 0.0f;
        return true;
    }
    const F4 n = c.normal;
    const F4 b = DotAll(rel, n) * step4 + Splat(c.depth);
    F4 delta = rel + n * (b * Splat(9.81f) * Splat(0.6666f));
    const F4 D = DotAll(delta, n);
    if (D[0] > -0.001f) return false;
    delta += n * (D * N4);
    F4 j = Combine(c.m, delta);
    const F4 jn = DotAll(j, n);
    const F4 tangent = j - n * jn;
    const F4 cone = Splat(c.friction) * jn;
    if (Dot(tangent, tangent) > cone[0] * cone[0]) {
        const F4 cn = DotAll(delta, n);
        const F4 u = UnitGuarded(delta - n * cn);
        const F4 dir = n - u * Splat(c.friction);
        F4 k[3];
        LoadColumns(impulseMatrix, k);
        j = dir * (t4 * cn / DotAll(n, Combine(k, dir)));
    }
    ApplyAtLever(A, j, c.leverA);
    ApplyAtLever(B, -j, c.leverB);
    c.accumulated += j;
    return true;
}

// One lane of a vector, read or written in memory (a variable lane of a register costs a trip there anyway).
template <class V, class T>
inline void SetLane(V& v, int lane, T x) {
    std::memcpy(reinterpret_cast<char*>(&v) + sizeof(T) * static_cast<size_t>(lane), &x, sizeof x);
}
template <class V>
inline float LaneOf(const V& v, int lane) {
    float x;
    std::memcpy(&x, reinterpret_cast<const char*>(&v) + sizeof(float) * static_cast<size_t>(lane), sizeof x);
    return x;
}

// Lane l of x, y and z as one vector with w 0.
template <class V>
inline F4 Lane(const V* v, int l) {
    return F4{LaneOf(v[0], l), LaneOf(v[1], l), LaneOf(v[2], l), 0.0f};
}

// Room for `count` items of a kind that needs no construction (the batches, the rows and the other
// working arrays of a solve), kept from one solve to the next (a solve groups its contacts up to three
// times, and a race solves every step); one room a kind and thread. What it holds is left as it was.
template <class Batch>
Batch* Room(int32_t count) {
    static_assert(std::is_trivially_default_constructible_v<Batch> && std::is_trivially_destructible_v<Batch>);
    struct Kept {
        Batch* items = nullptr;
        int32_t capacity = 0;
        ~Kept() { ::operator delete[](items, std::align_val_t(alignof(Batch))); }
    };
    thread_local Kept room;
    if (count > room.capacity) {
        const int32_t capacity = count > 2 * room.capacity ? count : 2 * room.capacity;
        ::operator delete[](room.items, std::align_val_t(alignof(Batch)));
        room.items = nullptr;
        room.capacity = 0;
        room.items = static_cast<Batch*>(
            ::operator new[](sizeof(Batch) * static_cast<size_t>(capacity), std::align_val_t(alignof(Batch))));
        room.capacity = capacity;
    }
    return room.items;
}

// The batches of one width.
template <int W>
ContactBatchT<W>*& Batches(SolverRows& s) {
    if constexpr (W == 4) return s.batches4;
    else return s.batches8;
}
template <int W>
WheelBatchT<W>*& WheelBatches(SolverRows& s) {
    if constexpr (W == 4) return s.wheelBatches4;
    else return s.wheelBatches8;
}

// Puts the rows in the order of the last sorted pass into groups that run one after the other. A
// contact goes into the first group of its kind with a free lane after the group of every earlier
// contact of its bodies (those that the pass changes), so a body meets its contacts in the same order
// as before while the lanes of a group share no such body; contacts of different bodies do not touch
// each other's numbers, so the results are the same to the bit. Wheel contacts go W at a time, the
// other contacts W at a time, and what cannot share a group (a wheel with two contacts, a contact of
// a body with itself) runs alone.
// From `from` on, the rows of the order from there are grouped after the groups of those before it
// (which run first, so the new groups need not look at them); the batches of a kind that the groups
// before hold must have room for those (see Freeze).
template <int W>
void FreezeOrder(SolverRows& s, const SortPairFloat* order, int32_t count, const Contact* contacts, int32_t from = 0) {
    const SolverBody* bodies = s.bodies;
    int32_t* last = s.lastGroup;
    std::fill(last, last + s.bodyCount + 1, -1);
    // Per kind that shares groups, the groups with a free lane in ascending order.
    // (kept from one call to the next on the thread, so that their room is not made again every step)
    thread_local std::vector<int32_t> open[3];
    for (std::vector<int32_t>& list : open) list.clear();
    const int32_t firstGroup = from > 0 ? s.groupCount : 0;
    int32_t groups = firstGroup;
    for (int32_t o = from; o < count; ++o) {
        const ContactRow& c = s.rows[order[o].value];
        const bool bChanges = c.b != 0 && bodies[c.b].dynamic;
        int32_t after = last[c.a];
        if (bChanges && last[c.b] > after) after = last[c.b];
        uint8_t kind = kGroupRow;
        if (c.a != c.b) kind = c.wheel ? (c.alone ? kGroupRow : kGroupWheels) : kGroupContacts;
        int32_t g = -1;
        if (kind != kGroupRow) {
            std::vector<int32_t>& free = open[kind];
            const auto it = std::upper_bound(free.begin(), free.end(), after);
            if (it != free.end()) {
                g = *it;
                if (s.groupFill[g] == W - 1) free.erase(it);
            }
        }
        if (g < 0) {
            g = groups++;
            s.groupKind[g] = kind;
            s.groupFill[g] = 0;
            if (kind != kGroupRow) open[kind].push_back(g);
        }
        s.groupOfContact[o] = g;
        s.laneOfContact[o] = s.groupFill[g]++;
        last[c.a] = g;
        if (bChanges) last[c.b] = g;
    }
    // A group left with one contact runs it alone: a row costs less than a batch of empty lanes, and the
    // one-contact form gives the lanes' numbers.
    for (int32_t g = firstGroup; g < groups; ++g)
        if (s.groupFill[g] == 1) s.groupKind[g] = kGroupRow;
    int32_t rows = from > 0 ? s.rowCount : 0, batchCount = from > 0 ? s.batchCount : 0,
            wheelBatchCount = from > 0 ? s.wheelBatchCount : 0;
    for (int32_t g = firstGroup; g < groups; ++g) {
        switch (s.groupKind[g]) {
            case kGroupRow: s.groupItem[g] = rows++; break;
            case kGroupWheels: s.groupItem[g] = wheelBatchCount++; break;
            default: s.groupItem[g] = batchCount++; break;
        }
    }
    ContactBatchT<W>* batches = Room<ContactBatchT<W>>(batchCount);
    WheelBatchT<W>* wheelBatches = Room<WheelBatchT<W>>(wheelBatchCount);
    Batches<W>(s) = batches;
    WheelBatches<W>(s) = wheelBatches;
    s.lanes = W;
    // Every lane of a full group is written below; the free lanes of the others stay 0 (slot 0, the
    // static world, which no lane changes) with no contact and no wheel.
    for (int32_t g = firstGroup; g < groups; ++g) {
        const int32_t item = s.groupItem[g];
        if (s.groupKind[g] == kGroupWheels) {
            if (s.groupFill[g] < W) wheelBatches[item] = WheelBatchT<W>{};
            wheelBatches[item].withB = false;
            wheelBatches[item].upper = s.groupFill[g] > 4;
        } else if (s.groupKind[g] == kGroupContacts) {
            if (s.groupFill[g] < W) {
                batches[item] = ContactBatchT<W>{};
                for (int q = 0; q < W; ++q) batches[item].contact[q] = -1;
            }
            batches[item].withB = false;
            batches[item].upper = s.groupFill[g] > 4;
        }
    }
    // The lanes are written a group at a time (its contacts one after the other in the order of their
    // lanes), so that a batch stays in the cache while its lanes are written.
    int32_t* member = s.memberOfGroups;
    int32_t* first = s.firstOfGroup;
    first[firstGroup] = from;
    for (int32_t g = firstGroup; g < groups; ++g) first[g + 1] = first[g] + s.groupFill[g];
    for (int32_t o = from; o < count; ++o) member[first[s.groupOfContact[o]] + s.laneOfContact[o]] = o;
    const int32_t all = -1, none = 0;
    for (int32_t m = from; m < count; ++m) {
        const int32_t o = member[m];
        const ContactRow& c = s.rows[order[o].value];
        const int32_t g = s.groupOfContact[o];
        const int q = s.laneOfContact[o];
        const SolverBody& A = bodies[c.a];
        const SolverBody& B = bodies[c.b];
        if (s.groupKind[g] == kGroupRow) {
            s.ordered[s.groupItem[g]] = c;
        } else if (s.groupKind[g] == kGroupWheels) {
            WheelBatchT<W>& wb = wheelBatches[s.groupItem[g]];
            const BodyWheel& w = *c.wheel;
            for (int e = 0; e < 3; ++e) {
                SetLane(wb.normal[e], q, LaneOf(c.normal, e));
                SetLane(wb.leverA[e], q, LaneOf(c.leverA, e));
                SetLane(wb.leverB[e], q, LaneOf(c.leverB, e));
                SetLane(wb.d1[e], q, LaneOf(c.m[0], e));
                SetLane(wb.d2[e], q, LaneOf(c.m[1], e));
                for (int f = 0; f < 3; ++f) {
                    SetLane(wb.inertiaA[3 * e + f], q, LaneOf(A.inverseInertia[e], f));
                    SetLane(wb.inertiaB[3 * e + f], q, LaneOf(B.inverseInertia[e], f));
                }
            }
            const float tyre[3] = {w.tyreForce.x, w.tyreForce.y, w.tyreForce.z};
            for (int e = 0; e < 3; ++e) SetLane(wb.tyreForce[e], q, tyre[e]);
            SetLane(wb.inverseMassA, q, A.inverseMass);
            SetLane(wb.inverseMassB, q, B.inverseMass);
            SetLane(wb.dynamicA, q, A.dynamic ? all : none);
            SetLane(wb.dynamicB, q, B.dynamic ? all : none);
            SetLane(wb.bottomedOut, q, w.bottomedOut ? all : none);
            SetLane(wb.radius, q, w.radius);
            SetLane(wb.slipStiffness, q, w.slipStiffness);
            SetLane(wb.grip, q, w.grip);
            SetLane(wb.load, q, w.load);
            SetLane(wb.longitudinalMass, q, w.longitudinalMass);
            SetLane(wb.lateralMass, q, w.lateralMass);
            SetLane(wb.spinMass, q, w.spinMass);
            SetLane(wb.normalMass, q, w.normalMass);
            SetLane(wb.wheelInertia, q, w.wheelInertia);
            SetLane(wb.aligningFactor, q, w.aligningFactor);
            for (int e = 0; e < 3; ++e) SetLane(wb.contactNormal[e], q, LaneOf(c.m[2], e));
            const float slipMass = w.longitudinalMass < w.lateralMass ? w.longitudinalMass : w.lateralMass;
            SetLane(wb.slipMass, q, slipMass);
            SetLane(wb.spinOverSlipMass, q, w.spinMass / slipMass);
            SetLane(wb.radiusOverInertia, q, w.radius / w.wheelInertia);
            SetLane(wb.gripLoad, q, w.load * w.grip);
            SetLane(wb.spinSpeed, q, w.spinSpeed);
            SetLane(wb.brakeReserve, q, w.brakeReserve);
            SetLane(wb.bumpImpulse, q, w.bumpImpulse);
            wb.a[q] = c.a;
            wb.b[q] = c.b;
            wb.wheel[q] = c.wheel;
            if (c.b != 0) wb.withB = true;
        } else {
            ContactBatchT<W>& bt = batches[s.groupItem[g]];
            const Mat3& K = contacts[c.contact].impulseMatrix;
            for (int e = 0; e < 3; ++e) {
                SetLane(bt.n[e], q, LaneOf(c.normal, e));
                SetLane(bt.leverA[e], q, LaneOf(c.leverA, e));
                SetLane(bt.leverB[e], q, LaneOf(c.leverB, e));
                SetLane(bt.accumulated[e], q, LaneOf(c.accumulated, e));
                for (int f = 0; f < 3; ++f) {
                    SetLane(bt.inverseK[3 * e + f], q, LaneOf(c.m[f], e));  // c.m holds the columns
                    SetLane(bt.k[3 * e + f], q, K(e, f));
                    SetLane(bt.inertiaA[3 * e + f], q, LaneOf(A.inverseInertia[e], f));
                    SetLane(bt.inertiaB[3 * e + f], q, LaneOf(B.inverseInertia[e], f));
                }
            }
            SetLane(bt.depth, q, c.depth);
            SetLane(bt.friction, q, c.friction);
            SetLane(bt.inverseMassA, q, A.inverseMass);
            SetLane(bt.inverseMassB, q, B.inverseMass);
            SetLane(bt.dynamicA, q, A.dynamic ? all : none);
            SetLane(bt.dynamicB, q, B.dynamic ? all : none);
            bt.a[q] = c.a;
            bt.b[q] = c.b;
            bt.contact[q] = c.contact;
            if (c.b != 0) bt.withB = true;
        }
    }
    s.groupCount = groups;
    s.frozenCount = count;
    for (int32_t g = groups - 1, end = groups; g >= 0; --g) {
        if (s.groupKind[g] == kGroupRow) end = g;
        s.runEnd[g] = s.groupKind[g] == kGroupRow ? g + 1 : end;
    }
    for (int32_t o = from; o < count; ++o) s.frozenRows[o] = order[o].value;
    s.rowCount = rows;
    s.batchCount = batchCount;
    s.wheelBatchCount = wheelBatchCount;
    s.frozen = true;
}

// Puts what the grouped passes changed back into the rows and the wheels and lets the groups go.
template <int W>
void ThawLanes(SolverRows& s) {
    WheelBatchT<W>*& wheelBatches = WheelBatches<W>(s);
    ContactBatchT<W>*& batches = Batches<W>(s);
    for (int32_t i = 0; i < s.wheelBatchCount; ++i) {
        const WheelBatchT<W>& wb = wheelBatches[i];
        for (int l = 0; l < W; ++l) {
            BodyWheel* w = wb.wheel[l];
            if (!w) continue;
            w->spinSpeed = LaneOf(wb.spinSpeed, l);
            w->brakeReserve = LaneOf(wb.brakeReserve, l);
            w->bumpImpulse = LaneOf(wb.bumpImpulse, l);
            w->tyreForce = Store(Lane(wb.tyreForce, l));
            w->contactVelocity = Store(Lane(wb.contactVelocity, l));
            w->lateralSlip[0] = LaneOf(wb.lateralSlip[0], l);
            w->lateralSlip[1] = LaneOf(wb.lateralSlip[1], l);
            w->longitudinalSlip = LaneOf(wb.longitudinalSlip, l);
        }
    }
    for (int32_t i = 0; i < s.batchCount; ++i)
        for (int l = 0; l < W; ++l)
            if (batches[i].contact[l] >= 0) s.rows[batches[i].contact[l]].accumulated = Lane(batches[i].accumulated, l);
    batches = nullptr;
    wheelBatches = nullptr;
}

void Thaw(SolverRows& s) {
    for (int32_t i = 0; i < s.rowCount; ++i) s.rows[s.ordered[i].contact].accumulated = s.ordered[i].accumulated;
    if (s.lanes == 8) ThawLanes<8>(s);
    else ThawLanes<4>(s);
    s.rowCount = s.batchCount = s.wheelBatchCount = s.groupCount = s.frozenCount = 0;
    s.frozen = false;
}

}  // namespace

bool PhysicsWorld::SolveRestitution() {
    bool any = false;
    for (int32_t i = 0; i < contactCount; ++i) {
        Contact& c = contacts[i];
        if (c.wheelContact || c.restitution == 0.0f) continue;
        const Vec3 n = c.normal;
        const Vec3 rel = RelativeVelocity(c);
        const float vn = Dot(rel, n);
        if (vn > kBounceThreshold) continue;
        const float e = c.restitution;
        Vec3 j = Mat3MulVec(c.inverseImpulseMatrix, rel + n * (vn * e));
        const float jn = Dot(j, n);
        if (LengthSq(j - n * jn) > (c.friction * jn) * (c.friction * jn)) {
            const Vec3 u = UnitGuarded(rel - n * vn);
            const Vec3 dir = n - u * c.friction;
            j = dir * ((e + 1.0f) * vn / Dot(n, Mat3MulVec(c.impulseMatrix, dir)));
        }
        ApplyAtLever(c.bodyA, j, c.leverA);
        ApplyAtLever(c.bodyB, -j, c.leverB);
        c.accumulatedImpulse += j;
        any = true;
    }
    return any;
}

bool gContactPassesGrouped = true;
int32_t gContactSolverLanes = 0;

namespace {

bool ProcessorHasAvx() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx");
    return has;
#else
    return false;
#endif
}

// How many contacts a group holds this solve.
int32_t ContactLanes() {
    if (gContactSolverLanes == 4) return 4;
    return WideContactLanesBuilt() && ProcessorHasAvx() ? 8 : 4;
}

}  // namespace

namespace {

// How many rows the order starts with that are all the wheel rows, in array order (the order the
// sort gives them); 0 where another row comes among them or there is none.
int32_t WheelRowsFirst(const SortPairFloat* order, const SolverRows& solver) {
    const ContactRow* rows = solver.rows;
    const int32_t wheels = solver.wheelRows;
    for (int32_t o = 0; o < wheels; ++o)
        if (!rows[order[o].value].wheel || (o > 0 && order[o].value <= order[o - 1].value)) return 0;
    return wheels;
}

// Groups for the first `count` rows of the order: those of the last pass where it started with the same
// rows in the same order, with groups for the rows after those added where there are more (those run
// after them, as they come after them in the order) and the groups so far hold no batch of the kind the
// rows added could need again (their room could move), else made anew.
void Freeze(SolverRows& solver, const SortPairFloat* order, int32_t count, const Contact* contacts) {
    const int32_t lanes = ContactLanes();
    if (solver.frozen) {
        const int32_t kept = solver.frozenCount;
        bool same = kept <= count && solver.lanes == lanes;
        for (int32_t o = 0; o < kept && same; ++o) same = solver.frozenRows[o] == order[o].value;
        if (same && kept == count) return;
        bool added = same;
        for (int32_t o = kept; o < count && added; ++o) added = !solver.rows[order[o].value].wheel;
        if (added && solver.batchCount == 0) {
            if (lanes == 8) FreezeOrder<8>(solver, order, count, contacts, kept);
            else FreezeOrder<4>(solver, order, count, contacts, kept);
            return;
        }
        Thaw(solver);
    }
    if (lanes == 8) FreezeOrder<8>(solver, order, count, contacts);
    else FreezeOrder<4>(solver, order, count, contacts);
}

// The frozen order: the rows alone one by one, the runs of groups between them side by side.
bool RunFrozenGroups(SolverRows& solver, const PassNumbers& k, const Contact* contacts) {
    SolverBody* bodies = solver.bodies;
    bool changed = false;
    const uint8_t* kinds = solver.groupKind;
    const int32_t* items = solver.groupItem;
    for (int32_t g = 0; g < solver.groupCount;) {
        if (kinds[g] == kGroupRow) {
            ContactRow& c = solver.ordered[items[g]];
            changed = SolveRow(c, bodies, k, contacts[c.contact].impulseMatrix) || changed;
            ++g;
            continue;
        }
        const int32_t end = solver.runEnd[g];
        const bool run = solver.lanes == 8
            ? SolveGroupRunWide(bodies, kinds + g, items + g, end - g, solver.batches8, solver.wheelBatches8, k)
            : SolveGroupRun<4>(bodies, kinds + g, items + g, end - g, solver.batches4, solver.wheelBatches4, k);
        changed = run || changed;
        g = end;
    }
    return changed;
}

}  // namespace

bool PhysicsWorld::SolveContacts(float step, int32_t pass, SortPairFloat* scratch, SolverRows& solver) {
    float N = (29 - pass) * -0.033333335f;
    if (N > -0.66f) N = -0.66f;
    const PassNumbers k{step, N, N + 1.0f, inverseDt, pass};
    SolverBody* bodies = solver.bodies;
    bool changed = false;
    if (pass <= kSortedPasses) {
        for (int32_t i = 0; i < contactCount; ++i) {
            const ContactRow& c = solver.rows[i];
            float key;
            if (c.wheel) {
                key = kWheelSortKey + static_cast<float>(i);
            } else {
                key = c.depth + Dot(c.normal, RelativeVelocity(c, bodies));
            }
            scratch[i] = SortPairFloat{key, i};
        }
        // Equal keys keep array order, so the order is a total one.
        SortRowsByKey(scratch, scratch + contactCount, contactCount, solver.rows);
    }
    // The sorted passes but the last go one contact after the other (the first with the aligning
    // torques): each sorts the contacts anew, and groups made for one pass cost more than they save.
    // All passes do when grouping is off. Only the wheel rows, whose keys rise with their index, stand
    // in the same order at the start of every sorted order where no other row's key is below theirs:
    // there the passes after the first run them in groups made once, and the other rows one by one.
    if (pass < kSortedPasses || !gContactPassesGrouped) {
        int32_t first = 0;
        if (gContactPassesGrouped) {
            const int32_t wheels = WheelRowsFirst(scratch, solver);
            if (wheels > 0) {
                Freeze(solver, scratch, wheels, contacts);
                changed = RunFrozenGroups(solver, k, contacts);
                first = wheels;
            } else if (solver.frozen) {
                Thaw(solver);
            }
        }
        for (int32_t o = first; o < contactCount; ++o) {
            ContactRow& c = solver.rows[scratch[o].value];
            changed = SolveRow(c, bodies, k, contacts[c.contact].impulseMatrix) || changed;
        }
        return changed;
    }
    // The last sorted pass groups its whole order; the groups stay for the passes after it.
    if (pass <= kSortedPasses || !solver.frozen) Freeze(solver, scratch, contactCount, contacts);
    return RunFrozenGroups(solver, k, contacts) || changed;
}

void PhysicsWorld::Solve(float step) {
    SortPairFloat* scratch = nullptr;
    if (contactCount > 0) scratch = Room<SortPairFloat>(2 * contactCount);  // the sort's room
    bool anyWheel = false;
    for (int32_t i = 0; i < contactCount; ++i) {
        Contact& c = contacts[i];
        RigidBody* A = c.bodyA;
        RigidBody* B = c.bodyB;
        const Vec3 n = c.normal;
        if (B && (A->carBody || B->carBody) && A->wheelsOnGround > 0 && B->wheelsOnGround > 0) {
            const Vec3 mid = ((A->position + A->worldCentreOfMassOffset) + (B->position + B->worldCentreOfMassOffset)) * 0.5f;
            Vec3 d = mid - c.point;
            if (LengthSq(d) > 0.25f) d = d * (0.5f / Length(d));
            c.point += (d - n * Dot(n, d)) * 0.5f;
        }
        c.friction = A->friction;
        c.restitution = A->restitution;
        if (B) {
            c.friction = A->friction < B->friction ? A->friction : B->friction;
            c.restitution = (A->restitution + B->restitution) * 0.5f;
        }
        c.relativeVelocity = BodyPointVelocity(B, c.point) - BodyPointVelocity(A, c.point);
        c.accumulatedImpulse = {0, 0, 0};
        c.impulseMatrix = PointMassMatrix(A, c.point - A->position);
        if (B) c.impulseMatrix = AddMat(c.impulseMatrix, PointMassMatrix(B, c.point - B->position));
        c.matrixAtPoint = 1;
        c.wheelContact = FeatureKindOfA(c.feature) == kFeatureWheel ? 1 : 0;
        c.wheelNumber = static_cast<int32_t>(c.feature & 0xFFFF);
        if (c.wheelContact && c.wheelNumber >= A->wheelCount) c.wheelContact = 0;
        // A wheel contact's passes work with the wheel's directions and masses instead: its inverse is
        // left as it was (nothing reads it).
        if (!c.wheelContact) Mat3Inverse(c.impulseMatrix, c.inverseImpulseMatrix);
        if (c.wheelContact) {
            anyWheel = true;
            BodyWheel& w = A->wheels[c.wheelNumber];
            const Vec3 dw = RowMap(A->rotation, w.suspensionDirection);
            if (w.travel > w.maxTravel + 0.5f) {
                c.point -= dw * (w.travel - (w.maxTravel + 0.5f));
                w.travel = w.maxTravel + 0.5f;
                c.matrixAtPoint = 0;
            }
            if (w.travel < w.minTravel - 0.5f) {
                c.point -= dw * (w.travel - (w.minTravel - 0.5f));
                w.travel = w.minTravel - 0.5f;
                c.matrixAtPoint = 0;
            }
            const Vec3 n1 = Dot(dw, n) < 0.0f ? -n : n;
            w.axisSpeed = Dot(dw, c.relativeVelocity);
            w.normalSpeed = Dot(n1, c.relativeVelocity);
            w.contactPoint = c.point;
            w.contactVelocity = c.relativeVelocity;
        } else {
            c.depth += kPenetrationSlack;
        }
        c.leverA = c.point - A->position - A->worldCentreOfMassOffset;
        c.leverB = B ? c.point - B->position - B->worldCentreOfMassOffset : Vec3{0, 0, 0};
        if (!c.wheelContact && B) {
            const RigidBody* wheeled = nullptr;
            const RigidBody* other = nullptr;
            if (A->wheelCount >= 1 && B->wheelCount == 0) {
                wheeled = A;
                other = B;
            } else if (B->wheelCount >= 1 && A->wheelCount == 0) {
                wheeled = B;
                other = A;
            }
            if (wheeled && IsDynamic(other) && other->contactPairCounter > 1 && other->mass < kLightBodyMass)
                c.friction = 0.0f;
        }
    }
    PrepareJoints(step);
    restitutionPasses = 0;
    while (restitutionPasses < kMaxSolverPasses) {
        ++restitutionPasses;
        if (!SolveRestitution()) break;
        SolveJoints(step);
    }
    if (anyWheel) {
        for (int32_t i = 0; i < contactCount; ++i) {
            Contact& c = contacts[i];
            if (!c.wheelContact) continue;
            RigidBody* A = c.bodyA;
            RigidBody* B = c.bodyB;
            BodyWheel& w = A->wheels[c.wheelNumber];
            const BodyWheel& pair = A->wheels[(c.wheelNumber ^ 1) < A->wheelCount ? (c.wheelNumber ^ 1) : c.wheelNumber];
            const Vec3 aw = RowMap(A->rotation, w.axle);
            const Vec3 dw = RowMap(A->rotation, w.suspensionDirection);
            const Vec3 n1 = Dot(dw, c.normal) < 0.0f ? -c.normal : c.normal;
            const float cs = Dot(dw, n1);
            const float cc = cs > 0.2f ? cs : 0.2f;
            w.bottomedOut = w.travel > w.maxTravel ? 1 : 0;
            w.bumpImpulse = 0.0f;
            const float range = w.maxTravel - w.minTravel;
            const float x = Clamp01((w.travel - w.springZero) / range);
            const float s = 2.0f * x * x + (w.travel - pair.travel) / range * w.antiRoll * 0.25f;
            float F = w.damper * w.normalSpeed + w.spring * s / cc;
            if (F < 0.0f) F = 0.0f;
            const bool bDynamic = IsDynamic(B);
            if (B && B->contactPairCounter <= 1 && bDynamic) {
                const float cap = std::sqrt(s * s * w.spring * 0.5f * B->inverseMass * 2.0f) * B->mass * inverseDt;
                if (cap < F) F = cap;
            }
            w.tyreForce = {0, 0, 0};
            w.suspensionForce = F;
            w.load = (w.load + F) * 0.5f;
            if (w.load < 0.0f) w.load = 0.0f;
            const Vec3 J = n1 * (F * step);
            ApplyAtLever(A, J, c.leverA);
            ApplyAtLever(B, -J, c.leverB);
            w.groundContact = 1;
            w.contactPoint = c.point;
            w.contactNormal = n1;
            const float an = Dot(aw, n1);
            Vec3 d1 = std::fabs(an) > std::fabs(cs) ? dw - n1 * cs : aw - n1 * an;
            d1 = UnitGuarded(d1);
            const Vec3 d2 = Cross(d1, n1);
            w.lateralDirection = d1;
            w.rollingDirection = d2;
            if (w.rollingResistance > 0.0f) {
                const Vec3 u = c.relativeVelocity - n1 * Dot(c.relativeVelocity, n1);
                const float ul = Length(u);
                if (ul > 0.001f) {
                    const float k = (ul * 0.1f < 1.0f ? ul * 0.1f : 1.0f) * w.rollingResistance * w.load * step;
                    ApplyAtLever(A, u * (k / ul), c.leverA);
                }
            }
            // The set-up built A's matrix (plus B's where B is there) at this point already; only a body B
            // that is not dynamic, or a point the travel clamp moved, needs it built again.
            Mat3 kb{{0, 0, 0, 0, 0, 0, 0, 0, 0}};
            if (bDynamic) kb = PointMassMatrix(B, c.point - B->position);
            Mat3 k;
            if (c.matrixAtPoint && (!B || bDynamic)) {
                k = c.impulseMatrix;
            } else {
                k = PointMassMatrix(A, c.point - A->position);
                if (bDynamic) k = AddMat(k, kb);
            }
            w.lateralMass = 1.0f / Dot(d1, Mat3MulVec(k, d1));
            w.normalMass = 1.0f / Dot(n1, Mat3MulVec(k, n1));
            w.longitudinalMass = 1.0f / Dot(d2, Mat3MulVec(k, d2));
            w.spinMass = 1.0f / (1.0f / w.wheelInertia + Dot(d2, Mat3MulVec(kb, d2)));
        }
    }
    for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
        RigidBody* b = registry[i].body;
        if (!b->enabled || b->wheelCount < 1) continue;
        for (int32_t k = 0; k < b->wheelCount; ++k) {
            BodyWheel& w = b->wheels[k];
            if (b->sleepState == kAsleep) {
                if (std::fabs(w.driveTorque) > 1.0f) b->sleepState = kAsleepWithDriveTorque;
                continue;
            }
            const float brake = w.brakeTorque * step;
            w.brakeReserve = brake;
            w.spinSpeed += w.driveTorque / w.wheelInertia * step;
            const float L = w.spinSpeed * w.wheelInertia;
            const float used = std::fabs(L) <= brake ? L : (L < 0.0f ? -brake : brake);
            w.brakeReserve = brake - std::fabs(used);
            w.spinSpeed -= used / w.wheelInertia;
        }
    }
    // The forces of the step first (the first pass begins with them), then the passes on the packed
    // solver bodies.
    for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
        RigidBody* b = registry[i].body;
        if (!b->enabled || b->sleepState >= kAsleep) continue;
        b->linearVelocity += b->force * (step * b->inverseMass);
        b->angularVelocity += RowMap(b->worldInverseInertia, b->torque * step);
        const float g = Length(b->linearVelocity);
        if (g > 0.001f) {
            float loss = b->airDrag * g * g * 0.6f * b->inverseMass * step;
            if (loss > g) loss = g;
            b->linearVelocity -= b->linearVelocity * (loss / g);
        }
    }
    int32_t jointCount = 0;
    for (JointNode* n = jointFirst; n; n = n->next)
        if (n->joint->enabled) ++jointCount;
    SolverBodies bodies(*this, 2 * (contactCount + jointCount));
    SolverRows solver;
    solver.bodies = bodies.data();
    if (contactCount > 0) {
        solver.rows = Room<ContactRow>(2 * contactCount);
        solver.ordered = solver.rows + contactCount;
    }
    for (int32_t i = 0; i < contactCount; ++i) {
        const Contact& c = contacts[i];
        ContactRow& r = solver.rows[i];
        r.normal = Load(c.normal);
        r.leverA = Load(c.leverA);
        r.leverB = Load(c.leverB);
        r.accumulated = Load(c.accumulatedImpulse);
        r.depth = c.depth;
        r.friction = c.friction;
        r.a = bodies.SlotOf(c.bodyA);
        r.b = bodies.SlotOf(c.bodyB);
        r.contact = i;
        r.wheel = c.wheelContact ? &c.bodyA->wheels[c.wheelNumber] : nullptr;
        if (r.wheel) {
            r.m[0] = Load(r.wheel->lateralDirection);
            r.m[1] = Load(r.wheel->rollingDirection);
            r.m[2] = Load(r.wheel->contactNormal);
        } else {
            LoadColumns(c.inverseImpulseMatrix, r.m);
        }
    }
    // A wheel with two contacts keeps them alone, one after the other: its state must pass from one to
    // the other (the groups hold a copy of a wheel's state for the passes).
    {
        thread_local std::vector<std::pair<const BodyWheel*, int32_t>> wheels;  // room kept between solves
        wheels.clear();
        for (int32_t i = 0; i < contactCount; ++i) {
            solver.rows[i].alone = 0;
            if (solver.rows[i].wheel) wheels.emplace_back(solver.rows[i].wheel, i);
        }
        solver.wheelRows = static_cast<int32_t>(wheels.size());
        std::sort(wheels.begin(), wheels.end());
        for (size_t i = 1; i < wheels.size(); ++i)
            if (wheels[i].first == wheels[i - 1].first) solver.rows[wheels[i].second].alone = solver.rows[wheels[i - 1].second].alone = 1;
    }
    JointRow* joints = jointCount > 0 ? Room<JointRow>(jointCount) : nullptr;
    int32_t rows = 0;
    for (JointNode* n = jointFirst; n; n = n->next) {
        BodyJoint* j = n->joint;
        if (!j->enabled) continue;
        auto lever = [&](const RigidBody* b) {
            return b ? j->jointPoint - b->position - b->worldCentreOfMassOffset : Vec3{0, 0, 0};
        };
        const int32_t slotA = bodies.SlotOf(j->bodyA);
        const int32_t slotB = bodies.SlotOf(j->bodyB);
        joints[rows++] = JointRow(*j, slotA, slotB, lever(j->bodyA), lever(j->bodyB));
    }
    solver.bodyCount = bodies.count();
    int32_t* groupRoom = nullptr;
    uint8_t* groupBytes = nullptr;
    if (contactCount > 0) {
        const size_t n = static_cast<size_t>(contactCount);
        groupRoom = Room<int32_t>(static_cast<int32_t>(7 * n + 1 + static_cast<size_t>(solver.bodyCount) + 1));
        groupBytes = Room<uint8_t>(static_cast<int32_t>(2 * n));
        solver.groupOfContact = groupRoom;
        solver.laneOfContact = groupRoom + n;
        solver.groupItem = groupRoom + 2 * n;
        solver.memberOfGroups = groupRoom + 3 * n;
        solver.firstOfGroup = groupRoom + 4 * n;  // groups (at most n) + 1
        solver.lastGroup = groupRoom + 5 * n + 1;  // body count + 1
        solver.frozenRows = solver.lastGroup + solver.bodyCount + 1;
        solver.runEnd = solver.frozenRows + n;
        solver.groupKind = groupBytes;
        solver.groupFill = groupBytes + n;
    }
    contactPasses = 0;
    for (int32_t pass = 0;; ++pass) {
        ++contactPasses;
        const bool changed = contactCount > 0 && SolveContacts(step, pass, scratch, solver);
        const bool jointsMoved = SolveJointRows(joints, rows, bodies.data(), step) || jointFirst != nullptr;
        if (!((jointsMoved || changed || pass <= 3) && pass + 1 < kMaxSolverPasses)) break;
    }
    bodies.WriteBack();
    if (solver.frozen) Thaw(solver);
    for (int32_t i = 0; i < contactCount; ++i) contacts[i].accumulatedImpulse = Store(solver.rows[i].accumulated);
}
