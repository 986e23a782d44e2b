/*
 * Checks the collision shapes against values worked out by hand: mass data, bounds, hull building
 * and the freeing of linked shapes. The hull tests feed BoxPoints and kBoxFaces to the general
 * builder and compare the outcome with the closed box formula in BoxFactor. Shapes link through
 * next into chains, and ComputeShapeChainMass writes the chain's totals into its head, where the
 * tests read them. Chains built on the heap are released by one DeleteThis(true) on the head, so a
 * test must not delete the later links itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/CollShapes.h"

namespace {

void ExpectVec(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The eight corners of an axis-aligned box centred at c, in the corner order of the box builder,
// and its six faces counter-clockwise from outside as a builder index list.
std::vector<Vec3> BoxPoints(Vec3 h, Vec3 c) {
    std::vector<Vec3> p;
    // Bits 0, 1 and 2 of i pick the sign of x, y and z: corner 5 is (+, -, +) and corner 7 has
    // three positive offsets. The tests that read vertices[7] rely on this order.
    for (int i = 0; i < 8; ++i) p.push_back(c + Vec3{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z});
    return p;
}
// Each face is a corner count followed by that many indices into BoxPoints, so six quads take 6 *
// 5 = 30 entries, the list length the tests pass. The first face, 0 4 6 2, is the side at -x.
const std::vector<int16_t> kBoxFaces = {4, 0, 4, 6, 2, 4, 1, 3, 7, 5, 4, 0, 1, 5, 4,
                                        4, 2, 6, 7, 3, 4, 0, 2, 3, 1, 4, 4, 5, 7, 6};

// Takes full side lengths, not half extents, and gives the second moment about the axis at right
// angles to a and b. For sides 4 and 6 and volume 48 that is (16 + 36) * 48 / 12 = 208.
float BoxFactor(float a, float b, float volume) { return (a * a + b * b) * volume / 12.0f; }

TEST(CollShapes, BoxShapeHasAnalyticMassDataAndUniqueAxes) {
    Convex c;
    MakeBoxShape({2, 4, 6}, &c);
    EXPECT_EQ(c.box, 1);
    ExpectVec(c.halfExtents, {1, 2, 3});
    EXPECT_FLOAT_EQ(c.volume, 48.0f);
    // With sides 2, 4, 6 the factors are (16 + 36) * 4, (4 + 36) * 4 and (4 + 16) * 4, where 4 is
    // the volume 48 / 12. They are per unit of density.
    EXPECT_NEAR(c.inertiaFactors(0, 0), 208.0f, 1e-3f);
    EXPECT_NEAR(c.inertiaFactors(1, 1), 160.0f, 1e-3f);
    EXPECT_NEAR(c.inertiaFactors(2, 2), 80.0f, 1e-3f);
    EXPECT_EQ(c.inertiaFactors(0, 1), 0.0f);
    EXPECT_EQ(c.vertexCount, 8);
    EXPECT_EQ(c.faceCount, 6);
    EXPECT_EQ(c.edgeCount, 12);
    // Opposite faces share one axis, so six faces leave three; the twelve edges run in three
    // directions in the same way.
    EXPECT_EQ(c.faceAxisCount, 3);
    EXPECT_EQ(c.edgeAxisCount, 3);
    EXPECT_EQ(c.triangleCount, 12);
    // Half the diagonal: the square root of 1 + 4 + 9.
    EXPECT_NEAR(c.radius, std::sqrt(14.0f), 1e-5f);
    // Every face normal points away from the centre, and every edge is shared by exactly two faces.
    std::vector<int> uses(static_cast<size_t>(c.edgeCount), 0);
    for (int i = 0; i < c.faceCount; ++i) {
        const ConvexFace& f = c.faces[i];
        Vec3 mid{0, 0, 0};
        for (int j = 0; j < f.cornerCount; ++j) {
            // The weight 0.25 makes mid the average of the corners, which holds because a box face
            // has four of them.
            mid += c.vertices[f.corners[j].vertex] * 0.25f;
            ++uses[static_cast<size_t>(f.corners[j].edge)];
        }
        // The box is centred on the origin, so mid lies straight along the outward normal. The dot
        // product equals the length of mid only if the normal has unit length and points the same
        // way; a flipped face would give the negative.
        EXPECT_NEAR(Dot(f.normal, mid), Length(mid), 1e-5f) << "face " << i;
    }
    for (int u : uses) EXPECT_EQ(u, 2);
}

TEST(CollShapes, DefaultConvexIsTheStandardBox) {
    Convex c;
    ExpectVec(c.halfExtents, {0.375f, 0.25f, 1.25f});
    EXPECT_NEAR(c.volume, 0.75f * 0.5f * 2.5f, 1e-6f);
}

TEST(CollShapes, BallMassTable) {
    // The last row has density 0 and must give zero mass and zero inertia. The third row shows
    // that factor scales the inertia but leaves the mass alone.
    struct Case {
        float radius, scale, density, factor;
    } cases[] = {{0.5f, 2.0f, 100.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {2.0f, 0.5f, 7.0f, 0.25f}, {3.0f, 1.0f, 0.0f, 1.0f}};
    for (const Case& k : cases) {
        Ball b;
        b.radius = k.radius;
        Mat3 inertia;
        // Starts at an impossible mass, so a call that failed to write its output would be
        // noticed.
        float mass = -1;
        b.GetMassProperties(inertia, mass, k.scale, k.density, k.factor);
        const float r = k.radius * k.scale;
        const float expectMass = 4.0f / 3.0f * static_cast<float>(M_PI) * r * r * r * k.density;
        EXPECT_NEAR(mass, expectMass, 1e-4f * (1 + expectMass));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(inertia(i, i), 0.4f * mass * r * r * k.factor, 1e-3f * (1 + mass));
        EXPECT_EQ(inertia(0, 1), 0.0f);
        EXPECT_FLOAT_EQ(b.GetRadius(k.scale), r);
    }
    Ball b;
    b.radius = 0.5f;
    Mat3 inertia;
    float mass;
    // The scale of 2 turns the radius 0.5 into 1, so r * r drops out and the inertia is plainly
    // 0.4 * mass.
    b.GetMassProperties(inertia, mass, 2.0f, 100.0f, 1.0f);
    EXPECT_NEAR(mass, 418.87903f, 1e-3f);
    EXPECT_NEAR(inertia(1, 1), 0.4f * mass, 1e-3f);
}

TEST(CollShapes, ConvexMassScalesWithDensityScaleAndFactor) {
    Convex c;
    MakeBoxShape({2, 4, 6}, &c);
    Mat3 inertia;
    float mass;
    c.GetMassProperties(inertia, mass, 2.0f, 3.0f, 0.5f);
    // Doubling the lengths multiplies the volume by 8, so the mass is 48 * 8 * 3 = 1152. The
    // inertia takes a further 4 for the squared distances, then the factor: 208 * 8 * 3 * 4 * 0.5
    // = 9984.
    EXPECT_FLOAT_EQ(mass, 48.0f * 8 * 3);
    EXPECT_NEAR(inertia(0, 0), 208.0f * 8 * 3 * 4 * 0.5f, 0.1f);
    EXPECT_NEAR(inertia(2, 2), 80.0f * 8 * 3 * 4 * 0.5f, 0.1f);
    // The physical inertia of the scaled box: m (b² + c²) / 12 with every length doubled, times the factor.
    EXPECT_NEAR(inertia(0, 0), mass * (64.0f + 144.0f) / 12.0f * 0.5f, 0.5f);
}

TEST(CollShapes, PlaneAndMeshHaveNoMass) {
    Plane p;
    TriMesh* t = new TriMesh;
    for (CollBase* s : {static_cast<CollBase*>(&p), static_cast<CollBase*>(t)}) {
        // Both outputs start at values that differ from the expected ones, so the zero mass and
        // the 1 on the diagonal must come from the call. GetRadius hands back the scale itself for
        // these two shapes.
        Mat3 inertia{};
        float mass = 5;
        s->GetMassProperties(inertia, mass, 2, 3, 4);
        EXPECT_EQ(mass, 0.0f);
        EXPECT_EQ(inertia(0, 0), 1.0f);
        EXPECT_EQ(s->GetRadius(2.5f), 2.5f);
    }
    EXPECT_EQ(t->proxyBodies[3].registryIndex, -1);
    t->DeleteThis(true);
}

TEST(CollShapes, WorldMeshFreesTheCachesOfItsProxies) {
    TriMesh* mesh = new TriMesh;
    Ball ball;
    for (int i = 0; i < kTriMeshMaxProxies; ++i) {
        RigidBody& p = mesh->proxyBodies[i];
        EXPECT_EQ(p.scale, 1.0f);
        // The proxies share one ball on the stack, yet each builds a cache of its own with one
        // entry for that one shape. The ball is declared in the test's scope and so outlives the
        // mesh deleted below.
        p.shapes = &ball;
        RigidBody::UpdateMatrices(&p);
        RigidBody::UpdateShapeCache(&p);
        ASSERT_EQ(p.shapeCacheCount, 1);
    }
    mesh->DeleteThis(true);  // the leak check watches the sixteen caches
}

TEST(CollShapes, HullFromBoxPointsMatchesTheAnalyticBox) {
    const Vec3 h{1.0f, 2.0f, 0.5f};
    for (Vec3 centre : {Vec3{0, 0, 0}, Vec3{5, 1, -2}}) {
        const std::vector<Vec3> p = BoxPoints(h, centre);
        Convex c;
        ASSERT_TRUE(BuildConvexHull(&c, 8, p.data(), kBoxFaces.data(), 6, true, 1.0f,
                                    static_cast<int32_t>(kBoxFaces.size())));
        // The points form a box, but a shape from the hull builder is not flagged as one, so code
        // that treats boxes specially does not apply to it.
        EXPECT_EQ(c.box, 0);
        EXPECT_NEAR(c.volume, 8 * h.x * h.y * h.z, 1e-4f);
        ExpectVec(c.centre, centre);
        ExpectVec(c.chainCentre, centre);
        EXPECT_EQ(c.faceAxisCount, 3);
        EXPECT_EQ(c.edgeAxisCount, 3);
        // BoxFactor measures about the box's own centre. At the origin that is also the origin of
        // the coordinates, so the moments are compared for this hull alone.
        if (centre.x == 0) {
            // The hull's second moments come from one point per tetrahedron: close to, not equal to,
            // the exact box.
            const float v = c.volume;
            EXPECT_NEAR(c.inertiaFactors(0, 0), BoxFactor(2 * h.y, 2 * h.z, v), 0.05f * BoxFactor(2 * h.y, 2 * h.z, v));
            EXPECT_NEAR(c.inertiaFactors(1, 1), BoxFactor(2 * h.x, 2 * h.z, v), 0.05f * BoxFactor(2 * h.x, 2 * h.z, v));
            EXPECT_NEAR(c.inertiaFactors(2, 2), BoxFactor(2 * h.x, 2 * h.y, v), 0.05f * BoxFactor(2 * h.x, 2 * h.y, v));
        }
    }
}

TEST(CollShapes, HullScaleAppliesToVerticesButNotToTheDebugColour) {
    const std::vector<Vec3> p = BoxPoints({1, 1, 1}, {0, 0, 0});
    Convex a, b;
    ASSERT_TRUE(BuildConvexHull(&a, 8, p.data(), kBoxFaces.data(), 6, true, 1.0f, 30));
    ASSERT_TRUE(BuildConvexHull(&b, 8, p.data(), kBoxFaces.data(), 6, true, 0.1f, 30));
    // Scale 0.1 turns the half extent 1 into 0.1, so the side is 0.2 and the volume 0.008. The
    // colour comes from the points before scaling, which is why it matches between a and b.
    ExpectVec(b.vertices[7], {0.1f, 0.1f, 0.1f});
    EXPECT_NEAR(b.volume, 0.008f, 1e-6f);
    EXPECT_NEAR(b.radius, std::sqrt(3.0f) * 0.1f, 1e-6f);
    EXPECT_EQ(a.drawVertices[7].colour, b.drawVertices[7].colour);
    EXPECT_EQ(b.drawVertices[7].colour, 0x7E7E7Eu);  // (1 + 1) * 127 = 254 per channel, masked
    EXPECT_FLOAT_EQ(b.drawVertices[7].x, 0.1f);
    // The fans of every face, in face order.
    EXPECT_EQ(b.drawIndices[0], 0);
    // The first face is 0 4 6 2, so its fan opens with the triangle 0 4 6.
    EXPECT_EQ(b.drawIndices[1], 4);
    EXPECT_EQ(b.drawIndices[2], 6);
}

TEST(CollShapes, HullWithoutMassDataGetsUnitDefaults) {
    const std::vector<Vec3> p = BoxPoints({1, 1, 1}, {3, 3, 3});
    Convex c;
    ASSERT_TRUE(BuildConvexHull(&c, 8, p.data(), kBoxFaces.data(), 6, false, 1.0f, 30));
    // With the mass flag off, the centre stays at zero although the points lie around (3, 3, 3),
    // and the volume is 1 instead of 8.
    EXPECT_EQ(c.volume, 1.0f);
    ExpectVec(c.centre, {0, 0, 0});
    EXPECT_EQ(c.inertiaFactors(1, 1), 1.0f);
}

TEST(CollShapes, HullBuilderRefusesDataBeyondItsCapacities) {
    const std::vector<Vec3> p = BoxPoints({1, 1, 1}, {0, 0, 0});
    struct Case {
        const char* what;
        int32_t vertexCount;
        int32_t faceCount;
        std::vector<int16_t> faces;
    } cases[] = {
        {"vertex index past the points", 8, 1, {3, 0, 1, 8}},
        {"negative vertex index", 8, 1, {3, 0, -1, 2}},
        {"two corners", 8, 1, {2, 0, 1}},
        {"thirteen corners", 8, 1, {13, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4}},
        {"index list shorter than its faces", 8, 2, {3, 0, 1, 2}},
        {"corner count past the list", 8, 1, {4, 0, 1}},
        {"more faces than a hull holds", 8, kConvexMaxFaces + 1, {3, 0, 1, 2}},
        {"more vertices than a hull holds", kConvexMaxVertices + 1, 1, {3, 0, 1, 2}},
    };
    // Backs the case with too many vertices with real storage, so the pointer passed covers the
    // count that is claimed.
    std::vector<Vec3> many(kConvexMaxVertices + 1, Vec3{1, 2, 3});
    for (const Case& k : cases) {
        Convex c;
        const Vec3* points = k.vertexCount > 8 ? many.data() : p.data();
        EXPECT_FALSE(BuildConvexHull(&c, k.vertexCount, points, k.faces.data(), k.faceCount, true, 1.0f,
                                     static_cast<int32_t>(k.faces.size())))
            << k.what;
        // A refused build leaves an empty shape behind, with no vertices or faces, rather than a
        // half-built hull.
        EXPECT_EQ(c.faceCount, 0) << k.what;
        EXPECT_EQ(c.vertexCount, 0) << k.what;
    }
}

TEST(CollShapes, HullBuilderRefusesMoreEdgesThanItHolds) {
    // 48 separate triangles of one point set never share an edge walked the other way: 144 edges.
    std::vector<Vec3> p;
    for (int i = 0; i < 80; ++i) p.push_back({std::cos(i * 0.3f) * i, std::sin(i * 0.7f) * i, static_cast<float>(i)});
    std::vector<int16_t> faces;
    // Neighbouring triangles do share the pair i + 1, i + 2, but both walk it in the same
    // direction, so it does not merge into one edge. The largest index is 49, well inside the 80
    // points.
    for (int i = 0; i < 48; ++i) {
        faces.push_back(3);
        faces.push_back(static_cast<int16_t>(i));
        faces.push_back(static_cast<int16_t>(i + 1));
        faces.push_back(static_cast<int16_t>(i + 2));
    }
    Convex c;
    EXPECT_FALSE(BuildConvexHull(&c, 80, p.data(), faces.data(), 48, true, 1.0f, static_cast<int32_t>(faces.size())));
    EXPECT_EQ(c.edgeCount, 0);
}

TEST(CollShapes, SetBoxFromCornersResizesOnlyBoxes) {
    Convex box;
    // The first corner is the upper one. Half the difference gives the extents (1, 1, 2), and the
    // midpoint (0, 1, 1) becomes the position; the vertices stay relative to that position.
    box.SetBoxFromCorners({1, 2, 3}, {-1, 0, -1});
    ExpectVec(box.halfExtents, {1, 1, 2});
    ExpectVec(box.position, {0, 1, 1});
    ExpectVec(box.loadedPosition, {0, 1, 1});
    ExpectVec(box.centre, {0, 1, 1});
    EXPECT_NEAR(box.volume, 16.0f, 1e-5f);
    EXPECT_NEAR(box.inertiaFactors(0, 0), BoxFactor(2, 4, 16), 1e-4f);
    EXPECT_NEAR(box.radius, std::sqrt(6.0f), 1e-5f);
    ExpectVec(box.vertices[7], {1, 1, 2});

    const std::vector<Vec3> p = BoxPoints({1, 1, 1}, {0, 0, 0});
    Convex hull;
    ASSERT_TRUE(BuildConvexHull(&hull, 8, p.data(), kBoxFaces.data(), 6, true, 1.0f, 30));
    const float volume = hull.volume;
    // The hull has box set to 0, so the call must change neither its volume, its vertices nor its
    // position.
    hull.SetBoxFromCorners({5, 5, 5}, {-5, -5, -5});
    EXPECT_EQ(hull.volume, volume);
    ExpectVec(hull.vertices[7], {1, 1, 1});
    ExpectVec(hull.position, {0, 0, 0});
}

TEST(CollShapes, ChainBoundsInScriptUnits) {
    Vec3 lo{1, 2, 3}, hi{4, 5, 6};
    // An empty chain leaves both outputs as the caller set them.
    GetShapeChainBounds(nullptr, lo, hi);
    ExpectVec(lo, {1, 2, 3});
    ExpectVec(hi, {4, 5, 6});

    Plane plane;
    // A plane adds no extent, so the starting values stay, with lo above hi.
    GetShapeChainBounds(&plane, lo, hi);
    ExpectVec(lo, {100000, 100000, 100000});
    ExpectVec(hi, {-100000, -100000, -100000});

    // A ball, then a box turned a quarter about y (its long z side lies along x), then a plane.
    Ball* ball = new Ball;
    ball->radius = 0.5f;
    ball->position = {1, 0, 0};
    Convex* box = new Convex;
    MakeBoxShape({1, 2, 4}, box);
    box->position = {0, 2, 0};
    box->rotation = Mat3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    ball->next = box;
    box->next = new Plane;
    // Script units are ten to one engine unit. The ball spans 5 to 15 in x and -5 to 5 in y and z;
    // the turned box spans -20 to 20, 10 to 30 and -5 to 5. Their union gives the corners below.
    GetShapeChainBounds(ball, lo, hi);
    ExpectVec(lo, {-20, -5, -5});
    ExpectVec(hi, {20, 30, 5});
    ball->DeleteThis(true);
}

TEST(CollShapes, ChainMassCombinesShapesAboutTheChainCentre) {
    Convex* a = new Convex;
    Convex* b = new Convex;
    MakeBoxShape({2, 2, 2}, a);
    MakeBoxShape({2, 2, 2}, b);
    a->position = {-3, 0, 0};
    b->position = {3, 0, 0};
    a->next = b;
    ComputeShapeChainMass(a);
    // Each cube gives (4 + 4) * 8 / 12, about 5.33, about its own centre. Lying 3 from the chain
    // centre along x adds 3 * 3 * 8 = 72 about y and z, and nothing about x.
    const float own = BoxFactor(2, 2, 8);
    ExpectVec(a->chainCentre, {0, 0, 0});
    EXPECT_NEAR(a->volume, 16.0f, 1e-5f);
    EXPECT_NEAR(a->inertiaFactors(0, 0), 2 * own, 1e-3f);
    EXPECT_NEAR(a->inertiaFactors(1, 1), 2 * (own + 9 * 8), 1e-3f);
    EXPECT_NEAR(a->inertiaFactors(2, 2), 2 * (own + 9 * 8), 1e-3f);
    EXPECT_GE(a->outerRadius, b->outerRadius);
    // The outer radius reaches from the chain centre: the distance 3 plus the shape's own radius.
    EXPECT_NEAR(b->outerRadius, 3 + b->radius, 1e-5f);
    // Node binding runs it again on the same chain: the totals must not grow.
    ComputeShapeChainMass(a);
    EXPECT_NEAR(a->volume, 16.0f, 1e-5f);
    EXPECT_NEAR(a->inertiaFactors(1, 1), 2 * (own + 9 * 8), 1e-3f);
    // After the head has been resized, the new size counts.
    a->SetBoxFromCorners({-1.5f, 1.5f, 1.5f}, {-4.5f, -1.5f, -1.5f});
    ComputeShapeChainMass(a);
    // The new corners make a cube of side 3, volume 27, still centred at x = -3. The second box
    // keeps its 8.
    EXPECT_NEAR(a->volume, 27.0f + 8.0f, 1e-4f);
    a->DeleteThis(true);
}

TEST(CollShapes, OffCentreChainCentreIsVolumeWeighted) {
    Ball* ball = new Ball;  // volume 4/3 pi at (0, 4, 0)
    ball->position = {0, 4, 0};
    Convex* box = new Convex;
    MakeBoxShape({2, 2, 2}, box);  // volume 8 at the origin
    ball->next = box;
    ComputeShapeChainMass(ball);
    const float vb = kUnitBallVolume;
    // The box at the origin pulls the centre down from y = 4 to 4 * 4.189 / 12.189, about 1.37.
    // The head is a ball here, so the totals are kept on a ball just as on a box.
    EXPECT_NEAR(ball->chainCentre.y, 4 * vb / (vb + 8), 1e-5f);
    EXPECT_NEAR(ball->volume, vb + 8, 1e-5f);
    ball->DeleteThis(true);
}

TEST(CollShapes, BoxHalfExtentsFollowTheWorldRotation) {
    Convex box;
    MakeBoxShape({2, 4, 6}, &box);
    ShapeCacheEntry e{};
    e.worldRotation = Mat3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};  // quarter turn about y
    Vec3 lo, hi;
    // The upper extent is passed before the lower one. The quarter turn swaps the x and z extents,
    // so (1, 2, 3) becomes (3, 2, 1).
    GetBoxHalfExtents(e, hi, lo, &box);
    ExpectVec(hi, {3, 2, 1});
    ExpectVec(lo, {-3, -2, -1});

    // The same points as a general hull give the same extent from its vertices.
    const std::vector<Vec3> p = BoxPoints({1, 2, 3}, {0, 0, 0});
    Convex hull;
    ASSERT_TRUE(BuildConvexHull(&hull, 8, p.data(), kBoxFaces.data(), 6, true, 1.0f, 30));
    GetBoxHalfExtents(e, hi, lo, &hull);
    ExpectVec(hi, {3, 2, 1});
    ExpectVec(lo, {-3, -2, -1});
}

TEST(CollShapes, DeletingAHeadDeletesALongChainAndItsChildren) {
    CollBase* head = new Ball;
    CollBase* at = head;
    // Appends a ball and steps onto it. Freeing a chain this long by one nested call per link
    // could exhaust the stack.
    for (int i = 0; i < 100000; ++i) at = at->next = new Ball;
    // The parentheses zero the three slots, so the last one stays null and ends the child list
    // after two chains.
    head->children = new CollBase*[3]();
    head->children[0] = new Convex;
    head->children[0]->next = new Ball;
    head->children[1] = new Ball;
    head->DeleteThis(true);  // leak check and stack depth are what this test watches
}

}  // namespace
