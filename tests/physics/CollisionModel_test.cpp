/*
 * Checks the collision model loader, the writer that feeds it and the binding of child chains to
 * model nodes. The tests build a file image, either from CpoShape descriptions through
 * WriteCollisionModel or byte by byte with Put, and the fixture stores it and loads it back as a
 * chain. Shapes before the first accepted name form the head chain, and a name opens a child chain
 * under the head. Binding runs after loading and matches those names with dotted node paths.
 * Lengths are in file units, ten to one engine unit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "physics/CollisionModel.h"
#include "world/ModelCollision.h"
#include "world/ModelStore.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

void ExpectVec(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Appends the raw bytes of v, so the type of the argument sets the field's width; that is why bare
// numbers are passed as int32_t{...}.
template <typename T>
void Put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

// Writes four 32-bit fields, 16 bytes. The counts are taken as given and need not match what
// follows, which the tests use to build inconsistent files.
std::string Header(int32_t records, int32_t children, uint32_t magic = kCpoMagic) {
    std::string s;
    Put(s, magic);
    Put(s, records);
    Put(s, children);
    Put(s, int32_t{0});
    return s;
}

void PutName(std::string& s, const std::string& name) {
    Put(s, kCpoKindName);
    // The length comes first and no terminator follows the characters.
    Put(s, static_cast<int32_t>(name.size()));
    s += name;
}

void PutBall(std::string& s, float radius, Vec3 position) {
    Put(s, kCpoKindBall);
    Put(s, radius);
    Put(s, position);
}

// Describes a ball for the writer, in file units; a child name that is not empty opens a new child
// chain. The function hides the engine's shape type of the same name, so the tests write ::Ball
// for the type.
CpoShape Ball(float radius, Vec3 position, const std::string& child = "") {
    CpoShape s;
    s.kind = kCpoKindBall;
    s.radius = radius;
    s.position = position;
    s.childName = child;
    return s;
}

// The size is the full side lengths, so the loaded half extents are a twentieth of these numbers.
CpoShape Box(Vec3 size, Vec3 position, const std::string& child = "") {
    CpoShape s;
    s.kind = kCpoKindBox;
    s.size = size;
    s.position = position;
    s.childName = child;
    return s;
}

// A four-sided pyramid on a square base of side 2a at y = 0 with its tip at height h.
CpoShape Pyramid(float a, float h) {
    CpoShape s;
    s.kind = kCpoKindHull;
    s.vertices = {{-a, 0, -a}, {a, 0, -a}, {a, 0, a}, {-a, 0, a}, {0, h, 0}};
    // The base comes first, then the four sides. The corner order makes the normals point
    // outwards: walking 0, 1, 2 on the base gives a normal along -y.
    s.faces = {{0, 1, 2, 3}, {0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 0}};
    s.position = {1, 2, 3};
    // A quarter turn instead of the identity, so a rotation lost on the way through the file would
    // show.
    s.rotation = Mat3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    return s;
}

class CollisionModelFile : public ::testing::Test {
protected:
    TempDir dir;
    // Returns the head of the loaded chain, or null when the load fails. The caller releases it
    // with DeleteThis(true).
    CollBase* Load(const std::string& bytes, const char* name = "model.cpo") {
        WriteFile(dir.file(name), bytes);
        return LoadCollisionModel(dir.file(name).c_str());
    }
};

int ChainLength(const CollBase* s) {
    int n = 0;
    for (; s; s = s->next) ++n;
    return n;
}

int ChildCount(const CollBase* head) {
    int n = 0;
    // The list of child chains ends with a null entry, and children itself is null-checked for a
    // model that has none.
    if (head->children)
        for (CollBase** c = head->children; *c; ++c) ++n;
    return n;
}

TEST_F(CollisionModelFile, WrittenModelLoadsBackEqual) {
    const CpoShape pyramid = Pyramid(5, 8);
    // The first three shapes have no name and form the head chain. The box named "Body.Door_L"
    // opens a child chain that the unnamed ball after it joins, and "Body.Door_R" opens the
    // second.
    const std::vector<CpoShape> shapes = {
        Box({18, 6, 44}, {0, 5, 0}), Ball(-3, {0, 12, 10}), pyramid,
        Box({4, 2, 8}, {10, 5, 20}, "Body.Door_L"), Ball(1, {11, 5, 22}),
        Ball(2, {-10, 5, 20}, "Body.Door_R"),
    };
    CollBase* head = Load(WriteCollisionModel(shapes));
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(ChainLength(head), 3);
    ASSERT_EQ(ChildCount(head), 2);

    ASSERT_EQ(head->type, kShapeConvex);
    const Convex* body = static_cast<const Convex*>(head);
    EXPECT_EQ(body->box, 1);
    ExpectVec(body->halfExtents, {0.9f, 0.3f, 2.2f});
    ExpectVec(body->loadedPosition, {0, 0, 0});  // a chain head's loaded position is cleared
    ExpectVec(body->position, {0, 0.5f, 0});

    ASSERT_EQ(head->next->type, kShapeBall);
    const ::Ball* ball = static_cast<const ::Ball*>(head->next);
    // The radius -3 is read as its absolute value and then scaled by 0.1.
    EXPECT_FLOAT_EQ(ball->radius, 0.3f);
    ExpectVec(ball->position, {0, 1.2f, 1.0f});
    ExpectVec(ball->loadedPosition, {0, 1.2f, 1.0f});

    ASSERT_EQ(head->next->next->type, kShapeConvex);
    const Convex* hull = static_cast<const Convex*>(head->next->next);
    EXPECT_EQ(hull->box, 0);
    ASSERT_EQ(hull->vertexCount, 5);
    for (int i = 0; i < 5; ++i) ExpectVec(hull->vertices[i], pyramid.vertices[static_cast<size_t>(i)] * 0.1f);
    ASSERT_EQ(hull->faceCount, 5);
    for (int f = 0; f < 5; ++f) {
        ASSERT_EQ(hull->faces[f].cornerCount, static_cast<int32_t>(pyramid.faces[static_cast<size_t>(f)].size()));
        for (int j = 0; j < hull->faces[f].cornerCount; ++j)
            EXPECT_EQ(hull->faces[f].corners[j].vertex, pyramid.faces[static_cast<size_t>(f)][static_cast<size_t>(j)]);
    }
    // Four edges around the base and four up to the tip; each is shared by two faces and counted
    // once.
    EXPECT_EQ(hull->edgeCount, 8);
    EXPECT_NEAR(hull->volume, (1.0f * 1.0f * 0.8f) / 3.0f, 1e-5f);  // base 1 x 1, height 0.8
    ExpectVec(hull->centre, {0, 0.2f, 0});                           // a quarter of the height
    ExpectVec(hull->position, {0.1f, 0.2f, 0.3f});
    for (int i = 0; i < 9; ++i) EXPECT_EQ(hull->rotation.m[i], pyramid.rotation.m[i]);

    CollBase* left = head->children[0];
    EXPECT_STREQ(left->name, "Body.Door_L");
    EXPECT_EQ(ChainLength(left), 2);
    // The name sits on the first shape of a child chain, not on the shapes that follow it.
    EXPECT_EQ(left->next->name, nullptr);
    CollBase* right = head->children[1];
    EXPECT_STREQ(right->name, "Body.Door_R");
    EXPECT_FLOAT_EQ(static_cast<::Ball*>(right)->radius, 0.2f);

    // Chain mass data was computed for the head and each child chain.
    const float total = body->ownVolume + ball->volume + hull->volume;
    EXPECT_NEAR(head->volume, total, 1e-4f);
    EXPECT_GT(left->volume, 0.0f);
    head->DeleteThis(true);
}

TEST_F(CollisionModelFile, HeaderAndRecordEdgeCases) {
    EXPECT_EQ(LoadCollisionModel(dir.file("missing.cpo").c_str()), nullptr);
    {
        std::string s = Header(1, 0, 0x4F50432Fu);
        PutBall(s, 1, {0, 0, 0});
        EXPECT_EQ(Load(s), nullptr) << "wrong magic";
    }
    {
        // The record count bounds the reading, so the ball that follows it is not looked at.
        std::string s = Header(0, 0);
        PutBall(s, 1, {0, 0, 0});
        EXPECT_EQ(Load(s), nullptr) << "record count 0 reads no shape";
    }
    {
        std::string s = Header(2, 0);
        Put(s, kCpoKindEnd);
        PutBall(s, 1, {0, 0, 0});
        EXPECT_EQ(Load(s), nullptr) << "end record before any shape";
    }
    {
        // Kind 7 is not known to the loader. The ball read before it is kept and the one after it
        // is not reached.
        std::string s = Header(3, 0);
        PutBall(s, 1, {0, 0, 0});
        Put(s, int32_t{7});
        PutBall(s, 1, {0, 0, 0});
        CollBase* head = Load(s);
        ASSERT_NE(head, nullptr) << "an unknown kind ends the reading";
        EXPECT_EQ(ChainLength(head), 1);
        head->DeleteThis(true);
    }
    // Ten of the 16 header bytes, which cuts the file inside the child count.
    EXPECT_EQ(Load(Header(5, 0).substr(0, 10)), nullptr) << "cut header";
}

TEST_F(CollisionModelFile, NamesOpenChildChains) {
    // The record count of 4 covers the four balls; if the names counted too, reading would stop
    // before the second ball and no child chain would appear.
    std::string s = Header(4, 4);
    PutName(s, "ignored");  // before the first shape: dropped
    PutBall(s, 10, {0, 0, 0});
    PutName(s, "first");
    PutName(s, "second");  // replaces the first
    PutBall(s, -20, {0, 0, 0});
    PutBall(s, 5, {0, 0, 0});  // continues the child chain
    PutName(s, std::string(300, 'x'));
    PutBall(s, 1, {0, 0, 0});
    CollBase* head = Load(s);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->name, nullptr);
    EXPECT_EQ(ChainLength(head), 1);
    ASSERT_EQ(ChildCount(head), 2);
    EXPECT_STREQ(head->children[0]->name, "second");
    EXPECT_FLOAT_EQ(static_cast<::Ball*>(head->children[0])->radius, 2.0f);  // absolute value
    EXPECT_EQ(ChainLength(head->children[0]), 2);
    // The name of 300 characters is cut to the longest length the loader keeps, and its chain is
    // still created.
    EXPECT_EQ(std::string(head->children[1]->name), std::string(kCpoMaxNameLength, 'x'));
    head->DeleteThis(true);
}

TEST_F(CollisionModelFile, ChildChainsBeyondTheTableAreDropped) {
    // The header leaves room for one child chain. The two balls after "b" must neither join chain
    // "a" nor the head.
    std::string s = Header(4, 1);
    PutBall(s, 1, {0, 0, 0});
    PutName(s, "a");
    PutBall(s, 1, {0, 0, 0});
    PutName(s, "b");
    PutBall(s, 1, {0, 0, 0});
    PutBall(s, 1, {0, 0, 0});
    CollBase* head = Load(s);
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(ChildCount(head), 1);
    EXPECT_STREQ(head->children[0]->name, "a");
    EXPECT_EQ(ChainLength(head->children[0]), 1);
    head->DeleteThis(true);  // the dropped chain "b" must not leak
}

TEST_F(CollisionModelFile, NegativeBoxSizesAreUsedAsAbsoluteValues) {
    CollBase* head = Load(WriteCollisionModel({Box({-10, 20, -30}, {0, 0, 0})}));
    ASSERT_NE(head, nullptr);
    ExpectVec(static_cast<Convex*>(head)->halfExtents, {0.5f, 1.0f, 1.5f});
    head->DeleteThis(true);
}

TEST_F(CollisionModelFile, BrokenHullsFailTheLoad) {
    // A valid ball stands before each broken hull, and the load must still return null: malformed
    // hull data discards the whole model, unlike a file that merely ends early.
    struct Case {
        const char* what;
        int32_t vertexCount, faceCount, faceBytes;
        std::vector<int16_t> faceData;
    } cases[] = {
        {"corner names a vertex past the list", 4, 1, 8, {3, 0, 1, 4}},
        {"negative vertex index", 4, 1, 8, {3, 0, -2, 1}},
        {"face data shorter than its faces", 4, 2, 8, {3, 0, 1, 2}},
        {"corner count runs past the face data", 4, 1, 8, {5, 0, 1, 2}},
        {"too many vertices", 81, 1, 8, {3, 0, 1, 2}},
        {"no vertices", 0, 1, 8, {3, 0, 1, 2}},
        {"too many faces", 4, 49, 8, {3, 0, 1, 2}},
        {"negative face data size", 4, 1, -8, {}},
        {"odd face data size", 4, 1, 7, {3, 0, 1, 2}},
        {"huge face data size", 4, 1, 1 << 30, {}},
    };
    for (const Case& k : cases) {
        std::string s = Header(2, 0);
        PutBall(s, 1, {0, 0, 0});
        Put(s, kCpoKindHull);
        Put(s, k.vertexCount);
        Put(s, k.faceCount);
        Put(s, k.faceBytes);
        Put(s, int32_t{0});
        // Writes the claimed vertices for counts from 1 to 81, one past the accepted limit, so the
        // case with too many vertices is refused for its count and not for missing data.
        for (int i = 0; i < (k.vertexCount > 0 && k.vertexCount <= 81 ? k.vertexCount : 0); ++i)
            Put(s, Vec3{static_cast<float>(i), static_cast<float>(i * i), 1.0f});
        for (int16_t v : k.faceData) Put(s, v);
        // Four 16-bit values take 8 bytes; dropping one makes the data match the claimed 7.
        if (k.faceBytes == 7) s.pop_back();
        Put(s, Vec3{0, 0, 0});
        Put(s, Mat3Identity());
        EXPECT_EQ(Load(s), nullptr) << k.what;
    }
}

TEST_F(CollisionModelFile, FileEndingInsideAHullKeepsTheShapesBefore) {
    const std::string whole = WriteCollisionModel({Ball(1, {0, 0, 0}), Ball(2, {0, 0, 0}), Pyramid(5, 8)});
    // The file closes with a 48-byte pose and a 4-byte end record, 52 bytes in all. Cutting 80
    // therefore takes 28 of the hull's 42 bytes of face data. The unfinished hull is dropped and
    // the two balls remain.
    const std::string bytes = whole.substr(0, whole.size() - 80);  // into the hull's face data
    CollBase* head = Load(bytes);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(ChainLength(head), 2);
    head->DeleteThis(true);
    // Cut inside the pose of the last shape: the shape stays with the fields the file gave.
    head = Load(whole.substr(0, whole.size() - 4 - 20));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(ChainLength(head), 3);
    head->DeleteThis(true);
}

// ---- binding ---------------------------------------------------------------------------------

struct TestModel {
    // Owns the nodes that record points into. Adding a node can move the vector's storage, so
    // Record() must be called after the last Add.
    std::vector<ModelNode> nodes;
    ModelRecord record;
    // Appends a node and returns its index; a negative parent makes a root.
    int Add(const char* name, int parent) {
        ModelNode n;
        InitModelNode(n, name);
        n.parent = static_cast<int16_t>(parent);
        nodes.push_back(n);
        const int index = static_cast<int>(nodes.size()) - 1;
        if (parent >= 0) {
            // Taken after push_back, which may have moved the nodes. Holding a pointer to the link
            // rather than an index lets one loop serve both cases: it stops at firstChild of a
            // childless parent, or at nextSibling of the last child.
            int16_t* link = &nodes[static_cast<size_t>(parent)].firstChild;
            while (*link >= 0) link = &nodes[static_cast<size_t>(*link)].nextSibling;
            *link = static_cast<int16_t>(index);
        }
        return index;
    }
    ModelRecord* Record() {
        record.nodes = nodes.data();
        record.nodeCount = static_cast<int32_t>(nodes.size());
        return &record;
    }
};

TEST_F(CollisionModelFile, ChildChainsBindToDottedNodePathsIgnoringCase) {
    TestModel m;
    const int body = m.Add("Body", -1);
    const int door = m.Add("Door_L", body);
    const int hood = m.Add("Hood", body);
    const int handle = m.Add("Handle", door);
    const int wheel = m.Add("Wheel", -1);
    const int wheel2 = m.Add("wheel", -1);
    const int spare = m.Add("Spare", -1);
    // A group left over from before; binding must reset it to -1, as no chain names this node.
    m.nodes[static_cast<size_t>(spare)].collisionGroup = 5;

    // The child chains are numbered from 0 after the unnamed head, so "Hood" is chain 2 and
    // "WHEEL" chain 3. Chains 0 and 4 name the same node, and the first one wins.
    CollBase* head = Load(WriteCollisionModel({
        Ball(1, {0, 0, 0}), Ball(1, {0, 0, 0}, "body.door_l.HANDLE"), Ball(1, {0, 0, 0}, "BODY.HOOD"),
        Ball(1, {0, 0, 0}, "Hood"), Ball(1, {0, 0, 0}, "WHEEL"), Ball(1, {0, 0, 0}, "Body.Door_L.Handle"),
    }));
    ASSERT_NE(head, nullptr);
    BindCollisionGroupsToNodes(head, m.Record());
    EXPECT_EQ(m.nodes[static_cast<size_t>(body)].collisionGroup, -1);
    EXPECT_EQ(m.nodes[static_cast<size_t>(door)].collisionGroup, -1);
    EXPECT_EQ(m.nodes[static_cast<size_t>(handle)].collisionGroup, 0);
    EXPECT_EQ(m.nodes[static_cast<size_t>(hood)].collisionGroup, 1);
    EXPECT_EQ(m.nodes[static_cast<size_t>(wheel)].collisionGroup, 3);
    EXPECT_EQ(m.nodes[static_cast<size_t>(wheel2)].collisionGroup, -1);  // its chain is bound already
    EXPECT_EQ(m.nodes[static_cast<size_t>(spare)].collisionGroup, -1);
    // Binding clears the name of a chain it has used, so that chain cannot match a second node.
    // Chains that found no node keep their names.
    EXPECT_EQ(head->children[0]->name, nullptr);
    EXPECT_STREQ(head->children[2]->name, "Hood");  // a bare "Hood" is not the path of any node
    EXPECT_STREQ(head->children[4]->name, "Body.Door_L.Handle");
    head->DeleteThis(true);
}

TEST_F(CollisionModelFile, BoundChainsMoveIntoTheNodeFrame) {
    TestModel m;
    const int root = m.Add("Root", -1);
    const int lid = m.Add("Lid", root);
    // The lid's node frame: turned a quarter about y, its origin at (10, 20, 0) file units.
    Mat4& w = m.nodes[static_cast<size_t>(lid)].worldMatrix;
    // The first three rows are the node's axes and the fourth its origin. The x axis becomes (0,
    // 0, -1) and the z axis (1, 0, 0).
    w = Mat4Identity();
    w(0, 0) = 0;
    w(0, 2) = -1;
    w(2, 0) = 1;
    w(2, 2) = 0;
    w(3, 0) = 10;
    w(3, 1) = 20;
    CpoShape first = Box({2, 2, 2}, {10, 20, 0}, "root.lid");
    CpoShape second = Ball(1, {10, 20, -10});  // one engine unit along the node's x axis (0, 0, -1)
    CollBase* head = Load(WriteCollisionModel({Ball(1, {0, 0, 0}), first, second}));
    ASSERT_NE(head, nullptr);
    BindCollisionGroupsToNodes(head, m.Record());
    ASSERT_EQ(m.nodes[static_cast<size_t>(lid)].collisionGroup, 0);
    CollBase* chain = head->children[0];
    ExpectVec(chain->position, {0, 0, 0});
    // From the origin (10, 20, 0) the ball is at (0, 0, -10) in file units, or (0, 0, -1) in
    // engine units. Along the node's x axis (0, 0, -1) that is 1.
    ExpectVec(chain->next->position, {1, 0, 0});
    // The box's axes, expressed in the node frame, are the node's axes seen backwards.
    ExpectVec(Mat3Row(chain->rotation, 0), {0, 0, 1});
    ExpectVec(Mat3Row(chain->rotation, 2), {-1, 0, 0});
    // The ball's radius is 0.1 engine units, hence the factor 0.1 cubed; the box of side 0.2 has
    // volume 0.008. With the box at zero and the ball at x = 1, the centre lies at the ball's
    // share of the volume, about 0.34.
    const float ballVolume = kUnitBallVolume * 0.001f;
    ExpectVec(chain->chainCentre, {ballVolume / (0.008f + ballVolume), 0, 0});
    EXPECT_NEAR(chain->volume, 0.008f + ballVolume, 1e-6f);  // summed once, not twice
    head->DeleteThis(true);
}

TEST_F(CollisionModelFile, BindingSurvivesBrokenNodeLinks) {
    CollBase* head = Load(WriteCollisionModel({Ball(1, {0, 0, 0}), Ball(1, {0, 0, 0}, "a.b")}));
    ASSERT_NE(head, nullptr);
    TestModel m;
    m.Add("a", -1);
    m.Add("b", 0);
    m.Add("c", -1);
    // A child link back to the root, a sibling cycle and links past the table.
    m.nodes[1].firstChild = 0;
    m.nodes[1].nextSibling = 1;
    m.nodes[2].parent = 900;
    m.nodes[2].firstChild = -7;
    m.nodes[2].nextSibling = 2;
    BindCollisionGroupsToNodes(head, m.Record());
    // Node b still gets its chain, because its path "a.b" follows from the parent links, which are
    // intact for a and b. The damaged child and sibling links must not stop or trap the search.
    EXPECT_EQ(m.nodes[1].collisionGroup, 0);

    // A parent cycle never ends in a root: its path is too deep and binds nothing.
    TestModel loop;
    loop.Add("a", -1);
    loop.Add("b", 0);
    loop.nodes[0].parent = 1;
    BindCollisionGroupsToNodes(head, loop.Record());
    EXPECT_EQ(loop.nodes[0].collisionGroup, -1);
    EXPECT_EQ(loop.nodes[1].collisionGroup, -1);

    // A null model is accepted and leaves the group at -1.
    BindCollisionGroupsToNodes(nullptr, loop.Record());
    EXPECT_EQ(loop.nodes[1].collisionGroup, -1);
    head->DeleteThis(true);
}

TEST_F(CollisionModelFile, NodePathsLongerThanThePathBufferBindNothing) {
    TestModel m;
    int parent = -1;
    std::string path;
    for (int i = 0; i < 10; ++i) {  // ten names of 23 characters and nine dots: 239 characters
        // The last letter runs from a to j, so no two levels carry the same name.
        const std::string name = std::string(22, 'n') + static_cast<char>('a' + i);
        parent = m.Add(name.c_str(), parent);
        path += (i ? "." : "") + name;
    }
    const int deepest = m.Add("x", parent);  // one more level: 241 characters
    // The longer path is chain 0 and the one of 239 characters chain 1. The shorter still fits and
    // binds, so the failure of the other comes from its length and not from the depth of ten
    // levels.
    CollBase* head = Load(WriteCollisionModel({Ball(1, {0, 0, 0}), Ball(1, {0, 0, 0}, path + ".x"),
                                               Ball(1, {0, 0, 0}, path)}));
    ASSERT_NE(head, nullptr);
    BindCollisionGroupsToNodes(head, m.Record());
    EXPECT_EQ(m.nodes[static_cast<size_t>(deepest)].collisionGroup, -1);
    EXPECT_EQ(m.nodes[static_cast<size_t>(parent)].collisionGroup, 1);
    head->DeleteThis(true);
}

// ---- the demo content ------------------------------------------------------------------------

float OctagonFrustumVolume(float r0, float r1, float h) {
    // A regular octagon with corners at distance r is eight triangles of area r * r * sin(45°) /
    // 2, which makes 4 * r * r * sin(45°).
    const float a0 = 4 * r0 * r0 * std::sin(static_cast<float>(M_PI) / 4);
    const float a1 = 4 * r1 * r1 * std::sin(static_cast<float>(M_PI) / 4);
    // The volume of a frustum from its two end areas and their geometric mean. For the pylon's
    // 0.16, 0.03 and 0.5 it gives about 0.0148.
    return h / 3 * (a0 + a1 + std::sqrt(a0 * a1));
}

TEST(CollisionModelDemo, DemoModelsLoadWithOutwardFaces) {
    TempDir data;
    ASSERT_TRUE(testsupport::WriteDemoContent(data.path()));
    // The volumes are in engine units and sum over the head chain: the car's two boxes give 4.752
    // + 1.5 = 6.252. Boxes that overlap would still count in full, as the chain total adds the
    // shapes' own volumes.
    struct Expect {
        const char* path;
        int shapes;
        float volume;  // engine units
    } models[] = {
        {"Autos\\Demo\\Demo_colli.cpo", 2, 1.8f * 0.6f * 4.4f + 1.5f * 0.5f * 2.0f},
        {"Scenarios\\Demo\\V1\\Colli\\Crate.cpo", 1, 1.0f},
        {"Scenarios\\Demo\\V1\\Colli\\Pylon.cpo", 1, OctagonFrustumVolume(0.16f, 0.03f, 0.5f)},
    };
    for (const Expect& e : models) {
        std::string p = data.path() + "/" + e.path;
        CollBase* head = LoadCollisionModel(p.c_str());
        ASSERT_NE(head, nullptr) << e.path;
        EXPECT_EQ(ChainLength(head), e.shapes) << e.path;
        // The tolerance is a thousandth of the expected volume, since the models differ in size by
        // a factor of several hundred.
        EXPECT_NEAR(head->volume, e.volume, 1e-3f * e.volume) << e.path;
        for (CollBase* s = head; s; s = s->next) {
            // Stops the test before the cast below if a shape is of another type.
            ASSERT_EQ(s->type, kShapeConvex);
            const Convex* c = static_cast<Convex*>(s);
            for (int f = 0; f < c->faceCount; ++f) {
                // Every vertex lies on or behind each face plane: the faces point outwards.
                const Vec3 on = c->vertices[c->faces[f].corners[0].vertex];
                for (int v = 0; v < c->vertexCount; ++v)
                    EXPECT_LE(Dot(c->faces[f].normal, c->vertices[v] - on), 1e-4f) << e.path << " face " << f;
            }
        }
        head->DeleteThis(true);
    }
}

}  // namespace
