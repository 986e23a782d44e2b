/*
 * Simulates one pool of particles and draws it as blended quads. Each particle keeps its spawn
 * state and an age; UpdateParticles fires due emitters, advances the ages and frees expired slots,
 * and MoveParticle derives the position from spawn state and age. RenderParticles then culls,
 * sorts and writes the survivors to gParticleStream, with the glow quads right behind them. A slot
 * is free when its kind is kParticleFree, and gNumParticles must equal the number of other slots,
 * because the scans stop after seeing that many.
 */
#include "render/Particles.h"

#include <algorithm>
#include <cmath>

#include "core/Random.h"
#include "core/GameLoop.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/LightGlows.h"
#include "render/ParticleVertex.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"

Particle gParticles[kMaxParticles];
int32_t gNumParticles = 0;
int32_t gParticlesDrawnThisFrame = 0;
float gEffectsGravity = 12.0f;
void (*gRecordReplayParticle)(const Particle& particle) = nullptr;
ParticleEmitter gParticleEmitters[kMaxParticleEmitters];
int32_t gNumParticleEmitters = 0;
EmitterOwnerPoseFn gEmitterOwnerPose = nullptr;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kLimit = 15.0f;
constexpr int32_t kParticleVs = 33, kParticlePs = 36, kGlowVs = 34, kGlowPs = 35, kParticleDecl = 22;
// Capacity counted in vertices, so that it compares directly with the stream's base and pending
// counts.
constexpr int32_t kStreamVertices = static_cast<int32_t>(kParticleStreamBytes / kParticleVertexSize);

// The particles a step aged without moving (no device shows frames): MoveStaleParticles moves them
// before anything reads their positions. A slot that spawns again starts fresh.
bool gParticleStale[kMaxParticles] = {};
bool gAnyParticleStale = false;

struct KindLook {
    uint32_t material;
    float u0, u1, v0, v1;
};
// Material colour (red: how much the particle hides what lies behind it, green: self-illumination)
// and atlas cell of each kind.
const KindLook kKindLooks[8] = {
    {0xFF0000u, 0.0f, 0.125f, 0.0f, 0.25f}, {0xFF0000u, 0.0f, 0.125f, 0.0f, 0.25f},
    {0xFF0000u, 0.0f, 0.125f, 0.0f, 0.25f}, {0x00FF00u, 0.5f, 1.0f, 0.0f, 1.0f},
    {0x00FF00u, 0.0f, 0.25f, 0.5f, 1.0f},   {0xF0FF00u, 0.0f, 0.125f, 0.0f, 0.25f},
    {0xF0FF00u, 0.0f, 0.125f, 0.0f, 0.25f}, {0xFF0000u, 0.0f, 0.125f, 0.0f, 0.25f},
};

// Pairs of a negated fixed-point distance and a pool slot; rebuilt by each pass that gets as far
// as culling.
SortPairInt gParticleDrawList[kMaxParticles];

// The factor is about 2^-24, so an r from 0 to 2^24 maps to about 0 to 1: 8388608 gives about 0.5.
float Unit24(int32_t r) { return static_cast<float>(r) * 5.9604652e-08f; }

// An equal share of the pool per view: two views give 2048 / 2 = 1024. The max keeps a view count
// of zero from dividing by zero.
int32_t SpawnLimit() { return kMaxParticles / std::max(1, gViewCount); }

// Shifts one 8-bit channel by -8 to 7 and returns it in its place, ready to be ORed with the
// others. The clamp keeps a result from spilling into the next channel: 252 + 7 becomes 255, not
// 259.
uint32_t JitterChannel(uint32_t colour, int32_t shift) {
    const int32_t c = static_cast<int32_t>((colour >> shift) & 0xFF) + ((NextRandom() & 15) - 8);
    return static_cast<uint32_t>(std::clamp(c, 0, 255)) << shift;
}

