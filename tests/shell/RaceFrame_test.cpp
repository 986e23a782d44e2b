// The race frame and the map-view frame: the order of their calls for one to four views, what the
// free-camera pause and a dialog hold back, idle camera cycling, the camera motion history, marker
// fades and the controller-port check.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "CallRecorder.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "core/GameOptions.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "scene/VehiclePass.h"
#include "script/LevelScript.h"
#include "script/ScriptStep.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "input/InputDevices.h"
#include "shell/LoadingThreads.h"
#include "hud/HudFrame.h"
#include "shell/RaceFrame.h"
#include "shell/RaceInput.h"
#include "core/Random.h"
#include "shell/WinMain.h"
#include "render/SceneServices.h"

using calltest::CountOf;
using calltest::gCalls;
using calltest::Hook;
using Calls = std::vector<std::string>;

namespace {

// Whether the held-picture hooks succeed.
bool gPictureCanBeHeld = true;

// Puts a recorder in place of the frame's calls, so gCalls ends up holding the frame as a list of
// names in the order they were made. A call whose argument matters to a test gets its own lambda,
// which writes that argument into the recorded name.
void HookAll(RaceFrameCalls& c) {
    Hook<"HandleRaceInput">(c.handleRaceInput);
    Hook<"ResumeAfterDialog">(c.resumeAfterDialog);
    Hook<"StepSimulation">(c.stepSimulation);
    Hook<"UpdateCameraControl">(c.updateCameraControl);
    Hook<"UpdatePathScenery">(c.updatePathScenery);
    Hook<"UpdateCarVisibilityFade">(c.updateCarVisibilityFade);
    Hook<"UpdateTrafficShadows">(c.updateTrafficShadows);
    Hook<"UpdateTrailerVisibilityFade">(c.updateTrailerVisibilityFade);
    Hook<"UpdateTrainShadows">(c.updateTrainShadows);
    Hook<"UpdateAniXShadows">(c.updateAniXShadows);
    Hook<"UpdateBrakeLightFade">(c.updateBrakeLightFade);
    Hook<"UpdateCarPartStates">(c.updateCarPartStates);
    Hook<"UpdateBlinkChannels">(c.updateBlinkChannels);
    Hook<"UpdateCarFlickerState">(c.updateCarFlickerState);
    Hook<"UpdateAnimatedMaterials">(c.updateAnimatedMaterials);
    Hook<"BeginSceneOnce">(c.beginSceneOnce);
    Hook<"FadeInOverlay">(c.fadeInOverlay);
    Hook<"FinishStuntCamera">(c.finishStuntCamera);
    Hook<"UpdateCarParticleEmitters">(c.updateCarParticleEmitters);
    Hook<"UpdateTrafficCarLights">(c.updateTrafficCarLights);
    Hook<"UpdateEnvCubeMap">(c.updateEnvCubeMap);
    Hook<"RenderEnvCubeMap">(c.renderEnvCubeMap);
    c.setShadowsEnabled = [](bool on) { gCalls.push_back(on ? "Shadows(1)" : "Shadows(0)"); };
    Hook<"RenderShadowMaps">(c.renderShadowMaps);
    Hook<"RenderCockpitMirror">(c.renderCockpitMirror);
    Hook<"SetSceneRenderTarget">(c.setSceneRenderTarget);
    Hook<"UpdateCarCamera">(c.updateCarCamera);
    Hook<"UpdateCameraFrustum">(c.updateCameraFrustum);
    Hook<"DrawVehicles">(c.drawVehicles);
    Hook<"MarkVisibleTrackSections">(c.markVisibleTrackSections);
    // The flag goes into the name, so a test can tell the first view's world pass from those of
    // later views, which are recorded as plain "DrawWorld".
    c.drawWorld = [](bool first, float*) { gCalls.push_back(first ? "DrawWorld(first)" : "DrawWorld"); };
    Hook<"UpdateCockpitView">(c.updateCockpitView);
    Hook<"DrawDebugBodies">(c.drawDebugBodies);
    Hook<"DrawExhaustFlames">(c.drawExhaustFlames);
    Hook<"DrawCarLightGlows">(c.drawCarLightGlows);
    Hook<"RenderParticles">(c.renderParticles);
    Hook<"SparksAlive">(c.sparksAlive);
    Hook<"RenderSparks">(c.renderSparks);
    Hook<"UpdateCarShadows">(c.updateCarShadows);
    Hook<"DrawCarMarkers">(c.drawCarMarkers);
    Hook<"BeginModelPass">(c.beginModelPass);
    Hook<"DrawModelAt">(c.drawModelAt);
    Hook<"EndModelPass">(c.endModelPass);
    Hook<"DrawGameTypeMarkers">(c.drawGameTypeMarkers);
    Hook<"HudDraw3D">(c.hudDraw3D);
    c.resolveAndPostProcess = [](int32_t v) { gCalls.push_back("PostProcess(" + std::to_string(v) + ")"); };
    Hook<"HudUpdate">(c.hudUpdate);
    Hook<"HudDraw2D">(c.hudDraw2D);
    Hook<"DrawPlayerHudOverlays">(c.drawPlayerHudOverlays);
    Hook<"DrawCancelIcon">(c.drawCancelIcon);
    Hook<"FillEmptyQuarter">(c.fillEmptyQuarter);
    Hook<"UpdateCarSounds">(c.updateCarSounds);
    Hook<"DrawIntroFade">(c.drawIntroFade);
    Hook<"DrawPlayerFlash">(c.drawPlayerFlash);
    Hook<"DrawPlayerFade">(c.drawPlayerFade);
    Hook<"UpdateStartCountdownBeeps">(c.updateStartCountdownBeeps);
    Hook<"DrawRaceInfoOverlay">(c.drawRaceInfoOverlay);
    Hook<"RecordReplayFrame">(c.recordReplayFrame);
    Hook<"SaveScreenshot">(c.saveScreenshot);
    c.postLostPort = [](int32_t slot) { gCalls.push_back("PostLostPort(" + std::to_string(slot) + ")"); };
    Hook<"PostLostDefaultPort">(c.postLostDefaultPort);
    Hook<"HandleMapViewInput">(c.handleMapViewInput);
    Hook<"UpdateMapViewCamera">(c.updateMapViewCamera);
    Hook<"DropHeldRacePicture">(c.dropHeldRacePicture);
    // Holding and showing the picture both report success through gPictureCanBeHeld, so a test can
    // play a device that cannot keep a copy. The call is recorded even when it reports failure.
    c.holdRacePicture = [] {
        gCalls.push_back("HoldRacePicture");
        return gPictureCanBeHeld;
    };
    c.showHeldRacePicture = [] {
        gCalls.push_back("ShowHeldRacePicture");
        return gPictureCanBeHeld;
    };
}

// The order counts, since ExpectedFrame places this list as one block right after the step and the
// result is compared element by element.
const Calls kWorldUpdates = {"UpdatePathScenery", "UpdateCarVisibilityFade", "UpdateTrafficShadows",
                             "UpdateTrailerVisibilityFade", "UpdateTrainShadows", "UpdateAniXShadows",
                             "UpdateBrakeLightFade", "UpdateCarPartStates", "UpdateBlinkChannels",
                             "UpdateCarFlickerState", "UpdateAnimatedMaterials"};

// The frame of a running race with `views` views and nothing optional switched on.
Calls ExpectedFrame(int views) {
    // Builds the list in the frame's own order: input and step, world updates, shared effects, the
    // 3D part of each view, then post-processing and HUD for each view, then sound and overlays.
    // With three views the second half gives PostProcess(1) to PostProcess(3), FillEmptyQuarter
    // and one further HudUpdate and HudDraw2D.
    Calls e = {"HandleRaceInput", "StepSimulation"};
    e.insert(e.end(), kWorldUpdates.begin(), kWorldUpdates.end());
    e.insert(e.end(), {"BeginSceneOnce", "FadeInOverlay", "UpdateCarParticleEmitters", "UpdateEnvCubeMap"});
    // The cube map, the shadow maps and the intro, flash and fade overlays are expected with a
    // single view only; split screen goes without them.
    if (views == 1) e.push_back("RenderEnvCubeMap");
    e.push_back("Shadows(0)");
    for (int v = 0; v < views; ++v) {
        // With one view, shadows are off while the shadow maps are rendered and on again for the
        // scene that uses them. In split screen they stay off.
        if (views == 1) e.insert(e.end(), {"Shadows(0)", "RenderShadowMaps", "Shadows(1)"});
        else e.push_back("Shadows(0)");
        e.insert(e.end(), {"RenderCockpitMirror", "SetSceneRenderTarget", "UpdateCarCamera", "UpdateCameraFrustum",
                           "DrawVehicles", "MarkVisibleTrackSections", v == 0 ? "DrawWorld(first)" : "DrawWorld",
                           "UpdateCockpitView", "DrawDebugBodies", "DrawExhaustFlames", "DrawCarLightGlows", "RenderParticles",
                           "SparksAlive", "DrawGameTypeMarkers", "HudDraw3D"});
    }
    // A second loop, because the 3D part of all views comes before the post-processing of the
    // first. The number passed is 0 for a single view but counts from 1 in split screen, so two
    // views give PostProcess(1) and PostProcess(2).
    for (int v = 0; v < views; ++v)
        e.insert(e.end(), {"PostProcess(" + std::to_string(views > 1 ? v + 1 : v) + ")", "HudUpdate", "HudDraw2D",
                           "DrawPlayerHudOverlays"});
    if (views == 3) e.push_back("FillEmptyQuarter");
    // Split screen runs the HUD once more after the players' own passes, which makes three updates
    // for two views.
    if (views > 1) e.insert(e.end(), {"HudUpdate", "HudDraw2D"});
    e.push_back("UpdateCarSounds");
    if (views == 1) e.insert(e.end(), {"DrawIntroFade", "DrawPlayerFlash", "DrawPlayerFade"});
    e.insert(e.end(), {"UpdateStartCountdownBeeps", "DrawRaceInfoOverlay", "RecordReplayFrame"});
    return e;
}

// Runs whole frames against recorded calls. The frame works on globals that outlive a test, so
// SetUp brings them to a plain one-view race and TearDown clears what could reach into the next
// test. Globals touched by a single test and not listed here are put back by that test itself.
class RaceFrame : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        // Starts from the default table before hooking, so a lambda that an earlier test put into
        // the table does not stay there.
        gRaceFrameCalls = DefaultRaceFrameCalls();
        gPictureCanBeHeld = true;
        HookAll(gRaceFrameCalls);
        // Owned by the fixture: TearDown deletes it and clears the pointer.
        gFrontEnd = new FE_Interface();
        gRaceInfo = RaceInfo{};
        gNumCars = 2;
        gViewCount = 1;
        gViewCar = 0;
        // The timing tests count on this length. At 0.1 s a frame, a fade lasting half a second
        // moves by 0.2 per frame, and a 0.3 s timer stands at 0.2 after one frame.
        gFrameTime = 0.1f;
        gEnvMapActive = 1;
        // A race of an earlier test may have switched the car shadows on and left a mirror view.
        gCarShadowsOption = 0;
        for (CameraRecord& record : gCameraRecords) record.reversed = 0;
        gCameraFrozen = 0;
        gIdleCameraCycling = 0;
        // -1 means that no car has been drawn for the idle camera yet; EndIdleCameraCycling goes
        // back to the same value.
        gIdleCameraCar = -1;
        gCaptureMode = 0;
        gLastFrameWasReplay = 0;
        gPortCheckDelay = 0.5f;
        gRaceSoundTimer = 0.0f;
        for (MarkerTrigger& m : gMarkerTriggers) m = MarkerTrigger{};
        // With each pad present, and the cars given to the computer below, the port check has
        // nothing to report unless a test takes a pad away. Otherwise a PostLost call would turn
        // up in the compared lists.
        for (ControllerSlot& s : gControllerSlots) s.present = 1;
        for (CameraRecord& r : gCameraRecords) r.followedCar = 0;
        for (int i = 0; i < kRaceMaxCars; ++i) gRaceInfo.Controller[i] = kControllerComputer;
    }
    void TearDown() override {
        // Comes before the call table is restored, so whatever it may call through the table still
        // meets the hooks. Without it a picture held under a dialog could carry over into the next
        // test.
        ForgetHeldRacePicture();
        delete gFrontEnd;
        gFrontEnd = nullptr;
        gRaceFrameCalls = DefaultRaceFrameCalls();
        // A test may have pointed this at an array on its own stack, which is gone by now, so the
        // pointer and the count must not outlive the test.
        gTrafficCars = nullptr;
        gNumTrafficCars = 0;
        gNumCars = 0;
        gViewCount = 1;
        gCameraFrozen = 0;
        gEnvMapActive = 0;
        // Marker entries hold pointers to triggers that are local to a test, so they are emptied
        // for the same reason as the traffic cars.
        for (MarkerTrigger& m : gMarkerTriggers) m = MarkerTrigger{};
        for (int k = 0; k < 3; ++k) gStdModels[kMarkerModelFirst + k] = -1;
        gActiveController = -1;
    }
};

