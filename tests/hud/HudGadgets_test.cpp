// The gadgets around the Combi on the null device: the reading rules of the minimap, bottom info box
// and distance bar configurations as tables, the layout of a single view and of split screens, and the
// behaviour of the minimap, mirror, waypoint arrow, nitro bar, mini gauges, distance bar, bottom info
// box and the map view's legend and info layer. The demo Combi's labels stay inside its panel.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "HudFixture.h"
#include "TestSupport.h"
#include "core/GameOptions.h"
#include "hud/HudConfig.h"
#include "hud/HudFrame.h"
#include "hud/HudGadgets.h"
#include "hud/HudMapView.h"
#include "hud/HudMiniGauges.h"
#include "hud/HudMirror.h"
#include "hud/HudState.h"
#include "hud/HudWaypoint.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/MissionObjective.h"
#include "race/RaceMessageSink.h"
#include "render/Camera.h"
#include "render/OverlayFonts.h"
#include "world/DrawQueue.h"
#include "world/RaceTrack.h"
#include "world/roads/Waypoints.h"

namespace {

using hudtest::HudFixture;
using hudtest::Quad;

constexpr float kPi = 3.14159265f;

// Adds a ready-made mirror to HudFixture's 800 x 600 view. HudFixture::SetUp puts the HUD
// configurations, cars and camera records back, but it does not touch globals such as gHudFlags,
// gCarRace, gCarHits, gGameType or the waypoint list, so a test that changes one of those puts it
// back itself.
class HudGadgetsTest : public HudFixture {
protected:
    // A mirror 320 x 80 units wide at the top of the single view, inserted into its layer.
    static HUDElement_Mirror* InsertMirror() {
        // The rectangle is filled in before Insert because the tests read the mirror's texture and
        // its width straight after insertion. The element is not deleted by the tests; the
        // fixture's TearDown empties the layer with DeleteAll.
        auto* m = new HUDElement_Mirror();
        m->rect[0] = 240;
        m->rect[1] = 4;
        m->rect[2] = 560;
        m->rect[3] = 84;
        // EXPECT is needed here: a fatal ASSERT expands to a plain return, which does not compile
        // in a function that returns a pointer.
        EXPECT_TRUE(gCameraRecords[0].hud.Insert(m, nullptr));
        return m;
    }
};

// ---- Reading rules ----------------------------------------------------------------------------

struct MapCase {
    // Passed to SCOPED_TRACE, so a failing check inside the shared loop names the rule it belongs
    // to.
    const char* name;
    // The whole text of the configuration chunk for this case; keys it leaves out test the
    // fallback rules.
    const char* lua;
    // Looks at the configuration after ReadMapConfig has run over the built-in values.
    std::function<void(const MapConfigData&)> check;
};

// Table of reading rules for the minimap chunk. A case consists of a short Lua text and a check of
// the resulting MapConfig, and the loop at the end applies them one at a time to a fresh default
// configuration.
TEST_F(HudGadgetsTest, MapConfigReadingRules) {
    const MapCase cases[] = {
        {"missing keys keep the built-in values", "x = 1",
         [](const MapConfigData& c) {
             EXPECT_FLOAT_EQ(c.elementWidth, 270.0f);
             // The height follows from the width through a 437 x 360 reference rectangle: 270 *
             // 360 / 437 = 222.42563. The next case uses the same ratio with a width of 437 and
             // gets 360.
             EXPECT_NEAR(c.elementHeight, 222.42563f, 1e-3f);
             EXPECT_FLOAT_EQ(c.minZoom, 1250.0f);
             // roadIndex[kind][subtype] holds the number of the line style to draw with, and -1
             // means that this subtype is not drawn. Kind 0 is Street, kind 2 Rail and kind 3 the
             // river.
             EXPECT_EQ(c.roadIndex[0][0], 1);
             EXPECT_EQ(c.roadIndex[2][0], 7);
             EXPECT_EQ(c.roadIndex[3][0], 8);
             EXPECT_EQ(c.roadIndex[0][6], -1);
             EXPECT_EQ(c.items[kItemStartFinish].colour, 0xFFFFFFFFu);
         }},
        {"ElementWidth alone completes the height from the reference rectangle", "ElementWidth = 437",
         [](const MapConfigData& c) { EXPECT_NEAR(c.elementHeight, 360.0f, 1e-3f); }},
        {"BackgroundCoords stands in for a missing BgCoords; BgPosition follows ReferenceRect",
         "ReferenceRect = { 1, 2, 3, 4 } BackgroundCoords = { 0.1, 0.2, 0.3, 0.4 }",
         [](const MapConfigData& c) {
             // Two fallbacks in one chunk: the background texture rectangle comes from the
             // alternative key, and the background position, which the chunk does not name, takes
             // its fourth value from ReferenceRect.
             EXPECT_FLOAT_EQ(c.bgCoords[2], 0.3f);
             EXPECT_FLOAT_EQ(c.bgPosition[3], 4.0f);
         }},
        {"SplineDefs with Street only gives slots 2.. and draws nothing else",
         "RenderMap = { SplineDefs = { Street = { { 0.1, 0.2, 3 }, { 0.3, 0.4, 5 }, { 0.5, 0.6, 7 } } } }",
         [](const MapConfigData& c) {
             // Slot 1 belongs to the path hint, as the PathHint case shows, so spline definitions
             // are numbered from 2 and the three Street entries get 2, 3 and 4. Giving SplineDefs
             // at all drops the built-in assignment of the other kinds.
             EXPECT_EQ(c.roadIndex[0][0], 2);
             EXPECT_EQ(c.roadIndex[0][1], 3);
             EXPECT_EQ(c.roadIndex[0][2], 4);
             EXPECT_EQ(c.roadIndex[0][3], -1);
             EXPECT_EQ(c.roadIndex[2][0], -1) << "rail is no longer drawn";
             EXPECT_EQ(c.roadIndex[3][0], -1) << "nor the river";
             // Slot 3 is the second Street entry, { 0.3, 0.4, 5 }, so its width of 5 is stored as
             // 50.
             EXPECT_FLOAT_EQ(c.lines[3].width, 50.0f) << "widths are held x 10";
         }},
        {"a flat Rail entry sets only Rail subtype 0", "RenderMap = { SplineDefs = { Rail = { 0.1, 0.2, 4 } } }",
         [](const MapConfigData& c) {
             // A table of plain numbers, rather than a table of tables, counts as one definition.
             // It takes the first spline slot, 2, and leaves subtype 1 at -1.
             EXPECT_EQ(c.roadIndex[2][0], 2);
             EXPECT_EQ(c.roadIndex[2][1], -1);
             EXPECT_EQ(c.roadIndex[0][0], -1);
             EXPECT_FLOAT_EQ(c.lines[2].u1, 0.2f);
         }},
        {"Background with three entries is transparent, with four opaque", "RenderMap = { Background = { 0, 0, 0 } }",
         [](const MapConfigData& c) { EXPECT_EQ(c.background, 0u); }},
        {"Background with alpha 255", "RenderMap = { Background = { 0, 0, 0, 255 } }",
         [](const MapConfigData& c) { EXPECT_EQ(c.background, 0xFF000000u); }},
        {"PathHint starts from the TrackMarker just read",
         "RenderMap = { TrackMarker = { 0.1, 0.2, 5 }, PathHint = { 0.7 } }",
         [](const MapConfigData& c) {
             // PathHint gives just its first number, 0.7. The second coordinate, 0.2, and the
             // width, 5 * 10 = 50, come from TrackMarker in the same chunk, so TrackMarker has to
             // be read first.
             EXPECT_FLOAT_EQ(c.lines[1].u0, 0.7f);
             EXPECT_FLOAT_EQ(c.lines[1].u1, 0.2f);
             EXPECT_FLOAT_EQ(c.lines[1].width, 50.0f);
         }},
        {"zoom speeds are km/h, distances x 10, Segments held to the strip pattern",
         "RenderMap = { MinZoomSpeed = 100, MaxZoom = 30, DrawMargin = 2, Segments = 40 }",
         [](const MapConfigData& c) {
             // 100 km/h divided by 3.6 is 27.7778 m/s, the unit in which the car's speed is
             // compared.
             EXPECT_NEAR(c.minZoomSpeed, 27.777779f, 1e-4f);
             EXPECT_FLOAT_EQ(c.maxZoom, 300.0f);
             EXPECT_FLOAT_EQ(c.drawMargin, 20.0f);
             // 40 exceeds the limit, so the value is cut to kMapMaxSegments instead of being
             // rejected.
             EXPECT_EQ(c.segments, kMapMaxSegments);
         }},
        {"item entries: colour channels default 255, a zero colour hides, orient only from a boolean",
         "RenderMap = { Items = { PlayerCar = { 2, 4, { 10, 20, 30 }, 1, 7, { 0.1, 0.2, 0.3, 0.4 } },"
         " OpponentCar = { 1, 1, { 0, 0, 0, 0 }, false } } }",
         [](const MapConfigData& c) {
             const MapItemStyle& p = c.items[kItemPlayerCar];
             EXPECT_FLOAT_EQ(p.scaleFar, 4.0f);
             // Colours are packed as alpha, red, green, blue: 10, 20, 30 become 0A, 14, 1E, and
             // the alpha that was not given becomes FF.
             EXPECT_EQ(p.colour, 0xFF0A141Eu);
             EXPECT_EQ(p.orient, 1) << "a number leaves orient as it was";
             // The fifth entry, 7, is a size and is stored times 10 like the other map distances.
             EXPECT_FLOAT_EQ(p.size, 70.0f);
             EXPECT_FLOAT_EQ(p.texRect[3], 0.4f);
             // Here the alpha is given as 0, so the default of 255 does not apply and the packed
             // colour is exactly 0, the value that hides the item.
             EXPECT_EQ(c.items[kItemOpponentCar].colour, 0u);
             EXPECT_EQ(c.items[kItemOpponentCar].orient, 0);
         }},
        {"the overlay is drawn only with OverlayCoords; its position follows the mask",
         "DrawMap = { MaskPosition = { 1, 2, 3, 4 }, OverlayCoords = 5 }",
         [](const MapConfigData& c) {
             // OverlayCoords is present but is a number, not a table, and so does not switch the
             // overlay on. The position is still filled in from MaskPosition.
             EXPECT_EQ(c.overlay, 0);
             EXPECT_FLOAT_EQ(c.overlayPosition[2], 3.0f);
         }},
        {"InfoMap keys", "InfoMap = { TextAlign = 'LEFT', LapSize2 = 50, LapColor2 = { 1, 2, 3 } }",
         [](const MapConfigData& c) {
             EXPECT_EQ(c.textAlign, kHudAlignLeft);
             EXPECT_FLOAT_EQ(c.lapSize2, 50.0f);
             EXPECT_EQ(c.lapColour2, 0xFF010203u);
         }},
    };
    for (const MapCase& t : cases) {
        SCOPED_TRACE(t.name);
        // Keys absent from a chunk keep the value already in MapConfig, so without this reset the
        // settings of one case would leak into the next.
        MapConfig = DefaultMapConfig();
        // Each round overwrites the same file, so the write has to come before ReadMapConfig.
        WriteChunk("stdstuff\\map.lua", t.lua);
        ReadMapConfig();
        t.check(MapConfig);
    }
}

// Checks the fallback chains inside the bottom box and distance bar tables: which key stands in
// for another, and which values stay built in when a chunk does not name them.
TEST_F(HudGadgetsTest, InfoBottomAndDistInfoReadingRules) {
    WriteChunk("stdstuff\\info_btm.lua",
               "Offset = { 3, 4 }\n"
               "Waypoints = { ReferenceRect = { 0, 0, 100, 50 }, ElementWidth = 50, CountColor = { 1, 2, 3 },"
               " NumSize1 = 20 }\n"
               "Time = { TimeColor1 = { 9, 9, 9 }, TimeColor3 = { 7, 7, 7 } }\n"
               "DamageCaused = { MaxColor = { 5, 5, 5 }, DamColor2 = { 6, 6, 6 } }\n"
               "Sounds = { SoundTimer = 'Sounds\\\\Tick.wav', TimerSoundNumSeconds = 3 }\n");
    ReadInfoBottomConfig();
    const InfoBottomConfigData& b = InfoBottomConfig;
    EXPECT_FLOAT_EQ(b.offset[1], 4.0f);
    // The width of 50 is half of the reference width of 100, so the height is half of 50, which is
    // 25.
    EXPECT_FLOAT_EQ(b.boxes[kBoxWaypoints].elementHeight, 25.0f) << "the element-size rule";
    const InfoCountStyle& w = b.counts[kBoxWaypoints];
    EXPECT_FLOAT_EQ(w.numSize2, 20.0f) << "NumSize2 defaults to NumSize1";
    // The chunk sets neither NumColor1 nor NumColor2; both end up with CountColor { 1, 2, 3 },
    // packed with full alpha.
    EXPECT_EQ(w.numColour1, 0xFF010203u) << "NumColor1 defaults to CountColor";
    EXPECT_EQ(w.numColour2, 0xFF010203u);
    EXPECT_EQ(b.time.timeColour[1], 0xFF090909u) << "TimeColor2 defaults to TimeColor1 inside the table";
    // The array counts from 0, so index 3 is TimeColor4. The chunk does not set it, and it takes
    // the value of TimeColor3.
    EXPECT_EQ(b.time.timeColour[3], 0xFF070707u);
    // Only DamageCaused is in the chunk. Its MaxColor must not spill into the separate Damage
    // style, which stays green.
    EXPECT_EQ(b.damage.damColour1, 0xFF00FF00u) << "Damage keeps its built-in style";
    EXPECT_EQ(b.damageCaused.damColour1, 0xFF050505u) << "DamColor1 defaults to MaxColor";
    EXPECT_EQ(b.damageCaused.damColour2, 0xFF060606u);
    // The path passes through two levels of escaping: four backslashes in the C++ literal are two
    // in the Lua text, which Lua reads as one. The expected string also holds a single backslash.
    EXPECT_STREQ(b.timerSound, "Sounds\\Tick.wav");
    EXPECT_FLOAT_EQ(b.timerSoundSeconds, 3.0f);

    WriteChunk("stdstuff\\distinfo.lua",
               "ReferenceRect = { 0, 0, 100, 400 } ElementHeight = 200 BgCoords = 1 BackgroundCoords = { 1, 2, 3, 4 }\n"
               "MinBar = { MinTextSize = 9, Car2 = { CarPosMin = { 1, 2, 3, 4 }, DamOut = 1, DistOut = true,"
               " DamLimited = { MaxColor = { 4, 4, 4 } }, CarColor2 = { 8, 8, 8 } } }\n");
    ReadDistInfoConfig();
    const DistInfoConfigData& d = DistInfoConfig;
    // The size rule also works from the height: 200 is half of 400, so the width is half of 100.
    EXPECT_FLOAT_EQ(d.elementWidth, 50.0f);
    // BgCoords = 1 is not a table and is passed over, which lets BackgroundCoords supply the
    // rectangle.
    EXPECT_FLOAT_EQ(d.bgCoords[3], 4.0f);
    EXPECT_FLOAT_EQ(d.bgPosition[3], 400.0f) << "BgPosition is the ReferenceRect";
    const DistCarStyle& c2 = d.bars[kMinBar].cars[1];
    EXPECT_FLOAT_EQ(d.bars[kMinBar].minTextSize, 9.0f);
    EXPECT_FLOAT_EQ(c2.carPosMax[2], 3.0f) << "CarPosMax starts as CarPosMin";
    // DamOut = 1 is a number and leaves the damage display off, while DistOut = true in the same
    // table switches the distance on.
    EXPECT_EQ(c2.damOut, 0) << "only a boolean switches the damage on";
    EXPECT_EQ(c2.distOut, 1);
    // Two fallbacks follow one another: the chunk gives only MaxColor, DamColor1 takes it, and
    // DamColor2 then takes DamColor1.
    EXPECT_EQ(c2.limDamColour2, 0xFF040404u) << "DamColor2 follows DamColor1, which follows MaxColor";
    // Within a car table that is present, an unnamed CarColor1 becomes opaque white. Compare the
    // last check, where the whole variant is absent and the colour stays 0.
    EXPECT_EQ(c2.carColour[0], 0xFFFFFFFFu);
    EXPECT_EQ(c2.carColour[2], 0xFF080808u) << "CarColor3 defaults to CarColor2";
    // Threshold and interval are not in the chunk; 20 and 0.5 are what a car table gets by
    // default.
    EXPECT_FLOAT_EQ(c2.threshold, 20.0f);
    EXPECT_FLOAT_EQ(c2.interval, 0.5f);
    EXPECT_EQ(d.bars[kMaxBar].cars[0].carColour[0], 0u) << "a missing variant stays empty";
}

// ---- Layout -----------------------------------------------------------------------------------

template <typename T>
int Count(const HudLayer& l) {
    // Walks the layer's linked list from the head. The dynamic_cast also matches classes derived
    // from T, and an empty layer gives 0.
    int n = 0;
    for (const HUDElement* e = l.head; e; e = e->next) n += dynamic_cast<const T*>(e) != nullptr;
    return n;
}
// Returns the first match from the head of the list, or null when the layer has none, so callers
// assert the result before using it. The layer may be const, yet the element comes back writable.
template <typename T>
T* Find(const HudLayer& l) {
    for (HUDElement* e = l.head; e; e = e->next)
        if (auto* t = dynamic_cast<T*>(e)) return t;
    return nullptr;
}

// Builds the HUD for the fixture's single view and checks where the gadgets land and in which
// order the list holds them. It then repeats the build with a mission running.
TEST_F(HudGadgetsTest, SingleViewLayout) {
    BuildHud();
    const HudLayer& l = gCameraRecords[0].hud;
    EXPECT_EQ(Count<HUDElement_Info2>(l), 0) << "no bottom box without a mission";
    auto* mirror = Find<HUDElement_Mirror>(l);
    auto* map = Find<HUDElement_Map2>(l);
    ASSERT_TRUE(mirror && map && Find<HUDElement_Waypoint>(l));
    // 796 is the right edge of the fixture's clip rectangle. The map hangs from that edge and
    // grows to the left by its configured width.
    EXPECT_FLOAT_EQ(map->rect[2], 796.0f);
    EXPECT_FLOAT_EQ(map->rect[0], 796.0f - MapConfig.elementWidth);
    // A single view uses the configured zoom unscaled; the split-screen test shows the scaled
    // case.
    EXPECT_FLOAT_EQ(map->zoomFar, MapConfig.maxZoom);
    EXPECT_LE(mirror->rect[2], map->rect[0] + 1e-3f) << "the mirror stays left of the minimap's column";
    // Head to tail is the reverse of creation: the countdown first, the top info box last.
    EXPECT_EQ(l.head->param, kHudParamCountdown);
    EXPECT_EQ(l.tail->param, kHudParamInfoTop);
    EXPECT_EQ(Count<HUDElement_MapButtons>(MapOverlayHud()), 1);
    EXPECT_EQ(Count<HUDElement_MapInfos>(MapOverlayHud()), 1);

    // The mission flag is read while the HUD is being built, so the layout has to be built again
    // before the bottom box can appear.
    gRaceInfo.Mission = 1;
    BuildHud();
    EXPECT_EQ(Count<HUDElement_Info2>(gCameraRecords[0].hud), 1);
}

TEST_F(HudGadgetsTest, MirrorPlacementAgainstTheTopBoxAndTheMinimap) {
    struct Case {
        // The mirror's wanted span comes first, then the bounds: limit is the furthest right it
        // may reach, at the minimap's column, and leftLimit the furthest left, at the top box. In
        // the first row 560 is 34 beyond 526, so both edges move left by 34 to 206 and 526.
        float left, right, limit, leftLimit, wantLeft, wantRight;
    } cases[] = {
        {240, 560, 526, 4, 206, 526},    // shifted left by the excess
        {240, 560, 700, 300, 300, 620},  // pushed right by the top box
        {240, 560, 600, 400, 400, 600},  // pushed right and narrowed at the minimap's column
    };
    for (const Case& c : cases) {
        float r[4] = {c.left, 4, c.right, 84};
        // Works on the rectangle in place. In the last row the left bound of 400 moves the mirror
        // to 400..720, and the right bound then cuts it to 600, so the width shrinks from 320 to
        // 200. In the middle row 300..620 still fits under 700 and keeps its width.
        PlaceMirror(r, c.limit, c.leftLimit);
        EXPECT_FLOAT_EQ(r[0], c.wantLeft);
        EXPECT_FLOAT_EQ(r[2], c.wantRight);
    }
    const float top[4] = {240, 4, 560, 84};
    EXPECT_EQ(MirrorFrameEdges(top, 800, 600), kEdgeLeft | kEdgeRight | kEdgeBottom) << "square at the screen top";
}

// Covers two, three and four views. The two-view rows differ in layout option, window shape and
// nitro, and so reach different gadget scales and countdown heights.
TEST_F(HudGadgetsTest, SplitScreenLayouts) {
    gRaceInfo.SplitScreen = 1;
    struct Case {
        int views;
        // These three are inputs: the split layout setting, whether the window is wide, and
        // whether nitro is enabled. The two floats after them are the expected results.
        uint8_t layoutOption, wide, nitro;
        float scale, countdownTop;
    } cases[] = {
        {4, 0, 1, 1, 0.7f, 225.0f},
        {3, 0, 1, 0, 0.7f, 225.0f},
        {2, 1, 0, 0, 0.7f, 100.0f},
        {2, 0, 1, 1, 0.85f, 225.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.views);
        gViewCount = c.views;
        gSplitScreenLayout = c.layoutOption;
        gWideWindow = c.wide;
        gRaceInfo.BoostEnabled = c.nitro;
        BuildHud();
        // In split screen the views use camera records 1 to c.views. Record 0 is left for what the
        // views share, which is why the countdown is looked up there below.
        for (int v = 1; v <= c.views; ++v) {
            const HudLayer& l = gCameraRecords[v].hud;
            auto* map = Find<HUDElement_Map2>(l);
            auto* tacho = Find<HUDElement_MiniTacho>(l);
            ASSERT_TRUE(map && tacho && Find<HUDElement_MiniSpeedMarker>(l));
            // With the built-in width of 270, a scale of 0.7 gives 189 and a scale of 0.85 gives
            // 229.5.
            EXPECT_NEAR(map->rect[2] - map->rect[0], MapConfig.elementWidth * c.scale, 1e-3f);
            // The zoom shrinks by the same factor as the map, 1250 to 875 at 0.7.
            EXPECT_NEAR(map->zoomNear, MapConfig.minZoom * c.scale, 1e-2f);
            // The rev counter element exists in either case. Without nitro its rectangle has no
            // height, and no nitro bar is created for that view.
            EXPECT_FLOAT_EQ(tacho->rect[3] - tacho->rect[1], c.nitro ? 60.0f : 0.0f);
            EXPECT_EQ(Count<HUDElement_Nitro>(l), c.nitro ? 1 : 0);
        }
        // The countdown is created last, and a new element goes to the head of the list, so the
        // head is the countdown.
        const HUDElement* countdown = gCameraRecords[0].hud.head;
        ASSERT_NE(countdown, nullptr);
        EXPECT_FLOAT_EQ(countdown->rect[1], c.countdownTop);
    }
}

// ---- Minimap ----------------------------------------------------------------------------------

TEST_F(HudGadgetsTest, HermiteBoundsReachTheBulge) {
    // Two end points followed by two tangents. With these values z(t) = 30 t (1 - t), which is 0
    // at both ends and 7.5 at t = 0.5, so bounds taken from the end points alone would be flat in
    // z. In x the curve runs from 0 to 10 without overshooting.
    HermiteSegment s{{0, 0, 0}, {10, 0, 0}, {0, 0, 30}, {0, 0, -30}};
    Vec3 lo, hi;
    GetHermiteSegmentBounds(s, lo, hi);
    EXPECT_FLOAT_EQ(lo.x, 0.0f);
    EXPECT_FLOAT_EQ(hi.x, 10.0f);
    EXPECT_NEAR(hi.z, 7.5f, 1e-4f) << "the curve bulges to 30/4 at its middle";
    EXPECT_FLOAT_EQ(lo.z, 0.0f);
}

// Zoom and heading ease toward their goals, so the test runs many updates to let them settle and
// then checks how a single short step behaves.
TEST_F(HudGadgetsTest, MinimapZoomFollowsSpeedAndTheHeadingUnwraps) {
    auto* map = new HUDElement_Map2();
    map->zoomNear = 1000;
    map->zoomFar = 4000;
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(map, nullptr));
    // The map starts at the far zoom on insertion, before any update has looked at the car's
    // speed.
    EXPECT_FLOAT_EQ(map->zoom, 4000.0f);
    AutoStruct& car = gCars[0];
    car.body.orientation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    car.body.speed = MapConfig.minZoomSpeed;
    gFrameTime = 0.5f;
    // 60 steps of 0.5 s are 30 seconds, long enough for the easing to end within 1 unit of its
    // goal.
    for (int i = 0; i < 60; ++i) gCameraRecords[0].hud.Update();
    EXPECT_NEAR(map->zoom, 1000.0f, 1.0f) << "the near zoom at MinZoomSpeed";
    // Twice the upper speed must give the same zoom as the upper speed itself, so the zoom is
    // clamped at the far value.
    car.body.speed = MapConfig.maxZoomSpeed * 2.0f;
    for (int i = 0; i < 60; ++i) gCameraRecords[0].hud.Update();
    EXPECT_NEAR(map->zoom, 4000.0f, 1.0f);

