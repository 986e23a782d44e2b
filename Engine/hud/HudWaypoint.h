// The waypoint arrow of the single view: a 3D arrow floating in front of the camera below the mirror,
// turned towards the current target, with the straight-line distance under it. When the target jumps
// the old arrow drops back and fades while the new one comes forward.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "hud/HudServices.h"
#include "render/Camera.h"

class HUDElement_Waypoint : public HUDElement {
public:
    void OnInsert() override;
    void Update(float dt) override;
    void Draw3D() override;
    void Draw2D() override;

    Mat3 swapOrientation{};
    Vec3 target{}, previousTarget{};
    uint8_t hasTarget = 0, swapping = 0;
    float blendIn = 0, swapBlend = 0;
    float distance = 0;  // metres

    // Steps the blends and takes this frame's target (found or not), as Update does after the fade.
    void Follow(bool found, const Vec3& next, float dt);
    // The view being drawn, copied so that the arrow can have a projection of its own.
    static CameraRecord& CopyActiveCameraRecord(CameraRecord& destination);
};

// This frame's target of the view's car: the objective's target, else in the waypoint race types the
// next waypoint; false when there is none.
bool FindWaypointTarget(Vec3& out);
