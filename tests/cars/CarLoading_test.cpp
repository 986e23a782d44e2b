// The demo cars loaded from the demo content: the saloon and the van register their bodies with the
// table mass, the van binds its suspension nodes and tows the demo trailer with both hitch points
// together; names from the tables that would leave the data folder, a missing collision model and
// trailer names that load nothing are refused; unloading frees everything again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "CarTestUtil.h"
#include "cars/CarData.h"
#include "cars/trailers/Trailers.h"
#include "cars/visuals/CarDraw.h"
#include "core/Log.h"
#include "core/Random.h"
#include "gui/dataset/GuiDataSet.h"
#include "models/ModelTestUtil.h"
#include "CarProbes.h"
#include "WorldProbes.h"
#include "LogCapture.h"

using namespace cartest;

namespace {

// The tests drive the loader through InitCar with a grid entry and read what it left in the global
// arrays gCars, gTrailers and gTrailerTypes. The front end's tables are the input: a car's id is
// its column, and a cell edited through SetCell or AddTables counts only for loads that come after
// it. The fixture's CarWorld must exist before the first load and is destroyed after each test.
// Several tests load, free and load again in the same slot, so they check the release paths as
// well as the loading.
constexpr int32_t kSaloon = 1;
constexpr int32_t kVan = 2;

class DemoCars : public ::testing::Test {
protected:
    void SetUp() override { world = std::make_unique<CarWorld>(DemoFolder()); }
    void TearDown() override { world.reset(); }
    // The grid entry lives only for the length of the call, so tests look at gCars[index]
    // afterwards, not at the entry.
    bool Load(int32_t index, int32_t carId) {
        const RaceGridEntry e = Entry(carId);
        return InitCar(index, &e);
    }
    // Writes into the front end's live data set, so it has to run before the Load that should see
    // the text, and a test that goes on loading has to put the old text back.
    void SetCell(int32_t table, int32_t row, int32_t column, const char* text) {
        gFrontEnd->dataSet->GetCellAt(table, row, column).SetString(text);
    }
    std::unique_ptr<CarWorld> world;
};

TEST_F(DemoCars, TheSaloonLoadsAndRegistersItsBodyWithTheTableMass) {
    ASSERT_TRUE(Load(0, kSaloon));
    AutoStruct& car = gCars[0];
    EXPECT_STREQ(car.carData.folderName, "Demo");
    EXPECT_GE(car.bodyModel, 0);
    for (int32_t w : car.wheelModels) EXPECT_GE(w, 0);
    ASSERT_NE(car.hull, nullptr);
    EXPECT_EQ(car.body.shapes, car.hull);
    EXPECT_GE(car.body.registryIndex, 0) << "the body is in the physics world";
    EXPECT_FLOAT_EQ(car.body.mass, car.carData.Masse);
    // The fixed number keeps the comparison above from passing when the table value and the body's
    // mass are both wrong in the same way, for example both 0.
    EXPECT_FLOAT_EQ(car.body.mass, 1300.0f);
    EXPECT_EQ(car.body.owner, &car);
    EXPECT_EQ(car.body.bodyType, kBodyCar);
    EXPECT_EQ(car.body.mask, kMaskAllGroups);
    EXPECT_EQ(car.wheelCount, 4);
    EXPECT_EQ(car.trailerIndex, -1) << "\"<kein>\" tows nothing";
    EXPECT_EQ(car.axleLinks[0].nodeA, -1) << "the saloon has no suspension nodes";
    EXPECT_EQ(car.deform.model, car.bodyModel);
    EXPECT_EQ((car.deform.bodyColour >> 24), 0xFFu);
    EXPECT_FLOAT_EQ(car.body.engineSpeed, 1000.0f);
    EXPECT_EQ(car.body.gear, 1);
    EXPECT_GT(car.body.topSpeed, 0.0f);
    EXPECT_EQ(car.GetKind(), kObstacleCar);
    Vec3 out;
    // The reported position is ten times the body's: physics units are a tenth of the units used
    // by models and world positions, so a body at x = 5 reports 50.
    EXPECT_FLOAT_EQ(car.GetPosition(&out)->x, car.body.position.x * 10.0f);
}

TEST_F(DemoCars, TheVanBindsItsSuspensionAndTowsTheTrailer) {
    ASSERT_TRUE(Load(1, kVan));
    AutoStruct& car = gCars[1];
    for (const AxlePartLink& l : car.axleLinks) {
        EXPECT_GE(l.nodeA, 0);
        EXPECT_GE(l.nodeL, 0);
        EXPECT_FLOAT_EQ(l.armLength, 3.0f);
    }
    EXPECT_FLOAT_EQ(car.axleLinks[0].side, -1.0f);
    EXPECT_FLOAT_EQ(car.axleLinks[3].side, 1.0f);
    EXPECT_FLOAT_EQ(car.body.frontAnchor.z, 17.0f) << "the axle position comes from the nodes";

    // Checked with ASSERT because a car that tows nothing has index -1, which must not reach the
    // array access below.
    ASSERT_GE(car.trailerIndex, 0);
    Haenger& t = gTrailers[car.trailerIndex];
    EXPECT_TRUE(t.inUse);
    ASSERT_GE(t.type, 0);
    const TrailerType& type = gTrailerTypes[t.type];
    EXPECT_STREQ(type.name, "Anhaenger");
    EXPECT_GE(type.lowModel, 0) << "the far level of detail";
    EXPECT_GE(type.mediumModel, 0) << "the middle level of detail";
    EXPECT_EQ(type.wheelCount, 2);
    EXPECT_FLOAT_EQ(type.wheelMounts[0].x, -0.85f);
    EXPECT_FLOAT_EQ(type.wheelMounts[1].x, 0.85f);
    EXPECT_GE(t.body.registryIndex, 0);
    ASSERT_NE(t.hitchJoint, nullptr);
    EXPECT_EQ(t.hitchJoint->bodyA, &car.body);
    // The same hitch computed from each end, once from the trailer's pose and once from the towing
    // car's. The two agree only if the trailer was placed to fit the car.
    const Vec3 a = TrailerHitchWorld(t), b = TowHitchWorld(t);
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);