    EXPECT_FLOAT_EQ(HUDElement_Map2::HeadingOf(0.0f, -1.0f), kPi);
    EXPECT_FLOAT_EQ(HUDElement_Map2::HeadingOf(0.0f, 1.0f), 0.0f);
    // Heading just below 2 pi, then just above 0: the map turns the short way.
    const float a = 6.2f;
    car.body.orientation = Mat3{{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}};
    // Settles the map on the heading for 6.2 radians first; without this the next update would
    // start from the wrong side of the wrap.
    for (int i = 0; i < 60; ++i) gCameraRecords[0].hud.Update();
    gFrameTime = 0.02f;
    car.body.orientation = Mat3{{std::cos(0.05f), 0, std::sin(0.05f), 0, 1, 0, -std::sin(0.05f), 0, std::cos(0.05f)}};
    gCameraRecords[0].hud.Update();
    // The two headings are 2 pi - 6.2 + 0.05 = 0.133 radians apart the short way and 6.15 the long
    // way. The eased angle may lie a whole turn away from the new heading, so the check below
    // accepts the smaller of d and its distance from 2 pi.
    const float d = std::fabs(map->angle - HUDElement_Map2::HeadingOf(std::sin(0.05f), std::cos(0.05f)));
    EXPECT_LT(std::min(d, std::fabs(d - 2.0f * kPi)), 0.2f);
}

