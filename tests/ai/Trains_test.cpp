// Trains on a rail: the speed profile, the turn at the ends of an open rail, the trigger volumes the
// leading car crosses, and a car standing on the crossing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ai/AiStep.h"
#include "ai/RailMovers.h"
#include "ai/Trains.h"
#include "ai/TrafficLoading.h"
#include "core/GameLoop.h"
#include "physics/CollShapes.h"
#include "physics/PhysicsWorld.h"
#include "race/replay/Replay.h"
#include "script/ScriptTestSupport.h"
#include "world/RoadTestUtil.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ShadowMap.h"

using namespace scripttest;

const ReplayStream& ReplayStreamAt(int32_t i);

namespace {

constexpr float kDt = 1.0f / 60.0f;
// The rail runs along +z from 0 to 3000 (three straight links); a gate for train heads stands at 1500.
constexpr float kGateZ = 1500.0f;

const char* kLoggingScript = R"(
Log = {}
Gate = { OnEnter = function(t, train, d) Log[#Log + 1] = "enter:" .. train.Name end,
         OnLeave = function(t, train, d) Log[#Log + 1] = "leave:" .. train.Name end }
Trains = { [0] = { Name = "train0" }, [1] = { Name = "train1" } }
)";

class TrainsOnARail : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gRoadNet.Assign(roadtest::Graph({{0, 0, 0}, {0, 0, 1000}, {0, 0, 2000}, {0, 0, 3000}},
                                                    {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}})));
        std::strcpy(gScenarioName, "Line");
        gScenarioVariant = 1;
        std::vector<uint8_t> rail;
        EncodeRailFile({}, {0, 1, 2}, rail);
        testsupport::WriteFile(dir.file("Scenarios/Line/V1/Tracks/line.rail"), std::string(rail.begin(), rail.end()));
        gLevelScript.Clear(false);
        const TriggerFileBox gate{Vec3{0, 0, kGateZ}, {Vec3{50, 0, 0}, Vec3{0, 50, 0}, Vec3{0, 0, 2}},
                                  kTriggerActive | kTriggerTrainHead, "Gate"};
        const std::string bytes = BuildTriggerFile(8, 8, {gate}, kLoggingScript);
        ASSERT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "trains", true));
        // One car model: 80 units between the couplers, 50 between the axles, a box hull.
        hull = new Convex;
        MakeBoxShape({3.0f, 3.0f, 8.0f}, hull);
        TrainCarType& t = gTrainTypes[0];
        t = TrainCarType{};
        std::strcpy(t.name, "Tram");
        t.hull = hull;
        t.frontCoupling = 40.0f;
        t.rearCoupling = -40.0f;
        t.frontAxle = 25.0f;
        t.rearAxle = -25.0f;
        t.boxMin = {-15, 0, -40};
        t.boxMax = {15, 30, 40};
        gNumTrainTypes = 1;
        gFrameTime = kDt;
    }
    void TearDown() override {
        for (TrainBody& c : gTrains) RigidBody::FreeShapeCache(&c);
        gTrainTypes[0].hull = nullptr;  // the test owns it
        FreeTrains();
        if (gPhysicsWorld) DestroyPhysicsWorld();
        hull->DeleteThis(true);
        FreeRails();
        gRoadNet.Clear(0);
        gLevelScript.Clear(false);
    }
    // Loads the train list through the rail lists, as the loading thread does.
    void LoadList(const std::string& trn) {
        testsupport::WriteFile(dir.file("Scenarios/Line/V1/default.trn"), trn);
        testsupport::WriteFile(dir.file("Scenarios/Line/V1/default.hli"), "");
        LoadRailLists(gScenarioName);
        LoadTrains("Scenarios\\Line\\V1");
    }
    std::vector<std::string> Log() {
        std::vector<std::string> log;
        const int n = static_cast<int>(Number(gLevelScript.L, "#Log"));
        for (int i = 1; i <= n; ++i) log.push_back(Text(gLevelScript.L, "Log[" + std::to_string(i) + "]"));
        return log;
    }

    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd{dir.path()};
    Convex* hull = nullptr;
};

}  // namespace

