// Route points and side contact: whether a car has reached its next point of the expanded waypoint
// route (gWaypoints), and the footprint-in-box test that the Contact objective and the relay race's
// hand-over use. Distances are in file units (ten to the metre).
#pragma once

#include "core/MathLib.h"

class AutoStruct;

// True when all four corners of the car's footprint (its half width to each side, its front and
// rear extents, placed by its world pose) lie inside the box of half sizes halfAcross and halfAlong
// around centre, in the frame of orientation (columns: side, up, forward).
bool TestHullContact(const AutoStruct& car, Vec3 centre, const Mat3& orientation, float halfAcross, float halfAlong);
// The player drives alongside the target: one of the two boxes beside the target (at its sides, a car
// width times tolerance wide) holds the player's footprint.
bool TestSideBoxContact(const AutoStruct& player, const AutoStruct& target, float tolerance);
// The car's half width and length in file units, from its body model (a typical car without one).
float CarHalfWidth(const AutoStruct& car);
float CarFootprintLength(const AutoStruct& car);

// The waypoint sample at a point (file units), at the effects volume, heard up to range, only while a
// second voice stays free: a reached route point, a case location, an objective's waypoint.
constexpr float kWaypointSoundRange = 30.0f;
void PlayWaypointSampleAt(const Vec3& point, float range = kWaypointSoundRange);

// Races that end with a stop at the last point: true when the car stands (1 m/s at most) within 50 of
// the last point of the route, after hiding and stamping its marker (a player's car) and sending
// "OnWaypointDone"; a car there but faster is marked too fast. The caller finishes the car.
bool TestFinalStopReached(AutoStruct* car);
// A car's progress along the route by the race's route kind (0 gates crossed, 1/4/5 stop points, 2
// radius points): advances its CheckpointIndex, hides and stamps the reached point and shows the next
// (a player's car), plays the waypoint sample, credits the bonus time in game type 4, sends
// "OnWaypointDone" and finishes the car at the last point. Game type 5 starts over at the first.
void UpdatePlayerRouteProgress(AutoStruct* car);
// Whether the route progress may run for the car now: not while it waits on the grid for a standing
// start, the player is out or the start flyover runs.
bool RouteProgressRuns(const AutoStruct& car);
// Routes whose points may be taken in any order: the nearest point still to come becomes the next
// (the last stays last), and the car's next file route point follows it.
void ReorderRoutePoints(AutoStruct* car);
// Lap races through checkpoint gates (game types 5 and 9): the car crosses the plane of its next gate
// within the road's half width; game type 5 credits the gate's bonus time, game type 9 shows the
// player's split against the lap before.
void UpdateCheckpointGates(AutoStruct* car);
// The relay test: the player stands alongside another racing car for the race's stop time.
bool TestSideContact(AutoStruct* player);
