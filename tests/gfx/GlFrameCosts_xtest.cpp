// What the GL back-end leaves out to keep a frame cheap must not change a picture: constant
// registers are sent to each program only where they changed since it last drew, per-draw fixed
// states and vertex pointers only when they differ, and a present hands the back buffer's storage
// to the front picture instead of copying it; dynamic buffers send only what was written, and a
// rasteriser on the processor is handed the draws in runs. Each case draws and reads pixels back.
#include <cstdlib>
#include <cstring>

#include <epoxy/gl.h>

#include "gfx/GfxTestWindow.h"

using namespace Gfx;
using gfxtest::ColorNear;

namespace {

constexpr uint32_t kSize = 32;

class GlFrameCostTest : public ::testing::Test {
protected:
    // False when there is no context; the case then skips itself.
    bool Open(uint32_t swapEffect = kSwapDiscard, bool windowDrawing = true) {
        w.windowDrawing = windowDrawing;
        if (!w.Open(kSize, kSize, kFmtD24S8, swapEffect)) return false;
        d = w.device;
        d->SetRenderState(kRsLighting, 0);
        d->SetRenderState(kRsZEnable, 0);
        d->SetRenderState(kRsCullMode, kCullNone);
        return true;
    }
    void TearDown() override {
        if (!d) return;
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetVertexDeclaration(nullptr);
        for (Shader* s : shaders) s->Release();
        if (decl) decl->Release();
    }
    // A program whose colour is the sum of two vertex registers (passed on) and two pixel registers.
    std::pair<VertexShader*, PixelShader*> Program(int v0, int v1, int p0, int p1) {
        VertexShader* vs = nullptr;
        PixelShader* ps = nullptr;
        const std::string vsrc = "layout(location = 0) in vec4 pos;\nout vec4 c;\nvoid main() { gl_Position = pos; c = vc[" +
                                 std::to_string(v0) + "] + vc[" + std::to_string(v1) + "]; }\n";
        const std::string psrc = "in vec4 c;\nvoid main() { oC0 = c + pc[" + std::to_string(p0) + "] + pc[" +
                                 std::to_string(p1) + "]; }\n";
        EXPECT_EQ(d->CreateVertexShader(vsrc.c_str(), &vs), kOk);
        EXPECT_EQ(d->CreatePixelShader(psrc.c_str(), &ps), kOk);
        EXPECT_EQ(d->CompileShaders(vs, ps), kOk);
        shaders.push_back(vs);
        shaders.push_back(ps);
        if (!decl) {
            VertexElement els[] = {{0, 0, kDeclFloat4, 0, kUsagePosition, 0}, kDeclEnd};
            d->CreateVertexDeclaration(els, &decl);
        }
        return {vs, ps};
    }
    // The whole target drawn with the program; returns the centre pixel.
    uint32_t DrawWith(std::pair<VertexShader*, PixelShader*> p) {
        d->SetVertexShader(p.first);
        d->SetPixelShader(p.second);
        d->SetVertexDeclaration(decl);
        const float v[6][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
        EXPECT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, v, 16), kOk);
        return w.Read()[kSize / 2 * kSize + kSize / 2];
    }
    void SetV(uint32_t reg, float r, float g, float b) {
        const float c[4] = {r, g, b, 1};
        d->SetVertexShaderConstantF(reg, c, 1);
    }
    void SetP(uint32_t reg, float r, float g, float b) {
        const float c[4] = {r, g, b, 0};
        d->SetPixelShaderConstantF(reg, c, 1);
    }
    void Quad(float x0, float y0, float x1, float y1, uint32_t colour) {
        gfxtest::ScreenVertex q[6];
        gfxtest::ScreenQuad(q, x0, y0, x1, y1, colour);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetFVF(gfxtest::kScreenFvf);
        d->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
        d->SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
        d->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
        d->SetTextureStageState(0, kTssAlphaArg1, kTaDiffuse);
        ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, q, sizeof(q[0])), kOk);
    }
    std::vector<uint32_t> Front() {
        Surface* sys = nullptr;
        d->CreateOffscreenPlainSurface(kSize, kSize, kFmtA8R8G8B8, kPoolSystemMem, &sys);
        EXPECT_EQ(d->GetFrontBufferData(0, sys), kOk);
        std::vector<uint32_t> px(kSize * kSize);
        LockedRect lr{};
        sys->LockRect(lr, nullptr, kLockReadOnly);
        for (uint32_t y = 0; y < kSize; ++y) std::memcpy(&px[y * kSize], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, kSize * 4);
        sys->UnlockRect();
        sys->Release();
        return px;
    }
    std::vector<uint32_t> Back() {
        Surface* back = nullptr;
        d->GetBackBuffer(0, 0, &back);
        std::vector<uint32_t> px = w.Read(back);
        back->Release();
        return px;
    }
    gfxtest::GlWindow w;
    Device* d = nullptr;
    std::vector<Shader*> shaders;
    VertexDeclaration* decl = nullptr;
};

