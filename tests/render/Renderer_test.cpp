// The renderer start-up, frame presentation, device loss and screenshots on the null device, with
// the demo content written by mirvalo-mkdata.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/image/Image.h"
#include "Platform/win/Display.h"
#include "Platform/win/MessageBox.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "core/RaceInfo.h"
#include "hud/HudServices.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "scene/Grass.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Particles.h"
#include "render/ShaderTables.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/Screenshot.h"
#include "render/Texture.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"
#include "render/SceneServices.h"

using namespace Gfx;

namespace {

// Runs the renderer on the null device and checks the globals, device counters and files it leaves
// behind. A typical test sets the adapter configuration or the settings first, because
// InitRenderer reads them, then drives frames with BeginSceneOnce and PresentFrame, and TearDown
// shuts the renderer down. The demo content is written once and shared by the whole suite, so a
// test that moves one of its files has to put it back. Settings and hooks are globals that outlive
// a test, which is why SetUp resets a number of them and some tests restore their own.
std::string UserFolder() {
    char buf[kUserDataFolderSize];
    GetUserDataFolder(sizeof(buf), buf);
    return buf;
}

class RendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data = new testsupport::TempDir();
        ASSERT_TRUE(testsupport::WriteDemoContent(data->path()));
    }
    static void TearDownTestSuite() {
        delete data;
        data = nullptr;
    }
    // Nothing is started here: a test can still replace the adapter configuration or a setting
    // before it calls InitRenderer itself. The live texture count starts from zero so that tests
    // can compare it with absolute numbers.
    void SetUp() override {
        SetDefaultBackend(Backend::Null);
        SetNullAdapterConfig(NullAdapterConfig{});
        cwd = std::make_unique<testsupport::ScopedCwd>(data->path());
        RestoreBuiltInSettings();
        gScreenWidth = 640;
        gScreenHeight = 480;
        gWindowedMode = 1;
        gConfigLoaded = 1;
        gQuitRequested = 0;
        gRendererFlags = {};
        gLiveTextureCount = 0;
    }
    // ShutdownRenderer is called here even when the test has already shut down or its start-up
    // failed, so it has to cope with having no device. The null back-end and the adapter override
    // are process-wide and are undone for whatever runs next.
    void TearDown() override {
        ShutdownRenderer();
        Platform::SetAdapterIdentityOverride(nullptr);
        SetDefaultBackend(Backend::GL);
        gQuitRequested = 0;
        gRendererFlags = {};
        cwd.reset();
    }
    static testsupport::TempDir* data;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
};
testsupport::TempDir* RendererTest::data = nullptr;

TEST_F(RendererTest, StartsOnTheDemoContentAndShutsDownCleanly) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    ASSERT_NE(gRenderDevice, nullptr);
    for (int i = 0; i < kStdTextureCount; ++i) EXPECT_NE(gStdTextures[i], nullptr) << kStdTextureFiles[i].name;
    // The count is exact: the standard textures plus two more made at start-up. Another texture
    // created by InitRenderer changes this number.
    EXPECT_EQ(gLiveTextureCount.load(), kStdTextureCount + 2);
    EXPECT_EQ(gDepthFormat, kFmtD24S8);
    EXPECT_EQ(gDepthHasStencil, 1);
    EXPECT_EQ(gDefaultDepthSurface, nullptr) << "no automatic depth buffer";
    EXPECT_NE(gBackBufferSurface, nullptr);
    EXPECT_EQ(gScreenshotSurface->GetDesc().width, 640u);
    EXPECT_EQ(gRendererFlags.postProcessing, 1);
    EXPECT_EQ(gRendererFlags.instancing, 1);
    for (CubeTexture* c : gLightCubes) ASSERT_NE(c, nullptr);
    EXPECT_EQ(gLightCubes[0]->GetLevelCount(), 5u);
    EXPECT_EQ(gEnvCrossCube->GetLevelCount(), 1u);
    EXPECT_NEAR(Length(gSunDirection), 1.0f, 1e-6);
    EXPECT_LT(gSunDirection.x, 0.0f);
    // Record 0: the whole back buffer, eye high behind the origin looking down at it.
    const CameraRecord& r0 = gCameraRecords[0];
    EXPECT_EQ(r0.viewport.width, 640u);
    EXPECT_FLOAT_EQ(r0.eye.y, 8000.0f);
    // The safe rectangle ends 4 pixels inside the back buffer: 640 - 4 = 636 across and 480 - 4 =
    // 476 down.
    EXPECT_EQ(gScreenSafeRect.right, 636);
    EXPECT_EQ(r0.clipRect.bottom, 476);
    // The shared quad indices.
    const auto* idx = reinterpret_cast<const uint16_t*>(gQuadIndexBuffer->data());
    // 16000 quads of six 16-bit indices take 16000 * 6 * 2 = 192000 bytes. Quad 15999 starts at
    // vertex 15999 * 4 = 63996 and is split into the triangles 0, 1, 2 and 0, 2, 3, so its highest
    // index, 63999, still fits in 16 bits.
    EXPECT_EQ(gQuadIndexBuffer->size(), 192000u);
    const uint16_t last[6] = {63996, 63997, 63998, 63996, 63998, 63999};
    EXPECT_EQ(std::memcmp(idx + 15999 * 6, last, sizeof(last)), 0);
    // Shut down inside the test so that the released state can be checked; the call in TearDown
    // then finds nothing left to release.
    ShutdownRenderer();
    EXPECT_EQ(gRenderDevice, nullptr);
    EXPECT_EQ(gD3D, nullptr);
    EXPECT_EQ(gLiveTextureCount.load(), 0);
    for (Texture* t : gStdTextures) EXPECT_EQ(t, nullptr);
}

