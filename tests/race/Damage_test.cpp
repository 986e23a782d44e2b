// The damage tuning file and the damage model: the file's parsing rules and round trip, the single
// Damage percentage from the records, the rate limit, tyre wear, lost gears, wrecks and the repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "RaceTestUtil.h"
#include "cars/CarDestruction.h"
#include "cars/damage/CarImpact.h"
#include "cars/damage/DeformKeyframes.h"
#include "core/Random.h"
#include "race/Damage.h"

using namespace racetest;

namespace {

DamageTuning Parse(const std::string& text) {
    DamageTuning t = DefaultDamageTuning();
    ParseDamageTuning(text.data(), text.size(), t);
    return t;
}

TEST(DamageTuningFile, ParsingRules) {
    const DamageTuning defaults = DefaultDamageTuning();
    struct Case {
        const char* text;
        float cool;
    } cases[] = {
        {"\"DAM_TEMP_COOL\" 0.08\n", 0.08f},           // quotes are removed first
        {"dam_temp_cool 0.08\n", defaults.TempCool},    // keys are case-sensitive
        {"DAM_TEMP_COOL\n", defaults.TempCool},         // no value changes nothing
        {"DAM_TEMP_COOL,0.5\r\n", 0.5f},                // comma separator, CR LF
        {"; DAM_TEMP_COOL 0.9\nDAM_TEMP_COOL 0.2", 0.2f},  // comment line, last line without an end
        {"DAM_TEMP_COOL abc\n", 0.0f},                  // text reads as 0
        {"DAM_TEMP_COOLER 0.7\nUNKNOWN 5\n", defaults.TempCool},
        {"DAM_TEMP_COOL 9999999999999999999999999999999999999999999999999\n", defaults.TempCool},  // too large
        {"DAM_TEMP_COOL 0.1\nDAM_TEMP_COOL 0.3\n", 0.3f},  // the last line wins
        {"", defaults.TempCool},
    };
    for (const Case& c : cases) {
        const DamageTuning t = Parse(c.text);
        EXPECT_FLOAT_EQ(t.TempCool, c.cool) << c.text;
        EXPECT_TRUE(std::isfinite(t.TireDist)) << c.text;
    }
}

TEST(DamageTuningFile, TyreDistanceIsStoredAsWearAndBadValuesKeepTheDefault) {
    const DamageTuning defaults = DefaultDamageTuning();
    EXPECT_FLOAT_EQ(defaults.TireDist, 0.1f / 300.0f);
    EXPECT_FLOAT_EQ(Parse("DAM_TIRE_DIST 600\n").TireDist, defaults.TireDist * 0.5f);
    for (const char* bad : {"DAM_TIRE_DIST 0\n", "DAM_TIRE_DIST x\n", "DAM_TIRE_DIST -5\n",
                            "DAM_TIRE_DIST 99999999999999999999999999999999999999999999999\n"}) {
        const float wear = Parse(bad).TireDist;
        EXPECT_TRUE(std::isfinite(wear)) << bad;
        EXPECT_FLOAT_EQ(wear, defaults.TireDist) << bad;
    }
}

TEST(DamageTuningFile, WrittenFileReadsBackAndAMissingFileKeepsDefaults) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    DamageTuning t = DefaultDamageTuning();
    float* values = reinterpret_cast<float*>(&t);
    for (int i = 0; i < kDamageTuningKeys; ++i) values[i] = 0.5f + static_cast<float>(i);
    ASSERT_TRUE(WriteDamageTuningFile(dir.file("damage").c_str(), t));
    DamageTuning back{};
    ASSERT_TRUE(LoadDamageTuningFile("damage", back));
    const float* read = reinterpret_cast<const float*>(&back);
    for (int i = 0; i < kDamageTuningKeys; ++i) EXPECT_NEAR(read[i], values[i], 1e-5f * values[i]) << kDamageTuningKeyNames[i];

    DamageTuning missing{};
    EXPECT_FALSE(LoadDamageTuningFile("nothing-here", missing));
    const DamageTuning defaults = DefaultDamageTuning();
    EXPECT_EQ(0, std::memcmp(&missing, &defaults, sizeof defaults));
}

// The dents of the hit parts take their share of crash damage from the race's damage file.
TEST(DamageTuningFile, TheCrashGearShareReachesTheDeformation) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    const float kept = gDamCrashGear;
    const DamageTuning keptTuning = gDamageTuning;
    const struct {
        const char* text;  // null: no file
        float share;
    } cases[] = {{"DAM_CRASH_GEAR 0.6\n", 0.6f}, {"DAM_CRASH_HULL 0.4\n", 0.25f}, {nullptr, 0.25f}};
    for (const auto& c : cases) {
        std::remove(dir.file("damage").c_str());
        if (c.text) {
            FILE* f = std::fopen(dir.file("damage").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs(c.text, f);
            std::fclose(f);
        }
        gDamCrashGear = -1.0f;
        LoadDamageTuning();
        EXPECT_FLOAT_EQ(gDamCrashGear, c.share) << (c.text ? c.text : "no file");
    }
    gDamCrashGear = kept;
    gDamageTuning = keptTuning;
}

