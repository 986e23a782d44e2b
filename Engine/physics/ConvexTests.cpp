// Contact tests in which a convex hull takes part: against balls, planes, other hulls (separating
// axes with vertex and edge contacts, clipping as the fallback) and the gathered world triangles
// (clipped polygons merged into patches with one normal each). All work in fixed local buffers.
#include <algorithm>
#include <cmath>

#include "physics/PhysicsWorld.h"

namespace {

// Finds where a convex hull touches another shape and passes each point to the world's AddContact,
// with a normal from the first body towards the second and a depth that falls as the overlap
// grows. The tests turn down distant shapes with cheap bounds first, then do the exact work, often
// in a hull's own frame. Two hulls are compared along axes; the axis of least overlap gives normal
// and depth, and vertices and edges near it give the points. One shared clipper serves both the
// fallback for hull pairs and the mesh test. Vertices are stored unscaled, so each use multiplies
// them by radiusOrScale, which holds the radius when the entry is a ball. The last function
// answers yes or no and adds no contact.
constexpr float kProjectionMargin = 0.0025f;
// The square of a relative speed of 15, compared with a squared length so that no root is needed.
constexpr float kFastPairSpeedSq = 225.0f;
// A point up to 1 cm outside a face plane still counts as inside, which keeps resting vertices
// that rounding or a small gap puts just beyond the surface.
constexpr float kInsideTolerance = 0.01f;
constexpr float kClipSlack = 0.25f;  // metres beyond a hull's box that rounding can never reach
constexpr int32_t kMaxHullContacts = 32;
// The clip buffers are declared two points longer than their capacity, but ClipPolygon itself
// stops writing at the capacity.
constexpr int32_t kClipCapacity = 62;
constexpr int32_t kMeshClipCapacity = 14;
constexpr int32_t kMaxPatchPoints = 64;
constexpr int32_t kMaxPatches = 64;
constexpr float kBeyondSlack = 0.001f;  // metres beyond a face plane that clipping's rounding never makes up

struct Interval {
    float lo, hi;
};

// The cast is unchecked: the entry's shape must already be known to be a convex hull, never a
// ball, plane or mesh.
inline const Convex* HullOf(const ShapeCacheEntry& e) { return static_cast<const Convex*>(e.shape); }
// Rotation alone, with no translation or scale: for a position, subtract worldPosition first, as
// the callers do.
inline Vec3 Local(const ShapeCacheEntry& e, Vec3 v) { return RowMap(e.inverseWorldRotation, v); }
inline Vec3 World(const ShapeCacheEntry& e, Vec3 v) { return RowMap(e.worldRotation, v); }
inline Vec3 HullVertexWorld(const ShapeCacheEntry& e, int32_t i) {
    return e.worldPosition + World(e, HullOf(e)->vertices[i] * e.radiusOrScale);
}
// A vector shorter than 1e-8 comes back unscaled rather than divided by almost nothing, so the
// result can be zero and is not guaranteed to have unit length.
inline Vec3 UnitGuarded(Vec3 v) {
    const float len = Length(v);
    return v * (1.0f / (len < 1e-8f ? 1.0f : len));
}
// Intervals that just touch are not separated, since the gap must be above zero. For [0, 1] and
// [1.5, 2] the gap is 0.5, so they are.
inline bool Separated(Interval a, Interval b) { return std::fmax(a.lo - b.hi, b.lo - a.hi) > 0.0f; }

// Gives the hull's span along the world direction d, measured from the world origin and in units
// of d's length. The direction need not be unit, but the margin is added unscaled: with a d of
// length 2 it stands for half as many metres.
Interval ProjectHull(const ShapeCacheEntry& e, Vec3 d) {
    const Convex* c = HullOf(e);
    const float s = e.radiusOrScale;
    const float centre = Dot(e.worldPosition, d);
    if (c->box) {
        const Vec3 h = c->halfExtents;
        // A box needs no vertex walk: its reach along d is the sum of its half extents, each
        // weighted by how far its axis leans along d. With half extents (1, 0.5, 2), scale 1 and d
        // along the first axis, r is 1 plus the margin, 1.0025.
        const float r = (std::fabs(Dot(Mat3Row(e.worldRotation, 0), d)) * h.x +
                         std::fabs(Dot(Mat3Row(e.worldRotation, 1), d)) * h.y +
                         std::fabs(Dot(Mat3Row(e.worldRotation, 2), d)) * h.z) * s + kProjectionMargin;
        return {centre - r, centre + r};
    }
    // Turning the direction into the hull's frame once is cheaper than turning each vertex into
    // the world. A hull without vertices collapses to its centre, widened by the margin.
    const Vec3 l = Local(e, d);
    float lo = 0.0f, hi = 0.0f;
    for (int32_t i = 0; i < c->vertexCount; ++i) {
        const float v = Dot(c->vertices[i], l);
        if (i == 0 || v < lo) lo = v;
        if (i == 0 || v > hi) hi = v;
    }
    return {lo * s + centre - kProjectionMargin, hi * s + centre + kProjectionMargin};
}

// The same span as ProjectHull, but u is given in the hull's frame and the result is measured from
// the hull's origin, so callers must take their points relative to that origin too.
Interval ProjectHullLocal(const ShapeCacheEntry& e, Vec3 u) {
    const Convex* c = HullOf(e);
    const float s = e.radiusOrScale;
    if (c->box) {
        const Vec3 h = c->halfExtents;
        const float r = (std::fabs(u.x) * h.x + std::fabs(u.y) * h.y + std::fabs(u.z) * h.z) * s + kProjectionMargin;
        return {-r, r};
    }
    float lo = 0.0f, hi = 0.0f;
    for (int32_t i = 0; i < c->vertexCount; ++i) {
        const float v = Dot(c->vertices[i], u);
        if (i == 0 || v < lo) lo = v;
        if (i == 0 || v > hi) hi = v;
    }
    return {lo * s - kProjectionMargin, hi * s + kProjectionMargin};
}

// Picks the face whose outward normal points most against d; on a tie the lowest index wins. It
// returns 0 for a hull without faces, so the caller must have checked faceCount before indexing
// with the result.
int32_t FindMostOpposedFace(const ShapeCacheEntry& e, Vec3 d) {
    const Convex* c = HullOf(e);
    const Vec3 l = Local(e, d);
    int32_t best = 0;
    float bestDot = 0.0f;
    for (int32_t f = 0; f < c->faceCount; ++f) {
        const float v = Dot(c->faces[f].normal, l);
        if (f == 0 || v < bestDot) {
            best = f;
            bestDot = v;
        }
    }
    return best;
}

// Tests p against each face plane, with the face's first corner as a point on the plane. This
// relies on outward unit normals and a convex shape; a hull without faces would contain every
// point.
bool IsPointInHull(const ShapeCacheEntry& e, Vec3 p) {
    const Convex* c = HullOf(e);
    const Vec3 l = Local(e, p - e.worldPosition);
    for (int32_t f = 0; f < c->faceCount; ++f) {
        const ConvexFace& face = c->faces[f];
        if (Dot(face.normal, l - c->vertices[face.corners[0].vertex] * e.radiusOrScale) > kInsideTolerance)
            return false;
    }
    return true;
}

// Treats both edges as endless lines and returns the midpoint of the shortest link between them.
// Nothing here checks that this point lies within the edges' ends, so the caller has to test it
// against both hulls. It fails for nearly parallel edges and for edges whose common perpendicular
// is not close to u, which must be unit length.
bool EdgeEdgeContactPoint(Vec3 a0, Vec3 a1, Vec3 b0, Vec3 b1, Vec3 u, Vec3& out) {
    const Vec3 ea = a1 - a0, eb = b1 - b0;
    const Vec3 c = Cross(ea, eb);
    const float cc = LengthSq(c);
    if (cc < 1e-8f) return false;
    const Vec3 ch = c * (1.0f / std::sqrt(cc));
    // A cosine of 0.99 is about 8 degrees. A pair of edges that crosses at another slant does not
    // belong to the contact axis u.
    if (std::fabs(Dot(ch, u)) < 0.99f) return false;
    // m is the normal of the plane that holds a's edge and the common perpendicular. Where b's
    // line crosses that plane is its nearest point to a's line, and t below is the distance to it
    // from b0.
    const Vec3 m = UnitGuarded(Cross(ea, ch));
    const Vec3 ebh = UnitGuarded(eb);
    const Vec3 d = b0 - a0;
    const float denom = Dot(m, ebh);
    if (denom == 0.0f) return false;
    const float t = -Dot(m, d) / denom;
    const Vec3 x = b0 + ebh * t;
    // Dot(d, ch) is the signed gap between the lines, so half of it leads from b's line to the
    // middle.
    out = x - ch * (0.5f * Dot(d, ch));
    return true;
}

// cut is 0 for a corner of the starting polygon and 1 for a point made where an edge crossed a
// clipping plane. The hull pair fallback averages just the cut points; the mesh test ignores the
// mark.
struct ClipPoint {
    Vec3 p;
    uint8_t cut;
};

// One clipping pass against a plane through `origin` with `normal`, keeping the side at or below it.
// Returns the output count; stops once the output holds `capacity` points.
int32_t ClipPolygon(const ClipPoint* in, int32_t count, ClipPoint* out, int32_t capacity, Vec3 origin, Vec3 normal) {
    int32_t n = 0;
    if (count <= 0) return 0;
    // Starting from the last point makes the closing edge the first one handled, so the polygon
    // needs no repeated end point.
    ClipPoint prev = in[count - 1];
    float dPrev = Dot(prev.p - origin, normal);
    for (int32_t i = 0; i < count && n < capacity; ++i) {
        const ClipPoint cur = in[i];
        const float dCur = Dot(cur.p - origin, normal);
        if (std::fmin(dPrev, dCur) <= 0.0f) {
            // Each point is written when it is the start of an edge, which writes it once and
            // keeps the order round the polygon.
            if (dPrev <= 0.0f) out[n++] = prev;
            // The product must be strictly negative, so a point lying exactly on the plane is not
            // written a second time as a crossing. With dPrev = -1 and dCur = 3 the factor is -1 /
            // 4, and the new point lies a quarter of the way from prev to cur.
            if (dPrev * dCur < 0.0f && n < capacity)
                out[n++] = ClipPoint{prev.p - (cur.p - prev.p) * (dPrev / (dCur - dPrev)), 1};
        }
        prev = cur;
        dPrev = dCur;
    }
    return n;
}

// Clips the polygon by every face plane of the hull in turn (local frame of the hull); the result is
// in `poly` and its count is returned (0 when a pass left fewer than three points).
int32_t ClipByHull(const Convex* hull, float s, ClipPoint* poly, ClipPoint* scratch, int32_t count, int32_t capacity) {
    // The passes go back and forth between the two arrays; the result is copied into `poly` once.
    ClipPoint* in = poly;
    ClipPoint* out = scratch;
    for (int32_t f = 0; f < hull->faceCount; ++f) {
        const ConvexFace& face = hull->faces[f];
        count = ClipPolygon(in, count, out, capacity, hull->vertices[face.corners[0].vertex] * s, face.normal);
        std::swap(in, out);
        // Fewer than three points enclose no area. The contents of poly are then of no use, as the
        // passes have written over both arrays.
        if (count < 3) return 0;
        // A full buffer ends the clipping here, with the remaining faces not applied.
        if (count >= capacity) break;
    }
    // After an odd number of passes the result sits in scratch.
    if (in != poly) std::copy(in, in + count, poly);
    return count;
}

// Whether the polygon's points all lie beyond one of the hull's first `faces` face planes by more than
// the slack, trying face `hint` first (set to the face found). The points that clipping by the faces in
// turn makes lie within the polygon up to rounding, so clipping by such a face leaves nothing, provided the
// clipping reaches that face: a polygon that starts with `count` points gains at most one a pass, so the
// passes up to capacity - count - 1 always run.
bool BeyondAFacePlane(const Convex* hull, float s, const ClipPoint* poly, int32_t count, int32_t faces, int32_t& hint) {
    if (faces > hull->faceCount) faces = hull->faceCount;
    if (faces <= 0) return false;
    // A hint outside the range, as when the face count differs, falls back to face 0. The loop
    // then wraps round, so each face is tried once whatever the start.
    int32_t f = hint >= 0 && hint < faces ? hint : 0;
    for (int32_t tried = 0; tried < faces; ++tried, f = f + 1 == faces ? 0 : f + 1) {
        const ConvexFace& face = hull->faces[f];
        const Vec3 origin = hull->vertices[face.corners[0].vertex] * s;
        bool beyond = true;
        for (int32_t i = 0; i < count && beyond; ++i) beyond = Dot(poly[i].p - origin, face.normal) > kBeyondSlack;
        if (beyond) {
            hint = f;
            return true;
        }
    }
    return false;
}

// Whether a box hull lies wholly on one side of the triangle's span along the direction u (the
// triangle's normal) by more than the slack. A box's corners are its half extents either way about its
// origin, and its face planes enclose no more than its corners (a box turned inside out encloses
// nothing), so clipping the triangle by them would leave nothing.
bool BoxBesidePlane(const Convex* hull, float s, const ClipPoint* poly, Vec3 u) {
    // Reads exactly the first three points, so poly must still hold the unclipped triangle in the
    // hull's frame.
    const float d0 = Dot(poly[0].p, u), d1 = Dot(poly[1].p, u), d2 = Dot(poly[2].p, u);
    const float lo = std::fmin(std::fmin(d0, d1), d2), hi = std::fmax(std::fmax(d0, d1), d2);
    // The box spans -r to r along u. For a triangle lying at -1 along its normal and r = 0.5, -0.5
    // is above -0.999, so the box is wholly on the upper side.
    const Vec3 h = hull->halfExtents;
    const float r =
        (std::fabs(u.x) * std::fabs(h.x) + std::fabs(u.y) * std::fabs(h.y) + std::fabs(u.z) * std::fabs(h.z)) *
        std::fabs(s);
    // Comparisons with a value that is not a number are false: nothing is left then.
    return -r > hi + kBeyondSlack || r < lo - kBeyondSlack;
}

}  // namespace

