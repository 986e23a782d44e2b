// The minimap: the rotating road map in the corner of every race view, centred near the view's car and
// turned with its heading, zooming out with speed. It shows the roads, the race track line around the
// car, the cars, road traffic, start and finish, waypoints and the objective target, and a progress box.
// Its looks come from "stdstuff\map.lua" (MapConfig, shared by all minimaps).
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "hud/HudServices.h"
#include "race/ScriptTarget.h"  // where the career's chosen place lies
#include "render/Camera.h"

constexpr int32_t kMapRoadKinds = 5;  // Street, Tram, Rail, River, Misc
constexpr int32_t kMapRoadSubtypes = 8;
constexpr int32_t kMapLineStyles = 42;   // 0 track marker, 1 path hint, 2.. road styles
constexpr int32_t kMapMaxSegments = 16;  // steps of one strip (the shared index pattern)

struct MapLineStyle {
    float u0, u1, width;
};

struct MapItemStyle {
    float scaleNear, scaleFar;
    uint32_t colour;  // 0: the icon is hidden
    uint8_t orient;
    float size;  // road-network units; 0: the object's footprint
    float texRect[4];
    float extentAcross, extentAlong;
};

enum MapItem : int32_t {
    kItemPlayerCar,
    kItemPlayerDrone,
    kItemPlayerBigCar,
    kItemPlayerTruck1,
    kItemPlayerTruck2,
    kItemPlayerTrailer,
    kItemOpponentCar,
    kItemOpponentDrone,
    kItemOpponentBigCar,
    kItemOpponentTruck1,
    kItemOpponentTruck2,
    kItemOpponentTrailer,
    kItemTrafficCar,
    kItemTrafficBigCar,
    kItemTrafficTruck1,
    kItemTrafficTruck2,
    kItemTrafficTrailer,
    kItemTrainStart,
    kItemTrainMiddle,
    kItemTrainEnd,
    kItemHelicopter,
    kItemWaypointMarker,
    kItemWaypointArrow,
    kItemObjectiveMarker,
    kItemObjectiveArrow,
    kItemStartFinish,
    kMapItemCount
};
extern const char* const kMapItemNames[kMapItemCount];

struct MapConfigData {
    float referenceRect[4];
    float elementWidth, elementHeight;
    float bgCoords[4], bgPosition[4];
    // RenderMap.
    uint32_t background;
    float minZoom, maxZoom;            // road-network units
    float minZoomSpeed, maxZoomSpeed;  // m/s
    float zoomErrMul, angleErrMul;
    float carPosInMap[2];
    float drawMargin;
    int32_t segments;
    float roadFadeIn, roadDrawBehind, roadDrawDist, roadFadeOut;
    MapLineStyle lines[kMapLineStyles];
    int32_t roadIndex[kMapRoadKinds][kMapRoadSubtypes];  // a line style slot, -1 not drawn
    MapItemStyle items[kMapItemCount];
    // DrawMap.
    float maskCoords[4], maskPosition[4];
    uint8_t overlay;
    float overlayCoords[4], overlayPosition[4];
    // InfoMap.
    float infoBgCoords[4], infoBgPosition[4];
    float textPosition[2];
    int32_t textAlign;
    float textSize;
    uint32_t textColour;
    float percentPosition[2];
    int32_t percentAlign;
    float percentSize;
    uint32_t percentColour;
    float lapCountPosition[2];
    int32_t lapCountAlign;
    float lapCountSize;
    uint32_t lapCountColour;
    float lapBlendTime;
    float lapOffset[2];
    float lapSize1, lapSize2;
    uint32_t lapColour1, lapColour2;
};

MapConfigData DefaultMapConfig();
extern MapConfigData MapConfig;

// The car a minimap centres on: the current view's car; on the map view's own layer the full view's car.
class AutoStruct;
AutoStruct* MapCar();

// The axis-aligned box of one cubic Hermite segment.
void GetHermiteSegmentBounds(const HermiteSegment& segment, Vec3& min, Vec3& max);

// The index pattern that turns a strip of up to 16 cross-section pairs into triangles (96 indices).
const uint16_t* MapStripIndices();

struct MapSegmentEntry {
    int32_t segment;
    float minX, maxX, minZ, maxZ;
};

class HUDElement_Map2 : public HUDElement {
public:
    ~HUDElement_Map2() override;
    void CreateDeviceObjects() override;
    void ClearTargets() override;
    void ReleaseDeviceObjects() override;
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;
    // The picture of this frame, rendered ahead of the scene with the zoom and heading the coming
    // update gives (that update then leaves them as they are).
    void PrepareTargets() override;

    Gfx::Texture* texture = nullptr;  // the map picture, drawn at twice the screen resolution
    Gfx::Surface* surface = nullptr;
    int32_t textureWidth = 0, textureHeight = 0;
    MapSegmentEntry* segments = nullptr;
    int32_t segmentCount = 0;
    float zoomNear = 0, zoomFar = 0;
    float zoom = 0;
    float angle = 0;
    int32_t progressMode = 0;  // 0 none, 1 laps, 2 percentage of one lap, 3 percentage of a point-to-point race
    int32_t lap = 0, laps = 0, percent = 0;
    float progressBlend = 0;
    float lapBlendTimer = 0;

    // The progress the box should show for car (mode, lap, laps, percent); startPulse starts the lap pulse
    // when the lap changes.
    int32_t WantedProgress(const class AutoStruct& car, bool lookAtWinner, bool startPulse);
    // The mask rectangle in HUD units for the rectangle r.
    static void MaskRect(const float r[4], float out[4]);
    // The map's heading for a forward axis with x component h and z component l, in [0, 2 pi).
    static float HeadingOf(float h, float l);

private:
    // Renders the roads, the track line and the icons into the map picture.
    void RenderPicture(const class AutoStruct& car);
    // Eases the zoom towards the car's speed and the heading towards the car's over dt.
    void FollowCar(const class AutoStruct& car, float dt);
    CameraRecord pictureView_;  // the target's pixel frame while the picture is drawn
    int32_t followedStamp_ = -1;  // the layer stamp whose update has been done by PrepareTargets
    int32_t pictureStamp_ = -1;   // the layer stamp whose picture PrepareTargets rendered, of car pictureCar_
    int32_t pictureCar_ = -1;
};
