// A body near the solid scenery of the demo town gets one static proxy for each solid object whose
// bounds overlap its own (and for no other), whatever lies beside it in the same cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "CarTestUtil.h"
#include "TestSupport.h"
#include "core/RaceInfo.h"
#include "physics/CollShapes.h"
#include "physics/KickObjects.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/ReplayState.h"
#include "race/CarRace.h"
#include "race/DrivingStats.h"
#include "race/ProfileData.h"
#include "render/Camera.h"
#include "world/DrawQueue.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/ModelStore.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/NamedObject.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/ScenarioObjects.h"

namespace {

class KickedScenery : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo_ = new testsupport::TempDir;
        ASSERT_TRUE(testsupport::WriteDemoContent(demo_->path()));
    }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }
    void SetUp() override {
        world_ = std::make_unique<cartest::CarWorld>(demo_->path());
        std::memset(&race_, 0, sizeof race_);
        std::snprintf(race_.ScenarioName, sizeof race_.ScenarioName, "DemoTown");
        race_.ScenarioVariant = 1;
    }
    void TearDown() override {
        UnloadScenario(false);
        world_.reset();
    }

    static testsupport::TempDir* demo_;
    std::unique_ptr<cartest::CarWorld> world_;
    RaceInfo race_{};
};
testsupport::TempDir* KickedScenery::demo_ = nullptr;

bool Overlap(const Vec3& aMin, const Vec3& aMax, const Vec3& bMin, const Vec3& bMax) {
    return aMin.x < bMax.x && bMin.x < aMax.x && aMin.y < bMax.y && bMin.y < aMax.y && aMin.z < bMax.z &&
           bMin.z < aMax.z;
}

// A solid object of any of the three lists that stands in the world as a proxy when touched.
bool SolidWithShape(int16_t type) {
    if (type < 0 || type >= gNumObjectTypes) return false;
    const ObjectType& t = gObjectTypes[type];
    return t.model >= 0 && t.kickMode == kKickSolid && ObjectTypeShape(t) != nullptr;
}

using Place = std::tuple<float, float, float>;

// Collects, by position (engine units), the solid objects whose bounds overlap lo..hi.
struct SolidObjectsMet {
    const Vec3 lo, hi;
    std::vector<Place> places;
    void operator()(int16_t type, bool hidden, const Vec3& bMin, const Vec3& bMax, const Vec3& position) {
        if (!hidden && SolidWithShape(type) && Overlap(bMin, bMax, lo, hi))
            places.emplace_back(position.x * 0.1f, position.y * 0.1f, position.z * 0.1f);
    }
};

// A light loose body: it never kicks (no camera decides anything) but still meets solid objects.
struct LightProbe {
    LightProbe() {
        RigidBody::Reset(&body);
        body.shapes = &shape;
        body.bodyType = kBodyLoose;
        RigidBody::SetMass(&body, 10.0f);
    }
    ~LightProbe() { RigidBody::FreeShapeCache(&body); }
    Ball shape;
    RigidBody body;
};

// Every solid object whose bounds overlap lo..hi, by its position (engine units), from all objects of
// the scenario.
std::vector<Place> ExpectedProxies(const Vec3& lo, const Vec3& hi) {
    SolidObjectsMet add{lo, hi, {}};
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        const ObjectPlacement& p = gObjectPlacements[i];
        add(p.type, p.skip != 0, p.boundsMin, p.boundsMax, p.position);
    }
    for (int32_t i = 0; gTrackObjects && i < gNumTrackObjects; ++i) {
        const TrackObject& t = gTrackObjects[i];
        add(t.typeIndex, t.state != 0, t.boundsMin, t.boundsMax, t.position);
    }
    for (int32_t i = 0; gDynamicObjects && i < gNumDynamicObjects; ++i) {
        const DynamicObject& d = gDynamicObjects[i];
        add(d.typeIndex, d.zero != 0, d.boundsMin, d.boundsMax, d.position);
    }
    std::sort(add.places.begin(), add.places.end());
    return add.places;
}

