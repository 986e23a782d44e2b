// Overtakes, drifts and jumps scored from recorded car traces: what each feat pays into the grid
// entry and the car's totals, and the ring of score events the HUD lists. A feat posts no score points:
// those are what damage to other cars is worth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/RaceInfo.h"
#include "race/RaceMessageSink.h"
#include "race/RaceTexts.h"
#include "race/ScoreEvents.h"
#include "race/replay/Replay.h"
#include "core/RaceState.h"

namespace {

std::vector<int32_t> gPosted;
std::vector<std::string> gTicker;

// One stretch of a trace: for `seconds` the car drives at `speed` m/s, its velocity `angle` radians
// off its nose (a slide, with the matching counter-steer lateral acceleration), in race place
// `place`, with `sides` sides off the ground.
struct Phase {
    float seconds;
    int32_t place = 3;
    float speed = 20.0f;
    float angle = 0.0f;
    float lateral = 0.0f;  // lateral acceleration, m/s^2 (counter-steer against the angle)
    int32_t sides = 0;
    bool contact = false;  // a car contact at the start of the stretch
    float damage = 0.0f;
};

struct Trace {
    const char* name;
    std::vector<Phase> phases;
    // Expected results.
    int32_t overtakePoints, driftPoints, jumpCount, jumpPoints;
    int32_t driftTotal;  // the drift point total: the sum of the booked drifts' amounts
};

class ScoreTrace : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = gRaceMessageSink;
        Reset();
    }
    // A fresh start for the next case of a table.
    void Reset() {
        gRaceMessageSink = RaceMessageSink{};
        gRaceMessageSink.postScorePoints = [](AutoStruct*, int32_t p) { gPosted.push_back(p); };
        gRaceMessageSink.appendTickerText = [](int32_t, const char* t) { gTicker.emplace_back(t); };
        gPosted.clear();
        gTicker.clear();
        ResetCarScoring(s);
        grid = RaceGridEntry{};
        ResetRewind();
    }
    void TearDown() override { gRaceMessageSink = saved_; }

    void Run(const std::vector<Phase>& phases) {
        const float dt = 1.0f / 64.0f;
        t.carIndex = 0;
        t.grid = &grid;
        int32_t place = phases.empty() ? 3 : phases.front().place;
        for (const Phase& p : phases) {
            if (p.contact) contact = 0.0f;
            const int steps = static_cast<int>(std::lround(p.seconds / dt));
            for (int i = 0; i < steps; ++i) {
                ScoreSample in;
                in.dt = dt;
                in.now = now;
                in.previousPosition = place;
                in.position = p.place;
                place = p.place;
                in.carContactTime = contact;
                in.worldContactTime = 100.0f;
                // The nose points along z; the velocity turns by the slide angle towards +x.
                in.velocity = Vec3{std::sin(p.angle), 0.0f, std::cos(p.angle)} * p.speed;
                in.lateralAcceleration = p.lateral;
                in.grip = 1.0f;
                in.gravity = 12.0f;
                in.trackDirection = Vec3{std::sin(p.angle), 0.0f, std::cos(p.angle)};
                in.position3 = pos;
                in.damage = p.damage;
                in.airborneSides = p.sides;
                in.stopped = p.speed <= 2.5f;
                ScoreCarStep(s, in, t);
                pos = pos + in.velocity * (10.0f * dt);  // file units
                now += dt;
                contact += dt;
            }
        }
    }

    CarScoring s;
    RaceGridEntry grid{};
    ScoreTarget t;
    Vec3 pos{};
    float now = 0.0f, contact = 100.0f;
    RaceMessageSink saved_;
};

