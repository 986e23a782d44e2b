// The obstacle registry: ids, what is registered, and the appear/disappear reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "cars/trailers/Trailers.h"
#include "physics/PhysicsWorld.h"
#include "script/ObstacleRegistry.h"
#include "core/CellGrid.h"
#include "world/ModelStore.h"

using namespace scripttest;

namespace {

// Checks how the obstacle list follows the world from one step to the next. A test changes the
// global cars, trailers, loose bodies, triggers or trains, calls Step to rebuild the list, and
// compares the events sent to this recorder, "+kind" for an arrival and "-kind@id" for a
// departure. Ids then shows the list itself, in order. An id joins a group number in the upper
// bits with the slot in the lower ones, so 0x40001 is loose body 1. Since the pools are global,
// fixture and tests put back what they change.
struct Recorder : IObstacleReporter {
    void RegisterObstacle(IObstacleBase* object, int32_t) override { events.push_back("+" + Name(object)); }
    // The id is written in decimal, so 0x10000 appears as "@65536" in the expected events.
    void UnregisterObstacle(IObstacleBase* object, int32_t id) override {
        events.push_back("-" + Name(object) + "@" + std::to_string(id));
    }
    static std::string Name(IObstacleBase* object) { return object ? std::to_string(object->GetKind()) : "null"; }
    std::vector<std::string> events;
};

class ObstacleRegistry : public ::testing::Test {
protected:
    // Starts each test with two enabled cars and two loose bodies that are in use but disabled and
    // without mass, so a first step reports just the cars. The first argument of BuildCellGrid
    // limits how many obstacles the list takes.
    void SetUp() override {
        BuildCellGrid(400, -4096, -4096, 4096, 4096);
        savedCars = gNumCars;
        savedPylons = gNumPylons;
        gNumCars = 2;
        gNumPylons = 2;
        for (int i = 0; i < 2; ++i) gCars[i].body.enabled = 1;
        for (int i = 0; i < 2; ++i) {
            gPylons[i].active = 1;
            gPylons[i].enabled = 0;
            gPylons[i].mass = 0;
        }
        gObstacleReporter = &recorder;
        gLevelScript.Clear(false);
    }
    // Detaches the reporter first, because the recorder is destroyed with the fixture and must not
    // be called after that.
    void TearDown() override {
        gObstacleReporter = nullptr;
        gNumCars = savedCars;
        gNumPylons = savedPylons;
        // Runs to 3 although the fixture sets up two, because one test also switches on
        // gPylons[2].
        for (int i = 0; i < 3; ++i) gPylons[i].active = gPylons[i].enabled = 0;
        gLevelScript.Clear(false);
        FreeCellGrid();
    }
    // Clears the events before rebuilding, so the result covers this one step. The rebuild
    // compares with the step before, which makes the number and order of Step calls part of each
    // test.
    std::vector<std::string> Step() {
        recorder.events.clear();
        ObstacleGrid::Rebuild(0);
        return recorder.events;
    }
    std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < ObstacleGrid::Count(); ++i) ids.push_back(ObstacleGrid::IdAt(i));
        return ids;
    }
    Recorder recorder;
    int32_t savedCars = 0, savedPylons = 0;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(ObstacleRegistry, ObjectsAreReportedOnceWhenTheyAppearAndDisappear) {
    const std::string car = std::to_string(gCars[0].GetKind());
    EXPECT_EQ(Step(), (Events{"+" + car, "+" + car}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000, 0x10001}));
    // Nothing changed since the last step, so obstacles still present are not reported again.
    EXPECT_EQ(Step(), Events{});
    gCars[0].body.enabled = 0;
    EXPECT_EQ(Step(), (Events{"-" + car + "@65536"}));
    EXPECT_EQ(Step(), Events{});
    gCars[0].body.enabled = 1;
    EXPECT_EQ(Step(), (Events{"+" + car}));
    // The id comes from the car's slot, so the returning car gets 0x10000 back and stands first
    // again, not behind car 1.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000, 0x10001}));
}

