#include "race/Damage.h"

#include "cars/damage/DeformKeyframes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cars/AutoStruct.h"
#include "cars/CarDestruction.h"
#include "cars/CarLoading.h"
#include "cars/Drivetrain.h"
#include "cars/damage/CarImpact.h"
#include "cars/damage/DeformKeyframes.h"
#include "cars/damage/PartStates.h"
#include "cars/visuals/WheelEffects.h"
#include "core/FileLayer.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "core/Random.h"
#include "race/RaceMessageSink.h"
#include "race/CarRace.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "core/RaceState.h"
#include "race/RaceTexts.h"
#include "physics/PhysicsWorld.h"
#include "Platform/win/Paths.h"
#include "race/RaceScriptEvents.h"
#include "race/replay/Replay.h"
#include "core/ReplayState.h"
#include "render/Particles.h"
#include "core/Settings.h"
#include "sound/RaceSoundBank.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"

using RaceSink::AppendTickerText;
using RaceSink::CreateObjectiveEventMessage;
using RaceSink::PostScorePoints;

DamageTuning gDamageTuning = DefaultDamageTuning();

const char* const kDamageTuningKeyNames[kDamageTuningKeys] = {
    "DAM_TEMP_COOL",    "DAM_TEMP_HEAT",     "DAM_TEMP_GEAR",   "DAM_TEMP_NITRO",   "DAM_TEMP_MIN",
    "DAM_TEMP_MAX",     "DAM_TEMP_MOTOR",    "DAM_TIRE_DRIFT",  "DAM_TIRE_2WHEEL",  "DAM_TIRE_DIST",
    "DAM_TIRE_TEMP",    "DAM_TIRE_GRIP",     "DAM_TIRE_SCHLUPF", "DAM_BRAKE_TEMP",  "DAM_SHOCK_FACTOR",
    "DAM_SHOCK_OFFROAD", "DAM_CRASH_HULL",   "DAM_CRASH_BRAKE", "DAM_CRASH_CHASS",  "DAM_CRASH_MOTOR",
    "DAM_CRASH_GEAR",   "DAM_CRASH_ANIM",    "DAM_GEAR_SCHALT", "DAM_HULL_STREAM",  "DAM_BRAKE_HEAT",
    "DAM_BRAKE_COOL",
};

namespace {

constexpr int kTireDistKey = 9;
constexpr float kDefaultTireDist = 300.0f;
constexpr float kTireWearPerDist = 0.1f;  // a tyre wears 0.1 % per DAM_TIRE_DIST
constexpr float kWreckSeconds = 8.0f;
// Above the kick threshold of the part update, and still enough after the kick to tear the part off.
constexpr float kWreckPartDamage = 105.0f;
constexpr float kSliceSeconds = 0.1f;
constexpr float kMaxRiseInSlices = 30.0f;
constexpr float kRewindOfferRise = 20.0f;
constexpr float kRewindOfferSeconds = 3.0f;
constexpr int32_t kRewindOfferCamera = 2;
constexpr float kWarmUpSeconds = 10.0f;  // no heat from revving in the first seconds of the race
constexpr int16_t kWreckLightMode = 3;
constexpr float kDamageSoundRange = 37.5f;
constexpr float kSmokeFromExhaustSpeed = 5.0f;  // m/s
// Marker points of a car model that smoke: the exhausts, and the engine under the bonnet.
constexpr int32_t kSmokePointExhaust = 1;
constexpr int32_t kSmokePointEngine = 16;
constexpr float kReferenceSpeed = 27.8f;
constexpr float kSteeringPullThreshold = 0.2f;
// A wheel further than this from the car's centre (file units) was not placed by the physics.
constexpr float kWheelSmokeReach = 100.0f;
constexpr int32_t kTextGearLost = 1173;
constexpr int32_t kTextTyreBurst = 536;
constexpr int32_t kTextWreckedA = 537;
constexpr int32_t kTextWreckedB = 538;
constexpr int32_t kTextDriverOut = 540;
constexpr int32_t kTextTargetWrecked = 592;

float* Field(DamageTuning& t, int i) { return reinterpret_cast<float*>(&t) + i; }

// The wear per track unit the file's distance gives; a distance that is not a positive finite number
// would make wear infinite or negative, so it keeps the default.
float TireWearFromDistance(float distance) {
    if (!std::isfinite(distance) || distance <= 0.0f) distance = kDefaultTireDist;
    return kTireWearPerDist / distance;
}

bool IsAiDriven(const AutoStruct& car) { return (car.body.carFlags & kCarFlagAiDriven) != 0; }

float EffectOf(float value) {
    const float e = std::clamp((value - 50.0f) * 0.02f, 0.0f, 1.0f);
    return e * e;
}

// The engine stutter's random 0.00 .. 0.99 from the shared generator.
float StutterDraw() { return static_cast<float>(NextRandom() % 100) * 0.01f; }

}  // namespace

