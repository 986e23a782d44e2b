/*
 * Changes body velocities directly, outside the solver: water lifts and brakes a body hull vertex
 * by hull vertex, and fast flight turns it toward its path. ApplyWaterForces reads and rewrites
 * the level and splash clock its caller keeps, and emits particles through SpawnSplash.
 * ApplyAlignTorque takes its strength from the speed and from AlignFade. Separately,
 * FindLastFreePoint walks a line and asks PointTouchesWorldMesh about each candidate. Levels and
 * mesh points are ten times larger than body positions, so every crossing between the two needs a
 * conversion.
 */
#include "physics/PhysicsStep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/GameLoop.h"
#include "core/Random.h"
#include "physics/CollShapes.h"
#include "physics/PhysicsWorld.h"
#include "core/ReplayState.h"
#include "physics/TerrainMesh.h"

namespace {

constexpr float kHeavyBody = 500.0f;
constexpr float kNearSurface = 0.3f;
constexpr float kAlignSpeedSq = 100.0f;
constexpr float kAlignFullSpeedSq = 400.0f;
constexpr float kPi = 3.1415927f;
constexpr float kAlignFadeStart = 0.7853982f;  // 45 degrees
constexpr float kAlignLimit = 1.0471976f;      // 60 degrees
constexpr float kMeshReach = 10.0f;            // file units

// One spray particle and two drops where the body breaks the water surface at level (file units).
void SpawnSplash(const RigidBody& b, float level, float) {
    if (!gWaterParticleSink) return;
    const Vec3 v = b.linearVelocity;
    // The sideways scatter grows with the root of the vertical speed: at 9 units per second s is
    // 3.
    const float s = std::sqrt(std::fabs(v.y));
    const float x = b.position.x * 10.0f + RandomFloat() - 0.5f;
    const float z = b.position.z * 10.0f + RandomFloat() - 0.5f;
    WaterParticle spray{x, level, z, v.x + (2.0f * RandomFloat() - 1.0f) * s, 0.0f,
                        v.z + (2.0f * RandomFloat() - 1.0f) * s, RandomFloat() * 0.5f + 0.25f, false};
    gWaterParticleSink(spray);
    for (int32_t i = 0; i < 2; ++i) {
        WaterParticle drop{};
        drop.x = b.position.x * 10.0f + RandomFloat() - 0.5f;
        drop.y = level;
        drop.z = b.position.z * 10.0f + RandomFloat() - 0.5f;
        drop.vx = (RandomFloat() * 0.8f + 0.2f) * v.x + (2.0f * RandomFloat() - 1.0f) * s;
        drop.vy = RandomFloat() * 4.0f + 2.0f;
        drop.vz = (RandomFloat() * 0.8f + 0.2f) * v.z + (2.0f * RandomFloat() - 1.0f) * s;
        drop.life = (RandomFloat() + 1.0f) * 0.5f;
        drop.drop = true;
        gWaterParticleSink(drop);
    }
}

// The total over all convex shapes sets the share of the mass that one vertex stands for.
int32_t CountHullVertices(const RigidBody& b) {
    int32_t n = 0;
    for (const CollBase* s = b.shapes; s; s = s->next)
        if (s->type == kShapeConvex) n += static_cast<const Convex*>(s)->vertexCount;
    return n;
}

// Whether the triangle (vertices relative to the point) comes within the reach of the point.
bool TriangleWithinReach(const Vec3& n, const Vec3 a[3]) {
    // The point is the origin here, so with a unit normal c is its signed distance to the plane
    // and t the foot of the perpendicular.
    const float c = Dot(n, a[0]);
    if (std::fabs(c) > kMeshReach) return false;
    const Vec3 t = n * c;
    for (int e = 0; e < 3; ++e) {
        const Vec3 s = a[e], end = a[(e + 1) % 3], edge = end - s;
        // For corners running counter-clockwise about n, edge x n points outward, so a foot on the
        // inner side passes on to the next edge.
        if (Dot(t - s, Cross(edge, n)) <= 1e-5f) continue;
        const float along = Dot(t - s, edge), ee = LengthSq(edge);
        // The foot is projected onto the edge and held between its ends; the first edge with the
        // foot outside settles the answer.
        const Vec3 q = along < 0.0f ? s : (along > ee ? end : s + edge * (along / ee));
        return Length(q) <= kMeshReach;
    }
    return true;
}

}  // namespace