void FireEmitter(ParticleEmitter& e) {
    e.nextFire = gGameTime + (0.85f + 0.3f * Unit24(NextRandom())) * e.part.interval;
    Mat3 R = Mat3Identity();
    Vec3 at{0, 0, 0};
    float s = 1.0f;
    Vec3 P = e.part.position, D = e.part.direction;
    if (e.source != 0) {
        if (!gEmitterOwnerPose || !gEmitterOwnerPose(e.source, e.owner, R, at, s)) return;
        // The offset is scaled before it is rotated and moved into place. The direction is only
        // rotated here; the scale enters with the velocity below.
        P = at + Mat3MulVec(R, e.part.position * s);
        D = Mat3MulVec(R, e.part.direction);
    }
    Vec3 pos;
    pos.x = P.x + s * 0.1f * (Unit24(NextRandom()) - 0.5f);
    pos.y = P.y + s * 0.1f * (Unit24(NextRandom()) - 0.5f);
    pos.z = P.z + s * 0.1f * (Unit24(NextRandom()) - 0.5f);
    Vec3 v;
    // SpawnParticle multiplies the speed by ten, so a unit direction at scale 1 travels at about 5
    // file units per second.
    v.x = 0.5f * s * (D.x + 0.1f * (Unit24(NextRandom()) - 0.5f));
    v.y = 0.5f * s * (D.y + 0.1f * (Unit24(NextRandom()) - 0.5f));
    v.z = 0.5f * s * (D.z + 0.1f * (Unit24(NextRandom()) - 0.5f));
    const float size = (0.85f + 0.3f * Unit24(NextRandom())) * e.part.sizeFactor * s;
    // Separate statements fix the order of the random draws; within a single OR expression the
    // order would be unspecified.
    uint32_t colour = JitterChannel(e.part.colour, 16);
    colour |= JitterChannel(e.part.colour, 8);
    colour |= JitterChannel(e.part.colour, 0);
    const float life = (0.85f + 0.3f * Unit24(NextRandom())) * e.part.lifetime;
    // Growth 7 makes the square reach 1 + 7 = 8 times its start size at the end of its life.
    SpawnParticle(pos.x, pos.y, pos.z, v.x, v.y, v.z, size, 7.0f, life, colour, kParticleEmitted);
}

}  // namespace

