/*
 * Builds collision shapes and works out their volume, inertia, radii and bounds. Shapes are linked
 * into chains through next, and a shape owns both its successors and its child chains.
 * BuildConvexHull turns points and face lists into a hull with shared edges, distinct axes and
 * drawing data, and MakeBoxShape uses it before putting exact box values on top.
 * ComputeShapeChainMass then folds a whole chain into its head, whose volume and inertia from then
 * on stand for the chain. The mass queries scale these stored unit-density values by size and
 * density.
 */
#include "physics/CollShapes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

// A vector shorter than 1e-8 is returned as it is instead of being divided by its length, so a
// zero vector stays zero and does not become NaN.
Vec3 NormalizeGuarded(Vec3 v) {
    float len = Length(v);
    if (len < 1e-8f) len = 1.0f;
    return v * (1.0f / len);
}

Mat3 Mat3Zero() { return Mat3{{0, 0, 0, 0, 0, 0, 0, 0, 0}}; }

// Truncation toward zero that stays defined for values no int32 can hold (points come from files).
int32_t TruncateToInt32(float v) {
    // NaN is the one value that differs from itself.
    if (!(v == v)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, so this test catches the first value that no
    // longer fits.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

void DeleteChain(CollBase* head) {
    // Iterative so that a long chain read from a file cannot exhaust the stack.
    while (head) {
        CollBase* after = head->next;
        // The destructor deletes whatever next still holds. Without cutting the link first,
        // deleting one shape would recurse through the rest of the chain.
        head->next = nullptr;
        delete head;
        head = after;
    }
}

// The box corners in bit order: bit 0 x, bit 1 y, bit 2 z; a set bit is the plus side.
void WriteBoxCorners(Vec3 h, Vec3* corners) {
    for (int i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
}

// Solid box about its centre at density 1, with h the half extents: each diagonal entry is volume
// times the sum of the two other squared edge lengths, divided by 12. For h = (1, 1, 1) the volume
// is 8 and each entry (4 + 4) * 8 / 12, about 5.33.
void SetBoxMass(Convex* c, Vec3 h) {
    const float v = 8.0f * h.x * h.y * h.z;
    const float sx = (2 * h.x) * (2 * h.x), sy = (2 * h.y) * (2 * h.y), sz = (2 * h.z) * (2 * h.z);
    c->volume = v;
    c->inertiaFactors = Mat3Zero();
    c->inertiaFactors(0, 0) = (sy + sz) * v * 0.083333336f;
    c->inertiaFactors(1, 1) = (sx + sz) * v * 0.083333336f;
    c->inertiaFactors(2, 2) = (sx + sy) * v * 0.083333336f;
    // volume and inertiaFactors are the shape's own again. Left set, the flag would make
    // ComputeShapeChainMass replace them with the older saved values.
    c->chainSummed = 0;
}

// Axis a is appended unless one of list[from, count) is parallel or anti-parallel to it.
bool AxisKnown(const Vec3* list, int32_t from, int32_t count, Vec3 a) {
    for (int32_t i = from; i < count; ++i) {
        const float d = Dot(list[i], a);
        // For unit vectors 0.9998 corresponds to an angle of about 1.15 degrees, so nearly
        // parallel directions count as one axis.
        if (d > 0.9998f || d < -0.9998f) return true;
    }
    return false;
}

// Setting the counts to 0 is enough to make the hull empty; the arrays keep their old contents,
// and volume and inertia are not touched.
void ClearHull(Convex* c) {
    c->faceCount = 0;
    c->vertexCount = 0;
    c->edgeCount = 0;
    c->faceAxisCount = 0;
    c->edgeAxisCount = 0;
    c->triangleCount = 0;
    c->radius = 0.0f;
    c->box = 0;
}

}  // namespace

// ---- CollBase -------------------------------------------------------------------------------------

CollBase::CollBase()
    : rotation(Mat3Identity()), inertiaFactors(Mat3Identity()), ownInertiaFactors(Mat3Identity()) {}

CollBase::~CollBase() {
    // The chain behind this shape is owned by it. DeleteThis and delete on a head therefore
    // release the successors too.
    DeleteChain(next);
    next = nullptr;
    if (children) {
        // children is an array of chain heads ended by a null pointer.
        for (CollBase** c = children; *c; ++c) DeleteChain(*c);
        delete[] children;
    }
    // Released with free, so the name has to come from malloc or a relative of it, not from new.
    std::free(name);
}

// With false only the destructor runs: what the shape owns is released, while the storage of the
// object itself stays with the caller.
void CollBase::DeleteThis(bool freeMemory) {
    if (freeMemory)
        delete this;
    else
        this->~CollBase();
}

// Default for shapes that bring no mass of their own: mass 0 with an identity inertia, whatever
// the arguments.
void CollBase::GetMassProperties(Mat3& inertia, float& mass, float, float, float) const {
    inertia = Mat3Identity();
    mass = 0.0f;
}

float CollBase::GetRadius(float scale) const { return scale; }

// ---- Ball and Plane -------------------------------------------------------------------------------

Ball::Ball() {
    type = kShapeBall;
    volume = kUnitBallVolume;
}

// Solid ball, 2/5 * m * r * r on the diagonal. Radius and scale enter here as one product, so
// radius 0.5 at scale 2 gives the same result as radius 1 at scale 1.
void Ball::GetMassProperties(Mat3& inertia, float& mass, float scale, float density,
                             float inertiaFactor) const {
    const float r = radius * scale;
    mass = r * r * r * density * kUnitBallVolume;
    const float d = mass * r * r * inertiaFactor * 0.4f;
    inertia = Mat3Zero();
    inertia(0, 0) = inertia(1, 1) = inertia(2, 2) = d;
}

float Ball::GetRadius(float scale) const { return radius * scale; }

Plane::Plane() { type = kShapePlane; }

// ---- Convex ---------------------------------------------------------------------------------------

Convex::Convex() {
    type = kShapeConvex;
    // A new Convex starts as a complete box hull with these full edge lengths, not as an empty
    // one.
    MakeBoxShape({0.75f, 0.5f, 2.5f}, this);
}

Convex::~Convex() {
    delete[] drawVertices;
    delete[] drawIndices;
}

void Convex::GetMassProperties(Mat3& inertia, float& mass, float scale, float density,
                               float inertiaFactor) const {
    // Volume grows with the third power of the scale and inertia with the fifth: at scale 2 and
    // density 1 the mass is 8 times the volume and the diagonal 32 times the stored factors.
    const float s3rho = scale * scale * scale * density;
    mass = volume * s3rho;
    inertia = inertiaFactors;
    const float k = s3rho * scale * scale * inertiaFactor;
    inertia(0, 0) *= k;
    inertia(1, 1) *= k;
    inertia(2, 2) *= k;
}

float Convex::GetRadius(float scale) const { return radius * scale; }

void Convex::SetBoxFromCorners(const Vec3& a, const Vec3& b) {
    // Resizes an existing box only. Faces, edges and axes are the same for a box of any size, so
    // rewriting the corners in their usual bit order is enough to keep them valid.
    if (box != 1) return;
    // a is the corner with the larger coordinates; swapped corners would give negative half
    // extents.
    const Vec3 h = (a - b) * 0.5f;
    WriteBoxCorners(h, vertices);
    radius = Length(h);
    halfExtents = h;
    SetBoxMass(this, h);
    const Vec3 mid = (a + b) * 0.5f;
    centre = mid;
    chainCentre = mid;
    position = mid;
    loadedPosition = mid;
}

void MakeBoxShape(const Vec3& size, Convex* c) {
    // Each row is a corner count followed by corner numbers from WriteBoxCorners, in the order
    // that makes the normal point outwards. For -x, corner 0 minus corner 2 points to -y and
    // corner 4 minus corner 0 to +z, and their cross product is -x.
    static const int16_t kFaces[] = {
        4, 0, 4, 6, 2,  // -x
        4, 1, 3, 7, 5,  // +x
        4, 0, 1, 5, 4,  // -y
        4, 2, 6, 7, 3,  // +y
        4, 0, 2, 3, 1,  // -z
        4, 4, 5, 7, 6,  // +z
    };
    const Vec3 h = size * 0.5f;
    Vec3 corners[8];
    WriteBoxCorners(h, corners);
    BuildConvexHull(c, 8, corners, kFaces, 6, false, 1.0f, static_cast<int32_t>(sizeof(kFaces) / 2));
    // These have to follow the build, which clears box and, with computeMass false, stores volume
    // 1 and an identity inertia.
    c->halfExtents = h;
    c->box = 1;
    SetBoxMass(c, h);
}

// Builds a hull from n points scaled by k and f faces, each given as a corner count and its point
// numbers. The old hull and drawing data are dropped first, so refused input returns false and
// leaves a hull with no faces, vertices or edges.
bool BuildConvexHull(Convex* c, int32_t n, const Vec3* p, const int16_t* indexList, int32_t f,
                     bool computeMass, float k, int32_t indexListLength) {
    delete[] c->drawVertices;
    delete[] c->drawIndices;
    c->drawVertices = nullptr;
    c->drawIndices = nullptr;
    ClearHull(c);
    c->chainSummed = 0;
    if (n < 0 || n > kConvexMaxVertices || f < 0 || f > kConvexMaxFaces || (n > 0 && !p) ||
        (f > 0 && !indexList))
        return false;

    // Faces first, so that a bad index list is refused before anything is kept.
    int32_t at = 0;
    for (int32_t i = 0; i < f; ++i) {
        if (at >= indexListLength) return false;
        const int32_t m = indexList[at++];
        // Comparing with the entries that remain keeps a corner count larger than the list from
        // reading past its end.
        if (m < 3 || m > kConvexMaxCorners || m > indexListLength - at) return false;
        ConvexFace& face = c->faces[i];
        face.cornerCount = m;
        for (int32_t j = 0; j < m; ++j) {
            const int16_t v = indexList[at++];
            if (v < 0 || v >= n) return false;
            // The edge number is filled in as -1 until the edges are collected below.
            face.corners[j] = {-1, v, -1, v};
        }
    }

    c->vertexCount = n;
    c->faceCount = f;
    float radius = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        c->vertices[i] = p[i] * k;
        radius = std::fmax(radius, Length(c->vertices[i]));
    }
    c->radius = radius;

    const Vec3* v = c->vertices;
    int32_t triangles = 0;
    for (int32_t i = 0; i < f; ++i) {
        ConvexFace& face = c->faces[i];
        const int32_t m = face.cornerCount;
        const Vec3 a = v[face.corners[0].vertex], last = v[face.corners[m - 1].vertex],
                   b = v[face.corners[1].vertex];
        // Taken at corner 0 from its two neighbours, so those three corners must not lie on a line
        // if the normal is to have unit length.
        face.normal = NormalizeGuarded(Cross(a - last, b - a));
        triangles += m - 2;
        for (int32_t j = 0; j < m; ++j) {
            // Edge j runs from the previous corner to corner j and wraps at the start: with m = 4,
            // j = 0 begins at corner 3. Overwriting corners[j] below keeps its vertex, so the next
            // step still reads the right start.
            const int16_t from = face.corners[(j + m - 1) % m].vertex;
            const int16_t to = face.corners[j].vertex;
            // The neighbouring face walks a shared edge the other way round.
            int32_t e = 0;
            while (e < c->edgeCount && !(c->edges[e][0] == to && c->edges[e][1] == from)) ++e;
            // No reversed twin is stored yet, so this is a new edge. In a box the 24 face sides
            // meet in pairs and leave 12 edges.
            if (e == c->edgeCount) {
                if (c->edgeCount == kConvexMaxEdges) {
                    ClearHull(c);
                    return false;
                }
                c->edges[e][0] = from;
                c->edges[e][1] = to;
                ++c->edgeCount;
            }
            face.corners[j] = {static_cast<int16_t>(e), to, from, to};
        }
    }

    // Parallel and opposite normals share one axis, so the 6 faces of a box give 3 axes.
    for (int32_t i = 0; i < f; ++i) {
        if (AxisKnown(c->axes, 0, c->faceAxisCount, c->faces[i].normal)) continue;
        c->axes[c->faceAxisCount++] = c->faces[i].normal;
    }
    for (int32_t e = 0; e < c->edgeCount; ++e) {
        const Vec3 dir = NormalizeGuarded(v[c->edges[e][1]] - v[c->edges[e][0]]);
        const int32_t count = c->faceAxisCount + c->edgeAxisCount;
        // Edge directions are compared with each other only, not with the face axes before them. A
        // box therefore stores 3 face axes followed by 3 edge axes, even though they are parallel.
        if (AxisKnown(c->axes, c->faceAxisCount, count, dir)) continue;
        if (count == kConvexMaxAxes) {
            ClearHull(c);
            return false;
        }
        c->axes[count] = dir;
        ++c->edgeAxisCount;
    }

    if (computeMass) {
        float volume = 0.0f;
        Vec3 centreSum{0, 0, 0};
        Mat3 factors = Mat3Zero();
        for (int32_t i = 0; i < f; ++i) {
            const ConvexFace& face = c->faces[i];
            const Vec3 a = v[face.corners[0].vertex];
            for (int32_t j = 1; j + 1 < face.cornerCount; ++j) {
                const Vec3 b = v[face.corners[j].vertex], d = v[face.corners[j + 1].vertex];
                // Signed volume of the tetrahedron from the origin to this triangle. Parts outside
                // the hull are counted once with each sign and cancel, so the origin need not lie
                // inside. For the three unit vectors the result is 1/6 with the centroid at (0.25,
                // 0.25, 0.25).
                const float tet = Dot(a, Cross(b, d)) / 6.0f;
                volume += tet;
                const Vec3 mid = (a + b + d) * 0.25f;
                centreSum += mid * tet;
                // The second moments are approximated from the tetrahedron's point (a+b+c)/4.
                const float w = tet * 1.414f;
                factors(0, 0) += (mid.y * mid.y + mid.z * mid.z) * w;
                factors(1, 1) += (mid.x * mid.x + mid.z * mid.z) * w;
                factors(2, 2) += (mid.x * mid.x + mid.y * mid.y) * w;
            }
        }
        // A flat or empty hull has no centre of its own; the origin is used instead of dividing by 0.
        c->centre = volume != 0.0f ? centreSum * (1.0f / volume) : Vec3{0, 0, 0};
        // Faces wound the other way make the sum negative. The centre is not affected, since the
        // sign cancels in its division.
        c->volume = std::fabs(volume);
        c->inertiaFactors = factors;
    } else {
        c->volume = 1.0f;
        c->inertiaFactors = Mat3Identity();
        c->centre = {0, 0, 0};
    }
    c->chainCentre = c->centre;

    c->triangleCount = triangles;
    c->drawVertices = new ConvexDrawVertex[n > 0 ? n : 1];
    for (int32_t i = 0; i < n; ++i) {
        // Uses the unscaled points. The conversion to unsigned comes before the shifts so that
        // negative values are shifted with defined results.
        const uint32_t tx = static_cast<uint32_t>(TruncateToInt32((p[i].x + 1.0f) * 127.0f));
        const uint32_t ty = static_cast<uint32_t>(TruncateToInt32((p[i].y + 1.0f) * 127.0f));
        const uint32_t tz = static_cast<uint32_t>(TruncateToInt32((p[i].z + 1.0f) * 127.0f));
        c->drawVertices[i] = {c->vertices[i].x, c->vertices[i].y, c->vertices[i].z,
                              (((tx << 8) | ty) << 8 | tz) & 0x7F7F7Fu};
    }
    // Each face is split into a fan around its corner 0, m - 2 triangles for m corners, which
    // matches the count taken above. A box needs 12 triangles and 36 indices.
    c->drawIndices = new int16_t[3 * (triangles > 0 ? triangles : 1)];
    int16_t* out = c->drawIndices;
    for (int32_t i = 0; i < f; ++i) {
        const ConvexFace& face = c->faces[i];
        for (int32_t j = 1; j + 1 < face.cornerCount; ++j) {
            *out++ = face.corners[0].vertex;
            *out++ = face.corners[j].vertex;
            *out++ = face.corners[j + 1].vertex;
        }
    }
    return true;
}

// ---- TriMesh --------------------------------------------------------------------------------------

TriMesh::TriMesh() {
    type = kShapeTriMesh;
    for (RigidBody& b : proxyBodies) RigidBody::Reset(&b);
}

TriMesh::~TriMesh() {
    // The proxy bodies belong to the mesh, and so do the shape caches they have gathered.
    for (RigidBody& b : proxyBodies) RigidBody::FreeShapeCache(&b);
}

// ---- chain helpers --------------------------------------------------------------------------------

void GetShapeChainBounds(const CollBase* chain, Vec3& outMin, Vec3& outMax) {
    // A null chain leaves both outputs unchanged.
    if (!chain) return;
    // The limits start inverted so that the first point replaces them. Shapes other than balls and
    // convexes add nothing; a chain made up of those alone returns the inverted limits.
    Vec3 lo{10000, 10000, 10000}, hi{-10000, -10000, -10000};
    auto widen = [&](Vec3 q) {
        lo = {std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z)};
        hi = {std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z)};
    };
    for (const CollBase* s = chain; s; s = s->next) {
        if (s->type == kShapeBall) {
            const float r = s->GetRadius(1.0f);
            widen(s->position - Vec3{r, r, r});
            widen(s->position + Vec3{r, r, r});
        } else if (s->type == kShapeConvex) {
            const Convex* c = static_cast<const Convex*>(s);
            for (int32_t i = 0; i < c->vertexCount; ++i) widen(s->position + RowMap(s->rotation, c->vertices[i]));
        }
    }
    // Results are 10 times the shape units: a ball of radius 0.5 at the origin gives -5 to 5.
    outMin = lo * 10.0f;
    outMax = hi * 10.0f;
}