TEST_F(ObstacleRegistry, OnlyHeavyLooseBodiesCount) {
    // Registers the two cars now, so the steps below report loose bodies alone.
    Step();
    gPylons[0].enabled = 1;
    // Just under the limit: 49.9 is left out while the 50.0 of the next body is let in.
    gPylons[0].mass = 49.9f;
    gPylons[1].enabled = 1;
    gPylons[1].mass = 50.0f;
    EXPECT_EQ(Step(), (Events{"+3"}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000, 0x10001, 0x40001}));
    // The pool's count bounds the walk: a kick takes the pool's first free entry and the pool is only
    // emptied whole, so no live body lies above it.
    gPylons[2].active = gPylons[2].enabled = 1;
    gPylons[2].mass = 60.0f;
    EXPECT_EQ(Step(), Events{}) << "an entry above the count is not walked";
    gNumPylons = 3;
    EXPECT_EQ(Step(), (Events{"+3"}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000, 0x10001, 0x40001, 0x40002}));
}

TEST_F(ObstacleRegistry, TriggerObstaclesComeAndGoWithTheirTrigger) {
    gLevelScript.gridWidth = gLevelScript.gridHeight = 8;
    // Both boxes carry the name "Wall" and share one script table, so a single Deactivate or
    // Activate call acts on the two of them.
    const std::string bytes = BuildTriggerFile(
        8, 8,
        {TriggerFileBox{Vec3{0, 0, 0}, {Vec3{5, 0, 0}, Vec3{0, 5, 0}, Vec3{0, 0, 5}}, kTriggerActive | kTriggerAiCars, "Wall"},
         TriggerFileBox{Vec3{50, 0, 0}, {Vec3{5, 0, 0}, Vec3{0, 5, 0}, Vec3{0, 0, 5}}, kTriggerActive | kTriggerAiCars, "Wall"}},
        "Wall = { Obstacle = true }");
    ASSERT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "walls", true));
    // Without cars the list holds the trigger obstacles alone.
    gNumCars = 0;
    EXPECT_EQ(Step(), (Events{"+7", "+7"}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x60000, 0x60001}));
    // The obstacle also keeps its own registry id, which must agree with the list.
    EXPECT_EQ(gTriggerObstacles[1].registryId, 0x60001);
    ASSERT_TRUE(RunLua(gLevelScript.L, "Wall:Deactivate()"));
    EXPECT_EQ(Step(), (Events{"-7@393216", "-7@393217"}));
    ASSERT_TRUE(RunLua(gLevelScript.L, "Wall:Activate()"));
    // Brings both walls back into the list, so that clearing the level below has something to
    // report.
    Step();
    // Clearing the level must take its obstacles along; the reporter can still ask them for their
    // kind in the next step.
    gLevelScript.Clear(true);
    EXPECT_EQ(Step(), (Events{"-7@393216", "-7@393217"}));
}

// Trains and trigger obstacles together: the list stays in id order, so a step in which nothing came
// or went reports nothing, and a train that leaves is reported once.
TEST_F(ObstacleRegistry, TrainsAndTriggerObstaclesKeepTheListInIdOrder) {
    gLevelScript.gridWidth = gLevelScript.gridHeight = 8;
    const std::string bytes = BuildTriggerFile(
        8, 8, {TriggerFileBox{Vec3{0, 0, 0}, {Vec3{5, 0, 0}, Vec3{0, 5, 0}, Vec3{0, 0, 5}}, kTriggerActive | kTriggerAiCars, "Gate"}},
        "Gate = { Obstacle = true }");
    ASSERT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "gate", true));
    gNumCars = 1;
    gTrains[0].active = gTrains[0].enabled = 1;
    const std::string car = std::to_string(gCars[0].GetKind());
    const std::string train = std::to_string(gTrains[0].GetKind());
    // Arrivals are reported in id order: the car at 0x10000, the trigger obstacle at 0x60000, the
    // train at 0x70000.
    EXPECT_EQ(Step(), (Events{"+" + car, "+7", "+" + train}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000, 0x60000, 0x70000}));
    EXPECT_EQ(Step(), Events{}) << "nothing came or went";
    // Switching off enabled is enough to leave the list, even though active stays 1. The id in the
    // event is 0x70000 = 458752.
    gTrains[0].enabled = 0;
    EXPECT_EQ(Step(), (Events{"-" + train + "@458752"}));
    EXPECT_EQ(Step(), Events{});
    gTrains[0].active = 0;
}

