/*
 * Draws the map view's two overlays: a foldable list of controls in a corner, and icons, a route
 * band and labels projected from the world onto the screen. The action functions only flip
 * switches and set a latch; the next Update eases the blend values toward those switches and
 * clears the latch, and drawing takes its opacity and unfolding from the blends. Each gadget
 * deletes itself from Update once its fade ends. World points pass through one projection in the
 * info layer's Draw2D, which drops those behind the camera. Draw order decides what lies on top,
 * so the loops there run from the last entry to the first.
 */
#include "hud/HudMapView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/RoadDriver.h"
#include "cars/AutoStruct.h"
#include "gui/dataset/GuiDataSet.h"
#include "gui/dataset/NDDataSet.h"
#include "hud/HudGadgets.h"
#include "core/GameOptions.h"
#include "hud/HudMap.h"
#include "race/MissionObjective.h"
#include "race/MissionsCasesData.h"
#include "core/RaceInfo.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "world/DrawQueue.h"
#include "world/RaceTrack.h"
#include "world/StdModels.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"

namespace {

struct LegendRow {
    const char* name;
    int32_t id;
    float tex[4];
};
// Table order is display order, and row 0 is the one left visible when folded. The four numbers
// are u0, v0, u1, v1 of the button picture. The names only fill the labels until the first draw
// replaces them with data set text.
constexpr LegendRow kLegendRows[kMapLegendRows] = {
    {"Legend", 977, {0.0f, 0.5f, 0.25f, 1.0f}},     {"Pan View", 978, {0.0f, 0.0f, 0.25f, 0.5f}},
    {"Zoom In", 980, {0.5f, 0.0f, 0.75f, 0.5f}},    {"Zoom Out", 979, {0.25f, 0.0f, 0.5f, 0.5f}},
    {"Center Car", 981, {0.5f, 0.5f, 0.75f, 1.0f}}, {"Toggle Infos", 982, {0.25f, 0.5f, 0.5f, 1.0f}},
};

struct MapViewIcon {
    float tex[4];
    // Full edge lengths in the layer's virtual units: sizeHigh applies with the camera at its
    // highest, sizeLow at its lowest, and heights between are interpolated.
    float sizeHigh, sizeLow;
};
constexpr MapViewIcon kIconWaypoint = {{0.375f, 0.0f, 0.5f, 0.5f}, 40, 60};
constexpr MapViewIcon kIconCarOut = {{0.125f, 0.0f, 0.25f, 0.5f}, 20, 30};
constexpr MapViewIcon kIconStop = {{0.25f, 0.0f, 0.375f, 0.5f}, 40, 60};
constexpr MapViewIcon kIconCar = {{0.125f, 0.5f, 0.25f, 1.0f}, 24, 36};
constexpr MapViewIcon kIconPlaceClosed = {{0.5f, 0.5f, 0.625f, 1.0f}, 30, 45};
constexpr MapViewIcon kIconPlaceOpen = {{0.375f, 0.5f, 0.5f, 1.0f}, 40, 60};
constexpr MapViewIcon kIconPlaceKind1 = {{0.25f, 0.5f, 0.375f, 1.0f}, 40, 60};
constexpr MapViewIcon kIconPlaceKind2 = {{0.5f, 0.0f, 0.625f, 0.5f}, 40, 60};

// The career's places of the town shown on the map: those of a career race whose route exists and
// whose fade is above 0 (the selected one apart); places of kind 2 only when asked for.
template <typename Fn>
void ForEachShownPlace(bool withKind2, Fn fn) {
    const MissionsCasesData* career = gCareer;
    if (!career || !gRaceInfo.CareerRace) return;
    for (size_t i = 0; i < career->locations.size(); ++i) {
        const StartLocationEntry& e = career->locations[i];
        Vec3 at;
        // The selected place is skipped because Draw2D draws it separately. The position lookup
        // comes last since it fills the point handed to the callback, and a place without a
        // position is dropped.
        if (static_cast<int32_t>(i) == career->selectedLocation || !(e.displayScale > 0.0f) ||
            (e.kind == 2 && !withKind2) || !CaseLocationPosition(e, at))
            continue;
        fn(e, at);
    }
}


// Rounds to the nearest byte and leaves the colour bits zero for the caller to fill: 0.5 gives
// 128, so 0x80000000. The input must lie in 0 to 1, as a larger value would overflow the top byte.
uint32_t AlphaByte(float a) { return static_cast<uint32_t>(std::floor(a * 255.0f + 0.5f)) << 24; }

}  // namespace