TEST_F(RendererTest, MissingTexturesLeaveTheirEntriesEmpty) {
    std::filesystem::rename(data->file("stdstuff/nitro.PTX"), data->file("stdstuff/nitro.bak"));
    bool ok = InitRenderer(nullptr, CurrentDisplayMode());
    // The file goes back before anything is asserted, because a failed ASSERT leaves the test at
    // once and the later tests share this folder.
    std::filesystem::rename(data->file("stdstuff/nitro.bak"), data->file("stdstuff/nitro.PTX"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(gStdTextures[kTexNitro], nullptr);
    EXPECT_NE(gStdTextures[kTexMapInfos], nullptr);
}

TEST_F(RendererTest, AntiAliasFallsBackLevelByLevelButNeverSettlesOnOne) {
    // Bit n of the mask means that n samples are supported. A request walks down to the nearest
    // supported level, so 16 with only bit 6 set gives 6, and 8 with only bit 2, 4 or 8 set would
    // stop at that bit. With nothing supported, 8 and 2 end at 0 and skip 1, while a request for 1
    // stays 1.
    struct Case {
        int32_t requested;
        uint32_t supported;
        int32_t result;
    } cases[] = {{8, (1u << 2) | (1u << 4) | (1u << 8), 8}, {8, 1u << 4, 4}, {8, 0, 0},
                 {2, 0, 0},  {1, 0, 1}, {0, 0xFFFF, 0}, {16, 1u << 6, 6}};
    for (const Case& c : cases) {
        NullAdapterConfig cfg;
        cfg.multiSampleMask = c.supported;
        SetNullAdapterConfig(cfg);
        // Choosing the level needs the system but no device, so the test makes only the system and
        // releases it again. The pointer is cleared as well, because TearDown calls
        // ShutdownRenderer, which would otherwise find a released object in gD3D.
        gD3D = CreateSystem(32);
        gAntiAlias = c.requested;
        ChooseMultisampleLevel();
        EXPECT_EQ(gAntiAlias, c.result) << "requested " << c.requested;
        gD3D->Release();
        gD3D = nullptr;
    }
    EXPECT_EQ(gMultisampleTable[1], 0) << "level 1 asks for no multisampling";
}

TEST_F(RendererTest, AnisotropicFilterChosenByVendorWhenNegative) {
    // A negative setting leaves the choice to the vendor id: 1 for 0x1002 and 0x10DE, 0 for
    // 0x8086. A setting of zero or more is kept as it is, so 0x8086 with 4 stays at 4.
    struct Case {
        uint32_t vendor;
        int32_t setting, result;
    } cases[] = {{0x1002, -1, 1}, {0x10DE, -1, 1}, {0x8086, -1, 0}, {0x10DE, 0, 0}, {0x8086, 4, 4}};
    for (const Case& c : cases) {
        Platform::AdapterIdentity id;
        id.vendorId = c.vendor;
        id.deviceId = 0x1234;
        Platform::SetAdapterIdentityOverride(&id);
        // InitRenderer overwrites the setting with its choice, so it is set anew for each start.
        // Left alone, the second pass would begin with the 1 chosen in the first and no longer
        // test the negative case.
        gAnisotropicFilter = c.setting;
        ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
        EXPECT_EQ(gAnisotropicFilter, c.result) << std::hex << c.vendor;
        EXPECT_EQ(gAdapterIdentifier.vendorId, c.vendor);
        ShutdownRenderer();
    }
}

TEST_F(RendererTest, StartUpFailsWithoutDepthFormatDisplayModeOrShaderModelTwo) {
    NullAdapterConfig cfg;
    cfg.depthFormatMask = 0;
    SetNullAdapterConfig(cfg);
    EXPECT_FALSE(InitRenderer(nullptr, CurrentDisplayMode()));
    // A failed start has to clean up after itself: the next InitRenderer follows here without a
    // ShutdownRenderer in between.
    EXPECT_EQ(gD3D, nullptr);
    // The configuration goes back to its defaults before each change, so that a result can be put
    // down to one missing capability.
    cfg = {};
    // With this mask the renderer still starts, but on a 16-bit depth format, and it has to record
    // that there is no stencil.
    cfg.depthFormatMask = 8;
    SetNullAdapterConfig(cfg);
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    EXPECT_EQ(gDepthFormat, kFmtD16);
    EXPECT_EQ(gDepthHasStencil, 0);
    ShutdownRenderer();
    cfg = {};
    cfg.displayModeFails = true;
    SetNullAdapterConfig(cfg);
    EXPECT_FALSE(InitRenderer(nullptr, CurrentDisplayMode()));
    cfg = {};
    cfg.pixelShaderMajor = 1;
    SetNullAdapterConfig(cfg);
    EXPECT_FALSE(InitRenderer(nullptr, CurrentDisplayMode()));
    EXPECT_EQ(gRenderDevice, nullptr);
    cfg = {};
    // Vertex shader 2 is enough to start, unlike pixel shader 1 above; it costs only the
    // instancing.
    cfg.vertexShaderMajor = 2;
    SetNullAdapterConfig(cfg);
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    EXPECT_EQ(gRendererFlags.instancing, 0) << "geometry instancing needs shader model 3";
}

TEST_F(RendererTest, DisableGInstHandsOutOrdinaryMemoryForInstances) {
    // This is the Config.ini of the real user data folder, not of the temporary one. Its old text
    // is kept and written back, or the file is removed if there was none.
    std::string ini = UserFolder() + "/Config.ini";
    std::string old;
    bool had = testsupport::FileExists(ini);
    if (had) old = testsupport::ReadFile(ini);
    testsupport::WriteFile(ini, "[Resolution]\r\nDisableGInst=1\r\n");
    // The key is read with the other settings; the renderer takes the value, not the file.
    ReadConfigIni();
    const ::DisplayMode windowed = [] {
        ::DisplayMode m = CurrentDisplayMode();
        m.windowed = true;
        m.width = 640;
        m.height = 480;
        return m;
    }();
    // The value read from the file is saved before the built-in settings overwrite it. The file is
    // put back before the first check, so a failure cannot leave the test's settings behind.
    const uint8_t disabled = gDisableInstancing;
    RestoreBuiltInSettings();
    if (had) testsupport::WriteFile(ini, old);
    else std::filesystem::remove(ini);
    EXPECT_EQ(disabled, 1);
    // The setting is on only while InitRenderer runs and is cleared before the assertion, so that
    // a failed start does not pass it on to later tests.
    gDisableInstancing = disabled;
    bool ok = InitRenderer(nullptr, windowed);
    gDisableInstancing = 0;
    ASSERT_TRUE(ok);
    // The default null adapter does support instancing, as the first test shows, so the 0 comes
    // from the setting.
    EXPECT_EQ(gRendererFlags.instancing, 0);
    EXPECT_EQ(gInstanceStream.current, nullptr);
    ASSERT_TRUE(LockInstanceStream());
    EXPECT_EQ(gInstanceStream.write, gInstanceMemory);
    // Stands in for three instances written since the last lock. The next lock has to step over
    // them, which puts the write pointer at 3 * kInstanceSize in the ordinary memory.
    gInstanceStream.pending = 3;
    ASSERT_TRUE(LockInstanceStream());
    EXPECT_EQ(gInstanceStream.write, gInstanceMemory + 3 * kInstanceSize);
}

TEST_F(RendererTest, StreamsAppendWithinAFrameAndSwapAtPresent) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    // A stream has two buffers, and PresentFrame exchanges current and spare. Both pointers are
    // noted before the exchange so that it can be checked by identity.
    Buffer* first = gScreenVertexStream.current;
    ASSERT_TRUE(LockDynamicVertices());
    EXPECT_TRUE(first->discardPending) << "the first lock of a frame discards";
    EXPECT_EQ(gScreenVertexStream.write, first->data());
    first->Unlock();
    // The flag is cleared by hand so that the check after the next lock sees what that lock did,
    // not what the first one left.
    first->discardPending = false;
    // Pending counts the vertices written since the last lock. The next lock adds it to the base,
    // here 0 + 10 = 10, and hands out the address ten vertices into the buffer.
    gScreenVertexStream.pending = 10;
    ASSERT_TRUE(LockDynamicVertices());
    EXPECT_FALSE(first->discardPending) << "later locks do not overwrite what was drawn";
    EXPECT_EQ(gScreenVertexStream.base, 10);
    EXPECT_EQ(gScreenVertexStream.write, first->data() + 10 * kScreenVertexSize);
    first->Unlock();
    Buffer* spare = gScreenVertexStream.spare;
    Buffer* sparkSpare = gSparkStream.spare;
    BeginSceneOnce();
    EXPECT_EQ(gRendererFlags.sceneBegun, 1);
    PresentFrame();
    EXPECT_EQ(gRendererFlags.sceneBegun, 0);
    EXPECT_EQ(gScreenVertexStream.current, spare);
    EXPECT_EQ(gScreenVertexStream.spare, first);
    EXPECT_EQ(gSparkStream.current, sparkSpare);
    // Back at the start of a buffer, the next frame's first lock may discard it without touching
    // what the last frame drew from the other one.
    EXPECT_EQ(gScreenVertexStream.base, 0);
    EXPECT_EQ(gSparkVerticesDirty, 1);
    EXPECT_EQ(gRenderDevice->counters().presents, 1u);
    EXPECT_EQ(gParticleStream.current->size() % kParticleVertexSize, 0u);
    EXPECT_GE(gParticleStream.current->size(), 614784u);
}

// Screen quads go through the screen-vertex stream: each call appends behind the last and draws from
// where its vertices start; a call that would run past the stream draws nothing and writes nothing.
TEST_F(RendererTest, ScreenQuadsAreAppendedToTheScreenVertexStreamAndDrawnFromThere) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    Buffer* stream = gScreenVertexStream.current;
    ScreenVertex quads[8];
    ScreenQuadVertices(10, 20, 110, 70, 0, 0, 1, 1, 0xFF102030u, quads);
    ScreenQuadVertices(200, 20, 300, 70, 0.5f, 0, 1, 0.5f, 0x80FFFFFFu, quads + 4);
    // The corners run round the quad, with vertex 2 at the bottom right and vertex 3 at the bottom
    // left. The shared quad indices 0, 1, 2 and 0, 2, 3 depend on this order.
    EXPECT_EQ(quads[2].x, 110.0f);
    EXPECT_EQ(quads[2].y, 70.0f);
    EXPECT_EQ(quads[3].u, 0.0f);
    EXPECT_EQ(quads[3].v, 1.0f);
    gRenderDevice->ResetCounters();
    ASSERT_TRUE(DrawScreenQuads(quads, 2, nullptr));
    ASSERT_TRUE(DrawScreenQuads(quads + 4, 1, gWhiteTexture));
    EXPECT_EQ(gRenderDevice->counters().draws, 2u);
    // Two quads and then one, at two triangles each: 4 + 2 = 6.
    EXPECT_EQ(gRenderDevice->counters().primitives, 6u);
    // The base is where the latest call started, after 2 * 4 = 8 vertices. That call's own four
    // are still pending and are added at the next lock, so vertex 8 of the buffer is quads[4].
    EXPECT_EQ(gScreenVertexStream.base, 8) << "the second call's vertices follow the first's";
    EXPECT_EQ(gScreenVertexStream.pending, 4);
    const auto* written = reinterpret_cast<const ScreenVertex*>(stream->data());
    EXPECT_EQ(written[1].x, 110.0f);
    EXPECT_EQ(written[8].diffuse, 0x80FFFFFFu);
    EXPECT_EQ(written[8].u, 0.5f);

    constexpr int32_t kStreamVertices = static_cast<int32_t>(kScreenStreamBytes / kScreenVertexSize);
    // With the base at 8, the next quad would start at kStreamVertices - 3 and need four vertices,
    // ending one past the stream.
    gScreenVertexStream.pending = kStreamVertices - 8 - 3;  // one vertex short of another quad
    gRenderDevice->ResetCounters();
    EXPECT_FALSE(DrawScreenQuads(quads, 1, nullptr));
    EXPECT_EQ(gRenderDevice->counters().draws, 0u);
    // A call with no quads also returns false, so false does not by itself mean that the stream is
    // full.
    EXPECT_FALSE(DrawScreenQuads(quads, 0, nullptr));
    PresentFrame();
    EXPECT_TRUE(DrawScreenQuads(quads, 2, nullptr)) << "a new frame starts the stream afresh";
}

