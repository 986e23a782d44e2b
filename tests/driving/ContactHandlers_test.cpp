// The contact handlers by the pair of bodies that touched: a car against a cone, a crate, a trailer a
// traffic car tows, a traffic car; two traffic cars; a cone against the world. Each row checks the sound
// it starts, the points it posts to which car, what the traffic manager hears and the flags it sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrivingScene.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "cars/CarContacts.h"
#include "cars/CarData.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ViewState.h"
#include "physics/PhysicsWorld.h"
#include "physics/contacts/ContactHandlers.h"
#include "sound/RaceSoundBank.h"
#include "sound/SoundFixture.h"

using driving::DrivingScene;

namespace {

struct Event {
    int32_t car, code;
    float value;
    int32_t extra;
};

// Hears what the contact handlers tell the traffic manager.
class ListeningTraffic : public driving::QuietTraffic {
public:
    void ReportCarEvent(int32_t car, int32_t code, float value, int32_t extra) override {
        events.push_back(Event{car, code, value, extra});
    }
    std::vector<Event> events;
};

struct Award {
    int32_t car, points;
};
std::vector<Award> gAwards;

class ContactHandlers : public soundtest::SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        Start();
        light_ = LoadSamples("ko_light.wav", std::vector<int16_t>(4800, 500), 0);
        hard_ = LoadSamples("ko_hard.wav", std::vector<int16_t>(4800, 900), 0);
        cone_ = LoadSamples("cone.wav", std::vector<int16_t>(4800, 300), 0);
        crate_ = LoadSamples("crate.wav", std::vector<int16_t>(4800, 300), 0);
        bounce_ = LoadSamples("bounce.wav", std::vector<int16_t>(4800, 300), 0);
        for (int k = 0; k < 3; ++k) {
            gRaceSoundSamples.crashCar[0][k] = light_;
            gRaceSoundSamples.crashCar[1][k] = hard_;
        }
        gSoundVolumes[kVolumeEffects] = gSoundVolumes[kVolumeAmbient] = 1.0f;
        gAwards.clear();
        savedScore_ = gLooseBodyScore;
        gLooseBodyScore = [](AutoStruct* car, int32_t points) { gAwards.push_back(Award{CarIndexOf(car), points}); };
        savedMain_ = gTrafficMain;
        gTrafficMain = &traffic_;
        savedCars_ = gTrafficCars;
        savedCapacity_ = gTrafficCapacity;
        savedCount_ = gNumTrafficCars;
        gTrafficCars = new TrafficCar[2];
        gTrafficCapacity = gNumTrafficCars = 2;
        for (int32_t i = 0; i < 2; ++i) {
            TrafficCar& t = gTrafficCars[i];
            t.ownIndex = i;
            t.body.bodyType = kBodyTrafficCar;
            t.body.mass = 1500.0f;
            t.body.position = Vec3{10.0f * static_cast<float>(i + 1), 0.0f, 0.0f};
            t.hit.trafficIndex = i;
            t.hit.basePoints = t.hit.remainingPoints = 200;
        }
        gRaceEventFlags = 0;
        gRewindOfferTime = 0.0f;
        gImpactState = 0;
    }
    void TearDown() override {
        for (int k = 0; k < 3; ++k) gRaceSoundSamples.crashCar[0][k] = gRaceSoundSamples.crashCar[1][k] = -1;
        Haenger& h = gTrailers[0];
        delete h.hitchJoint;
        h.hitchJoint = nullptr;
        h.inUse = 0;
        h.body.bodyType = kBodyNone;
        for (int i = 0; i < 2; ++i) gPylons[i].bodyType = kBodyNone;
        delete[] gTrafficCars;
        gTrafficCars = savedCars_;
        gTrafficCapacity = savedCapacity_;
        gNumTrafficCars = savedCount_;
        gTrafficMain = savedMain_;
        gLooseBodyScore = savedScore_;
        SoundFixture::TearDown();
    }

    static void StopAll() {
        for (SoundVoice& v : gSoundVoices) v.active = 0;
    }
    // The sample names of the voices playing.
    static std::vector<std::string> Playing() {
        std::vector<std::string> names;
        for (const SoundVoice& v : gSoundVoices)
            if (v.active) names.push_back(gSoundBank[v.sampleIndex].name);
        return names;
    }
    // A blows into B: A's velocity relative to B drops by `strength` m/s along the normal.
    static ContactReport Hit(RigidBody* a, RigidBody* b, float strength) {
        ContactReport r{};
        r.bodyA = a;
        r.bodyB = b;
        r.point = a->position;
        r.normal = Vec3{0.0f, 0.0f, 1.0f};
        r.velocityChange = Vec3{0.0f, 0.0f, -strength};
        r.relativeVelocity = Vec3{0.0f, 0.0f, strength};
        r.impulse = Vec3{0.0f, 0.0f, -strength * 100.0f};
        return r;
    }
    SinglePylon& Pylon(int32_t i, int32_t hitSample, int32_t points) {
        SinglePylon& p = gPylons[i];
        p.bodyType = kBodyLoose;
        p.mass = 20.0f;
        p.position = Vec3{0.0f, 0.0f, 3.0f};
        p.bodyHitSample = hitSample;
        p.worldHitSample = bounce_;
        p.soundRange = 10.0f;
        p.creditedCar = -1;
        p.basePoints = p.remainingPoints = points;
        return p;
    }
    // Trailer 0 towed by traffic car 0.
    Haenger& TowedTrailer() {
        Haenger& h = gTrailers[0];
        h.inUse = 1;
        h.body.bodyType = kBodyTrailer;
        h.body.mass = 3000.0f;
        h.scoreValue = h.remainingScore = 300;
        h.noDeformTime = 1.0f;  // no dents: only the handler's own work is looked at
        h.hitchJoint = new BodyJoint{};
        h.hitchJoint->bodyA = &gTrafficCars[0].body;
        h.hitchJoint->bodyB = &h.body;
        h.hitchJoint->enabled = 1;
        gTrafficCars[0].trailerIndex = 0;
        gTrafficCars[0].trailerCoupled = 1;
        return h;
    }
    bool Heard(int32_t car, int32_t code) const {
        for (const Event& e : traffic_.events)
            if (e.car == car && e.code == code) return true;
        return false;
    }

    int32_t light_ = -1, hard_ = -1, cone_ = -1, crate_ = -1, bounce_ = -1;
    ListeningTraffic traffic_;
    void (*savedScore_)(AutoStruct*, int32_t) = nullptr;
    ITrafficMain* savedMain_ = nullptr;
    TrafficCar* savedCars_ = nullptr;
    int32_t savedCapacity_ = 0, savedCount_ = 0;
};

