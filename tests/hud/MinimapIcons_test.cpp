// The minimap's icons on the null device: each item style gets a colour of its own, and the picture's
// quads tell which styles a frame drew: the car kinds (big car, towing truck with its trailer, drones,
// a car blinking after a respawn), the footprint of a car's model and the wagons shown on drawn roads only;
// the track line's pattern along the line.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "HudFixture.h"
#include "ai/Traffic.h"
#include "ai/Trains.h"
#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"
#include "hud/HudMap.h"
#include "render/Overlay2D.h"
#include "world/RaceTrack.h"
#include "world/ModelStore.h"

using namespace hudtest;

namespace {

class MinimapIcons : public HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        for (int32_t k = 0; k < kMapItemCount; ++k) {
            MapItemStyle& s = MapConfig.items[k];
            s.colour = 0xFF000000u | static_cast<uint32_t>(k + 1);
            s.size = 1.0f;
            s.extentAcross = s.extentAlong = 10.0f;
            s.scaleNear = s.scaleFar = 1.0f;
        }
        model_.boundsMin = {-3.0f, 0.0f, -7.0f};
        model_.boundsMax = {3.0f, 2.0f, 7.0f};
        while (slot_ < kMaxModels && gModels[slot_]) ++slot_;
        ASSERT_LT(slot_, kMaxModels);
        gModels[slot_] = &model_;
        map_ = new HUDElement_Map2();
        map_->rect[0] = 526, map_->rect[1] = 4, map_->rect[2] = 796, map_->rect[3] = 226;
        map_->zoomNear = map_->zoomFar = 1000.0f;
        ASSERT_TRUE(gCameraRecords[0].hud.Insert(map_, nullptr));
        ASSERT_NE(map_->surface, nullptr);
        for (int32_t i = 0; i < 2; ++i) {
            AutoStruct& c = gCars[i];
            c.active = 1;
            c.bodyModel = slot_;
            c.body.orientation = Mat3Identity();
            c.body.massCopy = 1200.0f;
            c.body.worldPosition = {static_cast<float>(i) * 100.0f, 0.0f, 0.0f};
        }
    }
    void TearDown() override {
        if (lineSet_) {
            gRaceTrack = keptTrack_;
            gTrackIsLoop = keptLoop_;
        }
        gModels[slot_] = nullptr;
        for (Haenger& t : gTrailers) t.inUse = 0;
        for (int32_t i = 0; i < 2; ++i) gCars[i].trailerIndex = -1;
        MapConfig = DefaultMapConfig();
        HudFixture::TearDown();
    }
    // How many quads of each item style the frame drew.
    std::map<int32_t, int> Frame() {
        map_->alpha = 1.0f;
        map_->zoom = 1000.0f;
        BeginCapture();
        map_->Draw2D();
        std::map<int32_t, int> styles;
        for (const Quad& q : CapturedQuads())
            if ((q.colour & 0xFFFFFF00u) == 0xFF000000u && (q.colour & 0xFFu) != 0) ++styles[static_cast<int32_t>(q.colour & 0xFFu) - 1];
        return styles;
    }
    // The race track line: n points from `start`, `spacing` apart along `along`, their side axis east;
    // the fixture puts the race's own line back.
    void SetLine(int32_t n, Vec3 start, Vec3 along, float spacing, bool loop) {
        line_.assign(static_cast<size_t>(n), TrackPoint{});
        for (int32_t i = 0; i < n; ++i) {
            line_[i].position = start + along * (spacing * static_cast<float>(i));
            line_[i].distance = spacing * static_cast<float>(i);
            line_[i].orientation = Mat3Identity();
        }
        if (!lineSet_) keptTrack_ = gRaceTrack, keptLoop_ = gTrackIsLoop;
        lineSet_ = true;
        gRaceTrack.points = line_.data();
        gRaceTrack.storedCount = n;
        gRaceTrack.count = loop ? n - 1 : n - 2;
        gRaceTrack.length = line_[gRaceTrack.count].distance;
        gTrackIsLoop = loop ? 1 : 0;
    }
    std::vector<TrackPoint> line_;
    RaceTrack keptTrack_{};
    uint8_t keptLoop_ = 0;
    bool lineSet_ = false;
    ModelRecord model_;
    int32_t slot_ = 0;
    HUDElement_Map2* map_ = nullptr;
};

