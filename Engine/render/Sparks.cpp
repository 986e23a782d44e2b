/*
 * Simulates short-lived sparks in a fixed pool and draws them as point sprites. SpawnSpark takes a
 * record from the free list, puts it on its kind's list and logs it; UpdateSparks moves the lists
 * in live play, while ReplaySparks feeds them from the log instead. Both go through Advance, which
 * marks the vertices dirty so that the next RenderSparks rebuilds the stream. InitSparks must run
 * first, since it links the free list and sets the kinds' values. Each record is on exactly one
 * list, free or per kind, linked by index with -1 as the end.
 */
#include "render/Sparks.h"

#include <algorithm>
#include <cmath>

#include "core/GameLoop.h"
#include "core/Random.h"
#include "core/ReplayState.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"

Spark gSparks[kMaxSparks];
SparkKind gSparkKinds[kSparkKindCount];
int32_t gSparkFreeHead = -1;
int32_t gNumSparks = 0;
int32_t gSparkFreeCount = 0;
SparkLogEntry gSparkLog[kSparkLogSize];
int32_t gSparkLogCount = 0;
float gSparkReplayTime = 0.0f;
uint8_t gSparkVerticesDirty = 0;
bool gSparksWithoutStream = false;

namespace {

// Row numbers in the tables of ShaderTables.h.
constexpr int32_t kSparkVs = 39, kSparkPs = 62, kSparkDecl = 11;

// The earliest time in the spark log (NaN when an entry holds one, which no window keeps), so that
// the recorder's trim each frame costs nothing until an entry falls out of the window.
float gSparkLogOldest = 0.0f;

void NoteLogTime(float t) {
    // The self-comparison is false only for NaN. The negated test lets an earlier time or a NaN
    // replace the oldest one, and once NaN is stored it stays until the log is trimmed or
    // restarted.
    if (gSparkLogOldest == gSparkLogOldest && !(t >= gSparkLogOldest)) gSparkLogOldest = t;
}

// Whether sparks can be drawn at all. Asked only on the main thread, which owns the stream (it swaps
// the stream's buffers at every present): the pool itself is emptied on the loading thread too.
bool SparksDrawable() { return gSparkStream.current || gSparksWithoutStream; }

void EmptyPool() {
    // Links all records in index order, 0 to 1 and so on, with -1 after the last.
    for (int32_t i = 0; i < kMaxSparks; ++i) gSparks[i].next = static_cast<int16_t>(i + 1 < kMaxSparks ? i + 1 : -1);
    gSparkFreeHead = 0;
    for (SparkKind& k : gSparkKinds) {
        k.first = -1;
        // Without vertices RenderSparks skips the kind, so an emptied pool draws nothing even if
        // the stream is not refilled.
        k.vertexCount = 0;
    }
    gSparkFreeCount = kMaxSparks;
    gNumSparks = 0;
}

void Take(const SparkDesc& desc) {
    // A full pool or an unknown kind drops the spark without a report.
    if (gSparkFreeHead < 0 || desc.kind < 0 || desc.kind >= kSparkKindCount) return;
    const int32_t i = gSparkFreeHead;
    Spark& s = gSparks[i];
    gSparkFreeHead = s.next;
    s.position = desc.position;
    s.velocity = desc.velocity;
    s.size = desc.size;
    s.colour = desc.colour;
    s.life = desc.life;
    SparkKind& k = gSparkKinds[desc.kind];
    // New sparks go to the front of their kind's list, so the list runs from newest to oldest.
    s.next = static_cast<int16_t>(k.first);
    k.first = i;
    ++gNumSparks;
    --gSparkFreeCount;
}

void Advance(float dt) {
    // Whole milliseconds only, with the fraction cut off: a step of 0.0167 s takes 16 ms from each
    // life.
    const uint16_t ms = static_cast<uint16_t>(static_cast<int32_t>(dt * 1000.0f));
    // A rising metal spark gets its kind's gravity here and again in the loop below. With the
    // value from InitSparks that makes -g in all while it rises and -0.5 g once it falls.
    for (int32_t i = gSparkKinds[kSparkMetal].first; i >= 0; i = gSparks[i].next)
        if (gSparks[i].velocity.y > 0.0f) gSparks[i].velocity.y += gSparkKinds[kSparkMetal].gravity * dt;
    for (SparkKind& k : gSparkKinds) {
        // Raising the decay to the power dt makes drag independent of the step size: with 0.1, two
        // steps of 0.5 s each keep about 0.316 of the velocity, together the same 0.1 as one full
        // second. A decay of 1 means no drag.
        const float f = static_cast<float>(std::pow(static_cast<double>(k.velocityDecay), static_cast<double>(dt)));
        int32_t prev = -1;
        for (int32_t i = k.first; i >= 0;) {
            Spark& s = gSparks[i];
            // Saved first, because freeing the spark below overwrites its link with the free
            // list's.
            const int32_t next = s.next;
            s.life = static_cast<int16_t>(static_cast<uint16_t>(s.life) - ms);
            if (s.life <= 0) {
                // Unlinks the dead spark from its kind's list: without a survivor before it, the
                // list head moves instead. prev advances only over sparks that stay.
                if (prev < 0) k.first = next;
                else gSparks[prev].next = static_cast<int16_t>(next);
                s.next = static_cast<int16_t>(gSparkFreeHead);
                gSparkFreeHead = i;
                --gNumSparks;
                ++gSparkFreeCount;
            } else {
                s.velocity.y = (s.velocity.y + k.gravity * dt) * f;
                s.velocity.x *= f;
                s.velocity.z *= f;
                // Velocity is stored as a tenth of the world units per second, hence the factor
                // 10. The position uses the velocity already updated in this step.
                s.position += s.velocity * (dt * 10.0f);
                prev = i;
            }
            i = next;
        }
    }
    gSparkVerticesDirty = 1;
}

// Top byte of a 32-bit product: the fade arithmetic works in shifts.
uint32_t TopByte(uint64_t v) { return static_cast<uint32_t>((v >> 24) & 0xFF); }

}  // namespace

