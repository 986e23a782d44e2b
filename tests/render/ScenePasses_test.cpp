// The environment cube's face cycle, the vehicle pass's car visibility and the cockpit mirror's
// preconditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "scene/EnvCube.h"
#include "scene/RaceViews.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "scene/VehiclePass.h"
#include "shell/ConfigIni.h"
#include "world/ModelStore.h"

namespace {

// The faces drawn in each of `frames` frames after a load, as the phase cycles.
std::vector<std::vector<int32_t>> FaceSequence(int32_t mode, int32_t frames) {
    std::vector<std::vector<int32_t>> out;
    // A phase of -1 marks a fresh load and yields all six faces at once; afterwards the helper
    // feeds each frame's last face back in, the same loop that the pass itself keeps in
    // gEnvCubePhase.
    int32_t phase = -1;
    for (int32_t f = 0; f < frames; ++f) {
        int32_t first, count;
        EnvCubeFacesForFrame(phase, mode, first, count);
        std::vector<int32_t> faces;
        for (int32_t i = first; i < first + count; ++i) faces.push_back(i);
        // With no faces drawn, first + count - 1 would name a face that was never rendered, so the
        // phase is left as it was. In mode 1, drawing faces 0 and 1 passes 1 and gets 2 back;
        // passing 5 wraps to 0.
        if (count > 0) phase = NextEnvCubePhase(first + count - 1);
        out.push_back(faces);
    }
    return out;
}

TEST(EnvCubeTest, FacesPerFrameCycleByMode) {
    using V = std::vector<std::vector<int32_t>>;
    // The fifth frame is there to show the wrap: after the full first frame and three pairs, the
    // cycle is back at faces 0 and 1.
    EXPECT_EQ(FaceSequence(1, 5), (V{{0, 1, 2, 3, 4, 5}, {0, 1}, {2, 3}, {4, 5}, {0, 1}}));
    EXPECT_EQ(FaceSequence(2, 4), (V{{0, 1, 2, 3, 4, 5}, {0, 1, 2}, {3, 4, 5}, {0, 1, 2}}));
    EXPECT_EQ(FaceSequence(3, 2), (V{{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}}));
    // Mode 0 draws nothing, not even the complete first frame that a phase of -1 gives the other
    // modes.
    EXPECT_EQ(FaceSequence(0, 2), (V{{}, {}}));
}

TEST(EnvCubeTest, APhaseLeftByAnotherModeNeverRunsPastTheLastFace) {
    // Three faces a frame leave the phase at 3; two a frame then draw 3, 4, then 5 alone.
    int32_t first, count;
    // Two faces from phase 5 would be 5 and 6, but a cube ends at face 5, so the count is cut to
    // one.
    EnvCubeFacesForFrame(5, 1, first, count);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(count, 1);
    // Three faces from phase 4 would end at 6; the sum of 6 shows that the range stops just after
    // face 5.
    EnvCubeFacesForFrame(4, 2, first, count);
    EXPECT_EQ(first + count, 6);
    // A phase outside the cube is handled like a fresh load, with all six faces drawn.
    EnvCubeFacesForFrame(99, 1, first, count);
    EXPECT_EQ(count, 6);
}

TEST(EnvCubeTest, FaceTableIsAnOrthonormalRightHandedSetCoveringEveryDeviceFace) {
    std::set<uint32_t> faces;
    for (const CubeFaceView& f : kCubeFaceViews) {
        // The set drops duplicates, so a final size of six proves that no two rows share a device
        // face.
        faces.insert(f.deviceFace);
        EXPECT_FLOAT_EQ(Dot(f.right, f.up), 0.0f);
        const Vec3 c = Cross(f.right, f.up);  // the game's bases: right x up = -forward (left-handed view)
        // For perpendicular vectors the cross product's length is the product of their lengths, so
        // this also catches a scaled basis.
        EXPECT_FLOAT_EQ(Length(c), 1.0f);
        // The device face's axis is the forward direction.
        const Vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        // The axes are listed in device face order, +x, -x, +y, -y, +z, -z, and deviceFace indexes
        // them directly, so it must stay below 6.
        EXPECT_FLOAT_EQ(Dot(axes[f.deviceFace], f.forward), 1.0f) << f.deviceFace;
    }
    EXPECT_EQ(faces.size(), 6u);
}

class EnvCubePassTest : public rendertest::NullDeviceFixture {
protected:
    // These globals outlive the test. The cube targets are released before the base fixture's
    // teardown, and the phase goes back to -1 so that the next user starts with a full cube.
    void TearDown() override {
        ReleaseCubeTargets();
        RestoreBuiltInSettings();
        gEnvCubePhase = -1;
        NullDeviceFixture::TearDown();
    }
};

TEST_F(EnvCubePassTest, RendersTheFacesOfTheModeAndAdvancesThePhase) {
    // The size has to be set before the targets are created. 64 also differs from the main
    // viewport's 640, which lets the last check tell a restored viewport from a leftover cube one.
    gCubeMapSize = 64;
    CreateCubeTargets(false);
    ASSERT_NE(gCubeTarget, nullptr);
    gCameraRecords[0].viewport = Gfx::Viewport{0, 0, 640, 480, 0, 1};
    struct Case {
        int32_t mode, phaseBefore, phaseAfter;
    };
    // From -1, mode 1 draws all six faces and wraps to 0; from 0 it draws two and moves to 2. Mode
    // 2 from 3 draws 3 to 5 and wraps to 0. Mode 0 draws nothing, so phase 4 stays.
    for (Case k : {Case{1, -1, 0}, Case{1, 0, 2}, Case{2, 3, 0}, Case{0, 4, 4}}) {
        gEnvMapMode = k.mode;
        gEnvCubePhase = k.phaseBefore;
        RenderEnvCubeMap();
        EXPECT_EQ(gEnvCubePhase, k.phaseAfter) << k.mode << " " << k.phaseBefore;
        EXPECT_EQ(gCurrentCamera, &gCameraRecords[0]);
    }
    // 15 sets the write bits of all four colour channels, so drawing after the cube pass is not
    // left with a partial mask.
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsColorWriteEnable), 15u);
    EXPECT_EQ(gRenderDevice->viewport().width, 640u);
}

