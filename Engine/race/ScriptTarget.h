// Where a car is sent: the career's chosen place, the current objective's waypoint or target, or in the
// waypoint races the next waypoint. The HUD's arrow points there, and a rewind of a car that has such a
// target circles it with the replay's orbit camera.
#pragma once

#include "core/MathLib.h"

class AutoStruct;

// Where the career's chosen start location lies (the first point of its route); false without one.
bool SelectedCareerPlace(Vec3& at);
// The target of the car (the car a view follows); false when it has none.
bool FindScriptTarget(const AutoStruct* car, Vec3& out);
