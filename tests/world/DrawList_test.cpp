// The world drawing's lists: view radius per pass, the visible cells (checked against a plain scan of
// the grid), the border cells repeated outwards, the draw list's caps and order, the track window and
// the fades of the scenery objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "render/Camera.h"
#include "world/DrawList.h"

namespace {

// Hand-built inputs go into the functions of world/DrawList.h and the results are compared with
// worked-out numbers, so nothing is drawn. The cell tests share a fixture that holds one camera
// record and one output array; CollectVisibleCells asks UnitSphere for each cell's bounding sphere
// and returns how many entries it wrote. The draw list test depends on call order: fill, clear,
// add, copy the keys, then sort, since sorting wipes the keys. The remaining tests check plain
// functions for caps, track windows, fades and sort keys.
TEST(WorldViewRadiusTest, RadiusInCellsPerPassAndSetting) {
    struct Case {
        const char* what;
        ViewRadiusInputs in;
        int32_t radius;
    };
    // The plain case: every flag off and one view. The rows get their flags afterwards by index,
    // so a row inserted in the middle shifts the assignments below onto the wrong cases.
    auto in = [](int32_t level) { return ViewRadiusInputs{level, false, false, false, false, 1, false, false}; };
    Case cases[] = {
        {"level 0", in(0), 15},
        {"level 1", in(1), 11},
        {"level 2", in(2), 8},
        {"mirror at level 0", in(0), 4},
        {"mirror with short-range fog", in(0), 4},
        {"reflection", in(0), 3},
        {"map view", in(2), 15},
        {"two split views", in(0), 10},
        {"four split views at level 2", in(2), 2},
        {"Stadt", in(0), 10},
        {"short-range fog", in(0), 5},
        {"reflection in Stadt keeps two", in(0), 2},
    };
    cases[3].in.mirrorPass = true;
    cases[4].in.mirrorPass = true, cases[4].in.fogShortRange = true;
    cases[5].in.reflectionPass = true;
    // Map view has to win over both other settings: level 2 alone gives 8 and short-range fog
    // alone 5, yet 15 is expected here.
    cases[6].in.mapView = true, cases[6].in.fogShortRange = true;
    cases[7].in.splitScreen = true, cases[7].in.viewCount = 2;
    cases[8].in.splitScreen = true, cases[8].in.viewCount = 4;
    cases[9].in.stadt = true;
    cases[10].in.fogShortRange = true;
    cases[11].in.reflectionPass = true, cases[11].in.stadt = true;
    for (const Case& k : cases) EXPECT_EQ(WorldViewRadius(k.in), k.radius) << k.what;
}

// Stands in for the world's cell bounds on a 40 by 40 grid centred on the origin, numbered row by
// row. Cell 820 is column 20, row 20, so its centre lies half a cell from the origin on x and z.
// kW must match the grid size passed to CollectVisibleCells.
bool UnitSphere(int32_t cell, Vec3& centre, float& radius) {
    constexpr int32_t kW = 40;
    centre = Vec3{(static_cast<float>(cell % kW - kW / 2) + 0.5f) * kWorldCellSize, 0.0f,
                  (static_cast<float>(cell / kW - kW / 2) + 0.5f) * kWorldCellSize};
    radius = 730.0f;
    return true;
}

class VisibleCellsTest : public ::testing::Test {
protected:
    void SetUp() override { cam = std::make_unique<CameraRecord>(); }
    // A camera whose planes pass everything (all plane normals zero).
    CameraRecord& OpenCamera() { return *cam; }
    std::unique_ptr<CameraRecord> cam;
    // Only the first n entries count, n being the result of the latest CollectVisibleCells call;
    // the next call writes over them.
    VisibleCell cells[kMaxVisibleCells];
};

TEST_F(VisibleCellsTest, TheCellCircleMatchesAPlainScanNearestFirst) {
    // From column and row 20 even radius 15 stays inside the grid (5 to 35), so no border cell is
    // repeated and the plain count holds. Map view doubles the squared limit, which takes in the
    // whole square but its four corners: at radius 15 that is 31 * 31 - 4 = 957 cells.
    for (int32_t r : {2, 4, 8, 15}) {
        for (bool map : {false, true}) {
            CameraRecord& c = OpenCamera();
            c.mapView = map ? 1 : 0;
            const Vec3 eye{10.0f, 0.0f, 10.0f};
            const int32_t n = CollectVisibleCells(c, eye, eye, r, 40, 40, UnitSphere, cells);
            int32_t expected = 0;
            for (int32_t dz = -r; dz <= r; ++dz)
                for (int32_t dx = -r; dx <= r; ++dx) expected += dx * dx + dz * dz < (map ? 2 : 1) * r * r;
            EXPECT_EQ(n, expected) << r << " " << map;
            EXPECT_LE(n, kMaxVisibleCells);
            for (int32_t i = 1; i < n; ++i) EXPECT_LE(cells[i - 1].distanceSq, cells[i].distanceSq);
            EXPECT_EQ(cells[0].cell, 20 * 40 + 20);  // the eye's own cell first
        }
    }
}

TEST_F(VisibleCellsTest, ABorderCellIsRepeatedOutwardsWithItsShift) {
    CameraRecord& c = OpenCamera();
    // Radius 4 reaches three columns to either side, as 3 * 3 < 16 but 4 * 4 is not. Columns -3 to
    // -1 fall off the grid and are drawn as column 0, shifted by one to three cell sizes.
    const Vec3 eye{-20.0f * kWorldCellSize + 5.0f, 0.0f, 100.0f};  // in column 0
    const int32_t n = CollectVisibleCells(c, eye, eye, 4, 40, 40, UnitSphere, cells);
    std::map<float, int32_t> shiftsOfRowCell;
    for (int32_t i = 0; i < n; ++i)
        if (cells[i].cell == 20 * 40) shiftsOfRowCell[cells[i].shiftX]++;
    // Column 0 of the eye's row stands for itself and three cells further out.
    EXPECT_EQ(shiftsOfRowCell.size(), 4u);
    // The map is keyed by float, so these lookups need the shifts to be exact multiples of the
    // cell size.
    EXPECT_EQ(shiftsOfRowCell.count(0.0f), 1u);
    EXPECT_EQ(shiftsOfRowCell.count(-3.0f * kWorldCellSize), 1u);
}

TEST_F(VisibleCellsTest, CellsBehindTheCameraAreLeftOut) {
    CameraRecord& c = OpenCamera();
    c.forward = Vec3{0, 0, 1};
    const Vec3 eye{0.0f, 0.0f, 0.0f};
    const int32_t n = CollectVisibleCells(c, eye, eye, 6, 40, 40, UnitSphere, cells);
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i) {
        Vec3 centre;
        float radius;
        UnitSphere(cells[i].cell, centre, radius);
        // The eye is at the origin looking along +z, so centre.z is the depth. A cell may lie
        // behind the eye as long as its sphere still reaches the eye's plane.
        EXPECT_GE(centre.z, -radius);
    }
    // A zero forward vector switches the behind-the-camera test off. The larger count proves that
    // the first call did drop cells. This call refills the array, so it must follow the loop.
    c.forward = Vec3{0, 0, 0};
    EXPECT_LT(n, CollectVisibleCells(c, eye, eye, 6, 40, 40, UnitSphere, cells));
}

