// What the AI, the race rules and the HUD derive from the geometry of the loaded track line: curve
// radii per point, the apexes of big and tight corners with a corner sign, the point each direction
// arrow belongs to, and a maximum speed per point for the followed car. All passes work in place on
// gRaceTrack.
#pragma once

#include "core/MathLib.h"

// Fills the line radius of every point from the points two before and two after it.
void ComputeTrackPointRadii();
// Signed radius (engine units) of the circle through A, B and C seen in frame (column form: side, up,
// forward); 0 for a straight or a degenerate triple.
float CircleRadiusThroughPoints(Vec3 a, const Vec3& b, Vec3 c, const Mat3& frame);
void SmoothTrackFileRadii();
void SmoothTrackLineRadii();
void AnalyseTrackCorners();
// The maximum speed of every point for a car of the given grip, air drag and mass; a car without mass
// gets no drag term (cars/CarSetup.h runs it for the car the camera follows).
void ComputeTrackSpeedProfileFor(float grip, float airDrag, float mass);