TEST_F(TrainsOnARail, OneCarAcceleratesToItsSpeedFiresTheGateAndShuttlesBetweenTheEnds) {
    LoadList("; one tram\r\n#Track line.rail\r\n#Train Tram\r\n#Start 0.2\r\n#Speed 36\r\n");
    ASSERT_EQ(gNumTrains, 1);
    TrainBody& c = gTrains[0];
    EXPECT_FLOAT_EQ(c.rearAxle, 0.2f);
    EXPECT_NEAR(RailDistanceAt(c.rail, c.frontAxle) - RailDistanceAt(c.rail, c.rearAxle), 50.0f, 0.5f);
    EXPECT_EQ(c.speed, 0.0f);
    EXPECT_NEAR(c.targetSpeed, 10.0f, 1e-4f);

    // The speed profile: 9.81 per second up to 10 engine units per second, the distance its integral.
    const float start = RailDistanceAt(c.rail, c.rearAxle);
    for (int i = 0; i < 30; ++i) UpdateTrains(kDt);
    EXPECT_NEAR(c.speed, 9.81f * 0.5f, 0.01f);
    EXPECT_NEAR(RailDistanceAt(c.rail, c.rearAxle) - start, 0.5f * 9.81f * 0.25f * 10.0f, 0.6f);
    EXPECT_NEAR(Length(c.linearVelocity), c.speed, 0.05f) << "contacts see the body's real velocity";
    for (int i = 0; i < 60; ++i) UpdateTrains(kDt);
    EXPECT_FLOAT_EQ(c.speed, 10.0f);

    // Runs on: the head crosses the gate at 1500 once; the event comes in the step its body reaches it.
    std::vector<float> enteredAt;
    float turnedAt = -1.0f;
    for (int i = 0; i < 60 * 40 && turnedAt < 0.0f; ++i) {
        const size_t before = Log().size();
        const float speedBefore = c.speed;
        UpdateTrains(kDt);
        if (Log().size() > before && Log().back() == "enter:train0") enteredAt.push_back(c.position.z * 10.0f);
        if (speedBefore > 0.0f && c.speed < 0.0f) turnedAt = RailDistanceAt(c.rail, c.frontAxle);
    }
    ASSERT_EQ(enteredAt.size(), 1u);
    // The body's centre lies between the axles; its path segment of this step touched the gate.
    EXPECT_NEAR(enteredAt[0], kGateZ, 2.0f + 10.0f * 10.0f * kDt + 1.0f);
    EXPECT_EQ(Log(), (std::vector<std::string>{"enter:train0", "leave:train0"}));
    // It turned at full speed less than 10 units before the end of the open rail.
    ASSERT_GT(turnedAt, 0.0f);
    EXPECT_LT(c.rail->totalLength - turnedAt, kTrainReverseMargin + 10.0f * kDt * 10.0f + 0.01f);
    EXPECT_GT(c.rail->totalLength - turnedAt, kTrainReverseMargin - 10.0f * kDt * 10.0f - 0.5f);
    EXPECT_FLOAT_EQ(c.speed, -10.0f);
    EXPECT_LT(c.targetSpeed, 0.0f);

    // Back to the start, and forwards again there.
    bool forwards = false;
    for (int i = 0; i < 60 * 40 && !forwards; ++i) {
        UpdateTrains(kDt);
        forwards = c.speed > 0.0f;
    }
    EXPECT_TRUE(forwards);
    EXPECT_LT(RailDistanceAt(c.rail, c.rearAxle), kTrainReverseMargin + 10.0f * kDt * 10.0f + 0.01f);

    // A reset puts it back where it started, standing.
    ResetTrains();
    EXPECT_FLOAT_EQ(c.rearAxle, 0.2f);
    EXPECT_EQ(c.speed, 0.0f);
}

TEST_F(TrainsOnARail, CarsOfAChainKeepTheirCouplersTogetherAndUnknownCarsAreLeftOut) {
    LoadList("#Track line.rail\r\n#Train Tram Nothing Tram\r\n#Start 0.5\r\n#Speed 50\r\n"
             "#Track missing.rail\r\n#Train Tram\r\n#Start 0\r\n#Speed 10\r\n");
    ASSERT_EQ(gNumTrains, 2) << "the missing model and the missing rail make no car";
    EXPECT_EQ(gTrains[0].next, &gTrains[1]);
    EXPECT_EQ(gTrains[1].previous, &gTrains[0]);
    EXPECT_EQ(gTrains[1].firstCar, &gTrains[0]);
    EXPECT_EQ(TrainCount(), 1);
    for (int i = 0; i < 60 * 5; ++i) UpdateTrains(kDt);
    // The second car runs ahead of the first (toward increasing rail positions), couplers touching.
    const float gap = RailDistanceAt(gTrains[1].rail, gTrains[1].rearAxle) -
                      RailDistanceAt(gTrains[0].rail, gTrains[0].frontAxle);
    EXPECT_NEAR(gap, (40.0f - 25.0f) + (-25.0f + 40.0f), 0.5f);
}

