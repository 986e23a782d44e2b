/*
 * Plays time-ordered step lists as explosions: a free record takes a template, its clock runs from
 * minus the delay, and each update fires the steps that have come due as particles, sounds or a
 * debris shard. InitEffectTemplates has to fill the templates first, because the records only
 * point into them. The physics world works on the blast inside the record, so a record is freed
 * only after both its steps and its blast have ended. Shards live in a list of their own, aged by
 * the same update, with time-stamped copies from which the replay rebuilds it.
 */
#include "cars/explosions/Explosions.h"
#include "cars/explosions/ThrownBodies.h"

#include <algorithm>
#include <cmath>

#include "cars/CarData.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/Settings.h"
#include "render/Particles.h"
#include "sound/SoundSys.h"
#include "world/DebrisModels.h"

ExplosionStep gSmallExplosion[1 + kSmallBurstSteps + kSmallSmokeSteps + 1];
ExplosionStep gLargeExplosion[1 + kLargeBurstSteps + kLargeSmokeSteps + 1];
ExplosionStep gWreckExplosion[1 + kWreckFountainSteps + kWreckRingSteps + 1];
Explosion gExplosions[kMaxExplosions];
int32_t gNumExplosions = 0;
DebrisInstance gDebrisInstances[kMaxDebrisInstances];
int32_t gNumDebrisInstances = 0;
DebrisInstance gDebrisHistory[kMaxDebrisHistory];
int32_t gNumDebrisHistory = 0;
int32_t gExplosionSamples[kExplosionSampleCount] = {-1, -1, -1, -1};