TEST_F(ObstacleRegistry, AFullListRefusesTheRestAndEmptyingReportsAllGone) {
    // Room for a single obstacle: car 0 takes it, and car 1 is left out of the list and of the
    // reports.
    BuildCellGrid(1, -4096, -4096, 4096, 4096);
    EXPECT_EQ(Step().size(), 1u);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000}));
    recorder.events.clear();
    // Swapping the buffers and comparing without walking the world leaves the new list empty, so
    // the car is reported gone although it is still enabled.
    SwapCellGridBuffers();
    ObstacleGrid::DiffAndNotify();
    EXPECT_EQ(recorder.events.size(), 1u);
}

// A trailer is its own obstacle: the registry hands out the trailer itself, which answers from its body
// and its type's model box; hitching it to a traffic car makes it a new obstacle in the same step.
TEST_F(ObstacleRegistry, TrailersAnswerForThemselvesWithTheirTypesBox) {
    constexpr int32_t kSlot = 5, kType = 3;
    gNumCars = 0;
    // Settles the list with no cars in it, so the steps below report the trailer alone.
    Step();
    Haenger& t = gTrailers[kSlot];
    TrailerType& type = gTrailerTypes[kType];
    // A full copy, because the type table is global and this entry's box is overwritten; it is put
    // back at the end.
    const TrailerType savedType = type;
    type.boundsMin = Vec3{-12, 0, -40};
    type.boundsMax = Vec3{12, 30, 8};
    t.inUse = 1;
    t.type = kType;
    t.body.enabled = 1;
    t.body.position = Vec3{1, 2, 3};
    t.body.mass = 900.0f;
    RigidBody tow;
    RigidBody::Reset(&tow);
    tow.bodyType = kBodyCar;
    // Joins a towing body of the car kind to the trailer. Both tow and hitch are locals, so the
    // trailer's pointer to the joint has to be cleared before the test ends.
    BodyJoint hitch{};
    hitch.bodyA = &tow;
    hitch.bodyB = &t.body;
    hitch.enabled = 1;
    t.hitchJoint = &hitch;

    const int32_t id = 0x30000 + kSlot;
    const int32_t savedTrailers = gNumTrailers;
    // A count of 5 covers slots 0 to 4, which leaves out slot 5 even though it is in use and
    // enabled.
    gNumTrailers = kSlot;
    EXPECT_EQ(Step(), Events{}) << "a slot above the trailer count is not walked";
    gNumTrailers = kSlot + 1;
    EXPECT_EQ(Step(), (Events{"+2"}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{id}));
    IObstacleBase* o = ObstacleGrid::ObjectOfId(id);
    // The cast turns the trailer's address into that of its IObstacleBase part, so the two
    // pointers can be compared.
    ASSERT_EQ(o, static_cast<IObstacleBase*>(&t));
    ObstacleBox box{};
    o->GetBounds(&box);
    EXPECT_EQ(box.a.x, -12.0f);
    EXPECT_EQ(box.a.z, -40.0f);
    EXPECT_EQ(box.b.y, 30.0f);
    Vec3 p{};
    o->GetPosition(&p);
    EXPECT_EQ(p.x, 10.0f) << "script units are ten engine units";
    EXPECT_EQ(p.z, 30.0f);
    EXPECT_EQ(o->GetMass(), 900.0f);
    // Compares addresses: the trailer hands out its body's own rotation, not a copy.
    EXPECT_EQ(o->GetRotation(), &t.body.rotation);

    // Only the kind of the towing body changes. The id stays the same, yet the trailer is reported
    // gone and new within one step.
    tow.bodyType = kBodyTrafficCar;
    EXPECT_EQ(Step(), (Events{"-2@" + std::to_string(id), "+2"}));
    EXPECT_EQ(Step(), Events{});
    // Switching off the joint to the traffic car changes the trailer's state back, so it counts as
    // a new obstacle once more.
    hitch.enabled = 0;
    EXPECT_EQ(Step(), (Events{"-2@" + std::to_string(id), "+2"}));

    t.body.enabled = 0;
    EXPECT_EQ(Step(), (Events{"-2@" + std::to_string(id)}));
    t.hitchJoint = nullptr;
    t.inUse = 0;
    t.type = -1;
    type = savedType;
    gNumTrailers = savedTrailers;
}

