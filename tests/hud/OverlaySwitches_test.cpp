// The switches and rules around the player's overlays: the race cheats applied once, the race set-up's
// clearing of the overlay switches, the intro fade ending the start flyover, the views that show no
// driving hint (the car-mounted camera, a car on its own route), the seen marks of the direction
// arrows, the blocking car's clock of game type 8 and the pose of the jump-zone marker.
#include <gtest/gtest.h>

#include <vector>

#include "HudFixture.h"
#include "ai/RoadDriver.h"
#include "cars/CarData.h"
#include "cars/explosions/Explosions.h"
#include "core/GameOptions.h"
#include "core/RaceSettings.h"
#include "core/ViewState.h"
#include "hud/HudFrame.h"
#include "hud/HudGadgets.h"
#include "hud/HudState.h"
#include "hud/RaceMessages.h"
#include "race/CarRace.h"
#include "world/RaceTrack.h"

using namespace hudtest;

namespace {

// Tests the overlay code through the globals it reads and writes: a test arranges car 0, the track
// and the race settings, calls the HUD functions, then checks the globals or the quads captured
// since BeginCapture. SetUp puts car 0 in view in game type 3 with its stop and reset clocks at
// zero, the quiet state from which the cases depart. The track and its objects are borrowed
// pointers into the fixture or a test's own array, so TearDown drops them before the next test.
// Some tests also save and restore further globals themselves.
class OverlaySwitches : public HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        gViewCar = 0;
        savedGameType_ = gGameType;
        savedCamera_ = gPlayerCameraKind[0];
        gGameType = 3;
        gRaceInfo.StopTime = 4.0f;
        gCarRace[0].StopTimer = 0.0f;
        gCars[0].resetTimer = 0.0f;
        gPlayerOverlays[0] = PlayerOverlayState{};
        // With an identity orientation a point's track runs along +z and its sideways axis is x,
        // so a test sets just the fields its case needs.
        for (TrackPoint& p : points_) {
            p = TrackPoint{};
            p.orientation = Mat3Identity();
        }
    }
    void TearDown() override {
        gGameType = savedGameType_;
        gPlayerCameraKind[0] = savedCamera_;
        // points_ dies with the fixture and the arrow array was local to its test, so neither
        // pointer may be left behind in the globals.
        gRaceTrack.points = nullptr;
        gRaceTrack.count = gRaceTrack.storedCount = 0;
        gTrackObjects = nullptr;
        gNumTrackObjects = 0;
        gTrackIsLoop = 0;
        gMode8Timer = 0.0f;
        gHudEndFlyover = nullptr;
        gPlayerOverlays[0] = PlayerOverlayState{};
        AiRoadModuleOf(gCars[0]) = AiRoadModule{};
        gCars[0].body.worldVelocity = {0, 0, 0};
        HudFixture::TearDown();
    }
    // Car 0 on a two-point track, facing and driving against it: the wrong-way sign's case.
    void DriveTheWrongWay() {
        gRaceTrack.points = points_;
        gRaceTrack.count = gRaceTrack.storedCount = 2;
        AutoStruct& car = gCars[0];
        car.trackPosition.pointIndex = 0;
        car.body.orientation = Mat3Identity();
        // Negating both x and z is a half turn about the vertical axis; negating z alone would
        // give a mirrored matrix instead of a rotation. The velocity of -10 along z then agrees
        // with the facing.
        car.body.orientation(2, 2) = -1.0f;
        car.body.orientation(0, 0) = -1.0f;
        car.body.worldVelocity = {0, 0, -10};
    }
    // Recognises a picture by its texel rectangle, wherever on the screen it was drawn, among the
    // quads captured since the last BeginCapture.
    static bool HasQuad(const float texels[4]) {
        for (const Quad& q : CapturedQuads())
            if (q.Uses(texels)) return true;
        return false;
    }
    TrackPoint points_[12];
    int32_t savedGameType_ = 0, savedCamera_ = 1;
};

