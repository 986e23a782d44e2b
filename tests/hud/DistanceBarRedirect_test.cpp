// The distance bar measures from the car that stands for car A: the car its record redirects to
// while the redirect flag is set.
#include <gtest/gtest.h>

#include "HudFixture.h"
#include "hud/HudDistBar.h"

namespace {

class DistanceBarRedirect : public hudtest::HudFixture {
protected:
    void TearDown() override {
        for (int i : {0, 1, 3}) {
            gCars[i].redirectIndex = -1;
            gCars[i].redirectFlag = 0;
            gCars[i].body.worldPosition = {0, 0, 0};
        }
        hudtest::HudFixture::TearDown();
    }
};

TEST_F(DistanceBarRedirect, CarAIsMeasuredThroughItsRedirect) {
    gCars[0].body.worldPosition = {0, 0, 0};
    gCars[1].body.worldPosition = {30, 0, 0};
    gCars[3].body.worldPosition = {10, 0, 0};
    struct Case {
        int32_t index;
        uint8_t flag;
        int32_t expected;
        float distance;  // metres
    };
    const Case cases[] = {
        {-1, 0, 0, 3.0f},   // no redirect (file units: 30 units are 3 metres)
        {3, 0, 0, 3.0f},    // an index without the flag does not count
        {3, 1, 3, 2.0f},    // car 3 stands for car 0
        {999, 1, 0, 3.0f},  // an index outside the cars is ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        gCars[0].redirectIndex = c.index;
        gCars[0].redirectFlag = c.flag;
        EXPECT_EQ(DistanceBarCarA(0), c.expected);
        HUDElement_Dist2 bar;
        bar.carA = 0;
        bar.carB = 1;
        bar.OnInsert();
        EXPECT_NEAR(bar.current, c.distance, 1e-3f);
    }
}

}  // namespace
