// Wheels have no shapes: each wheel is a ray along its suspension, and the hit highest along the
// suspension becomes the wheel's one contact of the step. Probe rays only record world-mesh hits.
#include <cmath>

#include "physics/PhysicsWorld.h"

namespace {

// How far beyond the square of a ray's reach a triangle may end and still be tested in full (metres).
constexpr float kNearSlack = 0.25f;

struct WheelRay {
    Vec3 start;      // wheel centre at the top of its travel
    Vec3 direction;  // away from the body
    float reach;
};

inline WheelRay RayOf(const RigidBody* b, const BodyWheel& w) {
    return {b->position + RowMap(b->rotation, w.mount + w.suspensionDirection * w.maxTravel),
            -RowMap(b->rotation, w.suspensionDirection), w.maxTravel - w.minTravel + w.radius};
}

inline float TravelAt(const BodyWheel& w, float t) { return w.maxTravel - (t - w.radius); }

// The square across the ground round a ray's start that holds every point within its reach, widened
// by the slack.
struct GroundSquare {
    float xLo, xHi, zLo, zHi;
};
inline GroundSquare SquareRound(Vec3 start, float reach) {
    const float square = reach + kNearSlack;
    return {start.x - square, start.x + square, start.z - square, start.z + square};
}

}  // namespace

bool AddWheelContact(PhysicsWorld* world, RigidBody* body, RigidBody* other, Vec3 point, Vec3 normal, float travel,
                     uint32_t code, float u, float v, int32_t surfaceIndex) {
    const int32_t number = static_cast<int32_t>(code & 0xFFFF);
    if (number >= body->wheelCount) return false;
    BodyWheel& w = body->wheels[number];
    int32_t index = w.contactIndex;
    if (index >= world->contactCount) index = -1;
    if (index < 0) {
        if (!world->AddContact(code, body, other, point, normal, travel)) return false;
        index = world->contactCount - 1;
    } else if (w.travel > travel) {
        return false;
    }
    w.travel = travel;
    w.surfaceIndex = surfaceIndex;
    w.contactIndex = index;
    w.surfaceU = u;
    w.surfaceV = v;
    if (other && other->worldProxy) other = nullptr;
    Contact& c = world->contacts[index];
    c.bodyA = body;
    c.bodyB = other;
    c.normal = normal;
    c.point = point;
    c.depth = 0.0f;
    c.feature = code;
    return true;
}

bool CollideWheelsBall(PhysicsWorld* world, RigidBody* body, const ShapeCacheEntry& ball) {
    if (body->wheelCount <= 0) return false;
    const Vec3 c = ball.worldPosition;
    const float r = ball.radiusOrScale;
    bool any = false;
    for (int32_t i = 0; i < body->wheelCount; ++i) {
        const BodyWheel& w = body->wheels[i];
        if (w.detached) continue;
        const WheelRay ray = RayOf(body, w);
        const float L = Dot(c - ray.start, ray.direction);
        const float q = LengthSq(c - ray.start - ray.direction * L);
        if (q > r * r) continue;
        const float t = L - std::sqrt(r * r - q);
        if (t < -w.radius || t > ray.reach) continue;
        const Vec3 h = ray.start + ray.direction * t;
        const float len = Length(c - h);
        const Vec3 n = (c - h) * (1.0f / (len - 1e-8f < 0.0f ? 1.0f : len));
        any |= AddWheelContact(world, body, ball.body, h, n, TravelAt(w, t), 0x28000000u | static_cast<uint32_t>(i), 0,
                               0, -1);
    }
    return any;
}

bool CollideWheelsPlane(PhysicsWorld* world, RigidBody* body, const ShapeCacheEntry& plane) {
    if (body->wheelCount <= 0) return false;
    const Vec3 n = Mat3Row(plane.worldRotation, 1);
    bool any = false;
    for (int32_t i = 0; i < body->wheelCount; ++i) {
        const BodyWheel& w = body->wheels[i];
        if (w.detached) continue;
        const WheelRay ray = RayOf(body, w);
        const float k = Dot(n, ray.direction);
        if (k >= 0.0f) continue;
        const float e = Dot(n, ray.start - plane.worldPosition);
        if (e > ray.reach * -k) continue;
        const float t = e / -k;
        if (t < -w.radius) continue;
        any |= AddWheelContact(world, body, nullptr, ray.start + ray.direction * t, -n, TravelAt(w, t),
                               0x18000000u | static_cast<uint32_t>(i), 0, 0, -1);
    }
    return any;
}