    // A scratch body takes its mass from the same hull, which gives the expected value without
    // repeating the hull's size here. The tolerance is relative: a hull of mass 800 would call for
    // 400 within 0.008.
    RigidBody whole;
    RigidBody::Reset(&whole);
    whole.shapes = type.hull;
    RigidBody::SetMassFromShape(&whole, 100.0f, 1.0f);
    EXPECT_NEAR(t.body.mass, whole.mass * 0.5f, whole.mass * 1e-5f) << "a two-wheeled trailer has half its hull's mass";
    EXPECT_EQ(t.body.wheelCount, 2);
    EXPECT_FLOAT_EQ(t.deform.factor, gDeformTrailer);

    // Turned and moved, the trailer is put back onto the hitch.
    Quat q;
    // A turn of 0.6 radians about the vertical axis, so that the hitch offset of the car has both
    // an x and a z part.
    QuatFromRotationVector({0.0f, 0.6f, 0.0f}, q);
    // The qualified name picks the quaternion of the base class; the plain name `orientation` on a
    // car's body is its matrix.
    car.body.RigidBody::orientation = q;
    car.body.position = {5.0f, 1.0f, -3.0f};
    // The pose was written by hand, so the matrices derived from it have to be renewed before the
    // trailer is placed by them.
    RigidBody::UpdateMatrices(&car.body);
    PlaceTrailerAtHitch(t, 0.3f);
    const Vec3 c = TrailerHitchWorld(t), d = TowHitchWorld(t);
    EXPECT_NEAR(c.x, d.x, 1e-4f);
    EXPECT_NEAR(c.z, d.z, 1e-4f);
}

TEST_F(DemoCars, TrailerTypesLoadPerCallAndKeinLoadsNothing) {
    // Two calls with names that differ only in case still give two slots, so each caller can
    // release its own type without taking it from another.
    const int32_t first = FindOrLoadTrailerType("Anhaenger");
    const int32_t second = FindOrLoadTrailerType("ANHAENGER");
    EXPECT_GE(first, 0);
    EXPECT_GE(second, 0);
    EXPECT_NE(first, second) << "names are not compared";
    EXPECT_EQ(FindOrLoadTrailerType("KeIn"), -1);
    EXPECT_EQ(FindOrLoadTrailerType("..\\Autos\\Van"), -1);
    EXPECT_EQ(FindOrLoadTrailerType("Missing"), -1);
    // The failed load may have raised the count, but its slot must carry the free flag so that a
    // later load can take it.
    EXPECT_TRUE(gTrailerTypes[gNumTrailerTypes - 1].free) << "a failed load leaves its slot free";
    // Two slots are free after this, this one and the failed load's behind it. Getting `second`
    // back shows that the earlier free slot is taken first.
    ReleaseTrailerType(second);
    EXPECT_EQ(FindOrLoadTrailerType("Anhaenger"), second) << "a released slot is taken again";
}

