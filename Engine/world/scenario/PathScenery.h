// Path scenery: scenario models that travel along closed paths of their own (boats, balloons, turning
// wheels) with an optional looped sound that follows them, read from the scenario's ".sni" file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MathLib.h"

constexpr int32_t kPathSceneryHeaderSize = 16;
constexpr int32_t kPathSceneryRecordSize = 48;
constexpr int32_t kPathPointSize = 20;
constexpr int32_t kPathSoundNameSize = 32;

struct PathPoint {
    Vec3 position;
    float speed;
    float spin;
};

struct PathScenery {
    uint16_t pointCount;
    int16_t model;  // a model slot, as stored
    uint16_t firstPoint;
    uint16_t orientationMode;
    char soundName[kPathSoundNameSize];
    int16_t volume, pitch, range;
    float t;
    float spinAngle;
    int32_t sample;  // -1 none
    int32_t voice;   // -1 none
    Vec3 position;
    Mat3 orientation;  // row-major
};

extern PathScenery* gPathScenery;
extern int32_t gNumPathScenery;
extern PathPoint* gPathPoints;
extern int32_t gNumPathPoints;

// A missing or damaged file leaves no path scenery; false then.
bool LoadPathScenery(const char* path);
bool DecodePathScenery(const uint8_t* data, size_t size, const char* name);
void FreePathScenery();

struct PathSceneryDesc {
    int16_t model = -1;
    uint16_t orientationMode = 0;
    std::string soundName;
    int16_t volume = 100, pitch = 100, range = 100;
    std::vector<PathPoint> points;
};
void EncodePathScenery(const std::vector<PathSceneryDesc>& records, std::vector<uint8_t>& out);

// Speed and spin rate (radians per second) at path parameter t.
void SamplePathValues(const PathScenery& record, float t, float& speed, float& spinRate);
Vec3 SamplePathPosition(const PathScenery& record, float t);
// Queues every record's model for drawing (world drawing calls it).
void QueuePathSceneryModels();