TEST(DamageModel, DamagePercentFromTheRecords) {
    struct Case {
        int record;
        float value;
        float damage;
    } cases[] = {
        {kDamEngine, 40.0f, 40.0f},   // (0.6)^(1/6) gives 8, raised to the engine value
        {kDamChassis, 40.0f, 7.0f},   // (0.608)^(1/6) = 0.920
        {kDamEngine, 100.0f, 100.0f},
        {kDamWorstTyre, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        CarRaceProgress race{};
        race.DamageRecords[c.record].value = c.value;
        EXPECT_FLOAT_EQ(ComputeCarDamage(race), c.damage) << c.record << " " << c.value;
    }
    CarRaceProgress race{};
    race.DamageRecords[kDamBody].value = 75.0f;
    ComputeCarDamage(race);
    EXPECT_FLOAT_EQ(race.DamageRecords[kDamBody].effect, 0.25f);
}

class DamageStepTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        ASSERT_TRUE(LoadLine(tracktest::StraightPoints(100, 20.0f), false));
        Field(2, 1);
        SetupRace();
        gDamageEnabled = 1;
        gDamageTuning = DefaultDamageTuning();
    }
    DamageDriveState Still() const {
        DamageDriveState s{};
        s.position[2] = 100.0f;
        return s;
    }
    void StepDamage(const DamageDriveState& s, float dt = 0.1f) {
        gFrameTime = dt;
        UpdateCarDamageWith(gCars[1], gCarRace[1], s, dt);
    }
};

// A trailer's push (impact value 2 |v|) shares its crash damage out by the blow's direction in the
// car's axes; 40 is the threshold, and the engine's share of one push is at most 30.
TEST_F(DamageStepTest, ContactDamageByDirectionAboveTheThreshold) {
    LoadDamageTuning();  // the race set-up installs the records' crash damage
    const DamageTuning& t = gDamageTuning;
    AutoStruct& car = gCars[1];
    car.body.rotation = Mat3Identity();
    struct Case {
        Vec3 push;
        float body, brakes, chassis, engine, gearbox;
    } cases[] = {
        {{0, 0, 20.0f}, 0, 0, 0, 0, 0},  // exactly 40: nothing
        {{0, 30.0f, 0}, t.CrashHull * 0.25f, t.CrashBrake * 0.25f, t.CrashChass * 0.25f, 0, 0},  // from above
        {{0, 0, -30.0f}, t.CrashHull * 0.25f, t.CrashBrake * 0.25f, 0, t.CrashMotor * 0.25f, t.CrashAnim * 0.25f},
        {{0, 0, 40000.0f}, 100, 100, 0, 30, 100},  // records end at 100, the engine's share of one push at 30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.push.y + c.push.z);
        for (DamageRecord& d : gCarRace[1].DamageRecords) d.value = 0.0f;
        AddContactDamage(car, c.push);
        const DamageRecord* r = gCarRace[1].DamageRecords;
        EXPECT_NEAR(r[kDamBody].value, c.body, 1e-4f);
        EXPECT_NEAR(r[kDamBrakes].value, c.brakes, 1e-4f);
        EXPECT_NEAR(r[kDamChassis].value, c.chassis, 1e-4f);
        EXPECT_NEAR(r[kDamEngine].value, c.engine, 1e-4f);
        EXPECT_NEAR(r[kDamGearbox].value, c.gearbox, 1e-4f);
    }
    gDamageEnabled = 0;
    for (DamageRecord& d : gCarRace[1].DamageRecords) d.value = 0.0f;
    AddContactDamage(car, Vec3{0, 0, 100.0f});
    EXPECT_EQ(gCarRace[1].DamageRecords[kDamBody].value, 0.0f) << "damage switched off";
}

TEST_F(DamageStepTest, AnImpactOfFiftyAddsAtMostThirtyWithinHalfASecond) {
    CarRaceProgress& race = gCarRace[1];
    const DamageDriveState s = Still();
    StepDamage(s);
    race.DamageRecords[kDamChassis].value += 50.0f;
    StepDamage(s);
    EXPECT_FLOAT_EQ(race.DamageRecords[kDamChassis].value, 30.0f);
    race.DamageRecords[kDamChassis].value += 20.0f;  // the rest a moment later: still capped
    StepDamage(s);
    EXPECT_FLOAT_EQ(race.DamageRecords[kDamChassis].value, 30.0f);
    for (int i = 0; i < 6; ++i) StepDamage(s);  // the slices have moved on
    race.DamageRecords[kDamChassis].value += 20.0f;
    StepDamage(s);
    EXPECT_FLOAT_EQ(race.DamageRecords[kDamChassis].value, 50.0f);
}