HUDElement_MapButtons* HUDElement_MapButtons::InitRows() {
    for (int i = 0; i < kMapLegendRows; ++i) {
        std::copy(kLegendRows[i].tex, kLegendRows[i].tex + 4, rows[i].tex);
        rows[i].textId = kLegendRows[i].id;
        std::snprintf(rows[i].label, sizeof rows[i].label, "%s", kLegendRows[i].name);
    }
    return this;
}

void HUDElement_MapButtons::Update(float dt) {
    // After the delete no member may be touched, hence the immediate return; the gadget must
    // therefore live on the heap.
    if (FadeStep(dt)) {
        delete this;
        return;
    }
    // The distance still to go shrinks to 1% per second whatever the frame rate: two steps of 0.5
    // s each leave a tenth, together the same hundredth as one step of 1 s. The end value is
    // approached, not hit exactly.
    const float k = std::pow(0.01f, dt);
    expansion = expanded ? 1.0f - k * (1.0f - expansion) : k * expansion;
    latched = 0;
}

void HUDElement_MapButtons::Draw2D() {
    if (alpha <= 0.0f || !layer) return;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    // The adjustment goes into a copy, so that rect keeps its resting place from frame to frame.
    HudSlideAway(r, alpha, layer->virtualWidth, layer->virtualHeight);
    TFC::CF_NDDataSet* ds = GetGameDataSet();
    float w0 = 0.0f, wmax = 0.0f;
    for (int i = 0; i < kMapLegendRows; ++i) {
        // Texts are fetched again at each draw, so the widths measured below match what is shown;
        // without a data set the labels are empty.
        const std::string text = ds ? ds->GetText(TFC::CF_NDReference{0, 1, rows[i].textId}) : std::string();
        std::snprintf(rows[i].label, sizeof rows[i].label, "%s", text.c_str());
        const float w = Overlay2D::MeasureText(rows[i].label, gVecFontBoldItalic, 20.0f);
        if (i == 0) w0 = w;
        wmax = std::max(wmax, w);
    }
    // The 40 is the 32 wide icon plus a gap of 8. Folded, the panel is only as wide as the first
    // label; unfolding moves it left by what the widest needs more. With widths 60 and 100, x goes
    // from 110 to 150 left of the right edge.
    const float x = r[2] - 10.0f - (w0 + 40.0f) - (wmax - w0) * expansion;
    // 180 is five further rows of 36. The first row climbs from 42 to 222 above the bottom edge,
    // and the last row ends up where the first one started.
    const float y = r[3] - 10.0f - 32.0f - 180.0f * expansion;
    Overlay2D::DrawRoundRect(x - 20.0f, y - 20.0f, layer->virtualWidth, layer->virtualHeight, kEdgeLeft | kEdgeTop,
                             30.0f, 10.0f, 8, HudPanelColour(alpha), true);
    const uint32_t first = AlphaByte(alpha);
    const uint32_t rest = AlphaByte(alpha * expansion);
    // Because the folding never quite reaches 0, the rounded alpha byte decides: once the product
    // falls below about 0.002, only the first row is drawn.
    const int shown = rest == 0 ? 1 : kMapLegendRows;
    for (int i = 0; i < shown; ++i) {
        const uint32_t a = i == 0 ? first : rest;
        const float ry = y + 36.0f * static_cast<float>(i);
        Overlay2D::DrawQuad(a | 0xFFFFFFu, gMapButtonTexture, x, ry, x + 32.0f, ry + 32.0f, rows[i].tex[0],
                            rows[i].tex[1], rows[i].tex[2], rows[i].tex[3], true);
        DrawVecTextShadowed(gVecFontBoldItalic, kTextLeft | kTextMiddle, rows[i].label, x + 40.0f, ry + 16.0f, 20.0f,
                            a | 0xFFFFFFu, true);
    }
    Overlay2D::Flush();
}

void HUDElement_MapInfos::Update(float dt) {
    if (FadeStep(dt)) {
        delete this;
        return;
    }
    // A linear blend that takes half a second from end to end, so dt 0.1 moves it by 0.2; the
    // clamp stops it exactly at 0 or 1.
    auto toward = [&](float v, bool on) { return std::clamp(on ? v + 2.0f * dt : v - 2.0f * dt, 0.0f, 1.0f); };
    openBlend = toward(openBlend, open != 0);
    labelBlend = toward(labelBlend, labels != 0);
    latched = 0;
}