// The picture rendered ahead of the scene is the one the frame shows: the update that follows does
// not ease the zoom and heading a second time, and Draw2D does not render it again unless the view
// changed its car in between. Without the pre-pass Draw2D renders it itself.
TEST_F(HudGadgetsTest, MinimapPictureRenderedAheadOfTheSceneIsTheFramesPicture) {
    // Two identical minimaps follow the same car in two views. The first gets the pre-pass before
    // its update and the second does not, so any double easing shows up as a difference between
    // them.
    auto* ahead = new HUDElement_Map2();
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(ahead, nullptr));
    auto* plain = new HUDElement_Map2();
    ASSERT_TRUE(gCameraRecords[1].hud.Insert(plain, nullptr));
    for (HUDElement_Map2* m : {ahead, plain}) {
        m->rect[0] = 526, m->rect[1] = 4, m->rect[2] = 796, m->rect[3] = 226;
        m->zoomNear = 1000;
        m->zoomFar = 4000;
    }
    // Both views must feed their maps the same inputs, the same car and the same unit scale, or
    // zoom and angle would differ for reasons other than the pre-pass.
    gCameraRecords[1].followedCar = 0;
    gCameraRecords[1].hud.unitScaleX = gCameraRecords[0].hud.unitScaleX;
    gCameraRecords[1].hud.unitScaleY = gCameraRecords[0].hud.unitScaleY;
    ASSERT_NE(ahead->surface, nullptr) << "the null device gives the picture a target";
    AutoStruct& car = gCars[0];
    car.body.speed = MapConfig.maxZoomSpeed;
    gFrameTime = 0.1f;
    // Rendering the picture clears its target, so a rise in the null device's clear counter serves
    // as the sign that a picture was rendered.
    auto clears = [] { return gRenderDevice->counters().clears; };
    int preparedFrames = 0;
    for (int frame = 0; frame < 30; ++frame) {
        // The car turns by 0.2 radians per frame, so the heading is always still easing and a
        // second easing step in the same frame could not go unnoticed.
        const float a = 0.2f * static_cast<float>(frame);
        car.body.orientation = Mat3{{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}};
        gCurrentCamera = &gCameraRecords[0];
        const uint64_t before = clears();
        // The order is the one the test protects: pre-pass, then Update, then Draw2D, with the
        // view's camera made current beforehand.
        PrepareHudTargets(gCameraRecords[0].hud);
        // The first frames may prepare nothing while the map is still fading in, so the strict
        // check below is tied to this flag.
        const bool prepared = clears() > before;
        preparedFrames += prepared ? 1 : 0;
        gCameraRecords[0].hud.Update();
        // Taken after Update, so the comparison below counts the clears of Draw2D alone.
        const uint64_t afterUpdate = clears();
        gCameraRecords[0].hud.Draw2D();
        if (ahead->alpha > 0.0f && prepared)
            EXPECT_EQ(clears(), afterUpdate) << "frame " << frame << ": the prepared picture is shown, not redrawn";
        gCurrentCamera = &gCameraRecords[1];
        gCameraRecords[1].hud.Update();
        const uint64_t plainBefore = clears();
        gCameraRecords[1].hud.Draw2D();
        if (plain->alpha > 0.0f) EXPECT_GT(clears(), plainBefore) << "frame " << frame << ": Draw2D renders it";
        // Fatal on purpose: both values carry over from frame to frame, so after the first
        // difference the later frames would just repeat it.
        ASSERT_FLOAT_EQ(ahead->zoom, plain->zoom) << "frame " << frame;
        ASSERT_FLOAT_EQ(ahead->angle, plain->angle) << "frame " << frame;
    }
    EXPECT_GT(ahead->alpha, 0.0f);
    EXPECT_GT(preparedFrames, 20) << "once faded in, every frame's picture is rendered ahead";

    // The view's car changes between the pre-pass and the HUD: the picture is of the new car.
    gCurrentCamera = &gCameraRecords[0];
    PrepareHudTargets(gCameraRecords[0].hud);
    // The picture already rendered shows car 0. Switching the view to car 1 makes it stale, and
    // Draw2D has to render again even though the pre-pass ran.
    gCameraRecords[0].followedCar = 1;
    gCameraRecords[0].hud.Update();
    const uint64_t before = clears();
    gCameraRecords[0].hud.Draw2D();
    EXPECT_GT(clears(), before);
}

