// The car records' reactions to the physics world's contacts: touch timers and contact gates, dents and
// crash damage of cars and trailers, and the crash sounds. The contact callback of the physics world
// (physics/contacts/ContactHandlers.h) reaches them through the hooks set here at program start; every
// program that links the engine links this file (Engine/CMakeLists.txt names mirvalo_cars_hand_offs).
#include "cars/CarContacts.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarData.h"
#include "cars/damage/CarImpact.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "physics/PhysicsWorld.h"
#include "sound/RaceSoundBank.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

// Empty on purpose: naming this symbol at link time pulls in the object file and with it the
// static object at the end, which sets the contact hooks. The C linkage keeps the name unmangled,
// so a build script can spell it.
extern "C" void mirvalo_cars_hand_offs() {}

namespace {

constexpr float kCrashRange = 30.0f;
constexpr float kHardCrash = 12.0f;
constexpr float kAudibleCrash = 0.6f;
// In metres per second, about 25 km/h. Below it a blow can still be heard but adds nothing to the
// car's impact sums.
constexpr float kFastCar = 7.0f;
// The square of 7, compared with a squared length to save the root.
constexpr float kHardHitSq = 49.0f;
constexpr int32_t kCarFlagTouchedCar = 0x4000;
// Race events the mission objectives read: the second car hit traffic; a player's car touched another car.
constexpr int32_t kRaceEventTrafficHit = 0x2;
constexpr int32_t kRaceEventCarContact = 0x400;

// The car body of a body of the car type: only the bodies of the race's car records count (tools and
// tests register plain bodies of that type too).
CarPhysic* AsCar(const RigidBody* body) {
    if (!body || body->bodyType != kBodyCar) return nullptr;
    // Identity goes by address, so the result points into gCars and a copy of a car's body is not
    // recognised.
    for (AutoStruct& car : gCars)
        if (static_cast<const RigidBody*>(&car.body) == body) return &car.body;
    return nullptr;
}

// The out-of-play flag is what marks a computer car throughout these reactions.
bool IsComputer(const CarPhysic& c) { return (c.carFlags & kCarFlagOutOfPlay) != 0; }

int32_t CarIndex(const CarPhysic& c) { return CarIndexOf(c.owner); }

// Impact strength: positive for a blow that pushed the bodies apart.
float Strength(const ContactReport& r) { return -Dot(r.normal, r.velocityChange); }

// The next draw of the shared generator picks one of three crash samples.
int32_t CrashSample(float strength) {
    // The draw is made before PlayCrash looks for a free voice, so the shared random sequence does
    // not depend on whether the sound is heard.
    const int32_t k = static_cast<int32_t>((NextRandom() >> 4) % 3);
    return gRaceSoundSamples.crashCar[strength < kHardCrash ? 0 : 1][k];
}

// The common crash recipe: a positioned one-shot at the report's point.
// (Only while at least two voices are free.)
void PlayCrash(int32_t sample, const ContactReport& r, int32_t listenerCar, float volume, bool varyPitch = true) {
    // A negative sample means there is none to play; a negative voice below means none was given.
    // Both end quietly.
    if (sample < 0) return;
    const int32_t v = SoundSys::PlaySampleKeepOneFree(sample, 0, 2);
    if (v < 0) return;
    // Listeners count from 1, so car 0 is listener 1. A listener car of -1 leaves the voice
    // without one.
    if (gRaceInfo.SplitScreen && listenerCar >= 0) SoundSys::SetVoiceListener(v, listenerCar + 1);
    if (gSoundEnabled) SoundSys::SetVoicePosition(v, r.point.x, r.point.y, r.point.z);
    SoundSys::SetVoiceVolume(v, volume);
    SoundSys::SetVoiceRange(v, kCrashRange);
    // A remainder of 0 gives pitch 0.9 and 99 gives 1.098, so repeated crashes do not sound alike.
    if (varyPitch) SoundSys::SetVoicePitch(v, 0.9f + 0.002f * static_cast<float>(SoundSys::NextEffectRandom() % 100));
}

// Restarts the clock of the touched kind and keeps the strongest blow as its peak. The caller
// passes an absolute strength and calls this before the contact gates, so a touch is recorded even
// when the gate then ends the callback.
void TouchTimers(CarPhysic& car, bool world, float strength) {
    CarDriving& d = car.drive;
    if (world) {
        d.sinceWorldContact = 0.0f;
        d.worldContactPeak = std::max(d.worldContactPeak, strength);
    } else {
        d.sinceBodyContact = 0.0f;
        d.bodyContactPeak = std::max(d.bodyContactPeak, strength);
    }
    d.contactValue = 0.0f;
    d.contactCount = 0;
    d.touched = 1;
}

// Front, rear and total contact time; false when the car's contact gate ends the callback.
bool CountContactTime(CarPhysic& car, const ContactReport& r) {
    CarDriving& d = car.drive;
    // Row 2 of the rotation is the car's forward axis, so a positive value puts the contact point
    // ahead of the body's position.
    const float ahead = Dot(r.point - car.position, Mat3Row(car.rotation, 2));
    if (ahead > 0.0f) d.frontContactTime += 2.0f * gFrameTime;
    else d.rearContactTime += 2.0f * gFrameTime;
    // Time is added per report, not per frame: two reports in one frame add four frame times.
    d.totalContactTime += 2.0f * gFrameTime;
    // A car without a gate always passes. With one, a value above 0 lets the contact through and
    // is topped up to 1; at 0 the callback ends, though the times above have already been counted.
    if (d.contactGate) {
        if (!(d.gateValue > 0.0f)) return false;
        d.gateValue = 1.0f;
    }
    return true;
}

// A partner that is no computer car opens the other car's gate and restarts its hit clock. For a
// player touching a computer car, only the computer car gets these marks; between two players both
// do.
void CarCarGates(CarPhysic& a, CarPhysic& b, const ContactReport& r) {
    auto gate = [](CarPhysic& x, const CarPhysic& partner) {
        if (!IsComputer(partner) && x.drive.contactGate) x.drive.gateValue = 1.0f;
    };
    gate(a, b);
    gate(b, a);
    // Set for both cars whoever drives them, once the velocity change exceeds 7 m/s.
    if (LengthSq(r.velocityChange) > kHardHitSq) a.drive.hardHit = b.drive.hardHit = 1.0f;
    auto hit = [](CarPhysic& x, const CarPhysic& partner) {
        if (IsComputer(partner)) return;
        x.drive.sinceCarHit = 0.0f;
        // A car whose owner has a nonzero carState is not marked as recently hit; a body without
        // an owner is.
        if (!(x.owner && x.owner->carState)) x.drive.recentlyHit = 1.0f;
    };
    hit(a, b);
    hit(b, a);
}

Haenger* AsTrailer(const RigidBody* body) {
    if (!body || body->bodyType != kBodyTrailer) return nullptr;
    // The slot must be in use, so a released trailer's body gives null even while the world still
    // reports it.
    for (Haenger& t : gTrailers)
        if (t.inUse && &t.body == body) return &t;
    return nullptr;
}

// One body's side of the hit: sign +1 for A, -1 for B (which received the negative impulse).
CrashImpact ImpactOf(const ContactReport& r, const RigidBody& body, float mass, float sign, float factor) {
    CrashImpact c;
    // Positions are scaled by 10 from physics units to the world units used by the damage code.
    c.offset = r.point * 10.0f - body.position * 10.0f;
    c.normal = r.normal;
    // Taking out the part along the normal leaves the motion along the surface; this relies on the
    // normal having unit length.
    c.slidingVelocity = r.relativeVelocity - r.normal * Dot(r.normal, r.relativeVelocity);
    // Impulse over mass, in world units. An impulse of 600 on a mass of 1200 gives 5 for body A
    // and -5 for body B; a factor of 3 makes it 15. A body without mass gets zero instead of a
    // division by zero.
    c.velocityChange = mass > 0.0f ? r.impulse * (sign * 10.0f / mass) * factor : Vec3{};
    return c;
}

void ImpactOnBody(const ContactReport& r, RigidBody* body, float sign, float factor) {
    if (CarPhysic* car = AsCar(body)) {
        // A finished or held car takes no damage, nor does a body without an owner to receive it.
        if (!car->owner || (car->carFlags & (kCarFlagFinished | kCarFlagHeld))) return;
        ApplyCarImpact(ImpactOf(r, *body, car->mass, sign, factor), *car->owner);
    } else if (Haenger* trailer = AsTrailer(body)) {
        // While this time runs, the trailer takes neither wheel damage nor dents.
        if (trailer->noDeformTime > 0.0f) return;
        AddWheelHitDamage(*body, r);
        DeformOnImpact(ImpactOf(r, *body, body->mass, sign, 1.0f), trailer->deform);
    } else if (body && body->bodyType == kBodyTrafficCar && gTrafficCarImpactHook) {
        // Scraping along a wall dents a traffic car only while it still reels from a hit.
        const bool worldContact = sign > 0.0f && (!r.bodyB || r.bodyB->bodyType == kBodyStaticWorld);
        // Without a hit record a wall contact does not dent the car; contacts with other bodies go
        // to the hook regardless.
        const TrafficHitRecord* t = gTrafficContactHooks.hitRecord ? gTrafficContactHooks.hitRecord(body) : nullptr;
        if (!worldContact || (t && t->hitTimer > 0.0f)) gTrafficCarImpactHook(body, r, sign);
    }
}

}  // namespace