TEST_F(RendererTest, SrgbSamplerMaskIsCachedAndLeavesTheShadowSamplerAlone) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    // Sampler 7 is set to a known 0 first, so that a write by the mask call would show.
    gRenderDevice->SetSamplerState(7, kSampSrgbTexture, 0);
    gRenderDevice->ResetCounters();
    // 0x10083 has bits 0, 1, 7 and 16. Bit 16 is dropped, and bit 7 stays in the cached mask,
    // giving 0x83, although sampler 7 itself is not switched. The return value is the mask that
    // was set before.
    EXPECT_EQ(SetSrgbSamplerMask(0x10083u), 0u);
    EXPECT_EQ(gRenderDevice->GetSamplerState(0, kSampSrgbTexture), 1u);
    EXPECT_EQ(gRenderDevice->GetSamplerState(1, kSampSrgbTexture), 1u);
    EXPECT_EQ(gRenderDevice->GetSamplerState(7, kSampSrgbTexture), 0u);
    EXPECT_EQ(gSrgbSamplerMask, 0x83u);
    uint64_t sets = gRenderDevice->counters().stateSets;
    EXPECT_EQ(SetSrgbSamplerMask(0x83u), 0x83u);
    EXPECT_EQ(gRenderDevice->counters().stateSets, sets) << "an unchanged mask sends nothing";
    // Going from 0x83 to 0x01 changes bits 1 and 7, yet one state is sent, because bit 7 never
    // reaches its sampler.
    EXPECT_EQ(SetSrgbSamplerMask(0x1u), 0x83u);
    EXPECT_EQ(gRenderDevice->GetSamplerState(1, kSampSrgbTexture), 0u);
    EXPECT_EQ(gRenderDevice->counters().stateSets, sets + 1) << "only sampler 1 changed";
}