TEST_F(ContactHandlers, KnockedObjectsSoundTheirSampleAndPayTheCarThatPushedThem) {
    DrivingScene scene;
    CarPhysic& car = scene.car.body;
    car.carFlags = 0;
    // Points follow (1 - f) of the remaining points above 20 km/h, of the base points below, and never
    // rise: f = min(mass x km/h x 0.000005, 1) with the pushing body's mass (the car's 1200 kg).
    const struct {
        const char* what;
        int32_t sample;
        float strength;     // m/s
        int32_t points;     // the object's points before the push
        int32_t remaining;  // what it keeps after
        int32_t award;
        const char* heard;  // empty: silent
    } rows[] = {
        {"cone at 36 km/h", cone_, 10.0f, 50, 39, 11, "Sounds\\cone.wav"},
        {"crate at 36 km/h", crate_, 10.0f, 80, 62, 18, "Sounds\\crate.wav"},
        {"crate nudged at 0.5 m/s: too soft to sound", crate_, 0.5f, 80, 79, 1, ""},
        {"cone with no points left", cone_, 10.0f, 0, 0, 0, "Sounds\\cone.wav"},
    };
    for (const auto& row : rows) {
        StopAll();
        gAwards.clear();
        SinglePylon& p = Pylon(0, row.sample, row.points);
        // The car is body A: the handler sees the report turned round, from the loose body.
        ContactReport r = Hit(&car, &p, row.strength);
        OnContact(&r);
        EXPECT_EQ(p.remainingPoints, row.remaining) << row.what;
        EXPECT_EQ(p.creditedCar, 0) << row.what;
        if (row.award > 0) {
            ASSERT_EQ(gAwards.size(), 1u) << row.what;
            EXPECT_EQ(gAwards[0].car, 0);
            EXPECT_EQ(gAwards[0].points, row.award) << row.what;
        } else {
            EXPECT_TRUE(gAwards.empty()) << row.what;
        }
        const std::vector<std::string> heard = Playing();
        if (*row.heard) {
            ASSERT_EQ(heard.size(), 1u) << row.what;
            EXPECT_EQ(heard[0], row.heard) << row.what;
        } else {
            EXPECT_TRUE(heard.empty()) << row.what;
        }
    }

    // Knocked against the world it bounces with its world sample and pays its credited car; a gentle
    // knock below 20 km/h never takes more than (1 - f) of the base points.
    StopAll();
    gAwards.clear();
    SinglePylon& p = Pylon(0, cone_, 50);
    p.creditedCar = 0;
    ContactReport w = Hit(&p, nullptr, 10.0f);
    OnContact(&w);
    EXPECT_EQ(Playing(), std::vector<std::string>{"Sounds\\bounce.wav"});
    ASSERT_EQ(gAwards.size(), 1u);
    EXPECT_EQ(gAwards[0].points, 50 - static_cast<int32_t>(std::floor((1.0f - 36.0f * 0.005f) * 50.0f)));

    // Two loose bodies share their credit: the one hit by a credited body takes its car.
    SinglePylon& q = Pylon(1, cone_, 40);
    p.creditedCar = 0;
    ContactReport pq = Hit(&p, &q, 5.0f);
    OnContact(&pq);
    EXPECT_EQ(q.creditedCar, 0);
}