DamageTuning DefaultDamageTuning() {
    DamageTuning t{};
    const float values[kDamageTuningKeys] = {0.04f, 0.01f, 5.0f, 4.0f, 80.0f, 130.0f, 1.0f, 0.1f, 0.4f,
                                             kDefaultTireDist, 0.3f, 0.3f, 10.0f, 0.5f, 0.5f, 0.5f, 0.3f,
                                             0.2f, 1.0f, 1.0f, 0.25f, 0.5f, 0.3f, 2.0f, 1.0f, 0.5f};
    for (int i = 0; i < kDamageTuningKeys; ++i) *Field(t, i) = values[i];
    t.TireDist = TireWearFromDistance(kDefaultTireDist);
    return t;
}

void ParseDamageTuning(const char* text, size_t size, DamageTuning& out) {
    if (!text) return;
    // The text reader owns and frees its buffer; quotes go before any line is read.
    char* copy = new (std::nothrow) char[size + 1];
    if (!copy) return;
    size_t n = 0;
    for (size_t i = 0; i < size; ++i)
        if (text[i] != '"' && text[i] != '\0') copy[n++] = text[i];
    copy[n] = '\0';
    TextReader reader;
    reader.text = copy;
    reader.lineCursor = copy;
    while (TextReader::NextLine(&reader)) {
        if (!TextReader::NextToken(&reader)) continue;
        int key = -1;
        for (int i = 0; i < kDamageTuningKeys; ++i)
            if (std::strcmp(reader.token, kDamageTuningKeyNames[i]) == 0) key = i;
        if (key < 0 || !TextReader::NextToken(&reader) || reader.token[0] == '\0') continue;
        const float value = TextReader::TokenFloat(&reader);
        // A number too long for a float reads as infinity: such a value is refused.
        if (!std::isfinite(value)) continue;
        *Field(out, key) = key == kTireDistKey ? TireWearFromDistance(value) : value;
    }
}

bool LoadDamageTuningFile(const char* path, DamageTuning& out) {
    out = DefaultDamageTuning();
    FileReader* f = FileReader::Open(path);
    if (!f) {
        LogInfo("race", "%s: no damage tuning file, the built-in values apply", path ? path : "(null)");
        return false;
    }
    const int32_t size = f->fileSize;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(std::max(size, 0)) + 1]);
    if (!text || FileReader::Read(text.get(), f, size) != size) {
        FileReader::Close(f);
        LogWarning("race", "%s: damage tuning file could not be read, the built-in values apply", path);
        return false;
    }
    FileReader::Close(f);
    ParseDamageTuning(text.get(), static_cast<size_t>(size), out);
    return true;
}

namespace {

// A hit's crash damage into the engine, gearbox, chassis, body and brake records by the tuning's
// shares; the records stay within 0..100.
void AddCrashDamageToRecords(AutoStruct& car, const CrashDamage& d) {
    CarRaceProgress* race = CarRaceOf(&car);
    if (!race) return;
    const DamageTuning& t = gDamageTuning;
    constexpr float kMotorLimit = 30.0f;
    const float b = d.share;
    float motor = t.CrashMotor * d.longitudinal * b;
    if (d.limitMotor) motor = std::min(motor, kMotorLimit);
    float chassis = d.vertical * b;
    if (car.carData.offRoad) chassis *= t.ShockOffroad;
    const float add[5] = {motor, t.CrashAnim * d.longitudinal * b, t.CrashChass * chassis, t.CrashHull * b,
                          t.CrashBrake * b};
    const int records[5] = {kDamEngine, kDamGearbox, kDamChassis, kDamBody, kDamBrakes};
    for (int k = 0; k < 5; ++k) {
        float& value = race->DamageRecords[records[k]].value;
        value = std::min(value + add[k], 100.0f);
    }
}

}  // namespace

void LoadDamageTuning() {
    LoadDamageTuningFile("damage", gDamageTuning);
    // The deformation of the hit parts (below the race rules) takes its share from here.
    gDamCrashGear = gDamageTuning.CrashGear;
    gAddCrashDamage = AddCrashDamageToRecords;
}