// Two programs read registers far apart; writes made while one draws reach the other when it draws
// next, however many writes happened in between (more than the device remembers one by one).
TEST_F(GlFrameCostTest, EachProgramSeesEveryRegisterWrittenSinceItLastDrew) {
    if (!Open()) GTEST_SKIP() << "no OpenGL 3.3 context here";
    auto a = Program(3, 200, 1, 150);
    auto b = Program(4, 100, 2, 220 - 1);
    for (uint32_t r : {3u, 4u, 100u, 200u}) SetV(r, 0, 0, 0);
    for (uint32_t r : {1u, 2u, 150u, 219u}) SetP(r, 0, 0, 0);
    SetV(3, 0.5f, 0, 0);
    EXPECT_TRUE(ColorNear(DrawWith(a), 0x800000));
    SetV(100, 0, 0.5f, 0);  // while a draws: b's register
    SetP(2, 0, 0, 0.5f);
    EXPECT_TRUE(ColorNear(DrawWith(a), 0x800000)) << "a reads neither";
    SetV(200, 0, 0, 0.25f);  // a's register, written while b is bound
    EXPECT_TRUE(ColorNear(DrawWith(b), 0x008080));
    SetP(150, 0.25f, 0, 0);
    SetP(219, 0, 0.25f, 0);
    EXPECT_TRUE(ColorNear(DrawWith(b), 0x00C080));
    EXPECT_TRUE(ColorNear(DrawWith(a), 0xC00040)) << "the writes made while b drew";
    // Several writes, each followed by a draw of b: a gets all of them.
    SetV(200, 0, 0, 0.5f);
    DrawWith(b);
    SetV(3, 0.25f, 0, 0);
    DrawWith(b);
    SetV(4, 0, 0, 0);
    DrawWith(b);
    EXPECT_TRUE(ColorNear(DrawWith(a), 0x800080));
    // Many versions while only b draws: a, back after them, must still get its registers.
    for (int i = 0; i < 200; ++i) {
        SetV(100, 0, i % 2 ? 0.5f : 0.25f, 0);
        DrawWith(b);
    }
    SetP(1, 0, 0.5f, 0);
    SetV(3, 0.25f, 0, 0);
    for (int i = 0; i < 80; ++i) {
        SetP(219, 0, 0, i % 2 ? 0.25f : 0.0f);
        d->SetPixelShader(b.second);
        DrawWith(b);
    }
    EXPECT_TRUE(ColorNear(DrawWith(a), 0x808080));
    // A register set back to what the program holds, and one set twice to the same value.
    SetV(3, 0.5f, 0, 0);
    SetV(3, 0.25f, 0, 0);
    SetV(200, 0, 0, 0.75f);
    SetV(200, 0, 0, 0.75f);
    EXPECT_TRUE(ColorNear(DrawWith(a), 0x8080BF));
}

// Fixed-function draws of one program whose per-draw states alternate: each draw takes its own.
TEST_F(GlFrameCostTest, FixedStatesAlternatingBetweenDrawsEachTakeEffect) {
    if (!Open()) GTEST_SKIP() << "no OpenGL 3.3 context here";
    d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    struct Case {
        uint32_t factor;
        bool useFactor;
        uint32_t want;
    } cases[] = {{0xFF00FF00, true, 0x00FF00}, {0xFF0000FF, true, 0x0000FF}, {0xFF00FF00, false, 0xFF0000},
                 {0xFF00FF00, true, 0x00FF00}, {0xFFFFFFFF, true, 0xFFFFFF}};
    float x = 0;
    for (const Case& c : cases) {
        d->SetRenderState(kRsTextureFactor, c.factor);
        Quad(x, 0, x + 6, 8, 0xFFFF0000);
        // The quad's own stage set-up reads the diffuse colour; the factor replaces it when asked.
        if (c.useFactor) {
            d->SetTextureStageState(0, kTssColorArg1, kTaTFactor);
            gfxtest::ScreenVertex q[6];
            gfxtest::ScreenQuad(q, x, 0, x + 6, 8, 0xFFFF0000);
            ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, q, sizeof(q[0])), kOk);
        }
        x += 6;
    }
    const auto px = w.Read();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(ColorNear(px[4 * kSize + static_cast<uint32_t>(i) * 6 + 3], cases[i].want)) << "case " << i;
}

