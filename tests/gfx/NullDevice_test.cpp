// The device layer's own rules, checked on the null back-end (no window, no GL).
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <thread>

#include "Platform/gfx/Gfx.h"

using namespace Gfx;

namespace {

// Runs every test against a fresh null back-end system and one windowed 320x200 device, so
// counters, bindings and pools start from the same state each time. The tests call the device as a
// program would, then judge it by return codes, counters, reference counts and the number of live
// objects. TearDown releases whatever SetUp managed to create.
class NullTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The adapter configuration is set through a free function and not on an object of the
        // fixture, so a test that replaces it would otherwise hand its settings to the next one.
        // It is put back before the system is created.
        SetNullAdapterConfig(NullAdapterConfig{});
        sys = CreateSystem(32, Backend::Null);
        ASSERT_NE(sys, nullptr);
        PresentParams pp{};
        pp.backBufferWidth = 320;
        pp.backBufferHeight = 200;
        pp.backBufferFormat = kFmtX8R8G8B8;
        pp.windowed = 1;
        // The multithreaded flag is needed by the loader tests at the end, which create and
        // release resources on a second thread.
        ASSERT_EQ(sys->CreateDevice(0, 1, nullptr, kCreateMultithreaded, pp, &d), kOk);
    }
    void TearDown() override {
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, so either pointer
        // may be null here. The device goes before the system that created it.
        if (d) d->Release();
        if (sys) sys->Release();
    }
    System* sys = nullptr;
    Device* d = nullptr;
};

TEST_F(NullTest, OnlyChangedStatesCountAsChanges) {
    d->ResetCounters();
    d->SetRenderState(kRsZWriteEnable, 1);  // the default already
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetSamplerState(0, kSampAddressU, kAddressClamp);
    d->SetSamplerState(kVertexSampler0, kSampMagFilter, kFilterLinear);
    float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    d->SetVertexShaderConstantF(16, c, 2);
    d->SetVertexShaderConstantF(16, c, 2);
    // All seven accepted calls count as sets. Four are changes: the first alpha blend call, the
    // two sampler states and the first constant upload. The default z-write value and the two
    // repeats change nothing.
    EXPECT_EQ(d->counters().stateSets, 7u);
    EXPECT_EQ(d->counters().stateChanges, 4u);
    EXPECT_EQ(d->GetSamplerState(kVertexSampler0, kSampMagFilter), kFilterLinear);
    // Four floats make a register, so this is the second component of register 17, filled from
    // c[5].
    EXPECT_EQ(d->vertexConstants()[16 * 4 + 5], 6.0f);
    // Out-of-range registers are refused, not written past the file.
    EXPECT_EQ(d->SetPixelShaderConstantF(223, c, 2), kErrInvalidCall);
    EXPECT_EQ(d->SetRenderState(static_cast<RenderState>(kRenderStateCount), 1), kErrInvalidCall);
    // Index 16 is refused although kVertexSampler0 was accepted above: the vertex samplers do not
    // simply carry on at 16.
    EXPECT_EQ(d->SetSamplerState(16, kSampAddressU, 1), kErrInvalidCall);
}

TEST_F(NullTest, DefaultStatesAreThoseOfTheDesignsDevice) {
    EXPECT_EQ(d->GetRenderState(kRsCullMode), kCullCCW);
    EXPECT_EQ(d->GetRenderState(kRsZFunc), kCmpLessEqual);
    EXPECT_EQ(d->GetRenderState(kRsColorWriteEnable), 0xFu);
    EXPECT_EQ(d->GetRenderState(kRsZEnable), 0u) << "no automatic depth buffer";
    EXPECT_EQ(d->GetSamplerState(3, kSampAddressV), kAddressWrap);
    EXPECT_EQ(d->GetTextureStageState(0, kTssColorOp), kTopModulate);
    EXPECT_EQ(d->GetTextureStageState(1, kTssColorOp), kTopDisable);
    // No viewport was ever set, so these values must come from the 320x200 back buffer.
    Viewport vp{};
    d->GetViewport(vp);
    EXPECT_EQ(vp.width, 320u);
    EXPECT_EQ(vp.height, 200u);
    EXPECT_EQ(vp.maxZ, 1.0f);
}

