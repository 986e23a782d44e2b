// The minimap's drawing: the roads, the track line around the car and the icons, seen from above with
// the car's heading up, put through the mask between the background and the overlay, and the progress
// box on top.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ai/AiStep.h"
#include "ai/RailObjects.h"
#include "ai/RoadDriver.h"
#include "ai/Trains.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/ReplayState.h"
#include "gui/dataset/GuiDataSet.h"
#include "gui/dataset/NDDataSet.h"
#include "hud/HudCombi.h"
#include "hud/HudConfig.h"
#include "hud/HudGadgets.h"
#include "hud/HudMap.h"
#include "race/MissionObjective.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"

namespace {

// Road traffic heavier than this (kg) is shown as a lorry.
constexpr float kLargeTruckMass = 7500.0f;
constexpr float kBigCarMass = 2500.0f;
constexpr float kHeavyTrailerMass = 3000.0f;  // a vehicle towing more is shown as a towing truck
constexpr int32_t kPathHintStyle = 1;
constexpr float kBlinkPeriod = 0.5f, kBlinkHidden = 0.2f;

// Indices that turn a strip of up to 16 cross-section pairs into triangles.
struct StripIndices {
    uint16_t i[kMapMaxSegments * 6];
    constexpr StripIndices() : i{} {
        for (int k = 0; k < kMapMaxSegments; ++k) {
            const uint16_t b = static_cast<uint16_t>(2 * k);
            i[6 * k + 0] = b;
            i[6 * k + 1] = static_cast<uint16_t>(b + 2);
            i[6 * k + 2] = static_cast<uint16_t>(b + 1);
            i[6 * k + 3] = static_cast<uint16_t>(b + 1);
            i[6 * k + 4] = static_cast<uint16_t>(b + 2);
            i[6 * k + 5] = static_cast<uint16_t>(b + 3);
        }
    }
};
constexpr StripIndices gMapStripIndices;
static_assert(kMapMaxSegments == 16, "the info layer's route strips take 16 steps");
constexpr uint16_t gMapQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// Ground (x, z) in road-network units to HUD units inside the mask rectangle, car heading up.
struct MapView {
    float cx, cz;  // ground point at the mask's centre
    float rx, rz;  // the map's right axis on the ground
    float fx, fz;  // its up axis (the heading)
    float mx, my;  // the mask's centre, HUD units
    float k;       // HUD units per road-network unit
    float radius;  // half the side of the view box round the turned view, with the margin
    float X(float x, float z) const { return mx + k * ((x - cx) * rx + (z - cz) * rz); }
    float Y(float x, float z) const { return my - k * ((x - cx) * fx + (z - cz) * fz); }
};

OverlayVertex V(float x, float y, uint32_t colour, float u, float v) { return {x, y, 0.0f, colour, u, v, 0.0f, 0.0f}; }

// A strip along points (x, z): each cross-section reaches half the style's width to either side along
// its unit side vector (sx, sz), the side vector's end taking the column's u1 and the other end u0; vs
// are the pattern's v at each cross-section.
void QueueStrip(const MapView& m, const float* xs, const float* zs, const float* sxs, const float* szs, const float* vs,
                const uint8_t* alphas, int points, const MapLineStyle& style) {
    if (points < 2) return;
    OverlayVertex verts[2 * (kMapMaxSegments + 1)];
    const float half = style.width * 0.5f;
    for (int j = 0; j < points; ++j) {
        const uint32_t colour = static_cast<uint32_t>(alphas[j]) << 24 | 0xFFFFFFu;
        const float lx = xs[j] - sxs[j] * half, lz = zs[j] - szs[j] * half;
        const float rx = xs[j] + sxs[j] * half, rz = zs[j] + szs[j] * half;
        verts[2 * j] = V(m.X(lx, lz), m.Y(lx, lz), colour, style.u0, vs[j]);
        verts[2 * j + 1] = V(m.X(rx, rz), m.Y(rx, rz), colour, style.u1, vs[j]);
    }
    Overlay2D::DrawVertices(verts, gStdTextures[kTexMap], gMapStripIndices.i, static_cast<uint32_t>(2 * points),
                            static_cast<uint32_t>(6 * (points - 1)), true);
}

// The pattern's v per road-network unit: the column's own width in the picture over the line's width
// on the ground, so that the pattern keeps its aspect.
float PatternPerUnit(const MapLineStyle& style) {
    return style.width > 0.0f ? (style.u1 - style.u0) / style.width : 0.0f;
}

// Cross-sections of a road segment's curve at n + 1 even steps (reversed: from its end to its start):
// positions, side vectors to the right of the travel direction, and v falling from vStart by the arc
// length (the mean of the tangents' lengths times the step). Returns v at the last cross-section.
float CurveCrossSections(const RoadSegment& seg, bool reversed, int n, float vStart, float perUnit, float* xs,
                         float* zs, float* sx, float* sz, float* vs, uint8_t* al) {
    float v = vStart, lastLen = 0.0f;
    for (int j = 0; j <= n; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(n);
        Vec3 p, d;
        HermitePosition(seg.curve, reversed ? 1.0f - t : t, p);
        HermiteTangent(seg.curve, reversed ? 1.0f - t : t, d);
        if (reversed) d = d * -1.0f;
        const float len = std::sqrt(d.x * d.x + d.z * d.z);
        if (j > 0) v -= (lastLen + len) * 0.5f / static_cast<float>(n) * perUnit;
        lastLen = len;
        xs[j] = p.x;
        zs[j] = p.z;
        sx[j] = len > 1e-8f ? d.z / len : 0.0f;
        sz[j] = len > 1e-8f ? -d.x / len : 0.0f;
        vs[j] = v;
        al[j] = 255;
    }
    return v;
}

void DrawRoads(const HUDElement_Map2& map, const MapView& m) {
    const MapConfigData& c = MapConfig;
    const float x0 = m.cx - m.radius, x1 = m.cx + m.radius, z0 = m.cz - m.radius, z1 = m.cz + m.radius;
    for (int32_t e = 0; e < map.segmentCount; ++e) {
        const MapSegmentEntry& s = map.segments[e];
        if (s.segment < 0 || s.segment >= gRoadNet.segmentCount) continue;
        if (!(s.maxX > x0 && s.minX < x1 && s.maxZ > z0 && s.minZ < z1)) continue;
        const RoadSegment& seg = gRoadNet.segments[s.segment];
        const int32_t kind = seg.kind >= 0 && seg.kind < kMapRoadKinds ? seg.kind : 4;
        const int32_t sub = seg.segClass;
        if (sub < 0 || sub >= kMapRoadSubtypes) continue;
        const int32_t slot = c.roadIndex[kind][sub];
        if (slot < 0 || slot >= kMapLineStyles) continue;
        const float steps = 0.0015f * static_cast<float>(c.segments) * std::max(0.0f, seg.length) +
                            static_cast<float>(c.segments) * 0.25f;
        const int n = std::clamp(static_cast<int>(steps), 1, std::min(c.segments, kMapMaxSegments));
        float xs[kMapMaxSegments + 1], zs[kMapMaxSegments + 1], sx[kMapMaxSegments + 1], sz[kMapMaxSegments + 1];
        float vs[kMapMaxSegments + 1];
        uint8_t al[kMapMaxSegments + 1];
        const MapLineStyle& style = c.lines[slot];
        CurveCrossSections(seg, false, n, 1.0f, PatternPerUnit(style), xs, zs, sx, sz, vs, al);
        QueueStrip(m, xs, zs, sx, sz, vs, al, n + 1, style);
    }
}

// The route the player is advised to take, link after link over the roads, its pattern running on.
void DrawPathHint(const MapView& m) {
    if (gPathHintCount <= 0 || gHudMode == 0) return;
    const MapConfigData& c = MapConfig;
    const int n = std::clamp(c.segments, 1, kMapMaxSegments);
    const float vx0 = m.cx - m.radius, vx1 = m.cx + m.radius, vz0 = m.cz - m.radius, vz1 = m.cz + m.radius;
    const MapLineStyle& style = c.lines[kPathHintStyle];
    float v = 0.0f;
    for (int32_t h = 0; h < std::min(gPathHintCount, kPathHintCapacity); ++h) {
        const int32_t l = gPathHint[h];
        if (l < 0 || l >= gRoadNet.linkCount || !gRoadNet.links) continue;
        const RoadLink& link = gRoadNet.links[l];
        if (!gRoadNet.ValidSegment(link.segment)) continue;
        const RoadSegment& seg = gRoadNet.segments[link.segment];
        // A link whose ground box touches the view is drawn (the roads need an overlap).
        if (!(seg.boxMax.x >= vx0 && seg.boxMin.x <= vx1 && seg.boxMax.z >= vz0 && seg.boxMin.z <= vz1)) {
            v = 0.0f;
            continue;
        }
        const bool reversed = link.fromNode != seg.startNode;
        float xs[kMapMaxSegments + 1], zs[kMapMaxSegments + 1], sx[kMapMaxSegments + 1], sz[kMapMaxSegments + 1];
        float vs[kMapMaxSegments + 1];
        uint8_t al[kMapMaxSegments + 1];
        v = CurveCrossSections(seg, reversed, n, v, PatternPerUnit(style), xs, zs, sx, sz, vs, al);
        QueueStrip(m, xs, zs, sx, sz, vs, al, n + 1, style);
        v -= std::floor(v);  // whole repeats change nothing; the fraction keeps its precision
    }
}

// The race track line from behind the car to ahead of it on every second point, fading at both ends:
// its pattern runs forwards along the line in both walks (v 0 at the start point), and the point's
// side vector end takes u1.
void DrawTrackLine(const AutoStruct& car, const MapView& m) {
    if (!RaceTrackLoaded()) return;
    const MapConfigData& c = MapConfig;
    const RaceTrack& t = gRaceTrack;
    const int32_t n = t.count;
    const MapLineStyle& style = c.lines[0];
    const float perUnit = PatternPerUnit(style);
    const int32_t start = std::clamp(car.trackPosition.pointIndex, 0, n - 1) & ~1;
    for (int dir = -1; dir <= 1; dir += 2) {
        const float opaque = dir < 0 ? c.roadDrawBehind : c.roadDrawDist;
        const float fade = dir < 0 ? c.roadFadeIn : c.roadFadeOut;
        float xs[kMapMaxSegments + 1], zs[kMapMaxSegments + 1], sx[kMapMaxSegments + 1], sz[kMapMaxSegments + 1];
        float vs[kMapMaxSegments + 1];
        uint8_t al[kMapMaxSegments + 1];
        int count = 0;
        // Opaque up to the first point at or beyond the opaque length, then fading step by step.
        bool opaquePart = opaque > 0.0f;
        float walked = 0.0f, level = 1.0f, v = 0.0f;
        bool wrapped = false;
        int32_t i = start, prev = -1;
        for (int guard = 0; guard < n + 2 && level > 0.0f; ++guard) {
            const TrackPoint& p = t.points[i];
            if (prev >= 0) {
                float step = std::fabs(p.distance - t.points[prev].distance);
                if (wrapped) step = std::fabs(step - t.length);  // across the loop's joint
                if (!std::isfinite(step)) step = 0.0f;
                v += static_cast<float>(dir) * step * perUnit;
                if (opaquePart) {
                    walked += step;
                    opaquePart = walked < opaque;
                } else {
                    level = fade > 0.0f ? std::max(0.0f, level - step / fade) : 0.0f;
                }
            }
            xs[count] = p.position.x;
            zs[count] = p.position.z;
            sx[count] = p.orientation(0, 0);
            sz[count] = p.orientation(2, 0);
            vs[count] = v;
            al[count] = static_cast<uint8_t>(std::trunc(level * 255.0f));
            ++count;
            if (count == kMapMaxSegments + 1) {
                QueueStrip(m, xs, zs, sx, sz, vs, al, count, style);
                xs[0] = xs[count - 1];
                zs[0] = zs[count - 1];
                sx[0] = sx[count - 1];
                sz[0] = sz[count - 1];
                vs[0] = vs[count - 1];
                al[0] = al[count - 1];
                count = 1;
            }
            prev = i;
            i += dir * 2;
            wrapped = false;
            if (i < 0 || i >= n) {
                if (!gTrackIsLoop) {
                    if (prev == 0 || prev == n - 1) break;
                    i = dir < 0 ? 0 : n - 1;
                } else {
                    i = (i + n) % n;
                    wrapped = true;
                }
            }
        }
        QueueStrip(m, xs, zs, sx, sz, vs, al, count, style);
    }
}

// One quad of the map texture, its four corners in world (x, z) in drawing order.
void DrawMapQuad(const MapView& m, const float xs[4], const float zs[4], const float us[4], const float vs[4],
                 uint32_t colour) {
    OverlayVertex verts[4];
    for (int i = 0; i < 4; ++i) verts[i] = V(m.X(xs[i], zs[i]), m.Y(xs[i], zs[i]), colour, us[i], vs[i]);
    Overlay2D::DrawVertices(verts, gStdTextures[kTexMap], gMapQuadIndices, 4, 6, true);
}

// One icon: centre (x, z), direction (dx, dz) already scaled, local rectangle across x along.
void DrawIcon(const MapView& m, const MapItemStyle& s, float x, float z, float dx, float dz, float x0, float z0,
              float x1, float z1, uint32_t colour) {
    if (colour == 0) return;
    const float ex = dz, ez = -dx;
    const float lx[4] = {x0, x0, x1, x1}, lz[4] = {z0, z1, z1, z0};
    const float* t = s.texRect;
    const bool rotated = (t[2] - t[0]) * (t[3] - t[1]) < 0.0f;
    const float plainU[4] = {t[0], t[0], t[2], t[2]}, plainV[4] = {t[3], t[1], t[1], t[3]};
    const float turnedU[4] = {t[2], t[0], t[0], t[2]}, turnedV[4] = {t[1], t[1], t[3], t[3]};
    float xs[4], zs[4];
    for (int i = 0; i < 4; ++i) {
        xs[i] = x + lx[i] * ex + lz[i] * dx;
        zs[i] = z + lx[i] * ez + lz[i] * dz;
    }
    DrawMapQuad(m, xs, zs, rotated ? turnedU : plainU, rotated ? turnedV : plainV, colour);
}

float IconScale(const HUDElement_Map2& map, const MapItemStyle& s) {
    const float span = map.zoomFar - map.zoomNear;
    const float f = span > 0.0f ? (map.zoom - map.zoomNear) / span : 1.0f;
    return s.scaleNear + (s.scaleFar - s.scaleNear) * f;
}

// An object's icon: the style's extents, or with size 0 the object's footprint (x0, z0, x1, z1: across,
// along).
void DrawObject(const HUDElement_Map2& map, const MapView& m, MapItem item, float x, float z, float fx, float fz,
                const float foot[4]) {
    const MapItemStyle& s = MapConfig.items[item];
    const float scale = IconScale(map, s);
    float dx = m.fx, dz = m.fz;
    if (s.orient) {
        const float len = std::sqrt(fx * fx + fz * fz);
        if (len > 1e-8f) {
            dx = fx / len;
            dz = fz / len;
        }
    }
    dx *= scale;
    dz *= scale;
    if (s.size > 0.0f)
        DrawIcon(m, s, x, z, dx, dz, -s.extentAcross * 0.5f, -s.extentAlong * 0.5f, s.extentAcross * 0.5f,
                 s.extentAlong * 0.5f, s.colour);
    else DrawIcon(m, s, x, z, dx, dz, foot[0], foot[1], foot[2], foot[3], s.colour);
}

// The footprint of a model's box (min x, min z, max x, max z); `fallback` half sizes without a model.
void Footprint(int32_t model, float halfAcross, float halfAlong, float foot[4]) {
    if (const ModelRecord* r = GetModel(model)) {
        foot[0] = r->boundsMin.x, foot[1] = r->boundsMin.z, foot[2] = r->boundsMax.x, foot[3] = r->boundsMax.z;
        return;
    }
    foot[0] = -halfAcross, foot[1] = -halfAlong, foot[2] = halfAcross, foot[3] = halfAlong;
}

Haenger* TowedTrailer(int32_t index) { return index >= 0 && index < kMaxTrailers && gTrailers[index].inUse ? &gTrailers[index] : nullptr; }

bool HeavyTrailer(Haenger* trailer) { return trailer && trailer->GetMass() > kHeavyTrailerMass; }

// A vehicle and the trailer it tows. Without a trailer the vehicle lies where it is; with one, both
// icons are pulled away from the middle between them by their icon scales, so that icons grown by
// their scale do not overlap.
void DrawTowing(const HUDElement_Map2& map, const MapView& m, MapItem item, MapItem trailerItem, Vec3 at, Vec3 forward,
                const float foot[4], Haenger* trailer) {
    if (!trailer) {
        DrawObject(map, m, item, at.x, at.z, forward.x, forward.z, foot);
        return;
    }
    const Vec3 towed = trailer->body.position * 10.0f;
    const Vec3 mid = (at + towed) * 0.5f;
    const Vec3 self = mid + (at - mid) * IconScale(map, MapConfig.items[item]);
    DrawObject(map, m, item, self.x, self.z, forward.x, forward.z, foot);
    ObstacleBox box;
    trailer->GetBounds(&box);
    const float tfoot[4] = {box.a.x, box.a.z, box.b.x, box.b.z};
    const Vec3 t = mid + (towed - mid) * IconScale(map, MapConfig.items[trailerItem]);
    const Vec3 tf = Mat3Row(trailer->body.rotation, 2);
    DrawObject(map, m, trailerItem, t.x, t.z, tf.x, tf.z, tfoot);
}

// A wagon is shown while either of its axles runs on a link whose road segment is a drawn road (a
// subtype of 0 or more); a wagon without a rail is shown.
bool WagonOnDrawnRoad(const TrainBody& t) {
    const Rail* rail = t.rail;
    if (!rail || rail->linkCount <= 0) return true;
    for (const float at : {t.frontAxle, t.rearAxle}) {
        const int32_t k = std::clamp(std::isfinite(at) ? static_cast<int32_t>(std::max(at, 0.0f)) : 0, 0,
                                     std::min<int32_t>(rail->linkCount, kRailMaxLinks) - 1);
        const int32_t l = rail->links[k];
        if (l < 0 || l >= gRoadNet.linkCount || !gRoadNet.links) continue;
        const int32_t s = gRoadNet.links[l].segment;
        if (gRoadNet.ValidSegment(s) && gRoadNet.segments[s].segClass >= 0) return true;
    }
    return false;
}

// A car that blinks after a respawn is left out for 0.2 s of every half second, unless the race is
// held or replayed.
bool BlinkedOut(const AutoStruct& car) {
    if (!(car.respawnBlink > 0.0f) || RaceFrozenByDialog() || gRaceMode == 1) return false;
    return std::fmod(car.respawnBlink, kBlinkPeriod) < kBlinkHidden;
}

// A marker inside the map or an arrow at its rim pointing to the target.
void DrawTargetMark(const HUDElement_Map2& map, const MapView& m, const AutoStruct& car, float x, float z,
                    MapItem marker, MapItem arrow, float fadeValue, bool distanceFade) {
    const float dx = x - m.cx, dz = z - m.cz;
    const float d = std::sqrt(dx * dx + dz * dz);
    const float r = map.zoom > 0.0f ? d / map.zoom : 0.0f;
    if (r * r < 0.16f) {
        const MapItemStyle& s = MapConfig.items[marker];
        const float sc = IconScale(map, s);
        const uint32_t a = static_cast<uint32_t>(std::floor(static_cast<float>(s.colour >> 24) * fadeValue + 0.5f));
        DrawIcon(m, s, x, z, 0.0f, sc, -s.extentAcross * 0.5f, -s.extentAlong * 0.5f, s.extentAcross * 0.5f,
                 s.extentAlong * 0.5f, s.colour == 0 ? 0 : (a << 24 | (s.colour & 0xFFFFFFu)));
        return;
    }
    const MapItemStyle& s = MapConfig.items[arrow];
    float f = 1.0f, size = 1.0f, at = 0.4f;
    if (distanceFade) {
        const float cdx = x - car.body.worldPosition.x, cdz = z - car.body.worldPosition.z;
        const float dm = std::sqrt(cdx * cdx + cdz * cdz) * 0.1f;
        const float D = std::clamp((dm - 100.0f) / 900.0f, 0.0f, 1.0f);
        f = std::clamp(1.0f - (dm - 250.0f) * 0.0004f, 0.3f, 1.0f);
        size = 1.5f - 0.5f * D;
        at = 0.3f + 0.15f * D;
    }
    const float sc = IconScale(map, s) * size;
    const float ux = d > 0.0f ? dx / d : 0.0f, uz = d > 0.0f ? dz / d : 1.0f;
    const float px = m.cx + dx * at / r, pz = m.cz + dz * at / r;
    const uint32_t a = static_cast<uint32_t>(std::floor(static_cast<float>(s.colour >> 24) * fadeValue * f + 0.5f));
    DrawIcon(m, s, px, pz, ux * sc, uz * sc, -s.extentAcross * 0.5f, -s.extentAlong * 0.5f, s.extentAcross * 0.5f,
             s.extentAlong * 0.5f, s.colour == 0 ? 0 : (a << 24 | (s.colour & 0xFFFFFFu)));
}

void DrawIcons(const HUDElement_Map2& map, const MapView& m, const AutoStruct& viewCar) {
    // Start and finish.
    if (RaceTrackLoaded()) {
        auto mark = [&](int32_t i) {
            if (i < 0 || i >= gRaceTrack.storedCount) return;
            const TrackPoint& p = gRaceTrack.points[i];
            // The start and finish marks have no model: their size is always the style's extents.
            const MapItemStyle& s = MapConfig.items[kItemStartFinish];
            const float extents[4] = {-s.extentAcross * 0.5f, -s.extentAlong * 0.5f, s.extentAcross * 0.5f,
                                      s.extentAlong * 0.5f};
            DrawObject(map, m, kItemStartFinish, p.position.x, p.position.z, p.orientation(0, 2), p.orientation(2, 2),
                       extents);
        };
        if (gTrackIsLoop) {
            mark(0);
        } else {
            mark(gStartGatePoint);
            mark(gFinishGatePoint);
        }
    }
    // Road traffic, under the trains and the race cars.
    for (int32_t i = 0; gTrafficCars && i < gNumTrafficCars; ++i) {
        TrafficCar& t = gTrafficCars[i];
        if (!t.active) continue;
        ObstacleBox box;
        t.GetBounds(&box);
        const float foot[4] = {box.a.x, box.a.z, box.b.x, box.b.z};
        const float mass = t.GetMass();
        Haenger* trailer = TrafficTrailer(t);
        MapItem item = mass > kLargeTruckMass ? kItemTrafficTruck1 : (mass > kBigCarMass ? kItemTrafficBigCar : kItemTrafficCar);
        if (HeavyTrailer(trailer)) item = kItemTrafficTruck2;
        DrawTowing(map, m, item, kItemTrafficTrailer, t.position, Mat3Row(t.rotation, 2), foot, trailer);
    }
    for (int32_t i = 0; i < gNumTrains && i < kMaxTrains; ++i) {
        const TrainBody& t = gTrains[i];
        if (!t.active || !WagonOnDrawnRoad(t)) continue;
        const MapItem item = !t.previous ? kItemTrainStart : (!t.next ? kItemTrainEnd : kItemTrainMiddle);
        const Vec3 at = t.position * 10.0f, f = Mat3Row(t.rotation, 2);
        float foot[4];
        Footprint(t.model, 13.0f, 80.0f, foot);
        DrawObject(map, m, item, at.x, at.z, f.x, f.z, foot);
    }
    // The player's cars: the view's car and, when that is a launched drone, the car that sent it out.
    const AutoStruct* carrier = viewCar.Drone && viewCar.droneMarker && viewCar.carrierCar >= 0 &&
                                        viewCar.carrierCar < kMaxCars
                                    ? &gCars[viewCar.carrierCar]
                                    : nullptr;
    for (int32_t i = std::min(gNumCars, kMaxCars) - 1; i >= 0; --i) {
        const AutoStruct& car = gCars[i];
        if (!car.active || !GetModel(car.bodyModel) || (car.Drone && !car.droneMarker) || BlinkedOut(car)) continue;
        const bool player = &car == &viewCar || &car == carrier;
        Haenger* trailer = TowedTrailer(car.trailerIndex);
        MapItem item;
        if (car.Drone) item = player ? kItemPlayerDrone : kItemOpponentDrone;
        else if (HeavyTrailer(trailer)) item = player ? kItemPlayerTruck2 : kItemOpponentTruck2;
        else if (car.body.massCopy > kBigCarMass) item = player ? kItemPlayerBigCar : kItemOpponentBigCar;
        else item = player ? kItemPlayerCar : kItemOpponentCar;
        float foot[4];
        Footprint(car.bodyModel, 9.0f, 22.0f, foot);
        DrawTowing(map, m, item, player ? kItemPlayerTrailer : kItemOpponentTrailer, car.body.worldPosition,
                   Mat3Column(car.body.orientation, 2), foot, trailer);
    }
    for (int32_t i = 0; i < gNumAniXBodies && i < kMaxAniXBodies; ++i) {
        const AniXBody& a = gAniXBodies[i];
        if (!a.active || !a.enabled) continue;
        const Vec3 at = a.position * 10.0f, f = Mat3Row(a.rotation, 2);
        float foot[4];
        Footprint(a.model, 20.0f, 20.0f, foot);
        DrawObject(map, m, kItemHelicopter, at.x, at.z, f.x, f.z, foot);
    }
    if (gWaypoints) {
        for (int32_t i = gWaypointCount - 1; i >= 0; --i) {
            const RouteWaypoint& w = gWaypoints[i];
            if (!(w.display > 0.0f)) continue;
            DrawTargetMark(map, m, viewCar, w.pos.x, w.pos.z, kItemWaypointMarker, kItemWaypointArrow,
                           std::min(1.0f, w.display), true);
        }
    }
    Vec3 target;
    int32_t kind = 0;
    if (gCurrentObjective && gCurrentObjective->GetTargetPos(target, kind))
        DrawTargetMark(map, m, viewCar, target.x, target.z, kItemObjectiveMarker, kItemObjectiveArrow, 1.0f, false);
    // The career's chosen start location is shown as a target too.
    if (Vec3 place; SelectedCareerPlace(place))
        DrawTargetMark(map, m, viewCar, place.x, place.z, kItemObjectiveMarker, kItemObjectiveArrow, 1.0f, false);
}

struct RefFrame {
    float sx, sy, ox, oy;
    float X(float x) const { return ox + x * sx; }
    float Y(float y) const { return oy + y * sy; }
    void Quad(const float pos[4], const float tex[4], uint32_t colour, Gfx::BaseTexture* t) const {
        Overlay2D::DrawQuad(colour, t, X(pos[0]), Y(pos[1]), X(pos[2]), Y(pos[3]), tex[0], tex[1], tex[2], tex[3],
                            true);
    }
};

void ShadowedText(const char* text, float x, float y, float size, uint32_t colour, uint32_t flags) {
    DrawVecTextShadowed(gVecFontBoldItalic, flags, text, x, y, size, colour, true);
}

}  // namespace

