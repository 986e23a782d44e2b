/*
 * Sets up the minimap and keeps it following a car: layout and styles, the height-sorted road
 * list, the render target, and the smoothed zoom, heading and race progress. Everything reads the
 * shared MapConfig, which starts from defaults and is overridden by the script, so the script has
 * to be read before an element is inserted. Insertion then builds the road list from the road net,
 * creates the target for the current rect and layer, and writes item extents back into MapConfig.
 * After that each update eases zoom and angle towards the followed car and blends between progress
 * displays, until the fade ends and the element deletes itself.
 */
#include "hud/HudMap.h"

#include <lua.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cars/AutoStruct.h"
#include "gui/dataset/GuiDataSet.h"
#include "gui/dataset/NDDataSet.h"
#include "hud/HudCombi.h"
#include "hud/HudConfig.h"
#include "hud/HudGadgets.h"
#include "hud/HudState.h"
#include "race/MissionObjective.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "world/DrawQueue.h"
#include "world/RaceTrack.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"

namespace {
constexpr const char* kMapFile = "stdstuff\\map.lua";
constexpr float kPi = 3.1415927f;
constexpr float kKmh = 0.2777778f;
constexpr const char* const kRoadKindNames[kMapRoadKinds] = {"Street", "Tram", "Rail", "River", "Misc"};

void Set4(float* d, float a, float b, float c, float e) {
    d[0] = a;
    d[1] = b;
    d[2] = c;
    d[3] = e;
}

// Texture corners are given in texels of a 256-texel sheet and stored as fractions, so 128 becomes
// 0.5. A corner pair may run backwards; Rotated relies on that sign.
MapItemStyle Item(float n, float f, uint32_t colour, bool orient, float size, float u0, float v0, float u1, float v1) {
    MapItemStyle s{};
    s.scaleNear = n;
    s.scaleFar = f;
    s.colour = colour;
    s.orient = orient ? 1 : 0;
    s.size = size;
    Set4(s.texRect, u0 / 256.0f, v0 / 256.0f, u1 / 256.0f, v1 / 256.0f);
    return s;
}

// A number (or numeric string) at the top of the stack.
bool TopNumber(lua_State* L, float& out) {
    if (lua_type(L, -1) != LUA_TNUMBER && !(lua_type(L, -1) == LUA_TSTRING && lua_isnumber(L, -1))) return false;
    const double v = lua_tonumber(L, -1);
    // NaN and infinity count as no number, so callers keep their previous value and later
    // arithmetic stays finite.
    if (!std::isfinite(v)) return false;
    // The clamp keeps the double within float range, since converting a larger one would be
    // undefined.
    out = static_cast<float>(std::clamp(v, -3.0e38, 3.0e38));
    return true;
}

// Entries 1..n of the table at the top of the stack into out (a missing entry keeps its slot).
void TableNumbers(lua_State* L, float* out, int n) {
    // lua_rawgeti pushes a value even for a missing entry (nil), so the pop is unconditional and
    // keeps the stack level.
    for (int i = 0; i < n; ++i) {
        lua_rawgeti(L, -1, i + 1);
        float v;
        if (TopNumber(L, v)) out[i] = v;
        lua_pop(L, 1);
    }
}

// A line style: the table at the top of the stack (u0, u1, width x 10).
void ReadLineStyle(lua_State* L, MapLineStyle& s) {
    // The current style is first turned back into script units, so an entry the table omits
    // survives the round trip: a width of 140 becomes 14 and then 140 again.
    float v[3] = {s.u0, s.u1, s.width * 0.1f};
    TableNumbers(L, v, 3);
    s.u0 = v[0];
    s.u1 = v[1];
    s.width = v[2] * 10.0f;
}

// The table field key of the table at the top of the stack pushed when it is a table. The access is raw:
// a metatable of the script's cannot run code here, outside a protected call.
bool PushTable(lua_State* L, const char* key) {
    // On success the found table stays on the stack and the caller must pop it; on failure the
    // stack is left as it was.
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// An integer colour channel table: entries missing count as fill, each truncated and held to a byte.
uint32_t ChannelColour(lua_State* L, uint32_t fill) {
    uint32_t b[4];
    for (int i = 0; i < 4; ++i) {
        lua_rawgeti(L, -1, i + 1);
        float v;
        b[i] = fill;
        if (TopNumber(L, v)) {
            const float t = std::trunc(v);
            // The range is checked before the cast, as a negative or huge float has no defined
            // unsigned value. 300 gives 255, 127.9 gives 127 and -3 gives 0.
            b[i] = t >= 255.0f ? 255u : (t > 0.0f ? static_cast<uint32_t>(t) : 0u);
        }
        lua_pop(L, 1);
    }
    // The script lists red, green, blue, alpha, while the packed value is ARGB: {255, 0, 0} with a
    // fill of 255 becomes 0xFFFF0000.
    return b[3] << 24 | b[0] << 16 | b[1] << 8 | b[2];
}

// Entries go by position: near scale, far scale, colour, orient, size, texture rect. One that is
// missing or of the wrong type leaves the style's current value. The rect is taken as fractions
// here, not as texels as in Item.
void ReadItem(lua_State* L, MapItemStyle& s) {
    float v;
    lua_rawgeti(L, -1, 1);
    if (TopNumber(L, v)) s.scaleNear = v;
    lua_pop(L, 1);
    lua_rawgeti(L, -1, 2);
    if (TopNumber(L, v)) s.scaleFar = v;
    lua_pop(L, 1);
    lua_rawgeti(L, -1, 3);
    // A colour table replaces the whole colour: channels it omits become 255 instead of keeping
    // the earlier ones.
    if (lua_istable(L, -1)) s.colour = ChannelColour(L, 255);
    lua_pop(L, 1);
    lua_rawgeti(L, -1, 4);
    if (lua_isboolean(L, -1)) s.orient = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
    lua_rawgeti(L, -1, 5);
    if (TopNumber(L, v)) s.size = v * 10.0f;
    lua_pop(L, 1);
    lua_rawgeti(L, -1, 6);
    if (lua_istable(L, -1)) TableNumbers(L, s.texRect, 4);
    lua_pop(L, 1);
}

// True when exactly one texture axis runs backwards, which stands for a picture lying on its side
// in the sheet. With both axes reversed the product is positive again, and an empty rect also
// gives false.
bool Rotated(const float t[4]) { return (t[2] - t[0]) * (t[3] - t[1]) < 0.0f; }

}  // namespace

// The order must match the kItem ids, because ReadMapConfig stores the table found under name i in
// items[i].
const char* const kMapItemNames[kMapItemCount] = {
    "PlayerCar",      "PlayerDrone",   "PlayerBigCar",   "PlayerTruck1",   "PlayerTruck2",   "PlayerTrailer",
    "OpponentCar",    "OpponentDrone", "OpponentBigCar", "OpponentTruck1", "OpponentTruck2", "OpponentTrailer",
    "TrafficCar",     "TrafficBigCar", "TrafficTruck1",  "TrafficTruck2",  "TrafficTrailer", "TrainStart",
    "TrainMiddle",    "TrainEnd",      "Helicopter",     "WaypointMarker", "WaypointArrow",  "ObjectiveMarker",
    "ObjectiveArrow", "StartFinish",
};

MapConfigData DefaultMapConfig() {
    // Value initialisation zeroes every field not set below, so for instance the overlay starts
    // switched off.
    MapConfigData c{};
    Set4(c.referenceRect, 75, 0, 512, 360);
    c.elementWidth = 270.0f;
    // The height keeps the proportions of the reference rect: 270 * 360 / (512 - 75) = 222.42563.
    c.elementHeight = 222.42563f;
    // These are the reference rect's edges over 512: 75 / 512 = 0.146484375 and 360 / 512 =
    // 0.703125.
    Set4(c.bgCoords, 0.146484375f, 0.0f, 1.0f, 0.703125f);
    std::copy(c.referenceRect, c.referenceRect + 4, c.bgPosition);
    c.background = 0;
    c.minZoom = 1250.0f;
    c.maxZoom = 5000.0f;
    // The factor turns km/h into m/s, so the zoom range runs from about 13.9 to 55.6 m/s.
    c.minZoomSpeed = 50.0f * kKmh;
    c.maxZoomSpeed = 200.0f * kKmh;
    c.zoomErrMul = 0.1f;
    c.angleErrMul = 0.1f;
    c.carPosInMap[0] = 0.5f;
    c.carPosInMap[1] = 0.75f;
    c.drawMargin = 100.0f;
    c.segments = 16;
    c.roadFadeIn = c.roadDrawBehind = c.roadFadeOut = 500.0f;
    c.roadDrawDist = 4000.0f;
    c.lines[0] = {0.6328125f, 0.6953125f, 140.0f};
    c.lines[1] = c.lines[0];
    const float widths[8] = {200, 160, 120, 100, 80, 80, 60, 160};
    for (int i = 0; i < 8; ++i)
        c.lines[2 + i] = {(2.0f + 20.0f * static_cast<float>(i)) / 256.0f,
                          (18.0f + 20.0f * static_cast<float>(i)) / 256.0f, widths[i]};
    for (auto& kind : c.roadIndex) std::fill(kind, kind + kMapRoadSubtypes, -1);
    for (int i = 0; i < 6; ++i) c.roadIndex[0][i] = 1 + i;
    c.roadIndex[2][0] = 7;
    c.roadIndex[3][0] = 8;
    const uint32_t green = 0xFF00FF00u, red = 0xFFFF0000u, traffic = 0xFFD1B649u;
    MapItemStyle* it = c.items;
    // A size of 0 makes OnInsert skip the item's extents; a positive size becomes the length of
    // the picture's longer side.
    it[kItemPlayerCar] = Item(1.8f, 3.3f, green, true, 0, 219, 2, 230, 21);
    it[kItemPlayerDrone] = Item(3.6f, 6.6f, green, true, 0, 219, 2, 230, 21);
    it[kItemPlayerBigCar] = Item(1.8f, 3.3f, green, true, 0, 218, 25, 231, 50);
    it[kItemPlayerTruck1] = Item(1.8f, 3.3f, green, true, 0, 237, 2, 254, 47);
    it[kItemPlayerTruck2] = Item(1.8f, 3.3f, green, true, 0, 239, 51, 252, 74);
    it[kItemPlayerTrailer] = Item(1.8f, 3.3f, green, true, 0, 237, 78, 254, 122);
    it[kItemOpponentCar] = Item(1.65f, 3.025f, red, true, 0, 219, 2, 230, 21);
    it[kItemOpponentDrone] = Item(3.3f, 6.05f, red, true, 0, 219, 2, 230, 21);
    it[kItemOpponentBigCar] = Item(1.65f, 3.025f, red, true, 0, 218, 25, 231, 50);
    it[kItemOpponentTruck1] = Item(1.65f, 3.025f, red, true, 0, 237, 2, 254, 47);
    it[kItemOpponentTruck2] = Item(1.65f, 3.025f, red, true, 0, 239, 51, 252, 74);
    it[kItemOpponentTrailer] = Item(1.65f, 3.025f, red, true, 0, 237, 78, 254, 122);
    it[kItemTrafficCar] = Item(1.5f, 2.75f, traffic, true, 0, 219, 2, 230, 21);
    it[kItemTrafficBigCar] = Item(1.5f, 2.75f, traffic, true, 0, 218, 25, 231, 50);
    it[kItemTrafficTruck1] = Item(1.5f, 2.75f, traffic, true, 0, 237, 2, 254, 47);
    it[kItemTrafficTruck2] = Item(1.5f, 2.75f, traffic, true, 0, 239, 51, 252, 74);
    it[kItemTrafficTrailer] = Item(1.5f, 2.75f, traffic, true, 0, 237, 78, 254, 122);
    it[kItemTrainStart] = Item(1.5f, 2.75f, traffic, true, 0, 219, 2, 230, 21);
    it[kItemTrainMiddle] = Item(1.5f, 2.75f, traffic, true, 0, 219, 2, 230, 21);
    it[kItemTrainEnd] = Item(1.5f, 2.75f, traffic, true, 0, 219, 2, 230, 21);
    it[kItemHelicopter] = Item(1.5f, 2.75f, traffic, true, 0, 216, 103, 233, 120);
    it[kItemWaypointMarker] = Item(1.0f, 3.0f, red, false, 200, 180, 214, 220, 254);
    it[kItemWaypointArrow] = Item(1.0f, 3.0f, red, true, 100, 181, 1, 210, 30);
    it[kItemObjectiveMarker] = Item(1.0f, 3.0f, red, false, 200, 180, 214, 220, 254);
    it[kItemObjectiveArrow] = Item(1.0f, 3.0f, red, true, 150, 181, 1, 210, 30);
    // U runs backwards from 254 to 222 while v runs forwards, so Rotated is true and OnInsert
    // swaps the two sides.
    it[kItemStartFinish] = Item(1.0f, 1.0f, 0xFFFFFFFFu, true, 160, 254, 126, 222, 254);
    Set4(c.maskCoords, 0.001953125f, 0.873046875f, 0.126953125f, 0.998046875f);
    Set4(c.maskPosition, 239, 12, 509, 283);
    std::copy(c.maskPosition, c.maskPosition + 4, c.overlayPosition);
    Set4(c.infoBgPosition, 239, 12, 509, 283);
    c.textAlign = c.percentAlign = c.lapCountAlign = kHudAlignRight;
    c.textSize = c.percentSize = c.lapCountSize = 20.0f;
    c.textColour = c.percentColour = c.lapCountColour = 0xFFFFFFFFu;
    c.lapBlendTime = 0.5f;
    c.lapOffset[1] = 5.0f;
    c.lapSize1 = 30.0f;
    c.lapSize2 = 40.0f;
    c.lapColour1 = c.lapColour2 = 0xFFFFFFFFu;
    return c;
}

MapConfigData MapConfig = DefaultMapConfig();

// Overrides only what the script provides, on top of whatever MapConfig already holds. Without the
// script nothing changes, and a second read does not bring back defaults for keys that have since
// been removed.
void ReadMapConfig() {
    MapConfigData& c = MapConfig;
    HudConfigReader r(kMapFile);
    if (!r.Found()) return;
    lua_State* L = r.State();
    r.Numbers("ReferenceRect", c.referenceRect, 4);
    const bool w = r.Number("ElementWidth", c.elementWidth);
    const bool h = r.Number("ElementHeight", c.elementHeight);
    CompleteElementSize(c.referenceRect, w, h, c.elementWidth, c.elementHeight);
    if (!r.Numbers("BgCoords", c.bgCoords, 4)) r.Numbers("BackgroundCoords", c.bgCoords, 4);
    // The background follows the reference rect just read, so a script that moves only
    // ReferenceRect moves both; BgPosition then overrides it.
    std::copy(c.referenceRect, c.referenceRect + 4, c.bgPosition);
    r.Numbers("BgPosition", c.bgPosition, 4);
    if (r.EnterSection("RenderMap")) {
        if (PushTable(L, "Background")) {
            // With a fill of 0, a background given without its fourth entry has alpha 0.
            c.background = ChannelColour(L, 0);
            lua_pop(L, 1);
        }
        // Lengths in the script are a tenth of the stored ones, so MinZoom = 125 is kept as 1250.
        // A missing key leaves the field alone.
        auto tenfold = [&](const char* key, float& out) {
            float v;
            if (r.Number(key, v)) out = v * 10.0f;
        };
        tenfold("MinZoom", c.minZoom);
        tenfold("MaxZoom", c.maxZoom);
        float v;
        if (r.Number("MinZoomSpeed", v)) c.minZoomSpeed = v * kKmh;
        if (r.Number("MaxZoomSpeed", v)) c.maxZoomSpeed = v * kKmh;
        r.Number("ZoomErrMul", c.zoomErrMul);
        r.Number("AngleErrMul", c.angleErrMul);
        r.Numbers("CarPosInMap", c.carPosInMap, 2);
        tenfold("DrawMargin", c.drawMargin);
        if (r.Number("Segments", v) && std::isfinite(v)) {
            // The shared strip index pattern holds 16 steps; fewer than one step draws nothing sensible.
            c.segments = static_cast<int32_t>(std::clamp(std::trunc(v), 1.0f, static_cast<float>(kMapMaxSegments)));
        }
        tenfold("RoadFadeIn", c.roadFadeIn);
        tenfold("RoadDrawBehind", c.roadDrawBehind);
        tenfold("RoadDrawDist", c.roadDrawDist);
        tenfold("RoadFadeOut", c.roadFadeOut);
        if (PushTable(L, "TrackMarker")) {
            ReadLineStyle(L, c.lines[0]);
            lua_pop(L, 1);
        }
        // The path hint starts as a copy of the track marker, so a PathHint table need only list
        // what differs. This has to come after TrackMarker is read.
        c.lines[1] = c.lines[0];
        if (PushTable(L, "PathHint")) {
            ReadLineStyle(L, c.lines[1]);
            lua_pop(L, 1);
        }
        if (PushTable(L, "SplineDefs")) {
            // A SplineDefs table replaces the whole road mapping instead of adding to it: what it
            // does not list ends up at -1, without a style.
            for (auto& kind : c.roadIndex) std::fill(kind, kind + kMapRoadSubtypes, -1);
            int32_t next = 2;
            for (int k = 0; k < kMapRoadKinds; ++k) {
                if (!PushTable(L, kRoadKindNames[k])) continue;
                bool any = false;
                for (int i = 0; i < kMapRoadSubtypes; ++i) {
                    lua_rawgeti(L, -1, i + 1);
                    // Once the style slots run out, further subtypes keep -1 instead of writing
                    // past the array.
                    if (lua_istable(L, -1) && next < kMapLineStyles) {
                        ReadLineStyle(L, c.lines[next]);
                        c.roadIndex[k][i] = next++;
                        any = true;
                    }
                    lua_pop(L, 1);
                }
                if (!any && next < kMapLineStyles) {
                    ReadLineStyle(L, c.lines[next]);
                    c.roadIndex[k][0] = next++;
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        if (PushTable(L, "Items")) {
            for (int i = 0; i < kMapItemCount; ++i) {
                if (!PushTable(L, kMapItemNames[i])) continue;
                ReadItem(L, c.items[i]);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        r.LeaveSection();
    }
    if (r.EnterSection("DrawMap")) {
        r.Numbers("MaskCoords", c.maskCoords, 4);
        r.Numbers("MaskPosition", c.maskPosition, 4);
        // The overlay covers the mask's area unless OverlayPosition says otherwise, so the copy
        // must come after MaskPosition is read.
        std::copy(c.maskPosition, c.maskPosition + 4, c.overlayPosition);
        // The presence of OverlayCoords is itself the switch: a DrawMap section without it turns
        // the overlay off.
        c.overlay = r.Numbers("OverlayCoords", c.overlayCoords, 4) ? 1 : 0;
        r.Numbers("OverlayPosition", c.overlayPosition, 4);
        r.LeaveSection();
    }
    if (r.EnterSection("InfoMap")) {
        r.Numbers("BgCoords", c.infoBgCoords, 4);
        r.Numbers("BgPosition", c.infoBgPosition, 4);
        ReadHudTextKeys(r, "Text", c.textPosition, c.textAlign, c.textSize, c.textColour);
        ReadHudTextKeys(r, "Percent", c.percentPosition, c.percentAlign, c.percentSize, c.percentColour);
        ReadHudTextKeys(r, "LapCount", c.lapCountPosition, c.lapCountAlign, c.lapCountSize, c.lapCountColour);
        r.Number("LapBlendTime", c.lapBlendTime);
        r.Numbers("LapOffset", c.lapOffset, 2);
        r.Number("LapSize1", c.lapSize1);
        r.Number("LapSize2", c.lapSize2);
        r.Colour("LapColor1", c.lapColour1);
        r.Colour("LapColor2", c.lapColour2);
        r.LeaveSection();
    }
}

// Finds the exact box of a curve, axis by axis. The end points give a first range, and the curve
// can leave it only where its derivative a*t^2 + b*t + c is zero. With both ends at 0 and tangents
// 1 and -1, a is 0, b is -2 and c is 1, so t = 0.5 and the box reaches 0.25.
void GetHermiteSegmentBounds(const HermiteSegment& s, Vec3& mn, Vec3& mx) {
    const float p0[3] = {s.p0.x, s.p0.y, s.p0.z}, p1[3] = {s.p1.x, s.p1.y, s.p1.z};
    const float t0[3] = {s.t0.x, s.t0.y, s.t0.z}, t1[3] = {s.t1.x, s.t1.y, s.t1.z};
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(p0[k], p1[k]);
        hi[k] = std::max(p0[k], p1[k]);
        const float a = 3.0f * (t1[k] + t0[k] + 2.0f * (p0[k] - p1[k]));
        const float b = 2.0f * (3.0f * (p1[k] - p0[k]) - 2.0f * t0[k] - t1[k]);
        const float c = t0[k];
        float roots[2];
        int n = 0;
        // With a near zero the derivative is linear, and dividing by a would blow up; with b near
        // zero as well, the axis has no inner turning point.
        if (std::fabs(a) > 1e-6f) {
            const float m = b / a;
            const float D = m * m / 4.0f - c / a;
            // A negative D means the curve never turns back on this axis, so its end points
            // already bound it.
            if (D >= 0.0f) {
                roots[n++] = -m / 2.0f - std::sqrt(D);
                roots[n++] = -m / 2.0f + std::sqrt(D);
            }
        } else if (std::fabs(b) > 1e-6f) {
            roots[n++] = -c / b;
        }
        for (int i = 0; i < n; ++i) {
            const float t = roots[i];
            // Roots outside the segment do not matter and the ends are already counted. Written as
            // a negation, the test also drops NaN.
            if (!(t > 0.0f && t < 1.0f)) continue;
            Vec3 p;
            HermitePosition(s, t, p);
            const float v = k == 0 ? p.x : (k == 1 ? p.y : p.z);
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
        }
    }
    mn = {lo[0], lo[1], lo[2]};
    mx = {hi[0], hi[1], hi[2]};
}

// The element owns both the device objects and the segment array.
HUDElement_Map2::~HUDElement_Map2() {
    ReleaseDeviceObjects();
    delete[] segments;
}

// Carries the mask from reference coordinates to the place and scale of r. With the default
// reference rect and r = {0, 0, 437, 360} the scale is 1 and the offset -75, so the mask's left
// edge moves from 239 to 164. A reference rect without width or height gives a scale of 0, not a
// division by zero.
void HUDElement_Map2::MaskRect(const float r[4], float out[4]) {
    const MapConfigData& c = MapConfig;
    const float rw = c.referenceRect[2] - c.referenceRect[0], rh = c.referenceRect[3] - c.referenceRect[1];
    const float sx = rw != 0.0f ? (r[2] - r[0]) / rw : 0.0f, sy = rh != 0.0f ? (r[3] - r[1]) / rh : 0.0f;
    const float ox = r[0] - c.referenceRect[0] * sx, oy = r[1] - c.referenceRect[1] * sy;
    out[0] = ox + c.maskPosition[0] * sx;
    out[1] = oy + c.maskPosition[1] * sy;
    out[2] = ox + c.maskPosition[2] * sx;
    out[3] = oy + c.maskPosition[3] * sy;
}

void HUDElement_Map2::ReleaseDeviceObjects() {
    if (surface) surface->Release();
    if (texture) texture->Release();
    // Cleared pointers make a repeated release harmless and tell ClearTargets there is nothing to
    // draw into.
    surface = nullptr;
    texture = nullptr;
}

void HUDElement_Map2::CreateDeviceObjects() {
    float M[4];
    MaskRect(rect, M);
    const float px = layer ? layer->unitScaleX : 0.0f, py = layer ? layer->unitScaleY : 0.0f;
    const float w = std::ceil(std::fabs(M[2] - M[0]) * px), h = std::ceil(std::fabs(M[3] - M[1]) * py);
    // Twice the screen resolution with a two-pixel border, in whole multiples of 16.
    textureWidth = w < 2048.0f ? (static_cast<int32_t>(2.0f * w) + 19) / 16 * 16 : 0;
    // The 19 is 4 for the border on both sides plus 15 to round up: 270 pixels give 540 + 19 =
    // 559, cut down to 544. A size of 2048 or more gives 0, which means no texture, while a size
    // of 0 still gives 16.
    textureHeight = h < 2048.0f ? (static_cast<int32_t>(2.0f * h) + 19) / 16 * 16 : 0;
    // Releasing before the checks ensures that no early return leaves a texture of the old size
    // behind.
    ReleaseDeviceObjects();
    Gfx::Device* dev = gRenderDevice;
    if (!dev || textureWidth <= 0 || textureHeight <= 0) return;
    if (dev->CreateTexture(static_cast<uint32_t>(textureWidth), static_cast<uint32_t>(textureHeight), 1,
                           Gfx::kUsageRenderTarget, Gfx::kFmtA8R8G8B8, Gfx::kPoolDefault, &texture) != Gfx::kOk) {
        texture = nullptr;
        return;
    }
    surface = texture->GetSurfaceLevel(0);
}

void HUDElement_Map2::ClearTargets() {
    Gfx::Device* dev = gRenderDevice;
    if (!dev || !surface) return;
    {
        // The inner block ends this binding before the texture is passed to PreloadTexture.
        const HudTargetScope bound(dev, surface, nullptr);
        dev->Clear(0, nullptr, Gfx::kClearTarget, 0, 1.0f, 0);
    }
    // The cleared picture reaches the card now, not in the race's first frame.
    PreloadTexture(texture);
}

// With a map view camera this is the car followed by the first camera record, otherwise the HUD's
// view car. The result can be null, so callers must check it.
AutoStruct* MapCar() {
    if (gCurrentCamera && gCurrentCamera->mapView) {
        const int32_t i = gCameraRecords[0].followedCar;
        return i >= 0 && i < kMaxCars ? &gCars[i] : nullptr;
    }
    return HudViewCar();
}

// Angle of the direction (h, l) in the range 0 to 2 pi, measured from positive l: (1, 0) gives pi
// / 2 and (-1, 0) gives 3 pi / 2. The early return for a tiny h also keeps the length below from
// being zero.
float HUDElement_Map2::HeadingOf(float h, float l) {
    if (std::fabs(h) < 0.0001f) return l >= 0.0f ? 0.0f : kPi;
    // Rounding can push the quotient just past 1, where acos would return NaN.
    const float c = std::clamp(l / std::sqrt(l * l + h * h), -1.0f, 1.0f);
    return h >= 0.0f ? std::acos(c) : kTwoPi - std::acos(c);
}

namespace {

// The road kind (Street, Tram, Rail, River, Misc) and the subtype the map draws a segment with; a
// negative subtype leaves the segment out.
void SegmentKind(const RoadSegment& s, int32_t& kind, int32_t& subtype) {
    kind = s.kind >= 0 && s.kind < kMapRoadKinds ? s.kind : 4;
    subtype = s.segClass;
}

}  // namespace

void HUDElement_Map2::OnInsert() {
    HUDElement::OnInsert();
    // A repeated insertion rebuilds the list, so the old array is freed and the count reset first.
    delete[] segments;
    segments = nullptr;
    segmentCount = 0;
    const int32_t n = gRoadNet.segmentCount;
    if (n > 0 && gRoadNet.segments) {
        struct Key {
            float key;
            int32_t index;
        };
        std::vector<Key> keys;
        keys.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            RoadSegment& s = gRoadNet.segments[i];
            // The box is written into the shared road net, and before the subtype test, so
            // segments the map leaves out get theirs too.
            GetHermiteSegmentBounds(s.curve, s.boxMin, s.boxMax);
            int32_t kind, subtype;
            SegmentKind(s, kind, subtype);
            if (subtype < 0) continue;
            Vec3 mid;
            HermitePosition(s.curve, 0.5f, mid);
            // Entries sort by the height of the curve's middle, and a street's subtype lowers its
            // key: at height 10, subtype 3 has key 7 and comes ahead of subtype 0 with key 10.
            keys.push_back({kind == 0 ? mid.y - static_cast<float>(subtype) : mid.y, i});
        }
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.key < b.key; });
        // If the allocation fails, the pointer stays null and segmentCount stays 0, so the road
        // list is simply empty.
        segments = new (std::nothrow) MapSegmentEntry[keys.size() > 0 ? keys.size() : 1];
        if (segments) {
            for (const Key& k : keys) {
                const RoadSegment& s = gRoadNet.segments[k.index];
                segments[segmentCount++] = {k.index, s.boxMin.x, s.boxMax.x, s.boxMin.z, s.boxMax.z};
            }
        }
    }
    zoom = zoomFar;
    angle = 0.0f;
    progressMode = lap = laps = percent = 0;
    progressBlend = lapBlendTimer = 0.0f;
    const AutoStruct* car = MapCar();
    if (RaceTrackLoaded() && car) {
        // No pulse is asked for here, as going from the reset lap 0 to the current lap is not a
        // lap change. The full blend below shows the progress at once.
        progressMode = WantedProgress(*car, false, false);
        progressBlend = 1.0f;
    }
    CreateDeviceObjects();
    // Extents go into the shared MapConfig, scaled so that the longer side equals size.
    // StartFinish measures 0.125 by 0.5 in the sheet, is swapped to 0.5 by 0.125, and with size
    // 160 gets 160 across and 40 along.
    for (MapItemStyle& s : MapConfig.items) {
        if (s.size <= 0.0f) continue;
        float A = std::fabs(s.texRect[2] - s.texRect[0]), B = std::fabs(s.texRect[3] - s.texRect[1]);
        if (Rotated(s.texRect)) std::swap(A, B);
        const float m = std::max(A, B);
        const float k = m > 0.0f ? s.size / m : 0.0f;
        s.extentAcross = k * A;
        s.extentAlong = k * B;
    }
}

// Returns the progress mode that should be showing and refreshes the numbers for it. The early
// return leaves lap, laps and percent alone, so a display that is fading out keeps its last
// values.
int32_t HUDElement_Map2::WantedProgress(const AutoStruct& car, bool lookAtWinner, bool startPulse) {
    if (!RaceTrackLoaded() || (lookAtWinner && gLeaderFinished)) return 0;
    HudRaceProgress progress;
    const int32_t m = ComputeHudRaceProgress(car, progress);
    if (m == 1) {
        laps = progress.laps;
        if (progress.lap != lap) {
            lap = progress.lap;
            if (startPulse) lapBlendTimer = MapConfig.lapBlendTime;
        }
    } else {
        percent = progress.percent;
    }
    return m;
}

void HUDElement_Map2::FollowCar(const AutoStruct& car, float dt) {
    const MapConfigData& c = MapConfig;
    const float span = c.maxZoomSpeed - c.minZoomSpeed;
    // Speed becomes a share from 0 to 1 between the two limits: with the defaults, 125 km/h gives
    // 0.5. Equal limits turn it into a plain switch instead of a division by zero.
    const float s = span != 0.0f ? std::clamp((car.body.speed - c.minZoomSpeed) / span, 0.0f, 1.0f)
                                 : (car.body.speed >= c.maxZoomSpeed ? 1.0f : 0.0f);
    const float target = zoomNear + (zoomFar - zoomNear) * s;
    // The remaining error shrinks by a factor of zoomErrMul per unit of dt, whatever the frame
    // rate: at 0.1, two steps of 0.5 leave 0.316 * 0.316 = 0.1 of it, the same as one step of 1.
    zoom = std::pow(c.zoomErrMul, dt) * (zoom - target) + target;
    const Mat3& o = car.body.orientation;
    const float heading = HeadingOf(o(0, 2), o(2, 2));
    // Shifting by a full turn makes the map take the short way round: angle 6.2 with heading 0.1
    // becomes -0.083, an error of 0.18 instead of 6.1. The angle may therefore lie outside 0 to 2
    // pi.
    if (angle > heading + kPi) angle -= kTwoPi;
    else if (angle < heading - kPi) angle += kTwoPi;
    angle = std::pow(c.angleErrMul, dt) * (angle - heading) + heading;
}

void HUDElement_Map2::Update(float dt) {
    if (FadeStep(dt, gShowMinimap != 0 && !gHudFlags2[1])) {
        // The object is gone after this, so the function must return without touching a member.
        delete this;
        return;
    }
    const AutoStruct* car = MapCar();
    if (!car) return;
    // A stamp equal to the layer's means the car was already followed in this frame; a second step
    // would ease zoom and angle twice.
    if (!layer || followedStamp_ != layer->frameStamp) FollowCar(*car, dt);
    // Counting down before WantedProgress lets a pulse that starts in this frame keep its full
    // time.
    lapBlendTimer = std::max(0.0f, lapBlendTimer - dt);
    const int32_t m = WantedProgress(*car, true, true);
    if (progressMode == 0) progressMode = m;
    if (m == progressMode) {
        progressBlend = std::min(1.0f, progressBlend + dt);
    } else {
        // A different wanted mode first fades out the old one. Going from laps to percent, the
        // blend falls to 0, the mode becomes 0, and the next update adopts the new mode and blends
        // it in.
        progressBlend -= dt;
        if (progressBlend <= 0.0f) {
            progressBlend = 0.0f;
            progressMode = 0;
        }
    }
}
