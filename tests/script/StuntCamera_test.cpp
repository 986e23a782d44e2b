// The stunt camera: flights made by a level script, the path through their keys, the evaluation at
// any time, and the end of a flight with its fades and "OnStuntCameraDone", played frame by frame the
// way the race frame and the camera drive it.
#include <gtest/gtest.h>

#include <cmath>

#include "ScriptTestSupport.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "hud/HudFrame.h"
#include "script/ScriptStep.h"
#include "script/StuntCamera.h"
#include "LogCapture.h"

using namespace scripttest;

namespace {

constexpr float kFrame = 0.02f;

class StuntCamera : public ::testing::Test {
protected:
    void SetUp() override {
        FreshLevelScript();
        L = gLevelScript.L;
        ASSERT_NE(L, nullptr);
        savedGameTime = gGameTime;
        gGameTime = 50.0f;
        FinishStuntCamera(false);
        AutoStruct& car = gCars[0];
        savedActive = car.active;
        car.active = 1;
        car.body.worldPosition = {100, 0, 200};
        car.body.orientation = Mat3Identity();
        car.screenFade = 0.0f;
    }
    void TearDown() override {
        FinishStuntCamera(false);
        gCars[0].screenFade = 0.0f;
        gCars[0].active = savedActive;
        gGameTime = savedGameTime;
        gLevelScript.Clear(false);
    }

    // One race frame: the flight's countdown, then the camera of the view that follows car 0; the
    // game clock moves on at the end of the frame.
    void Frame(Vec3* eye = nullptr) {
        if (gCameraKeysActive && gCameraKeyCount > 0 && gStuntCameraTimer >= 0.0f) {
            gStuntCameraTimer -= kFrame;
            if (gStuntCameraTimer < 0.0f) StuntCameraTimerRanOut();
        }
        // The race frame's fade from and to black, which counts the screen's fade down.
        const float savedFrameTime = gFrameTime;
        const int32_t savedViewCar = gViewCar;
        gFrameTime = kFrame;
        gViewCar = 0;
        DrawIntroFade();
        gFrameTime = savedFrameTime;
        gViewCar = savedViewCar;
        Vec3 e{};
        Mat3 basis;
        float zoom = 0.0f;
        UpdateStuntCameraView(e, basis, zoom, 0);
        if (eye) *eye = e;
        gGameTime += kFrame;
    }

    // A made flight from the Lua expression, and its keys.
    StuntCameraKeyList Made(const char* keys) {
        const std::string code = std::string("Flight = Engine.StuntCamera.Create(") + keys + ")";
        EXPECT_TRUE(RunLua(L, code));
        StuntCameraKeyList list;
        EXPECT_TRUE(RunLua(L, "Flight:Play()"));
        list = gCameraKeys;
        FinishStuntCamera(false);
        return list;
    }