// A loose body's box is its node's box, from the knocked-loose variant when the model has one; a
// recycled pool entry (a new spawn serial) is a new obstacle.
TEST_F(ObstacleRegistry, LooseBodiesAnswerWithTheirNodesBox) {
    constexpr int32_t kModel = kMaxModels - 1;
    ModelNode nodes[2]{}, extraNodes[2]{};
    nodes[0].boxMin = Vec3{-1, -1, -1};
    nodes[0].boxMax = Vec3{1, 1, 1};
    nodes[1].boxMin = Vec3{-2, 0, -3};
    nodes[1].boxMax = Vec3{2, 5, 3};
    extraNodes[1].boxMin = Vec3{-7, 0, -7};
    extraNodes[1].boxMax = Vec3{7, 9, 7};
    ModelRecord model, extra;
    model.nodes = nodes;
    model.nodeCount = 2;
    extra.nodes = extraNodes;
    extra.nodeCount = 2;
    // The last model slot must be free, since the test puts its own model there and sets it to
    // null afterwards.
    ASSERT_EQ(gModels[kModel], nullptr);
    gModels[kModel] = &model;

    SinglePylon& body = gPylons[1];
    body.enabled = 1;
    body.mass = 80.0f;
    body.model = kModel;
    body.serial = 41;
    // Node -1 falls back to node 0's box, and node 1 gives its own box or the one from the extra
    // model when that is set. Node 2 lies past the node count of 2 and gives an empty box.
    const struct {
        int16_t node;
        bool withExtra;
        float minX, maxY;
    } cases[] = {{-1, false, -1, 1}, {0, false, -1, 1}, {1, false, -2, 5}, {1, true, -7, 9}, {2, false, 0, 0}};
    gNumCars = 0;
    EXPECT_EQ(Step(), (Events{"+3"}));
    IObstacleBase* o = ObstacleGrid::ObjectOfId(0x40001);
    ASSERT_EQ(o, static_cast<IObstacleBase*>(&body));
    EXPECT_EQ(o->GetKind(), kObstacleLooseBody);
    for (const auto& c : cases) {
        body.node = c.node;
        gModelExtras[kModel] = c.withExtra ? &extra : nullptr;
        ObstacleBox box{};
        o->GetBounds(&box);
        EXPECT_EQ(box.a.x, c.minX) << "node " << c.node << (c.withExtra ? " extra" : "");
        EXPECT_EQ(box.b.y, c.maxY) << "node " << c.node << (c.withExtra ? " extra" : "");
    }
    body.model = -1;
    ObstacleBox none{};
    o->GetBounds(&none);
    EXPECT_EQ(none.b.y, 0.0f) << "a body without a model has no box";

    // The node, the extra model and the model were all changed since the last step, and none of
    // that makes the body a new obstacle.
    EXPECT_EQ(Step(), Events{});
    // Same slot and same id, 0x40001 = 262145, but the new serial makes the old entry leave and a
    // new one arrive.
    body.serial = 42;
    EXPECT_EQ(Step(), (Events{"-3@262145", "+3"}));
    // The slot points at a local model, so it must be cleared before the test returns.
    gModels[kModel] = nullptr;
    gModelExtras[kModel] = nullptr;
    body.node = -1;
    body.serial = 0;
}

// A traffic car counts while its body is in the world (a parked car's body is switched off with it).
TEST_F(ObstacleRegistry, TrafficCarsCountWhileTheirBodyIsEnabled) {
    std::vector<TrafficCar> cars(2);
    // Keeps the global traffic pool's address while a local one stands in. This local hides the
    // fixture's member of the same name, which TearDown still uses to restore the car count.
    TrafficCar* const savedCars = gTrafficCars;
    const int32_t savedCount = gNumTrafficCars;
    gTrafficCars = cars.data();
    gNumTrafficCars = 2;
    gNumCars = 0;
    cars[0].body.enabled = 1;
    cars[1].active = 1;  // driving, but its body left the world
    cars[1].body.enabled = 0;
    EXPECT_EQ(Step().size(), 1u);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x20000}));
    cars[1].body.enabled = 1;
    // Enabling the second body adds one event; the first car is already listed and stays silent.
    EXPECT_EQ(Step().size(), 1u);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x20000, 0x20001}));
    // Puts the real pool back before the local vector and its cars are destroyed.
    gTrafficCars = savedCars;
    gNumTrafficCars = savedCount;
    cars[1].active = 0;
}
