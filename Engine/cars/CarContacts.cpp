// The car records' reactions to the physics world's contacts: touch timers and contact gates, dents and
// crash damage of cars and trailers, and the crash sounds. The contact callback of the physics world
// (physics/contacts/ContactHandlers.h) reaches them through the hooks set here at program start; every
// program that links the engine links this file (Engine/CMakeLists.txt names mirvalo_cars_hand_offs).
#include "cars/CarContacts.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/damage/CarImpact.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "core/RaceInfo.h"
#include "sound/RaceSoundBank.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

extern "C" void mirvalo_cars_hand_offs() {}

namespace {

constexpr float kCrashRange = 30.0f;
constexpr float kHardCrash = 12.0f;
constexpr float kAudibleCrash = 0.6f;
constexpr float kFastCar = 7.0f;
constexpr float kHardHitSq = 49.0f;
constexpr int32_t kCarFlagTouchedCar = 0x4000;

// The car body of a body of the car type: only the bodies of the race's car records count (tools and
// tests register plain bodies of that type too).
CarPhysic* AsCar(const RigidBody* body) {
    if (!body || body->bodyType != kBodyCar) return nullptr;
    for (AutoStruct& car : gCars)
        if (static_cast<const RigidBody*>(&car.body) == body) return &car.body;
    return nullptr;
}

bool IsComputer(const CarPhysic& c) { return (c.carFlags & kCarFlagOutOfPlay) != 0; }

int32_t CarIndex(const CarPhysic& c) { return CarIndexOf(c.owner); }

// Impact strength: positive for a blow that pushed the bodies apart.
float Strength(const ContactReport& r) { return -Dot(r.normal, r.velocityChange); }

// The next draw of the shared generator picks one of three crash samples.
int32_t CrashSample(float strength) {
    const int32_t k = static_cast<int32_t>((NextRandom() >> 4) % 3);
    return gRaceSoundSamples.crashCar[strength < kHardCrash ? 0 : 1][k];
}

// The common crash recipe: a positioned one-shot at the report's point.
// (Only while at least two voices are free.)
void PlayCrash(int32_t sample, const ContactReport& r, int32_t listenerCar, float volume) {
    if (sample < 0) return;
    const int32_t v = SoundSys::PlaySampleKeepOneFree(sample, 0, 2);
    if (v < 0) return;
    if (gRaceInfo.SplitScreen && listenerCar >= 0) SoundSys::SetVoiceListener(v, listenerCar + 1);
    if (gSoundEnabled) SoundSys::SetVoicePosition(v, r.point.x, r.point.y, r.point.z);
    SoundSys::SetVoiceVolume(v, volume);
    SoundSys::SetVoiceRange(v, kCrashRange);
    SoundSys::SetVoicePitch(v, 0.9f + 0.002f * static_cast<float>(SoundSys::NextEffectRandom() % 100));
}

void TouchTimers(CarPhysic& car, bool world) {
    CarDriving& d = car.drive;
    if (world) d.sinceWorldContact = 0.0f;
    else d.sinceBodyContact = 0.0f;
    d.touched = 1;
}

// Front, rear and total contact time; false when the car's contact gate ends the callback.
bool CountContactTime(CarPhysic& car, const ContactReport& r) {
    CarDriving& d = car.drive;
    const float ahead = Dot(r.point - car.position, Mat3Row(car.rotation, 2));
    if (ahead > 0.0f) d.frontContactTime += 2.0f * gFrameTime;
    else d.rearContactTime += 2.0f * gFrameTime;
    d.totalContactTime += 2.0f * gFrameTime;
    if (d.contactGate) {
        if (!(d.gateValue > 0.0f)) return false;
        d.gateValue = 1.0f;
    }
    return true;
}

void CarCarGates(CarPhysic& a, CarPhysic& b, const ContactReport& r) {
    auto gate = [](CarPhysic& x, const CarPhysic& partner) {
        if (!IsComputer(partner) && x.drive.contactGate) x.drive.gateValue = 1.0f;
    };
    gate(a, b);
    gate(b, a);
    if (LengthSq(r.velocityChange) > kHardHitSq) a.drive.hardHit = b.drive.hardHit = 1.0f;
    auto hit = [](CarPhysic& x, const CarPhysic& partner) {
        if (IsComputer(partner)) return;
        x.drive.sinceCarHit = 0.0f;
        if (!(x.owner && x.owner->carState)) x.drive.recentlyHit = 1.0f;
    };
    hit(a, b);
    hit(b, a);
}

Haenger* AsTrailer(const RigidBody* body) {
    if (!body || body->bodyType != kBodyTrailer) return nullptr;
    for (Haenger& t : gTrailers)
        if (t.inUse && &t.body == body) return &t;
    return nullptr;
}

// One body's side of the hit: sign +1 for A, -1 for B (which received the negative impulse).
CrashImpact ImpactOf(const ContactReport& r, const RigidBody& body, float mass, float sign, float factor) {
    CrashImpact c;
    c.offset = r.point * 10.0f - body.position * 10.0f;
    c.normal = r.normal;
    c.slidingVelocity = r.relativeVelocity - r.normal * Dot(r.normal, r.relativeVelocity);
    c.velocityChange = mass > 0.0f ? r.impulse * (sign * 10.0f / mass) * factor : Vec3{};
    return c;
}

void ImpactOnBody(const ContactReport& r, RigidBody* body, float sign, float factor) {
    if (CarPhysic* car = AsCar(body)) {
        if (!car->owner || (car->carFlags & (kCarFlagFinished | kCarFlagHeld))) return;
        ApplyCarImpact(ImpactOf(r, *body, car->mass, sign, factor), *car->owner);
    } else if (Haenger* trailer = AsTrailer(body)) {
        if (trailer->noDeformTime > 0.0f) return;
        DeformOnImpact(ImpactOf(r, *body, body->mass, sign, 1.0f), trailer->deform);
    } else if (body && body->bodyType == kBodyTrafficCar && gTrafficCarImpactHook) {
        gTrafficCarImpactHook(body, r, sign);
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
        if (IsComputer(*a) && !IsComputer(*b)) fa = gRaceInfo.DestroyDamageFactor;
        if (!IsComputer(*a) && IsComputer(*b)) fb = gRaceInfo.DestroyDamageFactor;
    }
    ImpactOnBody(r, r.bodyA, 1.0f, fa);
    ImpactOnBody(r, r.bodyB, -1.0f, fb);
}

void OnCarWorldContact(ContactReport* r, CarPhysic* car) {
    const float s = Strength(*r);
    if (car->speed > kFastCar) {
        if (s > 1.0f) car->drive.worldImpact += s;
        else return;
    }
    if (!(s > 1.0f)) return;
    const int32_t sample = gRaceSoundSamples.crashWorld[s < 16.0f ? 0 : 1];
    const float x = std::sqrt(std::min((s - 0.5f) / 30.0f, 1.0f));
    PlayCrash(sample, *r, CarIndex(*car), gSoundVolumes[kVolumeEffects] * gSampleVolumes.kollAutoLandschaft * x);
}

void (*gCarCarContactHook)(int32_t, int32_t, float) = nullptr;
void (*gCarContactScore)(CarPhysic*, CarPhysic*, float, Vec3, Vec3) = nullptr;

void OnCarCarContact(ContactReport* r, CarPhysic* second, CarPhysic* first) {
    const float s = Strength(*r);
    first->carFlags |= kCarFlagTouchedCar;
    second->carFlags |= kCarFlagTouchedCar;
    if (gCarCarContactHook) gCarCarContactHook(CarIndex(*first), CarIndex(*second), s);
    if (std::fabs(s) > kAudibleCrash) {
        const int32_t sample = CrashSample(std::fabs(s));
        int32_t listener = CarIndex(*first);
        if (gRaceInfo.SplitScreen && ((NextRandom() / 7) & 1) == 0) listener = CarIndex(*second);
        PlayCrash(sample, *r, listener,
                  gSampleVolumes.kollAutoAuto * gSoundVolumes[kVolumeEffects] * std::min(std::fabs(s) / 30.0f, 0.5f));
    }
}

void OnCarTrafficContact(ContactReport* r, CarPhysic* car) {
    const float s = std::fabs(Strength(*r));
    car->carFlags |= kCarFlagTouchedCar;
    if (s > kAudibleCrash)
        PlayCrash(CrashSample(s), *r, CarIndex(*car),
                  gSampleVolumes.kollAutoAuto * gSoundVolumes[kVolumeEffects] * std::min(s / 30.0f, 0.5f));
}

namespace {

void ReactToContact(ContactReport* report) {
    if (!report) return;
    ContactReport& r = *report;
    CarPhysic* a = AsCar(r.bodyA);
    CarPhysic* b = AsCar(r.bodyB);
    const bool bWorld = !r.bodyB || r.bodyB->bodyType == kBodyStaticWorld;
    if (a) TouchTimers(*a, bWorld);
    if (b) TouchTimers(*b, false);
    if (a && b) CarCarGates(*a, *b, r);
    if (a && !CountContactTime(*a, r)) return;
    if (b && !CountContactTime(*b, r)) return;

    ApplyImpactDamage(&r);
    if (a && bWorld) {
        OnCarWorldContact(&r, a);
        if (gCarContactScore) gCarContactScore(a, nullptr, std::fabs(Strength(r)), r.impulse, Vec3{});
    } else if (a && b) {
        OnCarCarContact(&r, b, a);
        if (gCarContactScore) gCarContactScore(a, b, std::fabs(Strength(r)), r.impulse, -r.impulse);
    } else if (a && r.bodyB && r.bodyB->bodyType == kBodyTrafficCar) {
        OnCarTrafficContact(&r, a);
    } else if (b && r.bodyA && r.bodyA->bodyType == kBodyTrafficCar) {
        OnCarTrafficContact(&r, b);
    }
}

bool IsComputerCarBody(const RigidBody* body) {
    const CarPhysic* car = AsCar(body);
    return car && (car->carFlags & kCarFlagOutOfPlay);
}

void RaiseCarWaterLevel(RigidBody* body, float level) {
    if (CarPhysic* car = AsCar(body)) car->waterHeight = std::max(car->waterHeight, level);
}

struct SetCarContactHooks {
    SetCarContactHooks() {
        gCarContactHooks.react = ReactToContact;
        gCarContactHooks.isComputerCar = IsComputerCarBody;
        gCarContactHooks.raiseWaterLevel = RaiseCarWaterLevel;
    }
} gSetCarContactHooks;

}  // namespace