TEST_F(ContactHandlers, ACarRammingTrafficCreditsItselfAndStartsTheCrashRecord) {
    DrivingScene scene;
    CarPhysic& car = scene.car.body;
    car.carFlags = 0;
    car.speed = 20.0f;
    car.drive.trafficImpact = 0.0f;
    car.drive.trafficHits = 0;
    car.drive.crashTimer = -1.0f;
    TrafficCar& t = gTrafficCars[0];
    // s = 30 against gExplosionStrength 50: h = 0.6, a hit that counts but no countdown.
    const float s = 0.6f * gExplosionStrength;
    ContactReport r = Hit(&car, &t.body, s);
    OnContact(&r);
    // 108 km/h with 1200 kg: f = min(0.648, 1) x 0.6, the points from the remaining 200.
    const int32_t keep = static_cast<int32_t>(std::floor((1.0f - 1200.0f * s * 3.6f * 0.000005f * 0.6f) * 200.0f));
    EXPECT_EQ(t.hit.remainingPoints, keep);
    ASSERT_EQ(gAwards.size(), 1u);
    EXPECT_EQ(gAwards[0].points, 200 - keep);
    EXPECT_FLOAT_EQ(t.hit.hitTimer, 0.6f * 3.0f + 1.0f);
    EXPECT_EQ(t.hit.creditedCar, 0);
    EXPECT_EQ(t.hit.hitByte, 1);
    EXPECT_EQ(car.drive.crashTimer, 0.0f) << "the crash record starts";
    EXPECT_EQ(car.drive.crashPartner, &t.body);
    EXPECT_EQ(car.drive.crashScore, static_cast<int32_t>(std::floor(4.0f * s)));
    EXPECT_FLOAT_EQ(car.drive.crashPosition.x, car.position.x * 10.0f) << "where the car stood at the hit";
    EXPECT_FLOAT_EQ(car.drive.crashPosition.z, car.position.z * 10.0f);
    EXPECT_EQ(car.drive.crashValue, -1.0f);
    EXPECT_EQ(car.drive.trafficHits, 1);
    EXPECT_EQ(gImpactState, 1);
    EXPECT_FLOAT_EQ(car.drive.trafficImpact, s);
    EXPECT_EQ(t.explosionCountdown, 0.0f);
    EXPECT_TRUE(Heard(0, 5)) << "the traffic hears of the touch";
    EXPECT_EQ(traffic_.events[0].extra, 1) << "the other body's obstacle code: a race car";
    EXPECT_EQ(Playing(), std::vector<std::string>{"Sounds\\ko_hard.wav"});

    // The second hit while the record runs adds to it; a hit above the strength starts the countdown.
    ContactReport again = Hit(&car, &t.body, 1.2f * gExplosionStrength);
    OnContact(&again);
    EXPECT_EQ(car.drive.crashCount, 2);
    EXPECT_GT(t.explosionCountdown, 0.0f);
}

