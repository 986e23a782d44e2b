// Blasts a level script asks for, in a headless race on the demo town: a trigger's Explode goes off
// at the trigger's centre on the next step, a spark blast as the small explosion with a spray of
// sparks, a debris blast as the large one; a flood of requests is capped.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "HeadlessRace.h"
#include "ScriptTestSupport.h"
#include "cars/explosions/ThrownBodies.h"
#include "render/Sparks.h"

namespace {

class ScriptExplosions : public testsupport::HeadlessRace {
protected:
    void SetUp() override {
        HeadlessRace::SetUp();
        gSparksWithoutStream = true;
        StartRace(1);
        ASSERT_NE(gLevelScript.L, nullptr);
    }
    void TearDown() override {
        gSparksWithoutStream = false;
        HeadlessRace::TearDown();
    }
    // The explosion records started since the last look, with their template.
    template <size_t N>
    static std::vector<const Explosion*> Started(const ExplosionStep (&steps)[N]) {
        std::vector<const Explosion*> out;
        for (const Explosion& e : gExplosions)
            if (e.used && e.clock < 0.5f && e.step >= std::begin(steps) && e.step < std::end(steps)) out.push_back(&e);
        return out;
    }
};

TEST_F(ScriptExplosions, ATriggerBlowsUpAtItsCentreWithSparksOrDebris) {
    lua_State* L = gLevelScript.L;
    const Trigger* garage = nullptr;
    for (int32_t i = 0; i < gLevelScript.triggerCount; ++i)
        if (std::string(gLevelScript.TriggerAt(i)->name) == "Garage") garage = gLevelScript.TriggerAt(i);
    ASSERT_NE(garage, nullptr);

    const int32_t sparksBefore = gNumSparks;
    ASSERT_TRUE(scripttest::RunLua(L, "Garage:Explode(10)"));
    EXPECT_EQ(ThrownBodiesWaiting(), 1) << "the blast waits for the effects update";
    StepSimulation(kStep);
    EXPECT_EQ(ThrownBodiesWaiting(), 0);
    std::vector<const Explosion*> small = Started(gSmallExplosion);
    ASSERT_EQ(small.size(), 1u) << "a spark blast is the small explosion";
    EXPECT_LT(Length(small[0]->position - garage->centre), 0.01f) << "at the trigger's centre";
    EXPECT_GT(gNumSparks, sparksBefore + 10) << "and throws sparks";

    ASSERT_TRUE(scripttest::RunLua(L, "Garage:Explode(5, false)"));
    StepSimulation(kStep);
    ASSERT_EQ(Started(gLargeExplosion).size(), 1u) << "a debris blast is the large explosion";

    // A script that asks for blasts in a loop gets at most the queue's worth at a time.
    ASSERT_TRUE(scripttest::RunLua(L, "for i = 1, 100 do Garage:Explode() end"));
    EXPECT_EQ(ThrownBodiesWaiting(), kMaxThrownBodies);
    StepSimulation(kStep);
    EXPECT_EQ(ThrownBodiesWaiting(), 0);
    EXPECT_LE(gNumExplosions, kMaxExplosions);
}

}  // namespace
