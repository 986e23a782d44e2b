// The SDL back-end without hardware: SDL's virtual joysticks plugged in, moved, pressed and pulled
// out during a poll loop, and keyboard and mouse events pushed into SDL's queue.
#include <SDL.h>

#include "InputFixture.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/input/SdlInput.h"
#include "Platform/win/WindowSdl.h"
#include "shell/WinMain.h"

using namespace inputtest;
using namespace Platform;

namespace {

// Scancodes name a key's place on the keyboard, not the letter a layout prints there, so
// SDL_SCANCODE_Y must give 0x15 on any layout. A scancode without a code of its own, such as F24,
// gives 0.
TEST(KeyCodes, ScancodesTranslateByKeyPosition) {
    struct Case {
        SDL_Scancode scancode;
        uint8_t code;
    } cases[] = {{SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_A, 0x1E},     {SDL_SCANCODE_Z, 0x2C},
                 {SDL_SCANCODE_Y, 0x15},      {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_F1, 0x3B},
                 {SDL_SCANCODE_LEFT, 0xCB},   {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_UP, 0xC8},
                 {SDL_SCANCODE_DOWN, 0xD0},   {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_RCTRL, 0x9D},
                 {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_F12, 0x58},
                 {SDL_SCANCODE_UNKNOWN, 0},   {SDL_SCANCODE_F24, 0}};
    for (const Case& c : cases) EXPECT_EQ(SdlScancodeToKeyCode(c.scancode), c.code) << c.scancode;
    // Both ends of the range: a negative scancode and the first one past SDL's last must give 0,
    // not read outside a table.
    EXPECT_EQ(SdlScancodeToKeyCode(-5), 0);
    EXPECT_EQ(SdlScancodeToKeyCode(SDL_NUM_SCANCODES), 0);
    // Every code a key produces leads back to a key with that code.
    int codes = 0;
    // Starts at 1 because 0 means no key in both directions; a code that belongs to no key is
    // skipped below.
    for (int code = 1; code < 256; ++code) {
        const int sc = KeyCodeToSdlScancode(static_cast<uint8_t>(code));
        if (sc == 0) continue;
        ++codes;
        EXPECT_EQ(SdlScancodeToKeyCode(sc), code) << code;
    }
    // Keeps the loop from passing on nothing: if the reverse lookup gave 0 for every code, no
    // comparison above would run.
    EXPECT_GT(codes, 120);
}

TEST(DeviceGuids, ProductFromUsbIdsAndStableInstances) {
    uint8_t sdlGuid[16] = {3, 0, 0, 0, 0x5E, 0x04, 0, 0, 0x8E, 0x02, 0, 0, 0x14, 1, 0, 0};
    // With USB ids the first group is the product above the vendor, 0x028E << 16 | 0x045E =
    // 028E045E, and the rest is a fixed tail.
    EXPECT_EQ(GuidString(MakeProductGuid(0x045E, 0x028E, sdlGuid)), "{028E045E-0000-0000-0000-504944564944}");
    const DeviceGuid hashed = MakeProductGuid(0, 0, sdlGuid);
    EXPECT_EQ(hashed, MakeProductGuid(0, 0, sdlGuid));
    // Offset 25 is where the last group starts. Without USB ids the GUID comes from SDL's bytes
    // and must not end in the tail that marks one built from ids.
    EXPECT_NE(GuidString(hashed).substr(25), "504944564944}");
    EXPECT_EQ(MakeInstanceGuid(sdlGuid, 0), MakeInstanceGuid(sdlGuid, 0));
    // The number tells apart devices whose SDL GUIDs are equal; below, one changed byte of the SDL
    // GUID is enough to change the result as well.
    EXPECT_FALSE(MakeInstanceGuid(sdlGuid, 0) == MakeInstanceGuid(sdlGuid, 1));
    sdlGuid[15] = 1;
    EXPECT_FALSE(MakeInstanceGuid(sdlGuid, 0) == MakeInstanceGuid(sdlGuid, 1));
    EXPECT_FALSE(KeyboardGuid() == MouseGuid());
}

// Runs the input system against SDL joysticks that the test itself plugs in. The fixture keeps its
// own open handle to each, beside whatever the input system opens, so a test can go on scripting a
// device while the game polls it.
class SdlDevices : public InputTest {
protected:
    // SDL's subsystems come up here and not in Start, because most tests attach their devices
    // before they start the input system.
    void SetUp() override {
        InputTest::SetUp();
        VirtualInput::Use(false);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    // The order matters: the input system lets go of its devices first, then the fixture's handles
    // are closed while SDL is still up, since they would dangle once the subsystem had quit.
    void TearDown() override {
        ReleaseInput();
        // Holds devices a test has already detached too; SDL keeps a joystick object alive until
        // its last handle is closed.
        for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        // SDL's queue is shared by the whole process, so events a test pushed and nobody took
        // would otherwise be there for the next one.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        InputTest::TearDown();
    }
    // Plugs a virtual joystick in; returns SDL's handle of it for scripting.
    SDL_Joystick* Attach(SDL_JoystickType type, int axes, int buttons, int hats, uint16_t vendor = 0,
                         uint16_t product = 0, const char* name = "Test Wheel") {
        SDL_VirtualJoystickDesc desc;
        // Zeroing leaves the callbacks null and the masks empty, so the device has just the
        // counts, ids and name set below.
        std::memset(&desc, 0, sizeof desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = name;
        // This is a device index, which shifts as devices come and go, so it is turned into a
        // handle at once. The checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        // The fixture owns the handle and closes it in TearDown; callers must not close it.
        handles_.push_back(j);
        return j;
    }
    // Detaching takes a device index, but only the instance id stays with a device while others
    // come and go, so the index is looked up when needed. Gives -1 once the device is gone.
    static int IndexOf(SDL_Joystick* j) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
        }
        return -1;
    }
    std::vector<SDL_Joystick*> handles_;
};

TEST_F(SdlDevices, WheelIsReadMovedPressedAndLostDuringThePollLoop) {
    SDL_Joystick* wheel = Attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, 1);
    Start();
    ASSERT_NE(gInputDevices[0].device, nullptr);
    EXPECT_EQ(gInputDevices[0].kind, 0);
    const InputDevice& d = gInputDevices[1];
    ASSERT_NE(d.device, nullptr);
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.instance.devType, MakeDevType(kDevTypeDriving, kDrivingDualPedals));
    EXPECT_STREQ(d.instance.instanceName, "Test Wheel");
    EXPECT_EQ(d.useMode, 2);
    // Buttons start at bit 0, axes at bit 16 and hats at bit 24: 0xFF | 0x70000 | 0x1000000 =
    // 0x010700FF.
    EXPECT_EQ(d.presentMask, 0xFFu | (0x7u << 16) | (1u << 24));  // 8 buttons, 3 axes, a hat
    EXPECT_EQ(d.mapping[3].Typ, kMapAxis);
    EXPECT_EQ(d.mapping[3].Index, 2);
    EXPECT_STREQ(d.mapping[3].Label, "Z Axis");

    SelectController(1);
    // Device n reports in slot n + 1, so device 1 is slot 2 and the keyboard, device 0, is slot 1.
    // Slot 0 mirrors the controller selected above.
    ControllerSlot& slot = gControllerSlots[2];
    // Without a dead zone the steering is the plain ratio, 16384 / 32767, or about 0.5.
    gInputDevices[1].deadZone = 0;
    SDL_JoystickSetVirtualAxis(wheel, 0, 16384);
    // Pedal axes run backwards: -32768 is fully pressed and reads 1.0, 32767 is let go and reads
    // 0.0.
    SDL_JoystickSetVirtualAxis(wheel, 1, -32768);  // throttle pedal fully down
    SDL_JoystickSetVirtualAxis(wheel, 2, 32767);   // brake pedal up
    SDL_JoystickSetVirtualButton(wheel, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(wheel, 0, SDL_HAT_RIGHTUP);
    PollInput(false);
    EXPECT_EQ(slot.present, 1);
    EXPECT_EQ(slot.analogWheel, 1);
    EXPECT_NEAR(slot.steering, 0.5f, 1e-3f);  // a wheel's axes pass unsmoothed
    EXPECT_NEAR(slot.throttle, 1.0f, 1e-3f);
    EXPECT_NEAR(slot.brake, 0.0f, 1e-3f);
    EXPECT_TRUE(slot.actionBits & kActGearUp);
    EXPECT_TRUE(slot.actionBits & kActAnyButton);
    EXPECT_EQ(slot.navBits, kNavUp | kNavRight);
    // The diagonal hat sets two navigation bits but no menu direction; only the button shows here.
    // The plain left below does give kGuiLeft.
    EXPECT_EQ(gGuiButtonMasks[2], kGuiConfirm);
    EXPECT_EQ(gControllerSlots[0].actionBits, slot.actionBits);

    SDL_JoystickSetVirtualButton(wheel, 0, SDL_RELEASED);
    SDL_JoystickSetVirtualHat(wheel, 0, SDL_HAT_LEFT);
    PollInput(false);
    EXPECT_FALSE(slot.actionBits & kActGearUp);
    // A release counts as a change too: the bit is gone from actionBits but set in actionChanges
    // for this poll.
    EXPECT_TRUE(slot.actionChanges & kActGearUp);
    EXPECT_EQ(gGuiButtonMasks[2], kGuiLeft);

    ASSERT_EQ(SDL_JoystickDetachVirtual(IndexOf(wheel)), 0);
    PollInput(false);
    EXPECT_EQ(slot.present, 0);
    // A lost device must leave no action behind, or a control held at that moment would stay held.
    EXPECT_EQ(slot.actionBits, 0u);
    EXPECT_EQ(gControllerSlots[0].present, 0);  // what the race frame reports as a lost controller
    // Polling on with the device gone must neither fail nor bring the slot back.
    PollInput(false);
    EXPECT_EQ(slot.present, 0);
}