namespace {


constexpr float kRouteU0 = 0.09375f, kRouteU1 = 0.125f;  // the route's column of the info picture
constexpr float kRouteHalfWidth = 50.0f;                 // road-network units
constexpr float kRouteWidth = 100.0f, kRouteRepeat = 4.0f;
constexpr int32_t kRouteSteps = 16;
constexpr int32_t kFinalWaypointModel = 2;  // "waypoint2.mox" among the waypoint models

// The player's route (the path hint), link by link: a textured band 100 units wide along each road
// link, in the map view's projection, its pattern running on from link to link.
template <class Project>
void DrawPathHint(Project& project, uint32_t colour) {
    if (gHudMode == 0) return;
    const RoadNet& net = gRoadNet;
    const int32_t count = std::clamp(gPathHintCount, 0, kPathHintCapacity);
    // Texture advance for one step per unit of tangent length. The tangent is taken per whole
    // link, so dividing by the step count turns it into the length of one step. The result is
    // 0.000078125: a straight link 1600 long advances 0.125 a step and 2 in all, one repeat per
    // 800 units.
    const float vStep = (kRouteU1 - kRouteU0) / kRouteWidth * kRouteRepeat / static_cast<float>(kRouteSteps);
    // The pattern runs on across the links' joints; only its fraction is carried, so that it never
    // grows beyond a float's precision on a long route.
    float v = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t l = gPathHint[i];
        // The index has to be checked before the link is read. A skipped link leaves v as it was,
        // so the pattern resumes there on the next one.
        if (l < 0 || l >= net.linkCount || !net.ValidSegment(net.links[l].segment)) continue;
        const RoadLink& link = net.links[l];
        const RoadSegment& seg = net.segments[link.segment];
        // A link entered from the segment's far end is sampled backwards, step 4 at 0.75 instead
        // of 0.25. Its tangent is negated too, or the band's left and right edges would swap.
        const bool reversed = link.fromNode != seg.startNode;
        OverlayVertex verts[2 * (kRouteSteps + 1)];
        bool visible = true;
        float lastLen = 0.0f;
        // Stops at the first point that can't be projected; the vertices after it stay unset,
        // which is why the band is drawn only while visible holds.
        for (int32_t j = 0; j <= kRouteSteps && visible; ++j) {
            const float t = static_cast<float>(j) / kRouteSteps;
            Vec3 p, d;
            HermitePosition(seg.curve, reversed ? 1.0f - t : t, p);
            HermiteTangent(seg.curve, reversed ? 1.0f - t : t, d);
            if (reversed) d = d * -1.0f;
            const float len = std::sqrt(d.x * d.x + d.z * d.z);
            // Averages the tangent lengths at both ends of the step, so the pattern keeps an even
            // scale where the curve's speed varies. The first sample has no step behind it.
            if (j > 0) v -= (lastLen + len) * 0.5f * vStep;
            lastLen = len;
            // A vanishing tangent has no direction; zero here lets both edges meet on the centre
            // line instead of dividing by zero.
            const float tx = len > 1e-8f ? d.x / len : 0.0f, tz = len > 1e-8f ? d.z / len : 0.0f;
            float lx = 0.0f, ly = 0.0f, rx = 0.0f, ry = 0.0f;
            // The edges lie at right angles to the travel direction in the ground plane: heading
            // along +x, they are at z + 50 and z - 50, both at the curve's own height.
            visible = project(p.x - kRouteHalfWidth * tz, p.y, p.z + kRouteHalfWidth * tx, lx, ly) &&
                      project(p.x + kRouteHalfWidth * tz, p.y, p.z - kRouteHalfWidth * tx, rx, ry);
            verts[2 * j] = OverlayVertex{lx, ly, 0.0f, colour, kRouteU0, v, 0.0f, 0.0f};
            verts[2 * j + 1] = OverlayVertex{rx, ry, 0.0f, colour, kRouteU1, v, 0.0f, 0.0f};
        }
        // v runs downward, and floor also brings negatives into 0 to 1: -2.25 becomes 0.75.
        v -= std::floor(v);
        // A link reaching behind the camera is left out.
        if (visible)
            Overlay2D::DrawVertices(verts, gStdTextures[kTexMapInfos], MapStripIndices(), 2 * (kRouteSteps + 1),
                                    6 * kRouteSteps, true);
    }
}


}  // namespace

