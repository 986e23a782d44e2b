// How the cars sit in the scene: the towed trailer's dirt, which cars the sun's shadow maps take,
// the scene's emitter owners and the warning arrow's camera-space pass.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CarTestUtil.h"
#include "ai/Traffic.h"
#include "ai/Trains.h"
#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "cars/CarSettings.h"
#include "cars/trailers/Trailers.h"
#include "cars/visuals/CarDraw.h"
#include "cars/visuals/CarMarkers.h"
#include "cars/visuals/CarShadows.h"
#include "cars/visuals/SceneEmitters.h"
#include "core/GameLoop.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "render/Renderer.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/StdModels.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/PathScenery.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"

namespace {

constexpr int32_t kBodySlot = 4090, kTrailerSlot = 4091, kEmitterSlot = 4092;

// Hand-made model records in slots of their own, taken out again before anything frees them.
class ModelSlots {
public:
    // The record is allocated on its own and only its pointer sits in the vector, so a reference
    // returned earlier stays valid when a later Add makes the vector grow. The dirt test relies on
    // this by holding two of them.
    ModelRecord& Add(int32_t slot) {
        auto& m = records_.emplace_back(std::make_unique<ModelRecord>());
        // The global table only borrows the record; records_ keeps the ownership.
        gModels[slot] = m.get();
        slots_.push_back(slot);
        return *m;
    }
    // A destructor's body runs before the members are destroyed, so the global slots are emptied
    // while the records still exist and no slot is left pointing at freed memory.
    ~ModelSlots() {
        for (int32_t s : slots_) gModels[s] = nullptr;
    }

private:
    std::vector<std::unique_ptr<ModelRecord>> records_;
    std::vector<int32_t> slots_;
};

// Puts back just the fields below, with -1 standing for no model, no trailer and not queued for
// drawing. Other fields of the global car keep their values, so a test that writes more of them
// must restore those itself.
void ResetCar(AutoStruct& car) {
    car.active = 0;
    car.bodyModel = -1;
    car.trailerIndex = -1;
    car.dirtDirection = 0;
    car.shadeValue = 0.0f;
    car.drawState = -1;
    car.inRace = 0;
    car.body.throttle = 0.0f;
    car.body.worldPosition = Vec3{0, 0, 0};
    car.body.orientation = Mat3Identity();
}

// The cars, trailers and view settings are globals, so each test starts from three active cars and
// a camera at the origin, and leaves none of it behind. With the eye at the origin, a car's z is
// also its distance from the view.
class CarSurroundings : public ::testing::Test {
protected:
    void SetUp() override {
        for (AutoStruct& car : gCars) ResetCar(car);
        gNumCars = 3;
        for (int32_t i = 0; i < 3; ++i) gCars[i].active = 1;
        gFrameTime = 0.25f;  // exact in binary: the fades end on whole frames
        camera.eye = Vec3{0, 0, 0};
        camera.basis = Mat3Identity();
        // The global points into the fixture, so TearDown has to clear it before the fixture
        // object goes away.
        gCurrentCamera = &camera;
        gViewCar = 0;
    }
    void TearDown() override {
        for (AutoStruct& car : gCars) ResetCar(car);
        for (Haenger& t : gTrailers) {
            t.inUse = 0;
            t.type = -1;
            t.drawnThisFrame = 0;
        }
        gTrailerTypes[0] = TrailerType{};
        gNumCars = 0;
        gCurrentCamera = nullptr;
        gViewCar = 0;
        gCarShadowMode = 1;
        gRaceMode = 0;
        gSplitScreen = 0;
        gFogKindFlagA = 0;
        gScenarioFlags[0] = 0;
    }
    // Car 0 tows trailer 0, whose type's main model is kTrailerSlot.
    void Tow() {
        // The trailer's model is reached through a chain: the car's trailerIndex, that trailer's
        // type, then the type's mainModel. Each link has to be set for the trailer to be found.
        gCars[0].bodyModel = kBodySlot;
        gCars[0].trailerIndex = 0;
        gTrailers[0].inUse = 1;
        gTrailers[0].type = 0;
        gTrailerTypes[0].free = 0;
        gTrailerTypes[0].mainModel = kTrailerSlot;
    }
    CameraRecord camera;
    ModelSlots models;
};

// The body fades by 1 per second and the trailer by 0.22, or 0.25 and 0.055 a frame. Whichever
// reaches its end first clears dirtDirection and so stops both: a trailer starting at 0.05 is done
// after one frame, leaving the body at 0.75.
TEST_F(CarSurroundings, ATowedTrailersDirtFollowsTheBodysFadeAtItsOwnPaceAndStopsWithIt) {
    ModelRecord& body = models.Add(kBodySlot);
    ModelRecord& trailer = models.Add(kTrailerSlot);
    Tow();
    struct Case {
        int32_t direction;
        float bodyStart, trailerStart;
        int frames;
        float bodyEnd, trailerEnd;
        const char* what;
    };
    const Case cases[] = {
        {-1, 1.0f, 1.0f, 8, 0.0f, 0.78f, "off: the body is clean after 1 s, the trailer loses 0.22 and then stops"},
        {+1, 0.0f, 0.0f, 8, 1.0f, 0.22f, "on: the same the other way"},
        {-1, 1.0f, 0.05f, 8, 0.75f, 0.0f, "a trailer that reaches its end first ends the fade for both"},
    };
    for (const Case& c : cases) {
        body.damageAmount = c.bodyStart;
        trailer.damageAmount = c.trailerStart;
        gCars[0].dirtDirection = c.direction;
        // Eight frames are twice what the body needs, so the surplus ones show that the trailer
        // really stops at 0.78 or 0.22 and does not go on fading.
        for (int f = 0; f < c.frames; ++f) UpdateCarShadeAndDirt();
        EXPECT_FLOAT_EQ(body.damageAmount, c.bodyEnd) << c.what;
        // A tolerance is needed here because steps of 0.055 are not exact in binary, unlike the
        // body's quarters.
        EXPECT_NEAR(trailer.damageAmount, c.trailerEnd, 1e-5f) << c.what;
        EXPECT_EQ(gCars[0].dirtDirection, 0) << c.what;
    }
    // A trailer slot that holds no trailer any more is left alone.
    gTrailers[0].inUse = 0;
    body.damageAmount = 1.0f;
    trailer.damageAmount = 1.0f;
    gCars[0].dirtDirection = -1;
    // Four frames are a full fade of the body, in which a trailer still in use would have lost
    // 0.22.
    for (int f = 0; f < 4; ++f) UpdateCarShadeAndDirt();
    EXPECT_FLOAT_EQ(trailer.damageAmount, 1.0f);
}

// The table works through the conditions one at a time: the mode and which car is followed, the
// distance limit that a replay lifts, full scenario shadow, and the mirror, fog and split-screen
// rules. The split-screen rows depend on the three cars the fixture sets up.
TEST_F(CarSurroundings, TheCarShadowSettingChoosesWhichCarsCastIntoTheShadowMaps) {
    struct Case {
        int32_t mode;
        int32_t car;
        float distance;
        float shade;
        bool replay, mirror, fog, splitScreen;
        bool casts;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 100, 0, false, false, false, false, false, "mode 0: blobs only"},
        {1, 0, 100, 0, false, false, false, false, true, "mode 1: the followed car"},
        {1, 1, 100, 0, false, false, false, false, false, "mode 1: not the others"},
        {2, 1, 100, 0, false, false, false, false, true, "mode 2: every car"},
        {2, 1, 800, 0, false, false, false, false, true, "800 units away still casts"},
        {2, 1, 801, 0, false, false, false, false, false, "beyond 800 units only the blob"},
        {2, 1, 5000, 0, true, false, false, false, true, "replay playback: any distance"},
        {2, 0, 100, 1, false, false, false, false, false, "fully in the scenario's shadow"},
        {2, 0, 100, 0.9f, false, false, false, false, true, "partly in it"},
        {2, 0, 100, 0, false, true, false, false, false, "mirror views keep to the blobs"},
        {2, 0, 100, 0, false, false, true, false, false, "so do fogged scenarios"},
        {2, 1, 100, 0, false, false, false, true, false, "split screen of three cars: not the others"},
        {0, 0, 100, 0, false, false, false, true, true, "split screen of three cars: the followed one whatever the mode"},
    };
    // Each row writes all of the settings, including those it leaves off, so no row inherits
    // anything from the one before it.
    for (const Case& c : cases) {
        gCarShadowMode = c.mode;
        gRaceMode = c.replay ? 1 : 0;
        camera.reversed = c.mirror ? 1 : 0;
        gFogKindFlagA = c.fog ? 1 : 0;
        gSplitScreen = c.splitScreen ? 1 : 0;
        AutoStruct& car = gCars[c.car];
        car.body.worldPosition = Vec3{0, 0, c.distance};
        car.shadeValue = c.shade;
        EXPECT_EQ(CarCastsDynamicShadow(car), c.casts) << c.what;
    }
    // These values alone would let the followed car cast, as the table showed, so the scenario
    // flag is the only thing that can turn the answer to false.
    gCarShadowMode = 2;
    gRaceMode = 0;
    camera.reversed = 0;
    gFogKindFlagA = 0;
    gSplitScreen = 0;
    gScenarioFlags[0] = 1;
    gCars[0].body.worldPosition = Vec3{0, 0, 10};
    gCars[0].shadeValue = 0.0f;
    EXPECT_FALSE(CarCastsDynamicShadow(gCars[0])) << "the test centre keeps to the blobs";
}

