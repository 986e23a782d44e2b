#include "world/WorldFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/SkidMarks.h"
#include "world/DrawList.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/RotorTexture.h"
#include "render/SceneServices.h"
#include "world/SceneryDraw.h"
#include "world/SkyDome.h"
#include "world/StdModels.h"
#include "world/TrackPosition.h"
#include "world/WorldSettings.h"
#include "world/roads/Waypoints.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/PathScenery.h"

float gEnvMapPhase = 0.0f;
WorldMarkerHooks gWorldMarkerHooks;
uint8_t gOptionFlag508 = 0;
std::vector<const char*>* gWorldDrawTrace = nullptr;

namespace {

constexpr float kFogBase = 2.7182817f;

void Trace(const char* step) {
    if (gWorldDrawTrace) gWorldDrawTrace->push_back(step);
}

void SetPassStates(const CameraRecord& c, const WorldPass& p) {
    Gfx::Device* d = gRenderDevice;
    if (!d) return;
    d->SetRenderState(Gfx::kRsZEnable, 1);
    d->SetRenderState(Gfx::kRsZFunc, Gfx::kCmpLessEqual);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(Gfx::kRsStencilEnable, 0);
    const float fog[4] = {kFogBase, 0.0f, 0.0f, p.mapView ? 0.0f : gFogParams.density};
    d->SetVertexShaderConstantF(31, fog, 1);
    const LightValues& lv = gLightValues;
    const float fogCol[4] = {lv.fogCol[0], lv.fogCol[1], lv.fogCol[2], lv.fogLevel};
    d->SetPixelShaderConstantF(29, fogCol, 1);
    const float f = kFarPlane;
    const float depth[4] = {(f - kFarPlane) / (f * kFarPlane), 1.0f / f, 0.0f, 0.0f};
    d->SetPixelShaderConstantF(34, depth, 1);
    // A mirror's camera looks backwards through a mirrored basis, which turns every triangle's winding:
    // it culls the other side, or it would show the ground, the sky and the roads from behind.
    if (!p.shadowPass) d->SetRenderState(Gfx::kRsCullMode, c.reversed ? Gfx::kCullCW : Gfx::kCullCCW);
}

void ClearView(const CameraRecord& c, const WorldPass& p) {
    Gfx::Device* d = gRenderDevice;
    if (!d) return;
    d->SetRenderTarget(1, nullptr);
    const Gfx::Rect rect{static_cast<int32_t>(c.viewport.x), static_cast<int32_t>(c.viewport.y),
                         static_cast<int32_t>(c.viewport.x + c.viewport.width),
                         static_cast<int32_t>(c.viewport.y + c.viewport.height)};
    uint32_t flags = Gfx::kClearZBuffer;
    if (gDepthHasStencil) flags |= Gfx::kClearStencil;
    if (!p.mirrorPass) flags |= Gfx::kClearTarget;
    const uint32_t colour = ClearColour();
    d->Clear(1, &rect, flags, colour, 1.0f, 0);
}

// The waypoints of the race route.
void AddWaypoints(const WorldPass& p, DrawList& list) {
    if (p.mapView || !gWaypoints) return;
    for (int32_t i = 0; i < gWaypointCount; ++i) list.Add(Length(gWaypoints[i].pos - p.drawEye), kDrawWaypoint, i);
}

bool ModelLoaded(int32_t model) { return model >= 0 && model < kMaxModels && gModels[model]; }

// The highest point of a loaded model (its bounds' top), or the fallback without one.
float ModelTop(int32_t model, float fallback) {
    const ModelRecord* m = ModelLoaded(model) ? gModels[model] : nullptr;
    return m ? m->boundsMax.y : fallback;
}

// A turn about the vertical, as the markers take it.
Mat3 TurnY(float a) {
    Mat3 m;
    Mat3RotationY(a, m);
    return m;
}

// Game type 2: the racing-line arrows ahead of the car of the view, drawn at once (not listed).
void DrawRacingLineArrows(const WorldPass& p) {
    if (gGameType != kGameTypeCareer || gRaceMode == 1 || gScenarioFlags[0] || !gOptionFlag508) return;
    if (p.mirrorPass || p.reflectionPass || !RaceTrackLoaded()) return;
    const int32_t model = gStdModels[kStdModelRacingLineArrow];
    const SceneryCarHooks& cars = gSceneryCarHooks;
    if (!ModelLoaded(model) || !cars.isCar || !cars.trackPoint || !cars.isCar(gViewCar)) return;
    Vec3 positions[kRacingLineArrowPoints];
    Mat3 rotations[kRacingLineArrowPoints];
    const int32_t n = RacingLineArrowPoints(cars.trackPoint(gViewCar), positions, rotations);
    for (int32_t i = 0; i < n; ++i)
        DrawModel(model, rotations[i], positions[i], 1.0f, 0.0f, nullptr, nullptr, -1, 3, false, 1.0f, false, false);
    Trace("racing line arrows");
}

// The career's places: every shown entry of the start-location list whose route exists.
void AddLocationMarkers(const WorldPass& p, DrawList& list) {
    if (!gRaceInfo.CareerRace || p.mapView || !gWorldMarkerHooks.location || !gWaypointRoutes.routes) return;
    LocationMarker e{};
    for (int32_t i = 0; i <= kDrawIndexMask && gWorldMarkerHooks.location(i, e); ++i) {
        Vec3 at;
        if (!(e.opacity > 0.0f) || !RouteStartPosition(e.route, at)) continue;
        list.Add(Length(at - p.drawEye), kDrawLocation, i);
    }
}

// Game type 5: the arrow turning and bobbing over the waypoint the followed car drives to next.
void QueueNextWaypointArrow(const CameraRecord& c, float clock) {
    if (gGameType != 5 || !gWaypoints || !gWorldMarkerHooks.nextWaypoint || c.followedCar < 0) return;
    const int32_t model = gStdModels[kStdModelWaypointArrow];
    const int32_t next = gWorldMarkerHooks.nextWaypoint(c.followedCar);
    if (!ModelLoaded(model) || next < 0 || next >= gWaypointCount) return;
    const RouteWaypoint& w = gWaypoints[next];
    if (!w.marked) return;
    const float up = w.orient[4];  // y of the waypoint's up axis (column 1)
    const float lift = std::max(50.0f, ModelTop(w.model, 50.0f) * up) + 25.0f * std::sin(4.0f * clock);
    QueueModelDraw(TurnY(2.0f * clock), model, nullptr, w.pos.x, w.pos.y + lift, w.pos.z, 0.4f, 0.0f, nullptr, -1, 5, 0);
}

// The finish gate (or on a loop the start gate) carries a flowing curtain across the road, unless
// the scenario has start zones, the race is of game type 17, a point-to-point route, or a shadow pass.
void AddCheckpointMarker(const WorldPass& p, DrawList& list) {
    if (StartZoneTypePresent() || gGameType == 17 || p.shadowPass || gRaceInfo.PointToPoint || !RaceTrackLoaded()) return;
    const int32_t gate = gFinishGatePoint >= 0 ? gFinishGatePoint : gStartGatePoint;
    if (gate < 0 || gate >= gRaceTrack.storedCount) return;
    list.Add(Length(gRaceTrack.points[gate].position - p.drawEye), kDrawCheckpoint, gate);
}

void DrawCheckpointMarker(int32_t gate) {
    if (!RaceTrackLoaded() || gate < 0 || gate >= gRaceTrack.storedCount) return;
    const TrackPoint& pt = gRaceTrack.points[gate];
    DrawFlowQuad(pt.orientation, pt.position, static_cast<float>(pt.lowerEdge) * 0.1f - 12.5f,
                 static_cast<float>(pt.upperEdge) * 0.1f + 12.5f);
}

Mat3 Times(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    return r;
}

void DrawWaypointEntry(const WorldPass& p, int32_t index, float clock) {
    if (!gWaypoints || index < 0 || index >= gWaypointCount) return;
    const RouteWaypoint& w = gWaypoints[index];
    // The stored orientation holds the waypoint's axes in its columns; models take them in rows.
    const Mat3 axes{{w.orient[0], w.orient[3], w.orient[6], w.orient[1], w.orient[4], w.orient[7], w.orient[2],
                     w.orient[5], w.orient[8]}};
    const int32_t glow = p.withLights ? 3 : -1;
    const float s = gRaceInfo.WaypointMode == 1 ? gRaceInfo.TargetScale : 1.0f;
    if (gGameType == 5 || gGameType == 9) {
        if (w.model == -1 || !w.marked) return;
        if (gRaceInfo.WaypointMode == 2) {
            DrawModel(w.model, axes, w.pos, s, 0.0f, nullptr, nullptr, -1, glow, false, w.display, false, false);
            return;
        }
        // Stretched across the road at the checkpoint's track point.
        if (index >= kRaceMaxCheckpoints || !RaceTrackLoaded()) return;
        const int32_t tp = gRaceInfo.Checkpoints[index].TrackPoint;
        if (tp >= gRaceTrack.storedCount) return;
        const TrackPoint& pt = gRaceTrack.points[tp];
        const float lo = pt.lowerEdge, hi = pt.upperEdge;
        const Vec3 side{w.orient[0], w.orient[3], w.orient[6]};
        const Vec3 pos = pt.position + side * ((lo + hi) * 0.05f) + Vec3{0.0f, 1.0f, 0.0f};
        Mat3 r = axes;
        const float widen = (hi - lo) * 0.1f * 0.024390243f;
        for (int k = 0; k < 3; ++k) r(0, k) *= widen, r(1, k) *= 4.0f, r(2, k) *= 4.0f;
        DrawModel(w.model, r, pos, s, 0.0f, nullptr, nullptr, -1, glow, false, w.display, false, false);
        return;
    }
    if (w.display <= 0.0f) return;
    // A car standing at the point lights its marker in the race rules' pulse colour, from above.
    const ModelTint pulse{{0.0f, 1.0f, 0.0f}, w.colour};
    const ModelTint* tint = w.colour != 0 ? &pulse : nullptr;
    if (w.model >= 0 && gRaceInfo.WaypointMode != 4 && gRaceInfo.WaypointMode != 5)
        DrawModel(w.model, axes, w.pos, s, 0.0f, tint, nullptr, -1, glow, false, w.display, false, false);
    if (w.markerModel < 0) return;
    DrawModel(w.markerModel, TurnY(clock), w.pos, 10.0f, 0.0f, tint, nullptr, -1, glow, false, w.display, false, false);
    // The arrow over the first marker kind points along the route.
    if (w.markerModel != gWaypointModels[0] || !ModelLoaded(gWaypointModels[1])) return;
    Mat3 d{{1, 0, 0, 0, 0, -1, 0, 1, 0}};
    if (w.hasNext) {
        const Vec3 dir = w.nextPos - w.pos;
        if (LengthSq(dir) > 0.0f) Mat3FromDirection(dir * (1.0f / Length(dir)), d);
    }
    const float c = std::cos(clock), sn = std::sin(clock);
    const Mat3 z{{c, -sn, 0, sn, c, 0, 0, 0, 1}};
    DrawModel(gWaypointModels[1], Times(d, z), w.pos + Vec3{0.0f, 75.0f, 0.0f}, 10.0f, 0.0f, nullptr, nullptr, -1, glow,
              false, w.display, false, false);
}

// A career place: its marker at the first point of its route, turning with the clock; over a location
// the arrow floats while the eye is between 500 and 5000 units away.
void DrawLocationEntry(const WorldPass& p, int32_t index, float clock) {
    LocationMarker e{};
    Vec3 at;
    if (!gWorldMarkerHooks.location || !gWorldMarkerHooks.location(index, e) || !RouteStartPosition(e.route, at)) return;
    int32_t model = -1;
    switch (e.type) {
        case 0: model = gWaypointModels[e.highlighted ? kWaypointModelLocation : kWaypointModelRepair]; break;
        case 1: model = gWaypointModels[kWaypointModelChangePoint]; break;
        case 2: model = gWaypointModels[kWaypointModelCollectable]; break;
        default: return;
    }
    if (!ModelLoaded(model)) return;
    const int32_t glow = p.withLights ? 3 : -1;
    DrawModel(model, TurnY(clock), at, 10.0f, 0.0f, nullptr, nullptr, -1, glow, false, e.opacity, false, false);
    const int32_t arrow = gStdModels[kStdModelWaypointArrow];
    if (model != gWaypointModels[kWaypointModelLocation] || !ModelLoaded(arrow)) return;
    const float d = Length(at - p.drawEye);
    const float opacity = LocationArrowOpacity(d, e.opacity);
    if (!(opacity > 0.0f)) return;
    const float k = (d - 500.0f) / 60.0f + 5.0f;
    const float y = at.y + std::max(ModelTop(model, 0.0f) * 10.0f, 50.0f) + (std::sin(2.0f * clock) + 1.2f) * k * 5.0f;
    DrawModel(arrow, TurnY(2.0f * clock), Vec3{at.x, y, at.z}, k, 0.0f, nullptr, nullptr, -1, glow, false, opacity, false,
              false);
}

}  // namespace

