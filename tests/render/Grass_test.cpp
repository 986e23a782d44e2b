// Grass: the block of cells around the eye, the view wedge, the nearest-first budget, the colours
// and the vertex records written for the shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <vector>

#include "RenderFixture.h"
#include "cars/AutoStruct.h"
#include "render/Camera.h"
#include "scene/Grass.h"
#include "render/RenderSettings.h"
#include "shell/ConfigIni.h"

namespace {

// A W x H grid with `perCell` items in every cell, items at the cell centres.
struct GrassWorld {
    std::vector<GrassCell> cells;
    std::vector<GrassItem> items;
    GrassData data;
    GrassWorld(int32_t w, int32_t h, uint32_t perCell) {
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                cells.push_back(GrassCell{static_cast<uint32_t>(items.size()), perCell});
                for (uint32_t k = 0; k < perCell; ++k) {
                    GrassItem it{};
                    it.x = (static_cast<float>(c - w / 2) + 0.5f) * kGrassCellSize;
                    it.z = (static_cast<float>(r - h / 2) + 0.5f) * kGrassCellSize;
                    it.a = static_cast<uint8_t>(k % 3);
                    it.b = 0x27;
                    it.phase = 9;
                    it.c = 0x7FFF;
                    items.push_back(it);
                }
            }
        data.width = w;
        data.height = h;
        data.cells = cells.data();
        data.items = items.data();
        data.itemCount = static_cast<uint32_t>(items.size());
        data.typeCount = 3;
    }
};

void LookFrom(CameraRecord& c, Vec3 eye, Vec3 forward) {
    c.eye = eye;
    Mat3FromDirection(forward, c.basis);
    c.projDistance = 1.0f;
    c.viewWidth = 2.0f;
    c.viewHeight = 1.5f;
    c.reversed = 0;
    gCurrentCamera = &c;
    UpdateCameraFrustum();
}

class GrassTest : public ::testing::Test {
protected:
    void TearDown() override {
        RestoreBuiltInSettings();
        gCameraRecords[0].reversed = 0;
        gCurrentCamera = &gCameraRecords[0];
    }
};

TEST_F(GrassTest, AnEyeHalfwayBetweenGridLinesTakesTheHigherOneAsTheCentre) {
    GrassWorld w(8, 8, 1);
    int32_t col, row;
    GrassGridCorner(w.data, 128.0f, -128.0f, col, row);  // halfway in x, halfway in z
    EXPECT_EQ(col, 5);
    EXPECT_EQ(row, 4);
    GrassGridCorner(w.data, 127.0f, 0.0f, col, row);
    EXPECT_EQ(col, 4);
}

TEST_F(GrassTest, BudgetsByPassAndSplitScreen) {
    EXPECT_EQ(GrassBudget(32768, false, false, 4), 32768u);
    EXPECT_EQ(GrassBudget(32768, true, false, 4), 8192u);
    EXPECT_EQ(GrassBudget(32768, false, true, 3), 16384u);
    EXPECT_EQ(GrassBudget(32768, false, true, 2), 6144u);
}

TEST_F(GrassTest, ScaleTablesSpanByTypeCount) {
    float s[16];
    GrassScaleTable(5, s);
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_FLOAT_EQ(s[15], 2.0f);
    GrassScaleTable(4, s);
    EXPECT_FLOAT_EQ(s[0], 0.75f);
    EXPECT_FLOAT_EQ(s[15], 1.5f);
}

