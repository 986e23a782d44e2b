// The results of a race that is over: the finishing order, each driver's position, points, time
// text and best-lap text written into the front end's race data, and the best-lap car.
#pragma once

#include <cstdint>
#include <string>

class RaceData;

// Called once by the results screen, after the race has ended and before the world is unloaded.
void BuildRaceResults(RaceData& raceData);
// "%i:%02d.%02d" of whole hundredths (minutes, seconds, hundredths).
std::string FormatRaceTime(float seconds);