// Works out the ball centre's offset from the nearest point of the box in the box's frame. Both
// shapes are first compared as spheres, then the offset's length decides.
bool CollideBoxBall(PhysicsWorld* w, const ShapeCacheEntry& box, const ShapeCacheEntry& ball) {
    const Convex* c = HullOf(box);
    const float r = ball.radiusOrScale;
    const Vec3 pb = ball.worldPosition, pa = box.worldPosition;
    const float reach = c->radius * box.radiusOrScale + r + kContactMargin;
    if (LengthSq(pb - pa) > reach * reach) return false;
    const Vec3 l = Local(box, pb - pa);
    const Vec3 h = c->halfExtents * box.radiusOrScale;
    // Gives how far a coordinate lies beyond the box's side, with its sign, and 0 between the
    // sides. For half 1, 1.3 gives 0.3, -1.3 gives -0.3 and 0.4 gives 0.
    auto outside = [](float v, float half) { return v < -half ? v + half : (v > half ? v - half : 0.0f); };
    const Vec3 e{outside(l.x, h.x), outside(l.y, h.y), outside(l.z, h.z)};
    const float dist = Length(e);
    if (dist > r + kContactMargin) return false;
    Vec3 point, normal;
    float depth;
    if (dist > 0.0f) {
        // The point is put midway between the box's surface and the ball's nearest surface point.
        // With r = 0.5 and dist = 0.4 it lies 0.45 back from the ball's centre.
        const Vec3 wv = World(box, e * (0.5f * (r + dist) / dist));
        point = pb - wv;
        normal = UnitGuarded(wv);
        depth = dist - r - kContactMargin;
    } else {
        // With the centre inside the box there is no offset to give a direction, so the line
        // between the two centres is used, with a fixed depth of one radius. Centres that coincide
        // give a zero normal.
        normal = UnitGuarded(pb - pa);
        point = pa + (pb - pa) * 0.5f;
        depth = -r;
    }
    return w->AddContact(0x23000000u, box.body, ball.body, point, normal, depth);
}

