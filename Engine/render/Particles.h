// The particle system: one fixed pool of smoke, dust, fire and water particles that the cars'
// wheels and wrecks, debris, burning objects, water splashes and the scene's emitters share. The
// pool is moved once per simulation step and drawn in every view pass as camera-facing quads, with
// the queued light glows (LightGlows.h) in the same vertex batch.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

constexpr int32_t kMaxParticles = 2048;
constexpr int32_t kMaxParticleEmitters = 2048;

// Particle kinds: how a particle moves and which atlas cell and material it is drawn with.
enum ParticleKind : int16_t {
    kParticleFree = 0,
    kParticleSmoke = 1,     // decelerating: wheel smoke, dark smoke, dust
    kParticleBallistic = 2, // under gravity
    kParticleBurst = 3,     // fast-braking white burst
    kParticleFire = 4,      // rising
    kParticleSplash = 5,    // water, decelerating
    kParticleSpray = 6,     // water, under gravity
    kParticleEmitted = 7,   // the scene emitters' kind: decelerating, drifting up
};

struct Particle {
    int16_t kind;
    Vec3 position;
    Vec3 startPosition;
    Vec3 direction;
    float speed;        // ten times the length of the spawn velocity
    float startSize;    // half side of the drawn square at age 0
    float lifetime;
    float age;
    float growth;
    float baseAngle;
    float angle;        // [0, 2 pi)
    float spin;         // rad/s
    float spawnTime;    // gGameTime at spawn
    float viewDistance; // of the view being drawn
    uint32_t colour;    // 0x00RRGGBB
};

extern Particle gParticles[kMaxParticles];
extern int32_t gNumParticles;
extern int32_t gParticlesDrawnThisFrame;
// Gravity of the particles and sparks (the physics world's value, set at every race load).
extern float gEffectsGravity;

// Positions are in file units; velocities per second in file units divided by ten. A full pool (or
// a full share of it for split-screen views) refuses the spawn silently.
void SpawnParticle(float x, float y, float z, float vx, float vy, float vz, float startSize, float growth,
                   float lifetime, uint32_t colour, int16_t kind);
// Each spawn is handed here after its record is filled (the replay recorder sets it).
extern void (*gRecordReplayParticle)(const Particle& particle);

// What an emitter part of the scene says: its size factor, firing interval, lifetime, colour, and
// spawn direction and position in its owner's frame.
struct EmitterPart {
    float sizeFactor;
    float interval;
    float lifetime;
    uint32_t colour;
    Vec3 direction;
    Vec3 position;
};
struct ParticleEmitter {
    int32_t source;  // 0 lamp objects, 1 placements, 2 track objects, 3 dynamic objects, 4 sni scenery,
                     // 5 cars, 6 traffic, 7 trailers, 8 trains, 9 rail objects
    int32_t owner;   // index in the source's table
    float nextFire;  // on the gGameTime clock
    EmitterPart part;
};
extern ParticleEmitter gParticleEmitters[kMaxParticleEmitters];
extern int32_t gNumParticleEmitters;
// The pose of an emitter's owner: its rotation (column form), position and uniform scale; false
// while the owner does not fire (kicked loose, inactive, throttle low). Set by the layer that owns
// the scene; without it only the lamp objects' emitters (source 0) fire.
using EmitterOwnerPoseFn = bool (*)(int32_t source, int32_t owner, Mat3& rotation, Vec3& position, float& scale);
extern EmitterOwnerPoseFn gEmitterOwnerPose;
// Appends one emitter (false once the table is full); CollectSceneEmitters fills the table with it.
bool AddParticleEmitter(int32_t source, int32_t owner, const EmitterPart& part);
// Draws every emitter's first fire time; after the table is filled.
void ArmParticleEmitters();

// Fires due emitters, then moves and ages the live particles by the frame time and frees those
// whose lifetime ended; once per simulation step. While the device shows no frames the particles
// only age: MoveStaleParticles (RenderParticles calls it) moves them to their age before a read.
void UpdateParticles();
void MoveStaleParticles();
// Draws the live particles within range of gCurrentCamera, farthest first, then the queued glows.
void RenderParticles(float range);

// The current view-projection (gViewMatrix then gProjectionMatrix) as four shader constant rows.
void ViewProjectionRows(float rows[16]);
// Vertex constants 6-8 (view rows) and 12-15 (projection rows) of the ground-hugging strips.
namespace Gfx { class Device; }
void UploadViewAndProjection(Gfx::Device& device);

// The motion of one particle at its age (the closed forms of the kinds); updates position and angle.
void MoveParticle(Particle& p);
