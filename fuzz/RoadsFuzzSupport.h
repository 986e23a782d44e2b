// Shared by the road, waypoint and rail fuzz targets: the input as a file, and a small network
// for the loaders that read against one.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "world/roads/RoadNet.h"

namespace roadsfuzz {

// Writes the input to name in a private temporary folder; null when that fails.
inline const char* WriteInput(const char* name, const uint8_t* data, size_t size) {
    static std::string path;
    path = fuzzsupport::WriteInput(name, data, size);
    return path.empty() ? nullptr : path.c_str();
}

// A triangle 0 -> 1 -> 2 -> 0 of bent roads, each drivable both ways (links 2k forward, 2k+1 back).
inline void BuildTriangleNetwork() {
    const Vec3 pos[3] = {{0, 0, 0}, {1000, 0, 0}, {500, 0, 800}};
    RoadNetData d;
    for (const Vec3& p : pos) {
        RoadNode n{};
        n.pos = p;
        d.nodes.push_back(n);
    }
    for (int i = 0; i < 3; ++i) {
        RoadSegment s;
        std::memset(&s, 0, sizeof s);
        s.startNode = static_cast<int16_t>(i);
        s.endNode = static_cast<int16_t>((i + 1) % 3);
        const Vec3 c = pos[(i + 1) % 3] - pos[i];
        const Vec3 bend = {c.z * 0.3f, 0, -c.x * 0.3f};
        s.curve = {pos[i], pos[(i + 1) % 3], c + bend, c - bend};
        s.length = Length(c);
        d.segments.push_back(s);
    }
    for (int i = 0; i < 3; ++i) {
        d.nodes[i].firstLink = static_cast<int16_t>(d.links.size());
        d.nodes[i].linkCount = 2;
        RoadLink l;
        std::memset(&l, 0, sizeof l);
        l.fromNode = static_cast<int16_t>(i);
        l.toNode = static_cast<int16_t>((i + 1) % 3);
        l.segment = static_cast<int16_t>(i);
        d.links.push_back(l);
        l.toNode = static_cast<int16_t>((i + 2) % 3);
        l.segment = static_cast<int16_t>((i + 2) % 3);
        l.reversed = 1;
        d.links.push_back(l);
    }
    gRoadNet.Assign(d);
}

}  // namespace roadsfuzz