TEST_F(GrassTest, BakedShadowDarkensTheFirstColourOnlyWithoutRealtimeShadows) {
    struct Case {
        uint16_t c1, c2;
        bool realtime;
        uint32_t out1;
    };
    const Case cases[] = {
        {0x7FFF, 0x0000, false, 0xFFF8F8F8u},  // level 0: unchanged (5 bits at the top of each byte)
        {0x7FFF, 0x8000, false, 0xFFA5A5A5u},  // level 1: two thirds of 248
        {0xFFFF, 0x0000, false, 0xFF535353u},  // level 2: a third
        {0xFFFF, 0x8000, false, 0xFF000000u},  // level 3: black
        {0xFFFF, 0x8000, true, 0xFFF8F8F8u},   // real-time shadows ignore the baked level
        {0x7C00, 0x0000, false, 0xFFF80000u},  // red only
    };
    for (const Case& k : cases) {
        uint32_t a, b;
        GrassColours(k.c1, k.c2, k.realtime, a, b);
        EXPECT_EQ(a, k.out1) << std::hex << k.c1 << " " << k.c2;
    }
    uint32_t a, b;
    GrassColours(0, 0x801F, false, a, b);
    EXPECT_EQ(b, 0x000000F8u);  // the second colour has no alpha and keeps its channels
}

TEST_F(GrassTest, CellsAreTakenNearestFirstWithinTheBudget) {
    GrassWorld w(16, 16, 10);
    LookFrom(gCameraRecords[0], Vec3{0, 10, 0}, Vec3{0, 0, 1});
    GrassSelection sel;
    SelectGrassCells(w.data, 1000000, sel);
    ASSERT_GT(sel.count, 0);
    // Everything taken lies ahead of the eye and the order is by distance.
    float last = -1.0f;
    for (int32_t i = 0; i < sel.count; ++i) {
        const GrassItem& it = w.items[w.cells[sel.cells[i]].firstItem];
        const float d2 = it.x * it.x + it.z * it.z;
        EXPECT_GE(d2, last);
        last = d2;
        EXPECT_GT(it.z + 128.0f, 0.0f) << "a cell wholly behind the eye";
    }
    const int32_t all = sel.count;
    SelectGrassCells(w.data, 35, sel);  // three cells of ten fit, the fourth would not
    EXPECT_EQ(sel.count, 3);
    EXPECT_EQ(sel.items, 30u);
    SelectGrassCells(w.data, 9, sel);  // less than the nearest cell: nothing
    EXPECT_EQ(sel.count, 0);
    EXPECT_LT(3, all);
}

TEST_F(GrassTest, MirrorsLookAtATwoCellRadius) {
    GrassWorld w(32, 32, 1);
    LookFrom(gCameraRecords[0], Vec3{0, 10, 0}, Vec3{0, -1, 0.0001f});  // straight down: no wedge
    GrassSelection sel;
    SelectGrassCells(w.data, 100000, sel);
    EXPECT_EQ(sel.count, 64);  // 8 x 8 around the corner
    gCameraRecords[0].reversed = 1;
    SelectGrassCells(w.data, 100000, sel);
    EXPECT_EQ(sel.count, 16);
    EXPECT_FLOAT_EQ(sel.fadeEnd, 383.5f);
}

TEST_F(GrassTest, DamagedCellRangesAreSkipped) {
    GrassWorld w(4, 4, 2);
    w.cells[5].firstItem = 1000;  // past the items
    w.cells[6].itemCount = 0xFFFFFFFFu;
    LookFrom(gCameraRecords[0], Vec3{0, 10, 0}, Vec3{0, -1, 0.0001f});
    GrassSelection sel;
    SelectGrassCells(w.data, 100000, sel);
    for (int32_t i = 0; i < sel.count; ++i) {
        EXPECT_NE(sel.cells[i], 5);
        EXPECT_NE(sel.cells[i], 6);
    }
    EXPECT_EQ(sel.count, 14);
}

class GrassDrawTest : public rendertest::NullDeviceFixture {
protected:
    void TearDown() override {
        for (Gfx::VertexBuffer*& b : gGrassVertexBuffers) {
            if (b) b->Release();
            b = nullptr;
        }
        if (gQuadIndexBuffer) gQuadIndexBuffer->Release();
        gQuadIndexBuffer = nullptr;
        gGrassData = GrassData{};
        gGrassCellCount = 0;
        gGrassFill = 0;
        gGrassBuffer = 0;
        gCurrentCamera = &gCameraRecords[0];
        RestoreBuiltInSettings();
        NullDeviceFixture::TearDown();
    }
};