TEST_F(NullTest, BufferLockPointersStayValidAndLocksAreBoundsChecked) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(256, 0, 0, kPoolManaged, &vb), kOk);
    uint8_t* p = nullptr;
    // Size 0 locks from the offset to the end, here all 256 bytes.
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&p), 0), kOk);
    std::memset(p, 7, 256);
    vb->Unlock();
    EXPECT_EQ(p[255], 7) << "the kept lock address still reads the data";
    void* q = nullptr;
    // 200 + 57 = 257, one byte past the end. On the next line the offset itself is past the end,
    // and size 0 does not excuse that.
    EXPECT_EQ(vb->Lock(200, 57, &q, 0), kErrInvalidCall);
    EXPECT_EQ(vb->Lock(257, 0, &q, 0), kErrInvalidCall);
    ASSERT_EQ(vb->Lock(64, 32, &q, kLockNoOverwrite), kOk);
    EXPECT_EQ(q, p + 64);
    EXPECT_EQ(vb->Lock(0, 0, &q, 0), kErrInvalidCall) << "already locked";
    vb->Unlock();
    // The dirty range gathers over successive locks, so it is emptied first to see this lock
    // alone. Unlock without arguments marks the whole locked range, 32 to 32 + 16 = 48.
    vb->dirtyBegin = vb->dirtyEnd = 0;
    vb->Lock(32, 16, &q, kLockNoOverwrite);
    vb->Unlock();
    EXPECT_EQ(vb->dirtyBegin, 32u);
    EXPECT_EQ(vb->dirtyEnd, 48u);
    vb->Lock(0, 0, &q, kLockDiscard);
    vb->Unlock();
    EXPECT_TRUE(vb->discardPending);
    EXPECT_EQ(q, p) << "a discard keeps the same memory";
    vb->Release();
}

// A caller that knows what it wrote hands only that on: the part inside the locked range, added to
// what was already waiting to be sent.
TEST_F(NullTest, UnlockWithTheWrittenPartMarksOnlyThatPart) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(1024, kUsageDynamic, 0, kPoolDefault, &vb), kOk);
    void* q = nullptr;
    // writtenOffset counts from the start of the buffer, not of the lock: with 256..512 locked,
    // 500+100 is cut to 500..512.
    struct Case {
        uint32_t lockOffset, lockSize, writtenOffset, writtenSize, flags;
        uint32_t dirtyBegin, dirtyEnd;  // after it, from clean
    };
    // In the last row a 32-bit sum of offset and size would come to 984, below the start at 1000.
    // The end has to be clamped without that wrap, giving 1000..1024.
    const Case cases[] = {
        {0, 0, 96, 32, kLockNoOverwrite, 96, 128},    // whole buffer locked, a little written
        {0, 0, 0, 0, kLockDiscard, 0, 0},             // nothing written: nothing to send
        {256, 256, 0, 1024, 0, 256, 512},             // more than was locked: only the locked range
        {256, 256, 500, 100, 0, 500, 512},            // runs past the lock's end
        {0, 0, 1000, 0xFFFFFFF0u, 0, 1000, 1024},     // a size that wraps around
    };
    for (const Case& c : cases) {
        vb->dirtyBegin = vb->dirtyEnd = 0;
        ASSERT_EQ(vb->Lock(c.lockOffset, c.lockSize, &q, c.flags), kOk);
        EXPECT_EQ(vb->Unlock(c.writtenOffset, c.writtenSize), kOk);
        EXPECT_EQ(vb->dirtyBegin, c.dirtyBegin) << c.writtenOffset << "+" << c.writtenSize;
        EXPECT_EQ(vb->dirtyEnd, c.dirtyEnd) << c.writtenOffset << "+" << c.writtenSize;
    }
    vb->dirtyBegin = vb->dirtyEnd = 0;
    vb->Lock(0, 0, &q, kLockNoOverwrite);
    vb->Unlock(64, 16);
    vb->Lock(0, 0, &q, kLockNoOverwrite);
    vb->Unlock(512, 16);
    // 64..80 and 512..528 become 64..528, so the untouched bytes between them are sent as well.
    EXPECT_EQ(vb->dirtyBegin, 64u) << "two writes are sent as one range covering both";
    EXPECT_EQ(vb->dirtyEnd, 528u);
    EXPECT_EQ(vb->Unlock(0, 4), kErrInvalidCall) << "not locked";
    vb->Release();
}