void ApplyImpactDamage(const ContactReport* report) {
    if (!report) return;
    const ContactReport& r = *report;
    float fa = 1.0f, fb = 1.0f;
    const CarPhysic* a = AsCar(r.bodyA);
    const CarPhysic* b = AsCar(r.bodyB);
    // Under the destruction rules a computer car takes the player's blows several times over.
    if (a && b && gRaceInfo.DestroyMode) {
        // The factor goes to the side of the computer car only. Two players or two computer cars
        // hurt each other at the plain rate.
        if (IsComputer(*a) && !IsComputer(*b)) fa = gRaceInfo.DestroyDamageFactor;
        if (!IsComputer(*a) && IsComputer(*b)) fb = gRaceInfo.DestroyDamageFactor;
    }
    // Both sides are always handled, A with the impulse as reported and B with it reversed, so
    // this has to run on a report that has not been flipped.
    ImpactOnBody(r, r.bodyA, 1.0f, fa);
    ImpactOnBody(r, r.bodyB, -1.0f, fb);
}

void OnCarWorldContact(ContactReport* r, CarPhysic* car) {
    const float s = Strength(*r);
    // The impact sum grows only for a fast car, and only by blows above 1. A slow car skips the
    // sum but can still make the sound below.
    if (car->speed > kFastCar) {
        if (s > 1.0f) car->drive.worldImpact += s;
        else return;
    }
    if (!(s > 1.0f)) return;
    const int32_t sample = gRaceSoundSamples.crashWorld[s < 16.0f ? 0 : 1];
    // The root lifts quiet blows: a strength of 8 gives 7.5 / 30 = 0.25 and so half volume, and
    // 30.5 or more gives full volume. The test above keeps the value under the root positive.
    const float x = std::sqrt(std::min((s - 0.5f) / 30.0f, 1.0f));
    PlayCrash(sample, *r, CarIndex(*car), gSoundVolumes[kVolumeEffects] * gSampleVolumes.kollAutoLandschaft * x);
}