// Compares the complete list for each view count, so a missing, added or swapped call fails. A
// deliberate change to the frame's order has to be made in ExpectedFrame as well.
TEST_F(RaceFrame, CallsItsSubsystemsInOrderForOneToFourViews) {
    for (int views = 1; views <= 4; ++views) {
        gCalls.clear();
        gViewCount = views;
        gRaceInfo.SplitScreen = views > 1 ? 1 : 0;
        RunRaceFrame();
        EXPECT_EQ(gCalls, ExpectedFrame(views)) << views << " views";
        // The first render pass flag is expected to be set with a single view and clear in split
        // screen.
        EXPECT_EQ(gRenderPassFlags[0], views == 1 ? 1 : 0);
    }
}

// With the HUD switched off the race and the map view are drawn without any of it: the gadgets still
// update (their fades go on), but neither their 3D nor their 2D pass nor the player overlays are drawn.
TEST_F(RaceFrame, TheHudSwitchLeavesOutEveryHudPass) {
    // SetUp does not touch the HUD switch, so the value found here is put back at the end.
    const uint8_t saved = gHudVisible;
    for (int views : {1, 2}) {
        for (uint8_t visible : {0, 1}) {
            SCOPED_TRACE(testing::Message() << views << " views, HUD " << int(visible));
            gCalls.clear();
            gViewCount = views;
            gRaceInfo.SplitScreen = views > 1 ? 1 : 0;
            gHudVisible = visible;
            RunRaceFrame();
            // Updates are counted without regard to the switch: one for a single view, three for
            // two views, the third being the pass over the whole split screen.
            EXPECT_EQ(CountOf("HudUpdate"), views + (views > 1 ? 1 : 0));
            for (const char* pass : {"HudDraw3D", "DrawPlayerHudOverlays"})
                EXPECT_EQ(CountOf(pass), visible ? views : 0) << pass;
            EXPECT_EQ(CountOf("HudDraw2D"), visible ? views + (views > 1 ? 1 : 0) : 0);
        }
    }
    // The loops above leave gViewCount at 2, yet the map view is expected to update the HUD once
    // and to draw each pass at most once.
    for (uint8_t visible : {0, 1}) {
        gCalls.clear();
        gHudVisible = visible;
        RunMapViewFrame();
        EXPECT_EQ(CountOf("HudUpdate"), 1);
        EXPECT_EQ(CountOf("HudDraw3D"), visible) << "map view";
        EXPECT_EQ(CountOf("HudDraw2D"), visible) << "map view";
    }
    gHudVisible = saved;
}