TEST_F(NullTest, DrawsReadingPastTheirBuffersAreRefused) {
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    // Room for 10 vertices of 32 bytes, the size the FVF below adds up to (16 + 4 + 4 + 8), and
    // for six 16-bit indices, which is two triangles.
    d->CreateVertexBuffer(32 * 10, 0, 0, kPoolManaged, &vb);
    d->CreateIndexBuffer(12, 0, kFmtIndex16, kPoolManaged, &ib);
    d->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfSpecular | kFvfTex1);
    d->SetStreamSource(0, vb, 0, 32);
    d->SetIndices(ib);
    d->ResetCounters();
    EXPECT_EQ(d->DrawPrimitive(kPrimTriangleList, 0, 3), kOk);
    // Three triangles from vertex 2 read up to vertex 2 + 9 = 11, but there are only 10. The strip
    // below needs 8 + 2 = 10 and just fits.
    EXPECT_EQ(d->DrawPrimitive(kPrimTriangleList, 2, 3), kErrInvalidCall);
    EXPECT_EQ(d->DrawPrimitive(kPrimTriangleStrip, 0, 8), kOk);
    EXPECT_EQ(d->DrawIndexedPrimitive(kPrimTriangleList, 0, 0, 10, 0, 2), kOk);
    // Starting at index 1, two triangles need 1 + 6 = 7 indices of the 6 there are. The next call
    // fails on its vertex range instead, 11 of 10.
    EXPECT_EQ(d->DrawIndexedPrimitive(kPrimTriangleList, 0, 0, 10, 1, 2), kErrInvalidCall);
    EXPECT_EQ(d->DrawIndexedPrimitive(kPrimTriangleList, 0, 0, 11, 0, 2), kErrInvalidCall);
    // Index 5 lies outside the three vertices the call declares. Memory passed by pointer carries
    // no size, so only looking at the indices themselves can find this.
    uint16_t bad[3] = {0, 1, 5};
    uint8_t verts[32 * 3] = {};
    EXPECT_EQ(d->DrawIndexedPrimitiveUP(kPrimTriangleList, 0, 3, 1, bad, kFmtIndex16, verts, 32), kErrInvalidCall);
    // Refused draws must not reach either counter.
    EXPECT_EQ(d->counters().draws, 3u);
    EXPECT_EQ(d->counters().primitives, 3u + 8u + 2u);
    vb->Release();
    ib->Release();
}

TEST_F(NullTest, TextureLevelsCubeFacesAndSurfaceReferences) {
    Texture* t = nullptr;
    ASSERT_EQ(d->CreateTexture(64, 32, 0, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
    // Level count 0 asks for the full chain: widths 64, 32, 16, 8, 4, 2, 1.
    EXPECT_EQ(t->GetLevelCount(), 7u);
    EXPECT_EQ(t->GetLevelDesc(6).width, 1u);
    LockedRect lr{};
    ASSERT_EQ(t->LockRect(1, lr, nullptr, 0), kOk);
    EXPECT_EQ(lr.pitch, 32 * 4);
    t->UnlockRect(1);
    // Level 1 is 32x16, so a right edge of 33 is one texel too far.
    Rect outside{0, 0, 33, 16};
    EXPECT_EQ(t->LockRect(1, lr, &outside, 0), kErrInvalidCall);
    Surface* s = t->GetSurfaceLevel(2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(t->RefCount(), 2u) << "a level surface holds its texture";
    s->Release();
    EXPECT_EQ(t->RefCount(), 1u);
    EXPECT_EQ(t->GetSurfaceLevel(7), nullptr);
    EXPECT_EQ(t->Release(), 0u);

    CubeTexture* cube = nullptr;
    ASSERT_EQ(d->CreateCubeTexture(64, 5, 0, kFmtA8R8G8B8, kPoolManaged, &cube), kOk);
    EXPECT_EQ(cube->GetLevelCount(), 5u);
    ASSERT_EQ(cube->LockFace(kFaceNegZ, 4, lr, nullptr, 0), kOk);
    EXPECT_EQ(lr.pitch, 4 * 4);
    cube->UnlockFace(kFaceNegZ, 4);
    EXPECT_EQ(cube->LockFace(6, 0, lr, nullptr, 0), kErrInvalidCall);
    cube->Release();
    Texture* dxt = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 8, 2, 0, kFmtDXT1, kPoolManaged, &dxt), kOk);
    dxt->LockRect(1, lr, nullptr, 0);
    EXPECT_EQ(lr.pitch, 8) << "one 4x4 block row of 8 bytes";
    dxt->UnlockRect(1);
    dxt->Release();
    EXPECT_EQ(d->liveObjects(), 1) << "only the back buffer is left";
}

TEST_F(NullTest, ResetWantsEveryDefaultPoolObjectReleased) {
    Surface* rt = nullptr;
    VertexBuffer* dyn = nullptr;
    Texture* managed = nullptr;
    d->CreateRenderTarget(64, 64, kFmtA8R8G8B8, 0, 0, false, &rt);
    d->CreateVertexBuffer(1024, kUsageDynamic | kUsageWriteOnly, 0, kPoolDefault, &dyn);
    d->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &managed);
    d->SetRenderTarget(0, rt);
    EXPECT_EQ(d->liveDefaultPoolObjects(), 2);
    d->SimulateDeviceLoss();
    // The query itself moves the state on: the first call after a loss answers "lost", the next
    // "not reset". The order of these two lines matters.
    EXPECT_EQ(d->TestCooperativeLevel(), kErrDeviceLost);
    EXPECT_EQ(d->TestCooperativeLevel(), kErrDeviceNotReset);
    PresentParams pp = d->presentParams();
    EXPECT_EQ(d->Reset(pp), kErrInvalidCall);
    rt->Release();
    // Binding a target does not keep it alive; its last Release clears the slot. Reset is still
    // refused below because the dynamic buffer remains.
    EXPECT_EQ(d->renderTarget(0), nullptr) << "a released target is unbound";
    EXPECT_EQ(d->Reset(pp), kErrInvalidCall);
    dyn->Release();
    ASSERT_EQ(d->Reset(pp), kOk);
    EXPECT_EQ(d->TestCooperativeLevel(), kOk);
    EXPECT_EQ(d->renderTarget(0), d->backBuffer());
    d->SimulateDeviceLoss();
    d->TestCooperativeLevel();
    // A failed Reset must leave the device waiting for another one, not report it as usable.
    d->SimulateResetFailure(true);
    EXPECT_NE(d->Reset(pp), kOk);
    EXPECT_EQ(d->TestCooperativeLevel(), kErrDeviceNotReset);
    managed->Release();
}