void ComputeShapeChainMass(CollBase* head) {
    if (!head) return;
    // An earlier call left the chain's sum in the head. Its own values are put back first, so the
    // function can be repeated: for own volumes 2 and 3 the head holds 5 afterwards, and a second
    // call gives 5 again instead of 8.
    if (head->chainSummed) {
        head->volume = head->ownVolume;
        head->inertiaFactors = head->ownInertiaFactors;
    }
    head->ownVolume = head->volume;
    head->ownInertiaFactors = head->inertiaFactors;

    float total = 0.0f, maxOuter = 0.0f;
    Vec3 weighted{0, 0, 0};
    for (CollBase* s = head; s; s = s->next) {
        if (s->type == kShapeConvex) {
            Convex* c = static_cast<Convex*>(s);
            float r = 0.0f;
            for (int32_t i = 0; i < c->vertexCount; ++i) r = std::fmax(r, Length(c->vertices[i] - s->position));
            c->radius = r;
        }
        // Reaches from the chain's origin to the far side of the shape. GetRadius must see the
        // radius just updated for a convex.
        s->outerRadius = Length(s->position) + s->GetRadius(1.0f);
        s->chainCentre = s->centre;
        total += s->volume;
        weighted += (s->position + RowMap(s->rotation, s->centre)) * s->volume;
        maxOuter = std::fmax(maxOuter, s->outerRadius);
    }
    // Volume-weighted mean of the shape centres in chain coordinates. A total of 0 skips the
    // division.
    const Vec3 c = total > 0.0f ? weighted * (1.0f / total) : weighted;

    Mat3 sum = Mat3Zero();
    for (CollBase* s = head; s; s = s->next) {
        // Parallel axis theorem, which needs the common centre and therefore a second pass. A
        // shape of volume 3 offset by (0, 2, 0) adds 12 to the x and z entries and nothing to y.
        const Vec3 d = s->position + RowMap(s->rotation, s->centre) - c;
        const float v = s->volume;
        for (int i = 0; i < 9; ++i) sum.m[i] += s->inertiaFactors.m[i];
        sum(0, 0) += (d.y * d.y + d.z * d.z) * v;
        sum(1, 1) += (d.x * d.x + d.z * d.z) * v;
        sum(2, 2) += (d.x * d.x + d.y * d.y) * v;
    }
    head->chainCentre = c;
    head->outerRadius = maxOuter;
    head->volume = total;
    head->inertiaFactors = sum;
    head->loadedPosition = {0, 0, 0};
    head->chainSummed = 1;
}