// Split-screen players use the camera records from 1 on. After the frame, record 0 must hold the
// eye and basis of record 1 and be the current camera, so that what follows the views works from
// the first player's position. UpdateCarCamera is hooked, so the values set here are not
// overwritten by a real camera.
TEST_F(RaceFrame, SplitScreenSoundFollowsTheFirstPlayer) {
    gViewCount = 2;
    gCameraRecords[1].eye = Vec3{1, 2, 3};
    gCameraRecords[1].basis = Mat3{{0, 1, 0, 1, 0, 0, 0, 0, 1}};
    // Record 1 follows car 0 here, so the view car of 1 expected after the frame can only come
    // from record 0's own followedCar.
    gCameraRecords[0].followedCar = 1;
    RunRaceFrame();
    EXPECT_FLOAT_EQ(gCameraRecords[0].eye.z, 3.0f);
    EXPECT_FLOAT_EQ(gCameraRecords[0].basis(0, 1), 1.0f);
    EXPECT_EQ(gCurrentCamera, &gCameraRecords[0]);
    EXPECT_EQ(gViewCar, 1);
}

TEST_F(RaceFrame, TheFreeCameraPauseHoldsTheRaceButNotItsEffects) {
    TrafficCar traffic[2];
    // One of the two traffic cars is active, and exactly one UpdateTrafficCarLights is expected
    // from the running frame.
    traffic[1].active = 1;
    gTrafficCars = traffic;
    gNumTrafficCars = 2;
    // Read before the first frame, so the 0.02 expected at the end is the growth over the running
    // frame and the paused one together.
    const float water = gWaterPhaseC;
    RunRaceFrame();
    EXPECT_EQ(CountOf("UpdateTrafficCarLights"), 1);

    gCalls.clear();
    gCameraFrozen = 1;
    RunRaceFrame();
    EXPECT_EQ(CountOf("UpdateCameraControl"), 1);
    // The free camera is moved by UpdateCameraControl during the pause, so the car camera has to
    // stand back along with the step and the replay recording.
    for (const char* held : {"StepSimulation", "UpdatePathScenery", "UpdateAnimatedMaterials",
                             "UpdateTrafficCarLights", "RecordReplayFrame", "UpdateCarCamera"})
        EXPECT_EQ(CountOf(held), 0) << held;
    for (const char* runs : {"UpdateCarParticleEmitters", "UpdateEnvCubeMap", "UpdateCarSounds"})
        EXPECT_EQ(CountOf(runs), 1) << runs;
    EXPECT_NEAR(gWaterPhaseC, water + 0.02f, 1e-5f);
}

