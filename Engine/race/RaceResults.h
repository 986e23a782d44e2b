// The results of a race that is over: the finishing order, each driver's position, points, time
// text and best-lap text written into the front end's race data, and the best-lap car.
#pragma once

#include <cstdint>
#include <string>

class RaceData;

// Called once after the race has ended and before the world is unloaded: by the results screen, or by
// the end of a case mission, which shows none.
void BuildRaceResults(RaceData& raceData);
// What the two call; tests put a recorder here.
using BuildResultsFn = void (*)(RaceData& raceData);
extern BuildResultsFn gResultsBuilder;
// "%i:%02d.%02d" of whole hundredths (minutes, seconds, hundredths).
std::string FormatRaceTime(float seconds);