// Gets the first car's index, the second's and the signed strength, and returns whether the touch
// counts as a hit. Without it no touch counts.
bool (*gCarCarContactHook)(int32_t, int32_t, float) = nullptr;
// Gets both cars, the absolute strength and the impulse on each, the second being the first
// reversed. It may stay null.
void (*gCarContactScore)(CarPhysic*, CarPhysic*, float, Vec3, Vec3) = nullptr;

// The second car comes before the first in the parameters; the caller passes body B, then body A.
void OnCarCarContact(ContactReport* r, CarPhysic* second, CarPhysic* first) {
    const float s = Strength(*r);
    first->carFlags |= kCarFlagTouchedCar;
    second->carFlags |= kCarFlagTouchedCar;
    // The race marks who hit whom on every touch; it tells whether the touch counted as a hit.
    const bool counted = gCarCarContactHook && gCarCarContactHook(CarIndex(*first), CarIndex(*second), s);
    int32_t listener = CarIndex(*first);
    if (std::fabs(s) > kAudibleCrash) {
        const int32_t sample = CrashSample(std::fabs(s));
        // On a split screen a second draw gives the sound to either car's listener. Otherwise no
        // draw is made, so the shared random sequence advances differently in the two modes.
        if (gRaceInfo.SplitScreen && ((NextRandom() / 7) & 1) == 0) listener = CarIndex(*second);
        PlayCrash(sample, *r, listener,
                  gSampleVolumes.kollAutoAuto * gSoundVolumes[kVolumeEffects] * std::min(std::fabs(s) / 30.0f, 0.5f));
    }
    if (gRaceInfo.HitCountMode) {
        // Only the first car is marked, whether or not the hit counted.
        first->drive.hitCountTouched = 1;
        // The confirming sound needs a counted hit that involves the viewed car. It goes to the
        // listener chosen above and keeps its natural pitch.
        if (counted && (CarIndex(*first) == gViewCar || CarIndex(*second) == gViewCar))
            PlayCrash(gRaceSoundSamples.waypoint, *r, listener, gSoundVolumes[kVolumeEffects], false);
    }
    // Two computer cars touching do not raise the event; one player's car is enough.
    if (!(IsComputer(*first) && IsComputer(*second))) gRaceEventFlags |= kRaceEventCarContact;
}