TEST_F(RaceFrame, ADialogHoldsTheStepUnlessItClosesThisFrame) {
    // The hooked ResumeAfterDialog only records its name and leaves this flag at 1, so the race
    // stays held for the first frame.
    gFrontEnd->frozenByDialog = 1;
    RunRaceFrame();
    EXPECT_EQ(CountOf("ResumeAfterDialog"), 1);
    EXPECT_EQ(CountOf("StepSimulation"), 0);
    EXPECT_EQ(CountOf("HudDraw3D"), 0);
    EXPECT_EQ(CountOf("RecordReplayFrame"), 0);

    gCalls.clear();
    // Now the call clears the flag as a closing dialog would. The step is expected in that same
    // frame, so the frame must look at the flag after this call and not keep a value read before
    // it.
    gRaceFrameCalls.resumeAfterDialog = [] { gFrontEnd->frozenByDialog = 0; };
    RunRaceFrame();
    EXPECT_EQ(CountOf("StepSimulation"), 1);
}

// While a dialog holds the race its picture is drawn once, held, and shown again instead of being drawn
// as long as the camera stands still; the camera's own updates go on.
TEST_F(RaceFrame, ADialogHeldRaceIsDrawnOnceAndItsPictureShownUntilTheCameraMoves) {
    // A sample from the 3D part of a one-view frame, enough to tell a drawn scene from a shown
    // picture.
    const Calls scene = {"DrawWorld(first)", "RenderParticles", "PostProcess(0)", "RenderEnvCubeMap",
                         "RenderShadowMaps"};
    // The scene calls must appear once or not at all, while the car camera and the info overlay
    // run in both cases. The camera has to be updated even under a held picture, because its
    // movement is what makes the picture out of date.
    auto expectDrawn = [&](bool drawn, const char* when) {
        for (const std::string& call : scene) EXPECT_EQ(CountOf(call), drawn ? 1 : 0) << call << ", " << when;
        EXPECT_EQ(CountOf("UpdateCarCamera"), 1) << when;
        EXPECT_EQ(CountOf("DrawRaceInfoOverlay"), 1) << when;
    };
    gFrontEnd->frozenByDialog = 1;
    RunRaceFrame();
    expectDrawn(true, "the first held frame");
    EXPECT_EQ(CountOf("HoldRacePicture"), 1);
    // Held after the post-processing, before anything 2D.
    const Calls order = calltest::CallsNamed({"PostProcess(0)", "HoldRacePicture", "HudUpdate"});
    EXPECT_EQ(order, (Calls{"PostProcess(0)", "HoldRacePicture", "HudUpdate"}));

    // Several frames in a row, to show that the picture stays usable after it has been shown once
    // and is not copied again.
    for (int frame = 0; frame < 3; ++frame) {
        gCalls.clear();
        RunRaceFrame();
        expectDrawn(false, "a held frame");
        EXPECT_EQ(CountOf("ShowHeldRacePicture"), 1);
        EXPECT_EQ(CountOf("HoldRacePicture"), 0);
    }

    // The camera moved: drawn and held anew, then shown again.
    gCameraRecords[0].eye.x += 1.0f;
    gCalls.clear();
    RunRaceFrame();
    expectDrawn(true, "after the camera moved");
    EXPECT_EQ(CountOf("ShowHeldRacePicture"), 0);
    EXPECT_EQ(CountOf("HoldRacePicture"), 1);
    gCalls.clear();
    RunRaceFrame();
    expectDrawn(false, "held after the move");

    // The dialog closes: the picture is let go and the race drawn.
    gFrontEnd->frozenByDialog = 0;
    gCalls.clear();
    RunRaceFrame();
    expectDrawn(true, "after the dialog");
    EXPECT_EQ(CountOf("DropHeldRacePicture"), 1);
    // The sum is zero only if neither call was made: without a dialog no picture is shown and none
    // is taken.
    EXPECT_EQ(CountOf("ShowHeldRacePicture") + CountOf("HoldRacePicture"), 0);
}

