/*
 * Turns a hard impact into lasting changes of a model's mesh and lets stored states of that mesh
 * be shown again. DeformOnImpact throws sparks and then, past the thresholds, moves vertices and
 * points, adds node crash damage and has RecordKeyframe copy the result while the buffers are
 * still locked. The copies form a list from oldest to newest; ApplyDeformKeyframeAt walks it back
 * to a given time and writes one copy into the buffers, with state.current telling which one is
 * showing. A part list gathers node damage only after InitPartStateList has given it a node count.
 */
#include "cars/damage/DeformKeyframes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "core/GameOptions.h"
#include "core/Random.h"
#include "physics/RigidBody.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"

namespace {

// The kernel's free pages; the game hands in what can still be had without swapping, the page cache
// the kernel would give back included (shell/WinMain.cpp).
uint64_t SystemFreeMemory() {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    // Zero lies below kDeformMinFreeMemory, so RecordKeyframe stores nothing when the system gives
    // no answer.
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

constexpr float kDeformThreshold = 40.0f;
constexpr float kDamageThreshold = 5.0f;
constexpr float kCabinLimit = 1.1f;
constexpr float kOuterLimit = 1.5f;
constexpr float kPointBreakDistance = 0.2f;
constexpr int32_t kMaxSparksPerImpact = 100;
constexpr uint32_t kSparkColour = 0xFFFFA040u;
// A node radius below this counts as this when dividing the node damage by its square root.
constexpr float kMinNodeRadius = 0.01f;

ModelRecord* ModelOf(const DeformState& state) {
    if (state.model < 0 || state.model >= kMaxModels) return nullptr;
    return gModels[state.model];
}

int32_t LowByte() { return NextRandom() & 255; }

void FreeKeyframe(DeformKeyframe* k) {
    if (!k) return;
    delete[] k->vertices;
    delete[] k->points;
    delete k;
}

float* LockVertices(ModelRecord* m) {
    void* p = nullptr;
    if (!m->vertexBuffer || m->vertexBuffer->Lock(0, 0, &p, 0) != Gfx::kOk) return nullptr;
    return static_cast<float*>(p);
}

float* LockDamage(ModelRecord* m) {
    void* p = nullptr;
    if (!m->damageBuffer || m->damageBuffer->Lock(0, 0, &p, 0) != Gfx::kOk) return nullptr;
    return static_cast<float*>(p);
}

// The model's vertices as the buffer holds them: 40-byte records that begin with position and normal.
constexpr int32_t kVertexFloats = kMoxVertexSize / 4;

// Sparks come at a rate of normal speed change times sliding speed and are paid for by moving
// sparkClock on. With a rate of 50 the interval is 0.02; a clock 0.05 behind gRaceTime gives
// floor(2.5) + 1 = 3 sparks and ends 0.01 ahead, so an equal impact at the same time gets
// floor(-0.5) + 1 = 0.
void EmitSparks(const CrashImpact& impact, DeformState& state, float slide) {
    const float rate = std::fabs(Dot(impact.velocityChange, impact.normal)) * slide;
    if (rate <= 0.01f) return;
    const float interval = std::max(1.0f / rate, 0.001f);
    int32_t n = static_cast<int32_t>(std::floor((gRaceTime - state.sparkClock) / interval)) + 1;
    n = std::clamp(n, 0, kMaxSparksPerImpact);
    state.sparkClock += static_cast<float>(n) * interval;
    if (slide < 0.5f || n <= 0) return;
    const Vec3 base = (state.body ? state.body->position * 10.0f : Vec3{0, 0, 0}) + impact.offset;
    const Vec3& N = impact.normal;
    const Vec3& V = impact.slidingVelocity;
    for (int32_t i = 0; i < n; ++i) {
        int32_t b[13];
        for (int32_t& v : b) v = LowByte();
        const Vec3 r = Vec3{static_cast<float>(b[0] + b[1] - 255), static_cast<float>(b[2] + b[3] - 255),
                            static_cast<float>(b[4] + b[5] - 255)} * (1.0f / 102.0f);
        DeformSpark spark{};
        spark.position = base + r - N * Dot(r, N);
        // The y part subtracts 63 instead of 255, which tilts the spray towards positive y: at a
        // slide of 10 it runs from about -0.7 to 4.8, while x and z run from -5 to 5.
        const Vec3 w = Vec3{static_cast<float>(b[6] + b[7] - 255) * (slide + 10.0f),
                            static_cast<float>(b[8] + b[9] - 63) * (0.1f * slide + 10.0f),
                            static_cast<float>(b[10] + b[11] - 255) * (slide + 10.0f)} * (1.0f / 1020.0f);
        const float f = 0.5f + static_cast<float>(b[12]) / 510.0f;
        spark.velocity = V + w - N * (f * Dot(w, N));
        spark.life = static_cast<uint16_t>(768 + (NextRandom() & 511));
        spark.templateIndex = 0;
        spark.size = 0.75f;
        spark.colour = kSparkColour;
        if (gDeformSparkSink) gDeformSparkSink(spark);
    }
}

// Rows of the node's world matrix dotted with a vector (the node-local form of a model-space vector).
Vec3 RowsDot(const Mat4& m, Vec3 v) {
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z, m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

Vec3 Normalised(Vec3 v) {
    const float l = Length(v);
    return l > 0.0f ? v * (1.0f / l) : v;
}

// Both pointers must come from buffers that are still locked. Without rewind or with too little
// memory the dent stays in the model, but no keyframe remembers it.
void RecordKeyframe(DeformState& state, ModelRecord* m, const float* vertices, const float* damage) {
    if (!gRewindAvailable || gDeformFreeMemory() < kDeformMinFreeMemory) return;
    DeformKeyframe* k = state.last;
    bool fresh = false;
    if (k && k->time >= gGameTime && k->vertices) {
        // Several impacts of one instant share its keyframe.
    } else if (k && k->time >= gGameTime && !k->vertices) {
        // A marker of this instant is reused; it keeps no point copy.
    } else {
        k = new (std::nothrow) DeformKeyframe();
        if (!k) return;
        fresh = true;
    }
    const size_t vertexFloats = static_cast<size_t>(m->vertexCount) * kDeformVertexFloats;
    if (!k->vertices) {
        k->vertices = new (std::nothrow) float[vertexFloats];
        if (!k->vertices) {
            // A reused marker is still linked in the list, so only a keyframe made in this call
            // may be deleted.
            if (fresh) delete k;
            return;
        }
    }
    // If this allocation fails the keyframe goes in without points, and ApplyDeformKeyframeAt then
    // leaves the points as they are.
    if (fresh && m->pointCount > 0 && m->points)
        k->points = new (std::nothrow) uint8_t[static_cast<size_t>(m->pointCount) * kDeformPointBytes];
    // Linked in only once the vertex copy exists, since a keyframe with null vertices would be
    // read as the undeformed mesh.
    if (fresh) {
        k->time = gGameTime;
        k->previous = state.last;
        k->next = nullptr;
        if (state.last) state.last->next = k;
        else state.first = k;
        state.last = k;
    }
    state.current = k;
    for (int32_t v = 0; v < m->vertexCount; ++v) {
        float* out = k->vertices + static_cast<size_t>(v) * kDeformVertexFloats;
        std::memcpy(out, vertices + static_cast<size_t>(v) * kVertexFloats, 6 * sizeof(float));
        out[6] = damage ? damage[v] : 0.0f;
    }
    if (k->points)
        for (int32_t p = 0; p < m->pointCount; ++p) {
            uint8_t* out = k->points + static_cast<size_t>(p) * kDeformPointBytes;
            const ModelPoint& pt = m->points[p];
            const float pos[3] = {pt.matrix(3, 0), pt.matrix(3, 1), pt.matrix(3, 2)};
            // The 13-byte records leave the floats unaligned, hence memcpy rather than a float
            // pointer.
            std::memcpy(out, pos, sizeof pos);
            out[12] = (pt.flags & kPointHidden) ? 0 : 1;
        }
}

// Moves the point through its matrix's translation row; the position field keeps the rest place,
// from which the dent limit is measured and which the restore goes back to.
void SetPointPosition(ModelPoint& p, const Vec3& v) {
    p.matrix(3, 0) = v.x;
    p.matrix(3, 1) = v.y;
    p.matrix(3, 2) = v.z;
}

Vec3 PointPosition(const ModelPoint& p) { return {p.matrix(3, 0), p.matrix(3, 1), p.matrix(3, 2)}; }

}  // namespace

uint64_t (*gDeformFreeMemory)() = SystemFreeMemory;
void (*gDeformSparkSink)(const DeformSpark&) = nullptr;
float gDamCrashGear = 0.25f;

float DeformOnImpact(const CrashImpact& impact, DeformState& state) {
    // Without these bounds an object not hit for a long time would owe a large burst of sparks,
    // and a clock left far ahead of gRaceTime would hold them back.
    state.sparkClock = std::clamp(state.sparkClock, gRaceTime - 0.5f, gRaceTime + 0.5f);
    state.secondClock = std::clamp(state.secondClock, gRaceTime - 0.5f, gRaceTime + 0.5f);
    const float slide = Length(impact.slidingVelocity);
    EmitSparks(impact, state, slide);

    ModelRecord* m = ModelOf(state);
    const float a = Length(impact.velocityChange);
    // e1 measures the blow and e2 the scrape. With a factor of 2, a velocity change of 2 and a
    // slide of 10, e1 is 4 and e2 is 2 * 2.5 * 10 * 0.2 = 10, so the scrape alone passes the test
    // below.
    const float e1 = state.factor * a;
    const float e2 = (m && m->damageBuffer) ? state.factor * (a + 0.5f) * slide * 0.2f : 0.0f;
    const float result = state.impactScale * a;
    if (!m || (e1 <= kDeformThreshold && e2 <= kDamageThreshold)) return 0.0f;
    if (!gDamageEnabled && !gRaceDebugFlags[2]) return result;
    if (!state.body) return result;

    // Dent and stain radii: an e1 of 300 gives a dent radius of 6, up to 200 it stays at 4 and
    // from 500 on it is 10.
    const float rd = std::clamp(0.02f * e1, 4.0f, 10.0f);
    const float rs = std::clamp(0.01f * e2, 4.0f, 10.0f);
    const Mat3& M = state.body->rotation;
    const Vec3 L = Mat3MulVec(M, impact.offset);
    const Vec3 D = Mat3MulVec(M, impact.velocityChange * (1.0f / a));
    // An impact let through by e2 alone ends here with its return value and no dent. A velocity
    // change of zero gets no further either, so D, which is divided by that length, is not used
    // then.
    if (e1 < kDeformThreshold) return result;
    const float x = e1 - kDeformThreshold;
    const float e2s = std::max(e2 - kDamageThreshold, 0.0f);

    PartStateList* list = state.partStates;
    const bool perNode = list && list->nodeCount > 0;
    // With an identity root the nodes' world matrices lead to model space. UpdatePartStates poses
    // the same nodes at the owner's place in the world, so each of the two has to pose before it
    // reads them.
    if (m->nodes && m->nodeCount > 0) UpdateNodeMatrices(m, Mat4Identity(), 0, perNode ? list->poses : nullptr);

    float* vertices = LockVertices(m);
    if (!vertices) return 0.0f;
    float* damage = m->hasDamageLayer ? LockDamage(m) : nullptr;
    m->deformed = 1;
    m->damagePass = 1;

    const float stiffness = 0.4f + 0.6f * std::sqrt(state.factor);
    // A vertex whose squared distance lies clearly beyond both radii is neither dented nor stained:
    // it is passed over without its root. The bound is kept a little wide, so that rounding never
    // passes over a vertex the exact distance would reach.
    const float reach = std::max(rd, damage ? rs : 0.0f) * 1.001f;
    const float reachSq = reach * reach;
    for (int32_t ni = 0; ni < m->nodeCount; ++ni) {
        ModelNode& node = m->nodes[ni];
        if (node.partCount <= 0) continue;
        const Mat4& W = node.worldMatrix;
        const Vec3 G = RowsDot(W, L - node.worldPosition);
        const Vec3 H = RowsDot(W, D);
        const bool rigid = (node.nodeFlags & 1) != 0;
        float dmg = 0.0f;
        const Vec3 axis{node.axis[0], node.axis[1], node.axis[2]};
        // A node with an axis starts from a base value that is twice as high for a push along the
        // axis as for one across it: at x = 200 it is 0.1 against 0.05.
        if (perNode && Length(axis) > 0.001f)
            dmg = (std::fabs(Dot(Normalised(H), Normalised(axis))) + 1.0f) * 0.5f * x * 0.0005f;
        // Counts the vertices looked at, near or far, so the base value above can reach
        // crashDamage even when no vertex lies within the dent radius.
        int32_t touched = 0;
        const int32_t firstPart = std::max<int32_t>(node.firstPart, 0);
        const int32_t endPart = std::min<int32_t>(firstPart + node.partCount, m->partCount);
        for (int32_t pi = firstPart; pi < endPart; ++pi) {
            const ModelPart& part = m->parts[pi];
            const int32_t v0 = std::max(part.firstVertex, 0);
            const int32_t v1 = std::min(part.lastVertex, m->vertexCount - 1);
            for (int32_t v = v0; v <= v1; ++v) {
                ++touched;
                float* rec = vertices + static_cast<size_t>(v) * kVertexFloats;
                const Vec3 p{rec[0], rec[1], rec[2]};
                const float dSq = LengthSq(p - G);
                if (dSq > reachSq) continue;
                const float d = std::sqrt(dSq);
                // The stain fades evenly to nothing at rs and adds up over impacts: halfway out,
                // an e2s of 500 adds 0.5.
                if (d < rs && damage) damage[v] += (rs - d) / rs * e2s * 0.002f;
                if (d >= rd) continue;
                const float z = p.x * W(0, 2) + p.y * W(1, 2) + p.z * W(2, 2) + W(3, 2);
                float limit = (z < state.cabinStartZ || z > state.cabinEndZ) ? kOuterLimit : kCabinLimit;
                limit *= stiffness;
                // Mostly the push direction, with an outward part of length 0.2 that spreads the
                // dent; at the contact point itself there is no outward direction to take.
                const Vec3 dir = (d > 0.0f ? (p - G) * (1.0f / (5.0f * d)) : Vec3{0, 0, 0}) + H;
                const float dirLength = Length(dir);
                if (dirLength <= 0.0f) continue;
                // Dividing by dirLength makes the length of the move depend on distance and
                // strength alone: with d = 0, rd = 4 and x = 100 it is 1.66 * 4 * 100 * 0.02 * 0.1
                // = 1.33. At a factor of 2 that is still within the cabin limit of 1.1 * 1.25 =
                // 1.37.
                const float s = ((std::cos(3.5f * d) + std::cos(d)) * 0.33f + 1.0f) * (rd - d) * x * 0.02f / dirLength * 0.1f;
                dmg = std::max(dmg, std::fabs(s));
                // A rigid node keeps its shape but has already put the strength of the hit into
                // dmg.
                if (rigid) continue;
                // The limit is measured from the rest pose, so repeated impacts cannot push a
                // vertex ever further out; a model without a rest pose is limited per impact only.
                const Vec3 o = m->restPose ? m->restPose[v].position : p;
                Vec3 moved = p + dir * s;
                float w = d;
                const float off = Length(moved - o);
                if (off > limit) {
                    moved = o + (moved - o) * (limit / off);
                    w = limit / off;
                }
                rec[0] = moved.x, rec[1] = moved.y, rec[2] = moved.z;
                const float q = std::min(((std::cos(3.5f * w) + std::cos(w)) + 2.0f) * 0.3f + 1.0f, 1e30f) * (rd - w) / rd * x * 0.05f;
                const float qq = std::min(q, 10.0f) * 0.05f;
                Vec3 n{rec[3], rec[4], rec[5]};
                const float hc[3] = {H.x, H.y, H.z};
                float nc[3] = {n.x, n.y, n.z};
                for (int c = 0; c < 3; ++c) {
                    // Three draws for each moved vertex come from the shared generator, so
                    // changing which vertices are skipped above also changes whatever is drawn
                    // afterwards.
                    const int32_t r = NextRandom() % 200;
                    nc[c] = nc[c] - 0.2f * qq * hc[c] + static_cast<float>(r - 100) * qq * 0.005f;
                }
                n = Normalised(Vec3{nc[0], nc[1], nc[2]});
                rec[3] = n.x, rec[4] = n.y, rec[5] = n.z;
            }
        }
        if (!rigid && m->points) {
            int32_t guard = 0;
            for (int32_t pi = node.pointHead; pi >= 0 && pi < m->pointCount && guard < m->pointCount; pi = m->points[pi].next, ++guard) {
                ModelPoint& pt = m->points[pi];
                if (pt.flags & kPointHidden) continue;
                // Points are measured in model space, against L and D rather than the node's G and
                // H, and their limit leaves out the stiffness.
                const Vec3 pos = PointPosition(pt);
                const Vec3 rest = pt.position;
                const float limit = (rest.z < state.cabinStartZ || rest.z > state.cabinEndZ) ? kOuterLimit : kCabinLimit;
                const float d = Length(pos - L);
                if (d >= rd) continue;
                const Vec3 dir = (d > 0.0f ? (pos - L) * (1.0f / (5.0f * d)) : Vec3{0, 0, 0}) + D;
                const float dirLength = Length(dir);
                if (dirLength <= 0.0f) continue;
                const float s = ((std::cos(3.5f * d) + std::cos(d)) * 0.25f + 1.0f) * (rd - d) * x * 0.02f / dirLength * 0.1f;
                Vec3 moved = pos + dir * s;
                const float e = Length(moved - rest);
                if (e > limit) moved = rest + (moved - rest) * (limit / e);
                SetPointPosition(pt, moved);
                // e is the distance before the limit was applied. Types 1 and 16 are moved but not
                // hidden here.
                if (e > kPointBreakDistance && pt.type != 1 && pt.type != 16) pt.flags |= kPointHidden;
            }
        }
        // Smaller nodes suffer more: a dmg of 0.4 on a radius of 4 adds 0.4 / 2 * 0.25 = 0.05 at
        // the default gear, and on a radius of 1 twice that.
        if (touched > 0 && perNode && ni < list->nodeCount && gRaceMode == 0)
            list->states[ni].crashDamage += dmg / std::sqrt(std::max(node.radius, kMinNodeRadius)) * gDamCrashGear;
    }

    RecordKeyframe(state, m, vertices, damage);
    m->vertexBuffer->Unlock();
    if (damage) m->damageBuffer->Unlock();
    return result;
}

void ClearDeformKeyframes(DeformState& state) {
    DeformKeyframe* k = state.first;
    while (k) {
        DeformKeyframe* next = k->next;
        FreeKeyframe(k);
        k = next;
    }
    state.first = state.last = state.current = nullptr;
}

void DropDeformKeyframesBefore(DeformState& state, float t) {
    // The oldest keyframe goes once its successor has taken over: with times 1, 3 and 5 and t = 4,
    // 1 is freed and 3 stays because 5 is not yet in force.
    while (state.first && state.first->next && state.first->next->time <= t) {
        DeformKeyframe* old = state.first;
        state.first = old->next;
        if (state.current == old) state.current = state.first;
        FreeKeyframe(old);
    }
    if (state.first) state.first->previous = nullptr;
}

void RestoreUndeformedMesh(DeformState& state, bool clearAll) {
    ModelRecord* m = ModelOf(state);
    if (m) {
        if (m->deformed && m->restPose) {
            float* vertices = LockVertices(m);
            if (!vertices) return;
            for (int32_t v = 0; v < m->vertexCount; ++v) {
                float* rec = vertices + static_cast<size_t>(v) * kVertexFloats;
                const RestPoseVertex& r = m->restPose[v];
                rec[0] = r.position.x, rec[1] = r.position.y, rec[2] = r.position.z;
                rec[3] = r.normal.x, rec[4] = r.normal.y, rec[5] = r.normal.z;
            }
            m->vertexBuffer->Unlock();
            m->deformed = 0;
        }
        m->damageAmount = 0.0f;
        if (m->damageBuffer) {
            float* damage = LockDamage(m);
            if (!damage) return;
            std::fill(damage, damage + m->vertexCount, 0.0f);
            m->damageBuffer->Unlock();
        }
        m->damagePass = 0;
        // This also brings back points hidden by PartStates.cpp, which uses the same flag; the
        // part states themselves are not touched.
        for (int32_t p = 0; p < m->pointCount && m->points; ++p) {
            SetPointPosition(m->points[p], m->points[p].position);
            m->points[p].flags &= static_cast<uint16_t>(~kPointHidden);
        }
    }
    if (clearAll) {
        ClearDeformKeyframes(state);
        return;
    }
    // The marker ends the reign of the last dented keyframe at this moment. A marker that is
    // already last says the same, so no second one is added.
    if (gRaceMode == 0 && state.last && state.last->vertices) {
        DeformKeyframe* marker = new (std::nothrow) DeformKeyframe();
        if (!marker) return;
        marker->time = gGameTime;
        marker->previous = state.last;
        state.last->next = marker;
        state.last = marker;
        state.current = marker;
    }
}

void ApplyDeformKeyframeAt(DeformState& state, float t) {
    // Each keyframe with vertices holds the whole mesh, so the newest one not later than t is
    // enough; finding none is treated as the undeformed mesh.
    DeformKeyframe* k = state.last;
    while (k && k->time > t) k = k->previous;
    if (k && k == state.current) return;
    state.current = k;
    if (!k || !k->vertices) {
        RestoreUndeformedMesh(state, false);
        // The restore may have appended a marker and made it current, so the choice made for t is
        // put back.
        state.current = k;
        return;
    }
    ModelRecord* m = ModelOf(state);
    if (!m) return;
    float* vertices = LockVertices(m);
    if (!vertices) return;
    for (int32_t v = 0; v < m->vertexCount; ++v)
        std::memcpy(vertices + static_cast<size_t>(v) * kVertexFloats, k->vertices + static_cast<size_t>(v) * kDeformVertexFloats,
                    6 * sizeof(float));
    m->vertexBuffer->Unlock();
    m->deformed = 1;
    if (m->damageBuffer) {
        float* damage = LockDamage(m);
        if (!damage) return;
        for (int32_t v = 0; v < m->vertexCount; ++v) damage[v] = k->vertices[static_cast<size_t>(v) * kDeformVertexFloats + 6];
        m->damageBuffer->Unlock();
        m->damagePass = 1;
    }
    if (k->points)
        for (int32_t p = 0; p < m->pointCount && m->points; ++p) {
            const uint8_t* in = k->points + static_cast<size_t>(p) * kDeformPointBytes;
            float pos[3];
            std::memcpy(pos, in, sizeof pos);
            SetPointPosition(m->points[p], {pos[0], pos[1], pos[2]});
            if (in[12]) m->points[p].flags &= static_cast<uint16_t>(~kPointHidden);
            else m->points[p].flags |= kPointHidden;
        }
}

void InitPartStateList(RigidBody* owner, PartStateList& list) {
    list.owner = owner;
    list.record = (list.model >= 0 && list.model < kMaxModels) ? gModels[list.model] : nullptr;
    const int32_t n = list.record ? list.record->nodeCount : 0;
    // A single node leaves nothing to move, as UpdatePartStates starts at node 1, and a count
    // larger than the arrays turns the feature off instead of running past them.
    list.nodeCount = (n >= 2 && n <= kMaxPartStateNodes) ? n : 0;
    list.startDelay = 2;
    for (int32_t i = 0; i < list.nodeCount; ++i) {
        list.poses[i] = NodePose{};
        list.states[i] = NodeState{};
        list.states[i].poseSwitch = list.record->nodes[i].fileValues[3];
    }
}