namespace {

// Whom a knock on a body credits: (1 - f) of the body's points remain, of its remaining points when the
// blow was fast (above 20 km/h), else of its base points; points never go up. The award is returned.
int32_t KnockPoints(int32_t& remaining, int32_t base, float f, float speedKmh) {
    if (remaining <= 0) return 0;
    const float of = static_cast<float>(speedKmh > 20.0f ? remaining : base);
    // With base 100, 60 left and f = 0.25, a knock at 30 km/h leaves floor(0.75 * 60) = 45 and
    // awards 15. At 10 km/h it works out floor(0.75 * 100) = 75, which is not below 60, so nothing
    // is awarded.
    const int32_t n = static_cast<int32_t>(std::floor((1.0f - f) * of));
    if (n >= remaining) return 0;
    const int32_t award = remaining - n;
    remaining = n;
    return award;
}

float ImpactSpeed(const ContactReport& r) { return Length(r.velocityChange) * 3.6f; }

// A mass of 1200 at 50 km/h gives 0.3. The cap at 1 keeps KnockPoints from computing a negative
// remainder.
float MassFactor(float mass, float speedKmh) { return std::min(mass * speedKmh * 0.000005f, 1.0f); }

AutoStruct* CarOfIndex(int32_t i) { return i >= 0 && i < kMaxCars ? &gCars[i] : nullptr; }

void PostPoints(int32_t car, int32_t points) {
    // KnockPoints has already taken the points off the body, so points without a valid car or a
    // score hook are lost, not kept for later.
    if (points > 0 && CarOfIndex(car) && gLooseBodyScore) gLooseBodyScore(CarOfIndex(car), points);
}

TrafficHitRecord* TrafficHit(const RigidBody* body) {
    // Null for any other body type and while the traffic's hook is unset, so callers test the
    // result.
    return body && body->bodyType == kBodyTrafficCar && gTrafficContactHooks.hitRecord
               ? gTrafficContactHooks.hitRecord(body)
               : nullptr;
}

SinglePylon* AsPylon(const RigidBody* body) {
    if (!body || body->bodyType != kBodyLoose) return nullptr;
    for (SinglePylon& p : gPylons)
        if (static_cast<const RigidBody*>(&p) == body) return &p;
    return nullptr;
}

// The body towing a trailer while its hitch holds: the traffic car among the hitch's bodies (first
// first), else the first race car among them.
const RigidBody* TowingTrafficBody(const Haenger& h) {
    const BodyJoint* j = h.hitchJoint;
    if (!j || !j->enabled) return nullptr;
    // Traffic is looked for on both sides of the hitch before any race car is considered, so
    // TowingTrafficBody and TowingCar do not both find a body for one trailer.
    if (j->bodyA && j->bodyA->bodyType == kBodyTrafficCar) return j->bodyA;
    if (j->bodyB && j->bodyB->bodyType == kBodyTrafficCar) return j->bodyB;
    return nullptr;
}
CarPhysic* TowingCar(const Haenger& h) {
    const BodyJoint* j = h.hitchJoint;
    if (!j || !j->enabled || TowingTrafficBody(h)) return nullptr;
    if (CarPhysic* c = AsCar(j->bodyA)) return c;
    return AsCar(j->bodyB);
}

// The car hit a traffic car (or the trailer it tows) hard enough to count: the traffic car's hit timer
// and credit, the car's crash record (extended only where said), the hitch, the countdown.
void CreditTrafficHit(CarPhysic& car, const RigidBody* trafficBody, TrafficHitRecord& t, float s, float h,
                      bool extendCrash) {
    // A strength ratio h of 0.5 sets 2.5 seconds. The new value replaces the old one, even a
    // longer one.
    t.hitTimer = h * 3.0f + 1.0f;
    t.creditedCar = CarIndex(car);
    t.creditedPosition = car.position * 10.0f;
    t.hitTime = gGameTime;
    t.hitByte = 1;
    CarDriving& d = car.drive;
    // A crash timer of 0 or more means a crash record is open; a negative one means there is none.
    if (d.crashTimer >= 0.0f) {
        if (extendCrash) {
            ++d.crashCount;
            // Four points per unit of strength, rounded down: a strength of 6.3 adds 25.
            d.crashScore += static_cast<int32_t>(std::floor(4.0f * s));
        }
    } else if (!(gRewindOfferTime > 0.0f)) {
        // Setting the timer to 0 opens the record. This happens only while no rewind offer is
        // running, and position and time are copied from the traffic record filled in above.
        d.crashTimer = 0.0f;
        d.crashCount = 1;
        d.crashPartner = trafficBody;
        d.crashScore = static_cast<int32_t>(std::floor(4.0f * s));
        d.crashPosition = t.creditedPosition;
        d.crashTime = t.hitTime;
        d.crashValue = -1.0f;
    }
}

void CountPlayerTrafficHit(CarPhysic& car) {
    if (IsComputer(car)) return;
    // Counts every report that gets here, however weak; the strength thresholds come later in the
    // callers.
    ++car.drive.trafficHits;
    gImpactState = 1;
}

void BreakTrafficHitch(const RigidBody* trafficBody, const TrafficHitRecord& t) {
    // The event goes out only if the hook reports that it really detached a trailer.
    if (gTrafficContactHooks.detachTrailer && gTrafficContactHooks.detachTrailer(trafficBody) &&
        gTrafficContactHooks.reportEvent)
        gTrafficContactHooks.reportEvent(t.trafficIndex, 3, 0.0f, 0);
}

void StartReaction(const RigidBody* trafficBody, float s) {
    if (gTrafficContactHooks.startReaction) gTrafficContactHooks.startReaction(trafficBody, s);
}

void PlayCarCrash(const ContactReport& r, float s, int32_t listener, float cap) {
    // The volume grows by a thirtieth per unit of strength up to the cap: a cap of 0.5 is reached
    // at 15, a cap of 1 at 30.
    PlayCrash(CrashSample(std::fabs(s)), r, listener,
              gSampleVolumes.kollAutoAuto * gSoundVolumes[kVolumeEffects] * std::min(std::fabs(s) / 30.0f, cap));
}

}  // namespace