// The gadget and the two hooks below carry no state of their own, so they report through this
// pointer. It refers to a vector local to the test and has to be valid whenever one of them can
// run.
std::vector<std::string>* gEvents = nullptr;

// Notes when the renderer releases and re-creates the device objects of the HUD, so that the order
// relative to the GUI hooks can be compared.
class RecordingGadget : public HUDElement {
public:
    void CreateDeviceObjects() override { gEvents->push_back("hud create"); }
    void ReleaseDeviceObjects() override { gEvents->push_back("hud release"); }
};

TEST_F(RendererTest, LostDeviceIsResetWithEveryDefaultPoolObjectMadeAgain) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    CreateHudDeviceObjects();  // as the start-up does: the overlay buffers are default-pool too
    std::vector<std::string> events;
    gEvents = &events;
    gCameraRecords[2].hud.Append(new RecordingGadget());
    gGuiDeviceLostHook = [] { gEvents->push_back("gui lost"); };
    gGuiDeviceResetHook = [] { gEvents->push_back("gui reset"); };
    CreateEnvCubeMap();
    // Ten cells and 1280 bytes make 128 bytes a cell. The size is checked again after the reset to
    // show that the buffer was remade at full size.
    gGrassCellCount = 10;
    gRenderDevice->CreateVertexBuffer(1280, kUsageDynamic, 0, kPoolDefault, &gGrassVertexBuffers[0]);
    gRenderDevice->CreateVertexBuffer(1280, kUsageDynamic, 0, kPoolDefault, &gGrassVertexBuffers[1]);
    // Bloom mode 2 must come through the reset, while the sampler mask must not; both are given
    // values here that reveal the difference.
    SetBloomMode(2);
    SetSrgbSamplerMask(1);
    // Counted once everything in the default pool exists. The same number after the reset shows
    // that no object was lost or created twice.
    const int32_t defaults = gRenderDevice->liveDefaultPoolObjects();
    Texture* managed = gStdTextures[kTexFont1];

    EXPECT_TRUE(HandleDeviceLost());
    gRenderDevice->SimulateDeviceLoss();
    // Recovery takes two passes: the first finds the device lost, the second resets it. Both
    // return false, and drawing may start again on the third.
    EXPECT_FALSE(HandleDeviceLost()) << "lost: the pass draws nothing";
    EXPECT_EQ(gRenderDevice->counters().resets, 0u);
    EXPECT_FALSE(HandleDeviceLost()) << "the pass of the reset draws nothing either";
    EXPECT_EQ(gRenderDevice->counters().resets, 1u);
    EXPECT_EQ(gQuitRequested, 0);
    EXPECT_TRUE(HandleDeviceLost());

    // Default-pool objects have to be gone before a device can be reset, so both releases come
    // first. The GUI sits inside the HUD: last to release, first to be remade.
    std::vector<std::string> order = {"hud release", "gui lost", "gui reset", "hud create"};
    EXPECT_EQ(events, order);
    EXPECT_NE(gEnvCubeMap, nullptr);
    EXPECT_NE(gGrassVertexBuffers[0], nullptr);
    EXPECT_EQ(gGrassVertexBuffers[0]->size(), 1280u);
    EXPECT_EQ(GetBloomMode(), 2);
    EXPECT_NE(gSceneSurface, nullptr);
    EXPECT_NE(gBackBufferSurface, nullptr);
    EXPECT_NE(gScreenVertexStream.current, nullptr);
    EXPECT_EQ(gRenderDevice->liveDefaultPoolObjects(), defaults);
    EXPECT_EQ(gStdTextures[kTexFont1], managed) << "managed textures survive";
    EXPECT_EQ(gRenderDevice->counters().evictions, 1u);
    // The call returns the previous mask, so 0 shows that the cache was cleared too. Had it still
    // held 1, this call would have sent nothing and sampler 0 would have stayed without sRGB.
    EXPECT_EQ(SetSrgbSamplerMask(1), 0u) << "the reset put the sampler states back";
    BeginSceneOnce();
    PresentFrame();

    gGuiDeviceLostHook = nullptr;
    gGuiDeviceResetHook = nullptr;
    // The gadget's callbacks write through gEvents, so the record's objects are released while the
    // vector is still attached.
    gCameraRecords[2].ReleaseObjects();
    ReleaseEnvCubeMap();
    gGrassCellCount = 0;
    gEvents = nullptr;
}

