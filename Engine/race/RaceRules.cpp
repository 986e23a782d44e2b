// Scoring, triggers, goals, rewind and replay are not written yet: no score is kept, no trigger
// fires, no replay is recorded, and playback has nothing to show.
#include "race/RaceRules.h"

#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"

// STAND-IN: the race rules: scoring, goals, rewind and replay
void UpdateCarScoring(AutoStruct*) {}
// STAND-IN: the race rules: scoring, goals, rewind and replay
void UpdateMissionGoals() {}
// STAND-IN: the race rules: scoring, goals, rewind and replay
void UpdateCaseLocations() {}
// STAND-IN: the race rules: scoring, goals, rewind and replay
void UpdateRewind() {}

// STAND-IN: the race rules: scoring, goals, rewind and replay
void RecordReplayFrame() {}
// STAND-IN: the race rules: scoring, goals, rewind and replay
void RunReplayFrame() {}
// STAND-IN: the race rules: scoring, goals, rewind and replay
void UnloadRace() {}
