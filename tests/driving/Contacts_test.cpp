/*
 * Checks what a contact report does to a car and to the sounds playing, and how the physics world
 * copes when a callback changes it mid-update. The sound tests build a report by hand, pass it
 * straight to OnContact, then read the car's driving record and the active voices, so no
 * simulation step is involved. One of them carries the record on into ScorePenalties to see the
 * contact turned into points. The last two tests run real updates of gPhysicsWorld instead. Cars,
 * voices and world are globals, so each test resets what it reads and puts back body types or
 * callbacks that it changed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DrivingScene.h"
#include "physics/contacts/ContactHandlers.h"
#include "race/DrivingConduct.h"
#include "sound/RaceSoundBank.h"
#include "sound/SoundFixture.h"

using driving::DrivingScene;

namespace {

class ContactSounds : public soundtest::SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        Start();
        const int32_t light = LoadSamples("light.wav", std::vector<int16_t>(4800, 500), 0);
        const int32_t hard = LoadSamples("hard.wav", std::vector<int16_t>(4800, 900), 0);
        gRaceSoundSamples.crashWorld[0] = light;
        gRaceSoundSamples.crashWorld[1] = hard;
        // All three variants of a strength get the same sample, so the expected name does not
        // depend on which variant is played.
        for (int k = 0; k < 3; ++k) {
            gRaceSoundSamples.crashCar[0][k] = light;
            gRaceSoundSamples.crashCar[1][k] = hard;
        }
        gSoundVolumes[kVolumeEffects] = 1.0f;
    }
    void TearDown() override {
        // The slots hold indices of samples loaded for this test, so they go back to -1 before the
        // base fixture tears down.
        gRaceSoundSamples.crashWorld[0] = gRaceSoundSamples.crashWorld[1] = -1;
        for (int k = 0; k < 3; ++k) gRaceSoundSamples.crashCar[0][k] = gRaceSoundSamples.crashCar[1][k] = -1;
        SoundFixture::TearDown();
    }
    static void StopAll() {
        for (SoundVoice& v : gSoundVoices) v.active = 0;
    }
    static int32_t ActiveVoices() {
        int32_t n = 0;
        // Summing the flags gives a count because a playing voice holds 1 in active.
        for (const SoundVoice& v : gSoundVoices) n += v.active;
        return n;
    }
    // A report of the car against the world with the given strength along the normal.
    static ContactReport Hit(RigidBody* a, RigidBody* b, float strength) {
        // Value initialisation leaves impulse and relativeVelocity at zero, so only the velocity
        // change carries the strength. Body b may be null, which stands for the world; a may not,
        // since its position is read.
        ContactReport r{};
        r.bodyA = a;
        r.bodyB = b;
        r.point = a->position;
        r.normal = Vec3{0.0f, 0.0f, 1.0f};
        r.velocityChange = Vec3{0.0f, 0.0f, -strength};
        return r;
    }
};

}  // namespace

TEST_F(ContactSounds, ACarHittingTheWorldSoundsByStrengthAndCountsItsImpact) {
    DrivingScene scene;
    CarPhysic& car = scene.car.body;
    const struct {
        float strength;
        float speed;
        int32_t voices;
        const char* sample;
    } cases[] = {{0.8f, 3.0f, 0, ""}, {5.0f, 3.0f, 1, "light"}, {20.0f, 10.0f, 1, "hard"}, {0.8f, 10.0f, 0, ""}};
    for (const auto& c : cases) {
        // Voices from the previous row would otherwise still count as active.
        StopAll();
        car.speed = c.speed;
        car.drive.worldImpact = 0.0f;
        ContactReport r = Hit(&car, nullptr, c.strength);
        OnContact(&r);
        EXPECT_EQ(ActiveVoices(), c.voices) << c.strength;
        EXPECT_EQ(car.drive.sinceWorldContact, 0.0f);
        EXPECT_EQ(car.drive.touched, 1);
        if (c.voices) {
            const SoundVoice* v = nullptr;
            for (const SoundVoice& x : gSoundVoices)
                if (x.active) v = &x;
            // Stops the test here if nothing plays, because the next lines dereference v.
            ASSERT_NE(v, nullptr);
            EXPECT_STREQ(gSoundBank[v->sampleIndex].name, (std::string("Sounds\\") + c.sample + ".wav").c_str());
            EXPECT_GE(v->pitchStep, 0.0f);
        }
        // The impact is kept only above both 7 m/s of speed and 1 m/s of strength. The row with
        // strength 5 at speed 3 therefore sounds but records 0, while strength 20 at speed 10
        // records 20.
        EXPECT_EQ(car.drive.worldImpact, c.speed > 7.0f && c.strength > 1.0f ? c.strength : 0.0f) << c.strength;
    }
}

TEST_F(ContactSounds, TwoCarsTouchingMarkEachOtherAndAGateEndsTheCallback) {
    DrivingScene scene;
    CarPhysic& a = scene.car.body;
    CarPhysic& b = gCars[1].body;
    gCars[1].body.owner = &gCars[1];
    b.bodyType = kBodyCar;
    b.carFlags = 0;
    a.carFlags = 0;
    ContactReport r = Hit(&a, &b, 8.0f);
    r.velocityChange = Vec3{0.0f, 0.0f, -8.0f};
    OnContact(&r);
    EXPECT_TRUE(a.carFlags & 0x4000);
    EXPECT_TRUE(b.carFlags & 0x4000);
    EXPECT_EQ(a.drive.hardHit, 1.0f) << "velocity change above 7";
    EXPECT_EQ(ActiveVoices(), 1);

    // A gated car whose gate value has run out ends the callback before the sound.
    StopAll();
    // Both conditions are needed for the early end: the gate is switched on and its value is
    // already 0. The same report as before is sent again, so the missing voice is due to the gate
    // and not to a weaker hit.
    a.drive.contactGate = 1;
    a.drive.gateValue = 0.0f;
    b.carFlags |= kCarFlagOutOfPlay;  // a computer partner does not refill the gate
    OnContact(&r);
    EXPECT_EQ(ActiveVoices(), 0);
    // gCars outlives the test, so the second car is taken out again for those that follow.
    b.bodyType = kBodyNone;
}

// Hard knocks on traffic, trailers and loose objects are as clumsy as those on other cars: every touch of a
// movable body restarts the car's one contact record and raises its peak, which the conduct rules count.
TEST_F(ContactSounds, EveryMovableBodyFeedsTheContactRecordThatClumsinessCounts) {
    DrivingScene scene;
    CarPhysic& car = scene.car.body;
    gCars[1].body.owner = &gCars[1];
    gCars[1].body.carFlags = 0;
    // One body serves for traffic car, trailer and loose object; its type is rewritten on each
    // pass.
    RigidBody other;
    RigidBody::Reset(&other);
    const struct {
        int32_t type;  // of the touched body; kBodyNone: the static world (no body)
        bool world;
    } cases[] = {{kBodyNone, true}, {kBodyCar, false}, {kBodyTrafficCar, false}, {kBodyTrailer, false}, {kBodyLoose, false}};
    for (const auto& c : cases) {
        StopAll();
        CarDriving& d = car.drive;
        // Starting both timers at 10 tells the two records apart: the one that was touched drops
        // to 0 and the other must stay at 10.
        d.sinceBodyContact = d.sinceWorldContact = 10.0f;
        d.bodyContactPeak = d.worldContactPeak = 0.0f;
        d.contactGate = 0;
        // Clears contact flags left by the pass before, so that each body type starts from the
        // same state.
        car.carFlags = 0;
        RigidBody* body = nullptr;
        if (c.type == kBodyCar) {
            body = &gCars[1].body;
            body->bodyType = kBodyCar;
        } else if (c.type != kBodyNone) {
            other.bodyType = c.type;
            body = &other;
        }
        ContactReport r = Hit(&car, body, 10.0f);
        OnContact(&r);
        EXPECT_EQ(d.sinceWorldContact, c.world ? 0.0f : 10.0f) << c.type;
        EXPECT_EQ(d.sinceBodyContact, c.world ? 10.0f : 0.0f) << c.type;
        EXPECT_EQ(c.world ? d.worldContactPeak : d.bodyContactPeak, 10.0f) << c.type;
        EXPECT_EQ(c.world ? d.bodyContactPeak : d.worldContactPeak, 0.0f) << c.type;

        // 10 m/s is 36 km/h: 3 points once the episode has been over for 2 s, and the peak is spent.
        CarScoring scoring;
        ResetCarScoring(scoring);
        RaceGridEntry grid{};
        ScoreTarget target;
        target.grid = &grid;
        PenaltyInput in;
        in.dt = 2.1f;
        // Ages the contact by hand instead of simulating: the touched timer goes from 0 to 2.1 s,
        // past the 2 s limit. The other reaches 12.1 s, but its peak is 0, so the points can come
        // only from the touched record.
        d.sinceBodyContact += in.dt;
        d.sinceWorldContact += in.dt;
        ScorePenalties(scoring, d, in, target);
        EXPECT_EQ(grid.ClumsyPoints, 3) << c.type;
        EXPECT_EQ(d.bodyContactPeak + d.worldContactPeak, 0.0f) << c.type;
        gCars[1].body.bodyType = kBodyNone;
    }
}

TEST(ContactDispatch, AHandlerThatRemovesABodyDoesNotSeeItAgain) {
    DrivingScene scene;
    // Two boxes resting on the ground side by side, touching each other and the ground.
    std::vector<RigidBody*> boxes;
    std::vector<Convex*> shapes;
    for (int i = 0; i < 2; ++i) {
        RigidBody* b = new RigidBody;
        RigidBody::Reset(b);
        Convex* c = new Convex;
        MakeBoxShape({1.0f, 1.0f, 1.0f}, c);
        b->shapes = c;
        b->bodyType = kBodyLoose;
        b->group = kGroupLooseBody;
        b->mask = kMaskAllGroups;
        RigidBody::SetMassFromShape(b, 100.0f, 1.0f);
        // Centres 0.99 apart are slightly closer than the box size of 1, so the pair overlaps by
        // 0.01 and reports contacts without having to move first.
        b->position = Vec3{20.0f + 0.99f * static_cast<float>(i), 0.49f, 0.0f};
        RigidBody::Integrate(b, 0.0f);
        gPhysicsWorld->AddBody(b);
        boxes.push_back(b);
        shapes.push_back(c);
    }
    // The callback lambda captures nothing, so what it shares with the test has to be static.
    // Statics keep their values between runs, hence the explicit reset below.
    static RigidBody* victim;
    static int32_t reportsAfterRemoval;
    static bool removed;
    victim = boxes[0];
    reportsAfterRemoval = 0;
    removed = false;
    gPhysicsWorld->contactCallback = [](ContactReport* r) {
        // This check comes before the removal, so the report that triggers the removal is not
        // counted itself. Any later report naming the victim is, whether from the same update or
        // one of the following.
        if (removed && (r->bodyA == victim || r->bodyB == victim)) ++reportsAfterRemoval;
        if (!removed && (r->bodyA == victim || r->bodyB == victim)) {
            gPhysicsWorld->RemoveBody(victim);
            removed = true;
        }
    };
    for (int i = 0; i < 5; ++i) gPhysicsWorld->Update(gFrameTime);
    EXPECT_TRUE(removed);
    EXPECT_EQ(reportsAfterRemoval, 0);
    // The world gets its usual handler back before the boxes are freed. Only the second box is
    // removed here, as the callback has already taken out the first.
    gPhysicsWorld->contactCallback = OnContact;
    gPhysicsWorld->RemoveBody(boxes[1]);
    for (size_t i = 0; i < boxes.size(); ++i) {
        RigidBody::FreeShapeCache(boxes[i]);
        shapes[i]->DeleteThis(true);
        delete boxes[i];
    }
}

// The world keeps how long the last update's step and solve took, for the physics figures.
TEST(ContactDispatch, AnUpdateKeepsHowLongItsStepAndSolveTook) {
    DrivingScene scene;
    // No measured duration can be negative, so a value of 0 or more afterwards proves that Update
    // wrote the field.
    gPhysicsWorld->stepTime = -1.0f;
    gPhysicsWorld->solveTime = -1.0f;
    gPhysicsWorld->Update(gFrameTime);
    EXPECT_GE(gPhysicsWorld->stepTime, 0.0f);
    EXPECT_GE(gPhysicsWorld->solveTime, 0.0f);
}