std::string FormatDamageTuning(const DamageTuning& tuning) {
    DamageTuning t = tuning;
    std::string text = "; damage tuning: key and value per line\n";
    for (int i = 0; i < kDamageTuningKeys; ++i) {
        float v = *Field(t, i);
        if (i == kTireDistKey) v = v > 0.0f ? kTireWearPerDist / v : kDefaultTireDist;
        // The reader takes no exponent: plain decimals, as few as give the float back.
        char number[64];
        for (int digits = 1; digits <= 9; ++digits) {
            std::snprintf(number, sizeof(number), "%.*f", digits, static_cast<double>(v));
            if (std::strtof(number, nullptr) == v) break;
        }
        text += kDamageTuningKeyNames[i];
        text += ' ';
        text += number;
        text += '\n';
    }
    return text;
}

bool WriteDamageTuningFile(const char* path, const DamageTuning& tuning) {
    if (!path) return false;
    if (!Platform::WriteFileAtomic(path, FormatDamageTuning(tuning))) {
        LogError("race", "%s: cannot write the damage tuning file (%s)", path, std::strerror(errno));
        return false;
    }
    return true;
}

float ComputeCarDamage(CarRaceProgress& race) {
    float p = 1.0f;
    for (int r = kDamEngine; r <= kDamBrakes; ++r) {
        DamageRecord& d = race.DamageRecords[r];
        const float k = r == kDamEngine ? 0.01f : 0.0098f;
        p *= 1.0f - d.value * k;
        d.effect = EffectOf(d.value);
    }
    DamageRecord& worst = race.DamageRecords[kDamWorstTyre];
    worst.effect = EffectOf(worst.value);
    for (int r = kDamTyre0; r < kDamTyre0 + kCarTyres; ++r) race.DamageRecords[r].effect = EffectOf(race.DamageRecords[r].value);
    p = std::pow(std::max(0.0f, (1.0f - worst.value * 0.01f) * p), 1.0f / 6.0f);
    float damage = p == 1.0f ? 0.0f : std::floor((1.0f - p) * 100.0f);
    const float engine = race.DamageRecords[kDamEngine].value;
    damage = std::max(damage, engine);
    if (engine >= 100.0f) damage = 100.0f;
    return damage;
}

DamageDriveState GatherDamageDriveState(const AutoStruct& car) {
    DamageDriveState s{};
    const CarPhysic& b = car.body;
    s.rpmRatio = b.maxEngineSpeed > 0.0f ? b.engineSpeed / b.maxEngineSpeed : 0.0f;
    s.gear = b.gear;
    s.gearCount = ForwardGearCount(b);
    // The wheel torque in the engaged gear, and what the next gear would give at the engine speed it
    // would turn at; the top gear has no next one.
    if (s.gear >= 1 && s.gear < s.gearCount) {
        const float now = b.gearRatios[s.gear + 1], next = b.gearRatios[s.gear + 2];
        if (now != 0.0f) {
            s.torqueNow = LookupEngineTorque(&car, b.engineSpeed, 1.0f) * now;
            s.torqueNext = LookupEngineTorque(&car, b.engineSpeed * next / now, 1.0f) * next;
        }
    }
    s.throttle = b.throttle;
    s.brakePedal = b.brake;
    s.speed = std::fabs(b.speed);
    s.mass = b.mass;
    for (int w = 0; w < kCarTyres; ++w) s.brakeForceSum += std::fabs(b.wheels[w].brakeTorque);
    // The slip speed is the mean slide of the tyres on the ground: a spinning or sliding car draws less
    // cooling air than its speed would give.
    s.wheelsOnGround = 0;
    int32_t grounded = 0;
    float slip = 0.0f;
    for (int w = 0; w < kCarTyres; ++w) {
        if (!b.wheels[w].groundContact) continue;
        s.wheelsOnGround |= 1 << w;
        slip += WheelSlipSpeed(b.wheels[w]);
        ++grounded;
    }
    s.slipSpeed = grounded > 0 && std::isfinite(slip) ? slip / static_cast<float>(grounded) : 0.0f;
    s.position[0] = b.worldPosition.x;
    s.position[1] = b.worldPosition.y;
    s.position[2] = b.worldPosition.z;
    return s;
}

void UpdateCarDamage(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race) return;
    DamageDriveState s = GatherDamageDriveState(*car);
    s.boosting = race->BoostActive != 0;
    UpdateCarDamageWith(*car, *race, s, gFrameTime);
}