TEST_F(SdlDevices, ReturningDeviceIsFoundAgainByItsInstanceGuid) {
    SDL_Joystick* wheel = Attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, 1, 0, 0, "Comeback Wheel");
    Start();
    // A copy, not a reference: the entry may be written again when the device returns, and a
    // reference would then be compared with itself.
    const DeviceGuid instance = gInputDevices[1].instance.instanceGuid;
    ASSERT_EQ(SDL_JoystickDetachVirtual(IndexOf(wheel)), 0);
    PollInput(false);
    EXPECT_EQ(gControllerSlots[2].present, 0);
    // SDL gives the returning device a new instance id, so only the GUID, built from the same
    // description, can match it to its old entry.
    SDL_Joystick* again = Attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, 1, 0, 0, "Comeback Wheel");
    // Pressed before the poll, so a single poll has to find the device, take it back and read it.
    SDL_JoystickSetVirtualButton(again, 1, SDL_PRESSED);
    PollInput(false);
    EXPECT_EQ(gControllerSlots[2].present, 1);
    EXPECT_TRUE(gControllerSlots[2].actionBits & kActGearDown);
    EXPECT_EQ(gInputDevices[1].instance.instanceGuid, instance);
}

TEST_F(SdlDevices, IdenticalDevicesGetDistinctGuidsThatSurviveARestart) {
    Attach(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 4, 1, 0, 0, "Twin Stick");
    Attach(SDL_JOYSTICK_TYPE_ARCADE_STICK, 2, 4, 1, 0, 0, "Twin Stick");
    Start();
    const DeviceGuid a = gInputDevices[1].instance.instanceGuid;
    const DeviceGuid b = gInputDevices[2].instance.instanceGuid;
    // The twins share one description, so only their order of discovery can separate them; the
    // product GUID stays the same for both.
    EXPECT_FALSE(a == b);
    EXPECT_EQ(gInputDevices[1].instance.productGuid, gInputDevices[2].instance.productGuid);
    EXPECT_EQ(gInputDevices[1].instance.devType & 0xFF, kDevTypeJoystick);
    // The sticks stay plugged in across the restart, so the GUIDs must come out equal again, or
    // settings saved under them would go to the wrong stick.
    ReleaseInput();
    Start();
    EXPECT_EQ(gInputDevices[1].instance.instanceGuid, a);
    EXPECT_EQ(gInputDevices[2].instance.instanceGuid, b);
}