// Vertex buffers of one layout drawn in turn, one of them released and another made in its place
// (GL hands the name out again): every draw reads its own buffer.
TEST_F(GlFrameCostTest, DrawsFromBuffersInTurnReadTheirOwnVertices) {
    if (!Open()) GTEST_SKIP() << "no OpenGL 3.3 context here";
    d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    auto make = [&](float x0, float x1, uint32_t colour) {
        gfxtest::ScreenVertex q[6];
        gfxtest::ScreenQuad(q, x0, 0, x1, 8, colour);
        VertexBuffer* vb = nullptr;
        EXPECT_EQ(d->CreateVertexBuffer(sizeof(q), 0, gfxtest::kScreenFvf, kPoolManaged, &vb), kOk);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, q, sizeof(q));
        vb->Unlock();
        return vb;
    };
    auto draw = [&](VertexBuffer* vb) {
        Quad(-10, -10, -9, -9, 0);  // sets the fixed stage; drawn outside the target
        d->SetStreamSource(0, vb, 0, sizeof(gfxtest::ScreenVertex));
        ASSERT_EQ(d->DrawPrimitive(kPrimTriangleList, 0, 2), kOk);
    };
    VertexBuffer* red = make(0, 8, 0xFFFF0000);
    VertexBuffer* green = make(8, 16, 0xFF00FF00);
    draw(red);
    draw(green);
    d->SetStreamSource(0, nullptr, 0, 0);
    red->Release();
    VertexBuffer* blue = make(16, 24, 0xFF0000FF);
    draw(blue);
    draw(green);
    const auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[4 * kSize + 4], 0xFF0000));
    EXPECT_TRUE(ColorNear(px[4 * kSize + 12], 0x00FF00));
    EXPECT_TRUE(ColorNear(px[4 * kSize + 20], 0x0000FF));
    d->SetStreamSource(0, nullptr, 0, 0);
    green->Release();
    blue->Release();
}

// A dynamic buffer written a part at a time, some of it after a discard, draws what was written
// where it was written: each unlock hands on only the part it names.
TEST_F(GlFrameCostTest, ABufferSentAPartAtATimeDrawsEachPartWhereItWasWritten) {
    if (!Open()) GTEST_SKIP() << "no OpenGL 3.3 context here";
    constexpr uint32_t kQuadBytes = 6 * sizeof(gfxtest::ScreenVertex);
    VertexBuffer* vb = nullptr;
    const uint32_t usage = kUsageDynamic | kUsageWriteOnly;
    ASSERT_EQ(d->CreateVertexBuffer(4 * kQuadBytes, usage, gfxtest::kScreenFvf, kPoolDefault, &vb), kOk);
    // Quad `slot` written at its own place in the buffer, covering columns x0..x0+8.
    const auto write = [&](uint32_t slot, float x0, uint32_t colour, uint32_t flags) {
        gfxtest::ScreenVertex q[6];
        gfxtest::ScreenQuad(q, x0, 0, x0 + 8, 8, colour);
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, flags), kOk);
        std::memcpy(static_cast<uint8_t*>(p) + slot * kQuadBytes, q, kQuadBytes);
        ASSERT_EQ(vb->Unlock(slot * kQuadBytes, kQuadBytes), kOk);
    };
    const auto draw = [&](uint32_t slot) {
        Quad(-10, -10, -9, -9, 0);  // sets the fixed stage; drawn outside the target
        d->SetStreamSource(0, vb, 0, sizeof(gfxtest::ScreenVertex));
        ASSERT_EQ(d->DrawPrimitive(kPrimTriangleList, slot * 6, 2), kOk);
    };
    d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    write(0, 0, 0xFFFF0000, kLockDiscard);
    write(1, 8, 0xFF00FF00, kLockNoOverwrite);
    draw(0);
    draw(1);
    write(1, 16, 0xFF0000FF, kLockDiscard);  // a fresh store: only slot 1 is written again
    draw(1);
    write(2, 24, 0xFFFFFF00, kLockNoOverwrite);
    draw(2);
    const auto px = w.Read();
    EXPECT_TRUE(ColorNear(px[4 * kSize + 4], 0xFF0000));
    EXPECT_TRUE(ColorNear(px[4 * kSize + 12], 0x00FF00)) << "drawn before the discard";
    EXPECT_TRUE(ColorNear(px[4 * kSize + 20], 0x0000FF));
    EXPECT_TRUE(ColorNear(px[4 * kSize + 28], 0xFFFF00));
    d->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