TEST_F(KickedScenery, ABodyGetsAProxyForEachSolidObjectItsBoundsOverlapAndNoOther) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    LightProbe probe;
    RigidBody& body = probe.body;
    TriMesh mesh;
    int32_t tested = 0, withProxies = 0;
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        const ObjectPlacement& p = gObjectPlacements[i];
        if (!SolidWithShape(p.type)) continue;
        // Bounds a little larger than the object's, so its neighbours can come in too.
        const Vec3 grow{2.0f, 0.5f, 2.0f};
        body.boundsMin = p.boundsMin - grow;
        body.boundsMax = p.boundsMax + grow;
        body.position = (body.boundsMin + body.boundsMax) * 0.5f;
        const float r = Length(body.boundsMax - body.boundsMin) * 0.5f;
        const std::vector<Place> expected = ExpectedProxies(body.boundsMin, body.boundsMax);
        if (expected.size() > static_cast<size_t>(kTriMeshMaxProxies)) continue;  // the cap decides those
        KickObjectsTouchedBy(&mesh, &body, r);
        std::vector<Place> got;
        for (int32_t k = 0; k < mesh.proxyCount; ++k) {
            const Vec3 q = mesh.proxies[k]->position;
            got.emplace_back(q.x, q.y, q.z);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "placement " << i;
        ++tested;
        withProxies += got.empty() ? 0 : 1;
    }
    EXPECT_GT(tested, 3) << "the demo town has solid objects with collision shapes";
    EXPECT_EQ(withProxies, tested) << "each body overlaps the object it was put on";
    // Far beside every object: no proxy at all.
    body.position = {-4000.0f, 0.0f, -4000.0f};
    body.boundsMin = body.position - Vec3{1, 1, 1};
    body.boundsMax = body.position + Vec3{1, 1, 1};
    KickObjectsTouchedBy(&mesh, &body, 1.0f);
    EXPECT_EQ(mesh.proxyCount, 0);
}

// The bounds test is strict on all six faces: a body whose bounds end exactly on a face of an
// object's bounds does not meet it, one that reaches a hair past the face does; bounds that are not
// numbers meet nothing.
TEST_F(KickedScenery, BoundsThatOnlyTouchAFaceMeetNothingAndAHairOverMeetsTheObject) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    int32_t object = -1;
    for (int32_t i = 0; i < gNumObjectPlacements && object < 0; ++i)
        if (SolidWithShape(gObjectPlacements[i].type) && gObjectPlacements[i].skip == 0) object = i;
    ASSERT_GE(object, 0);
    const ObjectPlacement& p = gObjectPlacements[object];
    const Place own{p.position.x * 0.1f, p.position.y * 0.1f, p.position.z * 0.1f};
    LightProbe probe;
    RigidBody& body = probe.body;
    TriMesh mesh;
    auto proxiesFor = [&](const Vec3& lo, const Vec3& hi) {
        body.boundsMin = lo;
        body.boundsMax = hi;
        body.position = p.boundsMin * 0.5f + p.boundsMax * 0.5f;
        KickObjectsTouchedBy(&mesh, &body, Length(p.boundsMax - p.boundsMin) + 5.0f);
        std::vector<Place> got;
        for (int32_t k = 0; k < mesh.proxyCount; ++k)
            got.emplace_back(mesh.proxies[k]->position.x, mesh.proxies[k]->position.y, mesh.proxies[k]->position.z);
        std::sort(got.begin(), got.end());
        return got;
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (const bool above : {false, true}) {
            for (const float reach : {0.0f, 0.01f}) {
                Vec3 lo = p.boundsMin, hi = p.boundsMax;
                float* l = &lo.x + axis;
                float* h = &hi.x + axis;
                // A box beside the object on this face, reaching `reach` into it.
                if (above) {
                    *l = *h - reach;
                    *h += 3.0f;
                } else {
                    *h = *l + reach;
                    *l -= 3.0f;
                }
                const std::vector<Place> got = proxiesFor(lo, hi);
                EXPECT_EQ(got, ExpectedProxies(lo, hi)) << "axis " << axis << (above ? " above" : " below") << " reach " << reach;
                EXPECT_EQ(std::count(got.begin(), got.end(), own), reach > 0.0f ? 1 : 0)
                    << "axis " << axis << (above ? " above" : " below") << " reach " << reach;
            }
        }
        for (const bool upper : {false, true}) {
            Vec3 lo = p.boundsMin, hi = p.boundsMax;
            (upper ? &hi.x : &lo.x)[axis] = NAN;
            const std::vector<Place> got = proxiesFor(lo, hi);
            EXPECT_EQ(std::count(got.begin(), got.end(), own), 0) << "axis " << axis << (upper ? " upper" : " lower");
        }
    }
}