TEST_F(SdlDevices, KnownPadGetsItsProductDefaultsWithTriggersAsCombinedPedals) {
    // Given as many axes and buttons as SDL's controller enums have, so those enum values serve as
    // raw indices below.
    SDL_Joystick* pad = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0,
                               0x045E, 0x028E, "Test Pad");
    Start();
    const InputDevice& d = gInputDevices[1];
    ASSERT_NE(d.device, nullptr);
    EXPECT_EQ(GuidString(d.instance.productGuid), "{028E045E-0000-0000-0000-504944564944}");
    EXPECT_EQ(d.instance.devType & 0xFF, kDevTypeGamepad);
    EXPECT_EQ(d.useMode, 1);
    // Both pedals read the same axis, index 2, each from its own side of the centre.
    EXPECT_EQ(d.mapping[2].Index, 2);
    EXPECT_EQ(d.mapping[3].Index, 2);
    SelectController(1);
    ControllerSlot& slot = gControllerSlots[2];
    // These are raw joystick axes, where a trigger at rest is -32768, not the 0 a game controller
    // axis reports.
    auto setTriggers = [&](int16_t left, int16_t right) {
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, left);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, right);
        PollInput(false);
    };
    setTriggers(-32768, -32768);  // both let go: no pedal at all
    EXPECT_NEAR(slot.throttle, 0.0f, 1e-3f);
    EXPECT_NEAR(slot.brake, 0.0f, 1e-3f);
    setTriggers(-32768, 32767);  // right trigger accelerates
    EXPECT_NEAR(slot.throttle, 1.0f, 1e-3f);
    EXPECT_NEAR(slot.brake, 0.0f, 1e-3f);
    setTriggers(32767, -32768);  // left trigger brakes
    EXPECT_NEAR(slot.throttle, 0.0f, 1e-3f);
    EXPECT_NEAR(slot.brake, 1.0f, 1e-3f);
    // The pad was attached without a hat, so its D-pad arrives as buttons and must still steer the
    // menu.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_PRESSED);
    PollInput(false);
    EXPECT_TRUE(slot.actionBits & kActGearDown);  // button 1
    EXPECT_EQ(gGuiButtonMasks[2], kGuiBack | kGuiDown);
}