void HUDElement_MapInfos::Draw2D() {
    if (alpha <= 0.0f || !layer || !gCurrentCamera) return;
    const float Wl = layer->virtualWidth, Hl = layer->virtualHeight;
    const float* M = gViewProjectionMatrix;
    auto project = [&](float x, float y, float z, float& sx, float& sy) {
        const float cx = x * M[0] + y * M[4] + z * M[8] + M[12];
        const float cy = x * M[1] + y * M[5] + z * M[9] + M[13];
        const float cw = x * M[3] + y * M[7] + z * M[11] + M[15];
        // Rejects points at or behind the camera plane, where the division would fail or mirror
        // them. The outputs are then left untouched, so callers must test the result.
        if (!(cw > 1e-6f)) return false;
        // Maps -1..1 to the layer's size with y turned over, since screen y grows downward: 0.5
        // lands at three quarters of the width but one quarter of the height.
        sx = (cx / cw + 1.0f) * 0.5f * Wl;
        sy = (0.5f - cy / cw * 0.5f) * Hl;
        return true;
    };
    const float low = gCurrentCamera->projDistance + gWorldMaxCoord + 1.0f;
    const float high = gWorldMinCoord + 16384.0f - 1.0f;
    // 0 with the eye at the top of its range, 1 at the bottom, and 0 if the range is empty, which
    // avoids a division by zero.
    const float f = high != low ? std::clamp(1.0f - (gCurrentCamera->eye.y - low) / (high - low), 0.0f, 1.0f) : 0.0f;
    Gfx::BaseTexture* tex = gStdTextures[kTexMapInfos];
    auto icon = [&](const MapViewIcon& ic, float x, float y, float z, uint32_t colour) {
        float sx, sy;
        if (!project(x, y, z, sx, sy)) return;
        // Half the edge, for a quad centred on the point: sizes 40 and 60 at f 0.5 give 50, so 25
        // to each side.
        const float h = (ic.sizeHigh * (1.0f - f) + ic.sizeLow * f) * 0.5f;
        Overlay2D::DrawQuad(colour, tex, sx - h, sy - h, sx + h, sy + h, ic.tex[0], ic.tex[1], ic.tex[2], ic.tex[3],
                            true);
    };
    if (openBlend > 0.0f) {
        const uint32_t white = AlphaByte(openBlend * alpha) | 0xFFFFFFu;
        // The route comes first so that the icons cover it; the cars come last and lie over
        // everything else in this block.
        DrawPathHint(project, white);
        if (gWaypoints) {
            for (int32_t i = gWaypointCount - 1; i >= 0; --i) {
                const RouteWaypoint& w = gWaypoints[i];
                if (!w.marked) continue;
                icon(StopWaypoint(w) ? kIconStop : kIconWaypoint, w.pos.x, w.pos.y, w.pos.z, white);
            }
        }
        Vec3 target;
        int32_t kind = 0;
        if (gCurrentObjective && gCurrentObjective->GetTargetPos(target, kind))
            icon(kIconWaypoint, target.x, target.y, target.z, white);
        if (Vec3 place; SelectedCareerPlace(place)) icon(kIconPlaceOpen, place.x, place.y, place.z, white);
        ForEachShownPlace(showKind2 != 0, [&](const StartLocationEntry& e, const Vec3& at) {
            // The kind takes precedence over the mark: marked only chooses between open and closed
            // for places of neither kind 1 nor 2.
            const MapViewIcon& ic = e.kind == 2 ? kIconPlaceKind2
                                    : e.kind == 1 ? kIconPlaceKind1
                                    : e.marked  ? kIconPlaceOpen
                                                : kIconPlaceClosed;
            icon(ic, at.x, at.y, at.z, white);
        });
        // Counting down puts car 0 on top where cars overlap.
        for (int32_t i = std::min(gNumCars, kMaxCars) - 1; i >= 0; --i) {
            const AutoStruct& car = gCars[i];
            if (!car.active) continue;
            const Vec3& p = car.body.worldPosition;
            icon(car.body.carFlags & kCarFlagOutOfPlay ? kIconCarOut : kIconCar, p.x, p.y, p.z, white);
        }
    }
    if (labelBlend > 0.0f) {
        const float s = 12.0f * (1.0f - f) + 18.0f * f;
        const uint32_t colour = AlphaByte(alpha * labelBlend) | 0xFFFFFFu;
        TFC::CF_NDDataSet* ds = GetGameDataSet();
        // In a mission every labelled car gets this same text, so it is fetched once.
        const std::string missionName =
            gRaceInfo.Mission && ds ? ds->GetText(TFC::CF_NDReference{0, 1, 25}) : std::string();
        // The labels are collected, cars first, then the career's places, and drawn from the last to
        // the first: the cars' names stand over the places'.
        struct Label {
            std::string text;
            Vec3 at;
        };
        // This local list hides the member switch of the same name for the rest of the block.
        std::vector<Label> labels;
        const auto collect = [&](std::string text, const Vec3& at) {
            // Cars are collected before places, so when the limit is reached it is place names
            // that are left out.
            if (text.empty() || labels.size() >= static_cast<size_t>(kMapLabelLimit)) return;
            labels.push_back({std::move(text), at});
        };
        for (int32_t i = 0; i < std::min(gNumCars, kMaxCars); ++i) {
            const AutoStruct& car = gCars[i];
            if (!car.active || (car.body.carFlags & kCarFlagOutOfPlay)) continue;
            // The grid holds kRaceMaxCars entries; a car beyond them gets an empty name, which
            // collect drops.
            collect(gRaceInfo.Mission ? missionName : std::string(i < kRaceMaxCars ? gRaceInfo.Grid[i].DriverName : ""),
                    car.body.worldPosition);
        }
        // The names of the career's places shown now, the selected one among them.
        if (const MissionsCasesData* career = gCareer; career && gRaceInfo.CareerRace && ds) {
            for (const StartLocationEntry& e : career->locations) {
                Vec3 at;
                if (!(e.displayScale > 0.0f) || e.kind == 2 || !CaseLocationPosition(e, at)) continue;
                // For "[1234]" the number is read from after the bracket and stops at the closing
                // one, giving text 1234.
                std::string name = ds->GetText(TFC::CF_NDReference{kTableStartLocations, 4, e.locationRow});
                // A "[id]" name is a text of the language row.
                if (name.size() > 2 && name.front() == '[' && name.back() == ']')
                    name = ds->GetText(TFC::CF_NDReference{0, 1, std::atoi(name.c_str() + 1)});
                collect(std::move(name), at);
            }
        }
        for (auto k = labels.rbegin(); k != labels.rend(); ++k) {
            float sx, sy;
            if (!project(k->at.x, k->at.y, k->at.z, sx, sy)) continue;
            char text[64];
            std::snprintf(text, sizeof text, "%.63s", k->text.c_str());
            DrawVecTextShadowed(gVecFontBoldItalic, kTextCentre | kTextMiddle, text, sx, sy, s, colour, true);
        }
    }
    Overlay2D::Flush();
}