    lua_State* L = nullptr;
    float savedGameTime = 0.0f;
    uint8_t savedActive = 0;
};

const char* kThreeKeys =
    "{ { time = 0, pos = { x = 0, y = 10, z = 0 }, blend_rel = 0 },"
    "  { time = 2, pos = { x = 100, y = 30, z = 50 } },"
    "  { time = 4, pos = { x = 200, y = 10, z = 0 } } }";

TEST_F(StuntCamera, ThePathPassesItsKeysAndHoldsThemOutsideTheFlight) {
    const StuntCameraKeyList list = Made(kThreeKeys);
    ASSERT_EQ(list.keys.size(), 3u);
    EXPECT_EQ(list.startTime, 0.0f);
    EXPECT_EQ(list.endTime, 4.0f);
    for (const StuntCameraKey& k : list.keys) {
        const StuntCameraKey at = EvaluateStuntCamera(list, k.time);
        EXPECT_NEAR(Length(at.position - k.position), 0.0f, 1e-3f) << k.time;
    }
    // Catmull-Rom: the middle key's tangent is the central difference.
    EXPECT_NEAR(list.keys[1].tangent.x, 50.0f, 1e-3f);
    EXPECT_NEAR(list.keys[1].tangent.y, 0.0f, 1e-3f);
    EXPECT_NEAR(Length(EvaluateStuntCamera(list, -1.0f).position - list.keys[0].position), 0.0f, 1e-5f);
    EXPECT_NEAR(Length(EvaluateStuntCamera(list, 9.0f).position - list.keys[2].position), 0.0f, 1e-5f);
    // Values no key gives take their neighbours' (blend) or the defaults (zoom).
    EXPECT_FLOAT_EQ(EvaluateStuntCamera(list, 3.0f).relBlend, 0.0f);
    EXPECT_FLOAT_EQ(EvaluateStuntCamera(list, 3.0f).zoom, 1.0f);

    // A key that gives only an orientation sits on the curve of its neighbours: the path is unchanged.
    const StuntCameraKeyList withTurn = Made(
        "{ { time = 0, pos = { x = 0, y = 10, z = 0 }, blend_rel = 0 },"
        "  { time = 2, pos = { x = 100, y = 30, z = 50 } },"
        "  { time = 3, orient = { x = 0, y = 0.3826834, z = 0, w = 0.9238795 } },"
        "  { time = 4, pos = { x = 200, y = 10, z = 0 } } }");
    for (float t = 0.0f; t <= 4.0f; t += 0.25f)
        EXPECT_NEAR(Length(EvaluateStuntCamera(withTurn, t).position - EvaluateStuntCamera(list, t).position), 0.0f,
                    1e-2f)
            << t;
}

TEST_F(StuntCamera, CreateRefusesWhatCannotFly) {
    EXPECT_EQ(Text(L, "Engine.StuntCamera.Create({ { time = 0 }, { time = 1 } })"), "nil") << "keys of time only";
    EXPECT_EQ(Text(L, "Engine.StuntCamera.Create({})"), "nil");
    EXPECT_EQ(Text(L, "Engine.StuntCamera.Create(5)"), "nil");
    EXPECT_NE(ErrorOf(L, "Engine.StuntCamera.Create({ { pos = { x = 1, y = 2, z = 3 } } })").find("time"),
              std::string::npos);
    EXPECT_NE(ErrorOf(L, "Engine.StuntCamera.Create({ { time = 0, pos = { x = 1, y = 'a', z = 3 } } })"), "");
    EXPECT_NE(ErrorOf(L, "Engine.StuntCamera.Create({ { time = 0, zoom = {} } })"), "");
    // One key: a flight of no length that holds the key, the rest from the defaults.
    const StuntCameraKeyList one = Made("{ { time = 1, pos = { x = 5, y = 6, z = 7 } } }");
    ASSERT_EQ(one.keys.size(), 1u);
    EXPECT_EQ(one.keys[0].relPosition.z, -50.0f);
    EXPECT_EQ(one.keys[0].relBlend, 1.0f);
}

TEST_F(StuntCamera, AStopKeyIsReachedAtRest) {
    const StuntCameraKeyList list = Made(
        "{ { time = 0, pos = { x = 0, y = 0, z = 0 } },"
        "  { time = 1, pos = { x = 50, y = 0, z = 0 }, stop = true,"
        "    orient = { x = 0, y = 0.3826834, z = 0, w = 0.9238795 } },"
        "  { time = 2, pos = { x = 150, y = 0, z = 0 }, orient = { x = 0, y = 0, z = 0, w = 1 } } }");
    EXPECT_NEAR(Length(list.keys[1].tangent), 0.0f, 1e-6f);
    // Speed just before and after the stop tends to zero.
    const float h = 0.01f;
    const float before = Length(EvaluateStuntCamera(list, 1.0f).position - EvaluateStuntCamera(list, 1.0f - h).position) / h;
    const float after = Length(EvaluateStuntCamera(list, 1.0f + h).position - EvaluateStuntCamera(list, 1.0f).position) / h;
    EXPECT_LT(before, 2.0f);
    EXPECT_LT(after, 2.0f);
    EXPECT_GT(Length(EvaluateStuntCamera(list, 1.5f).position - EvaluateStuntCamera(list, 1.5f - h).position) / h, 50.0f);
}

TEST_F(StuntCamera, TheBlendsPlaceTheCameraBetweenWorldAndCar) {
    StuntCameraKey key;
    key.position = {0, 0, 0};
    key.relPosition = {0, 15, -50};
    key.relBlend = 0.5f;
    key.relCar = 0;
    Vec3 eye;
    Quat q;
    GetCarRelativeCameraPose(key, eye, q);
    EXPECT_NEAR(eye.x, 50.0f, 1e-4f);
    EXPECT_NEAR(eye.y, 7.5f, 1e-4f);
    EXPECT_NEAR(eye.z, 75.0f, 1e-4f);
    // Looking at the car from beside it: the view's forward axis points at the car.
    key.relBlend = 0.0f;
    key.position = {100, 0, 100};
    key.lookBlend = 1.0f;
    key.lookCar = 0;
    GetCarRelativeCameraPose(key, eye, q);
    Mat3 rows;
    Mat3FromQuat(q, rows);
    const Vec3 forward = Mat3Row(rows, 2);
    EXPECT_NEAR(forward.z, 1.0f, 1e-4f);
}

// A script gives a key's orientation as the quaternion of its basis's transpose: a 30 degree turn to
// the right is written (0, -sin 15, 0, cos 15) and the camera then faces (0.5, 0, 0.87). A key on the
// car, turned with it, faces along the car, and a look-at faces the car. The camera hands the key's
// time factor to the next frame.
TEST_F(StuntCamera, AScriptKeyFacesWhereItsBasisFaces) {
    const float s = 0.5f, c = 0.8660254f;
    const struct {
        const char* key;  // the values of both keys of a ten-second flight
        Vec3 forward;
    } cases[] = {
        {"orient = { x = 0, y = -0.2588190, z = 0, w = 0.9659258 }, blend_rel = 0", {s, 0, c}},
        {"orient = { x = 0, y = 0.2588190, z = 0, w = 0.9659258 }, blend_rel = 0", {-s, 0, c}},
        {"pos_rel = { x = 0, y = 0, z = -50 }, orient_rel = { x = 0, y = 0, z = 0, w = 1 }, blend_rel = 1", {s, 0, c}},
        {"orient_rel = { x = 0, y = 0.7071068, z = 0, w = 0.7071068 }, blend_rel = 1", {-c, 0, s}},
        {"pos = { x = 100, y = 0, z = 100 }, blend_rel = 0, blend_orient = 1", {0, 0, 1}},
    };
    // The car turned 30 degrees to the right: its forward axis (0.5, 0, 0.87).
    gCars[0].body.orientation = Mat3{{c, 0, s, 0, 1, 0, -s, 0, c}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        const std::string key = std::string(k.key) + ", tfactor = 0.25 }";
        ASSERT_TRUE(RunLua(L, "Flight = Engine.StuntCamera.Create({ { time = 0, " + key + ", { time = 10, " + key +
                                  " }) Flight:Play()"));
        gTimeScaleOnce = 1.0f;
        Vec3 eye{};
        Mat3 basis;
        float zoom = 0.0f;
        ASSERT_TRUE(UpdateStuntCameraView(eye, basis, zoom, 0));
        EXPECT_NEAR(Length(Mat3Column(basis, 2) - k.forward), 0.0f, 1e-4f);
        EXPECT_NEAR(Mat3Column(basis, 1).y, 1.0f, 1e-4f) << "upright";
        EXPECT_FLOAT_EQ(gTimeScaleOnce, 0.25f);
        FinishStuntCamera(false);
    }
    gCars[0].body.orientation = Mat3Identity();
    gTimeScaleOnce = 1.0f;
}

TEST_F(StuntCamera, AFlightEndsWithItsEventAndFadesOutAndBackIn) {
    ASSERT_TRUE(RunLua(L,
                       "Done = 0 DoneAt = -1 "
                       "function OnStuntCameraDone(value) Done = Done + 1 DoneWith = value end "
                       "Flight = Engine.StuntCamera.Create({ { time = 0, pos = { x = 0, y = 50, z = 0 }, blend_rel = 0 },"
                       "  { time = 3, pos = { x = 300, y = 50, z = 0 } } })"));
    const float start = gGameTime;
    ASSERT_TRUE(RunLua(L, "Flight:Play('tour')"));
    EXPECT_TRUE(gCameraKeysActive);
    float maxFade = 0.0f, darkAt = -1.0f;
    Vec3 eye;
    for (int i = 0; i < 200 && gCameraKeysActive; ++i) {
        Frame(&eye);
        const float t = gGameTime - start;
        if (gCars[0].screenFade > 1.0f && darkAt < 0.0f) darkAt = t;
        maxFade = std::max(maxFade, gCars[0].screenFade);
    }
    EXPECT_FALSE(gCameraKeysActive);
    EXPECT_EQ(Number(L, "Done"), 1);
    EXPECT_EQ(Text(L, "DoneWith"), "tour");
    EXPECT_NEAR(gGameTime - start, 3.0f, 2 * kFrame + 1e-3f);
    EXPECT_NEAR(darkAt, 2.0f, 2 * kFrame + 1e-3f) << "the screen darkens in the flight's last second";
    EXPECT_GT(maxFade, 1.9f);
    // After the flight the screen comes back within a second.
    EXPECT_LE(gCars[0].screenFade, 1.0f);
    for (int i = 0; i < 60; ++i) Frame();
    EXPECT_EQ(gCars[0].screenFade, 0.0f);
    EXPECT_EQ(Number(L, "Done"), 1) << "the event comes once";
}

// A flight past its end is finished before the view is placed, on the game clock of its last instant:
// a flight that its event starts begins at that instant and takes the view; without one the view goes
// back to the car's own camera in that same frame.
TEST_F(StuntCamera, TheEndOfAFlightComesBeforeItsViewAndASuccessorStartsAtThatInstant) {
    ASSERT_TRUE(RunLua(L,
                       "First = Engine.StuntCamera.Create({ { time = 0, pos = { x = 0, y = 50, z = 0 } },"
                       "  { time = 3, pos = { x = 300, y = 50, z = 0 } } }) "
                       "Second = Engine.StuntCamera.Create({ { time = 0, pos = { x = 0, y = 80, z = 0 } },"
                       "  { time = 2, pos = { x = 100, y = 80, z = 0 } } }) "
                       "function OnStuntCameraDone(value) if value == 'first' then Second:Play('second') end end"));
    const float start = gGameTime;
    ASSERT_TRUE(RunLua(L, "First:Play('first')"));
    Vec3 eye;
    Mat3 basis;
    float zoom = 0.0f;
    gGameTime = start + 3.5f;
    EXPECT_TRUE(UpdateStuntCameraView(eye, basis, zoom, 0)) << "the second flight has the view";
    EXPECT_TRUE(gCameraKeysActive);
    EXPECT_FLOAT_EQ(gCameraKeyTime, start + 3.0f) << "it began when the first one ended";
    EXPECT_FLOAT_EQ(gGameTime, start + 3.5f) << "the game clock is back";
    EXPECT_FLOAT_EQ(gCameraKeys.endTime, 2.0f) << "the keys playing are the second flight's";
    gGameTime = start + 5.0f;
    EXPECT_FALSE(UpdateStuntCameraView(eye, basis, zoom, 0)) << "its end gives the view back at once";
    EXPECT_FALSE(gCameraKeysActive);
}

// Play ends a running flight as Stop does: a fade to black under way turns back, the freeze toggle
// is cleared, and a delayed stop still runs.
TEST_F(StuntCamera, PlayEndsTheRunningFlightFirst) {
    ASSERT_TRUE(RunLua(L,
                       "Flight = Engine.StuntCamera.Create({ { time = 0, pos = { x = 0, y = 50, z = 0 } },"
                       "  { time = 10, pos = { x = 300, y = 50, z = 0 } } })"));
    ASSERT_TRUE(RunLua(L, "Flight:Play()"));
    Frame();
    gCars[0].screenFade = 1.6f;  // darkening
    gCameraFrozen = 1;
    gStuntCameraTimer = 4.0f;
    ASSERT_TRUE(RunLua(L, "Flight:Play()"));
    EXPECT_TRUE(gCameraKeysActive);
    EXPECT_LE(gCars[0].screenFade, 1.0f) << "the fade turns back to the picture";
    EXPECT_EQ(gCameraFrozen, 0);
    EXPECT_FLOAT_EQ(gStuntCameraTimer, 4.0f) << "the delayed stop is kept";
}

TEST_F(StuntCamera, StopEndsTheFlightWithoutTheEvent) {
    ASSERT_TRUE(RunLua(L,
                       "Done = 0 function OnStuntCameraDone() Done = Done + 1 end "
                       "function StuntCamHasSuccessor() return true end "
                       "Flight = Engine.StuntCamera.Create({ { time = 0, pos = { x = 0, y = 50, z = 0 } },"
                       "  { time = 10, pos = { x = 300, y = 50, z = 0 } } })"));
    // A flight with a successor does not fade; a delayed Stop ends it that much later.
    ASSERT_TRUE(RunLua(L, "Flight:Play()"));
    EXPECT_EQ(gCameraKeyFlagByte, 0);
    Frame();
    const float start = gGameTime;
    ASSERT_TRUE(RunLua(L, "Engine.StuntCamera.Stop(2.5)"));
    float ended = -1.0f;
    for (int i = 0; i < 300 && ended < 0.0f; ++i) {
        Frame();
        if (!gCameraKeysActive) ended = gGameTime - start;
    }
    EXPECT_NEAR(ended, 2.5f, 2 * kFrame + 1e-3f);
    EXPECT_EQ(Number(L, "Done"), 0);
    EXPECT_LE(gCars[0].screenFade, 1.0f);

    ASSERT_TRUE(RunLua(L, "Flight:Play()"));
    Frame();
    ASSERT_TRUE(RunLua(L, "Engine.StuntCamera.Stop()"));
    EXPECT_FALSE(gCameraKeysActive);
    EXPECT_EQ(Number(L, "Done"), 0);
}

// A level script that guards its globals: undeclared reads raise an error, loop for ever or error from
// inside an error. The engine looks up the flight's handlers only through the protected, budgeted
// path, so each lookup fails with a log line and the flight still ends where it should.
TEST_F(StuntCamera, HostileGlobalsFailTheHandlerLookupAndTheFlightEnds) {
    const struct {
        const char* name;
        const char* guard;
        bool playRuns;  // false: the loop spends the Play call's own budget, which then fails too
    } guards[] = {
        {"strict", "setmetatable(_G, {__index = function(t, k) error('undeclared global ' .. k, 2) end})", true},
        {"looping", "setmetatable(_G, {__index = function() while true do end end})", false},
        {"erroring handler",
         "setmetatable(_G, {__index = function() error(setmetatable({}, {__tostring = "
         "function() while true do end end})) end})",
         true},
    };
    for (const auto& g : guards) {
        SCOPED_TRACE(g.name);
        FreshLevelScript();
        L = gLevelScript.L;
        ASSERT_TRUE(RunLua(L, "Flight = Engine.StuntCamera.Create({ { time = 0, pos = { x = 0, y = 50, z = 0 } },"
                              "  { time = 1, pos = { x = 100, y = 50, z = 0 } } })"));
        ASSERT_TRUE(RunLua(L, g.guard));
        testsupport::LogCapture log;
        const float start = gGameTime;
        EXPECT_EQ(RunLua(L, "Flight:Play()"), g.playRuns) << "a failed successor lookup fails nothing else";
        EXPECT_TRUE(gCameraKeysActive);
        for (int i = 0; i < 200 && gCameraKeysActive; ++i) Frame();
        EXPECT_FALSE(gCameraKeysActive);
        EXPECT_NEAR(gGameTime - start, 1.0f, 2 * kFrame + 1e-3f);
        EXPECT_TRUE(log.Mentions("OnStuntCameraDone"));
        // The state still runs the level's code.
        EXPECT_TRUE(RunLua(L, "rawset(_G, 'after', 1)"));
    }
}

}  // namespace
