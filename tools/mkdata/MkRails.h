// The demo town's railway and flight path: network pieces the world writer adds to the town, the rail
// files and the train and rail-object lists it writes with them.
#pragma once

#include <string>

#include "world/roads/RoadNet.h"

namespace mkdata {

// Adds the railway (a line west to east across the road to the dead end) and the helicopter's flight path
// (a loop high above the town) to the network: segments that carry no road (kind 1) and links.
void AddDemoRailways(RoadNetData& town);
// Writes the two rail files and "default.trn" and "default.hli" of the scenario folder.
bool WriteDemoRailLists(const std::string& dir, const std::string& folder, const RoadNetData& town);

}  // namespace mkdata