TEST_F(OverlaySwitches, EachRaceCheatTakesEffectOnceWhenAskedFor) {
    const float savedStrength = gExplosionStrength;
    const ShockWave savedWave = gShockWave;
    const int32_t savedMode = gCheatMode;
    struct Case {
        int32_t which;  // 0..2 the race cheat flags, 3 the settings' cheat mode
        int32_t value;
        // Only the value 1 asks for a cheat. 0 is off and 2 is the mark of one already applied, so
        // both must come through unchanged.
        bool applied;
    } cases[] = {{0, 1, true}, {1, 1, true}, {1, 0, false}, {1, 2, false}, {2, 1, true}, {2, 2, false}, {3, 1, true}, {3, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.which << " = " << c.value);
        // Every case starts from the same values, chosen to differ from what the cheats write (50
        // against 10, 40 and 12 against 75 and 55), so that any change shows.
        for (uint8_t& f : gRaceCheatFlags) f = 0;
        gCheatMode = 0;
        gExplosionStrength = 50.0f;
        gShockWave = {40.0f, 12.0f};
        gRaceInfo.BoostEnabled = 0;
        gRaceInfo.BoostBudget = 0.0f;
        if (c.which < 3) gRaceCheatFlags[c.which] = static_cast<uint8_t>(c.value);
        else gCheatMode = c.value;
        ApplyRaceCheats();
        const int32_t after = c.which < 3 ? gRaceCheatFlags[c.which] : gCheatMode;
        EXPECT_EQ(after, c.applied ? 2 : c.value) << "an applied cheat is marked done";
        // Flag 1 is the one that changes the explosions and flag 2 the one that grants the boost.
        // For flag 0 and the cheat mode the test expects the mark of 2 and none of these values to
        // move.
        const bool explosions = c.which == 1 && c.applied;
        EXPECT_FLOAT_EQ(gExplosionStrength, explosions ? 10.0f : 50.0f);
        EXPECT_FLOAT_EQ(gShockWave.strength, explosions ? 75.0f : 40.0f);
        EXPECT_FLOAT_EQ(gShockWave.range, explosions ? 55.0f : 12.0f);
        const bool nitro = c.which == 2 && c.applied;
        EXPECT_EQ(gRaceInfo.BoostEnabled, nitro ? 1 : 0);
        EXPECT_FLOAT_EQ(gRaceInfo.BoostBudget, nitro ? 1.0f : 0.0f);
        // Asked again, an applied cheat stays as it is: a script that lowered the strength keeps it.
        gExplosionStrength = 33.0f;
        // The mark is now 2, so this call must not write 10 over the 33 again.
        ApplyRaceCheats();
        EXPECT_FLOAT_EQ(gExplosionStrength, 33.0f);
    }
    for (uint8_t& f : gRaceCheatFlags) f = 0;
    gCheatMode = savedMode;
    gExplosionStrength = savedStrength, gShockWave = savedWave;
}

// Each switch first gets a value different from the one the reset must leave, so a switch the
// reset skips fails its check. The reset is called for car 1, yet the entries at index 0 must be
// cleared too.
TEST_F(OverlaySwitches, TheRaceSetUpClearsTheOverlaySwitches) {
    gMirrorEnabled = 1;
    gHudFlags[0] = gHudFlags2[0] = gHudFlags[1] = 1;
    gRaceModeFlag453[0] = 1;
    gFlyoverEndGuard = 0;
    gHudVisible = 0;
    gCars[1].centreMessageTimer = 2.0f;
    gCars[1].startLightState = 3;
    ResetPlayerHudState(1);
    EXPECT_EQ(gMirrorEnabled, 0);
    EXPECT_EQ(gHudFlags[0] | gHudFlags2[0] | gHudFlags[1], 0) << "the mirror requests and the cockpit's mirror";
    EXPECT_EQ(gRaceModeFlag453[0], 0) << "no hull contact left from the last race";
    EXPECT_EQ(gFlyoverEndGuard, 1);
    EXPECT_EQ(gHudVisible, 1);
    EXPECT_FLOAT_EQ(gCars[1].centreMessageTimer, 0.0f);
    EXPECT_EQ(gCars[1].startLightState, -1);
    EXPECT_FLOAT_EQ(gCars[1].screenFade, 1.0f) << "each race starts with a second's fade from black";
}