// In a hit-count race a touch marks the first car; a hit the race counts pings when the car the camera
// follows is one of the pair, and not otherwise.
TEST_F(ContactHandlers, ACountedCarHitPingsOnlyForTheFollowedCar) {
    DrivingScene scene;
    AutoStruct& other = gCars[1];
    other.body.owner = &other;
    other.body.carFlags = 0;
    const int32_t ping = LoadSamples("waypoint.wav", std::vector<int16_t>(4800, 200), 0);
    gRaceSoundSamples.waypoint = ping;
    static bool counts;
    const auto savedHook = gCarCarContactHook;
    gCarCarContactHook = [](int32_t, int32_t, float) { return counts; };
    const int32_t savedView = gViewCar;
    const struct {
        const char* name;
        uint8_t hitCountRace;
        bool counted;
        int32_t viewCar;
        bool pings;
    } cases[] = {
        {"counted, the first car followed", 1, true, 0, true},
        {"counted, the second car followed", 1, true, 1, true},
        {"counted, another car followed", 1, true, 5, false},
        {"not counted", 1, false, 0, false},
        {"no hit-count race", 0, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StopAll();
        scene.car.body.drive.hitCountTouched = 0;
        gRaceInfo.HitCountMode = c.hitCountRace;
        counts = c.counted;
        gViewCar = c.viewCar;
        // Just strong enough to count, too weak for a crash sound.
        ContactReport r = Hit(&scene.car.body, &other.body, 0.6f);
        OnCarCarContact(&r, &other.body, &scene.car.body);
        EXPECT_EQ(Playing().size(), c.pings ? 1u : 0u);
        if (c.pings) EXPECT_EQ(Playing()[0], "Sounds\\waypoint.wav");
        EXPECT_EQ(scene.car.body.drive.hitCountTouched, c.hitCountRace);
    }
    gRaceInfo.HitCountMode = 0;
    gViewCar = savedView;
    gCarCarContactHook = savedHook;
    gRaceSoundSamples.waypoint = -1;
    other.body.owner = nullptr;
}

TEST_F(ContactHandlers, TrafficAgainstTrafficCountsOnlyWhileAHitTimerRuns) {
    TrafficCar& a = gTrafficCars[0];
    TrafficCar& b = gTrafficCars[1];
    ContactReport r = Hit(&a.body, &b.body, 20.0f);
    OnContact(&r);
    EXPECT_TRUE(Playing().empty()) << "two calm traffic cars touching make no sound";
    EXPECT_TRUE(gAwards.empty());
    EXPECT_EQ(a.hit.remainingPoints, 200);
    EXPECT_TRUE(Heard(0, 5) && Heard(1, 5)) << "the manager hears of the touch all the same";

    // A was pushed by the player's car: its hit timer runs, so the pile-up counts and pays the player,
    // and B takes over the credit.
    a.hit.hitTimer = 2.0f;
    a.hit.creditedCar = 0;
    a.hit.hitTime = 3.0f;
    OnContact(&r);
    EXPECT_EQ(Playing().size(), 1u);
    EXPECT_EQ(b.hit.creditedCar, 0);
    EXPECT_EQ(b.hit.hitTime, 3.0f);
    EXPECT_GE(b.hit.hitTimer, 20.0f / gExplosionStrength * 3.0f);
    EXPECT_LT(a.hit.remainingPoints, 200);
    EXPECT_LT(b.hit.remainingPoints, 200);
    int32_t paid = 0;
    for (const Award& w : gAwards) {
        EXPECT_EQ(w.car, 0);
        paid += w.points;
    }
    EXPECT_EQ(paid, 400 - a.hit.remainingPoints - b.hit.remainingPoints);
}

TEST_F(ContactHandlers, ACarHittingATowedTrailerBreaksItsHitchAndCreditsTheTowingCar) {
    DrivingScene scene;
    CarPhysic& car = scene.car.body;
    car.carFlags = 0;
    car.drive.trafficHits = 0;
    Haenger& h = TowedTrailer();
    // The trailer is body A: the handler turns the report round to the car's side.
    ContactReport r = Hit(&h.body, &car, 0.6f * gExplosionStrength);
    OnContact(&r);
    EXPECT_LT(h.remainingScore, 300);
    ASSERT_EQ(gAwards.size(), 1u);
    EXPECT_EQ(gAwards[0].points, 300 - h.remainingScore);
    EXPECT_EQ(gTrafficCars[0].hit.creditedCar, 0);
    EXPECT_EQ(h.hitchJoint->enabled, 0) << "a hit above half the strength breaks the hitch";
    EXPECT_EQ(gTrafficCars[0].trailerCoupled, 0);
    EXPECT_TRUE(Heard(0, 4)) << "the towing car hears its trailer was touched";
    EXPECT_TRUE(Heard(0, 3)) << "... and that its coupling broke";
    EXPECT_EQ(car.drive.trafficHits, 1);
    EXPECT_EQ(Playing().size(), 1u);
}

TEST_F(ContactHandlers, TrafficScrapingTheWorldTakesNoDentsUnlessItReelsFromAHit) {
    static int32_t impacts;
    impacts = 0;
    void (*saved)(RigidBody*, const ContactReport&, float) = gTrafficCarImpactHook;
    gTrafficCarImpactHook = [](RigidBody*, const ContactReport&, float) { ++impacts; };
    TrafficCar& t = gTrafficCars[0];
    ContactReport r = Hit(&t.body, nullptr, 5.0f);
    OnContact(&r);
    EXPECT_EQ(impacts, 0);
    t.hit.hitTimer = 1.0f;
    OnContact(&r);
    EXPECT_EQ(impacts, 1);
    gTrafficCarImpactHook = saved;
}

TEST(ContactReportFlip, TurnsTheReportRoundAndObstacleCodesFollowTheBodyType) {
    ContactReport r{};
    r.impulse = {1, 2, 3};
    r.velocityChange = {4, 5, 6};
    r.normal = {0, 1, 0};
    r.relativeVelocity = {7, 8, 9};
    FlipContactReport(&r);
    EXPECT_EQ(r.impulse.y, -2.0f);
    EXPECT_EQ(r.velocityChange.z, -6.0f);
    EXPECT_EQ(r.normal.y, -1.0f);
    EXPECT_EQ(r.relativeVelocity.x, -7.0f);
    const struct {
        int32_t type, code;
    } codes[] = {{kBodyTrafficCar, 1}, {kBodyStaticWorld, 0}, {kBodyLoose, 4}, {kBodyTrailer, 5}, {kBodyTrain, 6}};
    for (const auto& c : codes) EXPECT_EQ(ObstacleCodeOfBody(c.type, nullptr), c.code) << c.type;
}

}  // namespace
