// Where a reset puts a car down on the road network: on a straight road along +x, facing the way its
// road route runs over the stored road, or, without a route over that road, the way the car was
// driving when the place was stored.
#include <gtest/gtest.h>

#include "cars/AutoStruct.h"
#include "race/ResetPoints.h"
#include "world/roads/RoadNet.h"

namespace {

int32_t gRouteLink = -1;

TEST(ResetPlacement, TheCarFacesAlongItsRouteElseTheWayItWasDriving) {
    RoadSegment segments[2] = {};
    for (RoadSegment& s : segments) s.curve = HermiteSegment{{0, 0, 0}, {1000, 0, 0}, {1000, 0, 0}, {1000, 0, 0}};
    RoadLink links[3] = {};
    links[0].segment = 0, links[0].reversed = 0;  // along the road
    links[1].segment = 0, links[1].reversed = 1;  // against it
    links[2].segment = 1;                        // another road
    gRoadNet.segments = segments;
    gRoadNet.segmentCount = 2;
    gRoadNet.links = links;
    gRoadNet.linkCount = 3;
    const auto saved = gCarRouteFirstLink;
    gCarRouteFirstLink = [](const AutoStruct&) { return gRouteLink; };

    AutoStruct& car = gCars[0];
    car.respawnAltMode = 0;
    car.respawnRoadSegment = 0;
    car.respawnRoadParam = 0.5f;
    const struct {
        const char* name;
        float driving;  // the stored forward axis along x: +1 or -1
        int32_t routeLink;
        float facing;   // the placed forward axis along x
    } rows[] = {
        {"no route: as it was driving", -1.0f, -1, -1.0f},
        {"no route, the other way", 1.0f, -1, 1.0f},
        {"a route along the road", -1.0f, 0, 1.0f},
        {"a route against the road", 1.0f, 1, -1.0f},
        {"a route over another road: as it was driving", -1.0f, 2, -1.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Columns side, up, forward: forward along x.
        car.respawnOrientation = Mat3{{0, 0, r.driving, 0, 1, 0, -r.driving, 0, 0}};
        gRouteLink = r.routeLink;
        Vec3 position;
        Mat3 orientation;
        ComputeResetPlacement(car, position, orientation);
        EXPECT_NEAR(Mat3Column(orientation, 2).x, r.facing, 1e-5f);
        EXPECT_NEAR(position.x, 500.0f, 1e-3f) << "on the road's middle";
    }
    gCarRouteFirstLink = saved;
    gRoadNet.segments = nullptr;
    gRoadNet.segmentCount = 0;
    gRoadNet.links = nullptr;
    gRoadNet.linkCount = 0;
    car.respawnRoadSegment = -1;
}

// On a level without roads the car's road segment stays unknown: the pose taken at the start of the race must
// stay what a reset goes back to, not follow the car step by step.
TEST(ResetPlacement, WithoutRoadsTheFirstPoseStaysTheStoredPlace) {
    ASSERT_EQ(gRoadNet.segmentCount, 0);
    AutoStruct& car = gCars[1];
    car.active = 0;  // held: no steady place is stored yet
    car.respawnValid = 0;
    car.respawnRoadSegment = -1;
    car.respawnPoseTaken = 0;
    car.body.worldPosition = Vec3{10, 0, 20};
    UpdateCarResetPoint(&car);
    EXPECT_EQ(car.respawnPosition.x, 10.0f);
    car.body.worldPosition = Vec3{500, 3, -40};
    for (int i = 0; i < 3; ++i) UpdateCarResetPoint(&car);
    EXPECT_EQ(car.respawnRoadSegment, -1);
    EXPECT_EQ(car.respawnPosition.x, 10.0f) << "the stored place followed the car";
    EXPECT_EQ(car.respawnPosition.z, 20.0f);
}

}  // namespace