void UpdateCarDamageWith(AutoStruct& car, CarRaceProgress& race, const DamageDriveState& s, float dt) {
    const DamageTuning& t = gDamageTuning;
    const float h = t.TempHeat;
    const float r = s.rpmRatio;
    const int32_t index = CarIndexOf(&car);

    // Engine temperature (also without damage).
    auto engineHeat = [&](float throttleThreshold) {
        if (s.boosting) race.EngineTemp += t.TempNitro * h * dt;
        if (s.throttle > throttleThreshold && gRaceTime > kWarmUpSeconds) race.EngineTemp += r * h * dt;
        race.EngineTemp -= (1.0f - s.slipSpeed / std::max(s.speed, 3.0f)) * t.TempCool * dt;
        race.EngineTemp = std::clamp(race.EngineTemp, 0.0f, 1.0f);
    };
    if (!gDamageEnabled) {
        engineHeat(0.2f);
        return;
    }

    DamageRecord* rec = race.DamageRecords;
    // Wrong gear: the next gear would give more wheel torque (neutral and reverse always count).
    if (s.gearCount > 0) {
        float now = s.torqueNow, next = s.torqueNext;
        if (s.gear < 1) {
            now = 1.0f;
            next = 1.1f;
        }
        const bool wrong = s.gear < 1 || (next > now && next > 1.0f);
        if (wrong && next > 0.0f) {
            if (r > 0.9f && gRaceTime > kWarmUpSeconds) race.EngineTemp += t.TempGear * h * dt * r;
            const float g = static_cast<float>(std::max<int32_t>(s.gear, 0));
            rec[kDamGearbox].value += (1.0f - g / static_cast<float>(s.gearCount)) * ((next - now) / next + 1.0f) * r *
                                      t.GearSchalt * dt;
        }
    }
    rec[kDamGearbox].value = std::min(rec[kDamGearbox].value, 100.0f);

    // Lost gears: one per step while the gearbox is bad enough; the last gear never goes, so the car
    // can still be driven.
    const int32_t gears = std::min<int32_t>(s.gearCount, kMaxCarGears);
    if (gears > 0 && rec[kDamGearbox].value >= 100.0f - 5.0f * static_cast<float>(gears - race.LostGearCount) &&
        race.LostGearCount + 1 < gears) {
        int32_t candidates[kMaxCarGears];
        int32_t count = 0;
        for (int32_t g = 0; g < gears; ++g)
            if (!race.LostGear[g] && g + 1 != s.gear) candidates[count++] = g;
        if (count > 0) {
            const int32_t lost = candidates[NextRandom() % count];
            race.LostGear[lost] = 1;
            ++race.LostGearCount;
            // The gearbox skips the lost gear from now on.
            car.body.gearBlocked[lost + 1] = 1;
            car.body.blockedGearCount = static_cast<int16_t>(car.body.blockedGearCount + 1);
            AppendTickerText(index, FormatRaceText(kTextGearLost, lost + 1).c_str());
        }
    }

    engineHeat(0.1f);
    if (!race.DamageGoalCar && (t.TempMax - t.TempMin) * race.EngineTemp >= 10.0f)
        rec[kDamEngine].value += race.EngineTemp * t.TempMotor * dt;

    // Tyre wear by distance on the wheels that touch the ground.
    if (race.HavePreviousPosition) {
        const float dx = s.position[0] - race.PreviousWorldPosition[0];
        const float dy = s.position[1] - race.PreviousWorldPosition[1];
        const float dz = s.position[2] - race.PreviousWorldPosition[2];
        const float wear = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.1f * t.TireDist;
        for (int w = 0; w < kCarTyres; ++w) {
            if (!(s.wheelsOnGround & (1 << w))) continue;
            DamageRecord& tyre = rec[kDamTyre0 + w];
            tyre.value += wear;
            if (tyre.value >= 100.0f && !race.TyreBurst[w]) TyreBurst(&car, w);
            tyre.value = std::min(tyre.value, 100.0f);
        }
    }
    race.PreviousWorldPosition[0] = s.position[0];
    race.PreviousWorldPosition[1] = s.position[1];
    race.PreviousWorldPosition[2] = s.position[2];
    race.HavePreviousPosition = 1;
    float worst = 0.0f;
    bool allBurst = true;
    for (int w = 0; w < kCarTyres; ++w) {
        worst = std::max(worst, rec[kDamTyre0 + w].value);
        allBurst = allBurst && race.TyreBurst[w];
    }
    if (worst >= 100.0f && !allBurst) worst = 99.0f;
    rec[kDamWorstTyre].value = worst;

    // Brakes heat with the braking work and fade when hot.
    const float weight = s.mass * gPhysicsGravity;
    if (weight > 0.0f) {
        const float fadeRoom = std::sqrt(std::max(0.0f, (1.0f - rec[kDamBrakes].effect) * (1.0f - race.BrakeFade)));
        race.BrakeTemp += t.BrakeHeat * dt * std::min(1.0f, fadeRoom) * (s.brakeForceSum / weight) * s.brakePedal *
                          s.speed / kReferenceSpeed;
    }
    if (s.speed > 1.0f && race.BrakeTemp > 0.0f) {
        const float v = s.speed / kReferenceSpeed;
        race.BrakeTemp -= (1.0f - s.slipSpeed / s.speed * 0.5f) * t.BrakeCool * dt * v * v * 0.75f;
    }
    race.BrakeTemp = std::clamp(race.BrakeTemp, 0.0f, 100.0f);
    race.BrakeFade = std::clamp((race.BrakeTemp - 90.0f) * 0.05f, 0.0f, 1.0f);
    rec[kDamBrakes].value = std::min(100.0f, rec[kDamBrakes].value + race.BrakeFade * t.BrakeTemp * dt);
    rec[kDamChassis].value = std::min(rec[kDamChassis].value, 100.0f);
    rec[kDamBody].value = std::min(rec[kDamBody].value, 100.0f);

    // Rewind offer after a heavy hit, and the rate limit: at most 30 per half second per record.
    if (!race.OutOfRace) {
        const bool finished = (car.body.carFlags & kCarFlagFinished) != 0;
        for (int k = kDamEngine; k <= kDamBrakes; ++k) {
            DamageRecord& d = rec[k];
            float rise = d.value - d.previous;
            // The offer shows the hit from 3 s before it, by the trackside camera.
            if (rise > kRewindOfferRise && !finished && !LevelScriptCancelPending())
                RequestAutoRewind(kRewindOfferCamera, kRewindOfferSeconds, gGameTime - 3.0f);
            d.sliceTimer += dt;
            while (d.sliceTimer >= kSliceSeconds) {
                d.sliceTimer -= kSliceSeconds;
                for (int i = kDamageSlices - 1; i > 0; --i) d.slices[i] = d.slices[i - 1];
                d.slices[0] = 0.0f;
            }
            float used = 0.0f;
            for (float slice : d.slices) used += slice;
            const float room = std::max(0.0f, kMaxRiseInSlices - used);
            if (rise > room) {
                rise = room;
                d.value = d.previous + rise;
            }
            if (rise > 0.0f) d.slices[0] += rise;
        }
    }

    if (rec[kDamEngine].value >= 100.0f) {
        rec[kDamEngine].value = 100.0f;
        // Once the car has exploded its destruction runs the wreck each step; a second call would halve
        // the wreck's smoke.
        if (!DestructionRunsWreck(car)) WreckCar(&car);
        car.body.carFlags |= kCarFlagOutOfRace;
    }

    race.Damage = ComputeCarDamage(race);
    for (DamageRecord& d : race.DamageRecords) d.previous = d.value;
    // The car's driving reads the five damage kinds (motor, gearbox, chassis, body, brakes) from its
    // own record: the gearbox effect slows the shifts, the chassis effect pulls the steering.
    static_assert(AutoStruct::kDamageGroups == kDamBrakes + 1, "one car damage group per record 0..4");
    for (int k = 0; k < AutoStruct::kDamageGroups; ++k) {
        car.damageGroups[k][0] = rec[k].value;
        car.damageGroups[k][8] = rec[k].effect;
    }

    // A damaged chassis pulls against the way the driver last steered hard (the steering reads the sign
    // with the chassis effect).
    if (car.body.steeringTarget > kSteeringPullThreshold) car.steeringPull = -1.0f;
    else if (car.body.steeringTarget < -kSteeringPullThreshold) car.steeringPull = 1.0f;

    // A damaged engine misfires: a misfire (the engine gives at most a quarter throttle while its timer
    // runs) and a pause alternate; the worse the engine, the longer the misfires and the shorter the
    // pauses.
    const float e = rec[kDamEngine].effect;
    if (e <= 0.0f) {
        car.misfireTimer = 0.0f;
    } else {
        // One draw of the shared generator for each timer set, none while the timers run.
        if (car.misfireTimer > 0.0f) {
            car.misfireTimer -= dt;
            if (car.misfireTimer <= 0.0f) {
                car.misfireTimer = 0.0f;
                car.misfirePause = (1.0f - 0.9f * e) * StutterDraw() * 2.0f + 0.1f;
            }
        } else if (car.misfirePause > 0.0f) {
            car.misfirePause -= dt;
            if (car.misfirePause <= 0.0f) car.misfireTimer = StutterDraw() * e + 0.1f;
        } else {
            car.misfireTimer = StutterDraw() * e + 0.1f;
        }
    }

    if ((rec[kDamEngine].value > 90.0f && !race.OutOfRace) || race.WreckTimer > 2.0f) EngineSmoke(&car);

    if (race.HitByPlayer) {
        const int32_t v = std::max(0, static_cast<int32_t>(std::floor((1.0f - race.Damage / 100.0f) *
                                                                      static_cast<float>(race.CarValue))));
        if (v < race.CarValueReported) {
            if (gPlayerCar >= 0 && gPlayerCar < kMaxCars) PostScorePoints(&gCars[gPlayerCar], race.CarValueReported - v);
            race.CarValueReported = v;
        }
        race.HitByPlayer = 0;
    }
}