// The hook is given a plain function, so the count lives outside the test, which has to zero it
// before use.
int gFlyoverEnds = 0;
void CountFlyoverEnd() { ++gFlyoverEnds; }

TEST_F(OverlaySwitches, TheIntroFadeEndsTheFlyoverOnlyOnceTheFirstFadeHasRunOut) {
    gHudEndFlyover = CountFlyoverEnd;
    gFlyoverEnds = 0;
    // The reset leaves the fade at 1.0 and the guard at 1. At 0.02 s a draw, the 60 draws below
    // cover 1.2 s, enough for the fade to reach 0 and for the guard to drop with it.
    ResetPlayerHudState(0);
    // The race's first fade: the guard holds the flyover.
    for (int i = 0; i < 60; ++i) DrawIntroFade();
    EXPECT_EQ(gFlyoverEnds, 0);
    EXPECT_FLOAT_EQ(gCars[0].screenFade, 0.0f);
    EXPECT_EQ(gFlyoverEndGuard, 0) << "the fade ran out";
    // A later fade (after a camera flight): its dark half leaves the flyover, its last second ends it.
    gCars[0].screenFade = 1.5f;
    for (int i = 0; i < 20; ++i) DrawIntroFade();  // 0.4 s: still above 1
    EXPECT_EQ(gFlyoverEnds, 0);
    // Ten more draws take the fade from about 1.1 to 0.9. Below 1, with the guard down, the hook
    // is called; the test asks for at least one call, not for an exact number.
    for (int i = 0; i < 10; ++i) DrawIntroFade();
    EXPECT_GT(gFlyoverEnds, 0);
}

// The three full-view fades the race frame draws after its views, as a player sees them: the screen's
// fade (the race start, a camera flight's end, the hand-over) through black, the camera fade in grey
// only below 1, so that a flight's end never leaves the screen flat grey.
TEST_F(OverlaySwitches, TheFlightsFadeGoesThroughBlackAndTheCameraFadeIsGrey) {
    struct Case {
        const char* what;
        float screenFade, flashPulse;
        bool drawn;
        uint32_t colour;
    };
    // The screen fade is darkest at 1.0 and equally light on both sides of it: 1.5 and 0.5 both
    // give half alpha, 0x7F. The colour holds alpha in its top byte.
    const Case cases[] = {
        {"the darkest moment of a flight's end", 1.0f, 0.0f, true, 0xFF000000u},
        {"the flight's dark half", 1.5f, 0.0f, true, 0x7F000000u},
        {"coming back after the flight", 0.5f, 0.0f, true, 0x7F000000u},
        {"the camera fade", 0.0f, 0.5f, true, 0x7F7F7F7Fu},
        {"the camera fade above 1 draws nothing", 0.0f, 1.5f, false, 0},
        {"nothing to fade", 0.0f, 0.0f, false, 0},
    };
    const int32_t savedPlayer = gPlayerCar;
    gPlayerCar = 0;
    gFlyoverEndGuard = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gCars[0].screenFade = c.screenFade;
        gCars[0].flashPulse = c.flashPulse;
        // All three fades are drawn in every case, so a case also proves that the ones it does not
        // name add nothing of another colour. The flush comes before the read so that quads still
        // queued are counted.
        BeginCapture();
        DrawIntroFade();
        DrawPlayerFlash();
        DrawPlayerFade();
        Overlay2D::Flush();
        const std::vector<hudtest::Quad> quads = CapturedQuads();
        if (!c.drawn) {
            EXPECT_TRUE(quads.empty());
            continue;
        }
        // Without this check an empty capture would skip the loop below and pass unnoticed.
        ASSERT_FALSE(quads.empty());
        for (const hudtest::Quad& q : quads) {
            EXPECT_EQ(q.colour & 0x00FFFFFFu, c.colour & 0x00FFFFFFu);
            // Half of 255 is 127.5, which may end as 127 or 128, so the alpha may be one off while
            // the colour must match exactly.
            EXPECT_NEAR(static_cast<double>(q.colour >> 24), static_cast<double>(c.colour >> 24), 1.0);
        }
    }
    gCars[0].screenFade = gCars[0].flashPulse = 0.0f;
    gPlayerCar = savedPlayer;
}

