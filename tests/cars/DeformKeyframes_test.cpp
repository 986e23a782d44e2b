// Crash deformation on a small model of the null device: which impacts dent, the keyframe per game
// instant, restoring with its marker, showing a keyframe again, trimming the list, low memory, the
// broken-off points and the node damage of a node without radius.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "CarTestUtil.h"
#include "cars/damage/DeformKeyframes.h"
#include "core/GameOptions.h"
#include "models/ModelTestUtil.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "CarProbes.h"

using namespace cartest;

namespace {

// Sends made-up impacts through `DeformOnImpact` into a two-node box model and checks the mesh,
// the model's points, the node damage and the list of keyframes. SetUp loads the box and ties
// model, body and part states together in one `DeformState`, which the tests pass to every
// deformation call. `Hit` builds an impact from a speed, and the vertex positions are copied
// before and after it for comparison. Game time, race time, race mode and the damage and rewind
// switches are globals read by the code under test, so a test must set them before the hit they
// are meant for. The spark count is global too, as the sink that raises it captures nothing.
int gSparks = 0;
// Reports 4 GiB free through the `gDeformFreeMemory` hook, so that whether a keyframe is stored
// does not depend on the machine running the test.
uint64_t PlentyOfMemory() { return 1ull << 32; }
uint64_t NoMemory() { return 0; }

MoxPoint Point(int32_t type, float x, float y, float z) {
    MoxPoint p{};
    p.type = type;
    p.node = 0;
    // Elements 0, 5, 10 and 15 are the diagonal, which makes an identity matrix. The place goes
    // into elements 12 to 14, which the tests read back as row 3, for example `matrix(3, 0)` for
    // x.
    for (int i = 0; i < 4; ++i) p.matrix[i * 5] = 1.0f;
    p.matrix[12] = x, p.matrix[13] = y, p.matrix[14] = z;
    return p;
}

class DeformTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<CarWorld>(dir.path());
        MoxFile m = modeltest::BoxModel(kMoxVersionPoints, 2, true);
        // One point of type 1 and one of type 7 lie close to the hit at the origin. The third, 40
        // units away, is beyond the largest dent radius of 10.
        m.points = {Point(1, 1.0f, 0, 0), Point(7, 1.0f, 0.2f, 0), Point(7, 40.0f, 0, 0)};
        testsupport::WriteFile(dir.file("box.mox"), EncodeMox(m));
        model = LoadModel("box.mox", "", true);
        ASSERT_GE(model, 0);
        RigidBody::Reset(&body);
        list.model = model;
        InitPartStateList(&body, list);
        state.model = model;
        state.body = &body;
        state.partStates = &list;
        // With a factor of 2 the impact strength E1 is twice the speed: `Hit(20)` gives 40 and
        // `Hit(30)` gives 60.
        state.factor = 2.0f;
        state.impactScale = 2.0f;
        state.cabinStartZ = state.cabinEndZ = 0.0f;
        gDamageEnabled = 1;
        gRewindAvailable = 1;
        gRaceMode = 0;
        // Keyframes are stamped with the game time, while sparks go by the race time.
        gGameTime = 10.0f;
        gRaceTime = 10.0f;
        gDeformFreeMemory = PlentyOfMemory;
        gSparks = 0;
        gDeformSparkSink = [](const DeformSpark& s) {
            ++gSparks;
            EXPECT_EQ(s.colour, 0xFFFFA040u);
        };
    }
    void TearDown() override {
        // The keyframes go first, while the model and the device still exist; the world, whose
        // destructor frees both, goes last.
        ClearDeformKeyframes(state);
        gDeformSparkSink = nullptr;
        gDeformFreeMemory = PlentyOfMemory;
        gDamageEnabled = 0;
        gRewindAvailable = 0;
        world.reset();
    }
    ModelRecord& M() { return *GetModel(model); }
    // Returns a copy of the current positions, so that a result taken before a hit stays as it was
    // when the mesh changes.
    std::vector<float> Positions() {
        std::vector<float> out;
        for (int32_t v = 0; v < M().vertexCount; ++v)
            for (int k = 0; k < 3; ++k) out.push_back(M().vertexData[v].position[k]);
        return out;
    }
    std::vector<float> Rest() {
        std::vector<float> out;
        for (int32_t v = 0; v < M().vertexCount; ++v) {
            const Vec3 p = M().restPose[v].position;
            out.insert(out.end(), {p.x, p.y, p.z});
        }
        return out;
    }
    // A hit at the model's origin along +x; speed is |velocity change|.
    float Hit(float speed, float slide = 0.0f) {
        CrashImpact c{};
        c.offset = {0, 0, 0};
        c.velocityChange = {speed, 0, 0};
        c.normal = {1, 0, 0};
        c.slidingVelocity = {0, 0, slide};
        return DeformOnImpact(c, state);
    }

    // Declared before the world, so the folder is there before the world uses it and is removed
    // only after the world is gone.
    testsupport::TempDir dir;
    std::unique_ptr<CarWorld> world;
    int32_t model = -1;
    RigidBody body;
    PartStateList list;
    DeformState state;
};

