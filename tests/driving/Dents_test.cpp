// Crash dents on the demo saloon in a headless race: the player's car driven into a parked car dents its
// nose where it hit and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "HeadlessRace.h"
#include "cars/AutoStruct.h"
#include "world/ModelStore.h"

namespace {

using testsupport::HeadlessRace;

class DentsTest : public HeadlessRace {};

// The positions of the model's vertices as the vertex buffer holds them.
std::vector<Vec3> Positions(ModelRecord& m) {
    std::vector<Vec3> out;
    void* p = nullptr;
    if (m.vertexBuffer->Lock(0, 0, &p, 0) != Gfx::kOk) return out;
    const float* f = static_cast<const float*>(p);
    constexpr int32_t kFloats = kMoxVertexSize / 4;
    for (int32_t v = 0; v < m.vertexCount; ++v) out.push_back(Vec3{f[v * kFloats], f[v * kFloats + 1], f[v * kFloats + 2]});
    m.vertexBuffer->Unlock();
    return out;
}

TEST_F(DentsTest, ANoseFirstHitDentsTheNoseAndLeavesTheTail) {
    StartRace(1, 1);
    AutoStruct& me = gCars[gPlayerCar];
    AutoStruct& parked = gCars[gPlayerCar == 0 ? 1 : 0];
    ModelRecord* m = GetModel(me.bodyModel);
    ASSERT_NE(m, nullptr);
    const std::vector<Vec3> before = Positions(*m);
    ASSERT_EQ(static_cast<int32_t>(before.size()), m->vertexCount);

    // About 54 km/h into the parked car's tail.
    PlaceOnStartStraight(parked.body, 100.0f, 0.0f);
    PlaceOnStartStraight(me.body, 92.0f, 15.0f);
    StepFor(0.5f);
    ASSERT_GT(me.peakImpact, 40.0f) << "the cars never met";

    const std::vector<Vec3> after = Positions(*m);
    float noseDent = 0.0f, tailDent = 0.0f;
    for (size_t v = 0; v < before.size(); ++v) {
        const float moved = Length(after[v] - before[v]);
        if (before[v].z > 15.0f) noseDent = std::max(noseDent, moved);
        if (before[v].z < -15.0f) tailDent = std::max(tailDent, moved);
    }
    EXPECT_GT(noseDent, 0.3f) << "no dent where the car hit";
    EXPECT_EQ(tailDent, 0.0f) << "the tail, far from the hit, moved";
}

}  // namespace