TEST_F(VisibleCellsTest, AnEyeFarOutsideTheGridSeesOnlyBorderCells) {
    CameraRecord& c = OpenCamera();
    // Far past +x and -z the position clamps to the last column of row 0, which is cell 0 * 40 +
    // 39.
    const Vec3 eye{1.0e12f, 0.0f, -1.0e12f};
    const int32_t n = CollectVisibleCells(c, eye, eye, 3, 40, 40, UnitSphere, cells);
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(cells[i].cell, 39);  // the corner cell, repeated
}

TEST(DrawListTest, ObjectCapsByDetailLevel) {
    EXPECT_EQ(DrawListObjectCap(false, 0, false), 3000);
    EXPECT_EQ(DrawListObjectCap(false, 1, false), 1500);
    EXPECT_EQ(DrawListObjectCap(true, 0, false), 1500);
    EXPECT_EQ(DrawListObjectCap(false, 2, false), 1000);
    EXPECT_EQ(DrawListObjectCap(false, 0, true), 400);
}

TEST(DrawListTest, TheListRefusesPastItsCapacityAndSortsNearestFirst) {
    auto list = std::make_unique<DrawList>();
    // The multiplier scatters the distances instead of adding them in order, and the modulo keeps
    // each index below the 0x10000 limit tested further down.
    for (int32_t i = 0; i < kDrawListCapacity; ++i)
        ASSERT_TRUE(list->Add(static_cast<float>((i * 7919) % 5000), kDrawPlaced, i % 60000));
    EXPECT_FALSE(list->Add(1.0f, kDrawQueued, 0));
    EXPECT_EQ(list->count, kDrawListCapacity);
    list->Clear();
    EXPECT_FALSE(list->Add(1.0f, kDrawPlaced, 0x10000));  // does not fit the tag
    EXPECT_FALSE(list->Add(1.0f, kDrawPlaced, -1));
    list->Add(300.5f, kDrawTrackObject, 7);
    list->Add(20.0f, kDrawQueued, 511);
    // This distance is beyond the range of a 32-bit key, yet the entry must still sort last rather
    // than wrap to the front.
    list->Add(1.0e12f, kDrawDynamic, 3);
    // Copied before the sort because SortAndClearMarks leaves each key at zero.
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < list->count; ++i) keys.push_back(list->entries[i].key);
    list->SortAndClearMarks();
    EXPECT_EQ(DrawList::KindOf(list->entries[0]), kDrawQueued);
    EXPECT_EQ(DrawList::IndexOf(list->entries[0]), 511);
    EXPECT_EQ(DrawList::KindOf(list->entries[2]), kDrawDynamic);
    for (int32_t i = 0; i < list->count; ++i) EXPECT_EQ(list->entries[i].key, 0);
    // The key is the distance cut to a whole number, 300.5 to 300. Being first also shows that the
    // two refused objects left no entry behind.
    EXPECT_EQ(keys[0], 300);
}