TEST_F(DemoCars, RefusedNamesAndAMissingCollisionModelFailTheLoad) {
    // A null text leaves the tables alone and asks for car 7, which they do not hold. The other
    // cases overwrite the saloon's folder name in row 2, column 1.
    const struct {
        const char* what;
        int32_t table, row, column;
        const char* text;
        const char* logged;
    } cases[] = {
        {"folder outside Autos", kTableCarPhysics, 2, 1, "..", "refused"},
        {"folder with a separator", kTableCarPhysics, 2, 1, "..\\Van", "refused"},
        {"car not in the tables", kTableCars, 2, 1, nullptr, "no usable row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text is copied out because the cell is about to be overwritten; it is written back
        // at the end of the case so that the next one starts from intact tables.
        char saved[64];
        std::snprintf(saved, sizeof saved, "%s", gFrontEnd->dataSet->GetCellAt(c.table, c.row, c.column).ToText());
        if (c.text) SetCell(c.table, c.row, c.column, c.text);
        // A new capture for each case, so that a line logged by an earlier case cannot satisfy
        // this one.
        testsupport::LogCapture log;
        const RaceGridEntry e = Entry(c.text ? kSaloon : 7);
        EXPECT_FALSE(InitCar(0, &e));
        EXPECT_LT(gCars[0].body.registryIndex, 0);
        const bool named = log.Mentions(c.logged);
        EXPECT_TRUE(named) << c.logged;
        if (c.text) SetCell(c.table, c.row, c.column, saved);
    }

    const std::string hull = DemoFolder() + "/Autos/Demo/Demo_colli.cpo";
    // This moves a real file of the demo folder. The load below is checked with EXPECT, not
    // ASSERT, because an early return would leave the file under its other name for later tests.
    std::filesystem::rename(hull, hull + ".away");
    testsupport::LogCapture log;
    EXPECT_FALSE(Load(0, kSaloon)) << "a car without collision model would be a static body of mass 0";
    std::filesystem::rename(hull + ".away", hull);
    EXPECT_LT(gCars[0].body.registryIndex, 0);
    EXPECT_TRUE(log.Mentions("Demo_colli.cpo"));
}

TEST_F(DemoCars, RandomVinylsOnlyForCarsThatListThem) {
    // Column 0 is empty and stands for no vinyl, which shows up below as index 0 with the name
    // "nix". The space in "Flammen rot" comes back as an underscore.
    CarWorld::AddTables("table 120 Vinyls\nrow 1 | \"\" | \"Streifen\" | \"Flammen rot\" | \"Punkte\"\n");
    bool seen[4] = {};
    // A fixed seed makes the draws the same on each run, so the check for all four indices cannot
    // fail by chance.
    gRandomSeed = 7;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Load(1, kSaloon));
        EXPECT_EQ(gCars[1].carData.vinylIndex, 0) << "row 77 = 0: no random vinyl";
        FreeCarModels(&gCars[1]);
    }
    // With 3 in the cell the index runs from 0 to 3, so no vinyl stays a possible result. If the
    // four were equally likely, twelve draws would miss a given one with a chance of 0.75^12,
    // about 3 percent; the fixed seed settles it.
    gFrontEnd->dataSet->GetCellAt(kTableCarPhysics, 77, 1).SetInt(3);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(Load(1, kSaloon));
        const CarData& d = gCars[1].carData;
        ASSERT_GE(d.vinylIndex, 0);
        ASSERT_LE(d.vinylIndex, 3);
        seen[d.vinylIndex] = true;
        const char* const names[4] = {"nix", "Streifen", "Flammen_rot", "Punkte"};
        EXPECT_STREQ(d.vinylName, names[d.vinylIndex]);
        // The slot is freed before the next round loads into it; `d` refers into that slot and is
        // not used after this.
        FreeCarModels(&gCars[1]);
    }
    gFrontEnd->dataSet->GetCellAt(kTableCarPhysics, 77, 1).SetInt(0);
    for (bool s : seen) EXPECT_TRUE(s) << "every index 0..3 comes up";
}

TEST_F(DemoCars, UnloadingFreesModelsTrailersAndTheBody) {
    ASSERT_TRUE(Load(0, kVan));
    ASSERT_TRUE(Load(1, kSaloon));
    // Makes the later count of 0 mean something: the models were really there before the release.
    EXPECT_GT(CountLoadedModels(), 10);
    const int32_t trailer = gCars[0].trailerIndex;
    ASSERT_GE(trailer, 0);
    // Runs over the whole array, so FreeCarModels also has to accept slots that were never loaded.
    for (AutoStruct& car : gCars) FreeCarModels(&car);
    FreeAllTrailers();
    EXPECT_FALSE(gTrailers[trailer].inUse);
    // The joint names the car's body as its bodyA, so it must not outlive the car.
    EXPECT_EQ(gTrailers[trailer].hitchJoint, nullptr);
    EXPECT_EQ(gNumTrailerTypes, 0);
    EXPECT_EQ(CountLoadedModels(), 0);
    EXPECT_LT(gCars[0].body.registryIndex, 0);
    EXPECT_EQ(gCars[0].hull, nullptr);
}