void (*gWaterParticleSink)(const WaterParticle& particle) = nullptr;

bool ApplyWaterForces(RigidBody* body, float& level, float& splash, float dt) {
    // A sleeping or disabled body leaves with its level and splash clock unchanged, unlike an
    // active one found out of the water below.
    if (!body || !body->enabled || body->sleepState >= kAsleep || !(level > kWaterLevelNone)) return false;
    RigidBody& b = *body;
    const int32_t n = CountHullVertices(b);
    int32_t submerged = 0, nearSurface = 0;
    if (n > 0 && b.mass > 0.0f) {
        float K = b.mass * dt / static_cast<float>(n);
        if (b.mass >= kHeavyBody) K *= 1.3333334f;
        // With gravity 12, a still body fully under gains (12 + 2) x 1.333 = 18.7 per second
        // upward if heavy, but 12 - 1 = 11 at mass 250, so light bodies are lifted less.
        const float lift = b.mass >= kHeavyBody ? 2.0f : -(1.5f - b.mass * 0.002f);
        const float surface = level * 0.1f - b.position.y;
        for (const CollBase* s = b.shapes; s; s = s->next) {
            if (s->type != kShapeConvex) continue;
            const Convex& c = *static_cast<const Convex*>(s);
            // Skips a whole shape whose bounding sphere lies above the surface.
            if (!(surface > RowMap(b.rotation, c.position).y - c.radius)) continue;
            const int32_t count = std::clamp<int32_t>(c.vertexCount, 0, kConvexMaxVertices);
            for (int32_t k = 0; k < count; ++k) {
                const Vec3 o = RowMap(b.rotation, RowMap(c.rotation, c.vertices[k]) + c.position);
                if (!(surface > o.y)) continue;
                // The share rises with depth and is full from 0.5 engine units down, so a vertex
                // crossing the surface causes no jolt.
                const float u = std::min((surface - o.y) * 2.0f, 1.0f) * K;
                const Vec3 r = o - b.worldCentreOfMassOffset;
                // The cross product is in this order because angular velocity has the opposite
                // sense here. Each vertex sees the velocity already changed by those before it.
                const Vec3 vp = b.linearVelocity + Cross(r, b.angularVelocity);
                const float dist = Length(o);
                // Drag depends on the vertex's distance from the body's position: none up to 0.2,
                // rising to 1 at 2.2, then slowly on, 1.02 at 3.2.
                float J = dist > 2.2f ? (dist - 2.2f) * 0.02f + 1.0f : (dist > 0.2f ? dist * 0.5f - 0.1f : 0.0f);
                J *= -1.5f;
                const Vec3 I = Vec3{J * vp.x, gPhysicsGravity + J * vp.y + lift, J * vp.z} * u;
                b.linearVelocity += I * b.inverseMass;
                b.angularVelocity += RowMap(b.worldInverseInertia, Cross(I, r));
                ++submerged;
                if (o.y > surface - kNearSurface) ++nearSurface;
            }
        }
    }
    // Clearing the level ends the water state, so the owner has to set it again before the next
    // call can do anything.
    if (submerged == 0) {
        level = kWaterLevelNone;
        splash = 0.0f;
        return false;
    }
    if (submerged < n || nearSurface > 0) {
        const float speed = Length(b.linearVelocity);
        // L is the time between splashes: mass 1000 at speed 10 gives about 0.01 s. Splashing
        // needs L below 0.05, which is mass x speed above about 2000.
        const float L = std::max(1.0f / (speed * b.mass * 0.01f + 0.001f), 0.001f);
        // The clock is held to at most one step behind, so a long dry spell does not release a
        // burst of overdue splashes.
        splash = std::min(std::max(splash, gGameTime - dt), gGameTime + L);
        if (L < 0.05f && speed > 4.0f) {
            while (gGameTime > splash) {
                SpawnSplash(b, level, speed);
                splash += L;
            }
        }
    }
    return true;
}

float AlignFade(float angle) {
    if (angle > kAlignLimit) return 0.0f;
    // The slope is one over 15 degrees in radians, so 52.5 degrees gives 0.5 and both ends join
    // without a jump.
    if (angle > kAlignFadeStart) return 1.0f - (angle - kAlignFadeStart) * 3.8197186f;
    return 1.0f;
}