TEST_F(OverlaySwitches, NoDrivingHintInTheMountedViewOrOnTheCarsOwnRoute) {
    const float wrongWay[4] = {256.0f, 0.0f, 512.0f, 170.0f};
    gRaceInfo.Controller[0] = 0;  // the first player's slot
    struct Case {
        const char* what;
        int32_t camera;
        int32_t route;
        // The chase view is the control: it proves that the sign does appear in this situation.
        // Each other case changes one thing, the camera or the route, where -1 stands for no
        // route.
        bool shown;
    } cases[] = {{"chase view", 1, -1, true}, {"car-mounted view", 5, -1, false}, {"on its own route", 1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriveTheWrongWay();
        gPlayerCameraKind[0] = c.camera;
        AiRoadModuleOf(gCars[0]).WaypointRouteIndex = c.route;
        // The hint's fade carries over from draw to draw, so without this reset the sign shown in
        // the first case could linger into the next.
        gPlayerOverlays[0] = PlayerOverlayState{};
        // The hint needs several draws to fade in. Capturing anew each time leaves just the last
        // draw to be examined.
        for (int i = 0; i < 30; ++i) {
            BeginCapture();
            DrawPlayerHudOverlays();
        }
        EXPECT_EQ(HasQuad(wrongWay), c.shown);
    }
}

TEST_F(OverlaySwitches, AShownSignMarksTheArrowsAroundItsPointAsSeenByTheCar) {
    gRaceTrack.points = points_;
    gRaceTrack.count = 11;
    gRaceTrack.storedCount = 12;
    TrackObject arrows[5] = {};
    // Point 13 is only 5 ahead of the sign by plain subtraction, but the track stores 12 points,
    // so distance alone must not be enough to mark it.
    const int32_t at[5] = {2, 3, 13, 0, -1};  // the sign at point 8; 0 is 4 away across the start of the loop
    for (int32_t i = 0; i < 5; ++i) arrows[i].trackPoint = at[i];
    gTrackObjects = arrows;
    gNumTrackObjects = 5;
    gTrackIsLoop = 1;
    MarkTurnSignSeen(8, 2);
    // The masks expected here space the cars four bits apart: car 2 sets bit 8 and car 0 bit 0.
    // That the sign also stands at point 8 is a coincidence.
    const uint32_t bit = 1u << 8;
    EXPECT_EQ(arrows[0].seenMask, 0u) << "6 points before";
    EXPECT_EQ(arrows[2].seenMask, 0u) << "a point beyond the track";
    // The arrow moves to the last stored point, index 11. It is past count but below storedCount,
    // and the calls below must still mark it.
    arrows[2].trackPoint = 11;
    EXPECT_EQ(arrows[1].seenMask, bit) << "5 points before";
    EXPECT_EQ(arrows[3].seenMask, bit) << "across the start of a loop";
    EXPECT_EQ(arrows[4].seenMask, 0u) << "an arrow without a point";
    gTrackIsLoop = 0;
    // Marks are only added, never taken away, so the bit from the looped call has to be cleared by
    // hand before the open track can be tested.
    arrows[3].seenMask = 0;
    MarkTurnSignSeen(8, 2);
    EXPECT_EQ(arrows[3].seenMask, 0u) << "an open track does not wrap";
    MarkTurnSignSeen(8, 0);
    EXPECT_EQ(arrows[2].seenMask, bit | 1u) << "3 points ahead: car 2 and car 0";
    // At four bits a car, car 9 would need bit 36 of a 32-bit mask, so the call has to be ignored.
    MarkTurnSignSeen(8, 9);
    MarkTurnSignSeen(40, 0);
    EXPECT_EQ(arrows[1].seenMask, bit | 1u) << "a car beyond the mask or a point beyond the track marks nothing";
}

TEST_F(OverlaySwitches, GameType8TimesTheBlockingCarOutOfFirstPlace) {
    const float stopwatch[4] = {428.0f, 401.0f, 511.0f, 510.0f};
    gGameType = 8;
    struct Case {
        const char* what;
        // A car counts as the blocker when its grid position is 1. Car 0 stands at 3 throughout,
        // so with car 1 at 2 neither of them qualifies.
        int16_t blockerGrid;  // grid position of car 1
        float timer;
        bool shown;
    } cases[] = {
        {"the blocker is out of first place", 1, 2.5f, true},
        {"its first second shows nothing", 1, 0.8f, false},
        {"no blocking car", 2, 2.5f, false},
        {"the stop limit has passed", 1, 5.5f, false},
    };
    // At 3.0 against a limit of 4.0 this clock would bring up the panel in game type 3, so the
    // hidden cases fail if it is read here.
    gCarRace[0].StopTimer = 3.0f;  // the car's own stop clock does not count in game type 8
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gRaceInfo.Grid[0].GridPosition = 3;
        gRaceInfo.Grid[1].GridPosition = c.blockerGrid;
        gMode8Timer = c.timer;
        BeginCapture();
        DrawPlayerHudOverlays();
        EXPECT_EQ(HasQuad(stopwatch), c.shown);
    }
}