TEST_F(RendererTest, FailedResetEndsTheRunWithTheMessageAtShutdown) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    std::vector<Platform::MessageBoxRecord> boxes;
    // The boxes are collected in a vector instead of being shown, so the test does not wait for a
    // click.
    Platform::SetMessageBoxRecorder(&boxes);
    gRenderDevice->SimulateDeviceLoss();
    gRenderDevice->SimulateResetFailure(true);
    EXPECT_FALSE(HandleDeviceLost());
    // The second pass tries the reset, and its failure asks the game to quit without a message.
    // The message is held back until ShutdownRenderer, which uses resetFailed to know about it.
    EXPECT_FALSE(HandleDeviceLost());
    EXPECT_EQ(gQuitRequested, 1);
    EXPECT_EQ(gRendererFlags.resetFailed, 1);
    EXPECT_TRUE(boxes.empty());
    ShutdownRenderer();
    // The recorder is detached before the assertion, as a failed one would return and leave it
    // pointing at a dead vector.
    Platform::SetMessageBoxRecorder(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ID3DDevice::Reset() failed !");
    EXPECT_EQ(boxes[0].caption, "Sorry");
}

TEST_F(RendererTest, SceneTargetOrBackBufferWithTheCameraViewport) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    gCurrentCamera = &gCameraRecords[1];
    // The viewport is unlike the full screen, so finding its numbers on the device proves that
    // they came from the current camera, with the scene target as well as with the back buffer.
    gCameraRecords[1].viewport = {10, 20, 100, 50, 0, 1};
    SetSceneRenderTarget();
    EXPECT_EQ(gRenderDevice->renderTarget(0), gSceneSurface);
    EXPECT_EQ(gRenderDevice->depthStencil(), gSceneDepthSurface);
    EXPECT_EQ(gRenderDevice->viewport().x, 10u);
    // Without the scene targets the same call falls back to the back buffer.
    ReleaseSceneTargets();
    SetSceneRenderTarget();
    EXPECT_EQ(gRenderDevice->renderTarget(0), gBackBufferSurface);
    EXPECT_EQ(gRenderDevice->viewport().height, 50u);
    gCurrentCamera = &gCameraRecords[0];
}

