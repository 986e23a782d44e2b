// A trailer's ground shadow drawn by the OpenGL back-end in the demo town: the world pass's trailer
// shadow step darkens the ground under a trailer whose four ground probes hit, and leaves it as it was
// when a probe misses or when the trailer's traffic car is not drawn in the pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "DemoTownGl.h"
#include "cars/trailers/TrailerUpdate.h"
#include "cars/trailers/Trailers.h"
#include "physics/PhysicsWorld.h"
#include "world/DrawQueue.h"
#include "world/WorldFrame.h"

namespace {

class TrailerShadowGlTest : public DemoTownGlFixture {
protected:
    void TearDown() override {
        Haenger& t = gTrailers[0];
        t.hitchJoint = nullptr;
        if (t.inUse) FreeTrailer(t);
        gNumTrailers = 0;
        gWorldScenePasses.trailerShadows = keptStep;
        DemoTownGlFixture::TearDown();
    }

    // The demo trailer standing at ground (file units), along +z, its probes on the ground.
    Haenger& StandTrailer(const Vec3& ground) {
        const int32_t type = FindOrLoadTrailerType("Anhaenger");
        EXPECT_GE(type, 0);
        Haenger& t = gTrailers[0];
        t.inUse = 1;
        t.type = type;
        t.body.enabled = 1;
        t.body.position = ground * 0.1f;
        t.body.rotation = Mat3Identity();
        const TrailerType& k = gTrailerTypes[type];
        const float xs[4] = {k.boundsMin.x, k.boundsMax.x, k.boundsMin.x, k.boundsMax.x};
        const float zs[4] = {k.boundsMax.z, k.boundsMax.z, k.boundsMin.z, k.boundsMin.z};
        for (int32_t i = 0; i < kTrailerProbes; ++i) {
            t.probes[i].hit = 1;
            t.probes[i].hitPoint = Vec3{ground.x + xs[i] * 0.8f, ground.y, ground.z + zs[i] * 0.8f} * 0.1f;
        }
        gNumTrailers = 1;
        return t;
    }

    std::vector<uint8_t> Draw(bool withStep, const char* keep) {
        gWorldScenePasses.trailerShadows = withStep ? DrawTrailerShadows : nullptr;
        BeginFrame();
        float range = 4000.0f;
        DrawWorld(true, &range);
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> px = FinishFrame(w, h, keep);
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        return px;
    }

    // Pixels at least 4 levels darker (the fixture's pictures are pale) in every channel in `b` than in `a`, and their mean position.
    int32_t Darkened(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, float& mx, float& my) const {
        int32_t n = 0;
        mx = my = 0.0f;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y * width + x) * 4;
                if (i + 3 >= a.size() || i + 3 >= b.size()) continue;
                bool darker = true;
                for (size_t k = 0; k < 3; ++k) darker = darker && int32_t(a[i + k]) - int32_t(b[i + k]) >= 4;
                if (!darker) continue;
                ++n;
                mx += static_cast<float>(x);
                my += static_cast<float>(y);
            }
        if (n > 0) mx /= static_cast<float>(n), my /= static_cast<float>(n);
        return n;
    }

    // Where the point shows in the last frame (pixels from the top left).
    void Project(const Vec3& p, float& x, float& y) const {
        ProjectToPixels(p, static_cast<uint32_t>(width), static_cast<uint32_t>(height), x, y);
    }

    void (*keptStep)() = gWorldScenePasses.trailerShadows;
    int32_t width = 0, height = 0;
};

TEST_F(TrailerShadowGlTest, ATrailerOnTheGroundCastsItsShadowUnderItself) {
    ASSERT_TRUE(loaded);
    // On the meadow, where a grass tuft stands on the ground.
    ASSERT_GT(gGrass.instanceCount, 0);
    const GrassItem& tuft = gGrass.instances[gGrass.instanceCount / 2];
    const Vec3 ground{tuft.x, tuft.y, tuft.z};
    Haenger& t = StandTrailer(ground);
    ASSERT_TRUE(t.inUse);
    LookFrom(ground + Vec3{0, 90, -60}, ground);

    const std::vector<uint8_t> bare = Draw(false, "trailer-shadow-off");
    const std::vector<uint8_t> shaded = Draw(true, "trailer-shadow");
    float mx = 0, my = 0, px = 0, py = 0;
    Project(ground, px, py);
    const int32_t n = Darkened(bare, shaded, mx, my);
    EXPECT_GT(n, 300) << "the ground under the trailer darkens";
    EXPECT_NEAR(mx, px, 40.0f) << "around the trailer's place";
    EXPECT_NEAR(my, py, 40.0f);

    // A probe over nothing: no shadow.
    t.probes[2].hit = 0;
    EXPECT_LT(Darkened(bare, Draw(true, "trailer-probe-misses"), mx, my), 20);
    t.probes[2].hit = 1;

    // Towed by a traffic car that the pass did not draw: no shadow; drawn (and near): its shadow.
    RigidBody tow;
    RigidBody::Reset(&tow);
    tow.bodyType = kBodyTrafficCar;
    BodyJoint hitch{};
    hitch.bodyA = &tow;
    hitch.bodyB = &t.body;
    t.hitchJoint = &hitch;
    t.drawDistance = 4000.0f;
    t.drawnThisFrame = 0;
    EXPECT_LT(Darkened(bare, Draw(true, "trailer-traffic-hidden"), mx, my), 20);
    t.drawnThisFrame = 1;
    EXPECT_GT(Darkened(bare, Draw(true, "trailer-traffic-drawn"), mx, my), 300);
    t.drawDistance = 50.0f;  // the camera stands farther off than the traffic's draw distance
    EXPECT_LT(Darkened(bare, Draw(true, "trailer-traffic-far"), mx, my), 20);
    t.hitchJoint = nullptr;
}

}  // namespace