void OnCarTrafficContact(ContactReport* r, RigidBody* traffic, CarPhysic* car) {
    const float s = Strength(*r);
    const float v = ImpactSpeed(*r);
    CountPlayerTrafficHit(*car);
    if (TrafficHitRecord* t = TrafficHit(traffic)) {
        const float f = MassFactor(car->mass, v) * 0.6f;
        PostPoints(CarIndex(*car), KnockPoints(t->remainingPoints, t->basePoints, f, v));
        // The strength relative to the explosion strength decides how far the hit goes: above 0.2
        // it is credited, above 0.5 the hitch breaks, above 1 the reaction starts. At an explosion
        // strength of 20, a blow of 12 gives 0.6, so credit and hitch but no reaction. A setting
        // of 0 turns all three off.
        const float h = gExplosionStrength > 0.0f ? s / gExplosionStrength : 0.0f;
        if (h > 0.2f) {
            CreditTrafficHit(*car, traffic, *t, s, h, true);
            if (!IsComputer(*car) && !gRaceInfo.SplitScreen && gTrafficContactHooks.countPlayerTrafficHit)
                gTrafficContactHooks.countPlayerTrafficHit();
            if (h > 0.5f) BreakTrafficHitch(traffic, *t);
            if (h > 1.0f) StartReaction(traffic, s);
        }
    }
    if (s > 1.0f && car->speed > kFastCar) car->drive.trafficImpact += s;
    // The sound uses the absolute strength, so a report with a negative one can be heard although
    // it passes none of the thresholds above.
    if (std::fabs(s) > kAudibleCrash) PlayCarCrash(*r, s, CarIndex(*car), 1.0f);
    if (CarIndex(*car) == 1) gRaceEventFlags |= kRaceEventTrafficHit;
}

void OnTrafficTrafficContact(ContactReport* r, RigidBody* bodyA, RigidBody* bodyB) {
    TrafficHitRecord* a = TrafficHit(bodyA);
    TrafficHitRecord* b = TrafficHit(bodyB);
    if (!a || !b) return;
    const float s = Strength(*r);
    const float v = ImpactSpeed(*r);
    const float h = gExplosionStrength > 0.0f ? s / gExplosionStrength : 0.0f;
    if (h > 0.2f) {
        const float o = h * 3.0f;
        // The longer time wins, so a light follow-up knock does not cut short an earlier hard hit.
        a->hitTimer = std::max(a->hitTimer, o);
        b->hitTimer = std::max(b->hitTimer, o);
        if (a->creditedCar >= 0) {
            // A pile-up the credited car started adds to its crash record.
            if (b->creditedCar < 0)
                if (AutoStruct* c = CarOfIndex(a->creditedCar); c && c->body.drive.crashTimer < 2.5f) {
                    ++c->body.drive.crashCount;
                    c->body.drive.crashScore += static_cast<int32_t>(std::floor(4.0f * s));
                }
            // A traffic car that already has a credit keeps it; otherwise it takes car, position
            // and time together.
            auto inherit = [](TrafficHitRecord& to, const TrafficHitRecord& from) {
                if (to.creditedCar >= 0) return;
                to.creditedCar = from.creditedCar;
                to.creditedPosition = from.creditedPosition;
                to.hitTime = from.hitTime;
            };
            inherit(*a, *b);
            inherit(*b, *a);
            if (h > 1.0f) StartReaction(bodyA, s);
        }
    }
    // Each car's loss depends on the other's mass. This comes after the credit has spread, so
    // points knocked off a car just drawn into a pile-up go to the car that started it.
    const int32_t awardA = KnockPoints(a->remainingPoints, a->basePoints, MassFactor(bodyB->mass, v) * 0.6f, v);
    PostPoints(a->creditedCar, awardA);
    const int32_t awardB = KnockPoints(b->remainingPoints, b->basePoints, MassFactor(bodyA->mass, v) * 0.6f, v);
    PostPoints(b->creditedCar, awardB);
    // No race car takes part, so there is no listener to name, and the cap keeps these crashes at
    // half volume.
    if (!gRaceInfo.SplitScreen && std::fabs(s) > kAudibleCrash) PlayCarCrash(*r, s, -1, 0.5f);
}