// Multiplies view by projection for row vectors, then transposes the product so that a shader can
// take one dot product per constant row.
void ViewProjectionRows(float rows[16]) {
    float vp[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += gViewMatrix[r * 4 + k] * gProjectionMatrix[k * 4 + c];
            vp[r * 4 + c] = s;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rows[r * 4 + c] = vp[c * 4 + r];
}

// Both matrices are transposed as in ViewProjectionRows. The view's fourth row is left out: for an
// affine view matrix it is just 0, 0, 0, 1.
void UploadViewAndProjection(Gfx::Device& d) {
    float view[12], proj[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (r < 3) view[r * 4 + c] = gViewMatrix[c * 4 + r];
            proj[r * 4 + c] = gProjectionMatrix[c * 4 + r];
        }
    d.SetVertexShaderConstantF(6, view, 3);
    d.SetVertexShaderConstantF(12, proj, 4);
}

void SpawnParticle(float x, float y, float z, float vx, float vy, float vz, float startSize, float growth,
                   float lifetime, uint32_t colour, int16_t kind) {
    const int32_t limit = SpawnLimit();
    if (gNumParticles >= limit || kind <= kParticleFree || kind > kParticleEmitted) return;
    int32_t slot = -1;
    // The search covers only this view share of the pool. While gNumParticles is accurate and
    // below the limit, a free slot must exist here; the check after the loop covers a count that
    // is out of step.
    for (int32_t i = 0; i < limit; ++i)
        if (gParticles[i].kind == kParticleFree) {
            slot = i;
            break;
        }
    if (slot < 0) return;
    ++gNumParticles;
    gParticleStale[slot] = false;
    Particle& p = gParticles[slot];
    lifetime = std::min(lifetime, kLimit);
    growth = std::min(growth, kLimit);
    // Emitted particles may start larger than the cap; MoveParticle makes large ones drift faster.
    if (kind != kParticleEmitted) startSize = std::min(startSize, kLimit);
    p.kind = kind;
    p.position = p.startPosition = Vec3{x, y, z};
    // Splits the velocity into unit direction and speed: (0, 3, 4) gives m = 5, speed 50 and
    // direction (0, 0.6, 0.8). A zero velocity is stored as it is, which avoids dividing by zero.
    const float m = std::sqrt(vx * vx + vy * vy + vz * vz);
    p.speed = 10.0f * m;
    p.direction = m > 0.0f ? Vec3{vx / m, vy / m, vz / m} : Vec3{vx, vy, vz};
    const int32_t r1 = NextRandom(), r2 = NextRandom();
    // For a non-negative draw the remainder gives -1000 to 999, hence a start angle within one
    // turn either way. The spin stays within about 0.63 rad/s, or 3.14 for fire.
    p.baseAngle = p.angle = static_cast<float>((r1 % 2000) - 1000) * 0.0062831859f;
    p.spin = static_cast<float>((r2 % 2000) - 1000) * 0.00062831852f * (kind == kParticleFire ? 5.0f : 1.0f);
    p.startSize = startSize;
    p.growth = growth;
    p.lifetime = lifetime;
    p.age = 0.0f;
    p.spawnTime = gGameTime;
    p.viewDistance = 0.0f;
    // The top byte must be clear because RenderParticles adds the alpha into it.
    p.colour = colour & 0xFFFFFFu;
    if (gRecordReplayParticle) gRecordReplayParticle(p);
}

bool AddParticleEmitter(int32_t source, int32_t owner, const EmitterPart& part) {
    if (gNumParticleEmitters >= kMaxParticleEmitters) return false;
    gParticleEmitters[gNumParticleEmitters++] = ParticleEmitter{source, owner, 0.0f, part};
    return true;
}

// Spreads the first shots over each emitter's interval, so that emitters with equal intervals do
// not fire in step. The time is not offset by gGameTime: on a clock already past it, the emitter
// is due at the next update.
void ArmParticleEmitters() {
    for (int32_t i = 0; i < gNumParticleEmitters; ++i)
        gParticleEmitters[i].nextFire = RandomFloat() * gParticleEmitters[i].part.interval;
}

// Computes from the start position every time, so repeated calls at one age do not accumulate.
// Gravity is read at the call, so changing gEffectsGravity also shifts the ballistic, spray and
// fire particles already in flight.
void MoveParticle(Particle& p) {
    const float g = gEffectsGravity;
    const float age = p.age;
    switch (p.kind) {
        case kParticleSmoke:
        case kParticleSplash:
        case kParticleEmitted: {
            // The factors 5 and 0.2 cancel at age 0, so the particle starts at its full speed and
            // slows as speed / (1 + 5 * age). At speed 10 it has covered about 3.6 units after one
            // second instead of 10.
            p.position = p.startPosition + p.direction * (std::log(1.0f + 5.0f * age) * p.speed * 0.2f);
            if (p.kind == kParticleEmitted) {
                // The two pieces meet at age 2 with the same value 1 and slope 1, so the drift
                // changes from accelerating to steady without a jerk. By then it amounts to 10
                // units in x and 20 in y; a start size of 10 doubles that.
                float h = age < 2.0f ? 0.25f * age * age : age - 1.0f;
                if (p.startSize > 5.0f) h *= p.startSize * 0.2f;
                p.position.x += 10.0f * h;
                p.position.y += 20.0f * h;
            }
            break;
        }
        case kParticleBallistic:
        case kParticleSpray:
        case kParticleFire: {
            // The lift is multiplied by the age squared. With gravity 12, a particle falls 60
            // units below its straight path in the first second, while fire rises 30 above it.
            const float lift = p.kind == kParticleFire ? 2.5f * g : -5.0f * g;
            p.position.x = p.startPosition.x + p.direction.x * p.speed * age;
            p.position.y = p.startPosition.y + (p.direction.y * p.speed + lift * age) * age;
            p.position.z = p.startPosition.z + p.direction.z * p.speed * age;
            break;
        }
        case kParticleBurst:
            // The same curve as smoke with stronger braking: the speed falls as speed / (1 + 20 *
            // age), so speed 10 covers about 1.5 units in the first second.
            p.position = p.startPosition + p.direction * (std::log(1.0f + 20.0f * age) * p.speed * 0.05f);
            break;
        default:
            break;
    }
    const float a = p.baseAngle + p.spin * age;
    // fmod keeps the sign of its input, so a negative angle needs one more turn: -1 becomes about
    // 5.28.
    float m = std::fmod(a, kTwoPi);
    if (m < 0.0f) m += kTwoPi;
    p.angle = m;
}

// Emitters fire before the ageing loop, so a particle they spawn is already aged by one frame time
// in the same step.
void UpdateParticles() {
    for (int32_t i = 0; i < gNumParticleEmitters; ++i)
        if (!(gParticleEmitters[i].nextFire > gGameTime)) FireEmitter(gParticleEmitters[i]);

    // Positions and angles only feed the drawing: a device that shows nothing leaves them to the
    // first read (the closed forms depend on the age alone, so a late move lands on the same values).
    const bool move = !gRenderDevice || gRenderDevice->showsFrames();
    // Taken before the loop because freeing a slot lowers gNumParticles; comparing with the
    // falling count would end the scan before the last live particles were reached.
    const int32_t live = gNumParticles;
    int32_t seen = 0;
    for (int32_t i = 0; i < kMaxParticles && seen < live; ++i) {
        Particle& p = gParticles[i];
        if (p.kind == kParticleFree) continue;
        ++seen;
        p.age += gFrameTime;
        // The negated comparison also frees a particle whose age or lifetime is not a number.
        if (!(p.age < p.lifetime)) {
            p.kind = kParticleFree;
            --gNumParticles;
            continue;
        }
        if (move) {
            MoveParticle(p);
            gParticleStale[i] = false;
        } else {
            gParticleStale[i] = true;
            gAnyParticleStale = true;
        }
    }
}

void MoveStaleParticles() {
    if (!gAnyParticleStale) return;
    gAnyParticleStale = false;
    for (int32_t i = 0; i < kMaxParticles; ++i) {
        if (!gParticleStale[i]) continue;
        gParticleStale[i] = false;
        // A particle that expired after it was marked leaves its flag set, so the slot's kind has
        // to be checked too.
        if (gParticles[i].kind != kParticleFree) MoveParticle(gParticles[i]);
    }
}

// Works in stages: reserve stream space, cull into the draw list, sort, write quads, unlock, then
// draw particles and glows from one vertex range. Queued glows keep the pass going even without
// particles. Between a successful LockParticleVertices and the Unlock there must be no return, or
// the buffer would stay locked.
void RenderParticles(float range) {
    if (!AnyGlowQueued() && (gNumParticles == 0 || gParticlesDrawnThisFrame >= kMaxParticles)) return;
    if (!gCurrentCamera) return;
    MoveStaleParticles();
    // A pass needs room for every particle and glow quad it may write (the frame's particle budget
    // bounds the particles).
    const int32_t mostParticles = std::min(gNumParticles, kMaxParticles - gParticlesDrawnThisFrame);
    const int32_t passVertices = 4 * (std::max(mostParticles, 0) + kMaxGlowsPerPass);
    if (gParticleStream.base + gParticleStream.pending + passVertices > kStreamVertices) return;
    if (!LockParticleVertices()) return;
    const CameraRecord& cam = *gCurrentCamera;
    const Vec3 eye = cam.eye;
    Vec3 right = Mat3Column(cam.basis, 0);
    const Vec3 up = Mat3Column(cam.basis, 1), forward = Mat3Column(cam.basis, 2);
    if (cam.reversed) right = -right;

    int32_t count = 0, seen = 0;
    const float range2 = range * range;
    // The frame's drawn count runs on across passes, so later views get only what earlier ones
    // left of the budget.
    for (int32_t i = 0; i < kMaxParticles && seen < gNumParticles && gParticlesDrawnThisFrame < kMaxParticles; ++i) {
        Particle& p = gParticles[i];
        if (p.kind == kParticleFree) continue;
        ++seen;
        const Vec3 d = p.position - eye;
        const float d2 = LengthSq(d);
        // Drops particles behind the eye, within 20 units of it (20 squared is 400) or out of
        // range. The negated tests also reject positions that are not numbers.
        if (!(Dot(d, forward) > 0.0f) || !(d2 > 400.0f) || !(d2 < range2)) continue;
        p.viewDistance = std::sqrt(d2);
        // Negating the distance lets an ascending sort put the farthest first: 100 units gives
        // -25600 and 50 gives -12800. The factor 256 keeps fractions in the integer key, which
        // holds distances up to about 8.4 million units.
        gParticleDrawList[count++] = SortPairInt{static_cast<int32_t>(p.viewDistance * -256.0f), i};
        ++gParticlesDrawnThisFrame;
    }
    HeapSortPairs(gParticleDrawList, count);

    auto* out = reinterpret_cast<ParticleVertex*>(gParticleStream.write);
    for (int32_t k = 0; k < count; ++k) {
        const Particle& p = gParticles[gParticleDrawList[k].value];
        const float t = p.lifetime > 0.0f ? std::min(p.age / p.lifetime, 1.0f) : 1.0f;
        // The square root makes growth quick at first: start size 2 and growth 7 give 2 * (1 + 7 *
        // 0.5) = 9 after a quarter of the lifetime.
        const float size = p.startSize * (1.0f + p.growth * std::sqrt(t));
        const float dist = p.viewDistance;
        // Fades in between 20 and 30 units, starting at the culling distance so that nothing pops
        // into view. The far fade takes the last fifth of the range: 800 to 1000 for a range of
        // 1000.
        const float nearF = std::clamp((dist - 20.0f) * 0.1f, 0.0f, 1.0f);
        const float farF = range > 0.0f ? std::clamp((dist - 0.8f * range) / (0.2f * range), 0.0f, 1.0f) : 1.0f;
        // The peak is 0.66 * 255, about 168. Halfway through its life, a particle clear of both
        // fades has 0.75 of that, 126.
        const float alphaF = (1.0f - farF) * (1.0f - t * t) * 0.66f * nearF * 255.0f;
        const uint32_t alpha = static_cast<uint32_t>(std::clamp(alphaF, 0.0f, 255.0f));
        const uint32_t colour = (alpha << 24) + p.colour;
        const KindLook& look = kKindLooks[p.kind & 7];
        // Raising the centre along world y by two thirds of the size makes a growing particle
        // expand mostly upwards from its position.
        const Vec3 centre{p.position.x, p.position.y + 0.666f * size, p.position.z};
        const float c = size * std::cos(p.angle), s = size * std::sin(p.angle);
        // The corners of a square of half side size, turned by the angle. At angle 0 they run top
        // left, top right, bottom right, bottom left; the texture coordinates below must keep that
        // order for the image to turn with the quad.
        const float ab[4][2] = {{s - c, c + s}, {c + s, c - s}, {c - s, -(c + s)}, {-(c + s), s - c}};
        const float uv[4][2] = {{look.u0, look.v0}, {look.u1, look.v0}, {look.u1, look.v1}, {look.u0, look.v1}};
        for (int j = 0; j < 4; ++j) {
            const Vec3 off = right * ab[j][0] + up * ab[j][1];
            // Each corner normal points outwards and back towards the camera, so the normal varies
            // across the flat quad as on a rounded body. The size test avoids dividing by zero.
            Vec3 n = (size > 0.0f ? off * (1.0f / size) : off) - forward * 0.75f;
            const float nl = Length(n);
            if (nl > 0.0f) n *= 1.0f / nl;
            const Vec3 v = centre + off;
            out[4 * k + j] = ParticleVertex{v.x, v.y, v.z, colour, look.material, uv[j][0], uv[j][1], n.x, n.y, n.z};
        }
    }
    // The glows start right after the particles' vertices, which is why their draw call uses first
    // + 4 * count as its base vertex.
    const int32_t glows = WriteGlowQuads(out + 4 * count, kMaxGlowsPerPass);
    ReleaseFrameGlows();
    gParticleStream.current->Unlock(static_cast<uint32_t>(gParticleStream.base) * kParticleVertexSize,
                                    static_cast<uint32_t>(4 * (count + glows)) * kParticleVertexSize);
    const int32_t first = gParticleStream.base;
    gParticleStream.pending = 4 * (count + glows);
    if (gParticleStream.pending == 0) {
        gParticleStream.pending = 1;
        return;
    }

    Gfx::Device* dev = gRenderDevice;
    if (!dev) return;
    Gfx::Device& d = *dev;
    float rows[16];
    ViewProjectionRows(rows);
    d.SetVertexShaderConstantF(16, rows, 4);
    d.SetStreamSource(0, gParticleStream.current, 0, kParticleVertexSize);
    d.SetVertexDeclaration(VertexDeclOf(kParticleDecl));
    d.SetIndices(gQuadIndexBuffer);
    for (uint32_t a : {Gfx::kSampAddressU, Gfx::kSampAddressV, Gfx::kSampAddressW})
        d.SetSamplerState(0, static_cast<Gfx::SamplerState>(a), Gfx::kAddressWrap);
    d.SetSamplerState(0, Gfx::kSampMagFilter, Gfx::kFilterLinear);
    d.SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterLinear);
    d.SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterLinear);
    d.SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d.SetRenderState(Gfx::kRsZWriteEnable, 0);
    // Mirror views turn the quads over.
    const uint32_t cull = d.GetRenderState(Gfx::kRsCullMode);
    d.SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    // The scene's alpha channel belongs to the post chain: effects write colour only.
    d.SetRenderState(Gfx::kRsColorWriteEnable, 7);
    if (count > 0) {
        d.SetVertexShader(VertexShaderOf(kParticleVs));
        d.SetPixelShader(PixelShaderOf(kParticlePs));
        d.SetTexture(0, gStdTextures[kTexParticle2]);
        // Saved and put back before the glows, so that they draw with the caller's sRGB sampling.
        const uint32_t mask = gSrgbSamplerMask;
        SetSrgbSamplerMask(1);
        // The shader's colour is added whole while its alpha dims the background, so one sorted
        // draw can mix covering particles with purely additive ones.
        d.SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendOne);
        d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
        // The indices start at 0 for each draw and the base vertex selects the quads: four
        // vertices and two triangles each.
        d.DrawIndexedPrimitive(Gfx::kPrimTriangleList, first, 0, static_cast<uint32_t>(4 * count), 0,
                               static_cast<uint32_t>(2 * count));
        SetSrgbSamplerMask(mask);
    }
    if (glows > 0) {
        d.SetVertexShader(VertexShaderOf(kGlowVs));
        d.SetPixelShader(PixelShaderOf(kGlowPs));
        d.SetTexture(0, gStdTextures[kTexLensflare]);
        d.SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
        // Glows only add light to the target, so they need no sorting among themselves.
        d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendOne);
        d.DrawIndexedPrimitive(Gfx::kPrimTriangleList, first + 4 * count, 0, static_cast<uint32_t>(4 * glows), 0,
                               static_cast<uint32_t>(2 * glows));
    }
    // Only the cull mode returns to the value read earlier. The other states here are set to fixed
    // values, and alpha blending stays enabled for whatever draws next.
    d.SetRenderState(Gfx::kRsCullMode, cull);
    d.SetRenderState(Gfx::kRsColorWriteEnable, 15);
    d.SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    d.SetRenderState(Gfx::kRsZWriteEnable, 1);
}
