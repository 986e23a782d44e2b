// The camera records: every picture is drawn through one. Five views (record 0 full screen, 1..4
// the split-screen views or the rear-view window) and the map view; gCurrentCamera is the record
// being placed or drawn.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"
#include "render/HudLayer.h"
#include "core/MathLib.h"

constexpr int32_t kCameraRecordCount = 5;
constexpr int32_t kMaxSplitViews = 4;
constexpr int32_t kPlayerSlots = 5;
constexpr float kFarPlane = 16384.0f;
constexpr int32_t kClipInset = 4;

struct ScreenRect {
    int32_t left, top, right, bottom;
};

struct CameraRecord {
    Vec3 eye;
    Vec3 prevEye;
    Vec3 altEye;
    Mat3 basis;            // columns: right, up, forward
    float projDistance;    // also the near clip distance
    float viewWidth;
    float zoom;
    float viewHeight;
    float pixelsPerUnitX;
    float pixelsPerUnitY;
    float screenX, screenY, screenWidth, screenHeight;
    float backBufferWidth, backBufferHeight;
    Vec3 forward;
    Vec3 leftPlane, rightPlane, topPlane, bottomPlane;
    Vec3 motionAverage;
    Vec3 motionHistory[3];
    int32_t blurMaskKind;
    uint8_t cutFlag;
    Gfx::Viewport viewport;
    int32_t followedCar;
    uint8_t reversed;
    uint8_t reflectionPass;
    uint8_t mapView;
    uint8_t shadowPass;
    int32_t cascadeIndex;
    ScreenRect clipRect;
    float worldDrawState[8];
    HudLayer hud;

    CameraRecord();
    CameraRecord(const CameraRecord&) = delete;
    CameraRecord& operator=(const CameraRecord&) = delete;
    // Deletes the gadgets of the HUD layer.
    void ReleaseObjects();
};

extern CameraRecord gCameraRecords[kCameraRecordCount];
extern CameraRecord gMapCameraRecord;
extern CameraRecord* gCurrentCamera;
extern int32_t gViewCount;
extern int32_t gLastCameraKind[kPlayerSlots];
extern ScreenRect gScreenSafeRect;
extern float gViewMatrix[16];
extern float gProjectionMatrix[16];

float GetViewAspect();
CameraRecord& SetCameraScreenRect(CameraRecord& record, const ScreenRect& bounds);
void SetViewMatrixFromCamera(const CameraRecord& record);
void SetOrthoFrustumPlanes();
void UpdateCameraFrustum();
// out: 16 floats or null.
CameraRecord& SetCameraProjection(CameraRecord& record, float* out, bool explicitAspect);
// Every field, then the HUD layer's settings (dst's gadgets are deleted, src's not copied).
void CopyCamera(const CameraRecord& src, CameraRecord& dst);

// What the view set-up needs of the race being loaded; the loader fills it from the race record
// (split-screen flag, car count, the player slot of cars 0..2), the player's car and the layout option.
struct CameraViewSetup {
    bool splitScreen;
    int32_t numCars;
    int32_t playerSlots[3];
    int32_t playerCar;
    bool sideBySide;  // the split-screen layout option: left and right instead of top and bottom
};
void InitCameraRecords(const CameraViewSetup& setup);