void OnCarTrailerContact(CarPhysic* car, RigidBody* trailerBody, ContactReport* r) {
    Haenger* trailer = AsTrailer(trailerBody);
    if (!trailer) return;
    const float s = Strength(*r);
    const float v = ImpactSpeed(*r);
    const RigidBody* towTraffic = TowingTrafficBody(*trailer);
    CarPhysic* towCar = TowingCar(*trailer);
    CountPlayerTrafficHit(*car);
    if (TrafficHitRecord* t = TrafficHit(towTraffic)) {
        // The trailer has points of its own, separate from those of the car towing it.
        if (trailer->remainingScore >= 1) {
            const float f = MassFactor(car->mass, v) * 0.6f;
            PostPoints(CarIndex(*car), KnockPoints(trailer->remainingScore, trailer->scoreValue, f, v));
        }
        const float h = gExplosionStrength > 0.0f ? s / gExplosionStrength : 0.0f;
        // The towing car gets the hit and the credit. A trailer contact can open a crash record
        // but does not extend one already open.
        if (h > 0.2f) CreditTrafficHit(*car, towTraffic, *t, s, h, false);
        if (h > 0.5f && trailer->hitchJoint && trailer->hitchJoint->enabled) BreakTrafficHitch(towTraffic, *t);
        if (h > 1.0f) StartReaction(towTraffic, s);
        if (CarIndex(*car) == 1) gRaceEventFlags |= kRaceEventTrafficHit;
    }
    // A trailer towed by a race car passes the blow on to its owner, as impulse over the trailer's
    // mass in world units.
    if (towCar && towCar->owner && trailer->body.mass > 0.0f)
        AddContactDamage(*towCar->owner, r->impulse * (10.0f / trailer->body.mass));
    if (s > 1.0f && car->speed > kFastCar) car->drive.trafficImpact += s;
    if (std::fabs(s) > kAudibleCrash) PlayCarCrash(*r, s, CarIndex(*car), 1.0f);
}