TEST_F(RendererTest, MapButtonsFollowTheLanguageAndTheWaterBumpResetsThePhases) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    LoadMapButtonTexture(-1);
    EXPECT_EQ(gMapButtonTexture, nullptr) << "no front end, nothing loaded";
    for (int32_t lang : {2, 4, 1}) {
        LoadMapButtonTexture(lang);
        EXPECT_NE(gMapButtonTexture, nullptr) << lang;
    }
    // Values other than zero, so that the zeros below can only come from loading the texture.
    gWaterPhaseA = gWaterPhaseD = 3.0f;
    LoadWaterBumpTexture();
    EXPECT_NE(gWaterBumpTexture, nullptr);
    EXPECT_EQ(gWaterPhaseA, 0.0f);
    EXPECT_EQ(gWaterPhaseD, 0.0f);
}

// ---- screenshots ----------------------------------------------------------------------------------

TEST(ScreenshotName, DayMonthYearThenTime) {
    // Day, month and year take two digits each, so 3, 2, 2025 gives 030225, and 14, 5, 9 gives
    // 140509. The leading backslash lets the name be appended straight to a folder.
    char name[64];
    FormatScreenshotName(name, sizeof(name), 3, 2, 2025, 14, 5, 9);
    EXPECT_STREQ(name, "\\ScrShot_030225_140509.TGA");
}

