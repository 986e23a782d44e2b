// Rails: fixed paths along road-network links that trains and animated rail objects follow.
// The scenario's "default.hli" and "default.trn" lists name them; positions are rail parameters
// (segment index + curve parameter) and distances are in file units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/MathLib.h"

constexpr int32_t kMaxRails = 32;
constexpr int32_t kRailPathSize = 256;
constexpr int32_t kRailMaxLinks = 256;
constexpr int32_t kRailLengthSamples = 9;
constexpr int32_t kRailFileMagic = 0x5241494C;  // "LIAR"
constexpr int32_t kRailHeaderSize = 16;
// The keyword of a list line that names a rail file.
constexpr const char* kRailListTrackKey = "#Track";

struct RailSegment {
    HermiteSegment curve;
    float length;
    float startDistance;  // rail distance at t = 0
};

struct Rail {
    char path[kRailPathSize];
    int16_t firstList[kRailMaxLinks];  // kept as read; nothing uses it
    int16_t links[kRailMaxLinks];      // road-network links in travel order
    int16_t firstCount;
    int16_t linkCount;
    RailSegment* segments;  // linkCount + 1: the last one closes the loop or runs on straight
    uint8_t closed;
    float totalLength;
    float paramRange;  // linkCount (closed) or linkCount - 0.001 (open); the rail-object code may set it
};

extern Rail* gRails[kMaxRails];
extern int32_t gRailCount;
extern TextReader gRailBufferA;  // "default.hli", kept for the rail-object loader
extern TextReader gRailBufferB;  // "default.trn", kept for the train loader

// Loads every rail named on a "#Track" line of the scenario's two list files (variant gScenarioVariant).
void LoadRailLists(const char* scenarioName);
Rail* FindRail(const char* path);
bool LoadRail(const char* path, Rail* rail);
// Mean speed of the curve over m left-point samples of t in [0, 1).
float RailSegmentLength(const HermiteSegment& seg, int32_t samples);
// Moves u so that the straight-line distance from its point grows by |d| (backwards for d < 0).
float AdvanceOnRail(const Rail* rail, float u, float d);
// A rail parameter from a data file or script made safe to use: NaN becomes 0, and values are
// kept within 0..linkCount. The loaders of rail positions ("#Start") pass theirs through it.
float ClampRailParameter(const Rail* rail, float u);
void FreeRails();

// The rail file image of the two lists, in the layout LoadRail reads.
void EncodeRailFile(const std::vector<int16_t>& firstList, const std::vector<int16_t>& links,
                    std::vector<uint8_t>& out);
// One list line naming a rail, as LoadRailLists reads it.
void AppendRailListTrack(std::string& text, const char* railName);