TEST_F(DamageStepTest, TyresWearByDistanceOnTheGroundOnly) {
    DamageDriveState s = Still();
    s.wheelsOnGround = 0x3;  // front tyres only
    StepDamage(s);
    s.position[2] += 3000.0f;
    StepDamage(s);
    const CarRaceProgress& race = gCarRace[1];
    // 3000 units * 0.1 / 300 * 0.1 = 0.1 %
    EXPECT_NEAR(race.DamageRecords[kDamTyre0].value, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(race.DamageRecords[kDamTyre0 + 2].value, 0.0f);
    EXPECT_NEAR(race.DamageRecords[kDamWorstTyre].value, 0.1f, 1e-5f);

    gDamageTuning.TireDist = Parse("DAM_TIRE_DIST 600").TireDist;
    s.position[2] += 3000.0f;
    StepDamage(s);
    EXPECT_NEAR(race.DamageRecords[kDamTyre0].value, 0.15f, 1e-5f);
}

TEST_F(DamageStepTest, AWornTyreBurstsOnceAndTheWorstStaysBelowAHundredWhileOthersHold) {
    CarRaceProgress& race = gCarRace[1];
    DamageDriveState s = Still();
    s.wheelsOnGround = 0x1;
    race.DamageRecords[kDamTyre0].value = 99.99f;
    StepDamage(s);
    s.position[2] += 10000.0f;
    StepDamage(s);
    EXPECT_EQ(race.TyreBurst[0], 1);
    EXPECT_EQ(race.TyreBurst[1], 0);
    EXPECT_FLOAT_EQ(race.DamageRecords[kDamTyre0].value, 100.0f);
    EXPECT_FLOAT_EQ(race.DamageRecords[kDamWorstTyre].value, 99.0f);
}

TEST_F(DamageStepTest, TheLastGearIsNeverLost) {
    CarRaceProgress& race = gCarRace[1];
    DamageDriveState s = Still();
    s.gearCount = 6;
    s.gear = 3;
    race.DamageRecords[kDamGearbox].value = race.DamageRecords[kDamGearbox].previous = 100.0f;
    for (int i = 0; i < 50; ++i) StepDamage(s);
    EXPECT_EQ(race.LostGearCount, 5);
    EXPECT_EQ(race.LostGear[2], 0);  // the engaged gear stays
    // The gearbox skips the lost gears, and a repair gives them back.
    const CarPhysic& body = gCars[1].body;
    for (int g = 0; g < 6; ++g) EXPECT_EQ(body.gearBlocked[g + 1], race.LostGear[g]) << "gear " << g + 1;
    EXPECT_EQ(body.blockedGearCount, 5);
    RepairCar(&gCars[1]);
    EXPECT_EQ(race.LostGearCount, 0);
    for (int g = 1; g <= 6; ++g) EXPECT_EQ(body.gearBlocked[g], 0) << "gear " << g;
    EXPECT_EQ(body.blockedGearCount, 0);
}

// The drive state compares the wheel torque of the engaged gear with what the next gear would give:
// past the torque curve's peak the next gear pulls harder, and staying in the gear wears the gearbox.
TEST_F(DamageStepTest, StayingInAGearTheNextWouldBeatWearsTheGearbox) {
    CarPhysic& b = gCars[1].body;
    b.gearCount = 3;
    const float ratios[] = {-3.0f, 0.0f, 3.0f, 2.0f, 1.0f};
    std::copy(std::begin(ratios), std::end(ratios), b.gearRatios);
    b.torqueStep = 1000.0f;
    std::fill(b.torqueCurve, b.torqueCurve + 32, 0.0f);
    for (int i = 0; i <= 6; ++i) b.torqueCurve[i] = 100.0f;  // flat to 6000 rpm, nothing at 7000
    b.engineBraking = 0.0f;
    b.maxEngineSpeed = 7000.0f;
    b.drive.boost = 0;
    b.slideValue = 0.0f;
    struct Case {
        int16_t gear;
        float rpm;
        bool wrong;
    };
    const Case cases[] = {{1, 3000.0f, false}, {1, 6500.0f, true}, {2, 6800.0f, true}, {3, 6800.0f, false}};
    for (const Case& c : cases) {
        b.gear = c.gear;
        b.engineSpeed = c.rpm;
        DamageDriveState s = GatherDamageDriveState(gCars[1]);
        s.position[2] = 100.0f;
        EXPECT_EQ(s.gearCount, 3);
        CarRaceProgress& race = gCarRace[1];
        race.DamageRecords[kDamGearbox].value = race.DamageRecords[kDamGearbox].previous = 0.0f;
        StepDamage(s);
        EXPECT_EQ(race.DamageRecords[kDamGearbox].value > 0.0f, c.wrong) << "gear " << c.gear << " at " << c.rpm;
    }
}

// A damaged engine's stutter draws one random number each time one of its two timers is set, and
// none while a timer runs: what else draws from the shared generator meanwhile is not shifted.
TEST_F(DamageStepTest, TheStutterDrawsARandomNumberOnlyWhenItSetsATimer) {
    CarRaceProgress& race = gCarRace[1];
    AutoStruct& car = gCars[1];
    race.DamageRecords[kDamEngine].value = race.DamageRecords[kDamEngine].previous = 80.0f;
    const DamageDriveState s = Still();
    int32_t draws = 0, sets = 0;
    for (int i = 0; i < 60; ++i) {
        const float misfire = car.misfireTimer, pause = car.misfirePause;
        const int32_t seed = gRandomSeed;
        StepDamage(s);
        const bool set = (car.misfireTimer > 0.0f && !(misfire > 0.0f)) || (car.misfirePause > 0.0f && !(pause > 0.0f));
        // Other damage rules of a still car with a damaged engine draw nothing.
        draws += seed != gRandomSeed ? 1 : 0;
        sets += set ? 1 : 0;
        EXPECT_EQ(seed != gRandomSeed, set) << "step " << i;
    }
    EXPECT_GT(sets, 2) << "the timers alternated";
    EXPECT_EQ(draws, sets);
}

TEST_F(DamageStepTest, EngineAtAHundredWrecksTheCarAndRepairUndoesIt) {
    CarRaceProgress& race = gCarRace[1];
    const DamageDriveState s = Still();
    StepDamage(s);
    for (int i = 0; i < 5; ++i) {
        race.DamageRecords[kDamEngine].value += 30.0f;
        for (int k = 0; k < 5; ++k) StepDamage(s);
    }
    EXPECT_FLOAT_EQ(race.DamageRecords[kDamEngine].value, 100.0f);
    EXPECT_FLOAT_EQ(race.Damage, 100.0f);
    EXPECT_GT(race.WreckTimer, 0.0f);
    EXPECT_EQ(race.WreckKind, kWreckWrecked);
    EXPECT_TRUE(gCars[1].body.carFlags & kCarFlagOutOfRace);
    UpdateCarWreck(&gCars[1]);
    EXPECT_EQ(race.OutOfRace, 1);
    CountCarsInRace();
    EXPECT_EQ(race.IsRacer, 0);
    // The wreck blows up to its end.
    StartCarDestruction(&gCars[1], 0.0f);
    gFrameTime = 0.25f;
    for (int i = 0; i < 8; ++i) UpdateCarDestruction(&gCars[1]);
    ASSERT_GE(gCars[1].destructionStage, 5);

    RepairCar(&gCars[1]);
    EXPECT_EQ(race.OutOfRace, 0);
    EXPECT_EQ(race.WreckKind, 0);
    EXPECT_FLOAT_EQ(race.WreckTimer, -1.0f);
    for (const DamageRecord& d : race.DamageRecords) EXPECT_FLOAT_EQ(d.value, 0.0f);
    EXPECT_FLOAT_EQ(race.EngineTemp, 0.0f);
    EXPECT_FLOAT_EQ(CarBoostAmount(gCars[1]), gRaceInfo.BoostBudget);
    // A repaired car can be wrecked again.
    race.DamageRecords[kDamEngine].previous = 100.0f;
    race.DamageRecords[kDamEngine].value = 100.0f;
    StepDamage(s);
    EXPECT_EQ(race.WreckKind, kWreckWrecked);
    StartCarDestruction(&gCars[1], 0.0f);
    EXPECT_EQ(gCars[1].destructionStage, 1) << "a repaired car explodes again";
}

TEST_F(DamageStepTest, WithoutDamageOnlyTheEngineTemperatureRuns) {
    gDamageEnabled = 0;
    CarRaceProgress& race = gCarRace[1];
    DamageDriveState s = Still();
    s.boosting = 1;
    s.throttle = 1.0f;
    s.rpmRatio = 1.0f;
    s.wheelsOnGround = 0xF;
    gRaceTime = 20.0f;
    race.DamageRecords[kDamEngine].value = 20.0f;
    StepDamage(s);
    s.position[2] += 5000.0f;
    StepDamage(s);
    EXPECT_GT(race.EngineTemp, 0.0f);
    EXPECT_FLOAT_EQ(race.DamageRecords[kDamTyre0].value, 0.0f);
    EXPECT_FLOAT_EQ(race.Damage, 0.0f);
}

}  // namespace