TEST(TrackWindowTest, ObjectsFadeInOverTenPointsFromEitherEnd) {
    const float window[2] = {100.0f, 180.0f};
    // The fade is the distance to the nearer end divided by ten, capped at 1: 105 is 5 points in,
    // so 0.5, while 140 is 40 points in.
    EXPECT_FLOAT_EQ(TrackWindowFade(window, 105), 0.5f);
    EXPECT_FLOAT_EQ(TrackWindowFade(window, 175), 0.5f);
    EXPECT_FLOAT_EQ(TrackWindowFade(window, 140), 1.0f);
    EXPECT_TRUE(TrackWindowContains(window, 100));
    EXPECT_FALSE(TrackWindowContains(window, 99));
    EXPECT_FALSE(TrackWindowContains(window, 181));
    // A start greater than the end marks a window that wraps: a point is inside when it is at
    // least 990 or at most 40, and 500 is neither.
    const float across[2] = {990.0f, 40.0f};  // across the end of a loop
    EXPECT_TRUE(TrackWindowContains(across, 995));
    EXPECT_TRUE(TrackWindowContains(across, 3));
    EXPECT_FALSE(TrackWindowContains(across, 500));
}

TEST(TrackWindowTest, TheWindowFollowsTheCarTheShortWayRoundALoop) {
    float window[2] = {0.0f, 0.0f};
    // The window aims from 20 points behind the car to 60 ahead. Twenty seconds in small steps
    // leave practically nothing of the starting offset, so the ends can be compared with their
    // targets.
    for (int i = 0; i < 200; ++i) UpdateTrackWindow(window, 10, 1000, true, 0.1f);
    EXPECT_NEAR(window[0], 990.0f, 0.5f);  // 10 - 20 wrapped, reached backwards over the start
    EXPECT_NEAR(window[1], 70.0f, 0.5f);
    float open[2] = {0.0f, 0.0f};
    for (int i = 0; i < 200; ++i) UpdateTrackWindow(open, 990, 1000, false, 0.1f);
    EXPECT_NEAR(open[0], 970.0f, 0.5f);
    EXPECT_NEAR(open[1], 999.0f, 0.5f);  // clamped to the last point on an open track
    float one[2] = {0.0f, 0.0f};
    // The start heads from 0 to 100 - 20 = 80; with a tenth of the way left it stands at 72.
    UpdateTrackWindow(one, 100, 1000, false, 0.5f);  // 0.01^0.5: a tenth of the way remains
    EXPECT_NEAR(one[0], 80.0f - 80.0f * 0.1f, 1e-3f);
}

TEST(SceneryFadeTest, FadesOfPlantsAndLocationArrows) {
    EXPECT_FLOAT_EQ(DistanceFade(15355.0f, 15350.0f, 15360.0f), 0.5f);
    EXPECT_FLOAT_EQ(DistanceFade(100.0f, 15350.0f, 15360.0f), 1.0f);
    EXPECT_FLOAT_EQ(DistanceFade(20000.0f, 15350.0f, 15360.0f), 0.0f);
    // Arrows fade at both ends, unlike plants: nothing at 400, half at 650, half again at 4500 and
    // nothing at 5001. The second argument scales the result, so 0.5 * 0.5 gives 0.25.
    EXPECT_FLOAT_EQ(LocationArrowOpacity(650.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(LocationArrowOpacity(650.0f, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ(LocationArrowOpacity(4500.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(LocationArrowOpacity(5001.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(LocationArrowOpacity(400.0f, 1.0f), 0.0f);
}

TEST(TrxKeyTest, InstancesGroupByLevelAndSlotThenDistance) {
    // Level outweighs slot and slot outweighs distance: slot 5 at 9000 still sorts before slot 6
    // at 10. Distance decides only within one slot, where a single unit must be enough.
    EXPECT_LT(TrxSortKey(0, 5, 9000.0f), TrxSortKey(0, 6, 10.0f));
    EXPECT_LT(TrxSortKey(0, 63, 9999.0f), TrxSortKey(1, 0, 0.0f));
    EXPECT_LT(TrxSortKey(2, 3, 10.0f), TrxSortKey(2, 3, 11.0f));
}

}  // namespace