TEST_F(HudGadgetsTest, MinimapAtHalfAlphaSlidesOutwards) {
    auto* map = new HUDElement_Map2();
    map->zoomNear = map->zoomFar = 1000;
    map->rect[0] = 526;
    map->rect[1] = 4;
    map->rect[2] = 796;
    map->rect[3] = 226;
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(map, nullptr));
    float r[4] = {526, 4, 796, 226};
    HudSlideAway(r, 0.5f, 800, 600);
    // The straight-line distance the rectangle travelled. Its centre (661, 115) lies to the right
    // of and above the view's centre (400, 300), so the left edge grows and the top edge shrinks.
    const float moved = std::hypot(r[0] - 526.0f, r[1] - 4.0f);
    EXPECT_NEAR(moved, 12.5f, 1e-3f);
    EXPECT_GT(r[0], 526.0f);
    EXPECT_LT(r[1], 4.0f);
    float same[4] = {526, 4, 796, 226};
    HudSlideAway(same, 1.0f, 800, 600);
    EXPECT_FLOAT_EQ(same[0], 526.0f);
    // This rectangle's centre is (400, 300), exactly the view's, so there is no outward direction
    // to slide in. It stays put even at alpha 0, where a slide would be largest.
    float centred[4] = {300, 200, 500, 400};
    HudSlideAway(centred, 0.0f, 800, 600);
    EXPECT_FLOAT_EQ(centred[0], 300.0f) << "a gadget on the view's centre does not slide";
}

// ---- Mirror, arrow, nitro and mini gauges ------------------------------------------------------

TEST_F(HudGadgetsTest, MirrorHeightEasesInAndTheCockpitMirrorHidesIt) {
    HUDElement_Mirror* m = InsertMirror();
    EXPECT_EQ(m->textureWidth, 304) << "300 pixels rounded up beyond the next multiple of 16";
    // Sets up the state in which the mirror is shown: the option on and no cockpit mirror drawn.
    gControlOptionA = 1;
    gHudFlags[1] = 0;
    gFrameTime = 0.5f;
    gCameraRecords[0].hud.Update();
    // The first half second already brings three quarters of the full height of 50, so the mirror
    // opens fast and then slows down. The second half second completes it.
    EXPECT_FLOAT_EQ(gMirrorHeight, 0.75f * 50.0f);
    gCameraRecords[0].hud.Update();
    EXPECT_FLOAT_EQ(gMirrorHeight, 50.0f);
    gHudFlags[1] = 1;  // the cockpit drew its own mirror
    gCameraRecords[0].hud.Update();
    // One step of 0.5 s leaves alpha at one half, so the mirror fades out rather than vanishing at
    // once.
    EXPECT_FLOAT_EQ(m->alpha, 0.5f);
    // The flag is global and SetUp does not reset it, so it must not stay raised for later tests.
    gHudFlags[1] = 0;
}

// After a load the mirror's picture is cleared and drawn once, so that the texture is on the card before
// the race's first frame shows it.
TEST_F(HudGadgetsTest, TheMirrorsClearedPictureIsUploadedAfterALoad) {
    HUDElement_Mirror* m = InsertMirror();
    ASSERT_NE(m->texture, nullptr);
    // The device's counter keeps running, so the test compares with a value taken just before the
    // call and not with an absolute number.
    const uint64_t before = gRenderDevice->counters().draws;
    m->ClearTargets();
    EXPECT_EQ(gRenderDevice->counters().draws, before + 1) << "one triangle with the mirror's texture";
    EXPECT_EQ(gRenderDevice->GetTexture(0), nullptr) << "and the sampler is left empty";
}

TEST_F(HudGadgetsTest, WaypointArrowSwapsOnlyOnLargeJumps) {
    HUDElement_Waypoint w;
    // This element lives on the stack and is never put into a layer, so the insertion hook is
    // called by hand before the first Follow.
    w.OnInsert();
    w.Follow(true, Vec3{0, 0, 0}, 0.1f);
    EXPECT_EQ(w.hasTarget, 1);
    // A jump of exactly 100 is still followed; the limit itself does not trigger a swap.
    w.Follow(true, Vec3{100, 0, 0}, 0.1f);
    EXPECT_EQ(w.swapping, 0) << "100 units is followed smoothly";
    // The jump is measured from the previous target: 201 - 100 = 101, just over the limit. The old
    // target at x = 100 is kept so that the arrow can leave it while the new one blends in.
    w.Follow(true, Vec3{201, 0, 0}, 0.1f);
    EXPECT_EQ(w.swapping, 1);
    EXPECT_FLOAT_EQ(w.previousTarget.x, 100.0f);
    EXPECT_FLOAT_EQ(w.blendIn, 0.0f);
    // Six steps of 0.1 s make 0.6 s, enough to pass the half second of the swap. The target stays
    // the same, so no new swap starts.
    for (int i = 0; i < 6; ++i) w.Follow(true, Vec3{201, 0, 0}, 0.1f);
    EXPECT_EQ(w.swapping, 0) << "the swap is over after half a second";
    // Losing the target counts as a change too: hasTarget drops at once, while the swap lets the
    // old arrow fade.
    w.Follow(false, Vec3{}, 0.1f);
    EXPECT_EQ(w.hasTarget, 0);
    EXPECT_EQ(w.swapping, 1) << "a target that disappears leaves with the swap";
}