TEST_F(MinimapIcons, EachCarKindHasItsStyle) {
    AutoStruct& other = gCars[1];
    struct Case {
        const char* what;
        float mass;
        bool trailer;
        uint8_t drone, launched;
        float blink;
        MapItem style;  // the opponent's style, or kMapItemCount for none
    } cases[] = {
        {"a car", 1200.0f, false, 0, 0, 0.0f, kItemOpponentCar},
        {"a big car", 3000.0f, false, 0, 0, 0.0f, kItemOpponentBigCar},
        {"towing a heavy trailer", 1200.0f, true, 0, 0, 0.0f, kItemOpponentTruck2},
        {"a drone still on its carrier", 1200.0f, false, 1, 0, 0.0f, kMapItemCount},
        {"a launched drone", 1200.0f, false, 1, 1, 0.0f, kItemOpponentDrone},
        {"blinking, in its dark phase", 1200.0f, false, 0, 0, 1.1f, kMapItemCount},
        {"blinking, in its bright phase", 1200.0f, false, 0, 0, 1.3f, kItemOpponentCar},
    };
    Haenger& t = gTrailers[0];
    t.body.mass = 4000.0f;
    t.body.position = {10.0f, 0.0f, 0.0f};
    t.body.rotation = Mat3Identity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        other.body.massCopy = c.mass;
        t.inUse = c.trailer ? 1 : 0;
        other.trailerIndex = c.trailer ? 0 : -1;
        other.Drone = c.drone;
        other.droneMarker = c.launched;
        other.respawnBlink = c.blink;
        std::map<int32_t, int> drawn = Frame();
        EXPECT_EQ(drawn[kItemPlayerCar], 1) << "the view's own car";
        const MapItem opponentStyles[] = {kItemOpponentCar, kItemOpponentBigCar, kItemOpponentTruck2, kItemOpponentDrone};
        for (MapItem s : opponentStyles) EXPECT_EQ(drawn[s], s == c.style ? 1 : 0) << "style " << s;
        EXPECT_EQ(drawn[kItemOpponentTrailer], c.trailer ? 1 : 0);
    }
    other.Drone = other.droneMarker = 0;
    other.respawnBlink = 0.0f;
}

TEST_F(MinimapIcons, AStyleOfSizeZeroTakesTheModelsFootprint) {
    MapConfig.items[kItemPlayerCar].size = 0.0f;
    gCars[1].active = 0;
    BeginCapture();
    map_->alpha = 1.0f;
    map_->zoom = 1000.0f;
    map_->Draw2D();
    const Quad* car = nullptr;
    std::vector<Quad> quads = CapturedQuads();
    for (const Quad& q : quads)
        if (q.colour == MapConfig.items[kItemPlayerCar].colour) car = &q;
    ASSERT_NE(car, nullptr);
    // The picture's pixels: the car heads up the map, 6 across and 14 along at the map's scale.
    const float across = std::hypot(car->x[3] - car->x[0], car->y[3] - car->y[0]);
    const float along = std::hypot(car->x[1] - car->x[0], car->y[1] - car->y[0]);
    EXPECT_NEAR(along / across, 14.0f / 6.0f, 1e-3f);
}

TEST_F(MinimapIcons, AWagonShowsWhileAnAxleRunsOnADrawnRoad) {
    gCars[1].active = 0;
    RoadSegment segments[2] = {};
    segments[0].segClass = -1;  // not drawn on the map
    segments[1].segClass = 2;
    RoadLink links[2] = {};
    links[0].segment = 0;
    links[1].segment = 1;
    gRoadNet.segments = segments;
    gRoadNet.segmentCount = 2;
    gRoadNet.links = links;
    gRoadNet.linkCount = 2;
    auto rail = std::make_unique<Rail>();
    rail->links[0] = 0;
    rail->links[1] = 1;
    rail->linkCount = 2;
    TrainBody& wagon = gTrains[0];
    wagon.active = 1;
    wagon.rail = rail.get();
    wagon.rotation = Mat3Identity();
    wagon.position = {1.0f, 0.0f, 1.0f};
    gNumTrains = 1;
    struct Case {
        float front, rear;
        bool shown;
    } cases[] = {{0.5f, 0.2f, false}, {1.2f, 0.9f, true}, {1.5f, 1.1f, true}, {7.0f, 0.3f, true}, {-3.0f, 0.1f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.front << " " << c.rear);
        wagon.frontAxle = c.front;
        wagon.rearAxle = c.rear;
        EXPECT_EQ(Frame()[kItemTrainStart], c.shown ? 1 : 0) << "beyond the last link counts as the last";
    }
    gNumTrains = 0;
    wagon.active = 0;
    wagon.rail = nullptr;
    gRoadNet.segments = nullptr;
    gRoadNet.segmentCount = 0;
    gRoadNet.links = nullptr;
    gRoadNet.linkCount = 0;
}

}  // namespace