namespace {

// (x, y, z) scaled to length s; a zero vector stays zero.
Vec3 Along(float s, Vec3 d) {
    const float l = Length(d);
    return l > 0.0f ? d * (s / l) : Vec3{0, 0, 0};
}

ExplosionStep Opening(int32_t kind, float size) { return ExplosionStep{kind, {}, {}, size, 0.0f, 0.0f}; }
// The firing loop stops on the kind; the huge time merely keeps the list in ascending order.
ExplosionStep End() { return ExplosionStep{kStepEnd, {}, {}, 0.0f, 1e30f, 0.0f}; }

// Burst or smoke steps: six draws each (direction x, y, z, speed, size, life).
void FillSteps(ExplosionStep* out, int32_t count, int32_t kind, float speed, float denomBase, float denomSlope,
               float upScale, float sizeBase, float sizeRange, float timeBase, float timeStep, float lifeBase,
               float lifeRange) {
    for (int32_t k = 0; k < count; ++k) {
        // Separate declarators draw in a fixed order; calls placed inside one expression could be
        // evaluated in any order and change the templates.
        const float r1 = RandomFloat(), r2 = RandomFloat(), r3 = RandomFloat(), r4 = RandomFloat(), r5 = RandomFloat(),
                    r6 = RandomFloat();
        ExplosionStep& s = out[k];
        s.kind = kind;
        // Along normalises the direction, so upScale only tilts it and the speed comes from r4
        // alone: 2 / (1 + 0.6 * r4) runs from 2 down to 1.25 for the small burst.
        s.velocity = Along(speed / (denomBase + denomSlope * r4), {2 * r1 - 1, upScale * r2, 2 * r3 - 1});
        s.offset = s.velocity * 0.5f;
        s.size = sizeBase + sizeRange * r5;
        // Times must not fall along the list, as UpdateExplosions stops at the first step that is
        // not yet due.
        s.time = timeBase + timeStep * static_cast<float>(k);
        s.life = lifeBase + lifeRange * r6;
    }
}

void BuildWreck() {
    ExplosionStep* out = gWreckExplosion;
    *out++ = Opening(kStepBigBang, 8.0f);
    const float n = static_cast<float>(kWreckFountainSteps);
    // The lifetime below divides by gravity, so a world without a positive value gets 12 instead.
    const float gravity = gPhysicsGravity > 0.0f ? gPhysicsGravity : 12.0f;
    for (int32_t i = 0; i < kWreckFountainSteps; ++i) {
        const float r1 = RandomFloat(), r2 = RandomFloat(), r3 = RandomFloat(), r4 = RandomFloat(), r5 = RandomFloat();
        const float f = static_cast<float>(i) / n;
        float x = 2 * r1 - 1, z = 2 * r2 - 1;
        float h = std::sqrt(x * x + z * z);
        // Draws from the corners of the square are pulled onto the unit circle, which limits h to
        // 1.
        if (h > 1.0f) {
            x /= h;
            z /= h;
            h = 1.0f;
        }
        const float up = 4.0f - 3.5f * f;
        // The sideways to upward ratio comes out as sqrt(h) / 4 whatever up is, so the fountain
        // leans at most 1 in 4, at the rim. The test avoids dividing by zero at the centre.
        const float across = h > 0.0f ? up / (4.0f * std::sqrt(h)) : 0.0f;
        ExplosionStep& s = *out++;
        s.kind = kStepFountain;
        s.velocity = Along(1.0f / ((0.5f + f) * (1.0f + 0.6f * r3)), {x * across, up, z * across});
        s.offset = Vec3{s.velocity.x, 0.0f, s.velocity.z} * (4.0f + 12.0f * f);
        s.size = 2.0f * (r4 + 1.0f);
        // The fountain's times end just below 0.5, where the ring's begin, so the two runs join in
        // order.
        s.time = 0.5f * f;
        // A faster climb lives longer: an upward speed of 2 under gravity 12 gives 4 seconds, plus
        // 0.5 and the random part.
        s.life = r5 + 24.0f * s.velocity.y / gravity + 0.5f;
    }
    for (int32_t i = 0; i < kWreckRingSteps; ++i) {
        const float r1 = RandomFloat(), r2 = RandomFloat(), r3 = RandomFloat(), r4 = RandomFloat();
        ExplosionStep& s = *out++;
        s.kind = kStepRing;
        // Later ring steps are faster: the speed grows from 0.25 at i = 0 to about 0.99 at i = 99.
        s.velocity =
            Along(1.0f / (4.0f - 3.0f * std::sqrt(0.01f * static_cast<float>(i))), {2 * r1 - 1, 0.0f, 2 * r2 - 1});
        s.offset = s.velocity * 8.0f;
        s.size = 1.0f + 3.0f * r3;
        s.time = 0.5f + 0.005f * static_cast<float>(i);
        s.life = 5.0f + 3.0f * r4;
    }
    *out = End();
}

void HandBlast(Explosion& e) {
    // The flag makes the hand-over happen once per record; without a physics world it stays clear.
    if (e.blastHanded || !gPhysicsWorld) return;
    gPhysicsWorld->AddBlast(&e.blast);
    e.blastHanded = 1;
}

void Start(const ExplosionStep* steps, const Vec3& position, const Mat3& orientation, float scale, float delay,
           float strength, float range) {
    if (!steps) return;
    Explosion* e = nullptr;
    for (Explosion& x : gExplosions)
        if (!x.used) {
            e = &x;
            break;
        }
    if (!e) return;  // 32 explosions run: dropped
    *e = Explosion{};
    e->used = 1;
    e->step = steps;
    e->position = position;
    e->orientation = orientation;
    e->scale = scale;
    // A delay of 2 starts the clock at -2, and no step fires until it has climbed to zero.
    e->clock = -delay;
    // File units become engine units (a tenth), and the centre is set one engine unit lower: a
    // height of 50 gives 4.
    e->blast.position = Vec3{position.x * 0.1f, position.y * 0.1f - 1.0f, position.z * 0.1f};
    e->blast.secondsLeft = 0.2f;
    e->blast.strength = strength;
    e->blast.radius = range;
    ++gNumExplosions;
    // UpdateExplosions hands over the blast when the clock crosses from below zero; a clock that
    // starts at zero never makes that crossing, so it is done here.
    if (delay == 0.0f) HandBlast(*e);
}

void Fire(Explosion& e, const ExplosionStep& s) {
    const Vec3 p = e.position + Mat3MulVec(e.orientation, s.offset) * e.scale;
    const Vec3 v = Mat3MulVec(e.orientation, s.velocity) * e.scale;
    switch (s.kind) {
        case kStepShardAndBang:
            // The shard gets no velocity and a scale of 1, so neither the explosion's scale nor
            // the step's velocity affects it; s.size is the loudness here.
            AddDebrisInstance(p, Vec3{0, 0, 0}, e.orientation, 1.0f);
            PlayExplosionSound(p, s.size, false);
            break;
        case kStepBigBang:
            PlayExplosionSound(p, s.size, true);
            break;
        default:
            // Offset, velocity and size all grow with the explosion's scale, while the lifetime
            // does not.
            SpawnExplosionParticle(p, v, s.size * e.scale, s.life, s.kind);
            break;
    }
}

}  // namespace