// Finds the face plane farthest below the ball's centre, then decides whether the nearest feature
// is that face, one of its edges or one of its corners. Boxes take the shorter path above.
bool CollideConvexBall(PhysicsWorld* w, const ShapeCacheEntry& hull, const ShapeCacheEntry& ball) {
    const Convex* cv = HullOf(hull);
    if (cv->box) return CollideBoxBall(w, hull, ball);
    const float s = hull.radiusOrScale;
    const float R = ball.radiusOrScale + kContactMargin;
    const float reach = cv->radius * s + R;
    if (LengthSq(ball.worldPosition - hull.worldPosition) > reach * reach || cv->faceCount <= 0) return false;
    const Vec3 c = Local(hull, ball.worldPosition - hull.worldPosition);
    int32_t best = -1;
    float bestU = 0.0f, bestL = 0.0f;
    for (int32_t f = 0; f < cv->faceCount; ++f) {
        const ConvexFace& face = cv->faces[f];
        const float l = Dot(face.normal, c - cv->vertices[face.corners[0].vertex] * s);
        // The centre lies more than R beyond this plane, so the plane itself separates the two and
        // no other face matters.
        if (l > R) return false;
        const float u = R - l;
        // The least overlap belongs to the plane with the greatest signed distance. With R = 0.5
        // and distances 0.2 and -1, the overlaps are 0.3 and 1.5, and the first face is kept.
        if (best < 0 || u < bestU) {
            best = f;
            bestU = u;
            bestL = l;
        }
    }
    const ConvexFace& face = cv->faces[best];
    const Vec3 n = face.normal;
    // q is the ball's centre dropped onto the chosen plane. The face contact set from it stands
    // unless an edge or corner below replaces it.
    const Vec3 q = c - n * bestL;
    Vec3 point = q, normal = n;
    float depth = bestL - R;
    // Holds one entry for each corner of the face, so cornerCount must not exceed
    // kConvexMaxCorners.
    int32_t marks[kConvexMaxCorners];
    bool anyOutside = false, decided = false;
    for (int32_t k = 0; k < face.cornerCount && !decided; ++k) {
        const Vec3 A = cv->vertices[face.corners[k].previousVertex] * s;
        const Vec3 B = cv->vertices[face.corners[k].vertex] * s;
        const Vec3 e = B - A;
        // Cross(e, n) points out of the face when its corners run anticlockwise seen from outside.
        // A result at or below zero means q is on the inner side of this edge.
        if (Dot(q - A, Cross(e, n)) <= 0.0f) {
            marks[k] = -1;
            continue;
        }
        anyOutside = true;
        const float el = Length(e);
        // t is the distance along the edge in metres, not a fraction. An edge of no length gets -1
        // and so marks its previous vertex.
        const float t = el > 0.0f ? Dot(q - A, e) / el : -1.0f;
        if (t >= 0.0f && t <= el) {
            const Vec3 Q = A + e * (t / el);
            const float dist = Length(c - Q);
            if (dist > R) return false;
            point = Q;
            normal = (c - Q) * (1.0f / (dist < 1e-8f ? 1.0f : dist));
            depth = dist - R;
            decided = true;
        } else {
            // q lies past one end of this edge, so the end it passed is remembered. A corner is
            // the nearest feature just when both edges meeting there mark it.
            marks[k] = t < 0.0f ? face.corners[k].previousVertex : face.corners[k].vertex;
        }
    }
    if (!decided && anyOutside) {
        const int32_t m = face.cornerCount;
        // Compares each edge's mark with that of the edge before it, wrapping round at 0. If no
        // two neighbours agree, the face contact is kept.
        for (int32_t k = 0; k < m; ++k) {
            const int32_t before = marks[(k + m - 1) % m];
            if (marks[k] < 0 || marks[k] != before) continue;
            const Vec3 Q = cv->vertices[marks[k]] * s;
            const float dist = Length(c - Q);
            if (dist > R) return false;
            point = Q;
            normal = (c - Q) * (1.0f / (dist < 1e-8f ? 1.0f : dist));
            depth = dist - R;
            break;
        }
    }
    return w->AddContact(0x25000000u, hull.body, ball.body, hull.worldPosition + World(hull, point),
                         World(hull, normal), depth);
}