TEST_F(GrassDrawTest, WritesFourCornerRecordsPerItemAndAppendsAcrossPasses) {
    GrassWorld w(8, 8, 4);
    gGrassData = w.data;
    gGrassCellCount = 1024;
    for (Gfx::VertexBuffer*& b : gGrassVertexBuffers)
        ASSERT_EQ(gRenderDevice->CreateVertexBuffer(1024 * kGrassCellBytes, Gfx::kUsageDynamic, 0, Gfx::kPoolDefault, &b),
                  Gfx::kOk);
    CreateQuadIndexBuffer();
    LookFrom(gCameraRecords[0], Vec3{0, 10, 0}, Vec3{0, -1, 0.0001f});
    gRenderDevice->ResetCounters();
    RenderGrass();
    EXPECT_EQ(gRenderDevice->counters().draws, 1u);
    EXPECT_EQ(gGrassFill, 8u * 8u * 4u);
    const GrassVertex* v = reinterpret_cast<const GrassVertex*>(gGrassVertexBuffers[0]->data());
    for (uint8_t corner = 0; corner < 4; ++corner) {
        EXPECT_EQ(v[corner].packed[0] % 4, corner);
        EXPECT_EQ(v[corner].packed[1], 0x07);  // the low four bits of the size byte
        EXPECT_EQ(v[corner].packed[2], 9);
        EXPECT_EQ(v[corner].colour1 >> 24, 0xFFu);
    }
    RenderGrass();  // a second pass appends behind the first
    EXPECT_EQ(gGrassFill, 2u * 8u * 8u * 4u);
    EXPECT_EQ(gGrassBuffer, 0);
    for (int i = 0; i < 3; ++i) RenderGrass();  // the fifth pass no longer fits: the other buffer
    EXPECT_EQ(gGrassBuffer, 1);
    EXPECT_EQ(gGrassFill, 8u * 8u * 4u);
}

// The grass bends around the middle of the followed car's box, wherever the car's own origin lies in
// it: the inverse transform (c64-c66) takes the box centre, placed with the car's pose, to the origin,
// along the car's axes. The pose is what counts, not the body's world box (which a replay leaves as
// the race left it).
TEST_F(GrassDrawTest, BendsAroundTheCentreOfTheCarsBox) {
    GrassWorld w(8, 8, 1);
    gGrassData = w.data;
    gGrassCellCount = 1024;
    for (Gfx::VertexBuffer*& b : gGrassVertexBuffers)
        ASSERT_EQ(gRenderDevice->CreateVertexBuffer(1024 * kGrassCellBytes, Gfx::kUsageDynamic, 0, Gfx::kPoolDefault, &b),
                  Gfx::kOk);
    CreateQuadIndexBuffer();
    LookFrom(gCameraRecords[0], Vec3{0, 10, 0}, Vec3{0, -1, 0.0001f});
    gCameraRecords[0].followedCar = 0;
    AutoStruct& auto0 = gCars[0];
    CarPhysic& car = auto0.body;
    const Mat3 keptOrientation = car.orientation;
    const Vec3 keptPosition = car.worldPosition, keptMin = car.boundsMin, keptMax = car.boundsMax;
    float keptOwn[6];
    std::copy(auto0.obstacleBounds, auto0.obstacleBounds + 6, keptOwn);
    // A stale world box far away, as a replay leaves it.
    car.boundsMin = Vec3{900, 0, 900};
    car.boundsMax = Vec3{905, 2, 905};
    const struct {
        Mat3 orientation;
        Vec3 origin;   // file units
        float own[6];  // the car's own box, file units
        Vec3 centre;   // the box's centre in the world
    } cases[] = {
        {Mat3Identity(), {30, 2, 40}, {-10, 0, -24, 10, 14, 20}, {30, 9, 38}},
        {Mat3{{0, 0, 1, 0, 1, 0, -1, 0, 0}}, {-50, 3, 10}, {-8, 0, -20, 12, 12, 30}, {-45, 9, 8}},
    };
    for (const auto& c : cases) {
        car.orientation = c.orientation;
        car.worldPosition = c.origin;
        std::copy(c.own, c.own + 6, auto0.obstacleBounds);
        gGrassFill = 0;
        RenderGrass();
        const float* k = gRenderDevice->vertexConstants() + 64 * 4;
        for (int a = 0; a < 3; ++a) {
            const Vec3 axis = Mat3Column(c.orientation, a);
            const float mapped =
                k[a * 4 + 0] * c.centre.x + k[a * 4 + 1] * c.centre.y + k[a * 4 + 2] * c.centre.z + k[a * 4 + 3];
            EXPECT_NEAR(mapped, 0.0f, 1e-3f) << "axis " << a;
            EXPECT_NEAR(k[a * 4 + 0], axis.x, 1e-6f);
            EXPECT_NEAR(k[a * 4 + 2], axis.z, 1e-6f);
        }
    }
    car.orientation = keptOrientation;
    car.worldPosition = keptPosition;
    car.boundsMin = keptMin;
    car.boundsMax = keptMax;
    std::copy(keptOwn, keptOwn + 6, auto0.obstacleBounds);
}