TEST_F(HudGadgetsTest, NitroBarGlowsShakesAndFills) {
    auto* n = new HUDElement_Nitro();
    n->rect[0] = 715;
    n->rect[1] = 547.25f;
    n->rect[2] = 790;
    n->rect[3] = 566;
    AutoStruct& car = gCars[0];
    // The tank is empty on insertion, so the shown level starts at 0 and the later jump to 1 has
    // to be caught up with.
    car.nitroAmount = 0.0f;
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(n, nullptr));
    car.nitroAmount = 1.0f;
    n->Update(0.1f);
    EXPECT_NEAR(n->glow, 0.5f, 1e-5f) << "refilling brightens at 5 per second";
    // The shown level chases the tank at 1 per second, which is 0.1 in this step.
    EXPECT_NEAR(n->shown, 0.1f, 1e-5f);
    // Puts the gauge level with the tank, so the glow measured next comes from burning alone and
    // not from refilling.
    n->shown = 1.0f;
    n->glow = 0.0f;
    car.nitroActive = 1;
    n->Update(0.1f);
    EXPECT_NEAR(n->glow, 0.2f, 1e-5f) << "burning alone at 2 per second";
    // The shake is irregular, so the test checks its bound rather than a value.
    EXPECT_LE(std::fabs(n->jitterX), 1.5f * n->shake);
    car.nitroActive = 0;
    n->Update(0.1f);
    // Starts from the 0.2 left by the step before: 0.2 - 0.5 * 0.1 = 0.15.
    EXPECT_NEAR(n->glow, 0.15f, 1e-5f) << "at rest it decays at 0.5 per second";
    // A gauge that catches up with the tank in this step has nothing left to refill.
    n->shown = 0.95f;
    n->glow = 0.0f;
    n->Update(0.1f);
    // 0.95 + 0.1 would overshoot, so the shown level stops at the tank's 1.0.
    EXPECT_FLOAT_EQ(n->shown, 1.0f);
    EXPECT_FLOAT_EQ(n->glow, 0.0f) << "no refill glow once the gauge has caught up";
    // A full tank draws only the full half of the picture, an empty one only the empty half.
    n->alpha = 1.0f;
    n->shake = 0.0f;
    // A step of zero length takes over the cleared shake without moving the level or the glow.
    n->Update(0.0f);
    for (float f : {1.0f, 0.0f}) {
        n->shown = f;
        BeginCapture();
        n->Draw2D();
        const std::vector<Quad> q = CapturedQuads();
        // Exactly one quad shows that the half with no width is left out instead of being drawn as
        // an empty quad.
        ASSERT_EQ(q.size(), 1u);
        // The picture holds the empty bar from u = 0 and the full bar from u = 0.5, so the
        // smallest u tells which half was drawn.
        EXPECT_FLOAT_EQ(q[0].MinU(), f > 0.5f ? 0.5f : 0.0f);
    }
}

TEST_F(HudGadgetsTest, MiniGaugesShowGearSpeedAndTarget) {
    struct {
        int32_t gear;
        const char* text;
    } gears[] = {{-1, "R"}, {0, "N"}, {3, "3"}, {10, "10"}};
    for (const auto& g : gears) {
        char out[8];
        MiniGearText(g.gear, out, sizeof out);
        EXPECT_STREQ(out, g.text);
    }
    // Stored limit, mph switch and expected reading: 20 gives 20 * 3.6 = 72 km/h, or 44.742729
    // when the display is in mph.
    const float track[][3] = {{20, 0, 72.0f}, {20, 1, 44.742729f}};
    AutoStruct& car = gCars[0];
    for (const auto& t : track) {
        // The points live on the stack of this loop pass, so the global track must let go of them,
        // pointer and counts, before the pass ends.
        TrackPoint points[2]{};
        points[0].maxSpeedByte = static_cast<uint8_t>(t[0]);
        gRaceTrack.points = points;
        gRaceTrack.count = gRaceTrack.storedCount = 2;
        car.trackPosition.pointIndex = 0;
        gSpeedUnitMph = static_cast<uint8_t>(t[1]);
        float target = 0;
        EXPECT_TRUE(MiniSpeedTarget(car, target));
        EXPECT_NEAR(target, t[2], 1e-3f);
        gRaceTrack.points = nullptr;
        gRaceTrack.count = gRaceTrack.storedCount = 0;
    }
    // The unit switch is global; the speed panel below is measured with it back at km/h.
    gSpeedUnitMph = 0;
    // The speed panel keeps the width of three digits up to 999 (measured in the demo fonts).
    ASSERT_TRUE(testsupport::WriteDemoContent(dir->path()));
    LoadOverlayFonts();
    auto* tacho = new HUDElement_MiniTacho();
    tacho->rect[0] = 706;
    tacho->rect[1] = 536;
    tacho->rect[2] = 796;
    tacho->rect[3] = 596;
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(tacho, nullptr));
    tacho->alpha = 1.0f;
    // Draws the gauge with the given speed and returns the leftmost x of all captured quads, which
    // is the panel's left edge. BeginCapture must come first, or quads of the previous call would
    // be measured as well.
    auto panelLeft = [&](int32_t speed) {
        car.body.drive.displaySpeedRounded = speed;
        BeginCapture();
        tacho->Draw2D();
        const std::vector<Quad> q = CapturedQuads();
        float left = 1e9f;
        for (const Quad& p : q) left = std::min({left, p.x[0], p.x[1], p.x[2], p.x[3]});
        return left;
    };
    // One digit and three digits give the same edge. At 1000 a fourth digit is needed, and the
    // panel widens to the left.
    EXPECT_FLOAT_EQ(panelLeft(7), panelLeft(100));
    EXPECT_LT(panelLeft(1000), panelLeft(100));
    FreeOverlayFonts();
}

// ---- Distance bar and bottom info box -----------------------------------------------------------

TEST_F(HudGadgetsTest, DistanceBarVariantsColoursAndMirrorRequest) {
    // Variant and CarColour work from the bar's own mode and limits and from DistInfoConfig, so
    // this bar needs no layer.
    HUDElement_Dist2 d;
    struct {
        uint8_t mode;
        float lo, hi;
        DistBarVariant v;
    } variants[] = {{0, 0, 0, kFreeBar},     {0, 30, 0, kMinBar},      {0, 0, 250, kMaxBar}, {0, 30, 250, kMinMaxBar},
                    {1, 100, 5, kEscapeBar}, {1, 0, 50, kApproachBar}, {1, 0, 0, kFreeBar}};
    // In mode 0 the nonzero limits pick the variant: none, minimum, maximum or both. In mode 1 a
    // minimum of 100 with a maximum of 5 gives the escape bar, a maximum alone the approach bar,
    // and no limits the free bar.
    for (const auto& v : variants) {
        d.mode = v.mode;
        d.minimum = v.lo;
        d.maximum = v.hi;
        EXPECT_EQ(d.Variant(), v.v);
    }
    // The style is edited in the kMinMaxBar row because mode 0 with 30 and 250 selects that
    // variant; colours put into another row would not be seen.
    DistCarStyle& s = DistInfoConfig.bars[kMinMaxBar].cars[0];
    s.carColour[0] = 0xFF000000u;
    s.carColour[1] = 0xFFC8C8C8u;
    s.carColour[2] = 0xFFFFFFFFu;
    s.threshold = 20;
    s.interval = 0.5f;
    d.mode = 0;
    d.minimum = 30;
    d.maximum = 250;
    d.blink[0] = 0.25f;  // the pulse at its high point
    EXPECT_EQ(d.CarColour(0, 100), 0xFF000000u);
    // 240 is 10 short of the maximum and the threshold is 20, so the colour is half way between
    // black and C8C8C8: 200 / 2 = 100, which is 64 in hexadecimal.
    EXPECT_EQ(d.CarColour(0, 240), 0xFF646464u) << "halfway toward CarColor2";
    EXPECT_EQ(d.CarColour(0, 260), 0xFFFFFFFFu) << "beyond the maximum it pulses to CarColor3";
    EXPECT_FALSE(d.Pulsing(100));
    EXPECT_TRUE(d.Pulsing(260));

    gCars[0].body.orientation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    struct {
        float z;
        uint8_t request;
    } behind[] = {{-400, 1}, {-600, 0}, {400, 0}};
    // Car 0 stands at the origin facing +z. A rival 400 units behind asks for the mirror, one 600
    // behind is too far away, and one 400 ahead does not need it.
    for (const auto& b : behind) {
        gCars[0].body.worldPosition = Vec3{0, 0, 0};
        gCars[1].body.worldPosition = Vec3{0, 0, b.z};
        // Cleared before each update so that the value checked was set by this bar.
        gHudFlags[0] = 0;
        HUDElement_Dist2* bar = ShowDistanceBar(0, 1, 30, 250, 0);
        ASSERT_NE(bar, nullptr);
        bar->Update(0.02f);
        EXPECT_EQ(gHudFlags[0], b.request) << b.z;
    }
    gHudFlags[0] = 0;
    RaceSink::ShowDistanceBar(0, 1, 0, 0, 1);  // what an objective calls
    int alive = 0;
    uint8_t mode = 0;
    for (HUDElement* e = gCameraRecords[0].hud.head; e; e = e->next)
        if (e->param == kHudParamDistBar && !e->dying) {
            ++alive;
            mode = static_cast<HUDElement_Dist2*>(e)->mode;
        }
    EXPECT_EQ(alive, 1) << "a new bar marks the old ones dying";
    EXPECT_EQ(mode, 1) << "the objective's bar through the race's hand-off";
}

