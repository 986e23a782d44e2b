// Small track lines for the track tests: written with the game's own encoder into a temporary data
// folder and loaded through LoadRaceTrack, so every test reads the file format too.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "world/RaceTrack.h"
#include "world/TrackFile.h"
#include "world/roads/Waypoints.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"

namespace tracktest {

constexpr const char* kScenario = "Testbahn";

// A track point at p heading along the horizontal direction dir (need not be normalised).
inline TrackFilePoint PointAt(Vec3 p, Vec3 dir, float distance) {
    TrackFilePoint f{};
    f.position[0] = p.x;
    f.position[1] = p.y;
    f.position[2] = p.z;
    f.distance = f.lineDistance = distance;
    Mat3 m;
    Mat3FromDirection(Vec3{dir.x, 0.0f, dir.z}, m);
    std::memcpy(f.orientation, m.m, sizeof f.orientation);
    f.lowerEdge = -500;
    f.upperEdge = 500;
    f.roadFlag = 1;
    f.aiLimit = 400;
    return f;
}

// Points along a path given by a function of arc length; distances are the sums of the chords.
inline std::vector<TrackFilePoint> PathPoints(int count, float step, const std::function<Vec3(float)>& at) {
    std::vector<TrackFilePoint> out;
    float distance = 0.0f;
    Vec3 prev = at(0.0f);
    for (int i = 0; i < count; ++i) {
        const float s = step * static_cast<float>(i);
        const Vec3 p = at(s);
        if (i > 0) distance += Length(p - prev);
        prev = p;
        const Vec3 dir = at(s + 0.01f) - at(s - 0.01f);
        out.push_back(PointAt(p, dir, distance));
    }
    return out;
}

inline std::vector<TrackFilePoint> StraightPoints(int count, float step) {
    return PathPoints(count, step, [](float s) { return Vec3{0.0f, 0.0f, s}; });
}

// A hairpin on an open line of 90 points 25 apart: out along +z to 1000, round a half circle of radius
// 75, back along -z 150 to the side (at z = 900 the way out is segment 36, the way back 53).
inline std::vector<TrackFilePoint> HairpinPoints() {
    return PathPoints(90, 25.0f, [](float s) -> Vec3 {
        const float r = 75.0f, straight = 1000.0f, arc = 3.14159265f * r;
        if (s <= straight) return {0.0f, 0.0f, s};
        if (s <= straight + arc) {
            const float a = (s - straight) / r;
            return {r - r * std::cos(a), 0.0f, straight + r * std::sin(a)};
        }
        return {2.0f * r, 0.0f, straight - (s - straight - arc)};
    });
}

// A closed circle of radius r with n usable points: point n repeats point 0 at the full length.
inline std::vector<TrackFilePoint> CirclePoints(int n, float r, bool counterClockwise = true) {
    const float sign = counterClockwise ? 1.0f : -1.0f;
    const float circumference = 2.0f * 3.14159265f * r;
    auto at = [&](float s) {
        const float a = s / r;
        return Vec3{r * std::sin(a) * sign, 0.0f, r - r * std::cos(a)};
    };
    std::vector<TrackFilePoint> pts = PathPoints(n, circumference / static_cast<float>(n), at);
    TrackFilePoint closing = pts.front();
    closing.distance = closing.lineDistance = pts.back().distance + Length(at(0.0f) - at(circumference * (n - 1) / n));
    pts.push_back(closing);
    return pts;
}

// The demo content, written once for the whole test program; empty when writing it failed.
inline const std::string& DemoFolder() {
    static const std::string none;
    static testsupport::TempDir dir;
    static const bool written = testsupport::WriteDemoContent(dir.path());
    return written ? dir.path() : none;
}

// A temporary data folder as the working folder, with the scenario's Tracks folder, and the track
// globals reset around each test.
class TrackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>();
        cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_->path());
        std::snprintf(gScenarioName, sizeof gScenarioName, "%s", kScenario);
        gScenarioVariant = 1;
        gScenarioTrackNumber = 1;
        gGameType = 1;
        gScenarioGridWidth = gScenarioGridHeight = 8;
        gScenarioDataVersion = kScenarioDataVersionQuatObjects;
        std::memset(&gRaceInfo, 0, sizeof gRaceInfo);
        std::memset(&gRaceInfoSaved, 0, sizeof gRaceInfoSaved);
        gScenarioStartPose = {{100.0f, 5.0f, 200.0f}, Mat3Identity()};
        FreeRaceTrack();
        FreeTrackObjects();
    }
    void TearDown() override {
        FreeRaceTrack();
        FreeTrackObjects();
        FreeSelectedWaypoints();
        FreeWaypointArrays();
        gScenarioGridWidth = gScenarioGridHeight = 0;
        gGameType = 0;
        cwd_.reset();
    }

    std::string TrackPath(int number, const char* ext) const {
        char name[64];
        std::snprintf(name, sizeof name, "Scenarios/%s/V1/Tracks/%s_%02d.%s", kScenario, kScenario, number, ext);
        return name;
    }
    void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) const {
        testsupport::WriteFile(dir_->file(path), std::string(bytes.begin(), bytes.end()));
    }
    void WriteLine(const TrackLineFileDesc& desc, int number = 1) const {
        std::vector<uint8_t> bytes;
        EncodeTrackLineFile(desc, bytes);
        WriteBytes(TrackPath(number, "trk"), bytes);
    }
    void WriteObjects(const std::vector<TrackObjectFileEntry>& objects, bool quat = true, int number = 1) const {
        std::vector<uint8_t> bytes;
        EncodeTrackObjectFile(objects, quat, bytes);
        WriteBytes(TrackPath(number, "tob"), bytes);
    }
    bool LoadLine(const std::vector<TrackFilePoint>& points, bool loop, int number = 1) {
        TrackLineFileDesc d;
        d.loop = loop;
        d.points = points;
        WriteLine(d, number);
        return LoadRaceTrack(kScenario, number);
    }

    std::unique_ptr<testsupport::TempDir> dir_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

}  // namespace tracktest
