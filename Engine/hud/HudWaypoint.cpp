/*
 * Draws an arrow that points from the followed car to its current target, with the distance as
 * text. Each frame Update fetches the target, lets Follow step the two blends and then measures
 * the distance; Draw3D and Draw2D only read that state, apart from the old arrow's orientation,
 * which Draw3D stores. blendIn brings in the arrow for the current target, and swapBlend takes out
 * the one for previousTarget, so both can be on screen at once.
 */
#include "hud/HudWaypoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cars/AutoStruct.h"
#include "hud/HudCombi.h"
#include "hud/HudGadgets.h"
#include "hud/HudMap.h"
#include "race/CarRace.h"
#include "race/MissionObjective.h"
#include "race/MissionsCasesData.h"
#include "race/ScriptTarget.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/RenderSettings.h"
#include "render/ShaderTables.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/StdModels.h"
#include "world/roads/Waypoints.h"

bool FindWaypointTarget(Vec3& out) { return FindScriptTarget(HudViewCar(), out); }

void HUDElement_Waypoint::OnInsert() {
    HUDElement::OnInsert();
    target = previousTarget = Vec3{0, 0, 0};
    hasTarget = swapping = 0;
    blendIn = swapBlend = 0.0f;
}

void HUDElement_Waypoint::Follow(bool found, const Vec3& next, float dt) {
    // Both blends run at 2 per second, so each takes half a second. They step before the new
    // target is looked at, which means a change made below is first drawn with its blend at
    // exactly 0.
    if (hasTarget) blendIn = std::min(1.0f, blendIn + 2.0f * dt);
    if (swapping) {
        swapBlend += 2.0f * dt;
        if (swapBlend > 1.0f) {
            swapBlend = 0.0f;
            swapping = 0;
        }
    }
    if (hasTarget && found) {
        const Vec3 d = next - target;
        // Compares squared lengths: more than 100 world units in one frame, which is 10 m at the
        // 0.1 scale used in Update, counts as a new target. Smaller moves just carry the arrow
        // along.
        if (Dot(d, d) > 10000.0f) {
            previousTarget = target;
            swapping = 1;
            swapBlend = 0.0f;
            blendIn = 0.0f;
        }
        target = next;
    } else if (hasTarget) {
        // The target was lost: the arrow fades out through the swap, with no new one coming in.
        previousTarget = target;
        swapping = 1;
        swapBlend = 0.0f;
        hasTarget = 0;
    } else if (found) {
        target = next;
        blendIn = 0.0f;
        hasTarget = 1;
    }
}

void HUDElement_Waypoint::Update(float dt) {
    if (FadeStep(dt)) {
        // The element is gone after this, so no member may be touched before returning.
        delete this;
        return;
    }
    Vec3 next{};
    const bool found = FindWaypointTarget(next);
    Follow(found, next, dt);
    const AutoStruct* car = HudViewCar();
    if (hasTarget && car) {
        // Without a target the last distance is kept, and the fading label goes on showing it.
        const Vec3 d = target * 0.1f - car->body.worldPosition * 0.1f;
        distance = std::sqrt(Dot(d, d));
    }
}

namespace {

void ArrowOrientation(const Vec3& aimAt, const AutoStruct& car, const Vec3& up, float v, float d, const Vec3& F,
                      Mat3& out) {
    Vec3 D = aimAt - car.body.worldPosition;
    const float len = std::sqrt(Dot(D, D));
    // Flattens the height difference as the car gets near, so the arrow does not tip steeply: at
    // 75 units half of D.y is left.
    if (len < 150.0f) D.y *= 0.006666667f * len;
    const Vec3 fwd{car.body.orientation(0, 2), car.body.orientation(1, 2), car.body.orientation(2, 2)};
    // The car's forward axis keeps the direction from vanishing when the car stands right on the
    // target.
    const Vec3 dir = D + fwd * 30.0f;
    const Vec3 hint = up * (5.0f * v) + F * d;
    Mat3FromDirectionUp(dir, hint, out);
}

}  // namespace

