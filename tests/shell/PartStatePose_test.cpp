// A car's swinging parts read the node matrices of its model, posed at the car in the step itself:
// whatever else posed the shared model since (a draw elsewhere, a deformation at the origin), a loose
// bonnet swings the same to the bit. A car whose parts are all still and in place costs no pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "cars/damage/PartStates.h"
#include "core/RaceState.h"
#include "physics/RigidBody.h"
#include "script/LevelScript.h"
#include "shell/SimulationStep.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"

namespace {

class PartStatePose : public testsupport::RaceFixture {
protected:
    // Poses the whole model far from the car, as a draw of another view might leave it.
    static void Scramble(int32_t model) {
        Mat4 root = Mat4Identity();
        root(3, 0) = 5000.0f;
        root(3, 1) = -300.0f;
        root(3, 2) = 1234.0f;
        UpdateNodeMatrices(GetModel(model), root, 0, nullptr);
    }
};

TEST_F(PartStatePose, ALooseBonnetSwingsTheSameWhateverPosedTheModelBefore) {
    StartRace(1, 3, 1);
    if (HasFatalFailure()) return;
    AutoStruct& car = gCars[gPlayerCar];
    const int32_t bonnet = NodeNamed(car, "Bonnet");
    ASSERT_GE(bonnet, 1);
    ModelRecord* model = GetModel(car.bodyModel);
    ASSERT_NE(model, nullptr);

    // Still and in place: the step leaves the model's matrices as they stand.
    Scramble(car.bodyModel);
    const Mat4 before = model->nodes[bonnet].worldMatrix;
    UpdatePartStates(car.partStates, kStep, 0.0f, -5000.0f);
    EXPECT_EQ(std::memcmp(&before, &model->nodes[bonnet].worldMatrix, sizeof(Mat4)), 0) << "no pose for still parts";

    // Loose, jolted backwards: sixty steps, once with the model posed at the car before every step and
    // once with it posed elsewhere.
    car.partStates.states[bonnet].crashDamage = 1.0f;
    car.body.linearVelocity = car.body.linearVelocity - Mat3Row(car.body.rotation, 1) * 6.0f;
    const PartStateList start = car.partStates;
    float plain[60], scrambled[60];
    for (int pass = 0; pass < 2; ++pass) {
        car.partStates = start;
        for (int i = 0; i < 60; ++i) {
            if (pass == 0) {
                UpdateModelPose(car.body.inverseRotation, car.bodyModel, 1.0f, car.body.position * 10.0f,
                                car.partStates.poses, false);  // posed at the car, as the step needs it
            } else {
                Scramble(car.bodyModel);
            }
            UpdatePartStates(car.partStates, kStep, 0.0f, -5000.0f);
            (pass == 0 ? plain : scrambled)[i] = car.partStates.poses[bonnet].a;
        }
    }
    ASSERT_EQ(car.partStates.states[bonnet].state, 1) << "the bonnet came loose";
    float largest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(std::memcmp(&plain[i], &scrambled[i], sizeof(float)), 0) << "step " << i;
        largest = std::max(largest, std::fabs(plain[i]));
    }
    EXPECT_GT(largest, 0.01f) << "the bonnet swung";
}

}  // namespace