// A Follow objective's bar pulses where the player breaks its rule: beyond the maximum, or, with the
// close marker, nearer than the minimum (where the bar then reads the minimum as a chase's mark).
TEST_F(HudGadgetsTest, AFollowObjectivesBarPulsesWhereThePlayerBreaksItsRule) {
    const struct {
        const char* name;
        bool closeMarker;
        DistBarVariant variant;
        float metres;  // the player's distance behind the target
        bool pulses;
    } rows[] = {
        {"close marker, keeping back", true, kApproachBar, 50, false},
        {"close marker, too close", true, kApproachBar, 10, true},
        {"band, inside it", false, kMinMaxBar, 50, false},
        {"band, too close", false, kMinMaxBar, 10, true},
        {"band, too far", false, kMinMaxBar, 150, true},
    };
    gPlayerCar = 0;
    gGameType = 20;
    gRaceState = kRaceRunning;
    gRaceInfo.Mission = 1;
    // All styles get the same half-second interval, so the pulse does not depend on which variant
    // the objective picks.
    for (DistBarStyle& b : DistInfoConfig.bars)
        for (DistCarStyle& c : b.cars) c.interval = 0.5f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        gCars[0].body.worldPosition = Vec3{0, 0, 0};
        // World units are tenths of a metre, so 50 metres put the target 500 units ahead of the
        // player.
        gCars[1].body.worldPosition = Vec3{0, 0, row.metres * 10.0f};
        // The limits are 20 and 100 metres. Of the distances in the rows, 10 is too close, 50 is
        // allowed and 150 is too far; with the close marker the bar is the approach variant
        // instead of the band.
        SetCurrentObjective(new MissObj_Observe(false, 1, 20, 3, 100, 3, row.closeMarker), true);
        // The bar is created by the goal update, not by setting the objective, so this call has to
        // come before the search below.
        UpdateMissionGoals();
        HUDElement_Dist2* bar = nullptr;
        for (HUDElement* e = gCameraRecords[0].hud.head; e; e = e->next)
            if (e->param == kHudParamDistBar && !e->dying) bar = static_cast<HUDElement_Dist2*>(e);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->Variant(), row.variant);
        // Five steps of 0.02 s give the pulse 0.1 s to build up; inside the rule blink stays at 0.
        for (int i = 0; i < 5; ++i) bar->Update(0.02f);
        EXPECT_EQ(bar->blink[0] > 0.0f, row.pulses) << "the player's icon pulses";
        SetCurrentObjective(nullptr, false);
    }
    gGameType = 0;
    gRaceState = 0;
}

// The map view's info layer pins the waypoints still to come: a passed one loses its pin at once,
// while its marker in the race view still fades.
TEST_F(HudGadgetsTest, TheMapViewPinsOnlyTheWaypointsStillToCome) {
    auto* info = new HUDElement_MapInfos();
    ASSERT_TRUE(MapOverlayHud().Insert(info, nullptr));
    info->alpha = 1.0f;
    // With the labels blended out, the number of quads changes only with the pins.
    info->labelBlend = 0.0f;
    float* M = gViewProjectionMatrix;
    // The view projection matrix is global, so it is copied here and put back at the end.
    float savedMatrix[16];
    std::copy(M, M + 16, savedMatrix);
    std::fill(M, M + 16, 0.0f);
    // World x is scaled by 0.001, so the points at 0, 100 and 200 fall at 0, 0.1 and 0.2, all
    // inside the view.
    M[0] = M[9] = 0.001f;  // seen from above
    M[15] = 1.0f;
    RouteWaypoint points[3] = {};
    for (int32_t k = 0; k < 3; ++k) points[k].pos = Vec3{100.0f * static_cast<float>(k), 0.0f, 0.0f};
    gWaypoints = points;
    gWaypointCount = 3;
    // Varies just the first waypoint and keeps the other two shown in full, so a change in the
    // count comes from the first one's pin.
    const auto quads = [&](uint8_t firstShown, float firstFade) {
        points[0].marked = firstShown;
        points[0].display = firstFade;
        for (int32_t k = 1; k < 3; ++k) points[k].marked = 1, points[k].display = 1.0f;
        BeginCapture();
        info->Draw2D();
        return CapturedQuads().size();
    };
    // The baseline is measured, not written as a number, because the layer may draw quads other
    // than pins.
    const size_t all = quads(1, 1.0f);
    EXPECT_EQ(quads(0, 0.5f), all - 1) << "the passed point's pin is gone while its marker fades";
    // With the marker faded out completely the pin is still there, which shows that the pin
    // follows marked and not display.
    EXPECT_EQ(quads(1, 0.0f), all) << "a point still to come is pinned";
    // The points are local to this test, so the global pointer must be cleared before they go out
    // of scope.
    gWaypoints = nullptr;
    gWaypointCount = 0;
    std::copy(savedMatrix, savedMatrix + 16, M);
}

TEST_F(HudGadgetsTest, TimeColourRunsFromGreenThroughYellowToAPulsingRed) {
    const InfoTimeStyle s = DefaultInfoBottomConfig().time;
    struct {
        float t;
        uint32_t colour;
    } cases[] = {{25, 0xFF00FF00u}, {18.5f, 0xFF80FF00u}, {15, 0xFFFFFF00u},  {9.5f, 0xFFFF8000u},
                 {7, 0xFFFF0000u},  {4.5f, 0x80FF0000u},  {4.0f, 0xFFFF0000u}};
    // At 18.5 the red channel is half way up on the path from green to yellow, and at 9.5 the
    // green channel is half way down toward red. In the last seconds the alpha pulses: 0x80 at
    // 4.5, full again at 4.0.
    for (const auto& c : cases) EXPECT_EQ(InfoTimeColour(s, c.t), c.colour) << c.t;
}

TEST_F(HudGadgetsTest, BottomBoxesStackAndSlideOut) {
    for (InfoBoxLayout& b : InfoBottomConfig.boxes) {
        b.referenceRect[2] = 128;
        b.referenceRect[3] = 48;
        b.elementWidth = 120;
        b.elementHeight = 45;
        b.offsetDir[0] = 0;
        b.offsetDir[1] = -1;
    }
    // The two limits make the damage and time boxes active. They are set before Insert, so the
    // boxes are already stacked when the first checks run without an update.
    gRaceInfo.GoalLimit[kGoalMaxDamage] = 80;
    gRaceInfo.TimeLimit = 600;
    auto* box = new HUDElement_Info2();
    box->rect[0] = 4;
    box->rect[1] = 496;
    box->rect[2] = 104;
    box->rect[3] = 596;
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(box, nullptr));
    const auto& damage = box->boxes[kBoxDamage];
    const auto& time = box->boxes[kBoxTime];
    EXPECT_FLOAT_EQ(time.y, damage.y - 45.0f) << "OffsetDir (0, -1) stacks one box height above";
    // The element is 100 high, so the damage box sits at y = 55 and ends at 100, and the time box
    // sits above it at y = 10.
    EXPECT_FLOAT_EQ(damage.y + 45.0f, 100.0f) << "the stack's bottom sits on the element's bottom";
    gRaceInfo.TimeLimit = 0;
    gFrameTime = 0.5f;
    // Ten steps of 0.5 s let the slide finish. The damage goal is untouched and its box must stay
    // fully visible.
    for (int i = 0; i < 10; ++i) gCameraRecords[0].hud.Update();
    EXPECT_NEAR(box->boxes[kBoxTime].x, -120.0f, 1.0f) << "an ended goal slides out left by its width";
    EXPECT_FLOAT_EQ(box->boxes[kBoxTime].alpha, 0.0f);
    EXPECT_FLOAT_EQ(box->boxes[kBoxDamage].alpha, 1.0f);
}

