// The two files of a race track: the track line ".trk" (points, then the light sections) and the
// track objects ".tob". Both directions live here: the loaders fill the tables of RaceTrack.h, the
// encoders write the same layout for the demo content and the tests. Little-endian throughout.
#pragma once

#include <cstdint>
#include <vector>

#include "world/RaceTrack.h"

constexpr int32_t kTrackVersionSpeeds = 0x10000;  // 76-byte points with the two speed bytes
constexpr int32_t kTrackVersionLights = 0x10001;  // a light-section block follows the points
constexpr int32_t kTrackPointSizeOld = 72;
constexpr int32_t kTrackPointSize = 76;
constexpr int32_t kTrackObjectSizeOld = 112;
constexpr int32_t kTrackObjectSize = 124;
// Scenario data versions from this one on store track objects with a quaternion (124-byte records).
constexpr int32_t kScenarioDataVersionQuatObjects = 0x10002;
constexpr uint32_t kBlinkColourDefault = 0xFF00FF00;

struct TrackFileHeader {
    int32_t count;
    int32_t loop;
    int32_t version;
    int32_t unused;
};
static_assert(sizeof(TrackFileHeader) == 16);

struct TrackFilePoint {
    float position[3];
    float distance;
    float radius;
    float orientation[9];  // row-major; columns side, up, forward
    float lineOffset;
    float lineDistance;
    int16_t lowerEdge;
    int16_t upperEdge;
    int16_t roadFlag;
    int16_t aiLimit;
    uint8_t maxSpeed;  // 76-byte records only
    uint8_t minSpeed;
    int16_t divider;   // half-width of a central divider, tenths of a unit; 0 none
};
static_assert(sizeof(TrackFilePoint) == kTrackPointSize);

struct TrackFileLightHeader {
    int32_t unused0;
    int32_t sectionCount;
    int32_t lightCount;
    int32_t unused1;
};
static_assert(sizeof(TrackFileLightHeader) == 16);

struct TrackFileSection {
    uint16_t firstPoint;
    uint16_t endPoint;
    uint16_t firstLight;
    uint16_t lightCount;
    uint32_t value;
};
static_assert(sizeof(TrackFileSection) == 12);

struct TrackObjectFileHeader {
    int32_t count;
    int32_t trailingBytes;    // a trailing block of this many bytes
    int32_t trailingEntries;  // and this many 8-byte entries follows the records
    int32_t unused;
};
static_assert(sizeof(TrackObjectFileHeader) == 16);

// One track object as the encoder takes it; old records store only the yaw angle.
struct TrackObjectFileEntry {
    int16_t typeIndex = -1;
    int16_t second = 0;
    Vec3 position{};
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float rotation[4] = {0, 0, 0, 1};
    float yaw = 0;
    int16_t inShadow = 0;
    uint32_t fileValue = 0;
    float scale = 1;
};

struct TrackLineFileDesc {
    bool loop = false;
    int32_t version = kTrackVersionLights;
    std::vector<TrackFilePoint> points;
    std::vector<TrackFileSection> sections;
    std::vector<TrackLight> lights;
};

enum class TrackLineLoad { Loaded, Missing, Failed };

// Reads the track line into gRaceTrack (freed first by the caller): the points, the loop flag and the
// light sections, with N, the lengths and the initial per-point values. Missing when the file cannot
// be opened; Failed (tables freed) for short or inconsistent data and failed allocations.
TrackLineLoad LoadTrackLineFile(const char* path);
// Reads the track objects into gTrackObjects and gTrackObjectCells, sorted by scenario cell. A missing
// file or bad data leaves no objects; that never fails the track.
void LoadTrackObjectFile(const char* path);

void EncodeTrackLineFile(const TrackLineFileDesc& desc, std::vector<uint8_t>& out);
void EncodeTrackObjectFile(const std::vector<TrackObjectFileEntry>& objects, bool quatRecords,
                           std::vector<uint8_t>& out);
