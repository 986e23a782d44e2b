// A car body's damage layer on the OpenGL back-end: the demo saloon on the town's grass, seen from the
// side. The layer shows where the body is worn (its per-vertex damage) and, all over it, as far as the
// body is dirty (the model's dirt level); a body neither worn nor dirty looks the same with the layer's
// pass as without it. With MIRVALO_EFFECT_SHOTS set to a folder the pictures are kept there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "DemoTownGl.h"
#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "core/ViewState.h"
#include "render/Camera.h"
#include "scene/Grass.h"
#include "scene/RaceViews.h"
#include "scene/VehiclePass.h"
#include "shell/FrontEndInterface.h"
#include "world/ModelStore.h"
#include "world/WorldFrame.h"

namespace {

class DamageLayerGlTest : public DemoTownGlFixture {
protected:
};

// Sets every vertex's wear of the body to value (the buffer the crash deformation writes).
void WearAll(ModelRecord& body, float value) {
    void* p = nullptr;
    ASSERT_EQ(body.damageBuffer->Lock(0, 0, &p, 0), Gfx::kOk);
    std::vector<float> wear(static_cast<size_t>(body.vertexCount), value);
    std::memcpy(p, wear.data(), wear.size() * sizeof(float));
    body.damageBuffer->Unlock();
}

TEST_F(DamageLayerGlTest, TheLayerShowsWearAndDirtAndNothingOnACleanBody) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(PutDemoSaloon());
    AutoStruct& car = gCars[0];
    ModelRecord* body = GetModel(car.bodyModel);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->hasDamageLayer, 1) << "the saloon's texture folder has the scratch and dirt pictures";
    ASSERT_NE(body->damageBuffer, nullptr);
    ASSERT_NE(body->dirtTexture, nullptr);

    ASSERT_NO_FATAL_FAILURE(StandSaloonOnGrass());
    const CarPhysic& b = car.body;
    // Beside the car, a little above it, looking at its flank.
    LookFrom(b.worldPosition + Vec3{-70.0f, 25.0f, -10.0f}, b.worldPosition + Vec3{0.0f, 5.0f, 0.0f});

    uint32_t w = 0, h = 0;
    auto draw = [&](const char* keep) {
        BeginFrame();
        DrawVehicles();
        float range = 4000.0f;
        DrawWorld(true, &range);
        return FinishFrame(w, h, keep);
    };
    body->damagePass = 0;
    body->damageAmount = 0.0f;
    const std::vector<uint8_t> clean = draw("body-clean");
    ASSERT_TRUE(car.bodyQueued) << "the car is drawn";

    // After a dent the pass runs; with no wear and no dirt it adds nothing to the picture.
    body->damagePass = 1;
    WearAll(*body, 0.0f);
    EXPECT_EQ(Changed(clean, draw("body-pass-unworn")), 0) << "the layer shows on a body that is neither worn nor dirty";

    WearAll(*body, 1.0f);
    const int32_t worn = Changed(clean, draw("body-worn"));
    EXPECT_GT(worn, static_cast<int32_t>(w * h / 400)) << "a worn body shows no scratches";

    // Dirt alone: the pass runs for the dirt level without a dent.
    WearAll(*body, 0.0f);
    body->damagePass = 0;
    body->damageAmount = 0.6f;
    const int32_t dirty = Changed(clean, draw("body-dirty"));
    EXPECT_GT(dirty, static_cast<int32_t>(w * h / 400)) << "a dirty body shows no dirt";
    body->damageAmount = 0.0f;
    EXPECT_EQ(Changed(clean, draw("body-clean-again")), 0);
}

}  // namespace