void OnPylonContact(ContactReport* r, RigidBody* pylonBody, RigidBody* other) {
    SinglePylon* p = AsPylon(pylonBody);
    if (!p) return;
    const float e = std::fabs(Dot(r->normal, r->velocityChange));
    // Reaches 1 at a blow of 50. The root taken for the volume lifts weak ones: 12.5 gives 0.25
    // and so half volume.
    const float x = std::min(e * 0.02f, 1.0f);
    const float v = ImpactSpeed(*r);
    int32_t voice = -1;
    if (other) {
        int32_t award = KnockPoints(p->remainingPoints, p->basePoints, MassFactor(other->mass, v), v);
        if (CarPhysic* car = AsCar(other)) {
            // A race car takes over the credit at every touch, whoever had it before. Traffic cars
            // and other loose bodies pass theirs on only to a pylon without one.
            p->creditedCar = CarIndex(*car);
        } else if (TrafficHitRecord* t = TrafficHit(other)) {
            // The pylon acts as the striking body here, so its mass decides what the traffic car
            // loses, and both losses go into one award.
            award += KnockPoints(t->remainingPoints, t->basePoints, MassFactor(p->mass, v) * 0.6f, v);
            if (p->creditedCar < 0) p->creditedCar = t->creditedCar;
        } else if (SinglePylon* o = AsPylon(other)) {
            award += KnockPoints(o->remainingPoints, o->basePoints, MassFactor(p->mass, v), v);
            // Two loose bodies share their credit.
            if (p->creditedCar < 0) p->creditedCar = o->creditedCar;
            else if (o->creditedCar < 0) o->creditedCar = p->creditedCar;
        } else if (Haenger* h = AsTrailer(other)) {
            if (TrafficHitRecord* t = TrafficHit(TowingTrafficBody(*h))) {
                award += KnockPoints(h->remainingScore, h->scoreValue, MassFactor(p->mass, v) * 0.6f, v);
                if (p->creditedCar < 0) p->creditedCar = t->creditedCar;
            } else if (h->hitchJoint && h->hitchJoint->enabled) {
                if (CarPhysic* c = AsCar(h->hitchJoint->bodyA)) p->creditedCar = CarIndex(*c);
            }
        }
        // Posted only now because the branches above may have just settled who gets the credit.
        if (award > 0 && p->creditedCar >= 0) PostPoints(p->creditedCar, award);
        if (p->bodyHitSample >= 0 && e > 0.6f) {
            voice = SoundSys::PlaySampleKeepOneFree(p->bodyHitSample, 0, 2);
            if (voice >= 0)
                SoundSys::SetVoiceVolume(voice, std::sqrt(x) * gSampleVolumes.pyloneKicksound * gSoundVolumes[kVolumeEffects]);
        }
    } else {
        if (p->remainingPoints > 0) {
            // Against the world the speed alone decides: 40 km/h takes a fifth, 200 km/h or more
            // takes all. The credit stays with whoever last had it, so a pylon still tumbling
            // keeps scoring for that car.
            const int32_t award = KnockPoints(p->remainingPoints, p->basePoints, std::min(v * 0.005f, 1.0f), v);
            PostPoints(p->creditedCar, award);
        }
        if (p->worldHitSample >= 0 && e > 0.9f) {
            voice = SoundSys::PlaySampleKeepOneFree(p->worldHitSample, 0, 2);
            if (voice >= 0)
                SoundSys::SetVoiceVolume(voice, std::sqrt(x) * gSampleVolumes.pyloneBouncing * gSoundVolumes[kVolumeAmbient]);
        }
    }
    if (voice < 0) return;
    // A pylon nobody is credited with is heard by the first listener.
    if (gRaceInfo.SplitScreen) SoundSys::SetVoiceListener(voice, p->creditedCar >= 0 ? p->creditedCar + 1 : 1);
    if (gSoundEnabled) SoundSys::SetVoicePosition(voice, r->point.x, r->point.y, r->point.z);
    // A sound range of 20 gives a voice range of 16; the 6 keeps even a pylon with range 0 audible
    // nearby.
    SoundSys::SetVoiceRange(voice, p->soundRange * 0.5f + 6.0f);
    SoundSys::SetVoicePitch(voice, 0.9f + 0.002f * static_cast<float>(SoundSys::NextEffectRandom() % 100));
}

// The traffic side fills these in. Each is tested before it is called here, so a race without
// traffic can leave them unset.
TrafficContactHooks gTrafficContactHooks;
uint8_t gImpactState = 0;