// The same call serves both passes, and the camera's shadowPass decides whether the casting rule
// filters the cars. Both cars stand at 50 units, well within range, so only the mode separates
// them. A drawState of 0 or more means the car was queued.
TEST_F(CarSurroundings, TheShadowPassQueuesOnlyTheCarsThatCast) {
    gCarShadowMode = 1;
    camera.shadowPass = 1;
    for (int32_t i = 0; i < 2; ++i) gCars[i].body.worldPosition = Vec3{0, 0, 50};
    QueueCarDraw(&gCars[0]);
    QueueCarDraw(&gCars[1]);
    EXPECT_GE(gCars[0].drawState, 0) << "the followed car casts";
    EXPECT_EQ(gCars[1].drawState, -1) << "the others only get their blob";
    camera.shadowPass = 0;
    QueueCarDraw(&gCars[1]);
    EXPECT_GE(gCars[1].drawState, 0) << "the view itself still draws it";
}

// A car counts as drawn when it was queued itself or when the trailer it tows was drawn, so the
// blob does not vanish under a trailer still in view just because the car in front of it has left
// the picture.
TEST_F(CarSurroundings, ACarBehindTheViewGetsItsBlobWhileItsTrailerIsDrawn) {
    Tow();
    gCars[0].drawState = -1;
    EXPECT_FALSE(CarDrawnThisFrame(gCars[0]));
    gTrailers[0].drawnThisFrame = 1;
    EXPECT_TRUE(CarDrawnThisFrame(gCars[0]));
    gCars[1].drawState = 0;
    EXPECT_TRUE(CarDrawnThisFrame(gCars[1]));
}

