// The demo town's railway and flight path: network pieces the world writer adds to the town, the rail
// files and the train and rail-object lists it writes with them.
#pragma once

#include <string>
#include <vector>

#include "world/roads/RoadNet.h"

namespace mkdata {

// Adds the railway (a line west to east across the road to the dead end) and the helicopter's flight path
// (a loop high above the town) to the network: segments that carry no road (kind 1) and links.
void AddDemoRailways(RoadNetData& town);
// Writes the two rail files and "default.trn" and "default.hli" of the scenario folder.
bool WriteDemoRailLists(const std::string& dir, const std::string& folder, const RoadNetData& town);

// Where the railway crosses the road to the dead end, and the two barriers there: pivot (file units, on
// the ground), yaw, the rotation (degrees, as a rotation vector) that raises the boom, and the name the
// level script knows it by.
struct BarrierPlace {
    Vec3 pivot;
    float yaw;
    Vec3 raise;
    const char* name;
};
Vec3 DemoLevelCrossing();
const std::vector<BarrierPlace>& DemoBarriers();
// Where the level script's drifting balloon starts (file units); it drifts 1500 units east and back.
Vec3 DemoDriftingBalloon();
constexpr float kDemoBalloonDrift = 150.0f;  // engine units

}  // namespace mkdata