// The draws are 50 * 6 for the small template, 110 * 6 for the large, 398 * 5 for the fountain and
// 100 * 4 for the ring. Changing a step count shifts every later result of the shared generator.
void InitEffectTemplates() {
    ExplosionStep* small = gSmallExplosion;
    small[0] = Opening(kStepShardAndBang, 1.0f);
    FillSteps(small + 1, kSmallBurstSteps, kStepBurst, 2.0f, 1.0f, 0.6f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 2.0f, 1.0f);
    FillSteps(small + 1 + kSmallBurstSteps, kSmallSmokeSteps, kStepSmoke, 1.0f, 0.6f, 0.6f, 0.1f, 4.0f, 2.0f, 0.5f,
              0.05f, 4.0f, 2.0f);
    small[1 + kSmallBurstSteps + kSmallSmokeSteps] = End();

    ExplosionStep* large = gLargeExplosion;
    large[0] = Opening(kStepShardAndBang, 3.0f);
    FillSteps(large + 1, kLargeBurstSteps, kStepBurst, 5.0f, 1.0f, 0.6f, 1.5f, 1.5f, 2.0f, 0.0f, 0.0f, 2.5f, 1.0f);
    FillSteps(large + 1 + kLargeBurstSteps, kLargeSmokeSteps, kStepSmoke, 1.0f, 0.24f, 0.24f, 0.1f, 6.0f, 4.0f, 0.5f,
              0.015f, 5.0f, 3.0f);
    large[1 + kLargeBurstSteps + kLargeSmokeSteps] = End();

    BuildWreck();

    // Blasts still held by the physics world belong to its previous life (the world is rebuilt with
    // the scenario); the records are simply cleared.
    for (Explosion& e : gExplosions) e = Explosion{};
    gNumExplosions = 0;
    ClearThrownBodies();
    gNumDebrisInstances = 0;
    gNumDebrisHistory = 0;
}

void AddExplosion(const ExplosionStep* steps, const Vec3& position, const Mat3& orientation, float delay, float scale) {
    Start(steps, position, orientation, scale, delay, gShockWave.strength, gShockWave.range);
}

// Doubles the shock wave's strength and widens its range by half. Scale comes before delay here
// but after it in AddExplosion, and the compiler cannot catch a swap of two floats.
void AddBigExplosion(const ExplosionStep* steps, const Vec3& position, const Mat3& orientation, float scale,
                     float delay) {
    Start(steps, position, orientation, scale, delay, gShockWave.strength * 2.0f, gShockWave.range * 1.5f);
}

void UpdateExplosions() {
    const float dt = gFrameTime;
    if (!(dt > 0.0f)) return;
    for (Explosion& e : gExplosions) {
        if (!e.used) continue;
        const float before = e.clock;
        e.clock += dt;
        if (before < 0.0f && e.clock >= 0.0f) HandBlast(e);
        if (e.clock < 0.0f) continue;
        // Fires everything due, so a long frame catches up; the first update past zero fires the
        // opening and all burst steps at time 0 together.
        while (e.step->kind != kStepEnd && e.clock >= e.step->time) {
            Fire(e, *e.step);
            ++e.step;
        }
        // Done once the template has run out and the world has counted the blast down (a world that
        // never took the blast keeps the record until the next load, as the world is missing).
        if (e.step->kind == kStepEnd && e.blastHanded && e.blast.secondsLeft <= 0.0f) {
            e.used = 0;
            --gNumExplosions;
        }
    }
    // Compacts in place, keeping the order. A shard added by a step fired above is already aged by
    // this frame's dt.
    int32_t kept = 0;
    for (int32_t i = 0; i < gNumDebrisInstances; ++i) {
        DebrisInstance d = gDebrisInstances[i];
        d.ageOrTime += dt;
        if (d.ageOrTime < kDebrisLife) gDebrisInstances[kept++] = d;
    }
    gNumDebrisInstances = kept;
}

