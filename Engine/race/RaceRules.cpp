// Scoring and the career's case locations are not written yet: no score is kept.
#include "race/RaceRules.h"

#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"

// STAND-IN: the race rules: scoring and goals
void UpdateCarScoring(AutoStruct*) {}
// STAND-IN: the race rules: scoring and case locations
void UpdateCaseLocations() {}