TEST_F(RendererTest, ScreenshotSavesThePresentedPictureWhole) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    BeginSceneOnce();
    // Three different colour bytes make a swapped channel visible: red 0x40, green 0x80 and blue
    // 0xC0, stored in the file as C0 80 40.
    gRenderDevice->Clear(0, nullptr, kClearTarget, 0xFF4080C0, 1.0f, 0);
    PresentFrame();
    testsupport::TempDir out;
    // The format follows the display mode: TGA in a window, BMP in full screen. Changing the flag
    // is enough to test both, without a new device.
    struct Case {
        uint8_t windowed;
        const char* ext;
    } cases[] = {{1, "TGA"}, {0, "BMP"}};
    for (const Case& c : cases) {
        gDisplayMode.windowed = c.windowed != 0;
        char path[kScreenshotPathSize];
        std::snprintf(path, sizeof(path), "%s\\Cut01_0007.tga", out.path().c_str());
        // The path is changed in place: the extension becomes the one of the format actually
        // written, so the caller has to pass a writable buffer and can read the final name from
        // it.
        SaveScreenshot(path);
        std::string expected = out.path() + "\\Cut01_0007." + c.ext;
        EXPECT_STREQ(path, expected.c_str());
        std::string file = testsupport::ReadFile(out.file(std::string("Cut01_0007.") + c.ext));
        if (c.windowed) {
            // An 18-byte header and four bytes a pixel, uncompressed: 18 + 1228800 = 1228818
            // bytes. The width is stored low byte first, so 640 is 0x80 followed by 0x02.
            ASSERT_EQ(file.size(), 18u + 640u * 480u * 4u);
            EXPECT_EQ(static_cast<uint8_t>(file[2]), 2);
            EXPECT_EQ(static_cast<uint8_t>(file[16]), 32);
            EXPECT_EQ(static_cast<uint8_t>(file[12]) | (static_cast<uint8_t>(file[13]) << 8), 640);
            EXPECT_EQ(static_cast<uint8_t>(file[18]), 0xC0) << "blue first";
            EXPECT_EQ(static_cast<uint8_t>(file[20]), 0x40);
        }
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> px;
        ASSERT_TRUE(Platform::DecodeImage(file, w, h, px)) << c.ext;
        EXPECT_EQ(w, 640u);
        EXPECT_EQ(h, 480u);
        EXPECT_EQ(px[0], 0xC0);
        EXPECT_EQ(px[1], 0x80);
        EXPECT_EQ(px[2], 0x40);
    }
    // No temporary files are left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(out.path())) (void)e, files++;
    // One file for each of the two formats; a temporary file left by either save would raise the
    // count.
    EXPECT_EQ(files, 2);
}

TEST_F(RendererTest, TakeScreenshotWritesIntoTheScreenShotsFolder) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    BeginSceneOnce();
    PresentFrame();
    std::string folder = UserFolder() + "/ScreenShots";
    // The name depends on the clock and the folder may already hold screenshots, so the new file
    // is found by comparing the listing before and after. It is deleted at the end.
    std::set<std::string> before;
    if (std::filesystem::exists(folder))
        for (auto& e : std::filesystem::directory_iterator(folder)) before.insert(e.path().filename().string());
    TakeScreenshot();
    std::string made;
    for (auto& e : std::filesystem::directory_iterator(folder))
        if (!before.count(e.path().filename().string())) made = e.path().filename().string();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.rfind("ScrShot_", 0), 0u);
    EXPECT_EQ(made.substr(made.size() - 4), ".TGA");
    EXPECT_EQ(std::filesystem::file_size(folder + "/" + made), 18u + 640u * 480u * 4u);
    std::filesystem::remove(folder + "/" + made);
}

