// The display probe over an adapter in memory: the mode list, the capability test and the
// multisample tables.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <string>

#include "Platform/win/Window.h"
#include "SetupFakes.h"

using namespace Setup;
using setuptest::SetupTest;

namespace {

std::vector<std::pair<uint32_t, uint32_t>> Rows() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (int i = 0; i < gDisplayModeCount; ++i) out.push_back({gDisplayModes[i].width, gDisplayModes[i].height});
    return out;
}

}  // namespace

TEST_F(SetupTest, ModeListKeepsOneRowPerSizeAtLeast512WideSortedByArea) {
    adapter_.AddModes({{1600, 768}, {640, 480}, {1280, 960}, {640, 480}, {320, 240}, {511, 400}, {1280, 960},
                       {800, 600}, {512, 384}});
    adapter_.modes.push_back({1024, 768, 60, kFormatR5G6B5});  // another format is not listed
    ASSERT_TRUE(EnumerateDisplayModes());
    // 1600x768 and 1280x960 have equal areas and keep the adapter's order.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{512, 384}, {640, 480}, {800, 600}, {1600, 768}, {1280, 960}};
    EXPECT_EQ(Rows(), expected);
    for (int i = 0; i < gDisplayModeCount; ++i) EXPECT_EQ(gDisplayModes[i].format, kFormatX8R8G8B8);
    EXPECT_EQ(adapter_.openCount, adapter_.closeCount);
}

TEST_F(SetupTest, ModeListStopsAt96InAdapterOrderBeforeSorting) {
    // 100 distinct sizes reported from large to small: the last four (the smallest) are never seen.
    for (uint32_t i = 0; i < 100; ++i) adapter_.modes.push_back({2000 - i * 10, 1000, 60, kFormatX8R8G8B8});
    ASSERT_TRUE(EnumerateDisplayModes());
    ASSERT_EQ(gDisplayModeCount, kMaxDisplayModes);
    EXPECT_EQ(gDisplayModes[0].width, 2000u - 95 * 10);
    EXPECT_EQ(gDisplayModes[95].width, 2000u);
}

TEST_F(SetupTest, ProbeFailures) {
    {
        SCOPED_TRACE("no mode of 512 or more");
        adapter_.AddModes({{320, 200}, {400, 300}});
        EXPECT_FALSE(EnumerateDisplayModes());
    }
    adapter_.AddModes({{800, 600}});
    {
        SCOPED_TRACE("no adapter");
        adapter_.openOk = false;
        EXPECT_FALSE(EnumerateDisplayModes());
        EXPECT_FALSE(IsHighEndDevice());
        adapter_.openOk = true;
    }
    {
        SCOPED_TRACE("no desktop mode");
        adapter_.desktopOk = false;
        EXPECT_FALSE(EnumerateDisplayModes());
        adapter_.desktopOk = true;
    }
    EXPECT_TRUE(EnumerateDisplayModes());
    EXPECT_EQ(adapter_.openCount, adapter_.closeCount);
}

TEST_F(SetupTest, CapabilityTest) {
    struct Case {
        const char* name;
        void (*change)(setuptest::FakeAdapter&);
        bool highEnd;
    } cases[] = {
        {"full adapter", [](setuptest::FakeAdapter&) {}, true},
        {"R32F instead of R16F",
         [](setuptest::FakeAdapter& a) { a.formats.erase({kUsageRenderTarget, kFormatR16F}); }, true},
        {"neither R16F nor R32F",
         [](setuptest::FakeAdapter& a) {
             a.formats.erase({kUsageRenderTarget, kFormatR16F});
             a.formats.erase({kUsageRenderTarget, kFormatR32F});
         },
         false},
        {"pixel shader 2.0", [](setuptest::FakeAdapter& a) { a.caps.pixelShaderVersion = 0xffff0200; }, false},
        {"vertex shader 2.0", [](setuptest::FakeAdapter& a) { a.caps.vertexShaderVersion = 0xfffe0200; }, false},
        {"no float blending",
         [](setuptest::FakeAdapter& a) { a.formats.erase({kUsagePostPixelShaderBlending, kFormatA16B16G16R16F}); },
         false},
        {"no float cube filtering", [](setuptest::FakeAdapter& a) { a.cubeFilter = false; }, false},
        {"no caps", [](setuptest::FakeAdapter& a) { a.capsOk = false; }, false},
    };
    for (const auto& c : cases) {
        setuptest::FakeAdapter a;
        c.change(a);
        SetDisplayBackend(&a);
        EXPECT_EQ(IsHighEndDevice(), c.highEnd) << c.name;
        EXPECT_EQ(a.openCount, a.closeCount) << c.name;
    }
}