TEST_F(HudGadgetsTest, BottomBoxesCountTheRaceGoalsAndTheObjectives) {
    gPlayerCar = 0;
    gRaceInfo.NumRamps = 3;
    gRaceInfo.GoalValue[kGoalRamps] = 2;
    gRaceInfo.TankBoomTarget = 5;
    gRaceInfo.GoalValue[kGoalTankBooms] = 4;
    auto* hits = new MissObj_HitCount(2, 6);
    // Set directly and not through SetCurrentObjective, because this test deletes the objective
    // itself further down.
    gCurrentObjective = hits;
    gCarHits[0][2] = 3;
    // The opposite direction gets a different count, so swapped indices would give 1 and a sum
    // would give 4 in place of the expected 3.
    gCarHits[2][0] = 1;
    auto* box = new HUDElement_Info2();
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(box, nullptr));
    struct Want {
        int kind, value, total;
    } want[] = {{kBoxRamps, 2, 3}, {kBoxTankBooms, 4, 5}, {kBoxCollisions, 3, 6}};
    for (const Want& w : want) {
        SCOPED_TRACE(w.kind);
        EXPECT_EQ(box->boxes[w.kind].visible, 1);
        EXPECT_EQ(box->counters[w.kind].value, w.value);
        EXPECT_EQ(box->counters[w.kind].total, w.total);
    }
    InfoBottomConfig.counts[kBoxRamps].numBlendTime = 0.5f;
    gRaceInfo.GoalValue[kGoalRamps] = 3;
    gCarHits[0][2] = 4;
    gFrameTime = 0.1f;
    gCameraRecords[0].hud.Update();
    EXPECT_EQ(box->counters[kBoxRamps].value, 3);
    // The blend starts at the full NumBlendTime; the frame in which the count changes does not yet
    // use up its own 0.1 s.
    EXPECT_FLOAT_EQ(box->counters[kBoxRamps].blend, 0.5f) << "a new count starts its blend";
    EXPECT_EQ(box->counters[kBoxCollisions].value, 4);

    // A waypoint objective counts its own route from the point it started at, against its clock.
    gCurrentObjective = nullptr;
    delete hits;
    auto* route = new MissObj_WayPoint(0, 30.0f, 0.0f, 0, 0);
    route->Activate();
    gWaypointCount = 6;
    // Written after Activate so that nothing it sets can replace them. The route starts at point 2
    // and stands at point 4 of 6, which gives 4 - 2 = 2 passed out of 6 - 2 = 4.
    route->FirstIndex = 2;
    route->Index = 4;
    gCarRace[0].TimeLeft = 12.5f;
    gCurrentObjective = route;
    gCameraRecords[0].hud.Update();
    EXPECT_EQ(box->boxes[kBoxCollisions].visible, 0) << "the hit count ended with its objective";
    EXPECT_EQ(box->boxes[kBoxWaypoints].visible, 1);
    EXPECT_EQ(box->counters[kBoxWaypoints].value, 2);
    EXPECT_EQ(box->counters[kBoxWaypoints].total, 4);
    EXPECT_EQ(box->boxes[kBoxTime].visible, 1);
    // The time shown is the car's remaining time from gCarRace, not the objective's limit of 30.
    EXPECT_FLOAT_EQ(box->time, 12.5f);

    // Takes away all sources of the boxes at once, which serves as cleanup and as the last check:
    // one update later none of these four rows may be visible.
    gCurrentObjective = nullptr;
    delete route;
    gWaypointCount = 0;
    gCarRace[0].TimeLeft = 0.0f;
    gCarHits[0][2] = gCarHits[2][0] = 0;
    gRaceInfo.NumRamps = gRaceInfo.TankBoomTarget = 0;
    gRaceInfo.GoalValue[kGoalRamps] = gRaceInfo.GoalValue[kGoalTankBooms] = 0;
    gCameraRecords[0].hud.Update();
    for (int k : {kBoxWaypoints, kBoxRamps, kBoxTankBooms, kBoxTime}) EXPECT_EQ(box->boxes[k].visible, 0) << k;
}

// A waypoint race counts the points after the route's start: the points its car has passed since, of
// all of them, and all once the car is through.
TEST_F(HudGadgetsTest, AWaypointRaceCountsThePointsAfterTheStart) {
    gPlayerCar = 0;
    gGameType = 3;
    gWaypointCount = 6;
    gWaypointNextIndex = 1;  // as the route's selection leaves it
    auto* box = new HUDElement_Info2();
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(box, nullptr));
    const struct {
        int32_t lastPassed;  // the car's last passed route point, -1 none
        bool finished;
        int32_t value;
    } cases[] = {{-1, false, 0}, {0, false, 0}, {1, false, 1}, {4, false, 4}, {5, false, 5}, {3, true, 5}};
    // Passing point 0 still counts as 0, since that is the start, and point 5 gives the full 5.
    // The last row has passed only point 3, but the finished flag makes it count all 5.
    for (const auto& c : cases) {
        gCarRace[0].CheckpointIndex = c.lastPassed;
        if (c.finished) gCars[0].body.carFlags |= kCarFlagFinished;
        else gCars[0].body.carFlags &= ~kCarFlagFinished;
        gCameraRecords[0].hud.Update();
        EXPECT_EQ(box->boxes[kBoxWaypoints].visible, 1);
        EXPECT_EQ(box->counters[kBoxWaypoints].total, 5) << "the start point is not counted";
        EXPECT_EQ(box->counters[kBoxWaypoints].value, c.value) << c.lastPassed << " " << c.finished;
    }
    // Cars are reset by the fixture, but the route progress, waypoint count and game type are not,
    // so they are put back here.
    gCars[0].body.carFlags &= ~kCarFlagFinished;
    gCarRace[0].CheckpointIndex = -1;
    gWaypointCount = 0;
    gGameType = 0;
}

// A waypoint objective's rows stay up once it is decided, while the mission shows how it ended, and
// go only with the objective; its time row only when it runs against the clock.
TEST_F(HudGadgetsTest, ARoutesRowsStayUntilItsObjectiveGoes) {
    gPlayerCar = 0;
    auto* box = new HUDElement_Info2();
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(box, nullptr));
    struct Case {
        const char* what;
        float timeLimit;
        bool succeed;
    } const cases[] = {
        {"reached in time", 30.0f, true},
        {"run out of time", 30.0f, false},
        {"without a clock, reached", 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* route = new MissObj_WayPoint(0, c.timeLimit, 0.0f, 0, 0);
        // Goes through SetCurrentObjective, as a mission does, because the test is about when the
        // objective leaves the HUD.
        SetCurrentObjective(route, true);
        route->Activate();
        gWaypointCount = 5;
        route->Index = 3;
        gCarRace[0].TimeLeft = 4.0f;
        gCameraRecords[0].hud.Update();
        EXPECT_EQ(box->boxes[kBoxWaypoints].visible, 1);
        EXPECT_EQ(box->counters[kBoxWaypoints].value, 3);
        EXPECT_EQ(box->boxes[kBoxTime].visible, c.timeLimit > 0.0f ? 1 : 0);

        if (c.succeed) {
            // All 5 points are passed before the objective is told it succeeded, so the row must
            // move from 3 to 5 even though the objective is already decided.
            route->Index = 5;
            route->Succeed();
        } else {
            gCarRace[0].TimeLeft = 0.0f;
            route->Fail();
        }
        // Several updates, so that a row which disappears a frame or two after the decision would
        // be caught.
        for (int step = 0; step < 3; ++step) gCameraRecords[0].hud.Update();
        EXPECT_EQ(box->boxes[kBoxWaypoints].visible, 1) << "decided, the objective is still there";
        EXPECT_EQ(box->counters[kBoxWaypoints].value, c.succeed ? 5 : 3);
        EXPECT_EQ(box->boxes[kBoxTime].visible, c.timeLimit > 0.0f ? 1 : 0);
        // On success the remaining 4 seconds stay on show. The route without a clock has the same
        // value in the box, but its time row stays hidden.
        EXPECT_FLOAT_EQ(box->time, c.succeed ? 4.0f : 0.0f);

        SetCurrentObjective(nullptr, false);
        gCameraRecords[0].hud.Update();
        EXPECT_EQ(box->boxes[kBoxWaypoints].visible, 0) << "gone with its objective";
        EXPECT_EQ(box->boxes[kBoxTime].visible, 0);
    }
    gCarRace[0].TimeLeft = 0.0f;
}

// The time box counts the view's car down from the race's per-car countdown or a timed route; without
// those, the race's own time limit from the car's first lap on.
TEST_F(HudGadgetsTest, TheTimeBoxCountsTheViewedCarsCountdownElseTheRaceTimeLimit) {
    auto* box = new HUDElement_Info2();
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(box, nullptr));
    struct Case {
        const char* what;
        // 600 tenths are a 60 second limit. Any value above 0 makes the box follow the viewed
        // car's countdown.
        int32_t perCar;  // tenths
        float raceLimit;
        int32_t viewed;
        float countdown;  // the viewed car's
        int32_t lap;
        float raceTime;
        bool visible;
        float time;
    } const cases[] = {
        {"no limit at all", 0, 0.0f, 0, 7.0f, 1, 3.0f, false, 7.0f},
        {"the per-car countdown", 600, 0.0f, 0, 42.5f, 1, 17.5f, true, 42.5f},
        {"the countdown run out", 600, 0.0f, 0, -1.0f, 2, 70.0f, true, 0.0f},
        {"a car watched in place of the player", 600, 0.0f, 3, 33.0f, 1, 9.0f, true, 33.0f},
        {"the race limit before the first lap", 0, 90.0f, 0, 0.0f, 0, 5.0f, true, 90.0f},
        {"the race limit on lap 1", 0, 90.0f, 0, 0.0f, 1, 30.0f, true, 60.0f},
        {"the race limit passed", 0, 90.0f, 0, 0.0f, 2, 100.0f, true, 0.0f},
        {"the per-car countdown before the race limit", 600, 90.0f, 0, 20.0f, 1, 30.0f, true, 20.0f},
    };
    gFrameTime = 0.02f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gRaceInfo.TimeLimit = c.perCar;
        gRaceInfo.RaceTimeLimit = c.raceLimit;
        gCameraRecords[0].followedCar = c.viewed;
        // Written before the viewed car's value, so it survives only when another car is viewed.
        // Showing 12 in that row would mean the box reads the player instead of the viewed car.
        gCarRace[0].TimeLeft = 12.0f;  // the player's, shown only when the player is viewed
        gCarRace[c.viewed].TimeLeft = c.countdown;
        gCars[c.viewed].Lap = c.lap;
        gCars[c.viewed].RaceTime = c.raceTime;
        gCameraRecords[0].hud.Update();
        EXPECT_EQ(box->boxes[kBoxTime].visible, c.visible ? 1 : 0);
        // The race limit counts down as 90 - 30 = 60 and stops at 0 once 100 seconds have passed.
        // On lap 0 the full 90 is shown although race time is already 5. A countdown of -1 also
        // shows as 0, and a per-car countdown wins over a race limit.
        EXPECT_FLOAT_EQ(box->time, c.time);
        // The viewed car changes between rows, so its values are cleared here before the next row
        // picks another car.
        gCarRace[c.viewed].TimeLeft = 0.0f;
        gCars[c.viewed].Lap = 0;
        gCars[c.viewed].RaceTime = 0.0f;
    }
    gCameraRecords[0].followedCar = 0;
    gCarRace[0].TimeLeft = 0.0f;
    gRaceInfo.TimeLimit = 0;
    gRaceInfo.RaceTimeLimit = 0.0f;
}