// The car-visibility table: who sees the followed car in which pass.
TEST(VehiclePassTest, TheFollowedCarIsHiddenInItsOwnCockpitMirrorsAndCloseViews) {
    struct Case {
        const char* what;
        bool mirror, shadow, own;
        int32_t kind;
        bool drawn;
    };
    // For the followed car, kind 3 hides both body and shadow, kinds 0 and 5 hide the body but
    // keep the shadow, and kinds 1, 2 and 4 show it. A mirror pass hides it even for kind 1, which
    // the main view would draw.
    const Case cases[] = {
        {"chase view", false, false, true, 1, true},
        {"far chase view", false, false, true, 2, true},
        {"cockpit view", false, false, true, 3, false},
        {"cockpit shadow", false, true, true, 3, false},
        {"bumper view", false, false, true, 0, false},
        {"bumper shadow", false, true, true, 0, true},
        {"rear view", false, false, true, 5, false},
        {"rear view shadow", false, true, true, 5, true},
        {"hood view", false, false, true, 4, true},
        {"own car in its mirror", true, false, true, 1, false},
        {"another car in the mirror", true, false, false, 1, true},
        {"another car in the main view", false, false, false, 3, true},
    };
    for (const Case& k : cases) {
        CarPassInputs in{};
        in.mirrorOrReflection = k.mirror;
        in.shadowPass = k.shadow;
        in.own = k.own;
        in.viewSlot = 0;
        // A car that is not followed has no view slot and no camera kind, so both become -1. The
        // kind 3 in the last row is therefore never passed on.
        in.cameraKind = k.own ? k.kind : -1;
        if (!k.own) in.viewSlot = -1;
        EXPECT_EQ(IsCarDrawnInPass(in), k.drawn) << k.what;
    }
}

TEST(VehiclePassTest, FlightsFrozenCamerasReplaysAndTheEndOfTheRaceShowTheCar) {
    CarPassInputs base{};
    base.own = true;
    base.viewSlot = 0;
    base.cameraKind = 3;
    // The loop below proves something only if the plain cockpit case is hidden, so the test stops
    // here if it is not.
    ASSERT_FALSE(IsCarDrawnInPass(base));
    // Each flag is set alone on a fresh copy of the hidden case, so every one of them must be
    // enough by itself to show the car.
    for (bool CarPassInputs::*flag : {&CarPassInputs::stuntFlight, &CarPassInputs::cameraFrozen,
                                      &CarPassInputs::replayPlaying, &CarPassInputs::raceFinished,
                                      &CarPassInputs::countdownRunning, &CarPassInputs::setBackOrExploding,
                                      &CarPassInputs::finished, &CarPassInputs::idleCameraCycling}) {
        CarPassInputs in = base;
        in.*flag = true;
        EXPECT_TRUE(IsCarDrawnInPass(in));
    }
    // Looking back from the hood camera hides the car like the bumper view.
    CarPassInputs hood = base;
    hood.cameraKind = 4;
    EXPECT_TRUE(IsCarDrawnInPass(hood));
    hood.lookBack = true;
    EXPECT_FALSE(IsCarDrawnInPass(hood));
}