// The plane's normal is the second row of its rotation, and everything below it counts as solid. A
// deeply sunk hull therefore gets a contact for each of its vertices under the plane, not just the
// lowest.
bool CollideConvexPlane(PhysicsWorld* w, const ShapeCacheEntry& hull, const ShapeCacheEntry& plane) {
    const Convex* cv = HullOf(hull);
    const Vec3 n = Mat3Row(plane.worldRotation, 1);
    const Vec3 q = plane.worldPosition;
    if (Dot(hull.worldPosition - q, n) > cv->radius * hull.radiusOrScale || cv->vertexCount <= 0) return false;
    bool any = false;
    for (int32_t i = 0; i < cv->vertexCount; ++i) {
        const Vec3 v = HullVertexWorld(hull, i);
        const float d = Dot(v - q, n);
        if (d > kContactMargin) continue;
        // The vertex index in the low bits gives each vertex its own number. The point is halfway
        // between vertex and plane: at d = -0.1 it is moved up by 0.05. The null body stands for
        // the plane's side.
        w->AddContact(0x15000000u | static_cast<uint32_t>(i), hull.body, nullptr, v - n * (d * 0.5f), -n,
                      d - kContactMargin);
        any = true;
    }
    return any;
}

// Gives at most one contact for the pair: each face of a is clipped by b, and the mean of the
// points cut on the way is the contact point. It needs no separating axis, so it serves fast pairs
// and those for which no vertex or edge point was found.
bool CollideConvexByClipping(PhysicsWorld* w, const ShapeCacheEntry& a, const ShapeCacheEntry& b) {
    const Convex* ca = HullOf(a);
    const Convex* cb = HullOf(b);
    ClipPoint poly[kClipCapacity + 2], scratch[kClipCapacity + 2];
    Vec3 sum{0, 0, 0};
    int32_t k = 0;
    for (int32_t f = 0; f < ca->faceCount; ++f) {
        const ConvexFace& face = ca->faces[f];
        int32_t count = 0;
        for (int32_t c = 0; c < face.cornerCount && c < kClipCapacity; ++c) {
            const Vec3 world = HullVertexWorld(a, face.corners[c].vertex);
            poly[count++] = ClipPoint{Local(b, world - b.worldPosition), 0};
        }
        count = ClipByHull(cb, b.radiusOrScale, poly, scratch, count, kClipCapacity);
        for (int32_t i = 0; i < count; ++i) {
            // Corners of a that survive uncut are left out, so the mean follows the line where the
            // surfaces cross. If no face was cut, there is no contact.
            if (!poly[i].cut) continue;
            sum += poly[i].p;
            ++k;
        }
    }
    if (k == 0) return false;
    const Vec3 point = b.worldPosition + World(b, sum * (1.0f / static_cast<float>(k)));
    Vec3 n;
    // With two bodies the normal joins their centres of mass, which may differ from the shapes'
    // positions when a body has several shapes or an offset centre.
    if (b.body && a.body)
        n = (b.body->position + b.body->worldCentreOfMassOffset) - (a.body->position + a.body->worldCentreOfMassOffset);
    else
        n = b.worldPosition - a.worldPosition;
    n = UnitGuarded(n);
    const Interval range = ProjectHullLocal(b, Local(b, n));
    // Measures how far the point lies beyond b's near side along n. If b starts at -1.0025 and the
    // point is at -0.8, the depth is -0.2025 less the contact margin.
    const float depth = range.lo - Dot(point - b.worldPosition, n) - kContactMargin;
    w->AddContact(0x55000000u, a.body, b.body, point, n, depth);
    return true;
}