// Scenery, vehicles and the AI's owners each carry the emitter point of one model.
class SceneEmitterOwnersTest : public CarSurroundings {
protected:
    // The base set-up runs first because this one overrides part of it, such as the number of
    // cars. Every owner below shares one model with a single emitter point, so the number of
    // emitters found for a source equals the number of its owners.
    void SetUp() override {
        CarSurroundings::SetUp();
        ModelRecord& m = models.Add(kEmitterSlot);
        point = ModelPoint{};
        point.type = kEmitterPointType;
        point.values[0] = 1.0f;
        point.values[1] = 0.5f;
        point.values[2] = 2.0f;
        point.matrix = Mat4Identity();
        point.position = Vec3{1, 0, 0};
        m.points = &point;
        m.pointCount = 1;
        types[0] = ObjectType{};
        types[0].model = kEmitterSlot;
        types[1] = ObjectType{};
        types[1].model = kEmitterSlot;  // a tree slot with the same number: no model of the store
        types[1].kind = kObjectKindTree;
        gObjectTypes = types;
        gNumObjectTypes = 2;
        track[0] = TrackObject{};
        track[0].typeIndex = 0;
        track[0].position = Vec3{100, 0, 0};
        // Element 3 is the quaternion's w, so a 1 there with zeros elsewhere means no rotation.
        track[0].rotation[3] = 1.0f;
        track[0].scale = 2.0f;
        // The second object differs from the first in its type alone, so a missing emitter can
        // only be due to the tree kind.
        track[1] = track[0];
        track[1].typeIndex = 1;
        gTrackObjects = track;
        gNumTrackObjects = 2;
        path = PathScenery{};
        path.pointCount = 1;
        path.model = kEmitterSlot;
        path.position = Vec3{0, 50, 0};
        path.orientation = Mat3Identity();
        gPathScenery = &path;
        gNumPathScenery = 1;
        // Undoes the three cars of the base fixture, so that no car is among the emitter owners.
        gNumCars = 0;
        // A slot other than 0 shows that a trailer is addressed by its place in gTrailers and not
        // by its rank among the trailers in use. The base TearDown walks all trailers and so
        // clears this one too.
        gTrailers[3].inUse = 1;
        gTrailers[3].type = 0;
        gTrailerTypes[0].free = 0;
        gTrailerTypes[0].mainModel = kEmitterSlot;
        gTrailers[3].body.position = Vec3{1, 2, 3};
        gTrailers[3].body.rotation = Mat3Identity();
        gNumTrains = 1;
        gTrains[0].active = 1;
        gTrains[0].model = kEmitterSlot;
        gTrains[0].position = Vec3{5, 0, 0};
        gTrains[0].rotation = Mat3Identity();
    }
    // The object, track and path pointers refer to members of this fixture and must be cleared
    // before it is destroyed. The base part is undone last, the reverse of the set-up.
    void TearDown() override {
        gObjectTypes = nullptr;
        gNumObjectTypes = 0;
        gTrackObjects = nullptr;
        gNumTrackObjects = 0;
        gPathScenery = nullptr;
        gNumPathScenery = 0;
        gNumTrains = 0;
        gTrains[0].active = 0;
        gTrains[0].model = -1;
        gNumParticleEmitters = 0;
        CarSurroundings::TearDown();
    }
    static int32_t Count(int32_t source) {
        int32_t n = 0;
        // The comparison yields 0 or 1, so the sum counts the matching emitters.
        for (int32_t i = 0; i < gNumParticleEmitters; ++i) n += gParticleEmitters[i].source == source;
        return n;
    }
    ModelPoint point;
    ObjectType types[2];
    TrackObject track[2];
    PathScenery path;
};