// Gives named object i the body the level script gives an object it moves: its type's hull, posed where
// its record stands.
RigidBody* GiveScriptBody(int32_t i) {
    const NamedObj& o = gNamedObjects[i];
    const ObjectPlacement& p = gObjectPlacements[o.placement];
    RigidBody& b = gObjectBodies[i];
    RigidBody::FreeShapeCache(&b);
    RigidBody::Reset(&b);
    b.shapes = gModelHulls[gObjectTypes[p.type].model];
    b.scale = p.scale;
    b.bodyType = kBodyTrain;
    b.motionType = kMotionKinematic;
    b.position = p.position * 0.1f;
    b.orientation = Quat{p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]};
    RigidBody::UpdateMatrices(&b);
    RigidBody::UpdateShapeCache(&b);
    return &b;
}

// Carries named object i (its record and its body) by d engine units, as the script's motion does.
void MoveNamed(int32_t i, const Vec3& d) {
    NamedObj& o = gNamedObjects[i];
    ObjectPlacement& p = gObjectPlacements[o.placement];
    o.position = o.position + d * 10.0f;
    p.position = o.position;
    UpdatePlacedObjectBounds(o);
    UpdatePlacedObjectBounds(p);
    RigidBody& b = gObjectBodies[i];
    b.position = p.position * 0.1f;
    RigidBody::UpdateMatrices(&b);
    RigidBody::UpdateShapeCache(&b);
}

// A body on a scripted object meets the object's own body, wherever the script has carried it (into
// another scenery cell too), but not when the object's type is one the scenery's collisions ignore.
TEST_F(KickedScenery, AScriptedObjectMeetsBodiesAsItsOwnBodyWhereverItIsUnlessItsTypeIsIgnored) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    ASSERT_GE(gNumNamedObjects, 1) << "the demo town's barriers are named";
    const int32_t named = 0;
    ObjectType& type = gObjectTypes[gObjectPlacements[gNamedObjects[named].placement].type];
    ASSERT_EQ(type.kickMode, kKickSolid);
    const int16_t solidMode = type.kickMode;
    const struct {
        const char* what;
        float along;  // engine units the script carried it along x (three scenery cells for 300)
        bool ignored;
    } cases[] = {{"where it stands", 0.0f, false}, {"ignored type", 0.0f, true},
                 {"carried three cells on", 300.0f, false}, {"carried, ignored type", 300.0f, true}};
    LightProbe light;
    RigidBody& probe = light.body;
    TriMesh mesh;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 home = gNamedObjects[named].position;
        RigidBody* own = GiveScriptBody(named);
        if (c.along != 0.0f) MoveNamed(named, Vec3{c.along, 0.0f, 0.0f});
        type.kickMode = c.ignored ? kKickIgnored : solidMode;
        const ObjectPlacement& p = gObjectPlacements[gNamedObjects[named].placement];
        probe.boundsMin = p.boundsMin - Vec3{0.5f, 0.5f, 0.5f};
        probe.boundsMax = p.boundsMax + Vec3{0.5f, 0.5f, 0.5f};
        probe.position = (probe.boundsMin + probe.boundsMax) * 0.5f;
        KickObjectsTouchedBy(&mesh, &probe, Length(probe.boundsMax - probe.boundsMin) * 0.5f);
        const auto end = mesh.proxies + mesh.proxyCount;
        EXPECT_EQ(std::count(mesh.proxies, end, own), c.ignored ? 0 : 1);
        const Vec3 at = p.position * 0.1f;
        const auto standsThere = [&](const RigidBody* b) {
            return b != own && b->position.x == at.x && b->position.y == at.y && b->position.z == at.z;
        };
        EXPECT_EQ(std::count_if(mesh.proxies, end, standsThere), 0)
            << "no proxy of its own besides its body";
        type.kickMode = solidMode;
        if (c.along != 0.0f) MoveNamed(named, (home - gNamedObjects[named].position) * 0.1f);
    }
}