// The track line on the minimap: cross-sections on the even points from the car's point rounded down,
// the point's side vector end taking the column's u1 in both walks, and the pattern's v 0 at the start
// point, growing forwards and falling backwards by (u1 - u0) / width a unit of the line's distance.
TEST_F(MinimapIcons, TheTrackLinesPatternRunsForwardsFromAnEvenPoint) {
    // A straight open line north, a point every 10 units, its side axis east.
    SetLine(61, {0.0f, 0.0f, -300.0f}, {0.0f, 0.0f, 1.0f}, 10.0f, false);
    constexpr float kU0 = 0.3125f, kU1 = 0.4375f;
    MapConfig.lines[0] = MapLineStyle{kU0, kU1, 20.0f};
    MapConfig.roadDrawBehind = MapConfig.roadDrawDist = 60.0f;
    MapConfig.roadFadeIn = MapConfig.roadFadeOut = 30.0f;
    gCameraRecords[0].followedCar = 0;
    gCars[0].body.worldPosition = {0.0f, 0.0f, 10.0f};
    gCars[0].trackPosition.pointIndex = 31;  // at z 10; the line starts at point 30, z 0
    Frame();
    ASSERT_NE(gOverlay.vertexBuffer, nullptr);
    const auto* v = reinterpret_cast<const OverlayVertex*>(gOverlay.vertexBuffer->data());
    struct Section {
        float xLeft, xRight, y, v;
    };
    std::vector<Section> sections;
    for (uint32_t i = 0; i + 1 < gOverlay.vertexEnd; ++i)
        if ((v[i].colour & 0xFFFFFFu) == 0xFFFFFFu && v[i].u == kU0 && v[i + 1].u == kU1) {
            EXPECT_EQ(v[i].v, v[i + 1].v);
            sections.push_back({v[i].x, v[i + 1].x, v[i].y, v[i].v});
            ++i;
        }
    ASSERT_GE(sections.size(), 6u) << "both walks drew the line";
    bool start = false, ahead = false, behind = false;
    for (const Section& s : sections) {
        EXPECT_GT(s.xRight, s.xLeft) << "the side vector's end (east, right of the car) takes u1";
        start = start || std::fabs(s.v) < 1e-6f;
        ahead = ahead || std::fabs(s.v - 0.125f) < 1e-5f;  // point 32, 20 units on
        behind = behind || std::fabs(s.v + 0.125f) < 1e-5f;
    }
    EXPECT_TRUE(start && ahead && behind) << "v 0 at point 30 and +-0.125 two points either side";
    // Further north (up the map, smaller y) the pattern's v is larger.
    for (const Section& a : sections)
        for (const Section& b : sections)
            if (a.y < b.y - 1e-3f) EXPECT_GT(a.v, b.v);
}

