// The cars' blob shadows: where the patch lies under a car standing on its wheels, and which cars
// cast none.
#include <gtest/gtest.h>

#include <cmath>

#include "cars/AutoStruct.h"
#include "scene/CarShadows.h"
#include "world/ModelStore.h"

namespace {

// Checks CarBlobShadowQuad on a car built by hand. SetUp lends the fixture's own model record to
// the global model table and stands a level car on four wheels at (100, 50, 200). The tests ask
// for the quad as it is, or after changing the orientation, the wheel contacts or the body model.
// TearDown puts the table entry back.
class CarShadowTest : public ::testing::Test {
protected:
    static constexpr int32_t kSlot = kMaxModels - 1;
    void SetUp() override {
        body.boundsMin = {-9, 2, -22};
        body.boundsMax = {9, 13, 22};
        saved = gModels[kSlot];
        // The table now points into this fixture, so the saved pointer has to return before the
        // record is destroyed.
        gModels[kSlot] = &body;
        car->bodyModel = kSlot;
        car->sharedShadow = 1;
        CarPhysic& p = car->body;
        p.orientation = Mat3Identity();
        p.worldPosition = {100, 50, 200};
        p.frontTyreRadius = p.rearTyreRadius = 3.5f;
        p.RigidBody::wheelCount = 4;
        // Wheel centres (metres) 2 units below the car's origin, so the ground lies 5.5 units below it.
        const float x[4] = {-8, 8, -8, 8}, z[4] = {15, 15, -15, -15};
        for (int i = 0; i < 4; ++i) {
            // World units times 0.1 give metres: wheel 0 at (92, 48, 215) is stored as (9.2, 4.8,
            // 21.5).
            p.wheels[i].worldPosition = Vec3{100 + x[i], 48, 200 + z[i]} * 0.1f;
            p.wheels[i].groundContact = 1;
            p.wheels[i].detached = 0;
        }
    }
    void TearDown() override { gModels[kSlot] = saved; }

    ModelRecord body;
    ModelRecord* saved = nullptr;
    AutoStruct record;
    AutoStruct* car = &record;
};

TEST_F(CarShadowTest, ThePatchCoversTheBodyOnTheGroundUnderTheWheels) {
    CarShadowQuad q;
    ASSERT_TRUE(CarBlobShadowQuad(*car, q));
    EXPECT_FLOAT_EQ(q.left, -9.0f);
    EXPECT_FLOAT_EQ(q.right, 9.0f);
    EXPECT_FLOAT_EQ(q.rear, -22.0f);
    EXPECT_FLOAT_EQ(q.front, 22.0f);
    // The wheel centres at 48 less the tyre radius 3.5 put the ground at 44.5, so the corners are
    // expected at 45.5.
    for (const Vec3& c : q.corners) EXPECT_NEAR(c.y, 50.0f - 5.5f + 1.0f, 1e-3f) << "one unit over the ground";
    EXPECT_NEAR(q.centre.x, 100.0f, 1e-3f);
    EXPECT_NEAR(q.centre.z, 200.0f, 1e-3f);
    EXPECT_NEAR(q.corners[3].x - q.corners[0].x, 18.0f, 1e-3f);
    EXPECT_NEAR(q.corners[3].z - q.corners[0].z, 44.0f, 1e-3f);
}

TEST_F(CarShadowTest, ATurnedCarTurnsItsPatch) {
    // A quarter turn about the vertical: the car's forward axis points along world x.
    Mat3& m = car->body.orientation;
    m = Mat3Identity();
    // Row 0 now takes its x from the car's z, so the 44 units between rear and front show up in
    // world x.
    m(0, 0) = 0, m(0, 2) = 1, m(2, 0) = -1, m(2, 2) = 0;
    CarShadowQuad q;
    ASSERT_TRUE(CarBlobShadowQuad(*car, q));
    EXPECT_NEAR(q.corners[2].x - q.corners[0].x, 44.0f, 1e-3f) << "front and rear lie along x";
    EXPECT_NEAR(q.corners[2].z - q.corners[0].z, 0.0f, 1e-3f);
}

TEST_F(CarShadowTest, NoPatchInTheAirOrWithoutABody) {
    CarShadowQuad q;
    for (BodyWheel& w : car->body.wheels) w.groundContact = 0;
    EXPECT_FALSE(CarBlobShadowQuad(*car, q)) << "no wheel on the ground";
    car->body.wheels[2].groundContact = 1;
    EXPECT_TRUE(CarBlobShadowQuad(*car, q)) << "one wheel is enough";
    // Wheel 2 still touches the ground here, so the missing body model alone must refuse the
    // patch.
    car->bodyModel = -1;
    EXPECT_FALSE(CarBlobShadowQuad(*car, q));
}

}  // namespace