// Collecting and posing are separate steps with separate conditions. The trailer is collected
// although it was not drawn, but its pose is refused until drawnThisFrame is set, so a caller must
// check the result for each owner before using the pose.
TEST_F(SceneEmitterOwnersTest, TrackObjectsPathSceneryTrailersAndTrainsCarryTheirModelsEmitters) {
    CollectSceneEmitters();
    EXPECT_EQ(Count(kEmitterTrackObjects), 1) << "the tree type's slot is no model of the store";
    EXPECT_EQ(Count(kEmitterPathScenery), 1);
    EXPECT_EQ(Count(kEmitterTrailers), 1);
    EXPECT_EQ(Count(kEmitterTrains), 1) << "the AI hands the trains over";
    // The strict comparison works because each source has exactly one emitter here; a second owner
    // of the same kind would put equal sources side by side.
    for (int32_t i = 1; i < gNumParticleEmitters; ++i)
        EXPECT_LT(gParticleEmitters[i - 1].source, gParticleEmitters[i].source) << "sources in their order";

    Mat3 r;
    Vec3 p;
    float s = 0.0f;
    ASSERT_TRUE(SceneEmitterOwnerPose(kEmitterTrackObjects, 0, r, p, s));
    EXPECT_FLOAT_EQ(p.x, 100.0f);
    EXPECT_FLOAT_EQ(s, 2.0f) << "a track object's scale";
    // Any change of state away from 0 is tried on an object whose pose was just accepted, so the
    // refusal comes from the state alone.
    track[0].state = 1;
    EXPECT_FALSE(SceneEmitterOwnerPose(kEmitterTrackObjects, 0, r, p, s)) << "kicked loose";

    EXPECT_FALSE(SceneEmitterOwnerPose(kEmitterTrailers, 3, r, p, s)) << "a trailer the vehicle pass did not draw";
    gTrailers[3].drawnThisFrame = 1;
    ASSERT_TRUE(SceneEmitterOwnerPose(kEmitterTrailers, 3, r, p, s));
    EXPECT_FLOAT_EQ(p.z, 30.0f) << "body position x 10";

    // Trains keep their position in metres like the trailers, so x = 5 comes out as 50 scene
    // units.
    ASSERT_TRUE(SceneEmitterOwnerPose(kEmitterTrains, 0, r, p, s));
    EXPECT_FLOAT_EQ(p.x, 50.0f);
    gTrains[0].active = 0;
    EXPECT_FALSE(SceneEmitterOwnerPose(kEmitterTrains, 0, r, p, s));
    // gNumTrains is 1, so index 7 lies past the end and must be refused rather than read.
    EXPECT_FALSE(SceneEmitterOwnerPose(kEmitterTrains, 7, r, p, s)) << "no such train";
    EXPECT_FALSE(SceneEmitterOwnerPose(kEmitterTraffic, 0, r, p, s)) << "no traffic loaded";
}

