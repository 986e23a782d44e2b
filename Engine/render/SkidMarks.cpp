/*
 * Keeps finished tyre-track segments in a fixed ring and draws them as blended, textured quads. A
 * wheel's segment enters through AddSkidMark, which also hands it to the replay hook;
 * BuildSkidVertices turns the ring, and in live play the segments still being built, into four
 * vertices each. RenderSkidMarks fills the stream and remembers the batch size, so a pass that
 * reuses vertices must follow one that built them. The function-pointer hooks are optional and may
 * stay null.
 */
#include "render/SkidMarks.h"

#include <algorithm>

#include "core/ReplayState.h"
#include "core/RaceState.h"
#include "render/LightGlows.h"
#include "render/ParticleVertex.h"
#include "render/Particles.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "render/Camera.h"

SkidSegment gSkidMarks[kMaxSkidSegments];
SkidMarkRing gSkidMarkRing = {0, 0};
uint8_t gSkidVerticesDirty = 1;
void (*gRecordReplaySkidMark)(const SkidSegment& segment, float startTime) = nullptr;
bool (*gSkidReplayPlayback)() = nullptr;
void (*gForEachBuildingSkidSegment)(void (*emit)(const SkidSegment& segment)) = nullptr;

namespace {

constexpr int32_t kSkidVs = 36, kSkidPs = 46, kSkidDecl = 23;
constexpr int32_t kSkidStreamVertices = static_cast<int32_t>(kSkidStreamBytes / kParticleVertexSize);

// The batch left by the last pass that filled the stream; passes that reuse vertices draw exactly
// this range.
int32_t gSkidBatchFirst = 0;
int32_t gSkidBatchCount = 0;

struct SkidWriter {
    ParticleVertex* out;
    int32_t max;
    int32_t n;
};
// The emit callback carries no context argument, so the target buffer reaches WriteSkidQuad
// through this global. It is set only while BuildSkidVertices runs, which therefore must not be
// entered twice at once.
SkidWriter* gWriter = nullptr;

void WriteSkidQuad(const SkidSegment& s) {
    // A quad goes in whole or not at all: a buffer with room for 10 vertices takes two quads and
    // ignores the rest.
    if (!gWriter || gWriter->n + 4 > gWriter->max) return;
    // Corners 0 and 3 share one edge of the track and 1 and 2 the other, so u runs across the
    // track's width.
    static const float kU[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (int c = 0; c < 4; ++c) {
        const SkidCorner& k = s.corners[c];
        gWriter->out[gWriter->n + c] = ParticleVertex{k.x, k.y, k.z, k.colour, k.colour, kU[c], 0.0f, 0.0f, 0.0f, 0.0f};
    }
    gWriter->n += 4;
}

}  // namespace

void ClearEffects() {
    // Resetting the counters is enough: slots at or beyond count are not read, so the old segments
    // need no clearing.
    gSkidMarkRing = SkidMarkRing{0, 0};
    gNumParticles = 0;
    for (Particle& p : gParticles) p.kind = kParticleFree;
    // The count of particles drawn belongs to the frame being drawn: the renderer zeroes it when a
    // frame starts, and the loading thread that calls this must not touch it under the loading screen.
    ResetLightGlows();
}

void AddSkidMark(SkidWheel& wheel) {
    const SkidSegment& s = wheel.segment;
    if (wheel.state == 2 && (s.corners[0].colour != 0 || s.corners[2].colour != 0)) {
        int32_t slot;
        if (gSkidMarkRing.count < kMaxSkidSegments) {
            slot = gSkidMarkRing.count++;
        } else {
            // The ring is full, so head names the oldest segment. It is overwritten and head moves
            // on, from slot 4095 back to 0, while count stays at its maximum.
            slot = gSkidMarkRing.head;
            gSkidMarkRing.head = (gSkidMarkRing.head + 1) % kMaxSkidSegments;
        }
        gSkidMarks[slot] = s;
        gSkidMarks[slot].spare = 0;
        // The recorder runs before the time below is replaced, so the start time goes to it as a
        // separate argument.
        if (gRecordReplaySkidMark) gRecordReplaySkidMark(gSkidMarks[slot], wheel.startTime);
        // A segment counts as laid halfway through its building: started at 10.0 and finished at
        // 10.4, it gets 10.2.
        gSkidMarks[slot].time = 0.5f * (gGameTime + wheel.startTime);
    }
    // The wheel is released even when its segment was not stored.
    wheel.state = 0;
}

int32_t BuildSkidVertices(ParticleVertex* out, int32_t maxVertices) {
    SkidWriter w{out, maxVertices, 0};
    gWriter = &w;
    const bool replay = gSkidReplayPlayback && gSkidReplayPlayback();
    const int32_t count = std::clamp(gSkidMarkRing.count, 0, kMaxSkidSegments);
    for (int32_t i = 0; i < count; ++i) {
        // In playback a segment shows only once the replay clock has passed its time; one laid at
        // exactly gReplayTime is still hidden.
        if (replay && !(gSkidMarks[i].time < gReplayTime)) continue;
        gSkidMarks[i].spare = 0;
        WriteSkidQuad(gSkidMarks[i]);
    }
    if (!replay && gForEachBuildingSkidSegment) gForEachBuildingSkidSegment(WriteSkidQuad);
    gWriter = nullptr;
    return w.n;
}

void RenderSkidMarks(bool reuseVertices) {
    if (gSkidMarkRing.count == 0) return;
    if (!reuseVertices) {
        if (!gSkidStream.current) return;
        void* p = nullptr;
        gSkidBatchFirst = 0;
        // Zeroed before the lock, so that after a failed lock the reusing passes draw nothing
        // instead of an outdated batch.
        gSkidBatchCount = 0;
        if (gSkidStream.current->Lock(0, 0, &p, Gfx::kLockDiscard) != Gfx::kOk) return;
        gSkidBatchCount = BuildSkidVertices(static_cast<ParticleVertex*>(p), kSkidStreamVertices);
        gSkidStream.current->Unlock(0, static_cast<uint32_t>(gSkidBatchCount) * kParticleVertexSize);
        gSkidVerticesDirty = 0;
    }
    if (gSkidBatchCount < 4 || !gRenderDevice || !gSkidStream.current) return;
    Gfx::Device& d = *gRenderDevice;
    d.SetStreamSource(0, gSkidStream.current, 0, kParticleVertexSize);
    d.SetVertexShader(VertexShaderOf(kSkidVs));
    UploadViewAndProjection(d);
    d.SetVertexDeclaration(VertexDeclOf(kSkidDecl));
    d.SetPixelShader(PixelShaderOf(kSkidPs));
    d.SetTexture(0, gStdTextures[kTexSkid1]);
    for (uint32_t a : {Gfx::kSampAddressU, Gfx::kSampAddressV, Gfx::kSampAddressW})
        d.SetSamplerState(0, static_cast<Gfx::SamplerState>(a), Gfx::kAddressWrap);
    d.SetSamplerState(0, Gfx::kSampMagFilter, Gfx::kFilterLinear);
    d.SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterAnisotropic);
    d.SetSamplerState(0, Gfx::kSampMaxAnisotropy, 2);
    d.SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterNone);
    d.SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d.SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    d.SetRenderState(Gfx::kRsZWriteEnable, 0);
    d.SetIndices(gQuadIndexBuffer);
    // A track's edges come in either order (left and right swap with the direction of travel).
    const uint32_t cull = d.GetRenderState(Gfx::kRsCullMode);
    d.SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    d.SetRenderState(Gfx::kRsColorWriteEnable, 7);  // the scene's alpha belongs to the post chain
    // Four vertices make two triangles, hence half as many primitives as vertices: 10 quads are 40
    // vertices and 20 triangles.
    d.DrawIndexedPrimitive(Gfx::kPrimTriangleList, gSkidBatchFirst, 0, static_cast<uint32_t>(gSkidBatchCount), 0,
                           static_cast<uint32_t>(gSkidBatchCount / 2));
    d.SetRenderState(Gfx::kRsCullMode, cull);
    d.SetRenderState(Gfx::kRsColorWriteEnable, 15);
    d.SetRenderState(Gfx::kRsZWriteEnable, 1);
}

void ClearSkidSpareBytes() {
    for (int32_t i = 0; i < std::min(gSkidMarkRing.count, kMaxSkidSegments); ++i) gSkidMarks[i].spare = 0;
}

void ResetSkidMarkTimes() {
    // With time 0 a segment passes the playback test as soon as gReplayTime is above zero.
    for (int32_t i = 0; i < std::min(gSkidMarkRing.count, kMaxSkidSegments); ++i) gSkidMarks[i].time = 0.0f;
}