namespace {

// A missing body counts as the static world, so both forms of a wall contact take the same path.
int32_t BodyType(const RigidBody* b) { return b ? b->bodyType : kBodyStaticWorld; }

// The traffic manager hears of every touch of a traffic car and of a trailer a traffic car tows.
void NotifyTraffic(const ContactReport& r, int32_t a, int32_t b) {
    if (!gTrafficContactHooks.reportEvent) return;
    const float sAbs = std::fabs(Dot(r.normal, r.velocityChange));
    const RigidBody* bodies[2] = {r.bodyA, r.bodyB};
    const int32_t types[2] = {a, b};
    for (int k = 0; k < 2; ++k) {
        const RigidBody* otherBody = bodies[1 - k];
        // The code describes the other body in the contact. Two traffic cars touching therefore
        // produce two events, each naming the other side.
        const int32_t code = ObstacleCodeOfBody(types[1 - k], otherBody);
        if (types[k] == kBodyTrafficCar) {
            if (const TrafficHitRecord* t = TrafficHit(bodies[k]))
                gTrafficContactHooks.reportEvent(t->trafficIndex, 5, sAbs, code);
        } else if (types[k] == kBodyTrailer) {
            const Haenger* h = AsTrailer(bodies[k]);
            const BodyJoint* j = h ? h->hitchJoint : nullptr;
            // A trailer touching the car that tows it is not reported, or every jolt at the hitch
            // would count as a collision.
            if (!j || !j->enabled || !j->bodyA || j->bodyA->bodyType != kBodyTrafficCar || j->bodyA == otherBody) continue;
            if (const TrafficHitRecord* t = TrafficHit(j->bodyA))
                gTrafficContactHooks.reportEvent(t->trafficIndex, 4, sAbs, code);
        }
    }
}

void ReactToContact(ContactReport* report) {
    if (!report) return;
    ContactReport& r = *report;
    const int32_t ta = BodyType(r.bodyA), tb = BodyType(r.bodyB);
    CarPhysic* a = AsCar(r.bodyA);
    CarPhysic* b = AsCar(r.bodyB);
    const bool bWorld = tb == kBodyStaticWorld;
    const float strength = std::fabs(Strength(r));
    if (a) TouchTimers(*a, bWorld, strength);
    if (b) TouchTimers(*b, false, strength);
    // Comes before the early returns below, so the traffic hears even of touches that have no
    // further effect.
    if (ta == kBodyTrafficCar || tb == kBodyTrafficCar || ta == kBodyTrailer || tb == kBodyTrailer) NotifyTraffic(r, ta, tb);

    // Two traffic cars count only while one of them is still reeling from a hit.
    if (ta == kBodyTrafficCar && tb == kBodyTrafficCar) {
        const TrafficHitRecord* ha = TrafficHit(r.bodyA);
        const TrafficHitRecord* hb = TrafficHit(r.bodyB);
        if (!((ha && ha->hitTimer > 0.0f) || (hb && hb->hitTimer > 0.0f))) return;
    }
    // Has to run before the gates are tested: a player's touch sets the gate value to 1, and
    // CountContactTime then lets the contact through. The other way round, a closed gate would
    // swallow that very touch.
    if (a && b) CarCarGates(*a, *b, r);
    if (a && !CountContactTime(*a, r)) return;
    if (b && !CountContactTime(*b, r)) return;

    // Damage comes before the reactions because some of them flip the report in place, which would
    // swap the signs of the two sides.
    ApplyImpactDamage(&r);
    // Loose bodies are handled ahead of all other pairs, so a car hitting a pylon gets the pylon's
    // reaction and none of the car reactions below.
    if (ta == kBodyLoose) {
        OnPylonContact(&r, r.bodyA, r.bodyB);
    } else if (tb == kBodyLoose) {
        // The flip is done on a copy, which leaves the caller's report as it came.
        ContactReport flipped = r;
        FlipContactReport(&flipped);
        OnPylonContact(&flipped, r.bodyB, r.bodyA);
    } else if (a && bWorld) {
        OnCarWorldContact(&r, a);
    } else if (a && tb == kBodyTrafficCar) {
        OnCarTrafficContact(&r, r.bodyB, a);
    } else if (ta == kBodyTrafficCar && b) {
        FlipContactReport(&r);
        OnCarTrafficContact(&r, r.bodyA, b);
    } else if (ta == kBodyTrafficCar && tb == kBodyTrafficCar) {
        OnTrafficTrafficContact(&r, r.bodyA, r.bodyB);
    } else if (a && b) {
        OnCarCarContact(&r, b, a);
        if (gCarContactScore) gCarContactScore(a, b, strength, r.impulse, -r.impulse);
    } else if (a && tb == kBodyTrailer) {
        OnCarTrailerContact(a, r.bodyB, &r);
    } else if (ta == kBodyTrailer && b) {
        FlipContactReport(&r);
        OnCarTrailerContact(b, r.bodyA, &r);
    }
}

bool IsComputerCarBody(const RigidBody* body) {
    const CarPhysic* car = AsCar(body);
    return car && (car->carFlags & kCarFlagOutOfPlay);
}

// Every body that swims keeps the water level under it with its owner.
void RaiseBodyWaterLevel(RigidBody* body, float level) {
    // The level is only ever raised here, so of several reports the highest wins whatever their
    // order.
    if (CarPhysic* car = AsCar(body)) car->waterHeight = std::max(car->waterHeight, level);
    else if (Haenger* trailer = AsTrailer(body)) trailer->waterLevel = std::max(trailer->waterLevel, level);
    else if (SinglePylon* pylon = AsPylon(body)) pylon->waterLevel = std::max(pylon->waterLevel, level);
    else if (body && body->bodyType == kBodyTrafficCar && gTrafficContactHooks.raiseWaterLevel)
        gTrafficContactHooks.raiseWaterLevel(body, level);
}

struct SetCarContactHooks {
    SetCarContactHooks() {
        // The constructor runs during static initialisation, so the hooks are set without any call
        // from the game.
        gCarContactHooks.react = ReactToContact;
        gCarContactHooks.isComputerCar = IsComputerCarBody;
        gCarContactHooks.raiseWaterLevel = RaiseBodyWaterLevel;
    }
} gSetCarContactHooks;

}  // namespace
