// Race-mode markers in each view: a rotating identification marker above the other cars, box markers
// beside the other cars (game type 16) or beside the mission objective's target car (game type 20), and
// the coloured arrow that points at the nearest car behind the viewer.
#pragma once

#include "core/MathLib.h"

class AutoStruct;

#include <cstdint>

// The car the warning arrow points at, with how it is drawn; car -1 when none.
struct RearArrowPick {
    int32_t car = -1;
    float x = 0, z = 0;  // the car's direction in the camera's right and forward axes, normalised
    float fade = 0, size = 0, alpha = 0;
    float red = 0, green = 0;
};
// Picks the nearest car behind the car gCurrentCamera follows, within 500 units, in that camera's axes.
RearArrowPick PickRearCarArrow();

void DrawCarMarkers();
// The warning arrow in camera space over the whole scene, additive, in the pick's colour and faded
// with the view's HUD layer; the first part of "Leuchtpfeil.mox".
void DrawRearCarArrow();
// The arrow's constant rows (vertex c20-c23): its camera-space placement times its own projection,
// transposed, for a view whose window at the projection distance is viewWidth x viewHeight.
Mat4 RearArrowTransform(const RearArrowPick& pick, float viewWidth, float viewHeight);

// Box markers: game type 16 frames every other car near the followed one; game type 20 hands over to
// DrawTargetMarker. Both need gTargetMarkerModel.
void DrawGameTypeMarkers();
// Frames the current mission objective's target car when the player's car is near it.
void DrawTargetMarker();
// The current objective's target car and the marker's scale; false when there is none. Set by the race
// views, which know the objectives; null draws no target marker.
extern bool (*gMarkerTargetCar)(int32_t& car, float& scale);

// The cars game type 16 frames for the current camera (into cars, at most capacity); how many.
int32_t BoxMarkedCars(int32_t* cars, int32_t capacity);
// The objective's target car that gets its markers (-1 none) with the objective's scale, and the
// markers' opacity: full up to 50 physics units from the player's car, fading out towards 55.
float TargetMarkerFade(int32_t& target, float& scale);

// The pose of one of the two box markers beside a car: its rows are the car's axes scaled by the
// marker's scale vector; side -1 or 1. False when the model's box is empty.
bool BoxMarkerPose(int32_t model, const AutoStruct& sizeCar, const AutoStruct& car, float scale, float side,
                   Mat3& rows, Vec3& position);