void MarkHitByPlayer(int32_t a, int32_t b) {
    const int32_t cars = std::min(RaceCarCount(), static_cast<int32_t>(kRaceMaxCars));
    if (a < 0 || b < 0 || a >= cars || b >= cars || a == b) return;
    // A launched drone leaves its carrier to the computer and touches it on the way out: neither is
    // worth points to the other.
    const auto partners = [](const AutoStruct& x, int32_t other) {
        return x.droneCar == other || x.carrierCar == other;
    };
    if (partners(gCars[a], b) || partners(gCars[b], a)) return;
    auto mark = [](int32_t victim, int32_t hitter) {
        const bool byPlayer = !(gCars[hitter].body.carFlags & kCarFlagOutOfPlay);
        if (byPlayer && (gCars[victim].body.carFlags & kCarFlagOutOfPlay)) gCarRace[victim].HitByPlayer = 1;
    };
    mark(a, b);
    mark(b, a);
}

void WearTyreFromHeat(AutoStruct* car, int32_t wheel, float heat) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || wheel < 0 || wheel >= kCarTyres || !(heat > 0.0f)) return;
    DamageRecord& tyre = race->DamageRecords[kDamTyre0 + wheel];
    // The wear by distance bursts the tyre once this brings it to 100.
    tyre.value = std::min(100.0f, tyre.value + heat * gDamageTuning.TireTemp);
}