// The solid objects whose bounds overlap lo..hi, each by its position (engine units), in the order the
// scenery walk meets them: the cells under the circle of the reach about the centre row by row, column by
// column, and in each its placed objects, its track objects, then its dynamic objects.
std::vector<Place> WalkOrder(const Vec3& centre, float reach, const Vec3& lo, const Vec3& hi) {
    SolidObjectsMet add{lo, hi, {}};
    const int32_t gw = gScenarioGridWidth, gh = gScenarioGridHeight;
    const auto cell = [](float v) { return static_cast<int32_t>(std::floor(v * 10.0f / 1024.0f)); };
    const int32_t c0 = std::max(cell(centre.x - reach) + gw / 2, 0), c1 = std::min(cell(centre.x + reach) + gw / 2, gw - 1);
    const int32_t r0 = std::max(cell(centre.z - reach) + gh / 2, 0), r1 = std::min(cell(centre.z + reach) + gh / 2, gh - 1);
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t col = c0; col <= c1; ++col) {
            const int32_t k = row * gw + col;
            const ScenarioCell& sc = gScenarioCells[k];
            for (int32_t i = sc.firstPlacement; i < sc.firstPlacement + sc.placementCount; ++i) {
                const ObjectPlacement& p = gObjectPlacements[i];
                add(p.type, p.skip != 0, p.boundsMin, p.boundsMax, p.position);
            }
            if (gTrackObjects && gTrackObjectCells && k < gNumTrackObjectCells)
                for (int32_t i = gTrackObjectCells[k].first; i < gTrackObjectCells[k].first + gTrackObjectCells[k].count; ++i) {
                    const TrackObject& t = gTrackObjects[i];
                    add(t.typeIndex, t.state != 0, t.boundsMin, t.boundsMax, t.position);
                }
            for (int32_t d = sc.firstDynamic; d >= 0 && gDynamicObjects && d < gNumDynamicObjects; d = gDynamicObjects[d].next) {
                const DynamicObject& o = gDynamicObjects[d];
                add(o.typeIndex, o.zero != 0, o.boundsMin, o.boundsMax, o.position);
            }
        }
    return add.places;
}