TEST_F(ScoreTrace, FeatsScoreByTheirRules) {
    // A slide of 0.5 rad at 20 m/s with 12 m/s^2 counter-steer: intensity 12 / 12 x 0.5, so the drift
    // grows by 20 x 0.5 = 10 a second.
    const float kSlide = 0.5f, kCounter = -12.0f;
    const std::vector<Trace> traces = {
        {"two places in 3 s, clean", {{1.0f, 3}, {0.5f, 2}, {6.0f, 1}}, 2, 0, 0, 0, 0},
        {"one place, window runs out", {{1.0f, 3}, {5.0f, 2}}, 1, 0, 0, 0, 0},
        {"place lost in the window", {{1.0f, 3}, {1.0f, 2}, {5.0f, 3}}, 0, 0, 0, 0, 0},
        {"contact inside the window", {{1.0f, 3}, {0.5f, 2}, {0.1f, 2, 20, 0, 0, 0, true}, {6.0f, 2}}, 0, 0, 0, 0, 0},
        {"place gained right after a contact", {{0.5f, 3, 20, 0, 0, 0, true}, {0.2f, 2}, {6.0f, 2}}, 0, 0, 0, 0, 0},
        // 2.05 s of slide: amount 20.5, s = floor(4.1) - 1 = 3 drift points, 20 shown.
        {"long slide", {{2.05f, 3, 20, kSlide, kCounter}, {2.0f, 3}}, 0, 3, 0, 0, 20},
        // 0.8 s: amount 8 gives s = 0, nothing booked.
        {"short slide", {{0.8f, 3, 20, kSlide, kCounter}, {2.0f, 3}}, 0, 0, 0, 0, 0},
        // Sliding the wrong way round (no counter-steer) is no drift.
        {"slide without counter-steer", {{4.0f, 3, 20, kSlide, -kCounter}, {2.0f, 3}}, 0, 0, 0, 0, 0},
        // Slow slide, below 7 m/s.
        {"slow slide", {{4.0f, 3, 6, kSlide, kCounter}, {2.0f, 3}}, 0, 0, 0, 0, 0},
        // 1 s in the air at 20 m/s: 20 units, booked 1 s after landing.
        {"jump of 20", {{0.5f}, {1.05f, 3, 20, 0, 0, 2}, {2.0f}}, 0, 0, 1, 20, 0},
        // 0.2 s in the air: 4 units, gone without points.
        {"jump of 4", {{0.5f}, {0.2f, 3, 20, 0, 0, 2}, {2.0f}}, 0, 0, 0, 0, 0},
        // The car is smashed in the air: more than 5 damage since take-off spoils it.
        {"jump with a crash", {{0.5f}, {0.5f, 3, 20, 0, 0, 2}, {1.0f / 64.0f, 3, 20, 0, 0, 2, false, 10.0f}, {2.0f, 3, 20, 0, 0, 0, false, 10.0f}},
         0, 0, 0, 0, 0},
    };
    for (const Trace& tr : traces) {
        Reset();
        pos = Vec3{};
        now = 0.0f;
        contact = 100.0f;
        Run(tr.phases);
        EXPECT_EQ(grid.OvertakePoints, tr.overtakePoints) << tr.name;
        EXPECT_EQ(grid.DriftPoints, tr.driftPoints) << tr.name;
        EXPECT_EQ(s.jumpCount, tr.jumpCount) << tr.name;
        EXPECT_EQ(static_cast<int32_t>(s.jumpDistanceTotal), tr.jumpPoints) << tr.name;
        EXPECT_EQ(s.driftPointTotal, tr.driftTotal) << tr.name;
        EXPECT_TRUE(gPosted.empty()) << tr.name;
    }
}

TEST_F(ScoreTrace, OvertakeIsListedWithPointsAndTicker) {
    Run({{1.0f, 3}, {0.5f, 2}, {3.5f, 1}});
    ASSERT_EQ(s.ring.count, 1);
    const ScoreEvent& e = s.ring.At(0);
    EXPECT_EQ(e.kind, kScoreOvertake);
    EXPECT_EQ(e.state, kScoreBooked);
    EXPECT_EQ(e.value, 2.0f);
    EXPECT_EQ(e.points, 20);
    ASSERT_EQ(gTicker.size(), 1u);
    EXPECT_EQ(gTicker[0], std::string("2") + RaceText(562)) << "the places, then the text as the data set words it";
}

