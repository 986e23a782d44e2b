// Which model a traffic car is drawn with by distance: the medium and low models stand in only for an
// intact car, since only the full model shows dents, burns and lost parts.
#include <gtest/gtest.h>

#include "ai/AiStep.h"
#include "ai/TrafficFiles.h"
#include "world/ModelStore.h"

namespace {

// The fixture enters three default model records in the global gModels, so the ids resolve without
// loading a model. The test then builds a fresh type and car for each row and checks both the
// damage answer and the model picked.
constexpr int32_t kFull = 4001, kMed = 4002, kLow = 4003;

class TrafficDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // The ids must stay consecutive, as the id less kFull is the index: 4003 gives record 2.
        for (int32_t m : {kFull, kMed, kLow}) gModels[m] = &records_[m - kFull];
    }
    void TearDown() override {
        // gModels outlives the fixture, so its pointers into records_ must go first.
        for (int32_t m : {kFull, kMed, kLow}) gModels[m] = nullptr;
    }
    ModelRecord records_[3];
};

TEST_F(TrafficDrawing, OnlyAnIntactCarTurnsIntoItsCoarserModelsFarAway) {
    enum Damage { kIntact, kDented, kPartLost, kDestroyed };
    const struct {
        const char* name;
        Damage damage;
        float distance;  // script units
        bool medium, low;  // the type has these levels
        // A burnt out car skips the medium model: full at 1400, low at 1600, and still full there
        // without a low one.
        int32_t model;
    } cases[] = {
        {"intact, near", kIntact, 200.0f, true, true, kFull},
        {"intact, middle distance", kIntact, 300.0f, true, true, kMed},
        {"intact, far", kIntact, 1100.0f, true, true, kLow},
        {"intact, far, no low model", kIntact, 1100.0f, true, false, kMed},
        {"intact, far, neither", kIntact, 1100.0f, false, false, kFull},
        {"dented, middle distance", kDented, 300.0f, true, true, kFull},
        {"dented, far", kDented, 1400.0f, true, true, kFull},
        {"a part lost, far", kPartLost, 1400.0f, true, true, kFull},
        {"burnt out, far", kDestroyed, 1400.0f, true, true, kFull},
        {"burnt out, very far", kDestroyed, 1600.0f, true, true, kLow},
        {"burnt out, very far, no low model", kDestroyed, 1600.0f, true, false, kFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrafficVehicleType type;
        type.model = kFull;
        // -1 marks a level the type lacks.
        type.modelMed = c.medium ? kMed : -1;
        type.modelLow = c.low ? kLow : -1;
        TrafficCar car;
        // The count must cover nodes 1 and 2, which are hurt below.
        car.partStates.nodeCount = 3;
        if (c.damage == kDented) car.partStates.states[1].crashDamage = 4.0f;
        if (c.damage == kPartLost) car.partStates.states[2].state = -1;
        if (c.damage == kDestroyed) car.destroyed = 1;
        // A destroyed car with no hurt node must answer false.
        EXPECT_EQ(TrafficCarDamaged(car), c.damage == kDented || c.damage == kPartLost);
        // The distance goes in squared: 300 becomes 90000.
        EXPECT_EQ(TrafficCarModel(car, type, c.distance * c.distance), c.model);
    }
}

}  // namespace