// More than 16 solid objects about a body: the first 16 the walk meets are its proxies, a scripted
// object's own body among them in its place of the walk, and the rest are dropped for this step.
TEST_F(KickedScenery, BeyondSixteenSolidObjectsTheWalkKeepsTheFirstItMeets) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    ASSERT_GE(gNumNamedObjects, 1);
    const int32_t named = 0;
    RigidBody* own = GiveScriptBody(named);
    const ObjectPlacement& barrier = gObjectPlacements[gNamedObjects[named].placement];
    const Place ownPlace{own->position.x, own->position.y, own->position.z};
    LightProbe light;
    RigidBody& probe = light.body;
    TriMesh mesh;
    // A box from just before the barrier that grows over the town until more than 16 solid objects lie in it,
    // the barrier among the first 16 the walk meets.
    std::vector<Place> order;
    float reach = 0.0f;
    for (float size = 20.0f; size < 2000.0f; size *= 1.25f) {
        probe.boundsMin = barrier.boundsMin - Vec3{0.5f, 50.0f, 0.5f};
        probe.boundsMax = probe.boundsMin + Vec3{size, 100.0f, size};
        probe.position = (probe.boundsMin + probe.boundsMax) * 0.5f;
        reach = Length(probe.boundsMax - probe.boundsMin) * 0.5f;
        order = WalkOrder(probe.position, reach + 25.0f, probe.boundsMin, probe.boundsMax);
        if (order.size() > static_cast<size_t>(kTriMeshMaxProxies)) break;
    }
    ASSERT_GT(order.size(), static_cast<size_t>(kTriMeshMaxProxies)) << "the demo town has enough solid objects";
    const auto ownAt = std::find(order.begin(), order.end(), ownPlace);
    ASSERT_LT(ownAt - order.begin(), kTriMeshMaxProxies) << "the barrier comes early in the walk";
    order.resize(kTriMeshMaxProxies);

    KickObjectsTouchedBy(&mesh, &probe, reach);
    ASSERT_EQ(mesh.proxyCount, kTriMeshMaxProxies);
    std::vector<Place> got;
    for (int32_t k = 0; k < mesh.proxyCount; ++k)
        got.emplace_back(mesh.proxies[k]->position.x, mesh.proxies[k]->position.y, mesh.proxies[k]->position.z);
    EXPECT_EQ(got, order);
    EXPECT_EQ(mesh.proxies[ownAt - order.begin()], own) << "the barrier meets the body as its own body";
}

// A car that knocks scenery over keeps count: the objects since its first knock (a piece-meal object
// counts up to three), the game-clock time of that first knock, and a timer set to 1.0 at each; a
// blast that knocks objects over on its own counts for no car.
TEST_F(KickedScenery, ACarCountsTheSceneryItKnocksOver) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    std::vector<int32_t> kickable;
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        const ObjectPlacement& p = gObjectPlacements[i];
        if (p.skip == 0 && p.type >= 0 && p.type < gNumObjectTypes && gObjectTypes[p.type].kickMode >= 0 &&
            gObjectTypes[p.type].model >= 0)
            kickable.push_back(i);
    }
    ASSERT_GE(kickable.size(), 3u) << "the demo town has pylons and crates";
    auto pieces = [](int32_t placement) {
        const ObjectType& t = gObjectTypes[gObjectPlacements[placement].type];
        const ModelRecord* g = gModelExtras[t.model] ? gModelExtras[t.model] : gModels[t.model];
        return (!g || g->nodeCount <= 1 || t.kickMode == 4) ? 1 : std::min(g->nodeCount, 3);
    };

    const RaceGridEntry saloon = cartest::Entry(1);
    ASSERT_TRUE(InitCar(0, &saloon));
    AutoStruct& car = gCars[0];
    CarPhysic& b = car.body;
    ASSERT_NE(b.shapes, nullptr);
    b.linearVelocity = {0.0f, 0.0f, 5.0f};
    gViewCount = 1;
    TriMesh mesh;
    // The car drives into the object; the camera sits on the car, so the knock is seen.
    auto knock = [&](int32_t placement) {
        const ObjectPlacement& p = gObjectPlacements[placement];
        b.boundsMin = p.boundsMin;
        b.boundsMax = p.boundsMax;
        b.position = (p.boundsMin + p.boundsMax) * 0.5f;
        RigidBody::UpdateMatrices(&b);
        gCameraRecords[0].eye = p.position;
        gCameraRecords[0].basis = Mat3Identity();
        KickSceneryTouchedBy(&mesh, &b, Length(p.boundsMax - p.boundsMin));
        UpdateSinglePylons();
        return p.skip != 0;
    };

    gGameTime = 12.5f;
    ASSERT_TRUE(knock(kickable[0])) << "the first object goes over";
    int32_t expected = pieces(kickable[0]);
    EXPECT_EQ(car.knockCount, expected);
    EXPECT_FLOAT_EQ(car.knockStartTime, 12.5f);
    EXPECT_FLOAT_EQ(car.knockTimer, 1.0f);

    car.knockTimer = 0.25f;
    gGameTime = 14.0f;
    ASSERT_TRUE(knock(kickable[1]));
    expected += pieces(kickable[1]);
    EXPECT_EQ(car.knockCount, expected);
    EXPECT_FLOAT_EQ(car.knockStartTime, 12.5f) << "the count runs from the first knock";
    EXPECT_FLOAT_EQ(car.knockTimer, 1.0f);

    const ObjectPlacement& third = gObjectPlacements[kickable[2]];
    KickSceneryInBlast(third.position * 0.1f, 0.5f);
    UpdateSinglePylons();
    EXPECT_NE(third.skip, 0) << "the blast knocked it over";
    EXPECT_EQ(car.knockCount, expected) << "for no car";

    ResetPylons();
}

