// The input poll on scripted devices: analog values, action and navigation bits, menu buttons,
// controller selection, lost devices, default mappings and force feedback.
#include <cmath>

#include "InputFixture.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/input/SdlInput.h"

using namespace inputtest;
using namespace Platform;

namespace {

// The first two tests check the conversion of raw axis and hat values without any device. The
// Polling tests set scripted keys, buttons and axes, run PollInput and read the result from
// gControllerSlots, where slot 0 follows the active controller and device record k fills slot k +
// 1. Mappings are written straight into the records, so the next poll uses them without a save.
// Many expected values depend on the number of polls, as ramps, change bits and force averages
// build on the previous poll at a fixed 1/60 s.
TEST(InputValues, RawAxisRangeMapsToMinusOneToOne) {
    struct Case {
        int32_t raw;
        // The value is raw / 32768 - 1, so 16384 gives -0.5. The range is not symmetric: the
        // highest raw value, 65535, gives about 0.99997 and not 1.
        float value;
    } cases[] = {{0, -1.0f}, {16384, -0.5f}, {32768, 0.0f}, {49152, 0.5f}, {65535, 65535.0f / 32768.0f - 1.0f}};
    for (const Case& c : cases) {
        JoyState s;
        for (int axis = 0; axis < kJoyAxes; ++axis) {
            JoyAxis(s, axis) = c.raw;
            EXPECT_FLOAT_EQ(ReadInputValue(s, axis), c.value) << c.raw << " axis " << axis;
        }
    }
    JoyState s;
    // Indices on either side of the eight axes read as 0 rather than reaching past the state.
    EXPECT_EQ(ReadInputValue(s, 8), 0.0f);
    EXPECT_EQ(ReadInputValue(s, -1), 0.0f);
}

TEST(InputValues, HatDirectionsInclusiveForActionsStrictForMenus) {
    struct Case {
        uint32_t pov;
        const char* held;    // directions of the inclusive test, in the order up right down left
        const char* strict;
    } cases[] = {
        {0, "u", "u"},           {4500, "ur", ""},          {4501, "r", "r"},    {9000, "r", "r"},
        {13500, "rd", ""},       {18000, "d", "d"},         {22500, "dl", ""},   {27000, "l", "l"},
        {31500, "ul", ""},       {35999, "u", "u"},         {kPovCentred, "", ""}, {0x0000FFFF, "", ""},
    };
    for (const Case& c : cases) {
        std::string held, strict;
        for (int dir = 0; dir < 4; ++dir) {
            // At 4500, halfway between up and right, the inclusive test holds both directions and
            // the strict one none. One step on, at 4501, both agree on right.
            if (HatDirectionHeld(c.pov, dir)) held += "urdl"[dir];
            if (HatDirectionStrict(c.pov, dir)) strict += "urdl"[dir];
        }
        EXPECT_EQ(held, c.held) << c.pov;
        EXPECT_EQ(strict, c.strict) << c.pov;
    }
}

class Polling : public InputTest {
protected:
    void StartWithPad(VirtualJoystickDesc desc = Pad(1)) {
        pad_ = VirtualInput::AddJoystick(desc);
        Start();
        // pad_ addresses the device in the virtual layer, k_ its record in gInputDevices; the two
        // numbers need not match.
        k_ = FindRecord(desc.instance.instanceGuid);
        ASSERT_EQ(k_, 1);
    }
    // The pad's axes pass straight through: no smoothing, no dead zone.
    void Direct() {
        // Needs k_, so it may only be called after StartWithPad.
        gUseModes[k_] = 1;
        gInputDevices[k_].deadZone = 0;
    }
    void Map(int action, int16_t typ, int16_t index, int16_t sign = 0, int16_t device = kMapOwnDevice) {
        ActionMapping& m = gInputDevices[k_].mapping[action];
        m.Typ = typ;
        m.Device = device;
        m.Index = index;
        m.Sign = sign;
    }
    // Slot 0 belongs to the active controller, so record k has slot k + 1: the keyboard slot 1,
    // the pad in record 1 slot 2.
    ControllerSlot& Slot() { return gControllerSlots[k_ + 1]; }
    int pad_ = -1;
    int k_ = -1;
};

TEST_F(Polling, SteeringFromOneSharedAxisOrTwoSeparateAxes) {
    StartWithPad();
    Direct();
    struct Case {
        bool shared;
        float a0, a1, steering;
    } cases[] = {
        {true, -1.0f, 0.0f, -1.0f}, {true, 1.0f, 0.0f, 1.0f}, {true, 0.5f, 0.0f, 0.5f},
        {false, 0.3f, 0.4f, 0.7f},  {false, -0.5f, 0.25f, -0.25f},
    };
    for (const Case& c : cases) {
        Map(0, kMapAxis, 0);
        // On one shared axis the value is the steering itself. On two axes the values add up: 0.3
        // + 0.4 = 0.7 and -0.5 + 0.25 = -0.25.
        Map(1, kMapAxis, c.shared ? 0 : 1);
        VirtualInput::SetAxis(pad_, 0, c.a0);
        VirtualInput::SetAxis(pad_, 1, c.a1);
        Poll();
        EXPECT_NEAR(Slot().steering, c.steering, 1e-4f) << c.shared << " " << c.a0 << " " << c.a1;
    }
}

TEST_F(Polling, CombinedPedalsGiveThrottleOrBrakeNeverBoth) {
    StartWithPad();
    Direct();
    Map(2, kMapAxis, 2);
    Map(3, kMapAxis, 2);
    struct Case {
        // The negative half of the axis is throttle and the positive half brake, so -0.4 gives
        // throttle 0.4 and no brake.
        float axis, throttle, brake;
    } cases[] = {{-1.0f, 1.0f, 0.0f}, {-0.4f, 0.4f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.6f, 0.0f, 0.6f}, {1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        VirtualInput::SetAxis(pad_, 2, c.axis);
        Poll();
        EXPECT_NEAR(Slot().throttle, c.throttle, 1e-4f) << c.axis;
        EXPECT_NEAR(Slot().brake, c.brake, 1e-4f) << c.axis;
    }
}

TEST_F(Polling, SeparatePedalAxesRunFromOneAtMinusOneToZeroAtPlusOne) {
    StartWithPad();
    Direct();
    Map(2, kMapAxis, 1);
    Map(3, kMapAxis, 2);
    // A pedal on its own axis gives (1 - value) / 2: -1 is fully pressed, +1 released, and an axis
    // in its centre counts as half pressed.
    VirtualInput::SetAxis(pad_, 1, -1.0f);
    VirtualInput::SetAxis(pad_, 2, 0.0f);
    Poll();
    EXPECT_NEAR(Slot().throttle, 1.0f, 1e-4f);
    EXPECT_NEAR(Slot().brake, 0.5f, 1e-4f);
    VirtualInput::SetAxis(pad_, 1, 1.0f);
    VirtualInput::SetAxis(pad_, 2, -1.0f);
    Poll();
    EXPECT_NEAR(Slot().throttle, 0.0f, 1e-4f);
    EXPECT_NEAR(Slot().brake, 1.0f, 1e-4f);
}

TEST_F(Polling, DeadZoneRescalesTheRestOfTheAxis) {
    StartWithPad();
    Direct();
    gInputDevices[k_].deadZone = 10;
    Map(0, kMapAxis, 0);
    Map(1, kMapAxis, 0);
    struct Case {
        float axis, steering;
    } cases[] = {{0.1f, 0.0f}, {0.05f, 0.0f}, {-0.1f, 0.0f}, {0.55f, 0.5f}, {-0.55f, -0.5f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        VirtualInput::SetAxis(pad_, 0, c.axis);
        Poll();
        EXPECT_NEAR(Slot().steering, c.steering, 1e-3f) << c.axis;
    }
    // A dead zone beyond 99 % would divide by zero; it counts as 99 %.
    gInputDevices[k_].deadZone = 100;
    VirtualInput::SetAxis(pad_, 0, 1.0f);
    Poll();
    EXPECT_TRUE(std::isfinite(Slot().steering));
    // With 1 % of travel left, small differences grow a hundredfold: an axis read as 0.99997 gives
    // (0.99997 - 0.99) / 0.01, about 0.997, hence the wide tolerance.
    EXPECT_NEAR(Slot().steering, 1.0f, 0.01f);
    VirtualInput::SetAxis(pad_, 0, 0.5f);
    Poll();
    EXPECT_EQ(Slot().steering, 0.0f);
}

TEST_F(Polling, AxisOnDigitalActionHasHysteresis) {
    StartWithPad();
    Map(9, kMapAxis, 1);      // gear up on the positive side
    Map(10, kMapAxis, 1, 1);  // gear down on the negative side
    struct Step {
        float axis;
        bool up, down;
    } steps[] = {{0.45f, false, false}, {0.55f, true, false}, {0.45f, true, false}, {0.41f, true, false},
                 {0.39f, false, false}, {0.45f, false, false}, {-0.55f, false, true}, {-0.42f, false, true},
                 {-0.2f, false, false}};
    for (const Step& s : steps) {
        VirtualInput::SetAxis(pad_, 1, s.axis);
        Poll();
        EXPECT_EQ((Slot().actionBits & kActGearUp) != 0, s.up) << s.axis;
        EXPECT_EQ((Slot().actionBits & kActGearDown) != 0, s.down) << s.axis;
    }
}

TEST_F(Polling, KeyboardSteeringRampsAtEightPerSecond) {
    Start();
    VirtualInput::SetKey(kKeyRight, true);
    Poll(6);  // 0.1 s at 60 frames per second
    // Six polls add 6 * 8 / 60 = 0.8. Two more would make 1.07, which is limited to 1.
    EXPECT_NEAR(gControllerSlots[1].steering, 0.8f, 1e-4f);
    Poll(2);
    EXPECT_FLOAT_EQ(gControllerSlots[1].steering, 1.0f);
    VirtualInput::SetKey(kKeyRight, false);
    VirtualInput::SetKey(kKeyLeft, true);
    Poll(3);  // steering glides through zero instead of dropping to it
    // From 1.0 it comes back by 3 * 8 / 60 = 0.4, leaving 0.6 on the old side.
    EXPECT_NEAR(gControllerSlots[1].steering, 0.6f, 1e-4f);
}

TEST_F(Polling, PedalsAndLookDropToZeroBeforeReversing) {
    Start();
    ActionMapping* m = gInputDevices[0].mapping;
    // Action 4 has no key in the default keyboard mapping, so the look pair is bound here.
    m[4] = ActionMapping{kMapKey, kMapKeyboard, kKeyQ, 0, {}};
    m[5] = ActionMapping{kMapKey, kMapKeyboard, kKeyE, 0, {}};
    VirtualInput::SetKey(kKeyE, true);
    Poll(3);
    EXPECT_NEAR(gControllerSlots[1].look, 0.4f, 1e-4f);
    VirtualInput::SetKey(kKeyE, false);
    VirtualInput::SetKey(kKeyQ, true);
    Poll();
    // The 0.4 reached so far is dropped at once and one step of 8 / 60 goes the other way. Gliding
    // like the steering would still give about 0.27.
    EXPECT_NEAR(gControllerSlots[1].look, -8.0f / 60.0f, 1e-4f);
}

TEST_F(Polling, MapViewKeepsNavigationKeysFromOpeningTheMenu) {
    Start();
    // The up key now stands for the menu action and for navigation at once; gMapViewMode decides
    // whether the menu bit is set.
    gInputDevices[0].mapping[6] = ActionMapping{kMapKey, kMapKeyboard, kKeyUp, 0, {}};
    VirtualInput::SetKey(kKeyUp, true);
    Poll();
    EXPECT_TRUE(gControllerSlots[1].actionBits & kActMenu);
    gMapViewMode = 1;
    Poll();
    EXPECT_FALSE(gControllerSlots[1].actionBits & kActMenu);
    EXPECT_TRUE(gControllerSlots[1].navBits & kNavUp);
    // Escape opens the menu whatever the mode.
    VirtualInput::SetKey(kKeyEscape, true);
    Poll();
    EXPECT_TRUE(gControllerSlots[1].actionBits & kActMenu);
}

TEST_F(Polling, FixedBitsAndChanges) {
    StartWithPad();
    VirtualInput::SetKey(kKeyV, true);
    VirtualInput::SetButton(pad_, 9, true);
    Poll();
    EXPECT_TRUE(gControllerSlots[1].actionBits & kActFixedV);
    EXPECT_TRUE(Slot().actionBits & kActFixedV);  // keyboard keys count for every slot
    EXPECT_TRUE(Slot().actionBits & kActAnyButton);
    EXPECT_FALSE(gControllerSlots[1].actionBits & kActAnyButton);
    // A change bit lasts for one poll and marks both press and release: it is set here, clear
    // after the next poll, and set again when the button comes up.
    EXPECT_TRUE(Slot().actionChanges & kActAnyButton);
    Poll();
    EXPECT_FALSE(Slot().actionChanges & kActAnyButton);
    VirtualInput::SetButton(pad_, 9, false);
    Poll();
    EXPECT_FALSE(Slot().actionBits & kActAnyButton);
    EXPECT_TRUE(Slot().actionChanges & kActAnyButton);
    // Buttons beyond the first sixteen are no "any button".
    VirtualInput::SetButton(pad_, 20, true);
    Poll();
    EXPECT_FALSE(Slot().actionBits & kActAnyButton);
}

TEST_F(Polling, DefaultKeyboardBindingsSetTheirBits) {
    Start();
    struct Case {
        uint8_t key;
        uint32_t bit;
    } cases[] = {{kKeyP, kActMenu},  {kKeySpace, kActHandbrake}, {kKeyC, kActNextCamera}, {kKeyA, kActGearUp},
                 {kKeyZ, kActGearDown}, {kKeyR, kActResetCar}, {kKeyB, kActLookBack},   {kKeyLShift, kActBoost},
                 {kKeyH, kActHorn},  {kKeyL, kActLightFlash},    {kKeyW, kActHazard},     {kKeyQ, kActLeftIndicator},
                 {kKeyE, kActRightIndicator}, {kKeyM, kActSiren}, {kKeyK, kActRewind},     {kKeyF, kActDrone},
                 {kKeyF1, kActNextCamera}};
    for (const Case& c : cases) {
        // All keys go up first, because the whole of actionBits is compared and a key left from
        // the previous case would add its bit.
        VirtualInput::ReleaseAllKeys();
        VirtualInput::SetKey(c.key, true);
        Poll();
        EXPECT_EQ(gControllerSlots[1].actionBits, c.bit) << int(c.key);
    }
}

TEST_F(Polling, MenuButtonMasksFromKeyboardAndHat) {
    StartWithPad();
    uint32_t held[kGuiButtonSlots] = {};
    // The poll writes the masks of held buttons here as well, by slot; TearDown clears the pointer
    // before the next test.
    gGuiHeldMaskTarget = held;
    struct Case {
        uint8_t key;
        uint32_t mask;
    } keys[] = {{kKeySpace, 0x3},  {kKeyReturn, 0x2}, {kKeyEscape, 0x4}, {kKeyBack, 0x4},   {kKeyLeft, 0x8},
                {kKeyRight, 0x10}, {kKeyUp, 0x20},    {kKeyDown, 0x40},  {kKeyX, 0x80},     {kKeyZ, 0x100},
                {kKeyY, 0x100},    {kKeyHome, 0x200}, {kKeyEnd, 0x400},  {kKeyDelete, 0x800}};
    for (const Case& c : keys) {
        VirtualInput::ReleaseAllKeys();
        VirtualInput::SetKey(c.key, true);
        Poll();
        EXPECT_EQ(gGuiButtonMasks[1], c.mask) << int(c.key);
        EXPECT_EQ(held[1], c.mask) << int(c.key);
    }
    VirtualInput::ReleaseAllKeys();
    VirtualInput::SetPov(pad_, 0, 4500);
    Poll();
    // On a diagonal the menu mask gets no direction, as it uses the strict hat test, while navBits
    // takes both neighbours.
    EXPECT_EQ(gGuiButtonMasks[2], 0u);
    EXPECT_EQ(Slot().navBits, kNavUp | kNavRight);
    VirtualInput::SetPov(pad_, 0, 9000);
    VirtualInput::SetButton(pad_, 0, true);
    VirtualInput::SetButton(pad_, 1, true);
    Poll();
    EXPECT_EQ(gGuiButtonMasks[2], kGuiRight | kGuiConfirm | kGuiBack);
    EXPECT_EQ(held[2], gGuiButtonMasks[2]);
    EXPECT_EQ(Slot().navBits, kNavRight);
}

TEST_F(Polling, SelectControllerFallsBackToTheKeyboard) {
    Start();
    for (int index : {1, 2, 3}) {
        SelectController(index);
        // Records 1 to 3 hold no device, so the choice goes to the keyboard in record 0.
        EXPECT_EQ(gActiveController, 0) << index;
    }
    gActiveController = gPreferredController = -1;
    // An index past the last record changes nothing, not even to the keyboard: the -1 set above
    // stays.
    SelectController(4);
    EXPECT_EQ(gActiveController, -1);
}

// A game that found no keyboard and no pad gives the player nothing that could go away: the default
// slot is not present, but not lost either, so a race does not stop for a lost-controller notice.
TEST_F(Polling, NoDeviceAtAllIsNoLostController) {
    VirtualInput::Reset();
    Start();
    SelectController(0);
    // Selecting marks slot 0 present at once; it is the next poll that finds no device behind it
    // and clears the flag.
    EXPECT_EQ(gControllerSlots[0].present, 1);
    Poll();
    EXPECT_EQ(gActiveController, -1);
    EXPECT_EQ(gControllerSlots[0].present, 0);
    EXPECT_FALSE(ControllerSlotLost(0));
    // With the keyboard there, slot 0 is present and nothing is lost either.
    VirtualInput::AddSystemDevices();
    Start();
    SelectController(0);
    Poll();
    EXPECT_EQ(gControllerSlots[0].present, 1);
    EXPECT_FALSE(ControllerSlotLost(0));
}

TEST_F(Polling, SlotZeroFollowsTheActiveController) {
    StartWithPad();
    SelectController(1);
    VirtualInput::SetButton(pad_, 3, true);  // gear down on a pad
    Poll();
    EXPECT_TRUE(gControllerSlots[0].actionBits & kActGearDown);
    EXPECT_EQ(gControllerSlots[0].present, 1);
    ReleaseInput();
    // -1 means no controller is chosen. Button 3 is still held on the pad, but slot 0 has no
    // device to follow and stays empty.
    gActiveController = gPreferredController = -1;
    InitInput();
    Poll(3);
    EXPECT_EQ(gControllerSlots[0].actionBits, 0u);
    EXPECT_EQ(gControllerSlots[0].present, 0);
}

TEST_F(Polling, UnpluggedControllerIsNotPresentUntilItReturns) {
    StartWithPad();
    SelectController(1);
    Poll();
    EXPECT_EQ(Slot().present, 1);
    // Held through the whole unplugging, so the test can see the slot lose the button and get it
    // back on return without a new press.
    VirtualInput::SetButton(pad_, 9, true);
    Poll();
    VirtualInput::SetPlugged(pad_, false);
    Poll();
    EXPECT_EQ(Slot().present, 0);
    EXPECT_EQ(Slot().actionBits, 0u);
    EXPECT_EQ(gControllerSlots[0].present, 0);
    EXPECT_TRUE(ControllerSlotLost(0));  // the race reports it
    // Loss is reported by slot: 0 as the active controller, 2 as the slot of the pad itself.
    EXPECT_TRUE(ControllerSlotLost(2));
    const int32_t tries = VirtualInput::AcquireCount(pad_);
    Poll();
    EXPECT_GT(VirtualInput::AcquireCount(pad_), tries);  // acquisition is renewed on every failed read
    VirtualInput::SetPlugged(pad_, true);
    Poll();
    EXPECT_EQ(Slot().present, 1);
    EXPECT_TRUE(Slot().actionBits & kActAnyButton);
    // A read failure other than a lost device also leaves the slot without state.
    VirtualInput::SetReadFailure(pad_, true);
    Poll();
    EXPECT_EQ(Slot().present, 0);
}

TEST_F(Polling, DefaultMappingByDeviceType) {
    struct Case {
        uint32_t devType;
        uint32_t axisMask;
        // The product number is in the upper 16 bits and the vendor number in the lower 16; the
        // loop below splits them for MakeProductGuid.
        uint32_t product;  // data1 of a product GUID of the PIDVID form, 0 for another
        int32_t useMode;
        // In Typ:Index, 1:2 is axis 2, 0:3 is button 3 and -1:0 is unmapped.
        const char* expect;  // actions 0, 1, 2, 3, 9, 10 as Typ:Index
    } cases[] = {
        {MakeDevType(kDevTypeGamepad, 2), 0x3F, 0, 0, "1:0 1:0 0:0 0:1 0:2 0:3"},
        {MakeDevType(kDevTypeJoystick, 2), 0x3F, 0, 1, "1:0 1:0 0:0 0:1 0:2 0:3"},
        {MakeDevType(kDevTypeFirstPerson, 1), 0x3F, 0, 1, "1:0 1:0 0:0 0:1 0:2 0:3"},
        {MakeDevType(kDevTypeDriving, kDrivingHandheld), 0x3F, 0, 1, "1:0 1:0 0:0 0:1 0:2 0:3"},
        {MakeDevType(kDevTypeFlight, 2), 0x3F, 0, 1, "1:0 1:0 1:1 1:1 0:0 0:1"},
        {MakeDevType(kDevTypeDriving, kDrivingCombinedPedals), 0x3F, 0, 2, "1:0 1:0 1:1 1:1 0:0 0:1"},
        {MakeDevType(kDevTypeDriving, kDrivingThreePedals), 0x3F, 0, 2, "1:0 1:0 1:1 1:2 0:0 0:1"},
        // Pedal axes count only the axes the wheel has: X, Z and Z rotation here.
        {MakeDevType(kDevTypeDriving, kDrivingDualPedals), 0x25, 0, 2, "1:0 1:0 1:2 1:5 0:0 0:1"},
        // Not enough axes: the separate brake stays unmapped.
        {MakeDevType(kDevTypeDriving, kDrivingDualPedals), 0x3, 0, 2, "1:0 1:0 1:1 -1:0 0:0 0:1"},
        {MakeDevType(kDevTypeDriving, 7), 0x3F, 0, 0, "-1:0 -1:0 -1:0 -1:0 -1:0 -1:0"},
        {MakeDevType(kDevTypeGamepad, 2), 0x3F, 0x028E045E, 1, "1:0 1:0 1:2 1:2 0:0 0:1"},
        {MakeDevType(kDevTypeGamepad, 2), 0x3F, 0x02A1045E, 1, "1:0 1:0 1:2 1:2 0:0 0:1"},
    };
    for (const Case& c : cases) {
        // CreateDefaultMapping works on the record alone, so a local one with kind, type, product
        // and axes filled in is enough, and input is never started.
        InputDevice d;
        d.kind = 1;
        d.instance.devType = c.devType;
        if (c.product != 0) {
            const uint8_t noSdlGuid[16] = {};
            d.instance.productGuid = MakeProductGuid(c.product & 0xFFFF, c.product >> 16, noSdlGuid);
        }
        // The axis bits sit in the upper half of presentMask.
        d.presentMask = c.axisMask << 16;
        CreateDefaultMapping(d);
        std::string got;
        for (int a : {0, 1, 2, 3, 9, 10}) {
            if (!got.empty()) got += ' ';
            got += std::to_string(d.mapping[a].Typ) + ":" + std::to_string(d.mapping[a].Index);
        }
        EXPECT_EQ(got, c.expect) << std::hex << c.devType;
        EXPECT_EQ(d.useMode, c.useMode) << std::hex << c.devType;
        // The unknown driving subtype 7 leaves the listed actions unmapped, so it is kept out of
        // the check of the keyboard keys.
        if (c.devType != MakeDevType(kDevTypeDriving, 7)) {
            // The keyboard's bindings for the other actions come along, as keys of the keyboard.
            EXPECT_EQ(d.mapping[7].Typ, kMapKey);
            EXPECT_EQ(d.mapping[7].Device, kMapKeyboard);
            EXPECT_EQ(d.mapping[7].Index, kKeySpace);
        }
        EXPECT_EQ(d.deadZone, 10);
        EXPECT_EQ(d.autoReturn, 1);
    }
}

class ForceFeedback : public Polling {
protected:
    void StartWithWheel(bool constantWorks = true) {
        VirtualJoystickDesc desc = Pad(3, MakeDevType(kDevTypeDriving, kDrivingCombinedPedals));
        desc.forceFeedback = true;
        // When false, the wheel still reports force feedback but refuses to create the force
        // effect.
        desc.canCreateConstantForce = constantWorks;
        StartWithPad(desc);
    }
    InputDevice& Dev() { return gInputDevices[k_]; }
    // A reference into the virtual layer, so each use shows the counts as they are at that time.
    const VirtualEffectLog& Log() { return VirtualInput::Effects(pad_); }
};

TEST_F(ForceFeedback, EffectsAreCreatedStartedAndFedEveryPoll) {
    StartWithWheel();
    EXPECT_EQ(Dev().hasFF, 1);
    EXPECT_EQ(Dev().useFF, 1);
    // Nothing was polled here by the test itself; the two polls in Start already created the
    // effects.
    EXPECT_EQ(Dev().effectsCreated, 1);
    EXPECT_EQ(Log().autoCenter, 0);
    EXPECT_EQ(Log().constantCreated, 1);
    EXPECT_EQ(Log().sineCreated, 1);
    EXPECT_TRUE(Log().constantPlaying);
    EXPECT_FALSE(Log().sinePlaying);
    EXPECT_EQ(Log().sinePeriod, 100000u);
    EXPECT_EQ(Slot().effectsCreated, 1);

    Dev().steerForce = 0.5f;
    Poll();
    // Half of 0 + 0.5 is 0.25, which on a scale of 10000 gives 2500. The second poll averages 0.5
    // with 0.5 and sends 5000.
    EXPECT_EQ(Log().constantMagnitude, 2500);  // the mean of this and the previous poll
    Poll();
    EXPECT_EQ(Log().constantMagnitude, 5000);
    Dev().steerForce = 3.0f;  // clamped
    Poll();
    // A second poll is needed before the mean contains nothing but the clamped 1.0.
    Poll();
    EXPECT_EQ(Log().constantMagnitude, 10000);

    // Rumble waits one poll when the force was sent, and that poll skips the force.
    Dev().rumble = 0.5f;
    Dev().steerForce = -1.0f;
    Poll();
    EXPECT_EQ(Log().sineMagnitude, 0);
    EXPECT_EQ(Dev().deferRumble, 1);
    // This zero was really sent: the previous 1.0 and the new -1.0 average to 0. Since the force
    // went out, the rumble is put off.
    EXPECT_EQ(Log().constantMagnitude, 0);
    const int32_t updates = Log().constantUpdates;
    Poll();
    // The unchanged update count shows that this poll sent only the rumble, 0.5 * 10000 = 5000.
    EXPECT_EQ(Log().constantUpdates, updates);
    EXPECT_EQ(Log().sineMagnitude, 5000);
    EXPECT_TRUE(Log().sinePlaying);
    Dev().rumble = 0.0f;
    Poll();
    // Zero rumble stops the sine effect instead of letting it run at magnitude 0.
    EXPECT_FALSE(Log().sinePlaying);
    EXPECT_EQ(Log().sineStops, 1);

    // Switching force feedback off releases the effects and gives the wheel its centring back.
    Dev().useFF = 0;
    Poll();
    EXPECT_EQ(Dev().effectsCreated, 0);
    EXPECT_EQ(Log().autoCenter, 1);
    EXPECT_EQ(Log().liveEffects, 0);
}

TEST_F(ForceFeedback, EffectsAreMadeAgainWhenAnUnpluggedWheelReturns) {
    StartWithWheel();
    VirtualInput::SetPlugged(pad_, false);
    Poll(3);
    EXPECT_EQ(Dev().useFF, 1);  // not given up while the wheel is away
    EXPECT_EQ(Log().constantCreated, 1);
    VirtualInput::SetPlugged(pad_, true);
    Poll(2);
    // The count covers both creations, the one at the start and the one after the return; the two
    // live effects are the new force and rumble pair, so the old pair is gone.
    EXPECT_EQ(Log().constantCreated, 2);
    EXPECT_EQ(Log().liveEffects, 2);
    EXPECT_TRUE(Log().constantPlaying);
    Dev().steerForce = 0.4f;
    Poll();
    // The average begins again from 0 after the return: (0 + 0.4) / 2 gives 2000.
    EXPECT_EQ(Log().constantMagnitude, 2000);
    EXPECT_EQ(Dev().useFF, 1);
}

TEST_F(ForceFeedback, DeviceThatRefusesTheForceEffectTurnsForceFeedbackOff) {
    StartWithWheel(false);
    EXPECT_EQ(Dev().useFF, 0);
    Poll();
    EXPECT_EQ(Dev().effectsCreated, 0);
    EXPECT_EQ(Log().autoCenter, 1);
    // The rumble effect does not stay behind alone when the force effect is refused, and the wheel
    // keeps its own centring.
    EXPECT_EQ(Log().liveEffects, 0);
}

TEST_F(ForceFeedback, ReleaseInputLeavesNoEffects) {
    StartWithWheel();
    EXPECT_EQ(Log().liveEffects, 2);
    ReleaseInput();
    EXPECT_EQ(Log().liveEffects, 0);
    EXPECT_EQ(gActiveController, -1);
    EXPECT_EQ(gPreferredController, -1);
}

TEST_F(Polling, MouseMovementAndButtons) {
    Start();
    VirtualInput::MoveMouse(5, -3, 120);
    VirtualInput::SetMouseButton(1, true);
    Poll();
    EXPECT_EQ(gMouseLook.x, 5.0f);
    EXPECT_EQ(gMouseLook.y, -3.0f);
    EXPECT_EQ(gMouseLook.wheel, 120.0f);
    // One bit per button, counted from 0: button 1 gives 2.
    EXPECT_EQ(gMouseLook.buttons, 2u);
    Poll();
    // Movement is relative and used up by each poll; with no new movement the next one reads 0.
    EXPECT_EQ(gMouseLook.x, 0.0f);
}

TEST_F(Polling, PollKeyClearedEachPollAndFilledByThePump) {
    Start();
    gPollKey.keyEvent = 1;
    gPollKey.lastKey = 0x41;
    gInputMessagePump = [] {
        gPollKey.keyReleased = 1;
    };
    Poll();
    // The values set before the poll are gone while the one set by the pump remains, so the poll
    // clears gPollKey first and runs the pump after that.
    EXPECT_EQ(gPollKey.keyEvent, 0);
    EXPECT_EQ(gPollKey.lastKey, 0);
    EXPECT_EQ(gPollKey.keyReleased, 1);
}

TEST_F(Polling, MoreThanFourDevicesAreIgnored) {
    for (uint32_t i = 1; i <= 5; ++i) VirtualInput::AddJoystick(Pad(i));
    Start();
    int records = 0;
    for (const InputDevice& d : gInputDevices) records += d.device != nullptr;
    // The keyboard takes record 0, which leaves three records for the five pads; pads 4 and 5 find
    // no room.
    EXPECT_EQ(records, 4);
    EXPECT_EQ(gInputDevices[0].kind, 0);
    EXPECT_EQ(FindRecord(Pad(4).instance.instanceGuid), -1);
}

}  // namespace