void MapViewLegendAction(HudLayer& layer) {
    for (HUDElement* e = layer.head; e; e = e->next) {
        // The cast rests on this tag alone, so no other element type may carry it.
        if (e->param != kHudTagLegend) continue;
        auto* legend = static_cast<HUDElement_MapButtons*>(e);
        // A second action before the next Update is ignored; otherwise two in one frame would
        // cancel out.
        if (legend->latched) return;
        legend->latched = 1;
        legend->expanded = legend->expanded ? 0 : 1;
        return;
    }
}

HUDElement_MapInfos* FindMapInfos(HudLayer& layer) {
    for (HUDElement* e = layer.head; e; e = e->next)
        if (e->param == kHudTagInfo) return static_cast<HUDElement_MapInfos*>(e);
    return nullptr;
}

void MapViewInfoAction(HudLayer& layer) {
    HUDElement_MapInfos* info = FindMapInfos(layer);
    if (!info || info->latched) return;
    if (info->labels) {
        info->open = 0;
        info->labels = 0;
    } else {
        // labels must take the old value of open before open is set. From off this gives icons
        // only (open 1, labels 0), the next action adds labels, and the one after clears both.
        info->labels = info->open;
        info->open = 1;
    }
    info->latched = 1;
}

bool StopWaypoint(const RouteWaypoint& w) {
    const int32_t mode = gRaceInfo.WaypointMode;
    const bool allStop = mode == 2 || ((mode == 1 || mode == 4 || mode == 5) && gRaceInfo.StopTime > 0.0f);
    // The final and stop model reaches a point as the marker the waypoint objective gives it, or as the
    // second marker model the race's marker assignment gives the last point of the route.
    const int32_t stop = gWaypointModels[kFinalWaypointModel];
    // A negative model id is excluded first, or waypoints holding that same negative value would
    // all count as stops.
    return allStop || (stop >= 0 && (w.markerModel == stop || w.value3 == stop || w.model == stop));
}