TEST_F(NullTest, FrontBufferReadBackShowsTheClearedColourOfThePresentedFrame) {
    // This local hides the fixture's system of the same name, so the Release at the end drops the
    // surface.
    Surface* sys = nullptr;
    ASSERT_EQ(d->CreateOffscreenPlainSurface(320, 200, kFmtA8R8G8B8, kPoolSystemMem, &sys), kOk);
    d->Clear(0, nullptr, kClearTarget, 0xFF123456, 1.0f, 0);
    d->Present(nullptr, nullptr, nullptr, nullptr);
    // This clear belongs to the next, unpresented frame. The read-back must still give the colour
    // from before Present.
    d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(d->GetFrontBufferData(0, sys), kOk);
    LockedRect lr{};
    sys->LockRect(lr, nullptr, 0);
    uint32_t px;
    std::memcpy(&px, static_cast<uint8_t*>(lr.bits) + 199 * lr.pitch + 319 * 4, 4);
    EXPECT_EQ(px, 0xFF123456u);
    sys->UnlockRect();
    Surface* small = nullptr;
    d->CreateOffscreenPlainSurface(32, 32, kFmtA8R8G8B8, kPoolSystemMem, &small);
    EXPECT_EQ(d->GetFrontBufferData(0, small), kErrInvalidCall) << "the surface must have the back-buffer size";
    small->Release();
    sys->Release();
}

TEST_F(NullTest, StretchRectChecksRectanglesAndResolveSizes) {
    Surface* ms = nullptr;
    Surface* plain = nullptr;
    d->CreateRenderTarget(64, 64, kFmtA8R8G8B8, 4, 0, false, &ms);
    d->CreateRenderTarget(64, 64, kFmtA8R8G8B8, 0, 0, false, &plain);
    EXPECT_EQ(d->StretchRect(ms, nullptr, plain, nullptr, kTexfNone), kOk);
    Rect half{0, 0, 32, 32};
    EXPECT_EQ(d->StretchRect(ms, nullptr, plain, &half, kTexfLinear), kErrInvalidCall) << "a resolve is 1:1";
    EXPECT_EQ(d->StretchRect(plain, nullptr, plain, &half, kTexfLinear), kErrInvalidCall);
    Rect bad{0, 0, 65, 64};
    EXPECT_EQ(d->StretchRect(ms, &bad, plain, nullptr, kTexfNone), kErrInvalidCall);
    EXPECT_EQ(d->StretchRect(plain, nullptr, ms, nullptr, kTexfNone), kErrInvalidCall) << "no copy into a multisampled target";
    ms->Release();
    plain->Release();
}