// Compares the emitter's pose with the way the drawing turns the model, so that smoke or sparks
// stay on the part they come from when an object is rotated.
TEST_F(SceneEmitterOwnersTest, AnOwnerTurnedAboutTheVerticalCarriesItsEmitterRound) {
    // A quarter turn about y: the part one unit along the model's x lies along the world's -z or +z,
    // as the drawing turns the model (its rows from the quaternion).
    const float h = std::sqrt(0.5f);
    // A turn by 90 degrees has sin 45 and cos 45 as its y and w, both the square root of one half.
    track[0].rotation[1] = h;
    track[0].rotation[3] = h;
    Mat3 r;
    Vec3 p;
    float s = 0.0f;
    ASSERT_TRUE(SceneEmitterOwnerPose(kEmitterTrackObjects, 0, r, p, s));
    Mat3 rows;
    Mat3FromQuat(Quat{0, h, 0, h}, rows);
    // Mat3FromQuat gives the model's axes as rows, so a model vector reaches the world through the
    // transpose. The pose from SceneEmitterOwnerPose is in column form and multiplies directly;
    // mixing the two up would mirror the turn and flip the sign of z.
    const Vec3 drawn = Mat3TransposeMulVec(rows, Vec3{1, 0, 0});  // the model's x axis as drawn
    const Vec3 emitted = Mat3MulVec(r, Vec3{1, 0, 0});
    EXPECT_NEAR(emitted.x, drawn.x, 1e-5f);
    EXPECT_NEAR(emitted.z, drawn.z, 1e-5f);
    // Both vectors would also agree if neither had been turned, so this confirms that the x axis
    // really ended up along z.
    EXPECT_NEAR(std::fabs(emitted.z), 1.0f, 1e-5f);
}

TEST(RearArrowTransform, TheArrowCirclesBelowTheEyeLineAndPointsAtTheCar) {
    struct Case {
        float x, z, size, viewWidth, viewHeight;
    };
    const Case cases[] = {{0.0f, -1.0f, 0.05f, 4.0f, 3.0f}, {0.6f, -0.8f, 0.02f, 2.0f, 1.5f}, {-0.98f, -0.2f, 0.05f, 4.0f, 2.25f}};
    // Multiplies the rows by the point with an implied w of 1 and returns one clip coordinate
    // before the perspective divide. Coordinate 3 is therefore the depth itself, which the checks
    // below make use of.
    auto clip = [](const Mat4& rows, Vec3 p, int j) {
        return rows(j, 0) * p.x + rows(j, 1) * p.y + rows(j, 2) * p.z + rows(j, 3);
    };
    for (const Case& c : cases) {
        RearArrowPick pick;
        pick.x = c.x;
        pick.z = c.z;
        pick.size = c.size;
        const Mat4 rows = RearArrowTransform(pick, c.viewWidth, c.viewHeight);
        const float depth = 2.1f + 0.75f * c.z;
        const Vec3 o{0, 0, 0};
        EXPECT_NEAR(clip(rows, o, 0), 1.2f * c.x * 1.8f / c.viewWidth, 1e-5f);
        EXPECT_NEAR(clip(rows, o, 1), -1.8f / c.viewHeight, 1e-5f) << "one unit below the eye line";
        EXPECT_NEAR(clip(rows, o, 2), 1.00003f * depth - 0.900025f, 1e-5f);
        EXPECT_NEAR(clip(rows, o, 3), depth, 1e-5f);
        // The model's z axis (its tip) points along (x, 0, z) in camera space, its x axis up.
        const Vec3 tip{0, 0, 1}, top{1, 0, 0};
        // Taking the centre away leaves only the arrow's own direction and size: in the second
        // case the tip lies -0.8 x 0.02 = -0.016 from the centre in depth.
        EXPECT_NEAR(clip(rows, tip, 3) - depth, c.z * c.size, 1e-5f);
        // Multiplying by the view width over 1.8 undoes the projection's scale, so the offset can
        // be compared in camera units: 0.6 x 0.02 = 0.012 in the second case.
        EXPECT_NEAR((clip(rows, tip, 0) - clip(rows, o, 0)) * c.viewWidth / 1.8f, c.x * c.size, 1e-5f);
        EXPECT_NEAR(clip(rows, top, 3), depth, 1e-5f) << "up does not change the depth";
        EXPECT_NEAR((clip(rows, top, 1) - clip(rows, o, 1)) * c.viewHeight / 1.8f, c.size, 1e-5f);
    }
}