// Each row gives, in order: list head, vertex count, trail points, trail length, fade time,
// velocity decay, gravity, texture and additive flag. Only metal has a trail, drag and additive
// blending.
void InitSparks() {
    const float g = gEffectsGravity;
    gSparkKinds[kSparkMetal] = SparkKind{-1, 0, 8, 2.0f, 256, 0.1f, -0.5f * g, kTexSpark, 1};
    gSparkKinds[kSparkWaterDrop] = SparkKind{-1, 0, 1, 0.0f, 32, 1.0f, -g, kTexWdrop, 0};
    gSparkKinds[kSparkStone] = SparkKind{-1, 0, 1, 0.0f, 256, 1.0f, -g, kTexStone, 0};
    // The log goes together with the pool, so a replay cannot re-create sparks from before this
    // call.
    EmptyPool();
    gSparkLogCount = 0;
    gSparkLogOldest = 0.0f;
    gSparkReplayTime = 0.0f;
}

void SpawnSpark(const SparkDesc& desc) {
    if (!SparksDrawable()) return;
    const int32_t r = (NextRandom() >> 8) & 1023;
    // r lies in 0..1023, so with 512 or more free records each spawn passes. With 256 free about
    // half do, and with none free none does, which thins the sparks out gradually instead of
    // stopping them at once.
    if (r >= 2 * gSparkFreeCount) return;
    Take(desc);
    // Once the log is full a spark still appears in live play but is not recorded.
    // CollectSparksForReplay makes room again.
    if (gSparkLogCount < kSparkLogSize) {
        if (gSparkLogCount == 0) gSparkLogOldest = gGameTime;
        NoteLogTime(gGameTime);
        gSparkLog[gSparkLogCount++] = SparkLogEntry{gGameTime, desc};
    }
}

void UpdateSparks() {
    // Marks the pool as live play's, so the first ReplaySparks call that finds sparks in it
    // empties it before replaying.
    gSparkReplayTime = -1.0f;
    if (gNumSparks == 0 || !(gFrameTime > 0.0f)) return;
    Advance(gFrameTime);
}

void ReplaySparks() {
    const float t = gReplayTime;
    const float L = gSparkReplayTime;
    // Sparks left from live play, or from a later moment than the replay now shows, cannot be run
    // backwards. The pool is emptied and playback goes on from t at the next call.
    if (gNumSparks > 0 && (L < 0.0f || L > t)) {
        EmptyPool();
        gSparkReplayTime = t;
        return;
    }
    if (gNumSparks == 0 && L >= t) {
        gSparkReplayTime = t;
        return;
    }
    // The window includes L and excludes t, so successive calls do not take an entry twice: one
    // logged at 2.1 is skipped by a call for 2.0 to 2.1 and taken by the next.
    if (gSparkFreeCount > 0 && SparksDrawable())
        for (int32_t i = 0; i < gSparkLogCount && gSparkFreeHead >= 0; ++i)
            if (gSparkLog[i].time >= L && gSparkLog[i].time < t) Take(gSparkLog[i].desc);
    // Returning without moving gSparkReplayTime loses nothing: no entry was taken, and the next
    // window still begins at L.
    if (gNumSparks == 0) return;
    gSparkReplayTime = t;
    Advance(t - L);
}