TEST_F(DeformTest, WeakImpactsAndBumpsLeaveTheMeshAlone) {
    const std::vector<float> rest = Positions();
    // A strength of 40 returns 0 and one of 60 comes back whole, so the threshold lies at 40 or
    // above and below 60.
    EXPECT_EQ(Hit(20.0f), 0.0f) << "E1 = 40 is not above the threshold";
    EXPECT_EQ(gSparks, 0) << "no sliding, no sparks";
    EXPECT_EQ(Positions(), rest);
    EXPECT_EQ(CountDeformKeyframes(state), 0);

    // Switching damage off stops the denting and the keyframe but not the returned strength, so a
    // caller still learns how hard the hit was.
    gDamageEnabled = 0;
    EXPECT_FLOAT_EQ(Hit(30.0f), 60.0f) << "damage off: the impact still counts";
    EXPECT_EQ(Positions(), rest);
    EXPECT_EQ(CountDeformKeyframes(state), 0);

    state.model = -1;
    gDamageEnabled = 1;
    EXPECT_EQ(Hit(30.0f), 0.0f) << "no model, no impact";
}

TEST_F(DeformTest, OneKeyframePerInstantAndRestoringGivesTheOriginalBack) {
    const std::vector<float> rest = Positions();
    EXPECT_FLOAT_EQ(Hit(30.0f), 60.0f);
    const std::vector<float> once = Positions();
    EXPECT_NE(once, rest);
    // The game time is still 10, so this hit dents the mesh further and updates the existing
    // keyframe instead of adding one.
    Hit(30.0f);
    const std::vector<float> twice = Positions();
    ASSERT_EQ(CountDeformKeyframes(state), 1) << "impacts of one instant share a keyframe";
    // A keyframe holds `kDeformVertexFloats` floats for each vertex, the position first, whereas
    // the copied positions are packed three to a vertex.
    for (size_t v = 0; v < twice.size() / 3; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(state.last->vertices[v * kDeformVertexFloats + k], twice[v * 3 + k]);

    gGameTime = 11.0f;
    Hit(30.0f);
    EXPECT_EQ(CountDeformKeyframes(state), 2);
    const std::vector<float> third = Positions();

    gGameTime = 12.0f;
    // With false the mesh is restored and the list kept, so a rewind can still show the earlier
    // dents. The marker is a keyframe with no vertices.
    RestoreUndeformedMesh(state, false);
    EXPECT_EQ(Positions(), rest);
    EXPECT_EQ(Positions(), Rest());
    ASSERT_EQ(CountDeformKeyframes(state), 3) << "a restore in a live race appends a marker";
    EXPECT_EQ(state.last->vertices, nullptr);

    // The keyframe in force is the latest one at or before the time asked for. With keyframes at
    // 10, 11 and the marker at 12, a time of 10.5 shows the first, and 11.0 already shows the
    // second.
    ApplyDeformKeyframeAt(state, 10.5f);
    EXPECT_EQ(Positions(), twice);
    ApplyDeformKeyframeAt(state, 11.0f);
    EXPECT_EQ(Positions(), third);
    ApplyDeformKeyframeAt(state, 9.0f);
    EXPECT_EQ(Positions(), rest) << "before the first keyframe the mesh is undeformed";
    ApplyDeformKeyframeAt(state, 12.5f);
    EXPECT_EQ(Positions(), rest) << "the marker shows the undeformed mesh";

    // With true the whole list is dropped as well, and no marker is added.
    RestoreUndeformedMesh(state, true);
    EXPECT_EQ(CountDeformKeyframes(state), 0);
    EXPECT_EQ(state.first, nullptr);
}

TEST_F(DeformTest, DroppingKeepsTheKeyframeInForceAndTheLast) {
    for (float t : {1.0f, 2.0f, 3.0f}) {
        gGameTime = t;
        Hit(30.0f);
    }
    ASSERT_EQ(CountDeformKeyframes(state), 3);
    // The keyframe at 1 goes, but the one at 2 stays although it is older than 2.5, because it is
    // what the mesh shows at 2.5 until the one at 3 takes over.
    DropDeformKeyframesBefore(state, 2.5f);
    EXPECT_EQ(CountDeformKeyframes(state), 2);
    EXPECT_FLOAT_EQ(state.first->time, 2.0f);
    EXPECT_EQ(state.first->previous, nullptr);
    // Even a time far past the end leaves the last keyframe, which then is both first and last.
    DropDeformKeyframesBefore(state, 100.0f);
    EXPECT_EQ(CountDeformKeyframes(state), 1);
    EXPECT_EQ(state.first, state.last);
}

TEST_F(DeformTest, LowMemoryDeformsWithoutAKeyframe) {
    gDeformFreeMemory = NoMemory;
    const std::vector<float> rest = Positions();
    Hit(30.0f);
    EXPECT_NE(Positions(), rest);
    EXPECT_EQ(CountDeformKeyframes(state), 0);
    gDeformFreeMemory = PlentyOfMemory;
    // Memory is plentiful again, so only the missing rewind can keep this hit from storing a
    // keyframe.
    gRewindAvailable = 0;
    Hit(30.0f);
    EXPECT_EQ(CountDeformKeyframes(state), 0) << "no rewind, no keyframes";
}

// The dent radius is a sharp edge: a vertex a hair inside it moves, one on it or beyond stays to the
// bit, however near (the far vertices are passed over by their squared distance first).
TEST_F(DeformTest, VerticesAHairInsideTheDentRadiusMoveAndThoseOnItOrBeyondStay) {
    // The node must sit at the origin with an identity matrix, as checked below; only then is a
    // vertex's own length its distance from the hit.
    UpdateNodeMatrices(&M(), Mat4Identity(), 0, list.poses);
    const ModelNode& node = M().nodes[0];
    ASSERT_EQ(node.worldPosition.x, 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) ASSERT_EQ(node.worldMatrix(r, k), r == k ? 1.0f : 0.0f);
    const ModelPart& part = M().parts[node.firstPart];
    // Hits along +x at the origin; the dent radius is 0.02 E1 = 0.04 x speed, at least 4.
    for (const float speed : {30.0f, 130.0f, 170.0f, 230.0f, 241.0f}) {
        const float rd = std::clamp(0.02f * (state.factor * speed), 4.0f, 10.0f);
        const float below = std::nextafter(rd, 0.0f), above = std::nextafter(rd, 100.0f);
        // Puts a vertex on the radius along a diagonal. Rounding decides which side of the edge it
        // falls on, so the check below uses its computed length.
        const float c = rd / std::sqrt(3.0f);
        const Vec3 at[] = {{below, 0, 0}, {0, 0, below}, {rd, 0, 0}, {above, 0, 0}, {c, -c, c}, {0.99f * rd, 0, 0}, {rd + 0.01f, 0, 0}};
        const int32_t count = static_cast<int32_t>(sizeof at / sizeof at[0]);
        ASSERT_GE(part.lastVertex - part.firstVertex + 1, count);
        void* locked = nullptr;
        ASSERT_EQ(M().vertexBuffer->Lock(0, 0, &locked, 0), Gfx::kOk);
        auto* vertices = static_cast<MoxVertex*>(locked);
        for (int32_t i = 0; i < count; ++i) {
            MoxVertex& v = vertices[part.firstVertex + i];
            // The test places are written afresh for each speed, so the dents of the hit before do
            // not matter.
            v.position[0] = at[i].x, v.position[1] = at[i].y, v.position[2] = at[i].z;
        }
        const std::vector<MoxVertex> before(vertices + part.firstVertex, vertices + part.firstVertex + count);
        M().vertexBuffer->Unlock();
        Hit(speed);
        ASSERT_EQ(M().vertexBuffer->Lock(0, 0, &locked, 0), Gfx::kOk);
        vertices = static_cast<MoxVertex*>(locked);
        for (int32_t i = 0; i < count; ++i) {
            const MoxVertex& was = before[static_cast<size_t>(i)];
            const MoxVertex& now = vertices[part.firstVertex + i];
            const float d = Length(Vec3{was.position[0], was.position[1], was.position[2]});
            // Compares the bits, so even a change in the last place counts as a move.
            const bool moved = std::memcmp(was.position, now.position, sizeof was.position) != 0;
            EXPECT_EQ(moved, d < rd) << "speed " << speed << ", vertex " << i << " at " << d << " of " << rd;
        }
        M().vertexBuffer->Unlock();
    }
}

TEST_F(DeformTest, PointsBreakOffExceptLightsOfType1) {
    // A strength of 80 gives 1.6, raised to the minimum radius of 4: the two points near x = 1 are
    // inside it, the one at 40 is not.
    Hit(40.0f);
    const ModelPoint* p = M().points;
    EXPECT_FALSE(p[0].flags & kPointHidden) << "type 1 moves but stays";
    EXPECT_NE(p[0].matrix(3, 0), 1.0f);
    EXPECT_TRUE(p[1].flags & kPointHidden);
    EXPECT_FALSE(p[2].flags & kPointHidden) << "out of the deformation radius";
    EXPECT_FLOAT_EQ(p[2].matrix(3, 0), 40.0f);
    // Restoring brings a broken-off point back in full: it is shown again and returns to its old
    // place.
    RestoreUndeformedMesh(state, false);
    EXPECT_FALSE(p[1].flags & kPointHidden);
    EXPECT_FLOAT_EQ(p[1].matrix(3, 0), 1.0f);
}

TEST_F(DeformTest, SlidingThrowsSparksOnTheRaceClock) {
    // Half a second behind the race time, the clock leaves sparks due. Speed 5 gives a strength of
    // only 10, too weak to dent, so sparks do not depend on a dent.
    state.sparkClock = gRaceTime - 0.5f;
    Hit(5.0f, 20.0f);
    EXPECT_GT(gSparks, 0);
    EXPECT_LE(gSparks, 100);
    const int first = gSparks;
    Hit(5.0f, 20.0f);
    EXPECT_LE(gSparks - first, 1) << "the clock has caught up with the race time";
}

TEST_F(DeformTest, NodeDamageOfANodeWithoutRadiusStaysFinite) {
    ASSERT_EQ(list.nodeCount, 2);
    for (int32_t n = 0; n < M().nodeCount; ++n) {
        // Dividing by this radius would give infinity or a value that is not a number, which the
        // finite check below would catch.
        M().nodes[n].radius = 0.0f;
        M().nodes[n].axis[0] = 1.0f;
    }
    Hit(60.0f);
    bool any = false;
    for (int32_t n = 0; n < list.nodeCount; ++n) {
        EXPECT_TRUE(std::isfinite(list.states[n].crashDamage));
        any = any || list.states[n].crashDamage > 0.0f;
    }
    EXPECT_TRUE(any);
    // In this mode the same hit must leave the damage exactly as it was, so playing a crash back
    // does not count it twice.
    gRaceMode = 1;
    const float before = list.states[0].crashDamage;
    Hit(60.0f);
    EXPECT_EQ(list.states[0].crashDamage, before) << "a replay adds no node damage";
    // TearDown does not reset the race mode, so it is put back here.
    gRaceMode = 0;
}

}  // namespace