// The wheels' smoke wears the tyres it comes from.
[[maybe_unused]] const bool kTyreHeatHookSet = [] {
    gTyreHeatHook = [](AutoStruct& car, int32_t wheel, float amount) { WearTyreFromHeat(&car, wheel, amount); };
    return true;
}();

void TyreBurst(AutoStruct* car, int32_t tyre) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || tyre < 0 || tyre >= kCarTyres) return;
    race->TyreBurst[tyre] = 1;
    EmitWheelSmoke(*car, tyre, 0xD8D8D8u, 5.0f);
    if (!IsAiDriven(*car)) AppendTickerText(CarIndexOf(car), RaceText(kTextTyreBurst));
    PlayDamageSample(*car, gRaceSoundSamples.tyreBurst);
}

void EngineSmoke(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race) return;
    race->SmokeTimer -= gFrameTime;
    if (race->SmokeTimer > 0.0f) return;
    const float engine = race->DamageRecords[kDamEngine].value;
    const float u = static_cast<float>(NextRandom() % 1000) * 0.0004f;
    race->SmokeTimer = (1.0f - engine / 100.0f) * 2.0f + (u - 0.2f);
    const float lifetime = race->DamageRecords[kDamEngine].effect * 3.0f;
    // Moving, the smoke trails from the exhausts; standing, it rises from under the bonnet.
    const int32_t kind = std::fabs(car->body.speed) > kSmokeFromExhaustSpeed ? kSmokePointExhaust : kSmokePointEngine;
    const float grow = engine * 0.005f + 0.2f;
    if (EmitSmokeAtPoints(*car, kind, 0x808080u, lifetime, grow) > 0) return;
    // A model without such points smokes from just behind its front.
    const CarPhysic& b = car->body;
    const Vec3 at = b.worldPosition + Mat3MulVec(b.orientation, Vec3{0.0f, 0.0f, car->boxMaxZ - 5.0f});
    const Vec3 v = b.worldVelocity * 0.5f + Mat3Column(b.orientation, 1) * 0.4f;
    SpawnParticle(at.x, at.y, at.z, v.x, v.y, v.z, 2.0f * grow, 4.0f * grow, lifetime, 0x808080u, kParticleSmoke);
}

namespace {

// One large white puff rising from a point of the car model (model units, car frame).
void EmitWreckPuff(const AutoStruct& car, const Vec3& point) {
    const CarPhysic& b = car.body;
    const Vec3 at = b.worldPosition + Mat3MulVec(b.orientation, point);
    const Vec3 v = b.worldVelocity * 0.5f + Mat3Column(b.orientation, 1) * 0.4f;
    const float size = 4.0f + static_cast<float>(NextRandom() % 100) * 0.02f;
    SpawnParticle(at.x, at.y, at.z, v.x, v.y, v.z, size, 8.0f, 5.0f, 0xFFFFFFu, kParticleSmoke);
}

}  // namespace