bool CollideWheelsConvex(PhysicsWorld* world, RigidBody* body, const ShapeCacheEntry& hull) {
    if (body->wheelCount <= 0) return false;
    const Convex* cv = static_cast<const Convex*>(hull.shape);
    const float s = hull.radiusOrScale;
    bool any = false;
    for (int32_t i = 0; i < body->wheelCount; ++i) {
        const BodyWheel& w = body->wheels[i];
        if (w.detached) continue;
        const WheelRay ray = RayOf(body, w);
        const float reach = cv->radius * s + ray.reach + kContactMargin;
        if (LengthSq(ray.start - hull.worldPosition) > reach * reach) continue;
        const Vec3 S = RowMap(hull.inverseWorldRotation, ray.start - hull.worldPosition);
        const Vec3 d = RowMap(hull.inverseWorldRotation, ray.direction);
        float tIn = 0.0f, tOut = 0.0f;
        int32_t entry = -1;
        bool haveOut = false, miss = false;
        for (int32_t f = 0; f < cv->faceCount && !miss; ++f) {
            const ConvexFace& face = cv->faces[f];
            const float k = Dot(face.normal, d);
            const float e = Dot(face.normal, S - cv->vertices[face.corners[0].vertex] * s);
            if (std::fabs(k) < 0.00001f) {
                if (e >= 0.0f) miss = true;
                continue;
            }
            const float t = e / -k;
            if (k < 0.0f) {
                if (entry < 0 || t > tIn) {
                    tIn = t;
                    entry = f;
                }
            } else if (!haveOut || t < tOut) {
                tOut = t;
                haveOut = true;
            }
            // The entry only moves out and the exit only in: once the entry lies beyond the reach or
            // not before the exit, the remaining faces cannot make a hit.
            if (entry >= 0 && (tIn > ray.reach || (haveOut && !(tIn < tOut)))) miss = true;
        }
        if (miss || entry < 0 || (haveOut && !(tIn < tOut)) || tIn < -w.radius || tIn > ray.reach) continue;
        any |= AddWheelContact(world, body, hull.body, ray.start + ray.direction * tIn,
                               -RowMap(hull.worldRotation, cv->faces[entry].normal), TravelAt(w, tIn),
                               0x58000000u | static_cast<uint32_t>(i), 0, 0, -1);
    }
    return any;
}

bool TestTriangleNearPoint(Vec3 n, Vec3 a0, Vec3 a1, Vec3 a2, float r) {
    const float c = Dot(n, a0);
    if (std::fabs(c) > r) return false;
    const Vec3 p = n * c;
    const Vec3 v[3] = {a0, a1, a2};
    for (int e = 0; e < 3; ++e) {
        const Vec3 s = v[e], end = v[(e + 1) % 3], edge = end - s;
        if (Dot(p - s, Cross(edge, n)) <= 0.0f) continue;
        const float t = Dot(p - s, edge), ee = LengthSq(edge);
        const Vec3 q = (t >= 0.0f && t <= ee) ? s + edge * (ee > 0.0f ? t / ee : 0.0f) : (t < 0.0f ? s : end);
        return Length(q) <= r;
    }
    return true;
}

bool IntersectTriangleBarycentric(Vec3 d, Vec3 x, Vec3 v0, Vec3 v1, Vec3 v2, float& u, float& v) {
    const Vec3 e1 = v1 - v0, e2 = v2 - v0;
    const float du = Dot(e1, Cross(e2, d)), dv = Dot(e2, Cross(e1, d));
    if (du == 0.0f || dv == 0.0f) return false;
    u = Dot(x - v0, Cross(e2, d)) / du;
    v = Dot(x - v0, Cross(e1, d)) / dv;
    return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

namespace {

// Lists every gathered triangle.
int32_t NumberAll(const TriMesh* mesh, uint16_t* out) {
    for (int32_t t = 0; t < mesh->triangleCount; ++t) out[t] = static_cast<uint16_t>(t);
    return mesh->triangleCount > 0 ? mesh->triangleCount : 0;
}

// The gathered triangles whose extent meets the rectangle that holds the squares round every wheel's ray
// start (each widened by the reach and the slack), in their order: a triangle beside that rectangle is
// beside every wheel's square, which the per-wheel test would leave anyway. With a ray start that is not
// a number the rectangle says nothing and every triangle is listed. Returns the count.
int32_t TrianglesNearWheels(const RigidBody* body, const TriMesh* mesh, const WheelRay* rays, uint16_t* out) {
    float xLo = INFINITY, xHi = -INFINITY, zLo = INFINITY, zHi = -INFINITY;
    bool numbers = true;
    for (int32_t i = 0; i < body->wheelCount; ++i) {
        const BodyWheel& w = body->wheels[i];
        if (w.detached) continue;
        const WheelRay& ray = rays[i];
        const GroundSquare q = SquareRound(ray.start, ray.reach);
        numbers = numbers && q.xLo == q.xLo && q.xHi == q.xHi && q.zLo == q.zLo && q.zHi == q.zHi;
        xLo = std::fmin(xLo, q.xLo);
        xHi = std::fmax(xHi, q.xHi);
        zLo = std::fmin(zLo, q.zLo);
        zHi = std::fmax(zHi, q.zHi);
    }
    if (!numbers) return NumberAll(mesh, out);
    int32_t count = 0;
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        const TriMesh::GroundBounds& box = mesh->bounds[t];
        out[count] = static_cast<uint16_t>(t);
        count += ((box.x0 > xHi) | (box.x1 < xLo) | (box.z0 > zHi) | (box.z1 < zLo)) ? 0 : 1;
    }
    return count;
}

}  // namespace