TEST_F(NullTest, NullAdapterAnswersAsConfigured) {
    NullAdapterConfig c;
    c.multiSampleMask = 1u << 4;
    c.depthFormatMask = 8;
    // Set after SetUp has made the system, which is expected to answer by the new values without
    // being created again. Bit 4 of the mask admits 4 samples, so 8 is refused.
    SetNullAdapterConfig(c);
    uint32_t q = 0;
    EXPECT_EQ(sys->CheckDeviceMultiSampleType(0, 1, kFmtA16B16G16R16F, true, 4, &q), kOk);
    EXPECT_EQ(q, 1u);
    EXPECT_NE(sys->CheckDeviceMultiSampleType(0, 1, kFmtA16B16G16R16F, true, 8, &q), kOk);
    EXPECT_NE(sys->CheckDeviceFormat(0, 1, kFmtX8R8G8B8, kUsageDepthStencil, 1, kFmtD24S8), kOk);
    EXPECT_EQ(sys->CheckDeviceFormat(0, 1, kFmtX8R8G8B8, kUsageDepthStencil, 1, kFmtD16), kOk);
    AdapterIdentifier id{};
    EXPECT_EQ(sys->GetAdapterIdentifier(0, 0, id), kOk);
    EXPECT_NE(id.vendorId, 0u);
}

}  // namespace

namespace {

// A loader thread drops the last reference of a texture and a buffer the drawing thread has bound:
// nothing of the device's binding state is touched on the loader thread; the drawing thread's next
// BeginScene unbinds and destroys both.
TEST_F(NullTest, ALastReleaseOnAnotherThreadIsFinishedOnTheDeviceThread) {
    Texture* t = nullptr;
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
    ASSERT_EQ(d->CreateVertexBuffer(64, 0, 0, kPoolManaged, &vb), kOk);
    ASSERT_EQ(d->SetTexture(0, t), kOk);
    ASSERT_EQ(d->SetStreamSource(0, vb, 0, 16), kOk);
    const int32_t live = d->liveObjects();
    std::thread loader([&] {
        // Release reports 0 although the object still exists: its destruction waits for the device
        // thread, as the unchanged live count below shows.
        EXPECT_EQ(t->Release(), 0u);
        EXPECT_EQ(vb->Release(), 0u);
    });
    loader.join();
    EXPECT_EQ(d->GetTexture(0), t) << "the loader thread left the slots alone";
    EXPECT_EQ(d->liveObjects(), live);
    ASSERT_EQ(d->BeginScene(), kOk);
    EXPECT_EQ(d->GetTexture(0), nullptr);
    EXPECT_EQ(d->liveObjects(), live - 2);
    d->EndScene();
    // A release on the device thread itself still finishes at once.
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
    d->SetTexture(1, t);
    t->Release();
    EXPECT_EQ(d->GetTexture(1), nullptr);
    EXPECT_EQ(d->liveObjects(), live - 2);
}

// The loading race: a loader thread makes and drops textures while the device thread binds and draws.
// Under ThreadSanitizer (scripts/tsan-loading.sh) any touch of the device's slots from the loader
// thread shows as a race.
TEST_F(NullTest, ALoaderThreadReleasingWhileTheDeviceThreadDrawsLeavesTheSlotsToIt) {
    Texture* mine = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &mine), kOk);
    const int32_t live = d->liveObjects();
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i) {
            Texture* t = nullptr;
            if (d->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &t) == kOk) t->Release();
        }
        done = true;
    });
    // Runs until the loader is finished, but at least three frames, even if the loader ends before
    // the first.
    for (int frame = 0; !done.load() || frame < 3; ++frame) {
        ASSERT_EQ(d->BeginScene(), kOk);
        // Each frame binds one slot and clears the one two further on, so slot 0, bound in frame
        // 0, is cleared in frame 2. The slots keep changing while the loader releases.
        d->SetTexture(static_cast<uint32_t>(frame % 4), mine);
        d->SetTexture(static_cast<uint32_t>((frame + 2) % 4), nullptr);
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }
    loader.join();
    // The loader may have dropped textures after the last frame of the loop. With no further
    // BeginScene, this Present has to finish them before the count is compared.
    d->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(d->liveObjects(), live) << "every texture the loader dropped is gone";
    mine->Release();
}

}  // namespace