// A rasteriser on the processor is handed the frame's draws every so many of them, so it draws while
// the game goes on sending; the picture is the same as when it gets them all at once.
TEST_F(GlFrameCostTest, ASoftwareRasteriserIsHandedTheDrawsEverySoManyAndDrawsTheSamePicture) {
    const auto drawStripes = [&](uint32_t draws) {
        d->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
        d->ResetCounters();
        for (uint32_t i = 0; i < draws; ++i) {
            const float x = static_cast<float>(i % kSize);
            Quad(x, 0, x + 1, kSize, i % 2 ? 0xFF00FF00 : 0xFFFF00FF);
        }
        return w.Read();
    };
    struct Case {
        const char* setting;  // MIRVALO_GL_HANDOVER_DRAWS, or nullptr for the device's own choice
        uint64_t handOvers;   // after 100 draws; ~0 for the device's own choice: 1 on the processor, else 0
    };
    std::vector<uint32_t> first;
    for (const Case c : {Case{"0", 0}, Case{"3", 33}, Case{nullptr, ~0ull}}) {
        if (c.setting) setenv("MIRVALO_GL_HANDOVER_DRAWS", c.setting, 1);
        const bool opened = Open();
        unsetenv("MIRVALO_GL_HANDOVER_DRAWS");
        if (!opened) GTEST_SKIP() << "no OpenGL 3.3 context here";
        const bool software = IsSoftwareRendererName(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        const auto px = drawStripes(100);
        const uint64_t want = c.setting ? c.handOvers : software ? 1 : 0;
        EXPECT_EQ(d->counters().handOvers, want) << (c.setting ? c.setting : "the device's choice");
        if (first.empty()) first = px;
        EXPECT_EQ(px, first) << (c.setting ? c.setting : "the device's choice");
        EXPECT_TRUE(ColorNear(px[kSize / 2 * kSize + 3], 0x00FF00));
        w.Close();
        d = nullptr;
    }
}

// Drawn straight into the window, a frame costs no copy of the back buffer. What the back buffer and
// its depth buffer hold survives a read-back in the middle of a frame (both move out of the window
// and back in).
TEST_F(GlFrameCostTest, TheWindowTakesTheFrameWithoutCopiesAndKeepsColourAndDepthAcrossAReadBack) {
    if (!Open()) GTEST_SKIP() << "no OpenGL 3.3 context here";
    ASSERT_TRUE(d->drawsInWindow()) << "the window has the game's format";
    d->ResetCounters();
    for (int frame = 0; frame < 3; ++frame) {
        d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000080, 1.0f, 0);
        Quad(0, 0, 16, 16, 0xFF00FF00);
        ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    }
    EXPECT_EQ(d->counters().backBufferCopies, 0u);
    Surface* sys = nullptr;
    d->CreateOffscreenPlainSurface(kSize, kSize, kFmtA8R8G8B8, kPoolSystemMem, &sys);
    EXPECT_EQ(d->GetFrontBufferData(0, sys), kErrNotAvailable) << "nothing of the presented frame is kept";
    sys->Release();

    const auto depthQuad = [&](float x0, float x1, uint32_t colour, float z) {
        gfxtest::ScreenVertex q[6];
        gfxtest::ScreenQuad(q, x0, 0, x1, kSize, colour, z);
        ASSERT_EQ(d->DrawPrimitiveUP(kPrimTriangleList, 2, q, sizeof(q[0])), kOk);
    };
    d->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    Quad(0, 0, 1, 1, 0xFF000000);  // the fixed stages as Quad sets them
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsZWriteEnable, 1);
    d->SetRenderState(kRsZFunc, kCmpLessEqual);
    depthQuad(0, kSize / 2, 0xFFFF0000, 0.25f);  // near, on the left
    const auto middle = Back();
    EXPECT_TRUE(ColorNear(middle[10 * kSize + 4], 0xFF0000));
    EXPECT_TRUE(ColorNear(middle[10 * kSize + 28], 0x000000));
    depthQuad(0, kSize, 0xFF0000FF, 0.75f);  // far, over everything: hidden on the left
    const auto after = Back();
    EXPECT_TRUE(ColorNear(after[10 * kSize + 4], 0xFF0000)) << "the depth buffer came back into the window";
    EXPECT_TRUE(ColorNear(after[10 * kSize + 28], 0x0000FF));
    // Drawn on after the read-backs, the frame is in the window again and presents without a copy.
    depthQuad(kSize / 2, kSize, 0xFF00FF00, 0.5f);
    EXPECT_TRUE(ColorNear(Back()[10 * kSize + 28], 0x00FF00));
    depthQuad(0, kSize, 0xFF808080, 0.9f);  // hidden everywhere
    d->ResetCounters();
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(d->counters().backBufferCopies, 0u);
    d->SetRenderState(kRsZEnable, 0);
}