// In each of these cases the race must be drawn in full on each frame although the dialog holds
// it, and no picture may be shown.
TEST_F(RaceFrame, AHeldPictureIsNotUsedWhenItCannotBeMadeWhileIdleCamerasCycleOrInSplitScreen) {
    gFrontEnd->frozenByDialog = 1;
    struct Case {
        const char* what;
        bool canHold;
        int views;
        uint8_t cycling;
    } cases[] = {
        {"no copy can be made", false, 1, 0},
        {"the idle cameras cycle", true, 1, 1},
        {"two views", true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPictureCanBeHeld = c.canHold;
        gViewCount = c.views;
        gRaceInfo.SplitScreen = c.views > 1 ? 1 : 0;
        gIdleCameraCycling = c.cycling;
        // One frame would prove little, since the first held frame is drawn anyway. A picture
        // wrongly kept would show itself from the second frame on.
        for (int frame = 0; frame < 3; ++frame) {
            gCalls.clear();
            RunRaceFrame();
            EXPECT_EQ(CountOf("DrawWorld(first)"), 1) << "frame " << frame;
            EXPECT_EQ(CountOf("ShowHeldRacePicture"), 0) << "frame " << frame;
        }
        // A frame without the dialog between the cases lets go of anything kept, so the next case
        // begins like a newly opened dialog.
        gFrontEnd->frozenByDialog = 0;
        RunRaceFrame();
        gFrontEnd->frozenByDialog = 1;
    }
    gIdleCameraCycling = 0;
}

TEST_F(RaceFrame, TheThirdPlayersEmptyQuarterIsFilledOnce) {
    // Only the view count differs between the two frames: three views leave one quarter of the
    // screen unused, four leave none.
    gViewCount = 3;
    RunRaceFrame();
    EXPECT_EQ(CountOf("FillEmptyQuarter"), 1);
    gCalls.clear();
    gViewCount = 4;
    RunRaceFrame();
    EXPECT_EQ(CountOf("FillEmptyQuarter"), 0);
}

// A camera-key flight's timer counts down with the frames; the flight ends in the frame that brings it
// to 0 or below, and not before.
TEST_F(RaceFrame, TheStuntFlightEndsWhenItsTimerReachesZero) {
    // With 0.1 s taken off per frame, 0.1 lands on 0 and ends the flight, 0.3 leaves 0.2 and goes
    // on, and 0.05 ends it at -0.05. The timer is not clamped at 0.
    const struct {
        float timer;
        int finished;
        float left;
    } cases[] = {{0.1f, 1, 0.0f}, {0.3f, 0, 0.2f}, {0.05f, 1, -0.05f}};
    for (const auto& c : cases) {
        gCalls.clear();
        gCameraKeysActive = 1;
        gCameraKeyCount = 2;
        gStuntCameraTimer = c.timer;
        RunRaceFrame();
        EXPECT_EQ(CountOf("FinishStuntCamera"), c.finished) << c.timer;
        EXPECT_NEAR(gStuntCameraTimer, c.left, 1e-6f) << c.timer;
    }
    // SetUp does not reset the flight, so it is switched off here to keep it from running in later
    // tests.
    gCameraKeysActive = 0;
    gCameraKeyCount = 0;
    gStuntCameraTimer = -1.0f;
}

// Two sides of the same draw: with one car there is no other car to go to, so the frame must leave
// it alone even with the timer run out; with two cars the draw must always name the other one.
TEST_F(RaceFrame, IdleCyclingNeverSwitchesWithOneCarAndAlwaysWithTwo) {
    gIdleCameraCycling = 1;
    gIdleCameraTimer = -1.0f;
    gNumCars = 1;
    // An unchanged seed proves that no random number was used at all, not merely that the same car
    // came up.
    const int32_t seed = gRandomSeed;
    RunRaceFrame();
    EXPECT_EQ(gViewCar, 0);
    EXPECT_EQ(gRandomSeed, seed);
    EXPECT_FLOAT_EQ(gIdleCameraTimer, -1.0f);

    // Collects the intervals to show that the whole range is reached: whole seconds from 5 to 14
    // make ten different values.
    std::set<float> intervals;
    for (int32_t seed = 1; seed < 2000; seed += 2) {
        // Set once for both draws, so the second goes on from the seed the first one left. The
        // interval checked below is the second draw's, which overwrites the first.
        gRandomSeed = seed;
        float interval = 0.0f;
        EXPECT_EQ(DrawIdleCameraCar(2, 0, interval), 1);
        EXPECT_EQ(DrawIdleCameraCar(2, 1, interval), 0);
        EXPECT_GE(interval, 5.0f);
        EXPECT_LE(interval, 14.0f);
        EXPECT_EQ(interval, std::floor(interval));
        intervals.insert(interval);
    }
    EXPECT_EQ(intervals.size(), 10u);

    // A seed stuck at 0 draws car 0 forever; the draw still ends on another car.
    gRandomSeed = 0;
    float interval = 0.0f;
    EXPECT_NE(DrawIdleCameraCar(3, 0, interval), 0);
}

// The drawn car outlives the views, which set the view car back to their own: the camera circles it,
// and the next switch starts from it.
TEST_F(RaceFrame, IdleCyclingSwitchesWhenItsTimerRunsOut) {
    gNumCars = 3;
    gIdleCameraCycling = 1;
    // Shorter than one frame, so the first frame already brings the switch.
    gIdleCameraTimer = 0.05f;
    gIdleCameraCar = -1;
    gRaceFrameCalls.resumeAfterDialog = [] {};
    // The dialog stays open throughout, which shows that the cycling goes on while the race itself
    // is held.
    gFrontEnd->frozenByDialog = 1;
    // Static because the lambda below captures nothing and can still write to it. It notes which
    // car the view state names at the moment the camera is updated, which could not be seen after
    // the frame.
    static int32_t circled;
    circled = -1;
    gRaceFrameCalls.updateCarCamera = [] { circled = gRaceViewState.idleCameraCar; };
    RunRaceFrame();
    EXPECT_GE(gIdleCameraTimer, 5.0f);
    EXPECT_LE(gIdleCameraTimer, 14.0f);
    EXPECT_EQ(gViewCar, 0) << "the view draws its own car";
    ASSERT_GE(gIdleCameraCar, 1);
    ASSERT_LE(gIdleCameraCar, 2);
    EXPECT_EQ(circled, gIdleCameraCar) << "the camera is told which car to circle";
    for (int k = 0; k < 8; ++k) {
        // Puts the timer below zero again, as the switch has just given it a new interval of at
        // least 5 seconds.
        gIdleCameraTimer = -0.01f;
        const int32_t before = gIdleCameraCar;
        RunRaceFrame();
        EXPECT_NE(gIdleCameraCar, before) << "each switch goes to another car";
    }
    EndIdleCameraCycling();
    EXPECT_EQ(gIdleCameraCar, -1);
}

// The cancel icon shows while the start flyover can be skipped or a script's cancel handler waits.
TEST_F(RaceFrame, TheCancelIconShowsWhileTheFlyoverCanBeSkippedOrAScriptCanBeCancelled) {
    // Either flag alone is enough for one icon, and with neither there is none.
    struct Case {
        uint8_t skippable;
        uint8_t handler;
        int icons;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}};
    for (const Case& c : cases) {
        gCalls.clear();
        gStartCameraSkippable = c.skippable;
        gLevelScript.cancelHandlerPending = c.handler;
        RunRaceFrame();
        EXPECT_EQ(CountOf("DrawCancelIcon"), c.icons) << int(c.skippable) << int(c.handler);
    }
    gStartCameraSkippable = 0;
    gLevelScript.cancelHandlerPending = 0;
}

