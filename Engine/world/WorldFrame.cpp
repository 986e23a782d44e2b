#include "world/WorldFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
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

// The waypoints of the race route and the marker of game type 5 (the arrow over the next one).
void AddWaypoints(const WorldPass& p, DrawList& list, float clock) {
    if (p.mapView || !gWaypoints) return;
    for (int32_t i = 0; i < gWaypointCount; ++i) list.Add(Length(gWaypoints[i].pos - p.drawEye), kDrawWaypoint, i);
    (void)clock;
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

// Rows (cos a, 0, sin a), (0, 1, 0), (-sin a, 0, cos a): a turn about the vertical.
Mat3 TurnY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return Mat3{{c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c}};
}

Mat3 Times(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    return r;
}

bool ModelLoaded(int32_t model) { return model >= 0 && model < kMaxModels && gModels[model]; }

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

}  // namespace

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

        // The low-end renderer shades on the processor, where a hidden pixel costs much: the placed
        // scenery of the opaque pass (tree crowns, merged small objects, placed models at full opacity),
        // whose look does not depend on the order, goes nearest first, and before the ground and the
        // sky, so that the depth test spares what it hides of the scenery behind it, of the ground and
        // of the sky. The rest keeps the order from far to near, after the sky.
        const bool placedNearFirst = pass == 0 && gRendererFlags.lowEnd != 0 && !p.shadowPass;
        const auto skyAndGrass = [&] {
            if (pass == 0 && !p.shadowPass && !p.mapView) {
                DrawSkyDome();
                Trace("sky");
            }
            SetSrgbSamplerMask(0x1000F);
            if (pass == 0 && !p.shadowPass && !p.reflectionPass && !p.mirrorPass && !p.mapView) {
                if (gWorldScenePasses.grass) gWorldScenePasses.grass();
                Trace("grass");
            }
        };
        DrawList& list = gWorldDrawList;
        const auto beginModels = [&] {
            BeginModelPass();
            ResetMergedObjectState();
            gModelPassKind = pass + 1;
        };
        const auto buildList = [&] {
            list.Clear();
            if (withLights && !p.shadowPass && !p.mapView) QueueLampGlows(p, clock);
            AddWaypoints(p, list, clock);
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
        };
        if (placedNearFirst) {
            // The samplers as the ground leaves them, which the scenery saw when it came after it.
            if (gRenderDevice) SetTerrainLayerFiltering(*gRenderDevice);
            SetSrgbSamplerMask(0x1000F);
            beginModels();
            buildList();
            for (int32_t i = 0; i < list.count; ++i) {
                const SortPairInt& e = list.entries[i];
                if (!e.key && DrawList::KindOf(e) == kDrawPlaced) DrawSceneryEntry(p, kDrawPlaced, DrawList::IndexOf(e), pass);
            }
            Trace("placed scenery");
            // The ground's own states and constants again: the models set theirs over them.
            ResetMergedObjectState();
            EndModelPass();
            SetPassStates(c, p);
            if (gRenderDevice) gRenderDevice->SetTransform(Gfx::kTransformWorld, Mat4Identity().m);
            SetupViewMatrices(c);
        }
        DrawTerrain(p, pass);
        Trace(pass == 0 ? "terrain" : "water");
        if (p.shadowPass) {
            DrawShadowMesh(p);
            Trace("shadow mesh");
        }
        skyAndGrass();
        beginModels();
        if (placedNearFirst) {
            // The sky and the grass leave their own buffers, shaders and textures behind.
            InvalidateModelDrawCache();
        } else if (pass == 0) {
            buildList();
        }
        for (int32_t i = list.count - 1; i >= 0; --i) {
            const SortPairInt& e = list.entries[i];
            if (e.key) continue;
            const int32_t kind = DrawList::KindOf(e), index = DrawList::IndexOf(e);
            if (placedNearFirst && kind == kDrawPlaced) continue;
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
                default:
                    DrawSceneryEntry(p, kind, index, pass);
                    break;
            }
        }
        Trace(pass == 0 ? "objects" : "translucent");
        if (pass == 0) {
            DrawTrxInstances(p);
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