TEST_F(ScoreTrace, LostPlaceShowsTheOvertakeCancelled) {
    Run({{1.0f, 3}, {0.5f, 2}, {0.1f, 3}});
    ASSERT_EQ(s.ring.count, 1);
    EXPECT_EQ(s.ring.At(0).state, kScoreOver);
    EXPECT_LT(s.ring.At(0).value, 0.0f);
    EXPECT_EQ(s.pendingPlaces, 0);
}

TEST_F(ScoreTrace, LongDriftOffersARewindAndFillsTheHistogram) {
    // 4.2 s: amount 42, s = 7 > 6, the first long drift is its own average. The rewind is ready (its
    // cooldown over, no offer open).
    ResetRewind();
    gRewindCooldown = 3.0f;
    Run({{1.0f}, {4.2f, 3, 20, 0.5f, -12.0f}, {2.0f}});
    EXPECT_EQ(grid.DriftPoints, 7);
    EXPECT_EQ(s.driftHistogram[6], 1);
    EXPECT_EQ(s.driftCount, 1);
    // Offered to the player a second on, from 3 s before the drift, by the trackside camera.
    EXPECT_FLOAT_EQ(gRewindOfferTime, 1.0f);
    EXPECT_EQ(gReplayCameraMode, 2);
    EXPECT_NEAR(gRewindFromTime, 1.0f - 3.0f, 0.05f);
    ResetRewind();
}

TEST(ScoreEvents, DriftScoreBoundary) {
    // The score of an ending drift: floor(amount x 0.2) - 1, booked only from 1 on.
    struct Case {
        float amount;
        int32_t points;
    } cases[] = {{9.9f, 0}, {10.0f, 1}, {14.9f, 1}, {15.0f, 2}, {60.0f, 11}};
    for (const Case& c : cases) {
        CarScoring s;
        ResetCarScoring(s);
        RaceGridEntry grid{};
        ScoreTarget t;
        t.grid = &grid;
        ScoreEvent& e = AddScoreEvent(s, kScoreDrift);
        e.state = kScoreEnding;
        s.driftAmount = c.amount;
        ScoreSample in;
        in.dt = 1.0f;
        ScoreDrift(s, in, t);
        EXPECT_EQ(grid.DriftPoints, c.points) << c.amount;
        EXPECT_EQ(s.driftHistogram[9], c.points >= 10 ? 1 : 0) << c.amount;
    }
}

TEST(ScoreEvents, RingKeepsTheNewestEight) {
    CarScoring s;
    ResetCarScoring(s);
    for (int i = 0; i < 9; ++i) {
        ScoreEvent& e = AddScoreEvent(s, kScoreJump);
        e.state = kScoreBooked;
        e.value = static_cast<float>(i);
        e.displayTime = 5.0f;
    }
    EXPECT_EQ(s.ring.count, 8);
    EXPECT_EQ(s.ring.head, 1);
    EXPECT_EQ(s.ring.At(0).value, 1.0f);
    EXPECT_EQ(s.ring.At(7).value, 8.0f);
}

TEST(ScoreEvents, CompactionDropsSmallCancelledFeatsAndKeepsOrder) {
    CarScoring s;
    ResetCarScoring(s);
    const struct {
        int16_t kind, state;
        float value;
    } events[] = {{kScoreJump, kScoreOver, -4.0f},   // below 5: dropped
                  {kScoreDrift, kScoreOver, -12.0f}, // kept, a finished feat
                  {kScoreOvertake, kScoreFree, 1.0f},
                  {kScoreJump, kScoreBooked, 7.0f}};
    for (const auto& ev : events) {
        ScoreEvent& e = AddScoreEvent(s, ev.kind);
        e.state = ev.state;
        e.value = ev.value;
    }
    EXPECT_TRUE(CompactScoreEvents(s));
    ASSERT_EQ(s.ring.count, 2);
    EXPECT_EQ(s.ring.At(0).kind, kScoreDrift);
    EXPECT_EQ(s.ring.At(1).kind, kScoreJump);
    EXPECT_EQ(s.ring.At(2).state, 0);
    EXPECT_EQ(s.ring.At(2).displayTime, -1.0f);
}

}  // namespace
