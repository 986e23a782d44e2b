// The shipped "CtrlDefaults.ini" written by mirvalo-mkdata is what the loader falls back to.
#include <cstdlib>

#include "InputFixture.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/input/SdlInput.h"

using namespace inputtest;
using namespace Platform;

namespace {

// The demo content is written into the program folder before input starts, while the data folder
// holds no saved mappings, so the keyboard and a pad matched by its product GUID take theirs from
// the shipped file. The pad is then selected and its controls moved, and the result is read from
// slot 0, which follows the active controller.
class DemoDefaults : public InputTest {};

TEST_F(DemoDefaults, KeyboardAndAnyPadOfTheProductTakeTheShippedMapping) {
    ASSERT_TRUE(testsupport::WriteDemoContent(program_.path()));
    ASSERT_TRUE(testsupport::FileExists(program_.file("CtrlDefaults.ini")));

    VirtualJoystickDesc pad = Pad(5);
    const uint8_t noSdlGuid[16] = {};
    pad.instance.productGuid = MakeProductGuid(0x045E, 0x028E, noSdlGuid);
    const int handle = VirtualInput::AddJoystick(pad);
    Start();

    EXPECT_TRUE(LoadControlMappings(0));
    EXPECT_EQ(gInputDevices[0].mapping[10].Index, kKeyZ);
    EXPECT_EQ(gInputDevices[0].mapping[29].Index, kKeyF1);
    EXPECT_STREQ(gInputDevices[0].mapping[3].Label, "Key D0");

    ASSERT_TRUE(LoadControlMappings(1));
    const InputDevice& d = gInputDevices[1];
    EXPECT_EQ(d.deadZone, 15);
    EXPECT_EQ(d.useMode, 1);
    EXPECT_EQ(d.mapping[9].Index, 5);
    EXPECT_EQ(d.mapping[2].Typ, kMapAxis);
    EXPECT_EQ(d.mapping[2].Index, 2);

    // Driving with it: right shoulder shifts up, the trigger axis pulled down accelerates.
    SelectController(1);
    VirtualInput::SetButton(handle, 5, true);
    VirtualInput::SetAxis(handle, 2, -1.0f);
    PollInput(false);
    EXPECT_TRUE(gControllerSlots[0].actionBits & kActGearUp);
    // The 15 % dead zone takes nothing off full travel: (1.0 - 0.15) / 0.85 = 1.
    EXPECT_NEAR(gControllerSlots[0].throttle, 1.0f, 1e-3f);
    EXPECT_EQ(gControllerSlots[0].brake, 0.0f);
}

}  // namespace