void AddDebrisInstance(const Vec3& position, const Vec3& velocity, const Mat3& rotation, float scale) {
    // A shard refused here does not enter the history either, whereas a full history still lets
    // the live shard through.
    if (gNumDebrisInstances >= kMaxDebrisInstances) return;
    DebrisInstance d{0, position, velocity, rotation, scale, 0.0f};
    gDebrisInstances[gNumDebrisInstances++] = d;
    if (gNumDebrisHistory < kMaxDebrisHistory) {
        d.ageOrTime = gGameTime;
        gDebrisHistory[gNumDebrisHistory++] = d;
    }
}

void DrawDebrisInstances() {
    for (int32_t i = 0; i < gNumDebrisInstances; ++i) {
        const DebrisInstance& d = gDebrisInstances[i];
        const float age = d.ageOrTime;
        const Vec3 p = d.position + d.velocity * age;
        // Opaque for two seconds, then fading: age 2.5 gives 0.5. The two branches meet at 1 only
        // because kDebrisLife is 3.
        const float fade = age <= 2.0f ? 1.0f : kDebrisLife - age;
        DrawPartModel(d.part, d.rotation, p.x, p.y, p.z, d.scale, age, fade);
    }
}

// Keeps shards whose life reaches the given time: for 10, one created at 7 stays and one created
// at 6.9 goes.
void TrimDebrisHistory(float time) {
    int32_t kept = 0;
    for (int32_t i = 0; i < gNumDebrisHistory; ++i)
        if (gDebrisHistory[i].ageOrTime + kDebrisLife >= time) gDebrisHistory[kept++] = gDebrisHistory[i];
    gNumDebrisHistory = kept;
}

void ReplayDebrisInstances() {
    gNumDebrisInstances = 0;
    for (int32_t i = 0; i < gNumDebrisHistory && gNumDebrisInstances < kMaxDebrisInstances; ++i) {
        // Computed afresh from the creation time, so replay time may jump either way; a negative
        // age means the shard does not exist yet.
        const float age = gReplayTime - gDebrisHistory[i].ageOrTime;
        if (age < 0.0f || age >= kDebrisLife) continue;
        DebrisInstance d = gDebrisHistory[i];
        d.ageOrTime = age;
        gDebrisInstances[gNumDebrisInstances++] = d;
    }
}

void PlayExplosionSound(const Vec3& position, float volume, bool big) {
    // The unsigned cast keeps the remainder in 0 to 2, never negative. The draw comes before the
    // sample and voice checks, so the generator advances the same when no sound plays.
    const int32_t which = big ? 3 : static_cast<int32_t>((static_cast<uint32_t>(NextRandom()) >> 4) % 3u);
    const int32_t sample = gExplosionSamples[which];
    if (sample < 0) return;
    // Keeps one voice free: the bang plays only while at least two are.
    const int32_t voice = SoundSys::PlaySampleKeepOneFree(sample, 0, 2);
    if (voice < 0) return;
    SoundSys::SetVoicePosition(voice, position.x * 0.1f, position.y * 0.1f, position.z * 0.1f);
    SoundSys::SetVoiceVolume(voice, gSampleVolumes.explosion * gSoundVolumes[kVolumeEffects] * volume);
    SoundSys::SetVoiceRange(voice, 30.0f);
}

void SpawnExplosionParticle(const Vec3& position, const Vec3& velocity, float size, float life, int32_t kind) {
    uint32_t colour = 0xFFFFFF;
    int16_t type = kParticleBurst;
    float first = size, second = 1.0f;
    switch (kind) {
        case kStepBurst:
            break;
        case kStepSmoke:
            colour = 0x101010;
            type = kParticleSmoke;
            break;
        case kStepFountain:
            colour = 0xE0F0FF;
            type = kParticleSpray;
            break;
        case kStepRing:
            colour = 0xE0F0FF;
            type = kParticleSplash;
            // A ring of size 4 passes 1 and 7, where the other kinds pass their full size and 1.
            first = size * 0.25f;
            second = 7.0f;
            break;
        default:
            return;
    }
    SpawnParticle(position.x, position.y, position.z, velocity.x, velocity.y, velocity.z, first, second, life, colour,
                  type);
}