void ApplyAlignTorque(RigidBody& b) {
    const Vec3 v = b.linearVelocity;
    const float vv = LengthSq(v);
    if (!(vv > kAlignSpeedSq)) return;
    const float speed = std::sqrt(vv);
    // The strength grows from 0 at speed 10 to 1 at speed 20; speed 15 gives 0.5.
    float k = vv < kAlignFullSpeedSq ? (speed - 10.0f) * 0.1f : 1.0f;

    // The flight frame: forward along the velocity, up as close to the world's as it allows.
    const Vec3 d = v * (1.0f / speed);
    Vec3 up = Vec3{0, 1, 0} - d * d.y;
    // In nearly vertical flight the world's up has no usable part across d, so the body's side
    // axis supplies it, or its own up axis if that fails too.
    if (LengthSq(up) < 0.001f) up = Cross(d, Mat3Row(b.rotation, 0));
    if (LengthSq(up) < 0.001f) up = Mat3Row(b.rotation, 1);
    Vec3 x = Cross(up, d);
    x = x * (1.0f / Length(x));
    Vec3 y = Cross(d, x);
    y = y * (1.0f / Length(y));

    // Rotation from the body's frame to the flight frame, both with the axes as columns.
    Mat3 target;
    for (int r = 0; r < 3; ++r) {
        target(r, 0) = (&x.x)[r];
        target(r, 1) = (&y.x)[r];
        target(r, 2) = (&d.x)[r];
    }
    Mat3 rel;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rel(r, c) = target(r, 0) * b.rotation(0, c) + target(r, 1) * b.rotation(1, c) + target(r, 2) * b.rotation(2, c);
    // Rounding can push the cosine slightly past 1, where acos would give NaN.
    const double cosAngle = std::clamp((static_cast<double>(rel(0, 0)) + rel(1, 1) + rel(2, 2) - 1.0) * 0.5, -1.0, 1.0);
    const float angle = static_cast<float>(std::acos(cosAngle));
    const float fade = AlignFade(angle);
    if (fade <= 0.0f) return;
    k *= fade;

    Vec3 wT{};
    if (angle > 1e-4f) {
        Vec3 axis{rel(2, 1) - rel(1, 2), rel(0, 2) - rel(2, 0), rel(1, 0) - rel(0, 1)};
        const float len = Length(axis);
        // A half turn has no defined axis here; turn about the body's side axis.
        axis = len > 1e-6f ? axis * (1.0f / len) : Mat3Row(b.rotation, 0);
        // The physics counts angular velocity with the opposite sense of the turn it makes.
        wT = axis * (-2.0f * angle);
    }
    Vec3 delta = wT - b.angularVelocity;
    // The spin may change by at most pi radians per second for each second of frame time, before k
    // scales it down.
    const float limit = kPi * gFrameTime;
    const float dl = LengthSq(delta);
    if (dl > limit * limit) delta = delta * (limit / std::sqrt(dl));
    b.angularVelocity += delta * k;
}

bool PointTouchesWorldMesh(const Vec3& p) {
    return WalkCollisionTriangles(p.x, p.z, kMeshReach, [&p](const TerrainCellRef& sc, int32_t number) {
        const uint16_t* idx = gTerrainIndices + static_cast<size_t>(number) * 3;
        Vec3 a[3];
        for (int e = 0; e < 3; ++e) {
            // A triangle with a vertex that cannot be fetched counts as not touching.
            if (!GetTerrainVertex(sc.vertexGroup, idx[e], a[e])) return false;
            a[e] -= p;
        }
        return TriangleWithinReach(gTerrainNormals[number], a);
    });
}

Vec3& FindLastFreePoint(const Vec3& target, const Vec3& start, Vec3& out) {
    // The start is returned untested if the first step is blocked. With 35 units to go, points at
    // 10, 20 and 30 are tried and the last 5 are left out. out must not be the same object as
    // target, which is read after this write.
    out = start;
    float g = Length(target - start);
    if (!(g > kMeshReach)) return out;
    const Vec3 step = (target - start) * (kMeshReach / g);
    while (g > kMeshReach) {
        const Vec3 candidate = out + step;
        if (PointTouchesWorldMesh(candidate)) break;
        out = candidate;
        g -= kMeshReach;
    }
    return out;
}