TEST(VehiclePassTest, SwayValuesAreClampedAndScaledToUnitRange) {
    // The expected values fit 2(0.6a + 0.2b), 0.5c and 2.5(0.6d + 0.2e), each clamped to -1..1.
    // For the small inputs that is 2 x 0.06 = 0.12, 0.5 x 0.5 = 0.25 and 2.5 x 0.1 = 0.25.
    const float big[5] = {10, 10, 10, 10, 10}, small[5] = {0.1f, 0.0f, 0.5f, 0.0f, 0.5f};
    float out[3];
    CarSwayValues(big, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    CarSwayValues(small, out);
    EXPECT_FLOAT_EQ(out[0], 0.12f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.25f);
}

// Each car's lean comes from its own motion inputs in every pass; while a replay plays, the pass keeps
// the recorded lean that playback wrote.
TEST(VehiclePassTest, EachCarLeansByItsOwnMotionUnlessAReplayShowsTheRecordedLean) {
    struct Case {
        float inputs[5];
        float sway[3];
    };
    // The second row gives 0.6 x 0.5 + 0.2 x 0.5 = 0.4, doubled to 0.8. In the last, 0.06 - 0.2 =
    // -0.14 doubles to -0.28, and the heave of 2.5 x -0.6 = -1.5 clamps to -1.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {0, 0, 0}},
        {{0.5f, 0.5f, 0, 0, 0}, {0.8f, 0, 0}},         // a bend: 0.6a + 0.2b
        {{-2, 0, -1, 0, 0}, {-1, -0.5f, 0}},          // hard left, braking
        {{0, 0, 3, 0.5f, -1}, {0, 1, 0.25f}},         // full throttle clamps; heave 0.6d + 0.2e
        {{0.1f, -1, 0, -1, 0}, {-0.28f, 0, -1}},      // the roll rate outweighs the side pull
    };
    constexpr int32_t n = static_cast<int32_t>(std::size(cases));
    gNumCars = n;
    gViewCar = 0;
    gRaceViewState = {};
    gRaceMode = 0;
    gCurrentCamera = &gCameraRecords[0];
    gCameraRecords[0].reversed = 0;
    for (int32_t i = 0; i < n; ++i) {
        gCars[i].drawEnabled = 1;
        std::copy(cases[i].inputs, cases[i].inputs + 5, gCars[i].body.swayInputs);
        // No row expects 0.5, so a lean that the pass failed to write cannot be mistaken for a
        // computed one.
        std::fill(gCars[i].bodySway, gCars[i].bodySway + 3, 0.5f);
    }
    DrawVehicles();
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(gCars[i].bodySway[k], cases[i].sway[k], 1e-5f) << i << " " << k;

    gRaceMode = 1;
    // 0.4 is not the result of any row's inputs, which are still in place. The check after the
    // draw is exact because the pass must not touch the value at all.
    for (int32_t i = 0; i < n; ++i) std::fill(gCars[i].bodySway, gCars[i].bodySway + 3, 0.4f);
    DrawVehicles();
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(gCars[i].bodySway[k], 0.4f) << i << " " << k;

    gRaceMode = 0;
    // This test has no fixture, so it clears the global cars and the race mode itself; otherwise
    // later tests would draw these cars.
    for (int32_t i = 0; i < n; ++i) {
        gCars[i].drawEnabled = 0;
        std::fill(gCars[i].body.swayInputs, gCars[i].body.swayInputs + 5, 0.0f);
        std::fill(gCars[i].bodySway, gCars[i].bodySway + 3, 0.0f);
    }
    gNumCars = 0;
}

