// What the player's driving adds to the profile's statistics: the distance driven (also in car parks),
// the jumps, the opponents wrecked after the player hit them and the scenery objects the player knocks
// over.
#pragma once

class AutoStruct;
struct ProfileData;

// The profile the statistics go to; the front end sets it when it starts a race, null none.
extern ProfileData* gStatsProfile;

// Every simulation step for every car.
void AccumulateDrivingStats(AutoStruct* car);
