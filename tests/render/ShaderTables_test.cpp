// The shader tables on the null device: every row made, pixel-shader pairs, the instancing swap,
// and a failing row stopping the creation as the flags say.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "RenderFixture.h"
#include "render/RenderSettings.h"
#include "render/ShaderTables.h"

using namespace Gfx;

namespace {

// The shader tables, the instancing swap and the renderer flags are global, so each test has to
// hand them back unchanged. The objects are released before the base fixture's teardown, and the
// swap is undone explicitly because it edits the table rows themselves.
class ShaderTablesTest : public rendertest::NullDeviceFixture {
protected:
    void TearDown() override {
        ReleaseShaderTables();
        ApplyInstancingSwap(false);
        gRendererFlags = {};
        NullDeviceFixture::TearDown();
    }
};

TEST_F(ShaderTablesTest, TablesHaveTheirRowCounts) {
    // The tables end in a row with a null source, so the walk measures their real length
    // independently of the count constants.
    int d = 0, v = 0, p = 0;
    while (gVertexDecls[d].source) ++d;
    while (gVertexShaders[v].source.file) ++v;
    while (gPixelShaders[p].source.file) ++p;
    EXPECT_EQ(d, 28);
    EXPECT_EQ(v, 43);
    EXPECT_EQ(p, 96);
    // only pixel shaders 22 and the post chain's from 78 on may fail without stopping the creation
    for (int i = 0; i < p; ++i) EXPECT_EQ(gPixelShaders[i].required, !(i == 22 || i >= 78)) << i;
}

TEST_F(ShaderTablesTest, CreatesEveryRowAndReleasesThem) {
    ASSERT_EQ(CreateShaderTables(), 0);
    // A single set spans declarations, vertex shaders and both pixel variants, so an object shared
    // between two rows fails the insertion, just as a null one fails the test before it.
    std::set<const void*> seen;
    for (auto* o : gVertexDeclObjects) EXPECT_TRUE(o && seen.insert(o).second);
    for (auto* o : gVertexShaderObjects) EXPECT_TRUE(o && seen.insert(o).second);
    for (auto& pair : gPixelShaderObjects) {
        EXPECT_TRUE(pair[0] && seen.insert(pair[0]).second);
        EXPECT_TRUE(pair[1] && seen.insert(pair[1]).second);
        // The second serves while shadows are off: the same shader without the shadow-map lookup.
        EXPECT_EQ("#define NO_SHADOW_MAP\n" + pair[0]->source(), pair[1]->source());
    }
    // The switch changes two things together: which half of the pair PixelShaderOf returns, and
    // pixel bool register 1.
    SetShadowsEnabled(true);
    EXPECT_EQ(PixelShaderOf(80), gPixelShaderObjects[80][0]);
    EXPECT_EQ(gRenderDevice->pixelBools()[1], 1);
    SetShadowsEnabled(false);
    EXPECT_EQ(PixelShaderOf(80), gPixelShaderObjects[80][1]);
    EXPECT_EQ(gRenderDevice->pixelBools()[1], 0);
    // Row 96 is one past the last, and must give null instead of reading beyond the table.
    EXPECT_EQ(PixelShaderOf(96), nullptr);
    ReleaseShaderTables();
    for (auto* o : gVertexShaderObjects) EXPECT_EQ(o, nullptr);
    for (auto& pair : gPixelShaderObjects) EXPECT_TRUE(!pair[0] && !pair[1]);
}

TEST_F(ShaderTablesTest, NoDeviceFails) {
    Device* d = gRenderDevice;
    gRenderDevice = nullptr;
    EXPECT_EQ(CreateShaderTables(), kShaderTablesFailed);
    // The pointer is put back because the fixture still needs its device in teardown.
    gRenderDevice = d;
}

TEST_F(ShaderTablesTest, InstancingSwapsDeclarationsAndShaders) {
    gRendererFlags.instancing = 0;
    ASSERT_EQ(CreateShaderTables(), 0);
    EXPECT_EQ(gVertexDeclObjects[18]->elements().size(), 4u);
    EXPECT_EQ(gVertexShaderObjects[22]->source().find("#define INSTANCED"), std::string::npos);
    // The flag takes effect when the tables are created, so changing it needs a release and a new
    // creation.
    ReleaseShaderTables();
    gRendererFlags.instancing = 1;
    ASSERT_EQ(CreateShaderTables(), 0);
    for (int r = kInstancedDeclFirst; r <= kInstancedDeclLast; ++r) {
        const auto& e = gVertexDeclObjects[r]->elements();
        ASSERT_GE(e.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // The three per-instance elements come last in the declaration: offsets 0, 16 and 32
            // in stream 2, read as texture coordinates 5, 6 and 7.
            const VertexElement& x = e[e.size() - 3 + k];
            EXPECT_EQ(x.stream, 2);
            EXPECT_EQ(x.offset, 16 * k);
            EXPECT_EQ(x.usage, kUsageTexCoord);
            EXPECT_EQ(x.usageIndex, 5 + k);
        }
    }
    for (int r = kInstancedShaderFirst; r <= kInstancedShaderLast; ++r)
        EXPECT_NE(gVertexShaderObjects[r]->source().find("#define INSTANCED"), std::string::npos) << r;
    EXPECT_EQ(gVertexDeclObjects[17]->elements().size(), 5u);  // not swapped
}

TEST_F(ShaderTablesTest, RequiredRowFailureStopsAndLeavesLaterRowsEmpty) {
    const ShaderSource saved = gVertexShaders[5].source;
    gVertexShaders[5].source.file = "render/shaders/missing.vs.glsl";
    EXPECT_EQ(CreateShaderTables(), kShaderTablesFailed);
    // The row is restored before the checks so that no outcome leaves the global table broken.
    gVertexShaders[5].source = saved;
    EXPECT_NE(gVertexShaderObjects[4], nullptr);
    // Creation stops at row 5 and keeps rows 0 to 4. Pixel shaders come after vertex shaders, so
    // none of them exist.
    for (int i = 5; i < kVertexShaderCount; ++i) EXPECT_EQ(gVertexShaderObjects[i], nullptr) << i;
    for (auto& pair : gPixelShaderObjects) EXPECT_EQ(pair[0], nullptr);
}

TEST_F(ShaderTablesTest, OptionalRowFailureLeavesOnlyThatRowEmpty) {
    const ShaderSource saved = gPixelShaders[81].source;
    gPixelShaders[81].source.file = "render/shaders/missing.ps.glsl";
    // Row 81 is not required, so creation still returns 0 and carries on with row 82; only the
    // failed pair stays null.
    EXPECT_EQ(CreateShaderTables(), 0);
    gPixelShaders[81].source = saved;
    EXPECT_EQ(gPixelShaderObjects[81][0], nullptr);
    EXPECT_EQ(gPixelShaderObjects[81][1], nullptr);
    EXPECT_NE(gPixelShaderObjects[82][0], nullptr);
    EXPECT_NE(gPixelShaderObjects[89][1], nullptr);
}

}  // namespace
