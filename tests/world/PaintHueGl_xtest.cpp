// A painted body on the OpenGL back-end under the demo town's light, with the environment cube the race
// draws around the car reflected by the paint: whatever the paint, plain or metallic, the body shows its
// hue. Each paint is read against a white body in the same light, so the light's own tint does not count;
// what the test catches is light that every paint gets alike (a reflection or a glare that turns a black
// body grey and a pale paint colourless). With MIRVALO_EFFECT_SHOTS set to a folder the pictures are
// kept there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DemoTownGl.h"
#include "cars/AutoStruct.h"
#include "core/ViewState.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/SceneServices.h"
#include "scene/EnvCube.h"
#include "scene/Grass.h"
#include "scene/VehiclePass.h"
#include "world/ModelStore.h"
#include "world/WorldFrame.h"

namespace {

class PaintHueGlTest : public DemoTownGlFixture {
protected:
    void CheckPaintsFrom(const Vec3& eyeOffset, const Vec3& atOffset, const std::string& prefix);
};

// Every paint, plain and metallic, seen from eyeOffset looking at atOffset (both from the car), keeps
// its hue against a white body in the same light; the pictures are kept under `prefix`.
void PaintHueGlTest::CheckPaintsFrom(const Vec3& eyeOffset, const Vec3& atOffset, const std::string& prefix) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(PutDemoSaloon());
    AutoStruct& car = gCars[0];
    ASSERT_NE(GetModel(car.bodyModel), nullptr);

    ASSERT_NO_FATAL_FAILURE(StandSaloonOnGrass());
    const CarPhysic& b = car.body;

    // The race's environment cube around the car, and its picture with the bloom chain and exposure.
    gEnvMapMode = 3;
    gEnvCubeReflected = 1;
    ASSERT_NE(gCubeTarget, nullptr);
    gBloomMode = 1;

    uint32_t w = 0, h = 0;
    const Vec3 eye = b.worldPosition + eyeOffset, at = b.worldPosition + atOffset;
    auto draw = [&](uint32_t colour, bool metallic, const std::string& name) {
        const std::string keep = prefix + name;
        SetModelPaint(car.bodyModel, colour, metallic);
        BeginFrame();
        gEnvCubePhase = -1;
        RenderEnvCubeMap();
        return DrawRaceFrame(eye, at, w, h, keep.c_str());
    };
    // The body's pixels: those that a black and a white paint draw apart.
    const std::vector<uint8_t> black = draw(0x000000, false, "paint-black");
    const std::vector<uint8_t> white = draw(0xFFFFFF, false, "paint-white");
    const std::vector<size_t> body = PixelsApart(white, black, 40);
    ASSERT_GT(body.size(), static_cast<size_t>(w * h / 200)) << "the body is in the picture";
    const Rgb lit = MeanColour(white, body);
    const Rgb dark = MeanColour(black, body);
    for (int k = 0; k < 3; ++k) {
        ASSERT_GT(lit.c[k], 30.0) << "a white body is lit";
        // A black paint shows nothing but what its lacquer mirrors, and lacquer mirrors the bright cube
        // only at a glancing view: seen mostly square, the body stays nearly black (a mirror alike at
        // every angle greys it to about a tenth of a white body).
        EXPECT_LT(dark.c[k], lit.c[k] * 0.06) << "a black body looks grey: channel " << k;
    }

    struct Case {
        uint32_t colour;
        bool metallic;
        const char* name;
    };
    const Case cases[] = {
        {0x84AEC5, true, "paint-sky-blue-metallic"}, {0x84AEC5, false, "paint-sky-blue"},
        {0xD6A200, false, "paint-yellow"},           {0xB80000, false, "paint-red"},
        {0x4270AE, true, "paint-azure-metallic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgb m = MeanColour(draw(c.colour, c.metallic, c.name), body);
        const double paint[3] = {double((c.colour >> 16) & 0xFF), double((c.colour >> 8) & 0xFF), double(c.colour & 0xFF)};
        double q[3];
        for (int k = 0; k < 3; ++k) q[k] = m.c[k] / lit.c[k];
        // Channels that the paint sets well apart stay apart, by at least half the paint's own gap.
        const double spread = *std::max_element(paint, paint + 3) - *std::min_element(paint, paint + 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double gap = paint[i] - paint[j];
                if (gap < spread * 0.5) continue;
                EXPECT_GT(q[i] - q[j], gap / 255.0 * 0.5)
                    << "channel " << i << " over channel " << j << ": drawn " << m.c[0] << ", " << m.c[1] << ", " << m.c[2]
                    << " where white draws " << lit.c[0] << ", " << lit.c[1] << ", " << lit.c[2];
            }
    }
}

// From the side and above, the grass behind the car.
TEST_F(PaintHueGlTest, EveryPaintShowsItsHueWithTheEnvironmentReflected) {
    CheckPaintsFrom(Vec3{-20.0f, 45.0f, -70.0f}, Vec3{0.0f, 5.0f, 0.0f}, "");
}

// As the chase view sees the car in a race: from behind and a little above, the sky over the road ahead
// behind it, so the boot, the roof and the back face the camera and the bright sky fills the cube.
TEST_F(PaintHueGlTest, EveryPaintShowsItsHueFromTheChaseView) {
    CheckPaintsFrom(Vec3{0.0f, 16.0f, -55.0f}, Vec3{0.0f, 14.0f, 40.0f}, "chase-");
}

}  // namespace