// ---- Map view ---------------------------------------------------------------------------------

TEST_F(HudGadgetsTest, MapViewActionsSwitchOncePerFrame) {
    BuildHud();
    HudLayer& l = MapOverlayHud();
    auto* legend = Find<HUDElement_MapButtons>(l);
    auto* info = Find<HUDElement_MapInfos>(l);
    ASSERT_TRUE(legend && info);
    EXPECT_EQ(legend->expanded, 0);
    MapViewLegendAction(l);
    MapViewLegendAction(l);
    EXPECT_EQ(legend->expanded, 1) << "two actions in one frame count once";
    // An update ends the frame for the action guard. A full second brings the expansion to 0.99,
    // since it approaches 1 without quite reaching it.
    legend->Update(1.0f);
    EXPECT_NEAR(legend->expansion, 0.99f, 1e-4f);
    // Expected open and labels flags after three actions in a row: closed, open without labels,
    // then open with labels.
    const uint8_t want[][2] = {{0, 0}, {1, 0}, {1, 1}};
    for (const auto& w : want) {
        MapViewInfoAction(l);
        EXPECT_EQ(info->open, w[0]);
        EXPECT_EQ(info->labels, w[1]);
        // A zero-length update lets the next action count while leaving the animation where it is.
        info->Update(0.0f);
    }
}

// ---- The demo Combi ---------------------------------------------------------------------------

TEST_F(HudGadgetsTest, DemoCombiLabelsLieInsideItsPanelAndItsDialsApart) {
    ASSERT_TRUE(testsupport::WriteDemoContent(dir->path()));
    ReadCombiConfig();
    const CombiSettingsData& c = CombiSettings;
    // Fatal because the width and the reference rectangle set the scale of everything below;
    // without a loaded configuration the panel would have no size.
    ASSERT_GT(c.elementWidth, 0.0f);
    // 1024 x 768 and 1920 x 1080 give HUD screens 600 units high and 800 or 1066.7 wide.
    for (float W : {800.0f, 1066.6667f}) {
        SCOPED_TRACE(W);
        // Removes the dial cluster of the previous width and restores the 800 unit screen, so the
        // new width has to be written after it.
        ResetLayer(gCameraRecords[0].hud);
        HudLayer& l = gCameraRecords[0].hud;
        l.virtualWidth = W;
        l.clipVirtual[2] = W - 4;
        auto* combi = new HUDElement_Combi();
        // Centres the cluster horizontally and rests it on the lower clip edge at 596.
        combi->rect[0] = (W - c.elementWidth) * 0.5f;
        combi->rect[1] = 596 - c.elementHeight;
        combi->rect[2] = (W + c.elementWidth) * 0.5f;
        combi->rect[3] = 596;
        ASSERT_TRUE(l.Insert(combi, nullptr));
        const float* rr = c.referenceRect;
        // Scale factors from the configuration's reference coordinates to HUD units. They turn the
        // panel's background rectangle into the screen rectangle that the labels must stay in.
        const float sx = (combi->rect[2] - combi->rect[0]) / (rr[2] - rr[0]);
        const float sy = (combi->rect[3] - combi->rect[1]) / (rr[3] - rr[1]);
        const float panel[4] = {
            combi->rect[0] + (c.bgPosition[0] - rr[0]) * sx, combi->rect[1] + (c.bgPosition[1] - rr[1]) * sy,
            combi->rect[0] + (c.bgPosition[2] - rr[0]) * sx, combi->rect[1] + (c.bgPosition[3] - rr[1]) * sy};
        gRaceInfo.BoostEnabled = 1;
        AutoStruct& car = gCars[0];
        for (float speed : {0.0f, 57.0f, 85.0f, 130.0f, 240.0f}) {
            car.body.drive.displaySpeed = speed;
            // Keeps the rev counter moving with the speed: 240 gives 1000 + 240 * 25 = 7000, still
            // under the 7500 the fixture sets as the engine's maximum.
            car.body.engineSpeed = 1000.0f + speed * 25.0f;
            car.nitroAmount = speed / 240.0f;
            // 200 updates of the fixture's 0.02 s make 4 seconds, so the dials have settled on the
            // new values before they are measured.
            for (int i = 0; i < 200; ++i) l.Update();
            combi->alpha = 1.0f;
            BeginCapture();
            combi->Draw2D();
            const std::vector<Quad> quads = CapturedQuads();
            float speedRight = -1e9f, tourLeft = 1e9f, nitroRight = -1e9f, speedLeft = 1e9f;
            int digits = 0;
            for (const Quad& q : quads) {
                // The corners can come in any order, so the extent is taken over all four of them.
                const float x0 = std::min({q.x[0], q.x[1], q.x[2], q.x[3]});
                const float x1 = std::max({q.x[0], q.x[1], q.x[2], q.x[3]});
                const float y0 = std::min({q.y[0], q.y[1], q.y[2], q.y[3]});
                const float y1 = std::max({q.y[0], q.y[1], q.y[2], q.y[3]});
                // A captured quad does not say what it belongs to, so it is recognised by its
                // texture rectangle: first against the digits of both dials, then against their
                // scale pieces.
                bool digit = false;
                for (int d = 0; d < kCombiDigits; ++d)
                    digit = digit || q.Uses(c.speed.digits[d]) || q.Uses(c.touring.digits[d]);
                if (digit) {
                    ++digits;
                    EXPECT_GE(x0, panel[0] - 0.01f);
                    EXPECT_LE(x1, panel[2] + 0.01f);
                    EXPECT_GE(y0, panel[1] - 0.01f);
                    EXPECT_LE(y1, panel[3] + 0.01f)
                        << "a label reaches below the panel at speed " << speed << ", x " << x0 - combi->rect[0];
                }
                for (int p = 0; p < kCombiScalePieces; ++p) {
                    if (q.Uses(c.speed.scaleCoords[p])) {
                        speedRight = std::max(speedRight, x1);
                        speedLeft = std::min(speedLeft, x0);
                    }
                    if (q.Uses(c.touring.scaleCoords[p])) tourLeft = std::min(tourLeft, x0);
                    if (q.Uses(c.nitro.scaleCoords[p])) nitroRight = std::max(nitroRight, x1);
                }
            }
            // Guards the label checks above, which would pass without testing anything if no digit
            // quads were recognised.
            EXPECT_GT(digits, 3);
            // From left to right the dials are nitro, speedometer and rev counter, so one right
            // edge is compared with the next left edge.
            EXPECT_LT(speedRight, tourLeft) << "the speedometer and the rev counter overlap";
            EXPECT_LT(nitroRight, speedLeft) << "the nitro dial and the speedometer overlap";
        }
    }
}

}  // namespace

namespace {

// Arguments are the track's direction, the car's facing and its movement. The warning needs the
// last two to oppose the first, and a movement of 0.5 against the track is still too slow for it
// while 2 is enough.
TEST(HudOverlays, WrongWayNeedsFacingAndMovingAgainstTheTrack) {
    const float track[3] = {0, 0, 1};
    const float back[3] = {0, 0, -1};
    const float ahead[3] = {0, 0, 1};
    const float reversing[3] = {0, 0, -2};
    const float standing[3] = {0, 0, 0};
    const float slow[3] = {0, 0, -0.5f};
    EXPECT_TRUE(DrivingWrongWay(track, back, reversing));
    EXPECT_FALSE(DrivingWrongWay(track, back, standing)) << "standing still facing backwards";
    EXPECT_FALSE(DrivingWrongWay(track, back, slow));
    EXPECT_FALSE(DrivingWrongWay(track, ahead, reversing)) << "reversing while facing the right way";
}

// The first value is the time left, running from 3 down to 0. At 2.75 the message is half way
// through growing, with alpha 127.5 and scale 1; it is full from 2.5, still full at 2.25, back to
// half at 1.0 and gone at 0.
TEST(HudOverlays, CentreMessageGrowsHoldsAndShrinks) {
    struct {
        float t, alpha, scale;
    } cases[] = {{3.0f, 0, 0}, {2.75f, 127.5f, 1.0f}, {2.5f, 255, 2}, {2.25f, 255, 2}, {1.0f, 127.5f, 1.0f}, {0, 0, 0}};
    for (const auto& c : cases) {
        float a, s;
        CentreMessageLook(c.t, a, s);
        EXPECT_FLOAT_EQ(a, c.alpha) << c.t;
        EXPECT_FLOAT_EQ(s, c.scale) << c.t;
    }
}

}  // namespace