// Takes b before a, while contacts and normal run from a to b. The separating axis search must
// finish before any contact is added, because the last axis can still show the hulls to be apart.
bool CollideConvexConvex(PhysicsWorld* w, const ShapeCacheEntry& b, const ShapeCacheEntry& a) {
    const Convex* ca = HullOf(a);
    const Convex* cb = HullOf(b);
    if (ca->faceCount <= 0 || cb->faceCount <= 0) return false;
    const Vec3 D = b.worldPosition - a.worldPosition;
    const float reach = ca->radius * a.radiusOrScale + cb->radius * b.radiusOrScale + kContactMargin;
    if (LengthSq(D) > reach * reach) return false;
    // The line between the centres is tried first because it often separates hulls that are apart,
    // which spares the full search. It does not compete for the least overlap.
    if (Separated(ProjectHull(a, D), ProjectHull(b, D))) return false;
    const RigidBody* ba = a.body;
    const RigidBody* bb = b.body;
    // Two bodies closing or parting faster than 15 skip the axis search. Pairs with a world proxy
    // or without a body keep the full test at any speed.
    if (ba && bb && LengthSq(bb->linearVelocity - ba->linearVelocity) > kFastPairSpeedSq && !ba->worldProxy &&
        !bb->worldProxy)
        return CollideConvexByClipping(w, a, b);

    bool found = false;
    float bestO = 0.0f;
    Vec3 bestAxis{0, 0, 0};
    // Returns false as soon as an axis separates the hulls, which ends the whole test. A nearly
    // zero axis, such as the cross product of parallel edges, says nothing and is passed over with
    // true.
    auto testAxis = [&](Vec3 axis) -> bool {
        const float ll = LengthSq(axis);
        if (ll < 1e-12f) return true;
        const Interval ia = ProjectHull(a, axis), ib = ProjectHull(b, axis);
        if (Separated(ia, ib)) return false;
        // Dividing by the axis length makes overlaps of unequal axes comparable. For unit half
        // widths with centres 1.9 apart on a unit axis, the widened intervals overlap by 0.105.
        const float o = std::fmin(ia.hi - ib.lo, ib.hi - ia.lo) / std::sqrt(ll);
        // The strict comparison keeps the earlier axis on a tie. Face axes are tried before edge
        // crosses, so an equal edge cross never replaces a face axis.
        if (!found || o < bestO) {
            found = true;
            bestO = o;
            bestAxis = axis;
        }
        return true;
    };
    // Two boxes need 15 axes: three face directions of each and the nine crosses of their edges.
    // Other hulls use their stored list, with the face axes first and the edge axes from
    // faceAxisCount on.
    if (ca->box && cb->box) {
        for (int i = 0; i < 3; ++i)
            if (!testAxis(Mat3Row(a.worldRotation, i))) return false;
        for (int i = 0; i < 3; ++i)
            if (!testAxis(Mat3Row(b.worldRotation, i))) return false;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                if (!testAxis(Cross(Mat3Row(a.worldRotation, i), Mat3Row(b.worldRotation, j)))) return false;
    } else {
        for (int32_t i = 0; i < ca->faceAxisCount; ++i)
            if (!testAxis(World(a, ca->axes[i]))) return false;
        for (int32_t i = 0; i < cb->faceAxisCount; ++i)
            if (!testAxis(World(b, cb->axes[i]))) return false;
        for (int32_t j = 0; j < cb->edgeAxisCount; ++j) {
            const Vec3 eb = World(b, cb->axes[cb->faceAxisCount + j]);
            for (int32_t i = 0; i < ca->edgeAxisCount; ++i)
                if (!testAxis(Cross(World(a, ca->axes[ca->faceAxisCount + i]), eb))) return false;
        }
    }
    if (!found) return false;
    const Vec3 u = bestAxis * (1.0f / Length(bestAxis));
    // An axis has no direction of its own, so it is turned to point from a to b. The one depth
    // from the axis search is shared by all the points listed below.
    const Vec3 n = Dot(D, u) < 0.0f ? -u : u;
    const float depth = -bestO;

    Vec3 listed[kMaxHullContacts];
    int32_t count = 0;
    // Distances are compared squared, so points closer than 0.1 mm count as the same. upTo limits
    // the search to the first points in the list.
    auto near = [&](Vec3 p, int32_t upTo) {
        for (int32_t i = 0; i < upTo; ++i)
            if (LengthSq(listed[i] - p) < 0.0001f * 0.0001f) return true;
        return false;
    };
    // The face most opposed to -n is a's face towards b, and the one most opposed to n is b's face
    // towards a. Just these two faces supply vertices and edges.
    const ConvexFace& fa = ca->faces[FindMostOpposedFace(a, -n)];
    const ConvexFace& fb = cb->faces[FindMostOpposedFace(b, n)];
    for (int32_t k = 0; k < fa.cornerCount; ++k) {
        const int32_t v = fa.corners[k].vertex;
        const Vec3 p = HullVertexWorld(a, v);
        if (!IsPointInHull(b, p) || near(p, count)) continue;
        listed[count++] = p;
        w->AddContact(0x5500FF00u | static_cast<uint32_t>(v), a.body, b.body, p, n, depth);
        // The list is full at this count, so the function must return before another point is
        // written to it.
        if (count == kMaxHullContacts) return true;
    }
    for (int32_t k = 0; k < fb.cornerCount; ++k) {
        const int32_t v = fb.corners[k].vertex;
        const Vec3 p = HullVertexWorld(b, v);
        if (!IsPointInHull(a, p) || near(p, count)) continue;
        listed[count++] = p;
        w->AddContact(0x5500FF00u | static_cast<uint32_t>(v), a.body, b.body, p, n, depth);
        if (count == kMaxHullContacts) return true;
    }
    // Edge points are compared with the vertex points alone, not with each other, so the count is
    // fixed here before the edge loop raises it.
    const int32_t vertexPoints = count;
    // The ends of b's face edges, placed in the world once for all of a's edges.
    Vec3 bEnds[kConvexMaxCorners][2];
    for (int32_t j = 0; j < fb.cornerCount && j < kConvexMaxCorners; ++j) {
        const int16_t* eb = cb->edges[fb.corners[j].edge];
        bEnds[j][0] = HullVertexWorld(b, eb[0]);
        bEnds[j][1] = HullVertexWorld(b, eb[1]);
    }
    for (int32_t i = 0; i < fa.cornerCount; ++i) {
        const int16_t* ea = ca->edges[fa.corners[i].edge];
        const Vec3 a0 = HullVertexWorld(a, ea[0]), a1 = HullVertexWorld(a, ea[1]);
        for (int32_t j = 0; j < fb.cornerCount && j < kConvexMaxCorners; ++j) {
            const int16_t* eb = cb->edges[fb.corners[j].edge];
            Vec3 m;
            if (!EdgeEdgeContactPoint(a0, a1, bEnds[j][0], bEnds[j][1], u, m)) continue;
            if (near(m, vertexPoints) || !IsPointInHull(a, m) || !IsPointInHull(b, m)) continue;
            listed[count++] = m;
            // Packs the four end vertices in three bits each, which keeps the fields apart for
            // indices below 8. Edge 1-3 against edge 4-5 gives 1 + 24 + 256 + 2560, or 0xB19.
            const uint32_t code = static_cast<uint32_t>(ea[0]) | (static_cast<uint32_t>(ea[1]) << 3) |
                                  (static_cast<uint32_t>(eb[0]) << 6) | (static_cast<uint32_t>(eb[1]) << 9);
            w->AddContact(0x55000000u | code, a.body, b.body, m, n, depth);
            if (count == kMaxHullContacts) return true;
        }
    }
    if (count > 0) return true;
    // The index is noted before clipping so that the new contact can be found afterwards. It is
    // changed only if the list grew by exactly one.
    const int32_t at = w->contactCount;
    const bool added = CollideConvexByClipping(w, a, b);
    if (added && w->contactCount == at + 1) {
        Contact& c = w->contacts[at];
        // When a is not a dynamic body of its own, the normal is written reversed. The axis
        // search's normal and depth replace the clipper's estimates, with the depth held between
        // -1 and 0.
        const bool swapped = !(a.body && !a.body->worldProxy && a.body->motionType == kMotionDynamic);
        c.normal = swapped ? -n : n;
        c.depth = depth < -1.0f ? -1.0f : (depth > 0.0f ? 0.0f : depth);
    }
    return added;
}