const uint16_t* MapStripIndices() { return gMapStripIndices.i; }

void HUDElement_Map2::RenderPicture(const AutoStruct& car) {
    Gfx::Device* dev = gRenderDevice;
    if (!dev || !surface || !layer) return;
    const MapConfigData& c = MapConfig;
    float M[4];
    MaskRect(rect, M);
    const float w = std::fabs(M[2] - M[0]) * layer->unitScaleX, h = std::fabs(M[3] - M[1]) * layer->unitScaleY;
    Overlay2D::Flush();
    Overlay2D::SetMask(nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
    {
        const HudTargetScope bound(dev, surface, nullptr);
        const Gfx::Viewport target{0,    0,   static_cast<uint32_t>(textureWidth), static_cast<uint32_t>(textureHeight),
                                   0.0f, 1.0f};
        dev->SetViewport(target);
        dev->Clear(0, nullptr, Gfx::kClearTarget, c.background, 1.0f, 0);
        // The picture keeps its own coverage in alpha: each texel keeps the largest alpha drawn on it.
        dev->SetRenderState(Gfx::kRsSeparateAlphaBlendEnable, 1);
        dev->SetRenderState(Gfx::kRsSrcBlendAlpha, Gfx::kBlendOne);
        dev->SetRenderState(Gfx::kRsDestBlendAlpha, Gfx::kBlendOne);
        dev->SetRenderState(Gfx::kRsBlendOpAlpha, Gfx::kBlendOpMax);
        CameraRecord* const previous = gCurrentCamera;
        pictureView_.hud.pixelWidth = static_cast<float>(textureWidth);
        pictureView_.hud.pixelHeight = static_cast<float>(textureHeight);
        gCurrentCamera = &pictureView_;
        Overlay2D::SetPixelProjection();

        MapView m;
        m.k = zoom > 0.0f ? 2.0f * std::max(w, h) / zoom : 0.0f;
        m.fx = std::sin(angle);
        m.fz = std::cos(angle);
        m.rx = m.fz;
        m.rz = -m.fx;
        const float ox = (c.carPosInMap[0] - 0.5f) * zoom, oy = (c.carPosInMap[1] - 0.5f) * zoom;
        m.cx = car.body.worldPosition.x - ox * m.rx + oy * m.fx;
        m.cz = car.body.worldPosition.z - ox * m.rz + oy * m.fz;
        m.mx = 2.0f + w;
        m.my = 2.0f + h;
        m.radius = 0.5f * zoom * (std::fabs(m.fx) + std::fabs(m.fz)) + c.drawMargin;
        DrawRoads(*this, m);
        DrawPathHint(m);
        DrawTrackLine(car, m);
        DrawIcons(*this, m, car);
        Overlay2D::Flush();

        gCurrentCamera = previous;
        dev->SetRenderState(Gfx::kRsSeparateAlphaBlendEnable, 0);
        dev->SetRenderState(Gfx::kRsBlendOpAlpha, Gfx::kBlendOpAdd);
    }
    Overlay2D::SetHudProjection();
}

void HUDElement_Map2::PrepareTargets() {
    if (alpha <= 0.0f || !layer || !surface) return;
    const AutoStruct* car = MapCar();
    if (!car) return;
    // The update of this frame raises the layer's stamp to this one and finds the car followed.
    const int32_t coming = layer->frameStamp + 1;
    if (followedStamp_ != coming) FollowCar(*car, gFrameTime);
    followedStamp_ = coming;
    RenderPicture(*car);
    pictureStamp_ = coming;
    pictureCar_ = static_cast<int32_t>(car - gCars);
}

void HUDElement_Map2::Draw2D() {
    if (alpha <= 0.0f || !layer || !surface) return;
    const AutoStruct* car = MapCar();
    if (!car) return;
    const MapConfigData& c = MapConfig;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    HudSlideAway(r, alpha, layer->virtualWidth, layer->virtualHeight, gRaceInfo.SplitScreen ? 37.5f : 50.0f);
    const float refW = c.referenceRect[2] - c.referenceRect[0], refH = c.referenceRect[3] - c.referenceRect[1];
    if (refW == 0.0f || refH == 0.0f) return;
    if (pictureStamp_ != layer->frameStamp || pictureCar_ != static_cast<int32_t>(car - gCars)) RenderPicture(*car);
    RefFrame f;
    f.sx = (r[2] - r[0]) / refW;
    f.sy = (r[3] - r[1]) / refH;
    f.ox = r[0] - c.referenceRect[0] * f.sx;
    f.oy = r[1] - c.referenceRect[1] * f.sy;
    const uint32_t A = static_cast<uint32_t>(std::floor(alpha * 255.0f + 0.5f)) << 24 | 0xFFFFFFu;
    Gfx::BaseTexture* map2 = gStdTextures[kTexMap2];
    f.Quad(c.bgPosition, c.bgCoords, A, map2);

    // The picture through the mask: its texel (2, 2) lies on the mask's top left corner.
    float M[4];
    MaskRect(r, M);
    const float px = layer->unitScaleX, py = layer->unitScaleY;
    const float X0 = M[0] * px - 1.0f, Y0 = M[1] * py - 1.0f;
    const float tw = static_cast<float>(textureWidth), th = static_cast<float>(textureHeight);
    auto U = [&](float x) { return 2.0f * (x * px - X0) / tw; };
    auto Vv = [&](float y) { return 2.0f * (y * py - Y0) / th; };
    Overlay2D::Flush();
    Overlay2D::SetMask(map2, M[0], M[1], M[2], M[3], c.maskCoords[0], c.maskCoords[1], c.maskCoords[2],
                       c.maskCoords[3]);
    const OverlayVertex quad[4] = {V(M[0], M[1], A, U(M[0]), Vv(M[1])), V(M[2], M[1], A, U(M[2]), Vv(M[1])),
                                   V(M[0], M[3], A, U(M[0]), Vv(M[3])), V(M[2], M[3], A, U(M[2]), Vv(M[3]))};
    static constexpr uint16_t kPictureIndices[6] = {0, 1, 2, 2, 1, 3};
    Overlay2D::DrawVertices(quad, texture, kPictureIndices, 4, 6, true);
    Overlay2D::Flush();
    Overlay2D::SetMask(nullptr, 0, 0, 0, 0, 0, 0, 0, 0);

    if (c.overlay) f.Quad(c.overlayPosition, c.overlayCoords, A, map2);

    if (progressMode != 0) {
        const float b = progressBlend * alpha;
        const uint32_t box = static_cast<uint32_t>(std::floor(b * 255.0f + 0.5f)) << 24 | 0xFFFFFFu;
        const uint32_t L = static_cast<uint32_t>(std::floor(b * 256.0f + 0.5f));
        f.Quad(c.infoBgPosition, c.infoBgCoords, box, map2);
        TFC::CF_NDDataSet* ds = GetGameDataSet();
        const std::string caption = ds ? ds->GetText(TFC::CF_NDReference{0, 1, progressMode == 1 ? 542 : 543}) : "";
        ShadowedText(caption.c_str(), f.X(c.textPosition[0]), f.Y(c.textPosition[1]), c.textSize * f.sy,
                     HudScaleAlpha(c.textColour, L), static_cast<uint32_t>(c.textAlign));
        char a[32], bt[32];
        if (progressMode >= 2) {
            std::snprintf(a, sizeof a, "%i%%", percent);
            ShadowedText(a, f.X(c.percentPosition[0]), f.Y(c.percentPosition[1]), c.percentSize * f.sy,
                         HudScaleAlpha(c.percentColour, L), static_cast<uint32_t>(c.percentAlign));
        } else {
            std::snprintf(a, sizeof a, "%i", lap);
            std::snprintf(bt, sizeof bt, "/%i", laps);
            const float x = f.X(c.lapCountPosition[0]), y = f.Y(c.lapCountPosition[1]);
            const float W1 = Overlay2D::MeasureText(a, gVecFontBoldItalic, c.lapSize1);
            const float W2 = Overlay2D::MeasureText(bt, gVecFontBoldItalic, c.lapCountSize * f.sy);
            float xs;
            if (c.lapCountAlign == kHudAlignLeft) xs = x + (W1 - c.lapOffset[0]) * f.sx;
            else if (c.lapCountAlign == kHudAlignCenter) xs = x + (W1 - c.lapOffset[0]) * f.sx * 0.5f - W2 * 0.5f;
            else xs = x - W2;
            ShadowedText(bt, xs, y, c.lapCountSize * f.sy, HudScaleAlpha(c.lapCountColour, L), kTextLeft);
            float size = c.lapSize1;
            uint32_t colour = c.lapColour1;
            if (c.lapBlendTime > 0.0f) {
                const float t = lapBlendTimer / c.lapBlendTime;
                size = c.lapSize1 * (1.0f - t) + c.lapSize2 * t;
                colour = HudBlendColour(c.lapColour1, c.lapColour2, t);
            }
            ShadowedText(a, xs + (c.lapOffset[0] - W1 * 0.5f) * f.sx, y + (c.lapOffset[1] - c.lapSize1 * 0.5f) * f.sy,
                         size * f.sy, HudScaleAlpha(colour, L), kTextCentre | kTextMiddle);
        }
    }
    Overlay2D::Flush();
}