// Calls UpdateCameraMotion directly on one record. The history holds three movements and the
// average is taken over all three, so after a reset a steady movement of 1 per frame gives 1/3,
// 2/3 and then 1.
TEST_F(RaceFrame, CameraMotionHistoryRestartsAfterCutsAndStops) {
    CameraRecord& r = gCameraRecords[1];
    r.eye = r.prevEye = Vec3{};
    for (Vec3& h : r.motionHistory) h = Vec3{};
    r.cutFlag = 0;
    const float expectedX[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    for (float x : expectedX) {
        r.eye.x += 1.0f;
        UpdateCameraMotion(r, true, false, 0.1f);
        EXPECT_NEAR(r.motionAverage.x, x, 1e-5f);
    }
    EXPECT_FLOAT_EQ(r.prevEye.x, 3.0f);

    // A cut with a jump of 5 must not count as movement: the average and the history go to zero,
    // and the flag is used up by that one frame.
    r.cutFlag = 1;
    r.eye.x += 5.0f;
    UpdateCameraMotion(r, true, false, 0.1f);
    EXPECT_EQ(r.cutFlag, 0);
    EXPECT_FLOAT_EQ(r.motionAverage.x, 0.0f);
    EXPECT_FLOAT_EQ(r.motionHistory[2].x, 0.0f);

    r.eye.x += 1.0f;
    // The movement of 1 made while held is not entered either, and the cut flag is set, so the
    // restart also covers the next frame.
    UpdateCameraMotion(r, false, true, 0.1f);  // held by a dialog
    EXPECT_FLOAT_EQ(r.motionHistory[0].x, 0.0f);
    EXPECT_EQ(r.cutFlag, 1);  // the first frame after the dialog starts afresh too
}

TEST_F(RaceFrame, TriggerMarkersFadeInOverHalfASecondAndOutInAFifth) {
    for (int k = 0; k < 3; ++k) gStdModels[kMarkerModelFirst + k] = 40 + k;
    Trigger trigger{Vec3{0, 0, 0}, kTriggerLoaded | kTriggerActive};
    // The fade starts at 0 and gains 0.1 / 0.5 = 0.2 per frame; the sixth expected value shows
    // that it stops at 1.
    gMarkerTriggers[0] = MarkerTrigger{&trigger, 1, 0.0f};
    const float fadeIn[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    for (float f : fadeIn) {
        RunRaceFrame();
        EXPECT_NEAR(gMarkerTriggers[0].fade, f, 1e-5f);
    }
    trigger.flags = kTriggerLoaded;  // deactivated
    gCalls.clear();
    RunRaceFrame();
    // Fading out takes 0.1 / 0.2 = 0.5 per frame. The marker is inactive now but still half
    // visible, so it must be drawn once more.
    EXPECT_NEAR(gMarkerTriggers[0].fade, 0.5f, 1e-5f);
    EXPECT_EQ(calltest::CallsNamed({"BeginModelPass", "DrawModelAt", "EndModelPass"}),
              (Calls{"BeginModelPass", "DrawModelAt", "EndModelPass"}));
    gCalls.clear();
    RunRaceFrame();
    // At a fade of 0 nothing is left to draw, and then the model pass must not even be opened.
    EXPECT_FLOAT_EQ(gMarkerTriggers[0].fade, 0.0f);
    EXPECT_EQ(CountOf("DrawModelAt"), 0);
    EXPECT_EQ(CountOf("BeginModelPass"), 0);
}

TEST_F(RaceFrame, MarkersWithoutAModelOrWithABadKindAreSkipped) {
    // The trigger is active and both markers are already at full fade, so only the missing model
    // or the bad kind can be what keeps them from being drawn.
    Trigger trigger{Vec3{0, 0, 0}, kTriggerLoaded | kTriggerActive};
    gMarkerTriggers[0] = MarkerTrigger{&trigger, 2, 1.0f};   // model not loaded
    gMarkerTriggers[1] = MarkerTrigger{&trigger, -7, 1.0f};  // a script's bad kind
    // One valid model is there on purpose: a bad kind that fell back to the first model would be
    // drawn and fail the test.
    gStdModels[kMarkerModelFirst + 0] = 40;
    gStdModels[kMarkerModelFirst + 2] = -1;
    RunRaceFrame();
    EXPECT_EQ(CountOf("DrawModelAt"), 0);
}

// Each case takes one pad away and counts the frames until the loss is posted. In split screen the
// pad of slot 0 goes to the default call and slot 2 is posted by its number; a pad that no car is
// assigned to is never reported.
TEST_F(RaceFrame, TheControllerPortCheckWaitsForItsGraceTime) {
    struct Case {
        const char* what;
        uint8_t splitScreen;
        int32_t controllers[2];
        int32_t missingSlot;
        const char* expected;
        // Left out in most rows, where it stays 0; the last row sets -1 for a game without an
        // input device.
        int32_t activeController = 0;
    } cases[] = {
        {"a split-screen player's pad", 1, {1, 2}, 2, "PostLostPort(2)"},
        {"the first player's pad in split screen", 1, {0, 2}, 0, "PostLostDefaultPort"},
        {"the only player's pad", 0, {0, -1}, 0, "PostLostDefaultPort"},
        {"a pad nobody drives", 0, {0, -1}, 3, nullptr},
        // A game that found no input device at all has nothing that could have gone away.
        {"the only player without any device", 0, {0, -1}, 0, nullptr, -1},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        gActiveController = c.activeController;
        gRaceInfo.SplitScreen = c.splitScreen;
        gRaceInfo.Controller[0] = c.controllers[0];
        gRaceInfo.Controller[1] = c.controllers[1];
        for (ControllerSlot& s : gControllerSlots) s.present = 1;
        gControllerSlots[c.missingSlot].present = 0;
        // Started afresh for each case, because the frames of the case before have used it up.
        gPortCheckDelay = 0.5f;
        int framesBeforePost = 0;
        for (; framesBeforePost < 10; ++framesBeforePost) {
            RunRaceFrame();
            // Looks at the last call only, so the post has to be the final call of its frame. The
            // rfind with position 0 tests for the prefix and matches both kinds of post.
            if (!gCalls.empty() && (gCalls.back().rfind("PostLost", 0) == 0)) break;
        }
        if (c.expected) {
            EXPECT_EQ(gCalls.back(), c.expected) << c.what;
            EXPECT_EQ(framesBeforePost, 6) << c.what;  // 0.5 s of grace at 0.1 s per frame
        } else {
            // The loop ran through all ten frames, well past the grace time, without a post.
            EXPECT_EQ(framesBeforePost, 10) << c.what;
        }
    }
}

// The map view shows the town without car models (its layer marks the cars), runs no step and checks no port.
TEST_F(RaceFrame, MapViewRunsNoStepAndNoPortCheck) {
    // The first car is driven from slot 0 and that pad is gone, the state in which a race frame
    // would post the loss.
    gRaceInfo.Controller[0] = 0;
    gControllerSlots[0].present = 0;
    gPortCheckDelay = 0.15f;
    gFrontEnd->mapViewMode = 1;
    for (int i = 0; i < 3; ++i) RunMapViewFrame();
    EXPECT_EQ(gCalls[0], "HandleMapViewInput");
    for (const char* never :
         {"StepSimulation", "PostLostDefaultPort", "RecordReplayFrame", "SaveScreenshot", "DrawVehicles"})
        EXPECT_EQ(CountOf(never), 0) << never;
    EXPECT_EQ(CountOf("UpdateMapViewCamera"), 3);
    // The grace time goes on running in the map view: 0.15 s less three frames of 0.1 s is about
    // -0.15, although nothing is posted.
    EXPECT_LT(gPortCheckDelay, 0.0f);
    EXPECT_EQ(gRenderPassFlags[0], 0);
}

TEST_F(RaceFrame, CapturedFramesAreNumberedOnAcrossRaces) {
    gCaptureMode = 1;
    // The number is not reset between tests, so the expectations are relative to the value found
    // here.
    const int32_t first = gCaptureFrameNumber;
    // Records the path it is given instead of a fixed name, so the file name can be checked below.
    gRaceFrameCalls.saveScreenshot = [](char* path) { gCalls.push_back(path); };
    RunRaceFrame();
    RunRaceFrame();
    gCaptureMode = 0;
    EXPECT_EQ(gCaptureFrameNumber, first + 2);
    char name[32];
    // The first frame is saved under the number found at the start and the second under the next
    // one, which is the last call recorded. With four digits the name takes 27 characters and its
    // end mark, so it fits the 32 bytes.
    std::snprintf(name, sizeof(name), "\\ScreenShots\\Cut00_%04d.tga", first + 1);
    EXPECT_NE(gCalls.back().find(name), std::string::npos) << gCalls.back();
}

}  // namespace
