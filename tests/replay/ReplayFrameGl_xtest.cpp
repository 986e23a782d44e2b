// The replay frame on the OpenGL back-end in the demo town: the demo saloon, in a lacquer that mirrors
// the environment cube, is followed by the replay's orbit camera while it stands on the town's grass and
// then high above the town. The replay draws the cube around the car where it stands in each frame, as
// the race frame does: aloft, the cube (read back face by face) holds the town far below in the fog,
// not the grass the car stood on, and the lacquer shows it. The same frame with the cube left as the
// grass frame drew it keeps the grass. With MIRVALO_EFFECT_SHOTS set to a folder the pictures are kept
// there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoTownGl.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "hud/HudFrame.h"
#include "race/RaceRules.h"
#include "race/replay/Replay.h"
#include "render/RenderSettings.h"
#include "render/SceneServices.h"
#include "shell/LoadingThreads.h"
#include "shell/RaceFrame.h"
#include "world/ModelStore.h"

namespace {

class ReplayFrameGlTest : public DemoTownGlFixture {
protected:
    void TearDown() override {
        gRaceMode = 0;
        gRewindTouched = 0;
        gReplayPaused = 0;
        gReplayFreeCamera = 0;
        gEnvMapActive = 0;
        gRaceFrameCalls = DefaultRaceFrameCalls();
        DemoTownGlFixture::TearDown();
    }

    // One replay frame as the game runs it, with the car standing at `at`, presented and read back.
    std::vector<uint8_t> ReplayFrameAt(const Vec3& at, const char* keep) {
        CarPhysic& b = gCars[0].body;
        b.worldPosition = at;
        b.position = at * 0.1f;
        EXPECT_TRUE(HandleDeviceLost());
        gResetExposure = 1;
        RunReplayFrame();
        PresentFrame();
        std::vector<uint8_t> px = Screenshot(width, height);
        if (const char* dir = std::getenv("MIRVALO_EFFECT_SHOTS")) {
            std::error_code ec;
            std::filesystem::copy_file(data->file("shot.TGA"), std::string(dir) + "/" + keep + ".tga",
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        return px;
    }

    // The cube's six faces as the paint reads them, each texel limited to 0..1 and read as 8 bits.
    static std::vector<uint8_t> CubeFaces() {
        std::vector<uint8_t> out;
        const uint32_t edge = gCubeTarget->GetLevelDesc(0).width;
        Gfx::Surface* copy = nullptr;
        if (gRenderDevice->CreateOffscreenPlainSurface(edge, edge, Gfx::kFmtA8R8G8B8, Gfx::kPoolSystemMem, &copy) !=
                Gfx::kOk ||
            !copy)
            return out;
        for (uint32_t f = 0; f < 6; ++f) {
            Gfx::Surface* face = gCubeTarget->GetCubeMapSurface(f, 0);
            const bool read = face && gRenderDevice->GetRenderTargetData(face, copy) == Gfx::kOk;
            if (face) face->Release();
            if (!read) return {};
            for (uint32_t y = 0; y < edge; ++y) {
                const uint8_t* row = copy->memory() + static_cast<size_t>(y) * copy->pitch();
                out.insert(out.end(), row, row + 4 * edge);
            }
        }
        copy->Release();
        return out;
    }

    uint32_t width = 0, height = 0;
};

TEST_F(ReplayFrameGlTest, TheReplayRedrawsTheEnvironmentCubeWhereTheCarIs) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(PutDemoSaloon());
    ASSERT_NO_FATAL_FAILURE(StandSaloonOnGrass());
    AutoStruct& car = gCars[0];
    ASSERT_NE(GetModel(car.bodyModel), nullptr);
    const Vec3 ground = car.body.worldPosition;
    const Vec3 aloft = ground + Vec3{0.0f, 2500.0f, 0.0f};

    gEnvMapMode = 3;
    gEnvMapActive = 1;
    gEnvCubeReflected = 1;
    ASSERT_NE(gCubeTarget, nullptr);
    // The sounds of the race are not part of the picture.
    gRaceFrameCalls.updateCarSounds = [] {};

    // A paused replay the player has taken in hand: the clock stands, the frame draws. The orbit camera
    // follows the car from the side and above, so the car stays where it is in the picture.
    gRaceMode = 1;
    gReplayStart = 0.0f;
    gReplayEnd = 100.0f;
    gReplayTime = 1.0f;
    gReplaySpeedFactor = 1.0f;
    gReplayPaused = 1;
    gRewindTouched = 1;
    gReplayFollowedCar = 0;
    gCameraRecords[0].eye = ground + Vec3{-20.0f, 45.0f, -70.0f};
    StartReplayFreeCamera(ground + Vec3{0.0f, 5.0f, 0.0f}, 2, 0.0f);
    gHudVisible = 1;

    // The body's pixels: those that a black and a white paint draw apart, aloft.
    SetModelPaint(car.bodyModel, 0xFFFFFF, false);
    ReplayFrameAt(ground, "replay-cube-white-ground");
    const std::vector<uint8_t> white = ReplayFrameAt(aloft, "replay-cube-white-aloft");
    SetModelPaint(car.bodyModel, 0x000000, true);
    const std::vector<uint8_t> black = ReplayFrameAt(aloft, "replay-cube-black-aloft");
    const std::vector<size_t> body = PixelsApart(white, black, 40);
    ASSERT_GT(body.size(), static_cast<size_t>(width * height / 300)) << "the body is in the picture";
    ASSERT_EQ(gRaceMode, 1) << "the replay stays paused on its frame";

    // On the grass, then aloft: the cube follows the car. Then on the grass again, and aloft with the
    // cube left as the grass frame drew it.
    ReplayFrameAt(ground, "replay-cube-ground");
    const std::vector<uint8_t> grassCube = CubeFaces();
    const std::vector<uint8_t> followed = ReplayFrameAt(aloft, "replay-cube-aloft");
    const std::vector<uint8_t> aloftCube = CubeFaces();
    ReplayFrameAt(ground, "replay-cube-ground-again");
    const std::vector<uint8_t> againCube = CubeFaces();
    gRaceFrameCalls.renderEnvCubeMap = [] {};
    const std::vector<uint8_t> kept = ReplayFrameAt(aloft, "replay-cube-aloft-kept");
    const std::vector<uint8_t> keptCube = CubeFaces();
    ASSERT_FALSE(grassCube.empty()) << "the cube reads back";
    ASSERT_EQ(grassCube.size(), aloftCube.size());

    // Aloft the cube shows another world over a good part of its faces; left alone it keeps the grass.
    const size_t texels = grassCube.size() / 4;
    EXPECT_GT(PixelsApart(grassCube, aloftCube, 24).size(), texels / 10) << "the cube stayed on the grass";
    EXPECT_EQ(PixelsApart(againCube, keptCube, 0).size(), 0u);
    // And the lacquer shows the difference (faintly, in the town's haze) on the body and nowhere else:
    // the rest of the picture is drawn from the same camera in the same light.
    const std::vector<size_t> changed = PixelsApart(followed, kept, 0);
    size_t onBody = 0;
    for (size_t i : changed) onBody += std::binary_search(body.begin(), body.end(), i) ? 1 : 0;
    EXPECT_GT(onBody, body.size() / 10) << "the paint aloft mirrors the grass it left";
    EXPECT_GT(onBody * 2, changed.size()) << "what changed is the paint";
}

}  // namespace
