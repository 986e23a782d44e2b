// Input devices and polling: the keyboard and up to three game controllers, each mapping 32 actions
// to keys, buttons, axes or hat directions; the poll that turns their raw state into action bits and
// analog values in five controller slots, fills the menu button masks and drives force feedback.
// Main thread only.
#pragma once

#include <cstdint>

#include "Platform/input/InputDevice.h"
#include "input/Input.h"  // the poll key record gPollKey

constexpr int kMaxInputDevices = 4;        // the keyboard first, then game controllers
constexpr int kActionCount = 32;
constexpr int kControllerSlots = 5;        // slot 0 the active controller's copy, 1 .. 4 devices 0 .. 3
constexpr int kMaxEnumeratedDevices = 64;
constexpr int kGuiButtonSlots = 5;
constexpr int kActionLabelSize = 32;
constexpr int kAnalogActions = 6;          // actions 0 .. 5 feed the analog values

// Typ of an ActionMapping.
constexpr int16_t kMapNone = -1;
constexpr int16_t kMapKey = 0;  // key (Device 0) or button (Device 1)
constexpr int16_t kMapAxis = 1;
constexpr int16_t kMapHat = 2;
// Device of an ActionMapping.
constexpr int16_t kMapKeyboard = 0;
constexpr int16_t kMapOwnDevice = 1;
// Hat directions.
constexpr int kHatUp = 0, kHatRight = 1, kHatDown = 2, kHatLeft = 3;

// Action bits of a controller slot.
constexpr uint32_t kActGearUp = 0x1;
constexpr uint32_t kActGearDown = 0x2;
constexpr uint32_t kActNextCamera = 0x4;
constexpr uint32_t kActLookBack = 0x8;
constexpr uint32_t kActResetCar = 0x10;
constexpr uint32_t kActHorn = 0x20;
constexpr uint32_t kActBoost = 0x40;
constexpr uint32_t kActHandbrake = 0x80;
constexpr uint32_t kActFixedV = 0x800;
constexpr uint32_t kActMenu = 0x40000;
constexpr uint32_t kActLightFlash = 0x800000;
constexpr uint32_t kActLeftIndicator = 0x1000000;
constexpr uint32_t kActRightIndicator = 0x2000000;
constexpr uint32_t kActHazard = 0x4000000;
constexpr uint32_t kActSiren = 0x8000000;
constexpr uint32_t kActDrone = 0x10000000;
constexpr uint32_t kActRewind = 0x20000000;
constexpr uint32_t kActAnyButton = 0x40000000;
// The bit each action sets (0: none; the analog actions 0 .. 5 have none).
extern const uint32_t kActionBits[kActionCount];

// Navigation bits of a controller slot.
constexpr uint32_t kNavUp = 0x1, kNavDown = 0x2, kNavLeft = 0x4, kNavRight = 0x8;
constexpr uint32_t kNavPageUp = 0x10, kNavPageDown = 0x20, kNavHome = 0x40, kNavTab = 0x100, kNavInsert = 0x200;

// Menu button bits (bit n = button n of the GUI controller).
constexpr uint32_t kGuiStart = 0x1, kGuiConfirm = 0x2, kGuiBack = 0x4, kGuiLeft = 0x8, kGuiRight = 0x10;
constexpr uint32_t kGuiUp = 0x20, kGuiDown = 0x40, kGuiX = 0x80, kGuiY = 0x100, kGuiHome = 0x200;
constexpr uint32_t kGuiEnd = 0x400, kGuiDelete = 0x800;

struct ActionMapping {
    int16_t Typ = kMapNone;
    int16_t Device = 0;
    int16_t Index = 0;
    int16_t Sign = 0;  // axis on a digital action: 0 positive, 1 negative direction
    char Label[kActionLabelSize] = {};
};