TEST_F(TrainsOnARail, ScriptsNumberTrainsNotCars) {
    LoadList("#Track line.rail\r\n#Train Tram Tram Tram Tram\r\n#Start 0.5\r\n#Speed 10\r\n"
             "#Track line.rail\r\n#Train Tram\r\n#Start 0.1\r\n#Speed 10\r\n");
    ASSERT_EQ(gNumTrains, 5);
    ASSERT_EQ(TrainCount(), 2);
    EXPECT_EQ(TrainNumberOf(TrainFirstCar(0)), 0);
    EXPECT_EQ(TrainNumberOf(TrainFirstCar(1)), 1) << "the one-car train follows four cars of the first";
}

TEST_F(TrainsOnARail, ACarStandingOnTheCrossingIsHitAndNotPassedThrough) {
    gScenarioGridWidth = gScenarioGridHeight = 8;
    CreatePhysicsWorld();
    ResetPhysicsWorld();
    PlaceWorldWalls(8 * 512 * 0.1f, 8 * 512 * 0.1f);
    gPhysicsWorld->gravity = Vec3{0.0f, 0.0f, 0.0f};
    LoadList("#Track line.rail\r\n#Train Tram\r\n#Start 0.1\r\n#Speed 36\r\n");
    ASSERT_EQ(gNumTrains, 1);
    TrainBody& train = gTrains[0];
    EXPECT_GE(train.registryIndex, 0) << "the car is in the physics world";

    // A car-sized box across the rail at 1000 file units (100 engine units).
    RigidBody car;
    Convex* shape = new Convex;
    RigidBody::Reset(&car);
    MakeBoxShape({4.5f, 1.5f, 2.0f}, shape);
    car.shapes = shape;
    car.bodyType = kBodyLoose;
    car.group = kGroupLooseBody;
    car.mask = kMaskAllGroups;
    RigidBody::SetMassFromShape(&car, 100.0f, 1.0f);
    RigidBody::SetMass(&car, 1200.0f);
    car.position = Vec3{0.0f, 1.5f, 100.0f};
    RigidBody::Integrate(&car, 0.0f);
    gPhysicsWorld->AddBody(&car);

    bool hit = false;
    float worstOverlap = 0.0f;
    for (int i = 0; i < 60 * 20; ++i) {
        UpdateTrains(kDt);
        gPhysicsWorld->Update(kDt);
        const float trainFront = train.position.z + 4.0f;  // half the hull's length
        const float carBack = car.position.z - 1.0f;
        worstOverlap = std::max(worstOverlap, trainFront - carBack);
        hit = hit || car.linearVelocity.z > 1.0f;
        if (train.speed < 0.0f) break;
    }
    EXPECT_TRUE(hit) << "the train pushed the car";
    EXPECT_GT(car.position.z, 100.5f);
    EXPECT_LT(worstOverlap, 1.0f) << "the car never ended up inside or behind the train";

    gPhysicsWorld->RemoveBody(&car);
    RigidBody::FreeShapeCache(&car);
    shape->DeleteThis(true);
}

// A "#Train" line names as many cars as it likes; the game's train slots are the only limit.
TEST_F(TrainsOnARail, ALongTrainKeepsEveryCarUpToTheTrainLimit) {
    auto train = [](int32_t cars) {
        std::string line = "#Track line.rail\r\n#Train";
        for (int32_t i = 0; i < cars; ++i) line += " Tram";
        return line + "\r\n#Start 0.1\r\n#Speed 10\r\n";
    };
    constexpr int32_t kFirst = 20;
    LoadList(train(kFirst) + train(kMaxTrains));
    ASSERT_EQ(gNumTrains, kMaxTrains) << "the second train takes the slots the first left";
    ASSERT_EQ(TrainCount(), 2);
    EXPECT_EQ(TrainFirstCar(1), &gTrains[kFirst]);
    EXPECT_EQ(gTrains[kFirst - 1].firstCar, &gTrains[0]);
    EXPECT_EQ(gTrains[kFirst - 1].next, nullptr);
    EXPECT_EQ(gTrains[kMaxTrains - 1].firstCar, &gTrains[kFirst]);
}

