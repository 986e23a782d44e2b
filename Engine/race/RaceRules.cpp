// Scoring, triggers and goals are not written yet: no score is kept and no goal is checked.
#include "race/RaceRules.h"

#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"

// STAND-IN: the race rules: scoring and goals
void UpdateCarScoring(AutoStruct*) {}
// STAND-IN: the race rules: scoring and goals
void UpdateMissionGoals() {}
// STAND-IN: the race rules: scoring and goals
void UpdateCaseLocations() {}