// F11 into a screenshot folder that cannot take the file: nothing is saved, and the log says where and
// why (it used to say nothing at all).
TEST_F(RendererTest, AScreenshotThatCannotBeSavedIsLogged) {
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    BeginSceneOnce();
    PresentFrame();
    gDisplayMode.windowed = true;
    testsupport::TempDir out;
    testsupport::WriteFile(out.file("file"), "x");
    // A FIFO exists but is no directory, so a file below it fails with the same error as one below
    // an ordinary file.
    ASSERT_EQ(::mkfifo(out.file("fifo").c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string folder;
        const char* why;
    } cases[] = {
        {"folder is a file", out.file("file"), "Not a directory"},
        {"folder is a FIFO", out.file("fifo"), "Not a directory"},
        {"folder is missing", out.file("none"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char path[kScreenshotPathSize];
        std::snprintf(path, sizeof(path), "%s\\ScrShot_010125_000000.TGA", c.folder.c_str());
        // The capture lives for one case, so a line logged for an earlier folder cannot satisfy
        // the check for this one.
        testsupport::LogCapture log;
        SaveScreenshot(path);
        EXPECT_TRUE(log.Mentions("ScrShot_010125_000000.TGA: the screenshot was not saved (" + std::string(c.why) + ")"));
    }
    // The file that stood in the folder's place must still be an ordinary file with its old
    // content: a failed save may not replace it.
    struct stat st {};
    ASSERT_EQ(::stat(out.file("file").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(testsupport::ReadFile(out.file("file")), "x");
}

// The low-end renderer that the setup program chooses for machines without a graphics card
// ("StartLowEnd") draws the scene straight into the back buffer (which then has a depth buffer of its
// own), builds no post-processing chain and no shadow maps, keeps the shaders' shadow switch off, and
// its scene shaders expose and encode the colour themselves.
constexpr int32_t kTerrainShaderRow = 5, kParticleShaderRow = 36, kCompositeShaderRow = 80;

// Looks at the first variant of the row. An empty entry gives false, the same answer as a shader
// without the text.
bool PixelShaderSourceHas(int32_t row, const char* text) {
    const PixelShader* ps = gPixelShaderObjects[row][0];
    return ps && ps->source().find(text) != std::string::npos;
}

TEST_F(RendererTest, LowEndRendererLeavesOutTheChainAndTheShadowMaps) {
    // Set before InitRenderer, which decides from it what to build and how the scene shaders are
    // compiled.
    gStartLowEnd = 1;
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    EXPECT_EQ(gRendererFlags.lowEnd, 1);
    EXPECT_EQ(gRendererFlags.postProcessing, 0);
    EXPECT_EQ(gSceneTexture, nullptr);
    EXPECT_EQ(gBloomMode, 0);
    EXPECT_EQ(gShadowMapSurface, nullptr);
    EXPECT_EQ(gShadowMapTexture, nullptr);
    ASSERT_NE(gDefaultDepthSurface, nullptr) << "the back buffer needs its own depth buffer";
    EXPECT_EQ(gDefaultDepthSurface->GetDesc().width, 640u);
    // A race load keeps the chain out, whatever its views.
    RaceInfo race{};
    SetupBloomForRace(race);
    EXPECT_EQ(gBloomMode, 0);
    // The scene goes to the back buffer, and nothing is post-processed.
    gCurrentCamera = &gCameraRecords[0];
    SetSceneRenderTarget();
    EXPECT_EQ(gRenderDevice->renderTarget(0), gBackBufferSurface);
    gRenderDevice->ResetCounters();
    ResolveAndPostProcess(0);
    // The call is still made in this mode and has to return without drawing, so callers need no
    // check of their own.
    EXPECT_EQ(gRenderDevice->counters().draws, 0u);
    // The race frame switches shadows on after the (empty) shadow pass: the shaders must not read a map.
    SetShadowsEnabled(true);
    EXPECT_EQ(gShadowsEnabled, 0);
    EXPECT_EQ(gRenderDevice->pixelBools()[kShadowsFlagRegister], 0);
    // The scene shaders encode their colour for the back buffer; the chain's own shaders are unchanged.
    EXPECT_TRUE(PixelShaderSourceHas(kTerrainShaderRow, "#define DIRECT_OUT"));
    EXPECT_TRUE(PixelShaderSourceHas(kParticleShaderRow, "#define DIRECT_OUT"));
    EXPECT_FALSE(PixelShaderSourceHas(kCompositeShaderRow, "#define DIRECT_OUT"));
}

TEST_F(RendererTest, LowEndFullRendererKeepsTheChainAndShadowMaps) {
    // Set explicitly so that the result does not depend on whether the low-end test ran before
    // this one.
    gStartLowEnd = 0;
    ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
    EXPECT_EQ(gRendererFlags.lowEnd, 0);
    EXPECT_EQ(gRendererFlags.postProcessing, 1);
    EXPECT_NE(gSceneTexture, nullptr);
    EXPECT_EQ(gBloomMode, 1);
    EXPECT_NE(gShadowMapSurface, nullptr);
    EXPECT_EQ(gDefaultDepthSurface, nullptr);
    SetShadowsEnabled(true);
    EXPECT_EQ(gRenderDevice->pixelBools()[kShadowsFlagRegister], 1);
    EXPECT_FALSE(PixelShaderSourceHas(kTerrainShaderRow, "#define DIRECT_OUT"));
    EXPECT_FALSE(PixelShaderSourceHas(kParticleShaderRow, "#define DIRECT_OUT"));
}

}  // namespace