void WreckCar(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race) return;
    if (race->WreckTimer == -1.0f) {
        race->WreckTimer = kWreckSeconds;
        car->lightMode = kWreckLightMode;
        const bool engineGone = race->DamageRecords[kDamEngine].value >= 100.0f;
        if (gGameType != 17 || engineGone) {
            SetCarOut(car, kWreckWrecked, 0.0f);
        } else {
            SetCarOut(car, kWreckTargetRun, 0.0f);
            race->DamageRecords[kDamEngine].value = 100.0f;
            race->DamageRecords[kDamBody].value = 100.0f;
        }
        const int32_t index = CarIndexOf(car);
        if (!IsAiDriven(*car)) {
            char text[256];
            std::snprintf(text, sizeof(text), "%s - %s", RaceText(kTextWreckedA), RaceText(kTextWreckedB));
            AppendTickerText(index, text);
        } else if (gGameType == 13 && !(car->body.carFlags & kCarFlagFinished)) {
            if (gPlayerCar >= 0 && gPlayerCar < kMaxCars) CreateObjectiveEventMessage(&gCars[gPlayerCar], RaceText(kTextTargetWrecked));
        }
        // The engine bay blows open: the parts carrying its smoke points fly off on the next part update.
        Vec3 last{};
        if (BreakPartsAtPoints(car->partStates, kSmokePointEngine, kWreckPartDamage, &last) > 0)
            EmitWreckPuff(*car, last);
        else
            EmitDamageSmoke(*car, 0xFFFFFFu, 5.0f);
        PlayDamageSample(*car, gRaceSoundSamples.wreck);
        return;
    }
    if (race->WreckTimer > 0.0f) {
        race->WreckTimer = std::max(0.0f, race->WreckTimer - gFrameTime);
        const float w = race->WreckTimer;
        uint32_t colour = 0x323232u;
        if (w > 6.0f) {
            colour = 0xFFFFFFu;
        } else if (w > 4.0f) {
            const uint32_t g = static_cast<uint32_t>(50.0f + (w - 4.0f) * 100.0f);
            colour = g << 16 | g << 8 | g;
        }
        const float lifetime = w < 2.0f ? 1.0f : 2.0f;
        if (EmitSmokeAtPoints(*car, kSmokePointEngine, colour, lifetime, w < 2.0f ? 0.5f : 1.0f) == 0)
            EmitDamageSmoke(*car, colour, lifetime);
    }
}

void UpdateCarWreck(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || race->WreckKind == 0) return;
    if (race->WreckDelay > 0.0f) {
        race->WreckDelay -= gFrameTime;
        return;
    }
    if (race->OutOfRace) return;
    race->OutOfRace = 1;
    // The car's own boost byte drives the engine (the race copy is taken from it every step).
    race->BoostActive = 0;
    car->body.drive.boost = 0;
    car->body.drive.boostTimer = 0.0f;
    car->finishedOrOut = 1;
    const int32_t index = CarIndexOf(car);
    if (index == gPlayerCar && race->WreckKind == kWreckWrecked) CallScriptOnWrecked();
    CountCarsInRace();
    if (gRaceInfo.SplitScreen || race->WreckKind == kWreckStopped) return;
    char text[256];
    const char* name = index >= 0 && index < kRaceMaxCars ? gRaceInfo.Grid[index].DriverName : "";
    std::snprintf(text, sizeof(text), "%.63s %s", name, RaceText(kTextDriverOut));
    for (int32_t i = 0; i < RaceCarCount(); ++i)
        if (!gCarRace[i].OutOfRace) AppendTickerText(i, text);
}

void RestoreLostGears(AutoStruct& car, CarRaceProgress& race) {
    for (int32_t g = 0; g < kMaxCarGears; ++g) {
        if (!race.LostGear[g]) continue;
        if (car.body.gearBlocked[g + 1]) {
            car.body.gearBlocked[g + 1] = 0;
            car.body.blockedGearCount = static_cast<int16_t>(std::max(car.body.blockedGearCount - 1, 0));
        }
        race.LostGear[g] = 0;
    }
    race.LostGearCount = 0;
}

int32_t CarModelValue(const AutoStruct& car) {
    const ModelRecord* model = GetModel(car.bodyModel);
    return model ? model->objectValue : 0;
}