void CollectSparksForReplay(float time) {
    // Runs every recorded frame: nothing to do while the oldest entry is inside the window; otherwise
    // the entries before the first one that goes stay where they are.
    if (gSparkLogCount <= 0 || gSparkLogOldest >= time) return;
    int32_t i = 0;
    while (i < gSparkLogCount && gSparkLog[i].time >= time) ++i;
    // Compacts in place: n never passes i, so no entry is overwritten before it has been read, and
    // the order is kept.
    int32_t n = i;
    for (; i < gSparkLogCount; ++i)
        if (gSparkLog[i].time >= time) gSparkLog[n++] = gSparkLog[i];
    gSparkLogCount = n;
    // The oldest time is worked out again from the entries kept. With an empty log it can stay as
    // it is, because SpawnSpark sets it with the first new entry.
    if (n > 0) gSparkLogOldest = gSparkLog[0].time;
    for (int32_t k = 1; k < n; ++k) NoteLogTime(gSparkLog[k].time);
}

bool SparksAlive() { return gNumSparks > 0; }

// Writes the kinds one after another, each as an unbroken run, in the order of gSparkKinds.
// RenderSparks relies on this when it adds up vertexCount to find where a kind starts.
int32_t WriteSparkVertices(SparkVertex* out, int32_t maxVertices) {
    int32_t written = 0;
    for (SparkKind& k : gSparkKinds) {
        const int32_t start = written;
        // Finds a shift s for which fadeTime times 2^s is 2^24 when fadeTime is a power of two:
        // 256 gives s = 16 and 32 gives s = 19. Then life * scale * alpha holds the faded alpha in
        // its top byte, without a division per spark.
        int32_t s = 16;
        int32_t f = std::max(k.fadeTime, 1);
        while (f > 256) {
            f /= 2;
            --s;
        }
        while (f < 256) {
            f *= 2;
            ++s;
        }
        const uint64_t scale = 1ull << s;
        const uint32_t fade = static_cast<uint32_t>(std::max(k.fadeTime, 1));
        if (k.trailPoints > 1) {
            const int32_t n = k.trailPoints;
            const uint64_t per = scale / static_cast<uint64_t>(n);
            for (int32_t i = k.first; i >= 0; i = gSparks[i].next) {
                // A trail is written whole or not at all, so no spark loses its bright end.
                if (written + n > maxVertices) break;
                const Spark& sp = gSparks[i];
                const float speed = Length(sp.velocity);
                // Time between two trail points. A fast spark's trail always spans trailLength: at
                // speed 4, length 2 and 8 points, seven steps of 1/14 cover 2 units. A slow one
                // gets a fixed step and so a shorter trail, which also avoids dividing by a speed
                // of zero. Both formulas agree at the threshold.
                const float step = speed > 0.1f * k.trailLength ? k.trailLength / (speed * static_cast<float>(n - 1))
                                                                : 10.0f / static_cast<float>(n - 1);
                const uint64_t A = sp.colour >> 24;
                const uint64_t life = std::min<uint32_t>(static_cast<uint32_t>(std::max<int16_t>(sp.life, 0)), fade);
                for (int32_t j = 0; j < n; ++j) {
                    // Runs from the tail (j = 0) to the spark's own position (j = n - 1), with
                    // alpha rising on the way: at full life an alpha of 255 gives 31 at the tail
                    // of eight points and 255 at the head.
                    const Vec3 p = sp.position - sp.velocity * (static_cast<float>(n - 1 - j) * step);
                    const uint32_t alpha = TopByte((A * static_cast<uint64_t>(j + 1) * life * per) & 0xFFFFFFFFull);
                    out[written++] = SparkVertex{p.x, p.y, p.z, sp.size, (alpha << 24) | (sp.colour & 0xFFFFFFu)};
                }
            }
        } else {
            for (int32_t i = k.first; i >= 0 && written < maxVertices; i = gSparks[i].next) {
                const Spark& sp = gSparks[i];
                uint32_t colour = sp.colour;
                // Fades only in the last fadeTime milliseconds: with a fade time of 32, 16 ms left
                // and alpha 255 the result is 127.
                if (static_cast<uint32_t>(std::max<int16_t>(sp.life, 0)) < fade) {
                    const uint64_t A = sp.colour >> 24;
                    const uint32_t alpha = TopByte((static_cast<uint64_t>(sp.life) * scale * A) & 0xFFFFFFFFull);
                    colour = (alpha << 24) | (sp.colour & 0xFFFFFFu);
                }
                out[written++] = SparkVertex{sp.position.x, sp.position.y, sp.position.z, sp.size, colour};
            }
        }
        k.vertexCount = written - start;
    }
    return written;
}