TEST_F(OverlaySwitches, TheJumpZoneMarkerTakesTheCarsSizeOnTheRacingLine) {
    gRaceTrack.points = points_;
    gRaceTrack.count = gRaceTrack.storedCount = 4;
    points_[2].position = {100.0f, 10.0f, 200.0f};
    points_[2].lineOffset = 3.0f;
    gRaceInfo.TargetTrackPoint = 2;
    gRaceInfo.TargetScale = 2.0f;
    AutoStruct& car = gCars[0];
    // Three minima followed by three maxima, in x, y, z order. The expected scales come from the
    // maxima.
    const float bounds[6] = {-1.0f, 0.0f, -2.5f, 1.0f, 1.5f, 2.5f};
    for (int i = 0; i < 6; ++i) car.obstacleBounds[i] = bounds[i];
    Mat3 rows{};
    Vec3 at{};
    // The pose is written through rows and at, so the checks below mean nothing unless the call
    // succeeds.
    ASSERT_TRUE(JumpZoneMarkerPose(car, Vec3{0.5f, 3.0f, 1.25f}, rows, at));
    EXPECT_FLOAT_EQ(at.x, 103.0f) << "beside the point by its racing-line offset";
    EXPECT_FLOAT_EQ(at.y, 12.0f) << "raised by 2";
    EXPECT_FLOAT_EQ(at.z, 200.0f);
    EXPECT_FLOAT_EQ(rows(0, 0), 4.0f) << "width 1 over 0.5, times 2";
    EXPECT_FLOAT_EQ(rows(1, 1), 1.0f) << "height 1.5 over 3, times 2";
    EXPECT_FLOAT_EQ(rows(2, 2), 4.0f) << "half length 2.5 over 1.25, times 2";
    // The height is a divisor in the scale, so a model with none must be refused.
    EXPECT_FALSE(JumpZoneMarkerPose(car, Vec3{0.5f, 0.0f, 1.0f}, rows, at)) << "a flat model";
    // With four points the indices run from 0 to 3, which makes 4 the first one out of range.
    gRaceInfo.TargetTrackPoint = 4;
    EXPECT_FALSE(JumpZoneMarkerPose(car, Vec3{0.5f, 3.0f, 1.25f}, rows, at)) << "a point beyond the track";
}

}  // namespace