int32_t RacingLineArrowPoints(int32_t carPoint, Vec3* positions, Mat3* rotations) {
    const int32_t n = gRaceTrack.count;
    if (!RaceTrackLoaded() || carPoint < 0 || carPoint >= n) return 0;
    int32_t written = 0;
    for (int32_t k = 1; k <= kRacingLineArrowPoints; ++k) {
        int32_t at = carPoint + k;
        if (at >= n) {
            if (!gTrackIsLoop) break;
            at -= n;
        }
        const TrackPoint& pt = gRaceTrack.points[at];
        positions[written] = pt.position + Mat3Column(pt.orientation, 0) * pt.lineOffset;
        Mat3Transpose(pt.orientation, rotations[written]);  // the point's axes, as the models take them
        ++written;
    }
    return written;
}

void UpdateEnvCubeMap() {
    constexpr float kTwoPi = 6.2831855f;
    gEnvMapPhase += gFrameTime * 10.0f;
    gEnvMapPhase = std::fmod(gEnvMapPhase, kTwoPi);
    if (gEnvMapPhase < 0.0f) gEnvMapPhase += kTwoPi;
    // The rotor blades' picture turns in its target before the frame's views draw the models using it.
    UpdateRotorTarget();
}

WorldScenePasses gWorldScenePasses;