// Gives the extents of the turned shape relative to its own origin; the position is not added.
void GetBoxHalfExtents(const ShapeCacheEntry& e, Vec3& outMax, Vec3& outMin, const Convex* c) {
    const Mat3& w = e.worldRotation;
    if (c->box) {
        // A box needs no corner loop: its reach along a world axis is the sum of the absolute
        // contributions of its three half extents, and the opposite side is the negative. Turned
        // by 45 degrees about z, h = (1, 1, 1) reaches about 1.414 in x and y and 1 in z.
        const Vec3 h = c->halfExtents;
        outMax = {std::fabs(w(0, 0) * h.x) + std::fabs(w(1, 0) * h.y) + std::fabs(w(2, 0) * h.z),
                  std::fabs(w(0, 1) * h.x) + std::fabs(w(1, 1) * h.y) + std::fabs(w(2, 1) * h.z),
                  std::fabs(w(0, 2) * h.x) + std::fabs(w(1, 2) * h.y) + std::fabs(w(2, 2) * h.z)};
        outMin = -outMax;
        return;
    }
    if (c->vertexCount <= 0) {
        outMax = outMin = {0, 0, 0};
        return;
    }
#if defined(__SSE2__)
    // All three axes of a corner at once: each lane sums its three products in the order RowMap does,
    // so every turned corner is the same to the bit. A corner that is not a number is passed over (the
    // first one starts the extent as it stands).
    const __m128 r0 = _mm_setr_ps(w(0, 0), w(0, 1), w(0, 2), 0.0f);
    const __m128 r1 = _mm_setr_ps(w(1, 0), w(1, 1), w(1, 2), 0.0f);
    const __m128 r2 = _mm_setr_ps(w(2, 0), w(2, 1), w(2, 2), 0.0f);
    const auto turned = [&](const Vec3& v) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, _mm_set1_ps(v.x)), _mm_mul_ps(r1, _mm_set1_ps(v.y))),
                          _mm_mul_ps(r2, _mm_set1_ps(v.z)));
    };
    __m128 lo = turned(c->vertices[0]);
    __m128 hi = lo;
    for (int32_t i = 1; i < c->vertexCount; ++i) {
        const __m128 q = turned(c->vertices[i]);
        // If either operand is NaN, _mm_min_ps and _mm_max_ps return the second one. The running
        // extent must stay in that place for a NaN corner to be skipped.
        lo = _mm_min_ps(q, lo);
        hi = _mm_max_ps(q, hi);
    }
    // _mm_store_ps requires 16-byte alignment. The fourth lane is padding and is dropped.
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    outMin = {l[0], l[1], l[2]};
    outMax = {h[0], h[1], h[2]};
#else
    outMin = outMax = RowMap(w, c->vertices[0]);
    for (int32_t i = 1; i < c->vertexCount; ++i) {
        const Vec3 q = RowMap(w, c->vertices[i]);
        outMin = {std::fmin(outMin.x, q.x), std::fmin(outMin.y, q.y), std::fmin(outMin.z, q.z)};
        outMax = {std::fmax(outMax.x, q.x), std::fmax(outMax.y, q.y), std::fmax(outMax.z, q.z)};
    }
#endif
}