TEST_F(SdlDevices, PushedKeyboardAndMouseEventsReachThePoll) {
    Start();
    // Returns nothing, which ASSERT_EQ needs; a failed push therefore ends only this helper, not
    // the test.
    auto key = [](SDL_Scancode sc, bool down) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    key(SDL_SCANCODE_RIGHT, true);
    key(SDL_SCANCODE_Z, true);
    PollInput(false);
    EXPECT_EQ(gKeyStates[kKeyRight], kHeld);
    // A key does not jump to full lock: the steering ramps up, and one poll brings it to 8 / 60,
    // about 0.133.
    EXPECT_NEAR(gControllerSlots[1].steering, 8.0f / 60.0f, 1e-4f);
    EXPECT_TRUE(gControllerSlots[1].actionBits & kActGearDown);  // key code 0x2C
    EXPECT_EQ(gGuiButtonMasks[1], kGuiRight | kGuiY);
    key(SDL_SCANCODE_Z, false);
    PollInput(false);
    EXPECT_FALSE(gControllerSlots[1].actionBits & kActGearDown);
    // No new event came for this key, so its state has to carry over from the poll before.
    EXPECT_EQ(gKeyStates[kKeyRight], kHeld);
    // A tap pressed and let go between two reads (a slow frame) is seen held by the next read, once.
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);
    PollInput(false);
    EXPECT_EQ(gKeyStates[kKeyEscape], kHeld);
    EXPECT_TRUE(gGuiButtonMasks[1] & kGuiBack);
    PollInput(false);
    EXPECT_EQ(gKeyStates[kKeyEscape], 0);
    EXPECT_FALSE(gGuiButtonMasks[1] & kGuiBack);

    SDL_Event m;
    std::memset(&m, 0, sizeof m);
    m.type = SDL_MOUSEMOTION;
    m.motion.xrel = 7;
    m.motion.yrel = -2;
    // Motion adds up between polls: two events of 7 and -2 read as 14 and -4.
    SDL_PushEvent(&m);
    SDL_PushEvent(&m);
    // The event is a union, so the motion fields must be cleared before it becomes a wheel event.
    std::memset(&m, 0, sizeof m);
    m.type = SDL_MOUSEWHEEL;
    m.wheel.y = -1;
    SDL_PushEvent(&m);
    std::memset(&m, 0, sizeof m);
    m.type = SDL_MOUSEBUTTONDOWN;
    // The button's state field stays 0, so the press is known by the event type alone.
    m.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&m);
    PollInput(false);
    EXPECT_EQ(gMouseLook.x, 14.0f);
    EXPECT_EQ(gMouseLook.y, -4.0f);
    EXPECT_EQ(gMouseLook.wheel, -120.0f);
    EXPECT_EQ(gMouseLook.buttons, 2u);
    // Motion belongs to one poll and starts again at 0, while the button stays down until its
    // release arrives.
    PollInput(false);
    EXPECT_EQ(gMouseLook.x, 0.0f);
    EXPECT_EQ(gMouseLook.buttons, 2u);
    // The window's message pump still gets the events: the input layer only watched them.
    EXPECT_GT(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 0);
}

TEST_F(SdlDevices, PollPumpsTheWindowWhoseProcedureRecordsTheKey) {
    WindowClass windowClass;
    windowClass.name = kWindowClassName;
    windowClass.procedure = MainWndProc;
    ASSERT_TRUE(RegisterWindowClass(windowClass));
    WindowHandle window = CreateAppWindow(kWindowClassName, kWindowTitle, 0, 0, 320, 200, 0);
    ASSERT_NE(window, nullptr);
    Start();
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    // Ties the event to this window, so the pump can hand it to the window's procedure.
    e.key.windowID = SDL_GetWindowID(GetSdlWindow(window));
    e.key.keysym.scancode = SDL_SCANCODE_LEFT;
    // Both key fields are filled as in a real event: the device works from the scancode, while the
    // window's side may use the symbol.
    e.key.keysym.sym = SDLK_LEFT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    PollInput(false);
    EXPECT_EQ(gPollKey.keyEvent, 1);
    EXPECT_EQ(gPollKey.lastKey, kVkLeft);
    EXPECT_EQ(gKeyStates[kKeyLeft], kHeld);  // the device saw the same key
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 0);  // the pump took it
    PollInput(false);
    EXPECT_EQ(gPollKey.keyEvent, 0);  // cleared at the start of every poll
    // The key stays held though its event has left the queue, since no release has been seen.
    EXPECT_EQ(gKeyStates[kKeyLeft], kHeld);
    DestroyAppWindow(window);
}

}  // namespace