// The front picture and the back buffer after a present, for each swap effect: the front holds the
// presented frame whatever is drawn next; reading the back buffer before anything is drawn gives
// the presented frame; the copying swap keeps it under a partial draw; a present of an untouched
// back buffer and a clear of the whole back buffer show what they should.
class GlPresentTest : public GlFrameCostTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GlPresentTest, TheFrontKeepsThePresentedPicture) {
    const uint32_t effect = GetParam();
    // The presented picture is read back: it is kept in a picture of its own.
    if (!Open(effect, false)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    {
        for (int frame = 0; frame < 3; ++frame) {
            const uint32_t colour = frame == 1 ? 0xFF0000FF : 0xFFFF0000;
            d->Clear(0, nullptr, kClearTarget, colour, 1.0f, 0);
            Quad(0, 0, 8, 8, 0xFF00FF00);
            ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kOk);
            const uint32_t want = colour & 0xFFFFFF;
            if (effect == kSwapDiscard) {  // (the copying swap is read after a partial draw below)
                const auto back = Back();
                EXPECT_TRUE(ColorNear(back[20 * kSize + 20], want)) << "frame " << frame;
                EXPECT_TRUE(ColorNear(back[4 * kSize + 4], 0x00FF00)) << "frame " << frame;
            }
            Quad(16, 16, 24, 24, 0xFFFFFFFF);  // the next frame starts with a partial draw
            auto front = Front();
            EXPECT_TRUE(ColorNear(front[20 * kSize + 20], want)) << "frame " << frame;
            EXPECT_TRUE(ColorNear(front[4 * kSize + 4], 0x00FF00)) << "frame " << frame;
            if (effect == kSwapCopy) {
                const auto back = Back();
                EXPECT_TRUE(ColorNear(back[20 * kSize + 20], 0xFFFFFF));
                EXPECT_TRUE(ColorNear(back[28 * kSize + 28], want)) << "the copying swap keeps the rest";
                EXPECT_TRUE(ColorNear(back[4 * kSize + 4], 0x00FF00));
            }
        }
        // A present with nothing drawn since the last one shows the same frame again.
        d->Clear(0, nullptr, kClearTarget, 0xFF808080, 1.0f, 0);
        ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kOk);
        ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kOk);
        if (effect != kSwapFlip) EXPECT_TRUE(ColorNear(Front()[20 * kSize + 20], 0x808080));
        // A clear of the whole back buffer, then a present: the clear's colour, everywhere.
        d->Clear(0, nullptr, kClearTarget, 0xFF102030, 1.0f, 0);
        ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), kOk);
        const auto front = Front();
        EXPECT_TRUE(ColorNear(front[0], 0x102030));
        EXPECT_TRUE(ColorNear(front[kSize * kSize - 1], 0x102030));
    }
}

INSTANTIATE_TEST_SUITE_P(SwapEffects, GlPresentTest, ::testing::Values(kSwapDiscard, kSwapFlip, kSwapCopy));

}  // namespace