// Clips each triangle by the hull and keeps the resulting points in the hull's frame. Polygons
// that share a point join one patch, so a flat area of many triangles pushes along one normal
// instead of several. Contacts are added after the last triangle, once the patches are final.
bool CollideConvexTriMesh(PhysicsWorld* w, const ShapeCacheEntry& hull, const ShapeCacheEntry& meshEntry) {
    const Convex* cv = HullOf(hull);
    const TriMesh* mesh = static_cast<const TriMesh*>(meshEntry.shape);
    const float s = hull.radiusOrScale;
    // Points are chained into their patch by index, with -1 as the end, so two patches can be
    // joined without moving points.
    struct PatchPoint {
        Vec3 q;
        int32_t patch;
        int32_t next;
    };
    struct Patch {
        Vec3 normalSum;
        int32_t first;
        int32_t last;
    };
    PatchPoint points[kMaxPatchPoints];
    Patch patches[kMaxPatches];
    int32_t pointCount = 0, patchCount = 0;
    ClipPoint poly[kMeshClipCapacity + 2], scratch[kMeshClipCapacity + 2];
    const Vec3 up = Local(hull, Vec3{0, 1, 0});
    // The hull's box in its own frame, widened by the rounding slack: a triangle wholly beyond one of its
    // sides has no point in the hull, and clipping it by the hull's faces would leave nothing.
    Vec3 boxLo{0, 0, 0}, boxHi{0, 0, 0};
    // A box's corners are its half extents either way, so at a scale above zero its least and greatest
    // corner are the scaled half extents themselves (the same numbers the corner walk finds).
    const bool halves = cv->box && s > 0.0f && std::isfinite(s) && cv->vertexCount == 8;
    if (halves) {
        const Vec3 h = cv->halfExtents;
        boxHi = Vec3{std::fabs(h.x) * s, std::fabs(h.y) * s, std::fabs(h.z) * s};
        boxLo = -boxHi;
    }
    for (int32_t i = 0; !halves && i < cv->vertexCount; ++i) {
        const Vec3 v = cv->vertices[i] * s;
        boxLo = i == 0 ? v : Vec3{std::min(boxLo.x, v.x), std::min(boxLo.y, v.y), std::min(boxLo.z, v.z)};
        boxHi = i == 0 ? v : Vec3{std::max(boxHi.x, v.x), std::max(boxHi.y, v.y), std::max(boxHi.z, v.z)};
    }
    boxLo = boxLo - Vec3{kClipSlack, kClipSlack, kClipSlack};
    boxHi = boxHi + Vec3{kClipSlack, kClipSlack, kClipSlack};
    // Without vertices the box is just the slack round the origin and must not be used to turn
    // triangles down.
    const bool boxKnown = cv->vertexCount > 0;
    int32_t beyondFace = 0;
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        // Once either array is full the remaining triangles are skipped, and the contacts come
        // from what has been gathered.
        if (pointCount >= kMaxPatchPoints || patchCount >= kMaxPatches) break;
        const MeshTriangle& tri = mesh->triangles[t];
        for (int e = 0; e < 3; ++e)
            poly[e] = ClipPoint{Local(hull, mesh->corners[t][e] - hull.worldPosition), 0};
        if (boxKnown) {
            const Vec3 &a = poly[0].p, &b = poly[1].p, &c = poly[2].p;
            if ((a.x > boxHi.x && b.x > boxHi.x && c.x > boxHi.x) || (a.x < boxLo.x && b.x < boxLo.x && c.x < boxLo.x) ||
                (a.y > boxHi.y && b.y > boxHi.y && c.y > boxHi.y) || (a.y < boxLo.y && b.y < boxLo.y && c.y < boxLo.y) ||
                (a.z > boxHi.z && b.z > boxHi.z && c.z > boxHi.z) || (a.z < boxLo.z && b.z < boxLo.z && c.z < boxLo.z))
                continue;
        }
        // Most triangles near a hull lie wholly beside it along their own normal (the road under a
        // box's floor) or wholly beyond one of its faces, mostly the same face as for the triangle
        // before: clipping would leave nothing of them.
        const Vec3 nl = Local(hull, tri.normal);
        if (cv->box && BoxBesidePlane(cv, s, poly, nl)) continue;
        // Capacity 14 less the triangle's 3 points gives 11 faces. After ten passes there are at
        // most 13 points, so the eleventh face is still reached.
        if (BeyondAFacePlane(cv, s, poly, 3, kMeshClipCapacity - 3, beyondFace)) continue;
        // A positive value means the hull's origin lies behind the triangle's plane. Such
        // triangles weigh 0.9 in the patch normal and those seen from the front 1.1.
        const float g = Dot(poly[0].p, nl) > 0.0f ? 0.9f : 1.1f;
        const int32_t count = ClipByHull(cv, s, poly, scratch, 3, kMeshClipCapacity);
        if (count < 3) continue;
        Vec3 area{0, 0, 0};
        // Sums a fan of triangles from the first point. Its length is twice the polygon's area,
        // which does no harm as the sum serves as a weight: a 1 by 1 square gives 2.
        for (int32_t k = 1; k + 1 < count; ++k) area += Cross(poly[k].p - poly[0].p, poly[k + 1].p - poly[0].p);
        const int32_t self = patchCount++;
        // Weighting by area keeps slivers from tilting the patch normal. With the lowest flag bit
        // set, world up takes the place of the triangle's normal, without the factor g.
        patches[self] = Patch{((tri.flags & 1) ? up : nl * g) * Length(area), -1, -1};
        // Each patch is listed once, and self is added last, so the list never needs more than
        // kMaxPatches entries.
        int32_t merge[kMaxPatches];
        int32_t mergeCount = 0;
        for (int32_t k = 0; k < count; ++k) {
            int32_t close = -1;
            // This is a squared distance, so points within 1 cm are taken as one. The point is not
            // stored again; its patch is noted for merging instead.
            for (int32_t i = 0; i < pointCount && close < 0; ++i)
                if (LengthSq(points[i].q - poly[k].p) < 0.0001f) close = i;
            if (close >= 0) {
                const int32_t other = points[close].patch;
                bool listedAlready = other == self;
                for (int32_t m = 0; m < mergeCount && !listedAlready; ++m) listedAlready = merge[m] == other;
                if (!listedAlready) merge[mergeCount++] = other;
                continue;
            }
            // With no room left the point is dropped, but the loop goes on because later points
            // may still link this polygon to an older patch.
            if (pointCount >= kMaxPatchPoints) continue;
            points[pointCount] = PatchPoint{poly[k].p, self, -1};
            if (patches[self].last >= 0)
                points[patches[self].last].next = pointCount;
            else
                patches[self].first = pointCount;
            patches[self].last = pointCount;
            ++pointCount;
        }
        // With self at the end, merge[0] is an older patch whenever one was touched, and that one
        // takes in the others.
        merge[mergeCount++] = self;
        if (mergeCount > 1) {
            Patch& into = patches[merge[0]];
            for (int32_t m = 1; m < mergeCount; ++m) {
                Patch& from = patches[merge[m]];
                into.normalSum += from.normalSum;
                // The points are relabelled before the source list is cleared, as the walk starts
                // from its first index. A stale label would send later triangles to an emptied
                // patch.
                for (int32_t p = from.first; p >= 0; p = points[p].next) points[p].patch = merge[0];
                // A patch can be empty here when all its points matched stored ones. Its normal
                // has still been added above.
                if (from.first >= 0) {
                    if (into.last >= 0)
                        points[into.last].next = from.first;
                    else
                        into.first = from.first;
                    into.last = from.last;
                }
                from.first = from.last = -1;
            }
        }
    }
    for (int32_t p = 0; p < patchCount; ++p) {
        const Patch& patch = patches[p];
        if (patch.first < 0) continue;
        const Vec3 np = UnitGuarded(patch.normalSum);
        Vec3 sum{0, 0, 0};
        for (int32_t i = patch.first; i >= 0; i = points[i].next) sum += points[i].q;
        // The patch is passed over when its points lie clearly on the side its normal points to,
        // within about 75 degrees, as happens when most of the hull is behind the surface.
        if (Dot(UnitGuarded(sum), np) > 0.25f) continue;
        // The depth runs from the hull's lowest reach along the normal to each point. With lo =
        // -0.5025 and a point at -0.4 it is -0.1025.
        const float lo = ProjectHullLocal(hull, np).lo;
        const Vec3 normal = -World(hull, np);
        for (int32_t i = patch.first; i >= 0; i = points[i].next)
            w->AddContact(0x65000000u, hull.body, nullptr, hull.worldPosition + World(hull, points[i].q), normal,
                          lo - Dot(points[i].q, np));
    }
    // True says that some triangle left points in the hull, even if the check above then passed
    // over their patches.
    return pointCount > 0;
}