// The box the grass lies down in (c67) is the car's own-frame box, whichever way the car heads: a car
// heading east must not flatten grass beside it out to half its length, as its world box would.
TEST_F(GrassDrawTest, BendingBoxIsTheCarsOwnFrameBox) {
    GrassWorld w(8, 8, 1);
    gGrassData = w.data;
    gGrassCellCount = 1024;
    for (Gfx::VertexBuffer*& b : gGrassVertexBuffers)
        ASSERT_EQ(
            gRenderDevice->CreateVertexBuffer(1024 * kGrassCellBytes, Gfx::kUsageDynamic, 0, Gfx::kPoolDefault, &b),
            Gfx::kOk);
    CreateQuadIndexBuffer();
    LookFrom(gCameraRecords[0], Vec3{0, 10, 0}, Vec3{0, -1, 0.0001f});
    gCameraRecords[0].followedCar = 0;
    AutoStruct& car = gCars[0];
    const Mat3 keptOrientation = car.body.orientation;
    const Vec3 keptMin = car.body.boundsMin, keptMax = car.body.boundsMax;
    float keptOwn[6];
    std::copy(car.obstacleBounds, car.obstacleBounds + 6, keptOwn);
    // A car 20 wide, 14 high and 44 long in its own frame (file units).
    const float own[6] = {-10, 0, -24, 10, 14, 20};
    std::copy(own, own + 6, car.obstacleBounds);
    const float s = std::sqrt(0.5f);
    const struct {
        const char* heading;
        Mat3 orientation;
        Vec3 worldMin, worldMax;  // the rotated box's world extent, engine units
    } cases[] = {
        {"north", Mat3Identity(), {-1, 0, -2.4f}, {1, 1.4f, 2}},
        {"east", Mat3{{0, 0, 1, 0, 1, 0, -1, 0, 0}}, {-2.4f, 0, -1}, {2, 1.4f, 1}},
        {"north-east", Mat3{{s, 0, s, 0, 1, 0, -s, 0, s}}, {-2.4f, 0, -2.4f}, {2.4f, 1.4f, 2.4f}},
    };
    for (const auto& c : cases) {
        car.body.orientation = c.orientation;
        car.body.boundsMin = c.worldMin;
        car.body.boundsMax = c.worldMax;
        gGrassFill = 0;
        RenderGrass();
        const float* k = gRenderDevice->vertexConstants() + 67 * 4;
        EXPECT_NEAR(k[0], 10.0f + 4.0f, 1e-4f) << c.heading;  // across
        EXPECT_NEAR(k[1], 7.0f + 10.0f, 1e-4f) << c.heading;  // up
        EXPECT_NEAR(k[2], 22.0f + 2.0f, 1e-4f) << c.heading;  // along
        EXPECT_FLOAT_EQ(k[3], -0.2f) << c.heading;
    }
    std::copy(keptOwn, keptOwn + 6, car.obstacleBounds);
    car.body.orientation = keptOrientation;
    car.body.boundsMin = keptMin;
    car.body.boundsMax = keptMax;
}

}  // namespace