TEST(VehiclePassTest, AHiddenCarKeepsNothingQueuedForThePass) {
    gNumCars = 1;
    gViewCar = 0;
    gRaceViewState = {};
    gCars[0].drawEnabled = 1;
    // The draw state and the queue flag start with values other than the expected ones, so the
    // checks pass only if hiding the car actively clears both.
    gCars[0].drawState = 0;
    gCars[0].bodyQueued = 1;
    gPlayerCameraKind[0] = 3;  // the cockpit hides the car
    gCurrentCamera = &gCameraRecords[0];
    gCameraRecords[0].reversed = 0;
    DrawVehicles();
    EXPECT_EQ(gCars[0].drawState, -1);
    EXPECT_EQ(gCars[0].bodyQueued, 0);
    // The camera kind is global too, and a cockpit kind left here would hide the followed car in
    // later tests.
    gPlayerCameraKind[0] = 1;
    gCars[0].drawEnabled = 0;
    gNumCars = 0;
}

class MirrorPassTest : public rendertest::NullDeviceFixture {
protected:
    void TearDown() override {
        FreeMirrorTarget();
        gMirrorSize[0] = gMirrorSize[1] = 0;
        gCars[0].cockpitHasMirror = 0;
        gPlayerCameraKind[0] = 1;
        RestoreBuiltInSettings();
        NullDeviceFixture::TearDown();
    }
};

TEST_F(MirrorPassTest, DrawsOnlyInTheCockpitViewOfACarWithAMirror) {
    // The mirror is far narrower than the 640 of the camera's viewport, so the width check in the
    // loop notices a viewport that was not put back.
    gMirrorSize[0] = 128;
    gMirrorSize[1] = 64;
    CreateMirrorTarget();
    ASSERT_NE(gMirrorSurface, nullptr);
    gNumCars = 1;
    gViewCar = 0;
    gRaceViewState = {};
    gCameraRecords[1].viewport = Gfx::Viewport{0, 0, 640, 480, 0, 1};
    // Record 1 is made current so that the pass must restore the camera it found, not simply fall
    // back to record 0.
    gCurrentCamera = &gCameraRecords[1];
    struct Case {
        int32_t kind;
        uint8_t hasMirror;
        uint32_t clears;
    };
    // In the cockpit: the mirror target cleared to black, then the world clears its depth.
    for (Case k : {Case{1, 1, 0}, Case{3, 0, 0}, Case{3, 1, 2}}) {
        gPlayerCameraKind[0] = k.kind;
        gCars[0].cockpitHasMirror = k.hasMirror;
        gRenderDevice->ResetCounters();
        RenderCockpitMirror();
        EXPECT_EQ(gRenderDevice->counters().clears, k.clears) << k.kind;
        EXPECT_EQ(gCurrentCamera, &gCameraRecords[1]);
        EXPECT_EQ(gRenderDevice->viewport().width, 640u);
    }
    gNumCars = 0;
}

// The mirror's target made again (as after a device reset) leaves no model showing the old picture: a
// loaded cockpit's mirror material shows the new target, its other materials keep their textures.
TEST_F(MirrorPassTest, AModelsMirrorMaterialFollowsTheTargetMadeAgain) {
    gMirrorSize[0] = 128;
    gMirrorSize[1] = 64;
    CreateMirrorTarget();
    ASSERT_NE(gMirrorTexture, nullptr);
    Gfx::Texture* other = nullptr;
    ASSERT_EQ(gRenderDevice->CreateTexture(4, 4, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &other), Gfx::kOk);
    ModelMaterial materials[2]{};
    // The old texture sits in different materials and different texture slots, next to an
    // unrelated one. Replacement must therefore go by the texture itself, not by a fixed slot or
    // by whole materials.
    materials[0].textures[0] = gMirrorTexture;
    materials[1].textures[0] = other;
    materials[1].textures[2] = gMirrorTexture;
    ModelRecord cockpit;
    cockpit.materials = materials;
    cockpit.materialCount = 2;
    int32_t slot = 0;
    while (slot < kMaxModels && gModels[slot]) ++slot;
    ASSERT_LT(slot, kMaxModels);
    // The model table now points at objects on this test's stack, so the entry must be cleared
    // before the function returns.
    gModels[slot] = &cockpit;

    gMirrorSize[0] = 256;  // a texture of another size cannot be the old one again
    CreateMirrorTarget();
    // The entry is cleared before the next ASSERT, because a failing one returns at once and would
    // leave a dangling pointer in the table.
    gModels[slot] = nullptr;
    ASSERT_NE(gMirrorTexture, nullptr);
    EXPECT_EQ(materials[0].textures[0], gMirrorTexture);
    EXPECT_EQ(materials[1].textures[0], other);
    EXPECT_EQ(materials[1].textures[2], gMirrorTexture);
    EXPECT_EQ(gMirrorBoundTexture, gMirrorTexture);
    other->Release();
}

}  // namespace
