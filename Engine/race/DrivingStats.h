// What the player's driving adds to the profile's statistics: the distance driven (also in car parks),
// the jumps, the opponents wrecked after the player hit them and the scenery objects the player knocks
// over.
#pragma once

class AutoStruct;
struct ProfileData;

// The player's profile: the statistics and the collectables found go to it. The front end sets it to its
// own profile; null none.
extern ProfileData* gStatsProfile;

// Every simulation step for every car.
void AccumulateDrivingStats(AutoStruct* car);