// The arrow pass on the demo content's arrow model, through the null device.
TEST(RearArrowPass, DrawsTheArrowsFirstPartAdditivelyInThePicksColourFadedWithTheHud) {
    cartest::CarWorld world(cartest::DemoFolder());
    const int32_t arrow = LoadModel("stdstuff\\Leuchtpfeil.mox", "stdstuff");
    ASSERT_GE(arrow, 0);
    // The pass takes its model from this global slot, so the previous entry is kept and put back
    // at the end.
    const int32_t keptModel = gStdModels[2];
    gStdModels[2] = arrow;
    gNumCars = 2;
    for (int32_t i = 0; i < 2; ++i) {
        ResetCar(gCars[i]);
        gCars[i].active = 1;
        gCars[i].aiMode = 0;
    }
    // The camera looks along +z with an identity basis, so z = -50 is behind it, and car 1 is the
    // one the arrow has to announce. Car 0 is the followed car and stays at the origin.
    gCars[1].body.worldPosition = Vec3{0, 0, -50};
    CameraRecord camera;
    camera.eye = Vec3{0, 0, 0};
    camera.basis = Mat3Identity();
    camera.followedCar = 0;
    camera.viewWidth = 4.0f;
    camera.viewHeight = 3.0f;
    camera.hud.alpha = 0.5f;
    gCurrentCamera = &camera;
    const RearArrowPick pick = PickRearCarArrow();
    ASSERT_EQ(pick.car, 1);

    // Cleared right before the pass, so that loading and set-up cannot add to the draw count.
    gRenderDevice->ResetCounters();
    DrawRearCarArrow();
    const ModelRecord& m = *GetModel(arrow);
    EXPECT_EQ(gRenderDevice->counters().draws, 1u);
    EXPECT_EQ(gRenderDevice->counters().primitives, static_cast<uint64_t>(m.parts[0].triangleCount)) << "the first part";
    // A vertex constant register holds four floats, so register 27 starts at float 108.
    const float* c27 = gRenderDevice->vertexConstants() + 27 * 4;
    EXPECT_FLOAT_EQ(c27[0], pick.red);
    EXPECT_FLOAT_EQ(c27[1], pick.green);
    EXPECT_FLOAT_EQ(c27[2], 0.0f);
    // The pick's own alpha is multiplied by the HUD's 0.5, so the arrow fades together with the
    // rest of the display.
    EXPECT_FLOAT_EQ(c27[3], pick.alpha * 0.5f);
    // The pass has to leave the blend and depth states as ordinary drawing expects them, or
    // whatever is drawn next would inherit them.
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsAlphaBlendEnable), 0u) << "blending off afterwards";
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsZEnable), 1u);
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsZWriteEnable), 1u);

    gCars[1].body.worldPosition = Vec3{0, 0, 50};  // in front: no arrow
    // The counters still hold the first arrow's draw, so they are cleared again before expecting
    // zero.
    gRenderDevice->ResetCounters();
    DrawRearCarArrow();
    EXPECT_EQ(gRenderDevice->counters().draws, 0u);

    gStdModels[2] = keptModel;
    // The camera is a local of this test, so the global must let go of it before the function
    // returns.
    gCurrentCamera = nullptr;
    for (int32_t i = 0; i < 2; ++i) ResetCar(gCars[i]);
    gNumCars = 0;
}

}  // namespace