void RepairCar(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race) return;
    // The undamaged mesh and parts come back; the repair stays in the replay as a keyframe.
    ResetupCarAfterLoad(car, false);
    car->destroyed = 0;
    // The destruction that ran is over: a later one can start again.
    car->destructionStage = kDestructionIdle;
    car->destructionTimer = 0.0f;
    car->finishedOrOut = (car->body.carFlags & kCarFlagFinished) ? 1 : 0;
    race->OutOfRace = 0;
    race->WreckKind = 0;
    race->WreckDelay = 0.0f;
    for (DamageRecord& d : race->DamageRecords) d.value = 0.0f;
    race->Damage = 0.0f;
    race->WreckTimer = -1.0f;
    std::memset(race->TyreBurst, 0, sizeof(race->TyreBurst));
    RestoreLostGears(*car, *race);
    race->EngineTemp = race->BrakeTemp = race->BrakeFade = 0.0f;
    CarBoostAmount(*car) = gRaceInfo.BoostBudget;
    RestartBrakeLightFade(*car);
    car->misfireTimer = car->misfirePause = 0.0f;
    race->HitByPlayer = 0;
    race->CarValue = race->CarValueReported = CarModelValue(*car);
}

int32_t EmitSmokeAtPoints(const AutoStruct& car, int32_t kind, uint32_t colour, float lifetime, float sizeScale) {
    const ModelRecord* m = GetModel(car.bodyModel);
    if (!m || !m->points) return 0;
    const CarPhysic& b = car.body;
    const Vec3 v = b.worldVelocity * 0.5f + Mat3Column(b.orientation, 1) * 0.4f;
    int32_t puffs = 0;
    for (int32_t i = 0; i < m->pointCount; ++i) {
        if (m->points[i].type != kind) continue;
        const Vec3 at = b.worldPosition + Mat3MulVec(b.orientation, m->points[i].position);
        const float size = (2.0f + static_cast<float>(NextRandom() % 100) * 0.01f) * sizeScale;
        SpawnParticle(at.x, at.y, at.z, v.x, v.y, v.z, size, 4.0f * sizeScale, lifetime, colour, kParticleSmoke);
        ++puffs;
    }
    return puffs;
}

void PlayDamageSample(const AutoStruct& car, int32_t sample) {
    if (sample < 0) return;
    // Only while a second voice stays free for the race's other one-shots.
    const int32_t voice = SoundSys::PlaySampleKeepOneFree(sample, 0, 2);
    if (voice < 0) return;
    const Vec3 at = car.body.worldPosition * 0.1f;
    SoundSys::SetVoicePosition(voice, at.x, at.y, at.z);
    SoundSys::SetVoiceRange(voice, kDamageSoundRange);
    SoundSys::SetVoiceVolume(voice, gSampleVolumes.kollAutoLandschaft * gSoundVolumes[kVolumeEffects]);
    const int32_t index = CarIndexOf(&car);
    if (gRaceInfo.SplitScreen && index >= 0 && index < 4) SoundSys::SetVoiceListener(voice, index + 1);
}

// One puff rising from above the engine, drifting with the car.
namespace {

// One puff of damage smoke at a point (file units) that rises off the moving car.
void SpawnDamagePuff(const AutoStruct& car, const Vec3& at, uint32_t colour, float lifetime) {
    const CarPhysic& b = car.body;
    const Vec3 v = b.worldVelocity * 0.5f + Mat3Column(b.orientation, 1) * 0.4f;
    const float size = 2.0f + static_cast<float>(NextRandom() % 100) * 0.01f;
    SpawnParticle(at.x, at.y, at.z, v.x, v.y, v.z, size, 4.0f, lifetime, colour, kParticleSmoke);
}

}  // namespace

void EmitWheelSmoke(const AutoStruct& car, int32_t wheel, uint32_t colour, float lifetime) {
    const CarPhysic& b = car.body;
    const Vec3 at = wheel >= 0 && wheel < kCarWheels ? b.wheels[wheel].worldPosition * 10.0f : b.worldPosition;
    // A wheel the physics never placed smokes where the car's damage smoke rises.
    if (wheel < 0 || wheel >= kCarWheels || !std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z) ||
        Length(at - b.worldPosition) > kWheelSmokeReach) {
        EmitDamageSmoke(car, colour, lifetime);
        return;
    }
    SpawnDamagePuff(car, at, colour, lifetime);
}

void EmitDamageSmoke(const AutoStruct& car, uint32_t colour, float lifetime) {
    const CarPhysic& b = car.body;
    const ModelRecord* body = GetModel(car.bodyModel);
    const float top = body ? body->boundsMax.y * 0.8f : 4.0f;
    SpawnDamagePuff(car, b.worldPosition + Mat3MulVec(b.orientation, Vec3{0.0f, top, car.boxMaxZ * 0.6f}), colour, lifetime);
}