// An object knocked over whole becomes a loose body in the pose it stood in: its body turns as the
// scenery drawing turned the object (the rows of its quaternion), and it is drawn so, before and after
// the pool stores its state.
TEST_F(KickedScenery, AKnockedObjectKeepsThePoseItStoodIn) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    int32_t whole = -1;
    for (int32_t i = 0; i < gNumObjectPlacements && whole < 0; ++i) {
        const ObjectPlacement& p = gObjectPlacements[i];
        if (p.skip != 0 || p.type < 0 || p.type >= gNumObjectTypes) continue;
        const ObjectType& t = gObjectTypes[p.type];
        if (t.kickMode < 0 || t.model < 0) continue;
        const ModelRecord* g = gModelExtras[t.model] ? gModelExtras[t.model] : gModels[t.model];
        if (g && (g->nodeCount <= 1 || t.kickMode == 4)) whole = i;
    }
    ASSERT_GE(whole, 0);
    ObjectPlacement& p = gObjectPlacements[whole];
    // Turned 30 degrees about the vertical and tipped a little about its side axis.
    Quat yaw, tip;
    QuatFromRotationVector(Vec3{0.0f, 0.5235988f, 0.0f}, yaw);
    QuatFromRotationVector(Vec3{0.25f, 0.0f, 0.0f}, tip);
    QuatMultiplyNormalized(tip, yaw);
    const float q[4] = {yaw.x, yaw.y, yaw.z, yaw.w};
    std::copy(q, q + 4, p.rotation);
    Mat3 shown;  // the rows the scenery drawing turns the object's model by
    Mat3FromQuat(yaw, shown);
    auto worst = [](const Mat3& a, const Mat3& b) {
        float w = 0.0f;
        for (int k = 0; k < 9; ++k) w = std::max(w, std::fabs(a.m[k] - b.m[k]));
        return w;
    };
    ASSERT_GT(worst(shown, Mat3Transposed(shown)), 0.1f);

    gCameraRecords[0].eye = p.position;
    gCameraRecords[0].basis = Mat3Identity();
    gCurrentCamera = &gCameraRecords[0];
    KickSceneryInBlast(p.position * 0.1f, 0.5f);
    UpdateSinglePylons();
    ASSERT_NE(p.skip, 0);
    const SinglePylon* body = nullptr;
    for (const SinglePylon& b : gPylons)
        if (b.active && b.sourceList == 1 && b.objectIndex == whole) body = &b;
    ASSERT_NE(body, nullptr);
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        EXPECT_LT(worst(body->rotation, shown), 1e-4f) << "the body's rotation";
        gDrawQueueCount = 0;
        DrawPylons();
        ASSERT_EQ(gDrawQueueCount, 1);
        EXPECT_LT(worst(gDrawQueue[0].rotation, shown), 1e-4f) << "drawn";
        UpdateSinglePylons();
    }
    gCurrentCamera = nullptr;
    gDrawQueueCount = 0;
    ResetPylons();
}