// A car starts in the shade of the place it is made at; it does not fade into it from full sun.
TEST_F(TrainsOnARail, ACarMadeInTheShadeStartsShaded) {
    // A flat height map over everything: its surface at `ground`, the sun straight above (depth = y).
    auto shadowAt = [](float ground) {
        ShadowHeightMapHeader h{};
        h.width = h.height = 2;
        h.du = h.dv = h.dw = 1.0f;
        h.matrix[0] = 1.0f;  // x to the first map axis
        h.matrix[7] = 1.0f;  // z to the second
        h.matrix[5] = 1.0f;  // y to the depth
        std::vector<uint8_t> bytes;
        EncodeShadowHeightMap(h, std::vector<float>(4, ground), bytes);
        ASSERT_TRUE(DecodeShadowHeightMap(bytes.data(), bytes.size(), "test"));
    };
    LoadList("#Track line.rail\r\n#Train Tram\r\n#Start 0.2\r\n#Speed 0\r\n");
    ASSERT_EQ(gNumTrains, 1);
    EXPECT_EQ(gTrains[0].shadowValue, 0.0f) << "no height map, no shade";
    struct Case {
        const char* what;
        float ground;  // the map's surface depth
        float shade;
    };
    const Case cases[] = {{"in front of the map's surface", 1000.0f, 0.0f}, {"behind it", -1000.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shadowAt(c.ground);
        const int32_t i = CreateTrainCar(&gTrainTypes[0], "Scenarios\\Line\\V1\\Tracks\\line.rail");
        ASSERT_GE(i, 0);
        EXPECT_EQ(gTrains[i].shadowValue, c.shade);
        EXPECT_EQ(gTrains[i].shadowTarget, static_cast<int32_t>(c.shade));
        FreeShadowHeightMap();
    }
}

// The replay keeps where each car stands on its rail: played back, a car stands where the live train
// stood at that moment (between two moments, between the two places, on the rail), and the end of the
// playback puts the live train back.
TEST_F(TrainsOnARail, PlaybackPutsACarWhereItsAxlesStood) {
    LoadList("#Track line.rail\r\n#Train Tram Tram\r\n#Start 0.2\r\n#Speed 36\r\n");
    ASSERT_EQ(gNumTrains, 2);
    const ReplayStream* stream = nullptr;
    for (int32_t i = 0; i < kReplayMaxStreams && !stream; ++i)
        if (ReplayStreamAt(i).name && std::strcmp(ReplayStreamAt(i).name, "trains and rail objects") == 0) stream = &ReplayStreamAt(i);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->show && stream->saveLive && stream->restoreLive);
    const int32_t bytes = stream->frameBytes();
    ASSERT_GT(bytes, 0);
    for (int i = 0; i < 60; ++i) UpdateTrains(kDt);
    struct Pose {
        Vec3 position;
        Mat3 rotation;
    };
    auto pose = [](const TrainBody& c) { return Pose{c.position, c.rotation}; };
    std::vector<uint8_t> a(static_cast<size_t>(bytes)), b(static_cast<size_t>(bytes));
    stream->capture(a.data());
    const Pose atA = pose(gTrains[1]);
    for (int i = 0; i < 6; ++i) UpdateTrains(kDt);
    stream->capture(b.data());
    const Pose atB = pose(gTrains[1]);
    for (int i = 0; i < 60; ++i) UpdateTrains(kDt);
    const Pose live = pose(gTrains[1]);
    ASSERT_GT(Length(live.position - atB.position), 1.0f) << "the train moved on";

    stream->saveLive();
    stream->show(a.data(), b.data(), 0.0f);
    EXPECT_LT(Length(gTrains[1].position - atA.position), 1e-3f);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(gTrains[1].rotation(r, k), atA.rotation(r, k), 1e-4f);
    stream->show(a.data(), b.data(), 0.5f);
    const Vec3 half = gTrains[1].position;
    EXPECT_NEAR(Length(half - atA.position) + Length(atB.position - half), Length(atB.position - atA.position), 1e-2f);
    EXPECT_NEAR(Length(half - atA.position), Length(atB.position - half), 0.05f);
    stream->show(a.data(), b.data(), 1.0f);
    EXPECT_LT(Length(gTrains[1].position - atB.position), 1e-3f);
    stream->restoreLive();
    EXPECT_LT(Length(gTrains[1].position - live.position), 1e-3f);
}