TEST_F(SetupTest, MultiSampleTablesPerFormat) {
    adapter_.AddModes({{800, 600}});
    adapter_.desktop.format = kFormatA8R8G8B8;
    adapter_.samples[kFormatA16B16G16R16F] = {2, 4};
    adapter_.samples[kFormatX8R8G8B8] = {2, 4, 8};
    adapter_.samples[kFormatA8R8G8B8] = {4};
    ASSERT_TRUE(EnumerateDisplayModes());
    for (MultiSampleTable* t : {&gMultiSampleHdr, &gMultiSampleFull, &gMultiSampleDesktop}) {
        ASSERT_EQ(t->size(), static_cast<size_t>(kMultiSampleTypes));
        EXPECT_GE((*t)[0], 1);  // "off" always counts, even when the adapter reports no level for it
        EXPECT_EQ((*t)[1], 0);
    }
    EXPECT_GT(gMultiSampleHdr[4], 0);
    EXPECT_EQ(gMultiSampleHdr[8], 0);
    EXPECT_GT(gMultiSampleFull[8], 0);
    EXPECT_EQ(gMultiSampleDesktop[2], 0);
    EXPECT_GT(gMultiSampleDesktop[4], 0);

    // A second probe does not append a second set of entries.
    ASSERT_TRUE(EnumerateDisplayModes());
    EXPECT_EQ(gMultiSampleFull.size(), static_cast<size_t>(kMultiSampleTypes));

    gActiveMultiSample = &gMultiSampleFull;
    EXPECT_GT(GetMultiSampleSupport(8), 0);
    EXPECT_EQ(GetMultiSampleSupport(17), 0);
    EXPECT_EQ(GetMultiSampleSupport(-1), 0);
}

TEST_F(SetupTest, VideoMemoryOfHugeCardsIsHeldAt32Bits) {
    adapter_.videoMemory = 8ull << 30;
    EXPECT_EQ(QueryVideoMemory(), 0xffffffffu);
    adapter_.videoMemory = 0;
    EXPECT_EQ(QueryVideoMemory(), 0u);
}

TEST(SetupSortTest, InsertionSortIsStable) {
    ModeSortKey keys[] = {{40, 0}, {10, 1}, {40, 2}, {10, 3}, {5, 4}};
    SortDisplayModes(keys, 5);
    const int rows[] = {4, 1, 3, 0, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(keys[i].row, rows[i]);
}

// The real back-end on whatever display the test has (often none): it answers without crashing,
// and when it lists modes every one is at least 512 wide.
TEST_F(SetupTest, SystemBackendAnswersWithoutADisplay) {
    SetDisplayBackend(nullptr);
    Platform::SetAdapterIdentityOverride(nullptr);
    IsHighEndDevice();
    if (EnumerateDisplayModes()) {
        for (int i = 0; i < gDisplayModeCount; ++i) EXPECT_GE(gDisplayModes[i].width, 512u);
        EXPECT_EQ(gMultiSampleHdr.size(), static_cast<size_t>(kMultiSampleTypes));
    }
}

TEST(SetupSoftwareRendererTest, RendererNames) {
    const struct {
        const char* name;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI Intel(R) HD Graphics 620 (KBL GT2)", false},
        {"Software Rasterizer", true},
        {"SwiftShader Device (Subzero)", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSoftwareRendererName(c.name), c.software) << (c.name ? c.name : "null");
}

// On a display whose OpenGL draws on the processor the probe answers as a low-end adapter without
// local video memory; on a graphics card it keeps asking the card.
TEST_F(SetupTest, SoftwareRendererCountsAsLowEndWithoutVideoMemory) {
    SetDisplayBackend(nullptr);
    Platform::SetAdapterIdentityOverride(nullptr);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display";
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("renderer", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    std::string renderer;
    if (context && SDL_GL_MakeCurrent(window, context) == 0) {
        const GLubyte* text = glGetString(GL_RENDERER);
        if (text) renderer = reinterpret_cast<const char*>(text);
    }
    // As the probe does, before the window (SDL unloads the GL driver with the last GL window): the
    // driver's own memory is no leak of ours.
    Platform::KeepGlDriverLoaded();
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (renderer.empty()) GTEST_SKIP() << "no OpenGL 3.3 context";
    const bool highEnd = IsHighEndDevice();
    ASSERT_TRUE(EnumerateDisplayModes());
    if (IsSoftwareRendererName(renderer.c_str())) {
        EXPECT_FALSE(highEnd) << renderer;
        EXPECT_EQ(gVideoMemory, 0u) << renderer;
    } else {
        Platform::AdapterIdentity id;
        ASSERT_TRUE(Platform::GetAdapterIdentity(id));
        EXPECT_EQ(gVideoMemory, static_cast<uint32_t>(std::min<uint64_t>(id.videoMemoryBytes, 0xffffffffu)));
    }
}
