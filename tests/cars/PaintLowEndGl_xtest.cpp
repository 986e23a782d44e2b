// A painted car seen from the race's chase camera on the renderer the setup program picks for a
// software renderer (the low-end renderer, view distance 2, grass 4, motion blur), in the demo town's
// light: whichever way the car faces the sun, its body reads as its paint (a silver car silver, a
// red one red), not as a dark shape. The body's pixels are those that a black and a white paint tell
// apart. With MIRVALO_EFFECT_SHOTS set to a folder the pictures are kept there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DemoTownGl.h"
#include "cars/AutoStruct.h"
#include "scene/PlayerCamera.h"
#include "scene/VehiclePass.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "core/RaceState.h"
#include "world/WorldFrame.h"
#include "world/WorldSettings.h"

namespace {

class PaintLowEndGlTest : public DemoTownGlFixture {
protected:
    PaintLowEndGlTest() {
        lowEnd_ = true;
        gMotionBlur = 1;
        gRendererFlags.motionBlur = 1;
        gTextureResolution = 1;
        gViewDistance = 1;
    }
    static double Luma(const Rgb& c) { return 0.3 * c.c[0] + 0.59 * c.c[1] + 0.11 * c.c[2]; }
    const int32_t keptTextures = gTextureResolution, keptView = gViewDistance;
    void SetUp() override {
        DemoTownGlFixture::SetUp();
        gGrassDetail = 4;
    }
    void TearDown() override {
        DemoTownGlFixture::TearDown();
        gMotionBlur = 0;
        gRendererFlags.motionBlur = 0;
        gTextureResolution = keptTextures;
        gViewDistance = keptView;
    }
};

TEST_F(PaintLowEndGlTest, TheBodyReadsAsItsPaintFromTheChaseCamera) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(gRendererFlags.lowEnd, 1);
    ASSERT_TRUE(PutDemoSaloon());
    ASSERT_NO_FATAL_FAILURE(StandSaloonOnGrass());
    AutoStruct& car = gCars[0];
    ASSERT_NE(GetModel(car.bodyModel), nullptr);
    CarPhysic& b = car.body;
    // On the road at the start gate, where the race puts it.
    ASSERT_TRUE(RaceTrackLoaded());
    const int32_t gate = std::max(gStartGatePoint, 0);
    b.worldPosition = gRaceTrack.points[gate].position + Vec3{0.0f, b.frontTyreRadius - b.frontAnchor.y, 0.0f};
    b.position = b.worldPosition * 0.1f;
    const CarCameraState chase;  // the chase view's mounts: behind the car and above it

    struct Paint {
        uint32_t colour;
        bool metallic;
        const char* name;
    };
    const Paint paints[] = {
        {0xC3C3C3, true, "silver"}, {0x84AEC5, true, "sky-blue"}, {0xB80000, false, "red"}, {0xD1D1D1, false, "white"}};

    // The car turned to the four points of the compass: the sun ahead of it, beside it and behind it.
    for (int turn = 0; turn < 4; ++turn) {
        const float a = static_cast<float>(turn) * 1.5707964f;
        Mat3RotationY(a, b.orientation);
        b.rotation = b.orientation;
        const Vec3 forward = Mat3Column(b.orientation, 2);  // as the chase camera takes it
        const Vec3 eye = b.worldPosition - forward * chase.chaseDistance + Vec3{0.0f, chase.chaseHeight, 0.0f};
        const Vec3 at = b.worldPosition + forward * 40.0f + Vec3{0.0f, chase.chaseHeight * 0.8f, 0.0f};
        uint32_t w = 0, h = 0;
        auto draw = [&](uint32_t colour, bool metallic, const std::string& name) {
            SetModelPaint(car.bodyModel, colour, metallic);
            BeginFrame();
            return DrawRaceFrame(eye, at, w, h, ("low-end-chase-" + std::to_string(turn) + "-" + name).c_str());
        };
        const std::vector<uint8_t> black = draw(0x000000, false, "black");
        const std::vector<uint8_t> white = draw(0xFFFFFF, false, "white-ref");
        const std::vector<size_t> body = PixelsApart(white, black, 24);
        SCOPED_TRACE(testing::Message() << "turned " << turn * 90 << " degrees");
        ASSERT_GT(body.size(), static_cast<size_t>(w * h / 100)) << "the body is in the picture";
        for (const Paint& p : paints) {
            SCOPED_TRACE(p.name);
            const Rgb m = MeanColour(draw(p.colour, p.metallic, p.name), body);
            const double paint[3] = {double((p.colour >> 16) & 0xFF), double((p.colour >> 8) & 0xFF),
                                     double(p.colour & 0xFF)};
            const Rgb want{{paint[0], paint[1], paint[2]}};
            std::printf("turn %d %-9s drawn %5.1f %5.1f %5.1f paint %3.0f %3.0f %3.0f\n", turn, p.name, m.c[0], m.c[1],
                        m.c[2], paint[0], paint[1], paint[2]);
            // About as bright as its paint: the side away from the sun in the shade of the sky, the
            // side towards it brighter (a body drawn dark is a fifth of its paint or less).
            EXPECT_GT(Luma(m), Luma(want) * 0.35) << "drawn " << m.c[0] << ", " << m.c[1] << ", " << m.c[2];
            EXPECT_LT(Luma(m), Luma(want) * 1.35 + 20.0) << "drawn " << m.c[0] << ", " << m.c[1] << ", " << m.c[2];
            // The paint's brightest channel stays the brightest, ahead of the others by at least a
            // quarter of the paint's own lead (the warm sun takes some of a blue's lead).
            const int top = static_cast<int>(std::max_element(paint, paint + 3) - paint);
            for (int k = 0; k < 3; ++k) {
                const double lead = paint[top] - paint[k];
                if (lead < 30.0) continue;
                EXPECT_GT(m.c[top] - m.c[k], lead * 0.25) << "channel " << top << " over " << k;
            }
        }
    }
}

}  // namespace