// Tests each convex shape of one body against each of the other by separating axes, and returns at
// the first pair that no axis separates. Shapes of other types are ignored.
bool TestBodiesConvexOverlap(const RigidBody* x, const RigidBody* y) {
    // Builds the world placement from the body as it stands now instead of reading a cached entry.
    // Just the fields that the projections and rotations use are filled; the rest, such as body,
    // stay zero.
    auto entryOf = [](const RigidBody* body, const CollBase* shape) {
        ShapeCacheEntry e{};
        Mat3Multiply(body->rotation, shape->rotation, e.worldRotation);
        Mat3Transpose(e.worldRotation, e.inverseWorldRotation);
        e.worldPosition = body->position + RowMap(body->rotation, shape->position * body->scale);
        // The entry's pointer is not const, but the hull is only read through it here.
        e.shape = const_cast<CollBase*>(shape);
        e.radiusOrScale = body->scale;
        return e;
    };
    auto separated = [](const ShapeCacheEntry& p, const ShapeCacheEntry& q, Vec3 axis) {
        const Interval a = ProjectHull(p, axis), b = ProjectHull(q, axis);
        return std::fmin(a.hi - b.lo, b.hi - a.lo) < 0.0f;
    };
    for (const CollBase* ys = y->shapes; ys; ys = ys->next) {
        if (ys->type != kShapeConvex) continue;
        const ShapeCacheEntry ey = entryOf(y, ys);
        const Convex* cy = HullOf(ey);
        for (const CollBase* xs = x->shapes; xs; xs = xs->next) {
            if (xs->type != kShapeConvex) continue;
            const ShapeCacheEntry ex = entryOf(x, xs);
            const Convex* cx = HullOf(ex);
            const Vec3 d = ex.worldPosition - ey.worldPosition;
            const float reach = cx->radius * x->scale + cy->radius * y->scale + kContactMargin;
            if (LengthSq(d) > reach * reach || separated(ex, ey, d)) continue;
            bool apart = false;
            // Once one axis separates the pair, the flag turns the remaining calls into no-ops,
            // and the nested edge loops also stop on it.
            auto test = [&](Vec3 axis) {
                if (!apart && LengthSq(axis) >= 1e-12f && separated(ex, ey, axis)) apart = true;
            };
            for (int32_t i = 0; i < cy->faceAxisCount; ++i) test(World(ey, cy->axes[i]));
            for (int32_t i = 0; i < cx->faceAxisCount; ++i) test(World(ex, cx->axes[i]));
            for (int32_t i = 0; i < cx->edgeAxisCount && !apart; ++i)
                for (int32_t j = 0; j < cy->edgeAxisCount && !apart; ++j)
                    test(Cross(World(ex, cx->axes[cx->faceAxisCount + i]), World(ey, cy->axes[cy->faceAxisCount + j])));
            if (!apart) return true;
        }
    }
    return false;
}