void RenderSparks() {
    Gfx::Device* dev = gRenderDevice;
    if (gSparkVerticesDirty && gSparkStream.current) {
        void* p = nullptr;
        if (gSparkStream.current->Lock(0, 0, &p, Gfx::kLockDiscard) == Gfx::kOk) {
            const int32_t cap = std::min<int32_t>(kSparkMaxVertices, kSparkStreamBytes / sizeof(SparkVertex));
            const int32_t written = WriteSparkVertices(static_cast<SparkVertex*>(p), cap);
            gSparkStream.current->Unlock(0, static_cast<uint32_t>(std::max(written, 0)) * sizeof(SparkVertex));
            // Cleared only after a successful lock, so a failed one is tried again at the next
            // call. Later passes draw the same vertices until Advance runs again.
            gSparkVerticesDirty = 0;
        }
    }
    if (!dev || !gCurrentCamera || !gSparkStream.current) return;
    Gfx::Device& d = *dev;
    d.SetStreamSource(0, gSparkStream.current, 0, sizeof(SparkVertex));
    d.SetVertexShader(VertexShaderOf(kSparkVs));
    d.SetPixelShader(PixelShaderOf(kSparkPs));
    d.SetVertexDeclaration(VertexDeclOf(kSparkDecl));
    // World-space points: the world-view-projection is the view-projection.
    float rows[16];
    ViewProjectionRows(rows);
    d.SetVertexShaderConstantF(20, rows, 4);
    const float pointSize[4] = {gCurrentCamera->pixelsPerUnitX * gCurrentCamera->projDistance, 0.125f, 0.0f, 1.0f};
    d.SetVertexShaderConstantF(25, pointSize, 1);
    for (uint32_t a : {Gfx::kSampAddressU, Gfx::kSampAddressV, Gfx::kSampAddressW})
        d.SetSamplerState(0, static_cast<Gfx::SamplerState>(a), Gfx::kAddressClamp);
    d.SetSamplerState(0, Gfx::kSampMagFilter, Gfx::kFilterLinear);
    d.SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterLinear);
    d.SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterLinear);
    d.SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d.SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    d.SetRenderState(Gfx::kRsZWriteEnable, 0);
    d.SetRenderState(Gfx::kRsPointSpriteEnable, 1);
    d.SetRenderState(Gfx::kRsColorWriteEnable, 7);  // the scene's alpha belongs to the post chain
    // The scene's fog colour, as the world drawing left it.
    float fog[4];
    // Copied out first, because additive kinds overwrite this register and the later kinds and the
    // end of the function need the value back.
    std::copy(d.pixelConstants() + 29 * 4, d.pixelConstants() + 30 * 4, fog);
    const float none[4] = {0, 0, 0, 0};
    // No texture has index -1, so the first kind drawn binds its own. lastAdditive starts at 0 to
    // match the blend state set above.
    int32_t first = 0, lastTexture = -1;
    int8_t lastAdditive = 0;
    for (const SparkKind& k : gSparkKinds) {
        if (k.vertexCount > 0) {
            if (k.texture != lastTexture) d.SetTexture(0, gStdTextures[k.texture]);
            lastTexture = k.texture;
            if (static_cast<int8_t>(k.additive) != lastAdditive) {
                d.SetPixelShaderConstantF(29, k.additive ? none : fog, 1);
                d.SetRenderState(Gfx::kRsDestBlend, k.additive ? Gfx::kBlendOne : Gfx::kBlendInvSrcAlpha);
                lastAdditive = static_cast<int8_t>(k.additive);
            }
            d.DrawPrimitive(Gfx::kPrimPointList, static_cast<uint32_t>(first), static_cast<uint32_t>(k.vertexCount));
        }
        // Counted for skipped kinds too, so first stays in step with the layout of the stream.
        first += k.vertexCount;
    }
    // Needed when the last kind drawn was additive: otherwise later drawing would inherit the zero
    // fog colour and the additive blend.
    if (lastAdditive) {
        d.SetPixelShaderConstantF(29, fog, 1);
        d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    }
    d.SetRenderState(Gfx::kRsPointSpriteEnable, 0);
    d.SetRenderState(Gfx::kRsColorWriteEnable, 15);
    d.SetRenderState(Gfx::kRsZWriteEnable, 1);
    for (uint32_t a : {Gfx::kSampAddressU, Gfx::kSampAddressV, Gfx::kSampAddressW})
        d.SetSamplerState(0, static_cast<Gfx::SamplerState>(a), Gfx::kAddressWrap);
}