CameraRecord& HUDElement_Waypoint::CopyActiveCameraRecord(CameraRecord& destination) {
    if (gCurrentCamera) CopyCamera(*gCurrentCamera, destination);
    return destination;
}

void HUDElement_Waypoint::Draw3D() {
    if (!hasTarget && !swapping) return;
    const int32_t model = gStdModels[0];
    const AutoStruct* car = HudViewCar();
    // The early exits all come before the camera is switched, so none of them can skip the
    // restoring calls at the end.
    if (model < 0 || !car || !gCurrentCamera || !layer) return;
    CameraRecord& active = *gCurrentCamera;
    CameraRecord view;
    CopyActiveCameraRecord(view);
    view.projDistance = gCameraProjection.startProj;
    SetCameraProjection(view, nullptr, false);
    SetupViewMatrices(view);
    BeginModelPass();
    SetShadowsEnabled(false);
    const Vec3 E = view.eye;
    const Vec3 U{view.basis(0, 1), view.basis(1, 1), view.basis(2, 1)};
    const Vec3 F{view.basis(0, 2), view.basis(1, 2), view.basis(2, 2)};
    const float ph = layer->pixelHeight > 0.0f ? layer->pixelHeight : 1.0f;
    // A taller mirror pushes the arrow down: a height of 108 on a layer 1080 pixels high gives 0.8
    // - 0.25 = 0.55.
    const float v = 0.8f - 2.5f * gMirrorHeight / ph;
    const float base = gCameraProjection.startProj * 1.4285715f;
    if (hasTarget) {
        // The new arrow starts 0.6 further along the view axis and moves in to base as blendIn
        // reaches 1.
        const float d = base + 0.6f * (1.0f - blendIn);
        const Vec3 P = E + U * v + F * d;
        Mat3 o;
        ArrowOrientation(target, *car, U, v, d, F, o);
        DrawModelAt(model, o, P, 0.005f, alpha * blendIn);
    }
    if (swapping) {
        const float d = base - 0.6f * swapBlend;
        const Vec3 P = E + U * v + F * d;
        // The orientation is taken once, while swapBlend is still 0, and then held, so the old
        // arrow no longer turns as it fades.
        if (swapBlend == 0.0f) ArrowOrientation(previousTarget, *car, U, v, d, F, swapOrientation);
        DrawModelAt(model, swapOrientation, P, 0.005f, alpha * (1.0f - swapBlend));
    }
    // Goes back to the global setting, not simply to on, and the active camera's projection and
    // matrices follow for whatever is drawn next.
    SetShadowsEnabled(gShadowsEnabled != 0);
    EndModelPass();
    SetCameraProjection(active, nullptr, false);
    SetupViewMatrices(active);
    view.ReleaseObjects();
}

void HUDElement_Waypoint::Draw2D() {
    float a = 0.0f;
    // With a target the label starts at half strength and rises to full, so it does not vanish
    // when the target jumps.
    if (hasTarget) a = (blendIn + 1.0f) * alpha * 0.5f;
    else if (swapping) a = (1.0f - swapBlend) * alpha;
    if (a <= 0.0f) return;
    char text[32];
    // The cap keeps the value within int32_t before the cast; adding 0.5 and flooring rounds 12.5
    // to 13.
    std::snprintf(text, sizeof text, "%i m", static_cast<int32_t>(std::floor(std::min(distance, 1.0e9f) + 0.5f)));
    const uint32_t colour = static_cast<uint32_t>(std::floor(a * 255.0f + 0.5f)) << 24 | 0xFFCC00u;
    DrawVecTextShadowed(gVecFontBoldItalic, kTextCentre | kTextMiddle, text, (rect[0] + rect[2]) * 0.5f,
                        (rect[1] + rect[3]) * 0.5f, 20.0f, colour, false);
}