// The track line ahead stays opaque up to the first point at or beyond the opaque length, and from
// there fades step by step over the fade length (every second point, 20 units apart here).
TEST_F(MinimapIcons, TheTrackLineFadesFromTheLastOpaquePoint) {
    SetLine(61, {0.0f, 0.0f, -300.0f}, {0.0f, 0.0f, 1.0f}, 10.0f, false);
    constexpr float kU0 = 0.3125f, kU1 = 0.4375f;  // v grows by 0.125 every 20 units ahead
    MapConfig.lines[0] = MapLineStyle{kU0, kU1, 20.0f};
    gCameraRecords[0].followedCar = 0;
    gCars[0].body.worldPosition = {0.0f, 0.0f, 0.0f};
    gCars[0].trackPosition.pointIndex = 30;
    const struct {
        float opaque, fade;
        int alpha[5];  // at 20, 40, 60, 80 and 100 units ahead; -1 not drawn (the walk ends at 0)
    } rows[] = {
        {60.0f, 30.0f, {255, 255, 255, 85, 0}},
        {50.0f, 30.0f, {255, 255, 255, 85, 0}},  // 60 is the first point beyond 50: still opaque
        {0.0f, 60.0f, {170, 85, 0, -1, -1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.opaque);
        MapConfig.roadDrawDist = row.opaque;
        MapConfig.roadFadeOut = row.fade;
        MapConfig.roadDrawBehind = 0.0f;
        MapConfig.roadFadeIn = 0.0f;
        Frame();
        ASSERT_NE(gOverlay.vertexBuffer, nullptr);
        const auto* v = reinterpret_cast<const OverlayVertex*>(gOverlay.vertexBuffer->data());
        std::map<int, int> alphaAt;  // by steps of 20 units ahead
        for (uint32_t i = 0; i + 1 < gOverlay.vertexEnd; ++i)
            if (v[i].u == kU0 && v[i + 1].u == kU1 && v[i].v > 0.0f)
                alphaAt[static_cast<int>(std::lround(v[i].v / 0.125f))] = static_cast<int>(v[i].colour >> 24);
        for (int k = 0; k < 5; ++k) {
            const auto found = alphaAt.find(k + 1);
            if (row.alpha[k] < 0) {
                EXPECT_EQ(found, alphaAt.end()) << (k + 1) * 20 << " units ahead";
            } else {
                ASSERT_NE(found, alphaAt.end()) << (k + 1) * 20 << " units ahead";
                EXPECT_NEAR(found->second, row.alpha[k], 1) << (k + 1) * 20 << " units ahead";
            }
        }
    }
}

// Icon sizes against a plain opponent icon, by area: with the near and far zooms alike the far scale
// holds, and the start and finish mark always takes its extents (it has no model to measure).
TEST_F(MinimapIcons, IconSizesFollowTheZoomFractionAndTheStartMarksExtents) {
    // Every icon at one place (the map's picture need not scale alike everywhere): both cars and the
    // loop's first point.
    gCars[0].body.worldPosition = gCars[1].body.worldPosition;
    // Icons large enough on the picture that its pixel grid does not tell in their sizes.
    for (int32_t item : {kItemPlayerCar, kItemOpponentCar, kItemStartFinish})
        MapConfig.items[item].extentAcross = MapConfig.items[item].extentAlong = 300.0f;
    SetLine(5, gCars[1].body.worldPosition, {1.0f, 0.0f, 0.0f}, 50.0f, true);
    gCameraRecords[0].followedCar = 0;
    const struct {
        const char* name;
        int32_t item;
        float size, scaleNear, scaleFar;
        float area;  // against the opponent's icon (the picture's pixels need not be square)
    } rows[] = {
        {"equal zooms take the far scale", kItemPlayerCar, 1.0f, 1.0f, 2.0f, 4.0f},
        {"start mark of size 0", kItemStartFinish, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    const auto area = [](const Quad& q) {
        float twice = 0.0f;
        for (int k = 0; k < 4; ++k) twice += q.x[k] * q.y[(k + 1) % 4] - q.x[(k + 1) % 4] * q.y[k];
        return std::fabs(twice) * 0.5f;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MapItemStyle& s = MapConfig.items[row.item];
        s.size = row.size;
        s.scaleNear = row.scaleNear;
        s.scaleFar = row.scaleFar;
        Frame();
        const Quad *icon = nullptr, *reference = nullptr;
        const std::vector<Quad> quads = CapturedQuads();
        for (const Quad& q : quads) {
            if (q.colour == s.colour) icon = &q;
            if (q.colour == MapConfig.items[kItemOpponentCar].colour) reference = &q;
        }
        ASSERT_NE(icon, nullptr);
        ASSERT_NE(reference, nullptr);
        EXPECT_NEAR(area(*icon) / area(*reference), row.area, 1e-3f);
        s.size = 1.0f;
        s.scaleNear = s.scaleFar = 1.0f;
    }
}