struct InputDevice {
    Platform::IInputDevice* device = nullptr;  // null: no device in this record
    Platform::DeviceInstance instance;
    Platform::DeviceCaps caps;
    int32_t kind = 0;        // 0 keyboard, 1 game controller
    int32_t useMode = 0;     // 0, 1 or 2; non-zero passes axes unsmoothed, 2 marks a wheel with pedals
    uint32_t presentMask = 0;  // bits 0-15 buttons, 16-27 axis and hat offsets 0, 4, ... 44
    int32_t numButtons = 0;
    uint8_t stateRead = 0;   // the last state read succeeded
    ActionMapping mapping[kActionCount];
    int32_t deadZone = 0;    // percent
    int32_t useFF = 0;
    int32_t autoReturn = 0;  // stored and saved only
    uint8_t hasFF = 0;
    uint8_t effectsCreated = 0;
    Platform::IForceEffect* constantEffect = nullptr;
    Platform::IForceEffect* periodicEffect = nullptr;
    uint8_t deferRumble = 0;
    float steerForce = 0.0f;  // -1 .. 1, written by the simulation step
    float prevSteerForce = 0.0f;
    float thirdValue = 0.0f;
    float rumble = 0.0f;      // 0 .. 1, written by the simulation step
    float prevRumble = 0.0f;
    ActionMapping editMapping[kActionCount];  // the controls screen's working copy
};

struct ControllerSlot {
    float steering = 0.0f;  // -1 left .. 1 right
    float throttle = 0.0f;  // 0 .. 1
    float brake = 0.0f;     // 0 .. 1
    float look = 0.0f;      // -1 .. 1
    uint32_t actionBits = 0;
    uint32_t actionChanges = 0;
    uint32_t navBits = 0;
    uint32_t navChanges = 0;
    uint8_t present = 0;
    uint8_t effectsCreated = 0;
    int32_t analogWheel = 0;
};

struct MouseLook {
    float x = 0.0f, y = 0.0f, wheel = 0.0f;  // movement since the previous poll
    uint32_t buttons = 0;                     // bits 1, 2, 4, 8
};


extern InputDevice gInputDevices[kMaxInputDevices];
extern ControllerSlot gControllerSlots[kControllerSlots];
extern int32_t gActiveController;     // device index of slot 0, -1 none
extern int32_t gPreferredController;  // restored whenever its device exists
extern InputDevice* gSlotDevices[kMaxInputDevices];
extern int32_t gUseModes[kMaxInputDevices];
extern uint8_t gKeyStates[Platform::kKeyboardStateSize];
extern Platform::JoyState gJoyStates[kMaxInputDevices];
extern Platform::IInputDevice* gMouseDevice;
extern MouseLook gMouseLook;
extern Platform::IInputSystem* gDirectInput;
extern Platform::DeviceInstance gEnumeratedDevices[kMaxEnumeratedDevices];
extern int32_t gEnumeratedCount;
extern int32_t gPollCounter;

// Held masks of the menu buttons per GUI slot: slot 1 the keyboard, slot 1 + k game controller k.
// When gGuiHeldMaskTarget is set (the GUI controller's held masks), the poll writes there as well.
extern uint32_t gGuiButtonMasks[kGuiButtonSlots];
extern uint32_t* gGuiHeldMaskTarget;

// Map-view mode of the front end: the arrow and page keys then never open the menu.
extern uint8_t gMapViewMode;
// Set while a replay plays: the keys the replay reads itself then raise no mapped action.
extern uint8_t gReplayKeysMode;

// Empties the window message queue; the poll calls it while the window procedure records keys.
// PumpWindowMessages by default; tests put a scripted player here.
using InputMessagePump = void (*)();
extern InputMessagePump gInputMessagePump;
void PumpWindowMessages();

void InitInput();
bool EnumDevicesCallback(const Platform::DeviceInstance& instance, void* context);
void ReleaseInput();
void PollInput(bool raw);
float ReadInputValue(const Platform::JoyState& state, int axis);
void SelectController(int32_t index);
// The slot's controller was there and can no longer be read. Slot 0 without an active controller (a
// game that found no keyboard and no pad) never had one: nothing has gone away.
bool ControllerSlotLost(int32_t slot);
void ScanDeviceButtons(InputDevice& device);
void CreateDefaultMapping(InputDevice& device);
void CopyDefaultLayout(const ActionMapping* table, const InputDevice& device, ActionMapping* out);

// Hat direction tests on a value in hundredths of degrees: inclusive ranges for actions and
// navigation (diagonals give two directions), exclusive ranges for menu buttons and capture.
bool HatDirectionHeld(uint32_t pov, int direction);
bool HatDirectionStrict(uint32_t pov, int direction);