bool CollideWheelsTriMesh(PhysicsWorld* world, RigidBody* body, const ShapeCacheEntry& meshEntry) {
    if (body->wheelCount <= 0 && body->probeCount <= 0) return false;
    const TriMesh* mesh = static_cast<const TriMesh*>(meshEntry.shape);
    bool any = false;
    static_assert(kTriMeshMaxTriangles <= 65536, "triangle numbers are listed in 16 bits");
    uint16_t near[kTriMeshMaxTriangles];
    // The rays of a body's wheels, worked out once (a body with more wheels than kept here makes its
    // rays again as it tests them).
    constexpr int32_t kKeptRays = 16;
    WheelRay rays[kKeptRays];
    const bool kept = body->wheelCount <= kKeptRays;
    for (int32_t i = 0; kept && i < body->wheelCount; ++i)
        if (!body->wheels[i].detached) rays[i] = RayOf(body, body->wheels[i]);
    const int32_t nearCount = !kept                  ? NumberAll(mesh, near)
                              : body->wheelCount > 0 ? TrianglesNearWheels(body, mesh, rays, near)
                                                     : 0;
    for (int32_t i = 0; i < body->wheelCount; ++i) {
        const BodyWheel& w = body->wheels[i];
        if (w.detached) continue;
        const WheelRay ray = kept ? rays[i] : RayOf(body, w);
        const auto [xLo, xHi, zLo, zHi] = SquareRound(ray.start, ray.reach);
        for (int32_t listed = 0; listed < nearCount; ++listed) {
            const int32_t t = near[listed];
            const MeshTriangle& tri = mesh->triangles[t];
            const Vec3 n = tri.normal;
            const float k = Dot(n, ray.direction);
            if (k >= 0.0f) continue;
            // A triangle whose extent misses the square round the ray's start by more than the rounding
            // slack has no point within the reach: the full test would leave it too. The gathering keeps
            // each triangle's extent (its corners are numbers there), which decides as the corners would.
            const TriMesh::GroundBounds& box = mesh->bounds[t];
            if (box.x0 > xHi || box.x1 < xLo || box.z0 > zHi || box.z1 < zLo) continue;
            const Vec3 v0 = mesh->corners[t][0], v1 = mesh->corners[t][1], v2 = mesh->corners[t][2];
            // Each test below only decides whether the triangle is left; the one that is dearest and
            // leaves the fewest (the nearness of the ray's start) comes last.
            const float e = Dot(n, ray.start - v0);
            if (e > ray.reach * -k) continue;
            const float at = e / -k;
            if (at < -w.radius) continue;
            const Vec3 h = ray.start + ray.direction * at;
            float u, v;
            if (!IntersectTriangleBarycentric(ray.direction, h, v0, v1, v2, u, v)) continue;
            if (!TestTriangleNearPoint(n, v0 - ray.start, v1 - ray.start, v2 - ray.start, ray.reach)) continue;
            const Vec3 normal = (tri.flags & 1) ? Vec3{0, -1, 0} : -n;
            any |= AddWheelContact(world, body, nullptr, h, normal, TravelAt(w, at),
                                   0x68000000u | static_cast<uint32_t>(i), u, v, tri.feature);
        }
    }
    for (int32_t p = 0; p < body->probeCount; ++p) {
        ProbePoint& probe = body->probes[p];
        const Vec3 S = body->position + RowMap(body->rotation, probe.origin);
        const Vec3 d = RowMap(body->rotation, probe.direction);
        const float reach = probe.length;
        float best = reach;
        const auto [xLo, xHi, zLo, zHi] = SquareRound(S, reach);
        for (int32_t t = 0; t < mesh->triangleCount; ++t) {
            const MeshTriangle& tri = mesh->triangles[t];
            const Vec3 n = tri.normal;
            const float k = Dot(n, d);
            if (k >= 0.0f) continue;
            // As for the wheels: a triangle beside the square round the probe's start is out of its reach.
            const TriMesh::GroundBounds& box = mesh->bounds[t];
            if (box.x0 > xHi || box.x1 < xLo || box.z0 > zHi || box.z1 < zLo) continue;
            const Vec3 v0 = mesh->corners[t][0], v1 = mesh->corners[t][1], v2 = mesh->corners[t][2];
            const float e = Dot(n, S - v0);
            if (e > reach * -k) continue;
            const float at = e / -k;
            if (at < 0.0f) continue;
            const Vec3 h = S + d * at;
            float u, v;
            if (!IntersectTriangleBarycentric(d, h, v0, v1, v2, u, v)) continue;
            if (!TestTriangleNearPoint(n, v0 - S, v1 - S, v2 - S, reach)) continue;
            if (!probe.hit) {
                probe.hitPoint = h;
                probe.hit = 1;
                best = at;
            } else if (at < best) {
                probe.hitPoint = h;
                best = at;
            }
        }
    }
    return any;
}