void DrawWorld(bool withLights, float* viewDistance) {
    if (!gCurrentCamera) return;
    CameraRecord& c = *gCurrentCamera;
    WorldPass p{};
    p.withLights = withLights;
    p.shadowPass = c.shadowPass != 0;
    p.reflectionPass = c.reflectionPass != 0;
    p.mirrorPass = c.reversed != 0;
    p.mapView = c.mapView != 0;
    p.stadt = strcasecmp(gScenarioName, "Stadt") == 0;
    const float clock = gRaceMode == 1 ? gReplayTime : gRaceTime;

    if (!p.shadowPass) c.altEye = c.eye;
    p.drawEye = c.altEye;
    if (!p.reflectionPass && !p.mapView) QueuePathSceneryModels();
    if (!p.mapView && StartZoneTypePresent()) {
        if (gStartGatePoint >= 0) DrawStartGate(gStartGatePoint, withLights);
        if (gFinishGatePoint >= 0) DrawStartGate(gFinishGatePoint, withLights);
    }

    ViewRadiusInputs vr{};
    vr.viewDistanceLevel = gViewDistance;
    vr.reflectionPass = p.reflectionPass;
    vr.mirrorPass = p.mirrorPass;
    vr.mapView = p.mapView;
    vr.splitScreen = gRaceInfo.SplitScreen != 0;
    vr.viewCount = gViewCount;
    vr.stadt = p.stadt;
    vr.fogShortRange = FogShortRange();
    const int32_t r = WorldViewRadius(vr);
    if (viewDistance) *viewDistance = static_cast<float>(r) * kWorldCellSize;

    gNumVisibleCells = CollectVisibleCells(c, c.eye, p.drawEye, r, gScenarioGridWidth, gScenarioGridHeight,
                                           ScenarioCellSphere, gVisibleCells);
    BuildTerrainList(p);
    Trace("cells");

    if (!p.shadowPass) {
        ClearView(c, p);
        Trace("clear");
    }

    const int32_t passes = p.shadowPass ? 1 : 2;
    for (int32_t pass = 0; pass < passes; ++pass) {
        SetPassStates(c, p);
        if (!p.shadowPass) {
            SetCameraProjection(c, gProjectionMatrix, p.reflectionPass);
        }
        // The terrain's positions are world positions: its constants are built with no world transform,
        // whatever the last model draw left in the device.
        if (gRenderDevice) gRenderDevice->SetTransform(Gfx::kTransformWorld, Mat4Identity().m);
        SetupViewMatrices(c);

        DrawTerrain(p, pass);
        Trace(pass == 0 ? "terrain" : "water");
        if (p.shadowPass) {
            DrawShadowMesh(p);
            Trace("shadow mesh");
        }
        if (pass == 0 && !p.shadowPass && !p.mapView) {
            DrawSkyDome();
            Trace("sky");
        }
        SetSrgbSamplerMask(0x1000F);
        if (pass == 0 && !p.shadowPass && !p.reflectionPass && !p.mirrorPass && !p.mapView) {
            if (gWorldScenePasses.grass) gWorldScenePasses.grass();
            Trace("grass");
        }
        BeginModelPass();
        ResetMergedObjectState();
        gModelPassKind = pass + 1;
        // Built in the opaque pass and drawn again in the translucent one, from far to near over the
        // ground and the sky.
        DrawList& list = gWorldDrawList;
        if (pass == 0) {
            list.Clear();
            DrawRacingLineArrows(p);
            if (withLights && !p.shadowPass && !p.mapView) QueueLampGlows(p, clock);
            AddLocationMarkers(p, list);
            AddWaypoints(p, list);
            QueueNextWaypointArrow(c, clock);
            AddCellObjects(p, list, DrawListObjectCap(p.stadt, gViewDistance, p.reflectionPass));
            AddCheckpointMarker(p, list);
            for (int32_t i = 0; i < std::min(gDrawQueueCount, kDrawQueueSize); ++i)
                list.Add(static_cast<float>(gDrawQueue[i].sortDistance), kDrawQueued, i);
            list.SortAndClearMarks();
            if (!p.mapView)
                for (int32_t i = 0; i < list.count; ++i)
                    if (OfferTree(p, DrawList::KindOf(list.entries[i]), DrawList::IndexOf(list.entries[i])))
                        list.entries[i].key = 1;
            Trace("list");
        }
        for (int32_t i = list.count - 1; i >= 0; --i) {
            const SortPairInt& e = list.entries[i];
            if (e.key) continue;
            const int32_t kind = DrawList::KindOf(e), index = DrawList::IndexOf(e);
            switch (kind) {
                case kDrawQueued:
                    if (index < gDrawQueueCount) DrawQueuedModel(gDrawQueue[index], withLights);
                    ResetMergedObjectState();
                    break;
                case kDrawCheckpoint:
                    if (pass == 1) DrawCheckpointMarker(index);
                    ResetMergedObjectState();
                    break;
                case kDrawWaypoint:
                    DrawWaypointEntry(p, index, clock);
                    ResetMergedObjectState();
                    break;
                case kDrawLocation:
                    DrawLocationEntry(p, index, clock);
                    ResetMergedObjectState();
                    break;
                default:
                    DrawSceneryEntry(p, kind, index, pass);
                    break;
            }
        }
        Trace(pass == 0 ? "objects" : "translucent");
        if (pass == 0) {
            DrawTrxInstances();
            Trace("trx");
            if (!p.mapView && gWorldScenePasses.debris) {
                gWorldScenePasses.debris();
                Trace("debris");
            }
        }
        EndModelPass();

        if (pass == 0 && !p.shadowPass && !p.reflectionPass && !p.mapView) {
            SetupViewMatrices(c);
            RenderSkidMarks(!gSkidVerticesDirty);
            const WorldScenePasses& s = gWorldScenePasses;
            for (void (*step)() : {s.carShadows, s.nearTraffic, s.trailerShadows, s.drivingLine})
                if (step) step();
            Trace("ground effects");
        }
        if (pass == 0 && gGameType == 17 && !p.shadowPass && !p.mapView && gWorldScenePasses.jumpZoneMarker) {
            gWorldScenePasses.jumpZoneMarker();
            Trace("jump zone");
        }
    }
    gDrawQueueCount = 0;
    gModelPassKind = 0;
    // The view is handed to the driver now: a software rasteriser draws it on its own threads while
    // this thread goes on with the rest of the frame (the cars, the effects, the HUD), instead of
    // drawing the whole frame only when it is presented.
    if (gRenderDevice) gRenderDevice->Flush();
}