TEST_F(DemoCars, AThirdAxlePointGivesSixWheelsAndAForwardHitchTheHitchByte) {
    // A truck: the saloon's files with a body whose points carry a third axle and a hitch well
    // ahead of the rear end, towing the demo trailer.
    MoxFile m = modeltest::BoxModel(kMoxVersionPoints, 1);
    for (MoxVertex& v : m.vertices) v.position[2] *= 20.0f;  // 40 units long
    MoxPoint axle{}, hitch{};
    axle.type = 20;
    hitch.type = 24;
    // Indices 0, 5, 10 and 15 are the diagonal, which makes both matrices the identity; index 14
    // then holds the z offset.
    for (int i = 0; i < 4; ++i) axle.matrix[i * 5] = hitch.matrix[i * 5] = 1.0f;
    axle.matrix[14] = -8.0f;
    hitch.matrix[14] = -10.0f;  // 10 units ahead of the rear end at -20
    m.points = {axle, hitch};
    WriteDemoCarFolder("Truck", m);
    // Column 3 is the new car, so these tables have to be in place before Load(0, 3) looks it up.
    CarWorld::AddTables(R"(
table 23 Autos
row 2 | 0 | 1 | 2 | 3
row 32 | 0 | 1300 | 2200 | 4000
row 51 | "" | "<kein>" | "Anhaenger" | "Anhaenger"
table 30 Fahrphysik
row 2 | "" | "Demo" | "Van" | "Truck"
row 8 | 0 | -14.0 | -15.0 | -16.0
row 7 | 0 | 14.0 | 17.0 | 14.0
)");
    ASSERT_TRUE(Load(0, 3));
    AutoStruct& truck = gCars[0];
    EXPECT_EQ(truck.wheelCount, 6);
    EXPECT_TRUE(truck.thirdAxle);
    EXPECT_FLOAT_EQ(truck.thirdAxleZ, -8.0f);
    EXPECT_EQ(truck.body.RigidBody::wheelCount, 6);
    // Wheels 4 and 5 are the third axle. The model's -8 becomes -8 / 10 = -0.8 in physics units.
    EXPECT_FLOAT_EQ(truck.body.wheels[4].mount.z, -0.8f);
    EXPECT_FLOAT_EQ(truck.body.wheels[5].mount.z, -0.8f);
    EXPECT_FLOAT_EQ(truck.body.wheels[5].suspensionDirection.y, 1.0f);
    EXPECT_TRUE(truck.hitch);
    EXPECT_FLOAT_EQ(truck.carData.hitchPoint.z, -1.0f);
    ASSERT_GE(truck.trailerIndex, 0);
    const Vec3 a = TrailerHitchWorld(gTrailers[truck.trailerIndex]), b = TowHitchWorld(gTrailers[truck.trailerIndex]);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(DemoCars, DetachingATrailerReleasesItsType) {
    ASSERT_TRUE(Load(0, kVan));
    const int32_t index = gCars[0].trailerIndex;
    ASSERT_GE(index, 0);
    // The type index is read before the release, since the trailer's slot is cleared of its
    // contents by FreeTrailer.
    const int32_t type = gTrailers[index].type;
    const int32_t models = CountLoadedModels();
    // A type belongs to one trailer, as loads do not share them, so its models can go together
    // with the trailer.
    FreeTrailer(gTrailers[index]);
    EXPECT_TRUE(gTrailerTypes[type].free);
    EXPECT_LT(CountLoadedModels(), models);
    EXPECT_LT(gTrailers[index].body.registryIndex, 0);
}

TEST_F(DemoCars, ReloadingAfterARepairRestoresTheMeshWithAMarker) {
    ASSERT_TRUE(Load(0, kSaloon));
    AutoStruct& car = gCars[0];
    // A list of one keyframe: first, last and current all have to point at it. The vertex array
    // tells it apart from a marker, which has none.
    car.deform.first = car.deform.last = car.deform.current = new DeformKeyframe();
    car.deform.last->vertices = new float[1];
    // With false the history is kept and a keyframe without vertices is appended, so 1 becomes 2.
    // With true, below, the list is emptied.
    ResetupCarAfterLoad(&car, false);
    EXPECT_EQ(CountDeformKeyframes(car.deform), 2);
    EXPECT_EQ(car.deform.last->vertices, nullptr);
    ResetupCarAfterLoad(&car, true);
    EXPECT_EQ(CountDeformKeyframes(car.deform), 0);
}

}  // namespace
