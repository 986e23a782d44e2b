// The race track line of the loaded scenario variant: the chain of points a race follows, with the
// track objects of the same track number (direction arrows among them) and the light sections whose
// blink channels the race view drives. The AI, the race rules, the HUD and the world drawing read the
// points field by field, so TrackPoint is a shared layout.
//
// Positions, distances and edges are in file units; radii and speeds in engine units. Of the file's C
// points the first N (C - 1 on a loop, C - 2 on an open track) are usable segment starts; point N
// (and N + 1 on an open track) close the line, so e + 1 never runs past the array for e < N.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

// Point indices are stored as int16 (apexes, light sections), so a line holds at most this many points.
constexpr int32_t kMaxTrackPoints = 32767;
constexpr int32_t kMaxTrackObjects = 32767;
constexpr int32_t kTrackCarSlots = 16;
constexpr int32_t kBlinkChannels = 8;
constexpr int32_t kTrackPathSize = 260;
constexpr float kTrackNoSpeedLimit = 1000.0f;

struct TrackPoint {
    Vec3 position;
    float distance;        // along the track from point 0
    float radius;          // stored radius, signed, 0 straight; smoothed at load
    Mat3 orientation;      // row-major; columns side, up, forward
    float lineOffset;      // the racing line passes at position + side * lineOffset
    float lineDistance;    // along the racing line from point 0
    int16_t lowerEdge;     // tenths of a unit along the side axis
    int16_t upperEdge;
    int16_t aiLimit;       // tenths
    uint8_t maxSpeedByte;  // m/s, 0 and 255 none
    uint8_t minSpeedByte;
    float maxSpeed;        // engine units per second; kTrackNoSpeedLimit until the speed profile runs
    int16_t nextBigApex;
    int16_t nextTightApex;
    int16_t cornerSign;    // 0, +-1, +-2, +-3 (corner grade) or +-5 (S-bend)
    int16_t roadFlag;      // non-zero on ordinary road
    float lineRadius;      // from the geometry at load
    float carValues[kTrackCarSlots];  // the race rules' per-car values
    uint8_t scriptMark;
    int16_t divider;       // half-width of a central divider, tenths of a unit; 0 none
};

// A light of a light section, kept as stored in the file.
struct TrackLight {
    Vec3 position;
    float orientation[9];  // row-major
    float value;           // compared with the blink channel's timer and phase
    uint32_t flags;        // bits 0, 1: sides it is seen from; bits 20-31: owning section
};
static_assert(sizeof(TrackLight) == 56, "file layout");
constexpr uint32_t kTrackLightSectionShift = 20;
constexpr uint32_t kTrackLightLowBits = (1u << kTrackLightSectionShift) - 1;

struct TrackLightSection {
    uint16_t firstPoint;
    uint16_t endPoint;
    uint16_t firstLight;
    uint16_t lightCount;
    uint32_t value;
    uint32_t channelWord;  // four bits per channel: on request, resynchronise, start, running
    uint32_t channelColours[kBlinkChannels];
    float timers[kBlinkChannels];
    float phases[kBlinkChannels];
    float levels[kBlinkChannels];
};

struct RaceTrack {
    TrackPoint* points = nullptr;  // null: no track line loaded
    int32_t count = 0;             // usable points N
    int32_t storedCount = 0;       // points in the array
    float length = 0;              // distance of point N
    float lineLength = 0;          // racing-line distance of point N
    TrackLightSection* sections = nullptr;
    TrackLight* lights = nullptr;
    int32_t sectionCount = 0;
    int32_t lightCount = 0;
};

// A scenario object placed for this track only.
struct TrackObject {
    int16_t typeIndex;  // into gObjectTypes, negative none
    int16_t second;
    int16_t link;
    Vec3 position;
    float orientation[9];  // row-major; columns side, up, forward
    float rotation[4];     // quaternion x, y, z, w
    int32_t trackPoint;    // the point a direction arrow belongs to, -1 none
    int16_t inShadow;
    int16_t state;
    uint32_t fileValue;
    float scale;
    Vec3 boundsMin, boundsMax;  // engine units, from the object's type
    uint32_t seenMask = 0;      // a direction arrow: bit 4 x car set once that car's driver was shown its sign
};

// Per scenario cell, the track objects that lie in it (the objects are sorted by cell).
struct TrackObjectCell {
    int16_t first;
    int16_t count;
};

extern RaceTrack gRaceTrack;
extern uint8_t gTrackIsLoop;
extern char gLoadedTrackFile[kTrackPathSize];  // the .trk path of the loaded line, "" none
extern TrackObject* gTrackObjects;
extern int32_t gNumTrackObjects;
extern TrackObjectCell* gTrackObjectCells;  // gScenarioGridWidth x gScenarioGridHeight, null without objects
extern int32_t gNumTrackObjectCells;
extern float gWorldMinCoord;  // lowest height of the scenario's geometry
extern float gWorldMaxCoord;

// True when a race track line is loaded.
inline bool RaceTrackLoaded() { return gRaceTrack.points != nullptr && gRaceTrack.count > 0; }

// Loads the track objects and the track line of the track number for the current game type and runs
// the corner analysis. False when the .trk data are short or refused, memory runs out, or the waypoint
// route the game type needs cannot be made.
bool LoadRaceTrack(const char* scenarioName, int32_t trackNumber);
void FreeRaceTrack();
void FreeTrackObjects();

// The scenario cell of a file position, clamped into the grid; -1 without a grid.
int32_t TrackCellOf(float x, float z);