// The profile counts the scenery the player's own car knocks over (statistic 0), once per object
// whether it goes over whole or in pieces; not a computer-driven car's, not in split screen, not a
// blast's.
TEST_F(KickedScenery, TheProfileCountsTheObjectsThePlayerKnocksOver) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    std::vector<int32_t> kickable;
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        const ObjectPlacement& p = gObjectPlacements[i];
        if (p.skip == 0 && p.type >= 0 && p.type < gNumObjectTypes && gObjectTypes[p.type].kickMode >= 0 &&
            gObjectTypes[p.type].model >= 0)
            kickable.push_back(i);
    }
    struct Case {
        const char* who;
        bool aiDriven, splitScreen, blast;
        int32_t counted;
    };
    const Case cases[] = {
        {"the player", false, false, false, 1},
        {"a computer-driven car", true, false, false, 0},
        {"the player in split screen", false, true, false, 0},
        {"a blast", false, false, true, 0},
    };
    ASSERT_GE(kickable.size(), std::size(cases));
    const RaceGridEntry saloon = cartest::Entry(1);
    ASSERT_TRUE(InitCar(0, &saloon));
    AutoStruct& car = gCars[0];
    CarPhysic& b = car.body;
    b.linearVelocity = {0.0f, 0.0f, 5.0f};
    gViewCount = 1;
    TriMesh mesh;
    ProfileData profile;
    ProfileData* const before = gStatsProfile;
    gStatsProfile = &profile;
    size_t next = 0;
    for (const Case& c : cases) {
        const ObjectPlacement& p = gObjectPlacements[kickable[next++]];
        profile.playerStats[kStatKickedObjects] = 7;
        gRaceInfo.SplitScreen = c.splitScreen ? 1 : 0;
        b.carFlags = c.aiDriven ? kCarFlagAiDriven : 0;
        gCameraRecords[0].eye = p.position;
        gCameraRecords[0].basis = Mat3Identity();
        if (c.blast) {
            KickSceneryInBlast(p.position * 0.1f, 0.5f);
        } else {
            b.boundsMin = p.boundsMin;
            b.boundsMax = p.boundsMax;
            b.position = (p.boundsMin + p.boundsMax) * 0.5f;
            RigidBody::UpdateMatrices(&b);
            KickSceneryTouchedBy(&mesh, &b, Length(p.boundsMax - p.boundsMin));
        }
        const int32_t records = gNumKickHistory;
        UpdateSinglePylons();
        EXPECT_NE(p.skip, 0) << c.who << ": the object went over";
        EXPECT_EQ(profile.playerStats[kStatKickedObjects], 7 + c.counted) << c.who;
        // Only a body recycled from under its object writes history; a kick does not.
        EXPECT_EQ(gNumKickHistory, records) << c.who;
    }
    gStatsProfile = before;
    gRaceInfo.SplitScreen = 0;
    b.carFlags = 0;
    ResetPylons();
}

// A loose body takes its object type's hit samples: -1 is a type without that sound, 0 keeps the
// default sample.
TEST_F(KickedScenery, AnObjectTypesSampleOfMinusOneSilencesTheBody) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    ASSERT_GT(gNumObjectTypes, 0);
    ObjectType& t = gObjectTypes[0];
    const int16_t keep1 = t.sample1, keep2 = t.sample2;
    const int32_t defaultBody = gPylonBodyHitSample, defaultWorld = gPylonWorldHitSample;
    gPylonBodyHitSample = 11;
    gPylonWorldHitSample = 12;
    struct Case {
        int16_t sample1, sample2;
        int32_t body, world;
    };
    const Case cases[] = {{-1, -1, -1, -1}, {0, 0, 11, 12}, {5, -1, 5, -1}, {0, 6, 11, 6}};
    const Mat3 upright = Mat3Identity();
    for (const Case& c : cases) {
        t.sample1 = c.sample1;
        t.sample2 = c.sample2;
        // No model: the body keeps the samples the spawn gave it, with no box to replace them.
        const SinglePylon* p = SpawnSinglePylon(0, -1, -1, 0.0f, 100.0f, 0.0f, upright, 1.0f);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->bodyHitSample, c.body) << c.sample1;
        EXPECT_EQ(p->worldHitSample, c.world) << c.sample2;
    }
    t.sample1 = keep1;
    t.sample2 = keep2;
    gPylonBodyHitSample = defaultBody;
    gPylonWorldHitSample = defaultWorld;
    ResetPylons();
}

}  // namespace
