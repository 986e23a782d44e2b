/*
 * Opens the keyboard, the mouse and the game controllers, reads them once per poll and turns their
 * raw state into driving values, action bits and menu bits. InitInput must run first: it fills the
 * device records, gives them built-in mappings and lets stored mappings replace those. PollInput
 * then reads the raw state into shared arrays, and MapDevice combines it with a record's mapping
 * into that device's controller slot. Slot 0 receives a copy of the active controller's slot at
 * the end. Force feedback runs last in a poll, from values held in the device record.
 */
#include "input/InputDevices.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/input/KeyCodes.h"
#include "Platform/win/Window.h"
#include "input/ControllerMapping.h"
#include "core/GameLoop.h"
#include "core/Random.h"

using namespace Platform;

// CreateDefaultMapping copies the bytes of one type into the other, which needs equal sizes.
static_assert(sizeof(Guid) == sizeof(DeviceGuid), "device GUIDs print through FormatGuid");

// Record k here, gJoyStates[k], gUseModes[k] and gSlotDevices[k] belong to the same device, and
// its results go to gControllerSlots[k + 1]. Changing the order of one array breaks this pairing.
InputDevice gInputDevices[kMaxInputDevices];
ControllerSlot gControllerSlots[kControllerSlots];
// Index of the device whose slot is copied to slot 0, or -1 for none.
int32_t gActiveController = -1;
// Last choice made through SelectController. PollInput restores it as the active one whenever its
// device sits in a slot.
int32_t gPreferredController = -1;
// Points into gInputDevices and owns nothing. It stays empty after InitInput until the second
// poll, so no device is mapped before then.
InputDevice* gSlotDevices[kMaxInputDevices] = {};
int32_t gUseModes[kMaxInputDevices] = {};
// Indexed by key code. A failed read clears the whole array, so no key stays held while the
// keyboard cannot be read.
uint8_t gKeyStates[kKeyboardStateSize] = {};
JoyState gJoyStates[kMaxInputDevices];
IInputDevice* gMouseDevice = nullptr;
MouseLook gMouseLook;
IInputSystem* gDirectInput = nullptr;
DeviceInstance gEnumeratedDevices[kMaxEnumeratedDevices];
int32_t gEnumeratedCount = 0;
// Polls since InitInput, raw ones included, counted up to kPollCounterLimit. The value 1 at the
// start of a poll triggers the filling of the slots.
int32_t gPollCounter = 0;
// Index 1 holds the keyboard's menu word and index 1 + k that of the controller in record k, for k
// of 1 and up.
uint32_t gGuiButtonMasks[kGuiButtonSlots] = {};
uint32_t* gGuiHeldMaskTarget = nullptr;
// While nonzero, the keys in kMapViewKeys cannot raise kActMenu through a mapping.
uint8_t gMapViewMode = 0;
uint8_t gReplayKeysMode = 0;
// Called once in each poll; null skips message handling there.
InputMessagePump gInputMessagePump = PumpWindowMessages;

// Indexed by action number. Zero means the action raises no bit: 0 to 5 are the analog pairs, the
// others have no bit here. Actions 8 and 29 share kActNextCamera, so either one raises it.
const uint32_t kActionBits[kActionCount] = {
    0,           0,           0,          0,          0,         0,
    kActMenu,    kActHandbrake, kActNextCamera, kActGearUp, kActGearDown, kActResetCar,
    kActLookBack, 0,          0,          0,          kActBoost, kActHorn,
    kActLightFlash, kActHazard, kActLeftIndicator, kActRightIndicator, kActSiren, kActRewind,
    kActDrone,   0,           0,          0,          0,         kActNextCamera,
    0,           0,
};

namespace {

constexpr int kPollCounterLimit = 5;
constexpr float kDigitalThreshold = 0.5f;
constexpr float kDigitalRelease = 0.4f;  // an axis bit already set holds down to here
// At 8 per second a value goes from 0 to 1 in 0.125 seconds, and from -1 to 1 in 0.25.
constexpr float kRampPerSecond = 8.0f;
constexpr uint32_t kAnyButtonCount = 16;

// Keyboard defaults: Typ 0, Device 0, Index = key code; -1 unmapped.
constexpr int16_t kKeyboardDefaultKeys[kActionCount] = {
    kKeyLeft, kKeyRight, kKeyUp, kKeyDown, -1, -1,  kKeyP,  kKeySpace, kKeyC,  kKeyA, kKeyZ,
    kKeyR,    kKeyB,     -1,     -1,       -1, kKeyLShift, kKeyH, kKeyL, kKeyW, kKeyQ, kKeyE,
    kKeyM,    kKeyK,     kKeyF,  -1,       -1, -1,  -1,    kKeyF1,    0,     0,
};

// Keys the map view keeps from opening the menu through a mapping.
constexpr uint8_t kMapViewKeys[] = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyPrior,
                                    kKeyNext, kKeyHome, kKeyTab, kKeyInsert};
// Keys the replay reads itself (F1 to F3, F9, Enter, Backspace, Space and 1 to 6): during a replay they
// raise no action through a mapping, so F1 (by default also "next camera") only changes the camera.
constexpr uint8_t kKeyF2 = kKeyF1 + 1, kKeyF3 = kKeyF1 + 2, kKeyF9 = kKeyF1 + 8;
constexpr uint8_t kReplayKeys[] = {kKeyF1,  kKeyF2,   kKeyF3,     kKeyF9,     kKeyReturn, kKeyBack,   kKeySpace,
                                   kKey1,   kKey1 + 1, kKey1 + 2, kKey1 + 3, kKey1 + 4, kKey1 + 5};

bool KeyHeld(uint8_t code) { return (gKeyStates[code] & kHeld) != 0; }

// The low byte of devType is the device type; the range test relies on the gamepad, driving and
// flight types lying between the two limits, as they do in DirectInput.
bool IsGameControllerType(uint32_t devType) {
    const uint32_t type = devType & 0xFF;
    return type >= kDevTypeJoystick && type <= kDevTypeFirstPerson;
}

// Tests the slot pointers, not the records, so it is false for an opened device until PollInput
// has filled the slots.
bool HasDevice(int32_t index) {
    return index >= 0 && index < kMaxInputDevices && gSlotDevices[index] != nullptr &&
           gSlotDevices[index]->device != nullptr;
}

bool IsRetryable(InputResult r) { return r == InputResult::InputLost || r == InputResult::NotAcquired; }

void SetEntry(ActionMapping& m, int16_t typ, int16_t device, int16_t index) {
    m.Typ = typ;
    m.Device = device;
    m.Index = index;
    m.Sign = 0;
}

// Must run before the device itself is deleted. The pointers are set to null, so a second call
// does nothing.
void ReleaseEffects(InputDevice& d) {
    if (d.constantEffect != nullptr) {
        d.constantEffect->Unload();
        delete d.constantEffect;
        d.constantEffect = nullptr;
    }
    if (d.periodicEffect != nullptr) {
        d.periodicEffect->Unload();
        delete d.periodicEffect;
        d.periodicEffect = nullptr;
    }
}

// Reads a device's state, acquiring it again once when it was lost.
bool ReadState(IInputDevice* device, uint32_t size, void* data, bool pollAgain) {
    device->Poll();
    InputResult r = device->GetDeviceState(size, data);
    // Foreground devices lose their acquisition when the window loses focus, and the first read
    // afterwards reports it. If the device cannot be acquired again, the second read fails too and
    // the caller gets false.
    if (IsRetryable(r)) {
        device->Acquire();
        if (pollAgain) device->Poll();
        r = device->GetDeviceState(size, data);
    }
    return r == InputResult::Ok;
}

// The joystick state an entry reads from, null when it names no game controller.
const JoyState* JoyFor(const InputDevice& d, int k, const ActionMapping& m) {
    // A controller's mapping may hold keyboard entries, because its defaults start from the
    // keyboard table. Those must be read from gKeyStates, hence null for them. k has to be the
    // index of d.
    if (d.kind != 1 || m.Device == kMapKeyboard) return nullptr;
    return &gJoyStates[k];
}

// Whether a key, button or hat entry is held (inclusive hat ranges).
bool DigitalHeld(const InputDevice& d, int k, const ActionMapping& m) {
    if (m.Typ == kMapKey) {
        const JoyState* joy = JoyFor(d, k, m);
        // The range test comes before the cast to a byte; without it, an index of -1 would wrap to
        // 255 and read another key.
        if (joy == nullptr) return m.Index >= 0 && m.Index < kKeyboardStateSize && KeyHeld(static_cast<uint8_t>(m.Index));
        return m.Index >= 0 && m.Index < kJoyButtons && (joy->buttons[m.Index] & kHeld) != 0;
    }
    if (m.Typ == kMapHat) {
        const JoyState* joy = JoyFor(d, k, m);
        return joy != nullptr && HatDirectionHeld(joy->pov[0], m.Index);
    }
    return false;
}

// On false v is left unset, so callers may read it only after true. False also covers key and hat
// entries, which lets callers go on to test for a digital input.
bool AxisValue(const InputDevice& d, int k, const ActionMapping& m, float& v) {
    if (m.Typ != kMapAxis || m.Index < 0 || m.Index >= kJoyAxes) return false;
    const JoyState* joy = JoyFor(d, k, m);
    if (joy == nullptr) return false;
    v = ReadInputValue(*joy, m.Index);
    return true;
}

// Two actions on one axis mean that each takes one side of it, which PairSteering and Pedals
// handle differently from two separate axes.
bool SameAxis(const ActionMapping& a, const ActionMapping& b) {
    return a.Typ == kMapAxis && b.Typ == kMapAxis && a.Device == b.Device && a.Index == b.Index;
}

// Raw result of one analog control before smoothing. Both flags can be set, when one action of a
// pair is on an axis and the other on a key; Smooth then treats the control as digital.
struct AnalogTarget {
    float value = 0.0f;
    bool fromAxis = false;
    bool digital = false;
};

// Steering-like pair: the negative action subtracts when digital; an axis adds its value (half
// each when both actions share the axis, so the one axis covers the whole range).
void PairSteering(const InputDevice& d, int k, int neg, int pos, AnalogTarget& t) {
    const ActionMapping& a = d.mapping[neg];
    const ActionMapping& b = d.mapping[pos];
    const bool shared = SameAxis(a, b);
    for (int i : {neg, pos}) {
        const ActionMapping& m = d.mapping[i];
        float v;
        if (AxisValue(d, k, m, v)) {
            // On a shared axis this runs twice with the same v: 0.6 gives 0.3 + 0.3 = 0.6. Adding
            // it whole each time would give 1.2.
            t.value += shared ? v * 0.5f : v;
            t.fromAxis = true;
        } else if (m.Typ == kMapKey || m.Typ == kMapHat) {
            t.digital = true;
            // With both keys held the terms cancel out to 0.
            if (DigitalHeld(d, k, m)) t.value += i == neg ? -1.0f : 1.0f;
        }
    }
}

// Actions 2 and 3 are throttle and brake. Both results are 0 or above, unlike the signed value of
// a steering pair.
void Pedals(const InputDevice& d, int k, AnalogTarget& throttle, AnalogTarget& brake) {
    const ActionMapping& mt = d.mapping[2];
    const ActionMapping& mb = d.mapping[3];
    if (SameAxis(mt, mb)) {
        float v;
        if (AxisValue(d, k, mt, v)) {
            // Combined pedals: one side of the axis accelerates, the other brakes, never both.
            if (v < 0.0f) throttle.value += -v;
            else if (v > 0.0f) brake.value += v;
            throttle.fromAxis = brake.fromAxis = true;
        }
        return;
    }
    AnalogTarget* targets[2] = {&throttle, &brake};
    for (int i = 0; i < 2; ++i) {
        const ActionMapping& m = d.mapping[2 + i];
        float v;
        if (AxisValue(d, k, m, v)) {
            // A separate pedal is at +1 when released and -1 when fully pressed: v = 1 gives 0, v
            // = 0 gives 0.5 and v = -1 gives 1.
            targets[i]->value += 1.0f - (v * 0.5f + 0.5f);
            targets[i]->fromAxis = true;
        } else if (m.Typ == kMapKey || m.Typ == kMapHat) {
            targets[i]->digital = true;
            if (DigitalHeld(d, k, m)) targets[i]->value += 1.0f;
        }
    }
}

// deadZone is a percentage. The rest of the range is stretched so that the value starts from 0 at
// the edge and still reaches 1: with 10, an input of 0.05 gives 0 and 0.55 gives 0.45 / 0.9 = 0.5.
// The cap of 99 keeps the divisor above zero.
float ApplyDeadZone(float v, int32_t deadZone) {
    const float dz = static_cast<float>(std::min(deadZone, 99)) / 100.0f;
    if (dz <= 0.0f) return v;
    if (v >= 0.0f) return std::max(0.0f, (v - dz) / (1.0f - dz));
    return std::min(0.0f, (v + dz) / (1.0f - dz));
}

// Moves the stored value towards the target by at most one step per poll, so a key press builds up
// like a pedal or wheel movement. stored carries over between polls and must not be cleared by the
// caller.
void Smooth(float& stored, const AnalogTarget& t, const InputDevice& d, int32_t useMode, bool dropOnSignChange) {
    float target = t.value;
    const bool axisOnly = t.fromAxis && !t.digital;
    if (axisOnly) {
        target = ApplyDeadZone(target, d.deadZone);
        // A nonzero use mode passes a pure axis straight through after the dead zone. With mode 0
        // the axis is ramped like a key.
        if (useMode != 0) {
            stored = target;
            return;
        }
    }
    // Reversing starts from 0 instead of first ramping down the old side. Steering passes false
    // here and travels through the centre.
    if (dropOnSignChange && ((stored > 0.0f && target < 0.0f) || (stored < 0.0f && target > 0.0f))) stored = 0.0f;
    const float step = kRampPerSecond * gFrameTime;
    const float diff = target - stored;
    // Landing exactly on the target when it is within one step prevents swinging around it. At a
    // frame time of 0.02 the step is 0.16, so 0 to 1 takes seven polls.
    if (std::fabs(diff) <= step) stored = target;
    else stored += diff > 0.0f ? step : -step;
}

// Reads fixed keys instead of the mapping, so the keyboard works in menus whatever the player has
// assigned.
uint32_t KeyboardGuiWord() {
    uint32_t w = 0;
    if (KeyHeld(kKeySpace)) w |= kGuiStart | kGuiConfirm;
    if (KeyHeld(kKeyReturn)) w |= kGuiConfirm;
    if (KeyHeld(kKeyEscape) || KeyHeld(kKeyBack)) w |= kGuiBack;
    if (KeyHeld(kKeyLeft)) w |= kGuiLeft;
    if (KeyHeld(kKeyRight)) w |= kGuiRight;
    if (KeyHeld(kKeyUp)) w |= kGuiUp;
    if (KeyHeld(kKeyDown)) w |= kGuiDown;
    if (KeyHeld(kKeyX)) w |= kGuiX;
    if (KeyHeld(kKeyZ) || KeyHeld(kKeyY)) w |= kGuiY;
    if (KeyHeld(kKeyHome)) w |= kGuiHome;
    if (KeyHeld(kKeyEnd)) w |= kGuiEnd;
    if (KeyHeld(kKeyDelete)) w |= kGuiDelete;
    return w;
}

uint32_t KeyboardNavigation() {
    uint32_t n = 0;
    if (KeyHeld(kKeyUp)) n |= kNavUp;
    if (KeyHeld(kKeyDown)) n |= kNavDown;
    if (KeyHeld(kKeyLeft)) n |= kNavLeft;
    if (KeyHeld(kKeyRight)) n |= kNavRight;
    if (KeyHeld(kKeyPrior)) n |= kNavPageUp;
    if (KeyHeld(kKeyNext)) n |= kNavPageDown;
    if (KeyHeld(kKeyHome)) n |= kNavHome;
    if (KeyHeld(kKeyTab)) n |= kNavTab;
    if (KeyHeld(kKeyInsert)) n |= kNavInsert;
    return n;
}

// Entries of a controller do not match, so a button whose number equals one of these key codes is
// not held back.
template <size_t N>
bool IsKeyboardKeyOf(const ActionMapping& m, const uint8_t (&keys)[N]) {
    if (m.Typ != kMapKey || m.Device != kMapKeyboard) return false;
    for (uint8_t key : keys) {
        if (m.Index == key) return true;
    }
    return false;
}

// prevActions are the slot's action bits from the previous poll; the caller clears the slot's bits
// before the call, since this only adds to them. The analog values in the slot are kept, as Smooth
// continues from them.
void MapDevice(int k, InputDevice& d, ControllerSlot& slot, uint32_t prevActions) {
    AnalogTarget steering, throttle, brake, look;
    PairSteering(d, k, 0, 1, steering);
    Pedals(d, k, throttle, brake);
    PairSteering(d, k, 4, 5, look);

    for (int i = kAnalogActions; i < kActionCount; ++i) {
        const uint32_t bit = kActionBits[i];
        const ActionMapping& m = d.mapping[i];
        if (bit == 0 || m.Typ == kMapNone) continue;
        bool on = false;
        float v;
        if (AxisValue(d, k, m, v)) {
            if (m.Sign != 0) v = -v;
            // Two thresholds stop an axis resting near the limit from flickering: it switches on
            // above 0.5 and, once on, stays on until it falls to 0.4. At 0.45 the result therefore
            // depends on the previous poll.
            on = v > ((prevActions & bit) ? kDigitalRelease : kDigitalThreshold);
        } else {
            on = DigitalHeld(d, k, m);
        }
        // Only the mapped route is blocked. Escape is added further down and still opens the menu
        // in the map view.
        if (on && bit == kActMenu && gMapViewMode != 0 && IsKeyboardKeyOf(m, kMapViewKeys)) on = false;
        if (on && gReplayKeysMode != 0 && IsKeyboardKeyOf(m, kReplayKeys)) on = false;
        if (on) slot.actionBits |= bit;
    }

    if (d.kind == 1) {
        for (uint32_t b = 0; b < kAnyButtonCount; ++b) {
            if (gJoyStates[k].buttons[b] & kHeld) slot.actionBits |= kActAnyButton;
        }
    }

    // Added to the slot of every mapped device, so the arrow keys, Escape and V also work while a
    // controller is the active one.
    slot.navBits |= KeyboardNavigation();
    if (KeyHeld(kKeyEscape)) slot.actionBits |= kActMenu;
    if (KeyHeld(kKeyV)) slot.actionBits |= kActFixedV;

    if (k == 0 && d.kind == 0) gGuiButtonMasks[1] = KeyboardGuiWord();

    if (d.kind == 1) {
        const uint32_t pov = gJoyStates[k].pov[0];
        // The inclusive test lets a diagonal set two navigation bits, while the menu word below
        // uses the strict test, so an exact diagonal gives no direction there.
        if (HatDirectionHeld(pov, kHatUp)) slot.navBits |= kNavUp;
        if (HatDirectionHeld(pov, kHatDown)) slot.navBits |= kNavDown;
        if (HatDirectionHeld(pov, kHatLeft)) slot.navBits |= kNavLeft;
        if (HatDirectionHeld(pov, kHatRight)) slot.navBits |= kNavRight;
        uint32_t w = 0;
        if (HatDirectionStrict(pov, kHatLeft)) w |= kGuiLeft;
        if (HatDirectionStrict(pov, kHatRight)) w |= kGuiRight;
        if (HatDirectionStrict(pov, kHatUp)) w |= kGuiUp;
        if (HatDirectionStrict(pov, kHatDown)) w |= kGuiDown;
        if (gJoyStates[k].buttons[0] & kHeld) w |= kGuiConfirm;
        if (gJoyStates[k].buttons[1] & kHeld) w |= kGuiBack;
        if (k >= 1) gGuiButtonMasks[1 + k] = w;
    }

    // This is the copy taken when the slots were filled, not the current useMode of the record.
    const int32_t useMode = gUseModes[k];
    Smooth(slot.steering, steering, d, useMode, false);
    Smooth(slot.throttle, throttle, d, useMode, true);
    Smooth(slot.brake, brake, d, useMode, true);
    Smooth(slot.look, look, d, useMode, true);
}

// Called once per poll for a readable device. The first call with useFF set creates the effects,
// later calls update them, and the first call after useFF is cleared removes them.
void RunForceFeedback(InputDevice& d) {
    if (d.useFF != 0 && d.effectsCreated == 0) {
        // DirectInput accepts a change of the auto-centre property only while the device is not
        // acquired.
        d.device->Unacquire();
        d.device->SetAutoCenter(false);
        d.device->Acquire();
        EffectParams constant;
        constant.magnitude = 0;
        d.constantEffect = d.device->CreateEffect(EffectKind::ConstantForce, constant);
        // The constant force keeps playing from here on with magnitude 0 and is steered by
        // parameter changes alone; the sine effect is started when rumble is wanted.
        if (d.constantEffect != nullptr) d.constantEffect->Start();
        EffectParams sine;
        sine.period = 100000;
        sine.magnitude = 0;
        d.periodicEffect = d.device->CreateEffect(EffectKind::Sine, sine);
        // Without a constant force the device gives up force feedback. effectsCreated is still set
        // to 1 below, so the next poll takes the last branch, which restores auto-centring and
        // releases the sine effect.
        if (d.constantEffect == nullptr) d.useFF = 0;
        d.steerForce = d.prevSteerForce = d.thirdValue = d.rumble = d.prevRumble = 0.0f;
        d.deferRumble = 0;
        d.effectsCreated = 1;
    } else if (d.useFF != 0) {
        bool sentConstant = false;
        if (d.constantEffect != nullptr) {
            uint32_t status = 0;
            const InputResult r = d.constantEffect->GetStatus(status);
            if (r == InputResult::InputLost) {
                // The device was unplugged and has come back: its old effects are gone, so they are
                // made again on the next poll.
                ReleaseEffects(d);
                d.effectsCreated = 0;
                return;
            }
            // Restarts a force that has stopped although the device still holds it.
            if (r == InputResult::Ok && !(status & kEffectPlaying)) d.constantEffect->Start();
        }
        const float force = std::clamp(d.steerForce, -1.0f, 1.0f);
        d.thirdValue = std::clamp(d.thirdValue, -1.0f, 1.0f);
        // Skipped in the poll after a deferred rumble, which leaves that poll's one parameter
        // change to the rumble.
        if (d.deferRumble == 0 && d.constantEffect != nullptr) {
            EffectParams p;
            // The mean of this and the previous poll's force, full scale 10000.
            p.magnitude = static_cast<int32_t>((force + d.prevSteerForce) * 5000.0f);
            d.constantEffect->SetParameters(p);
            sentConstant = true;
        }
        d.prevSteerForce = force;
        d.deferRumble = 0;
        const float rumble = std::clamp(d.rumble, 0.0f, 1.0f);
        // prevRumble is the value last sent, not last wanted. A deferred rumble leaves it alone,
        // so the difference is still there on the next poll.
        if (rumble != d.prevRumble && d.periodicEffect != nullptr) {
            if (rumble > 0.0f) {
                if (sentConstant) {
                    // One parameter change per poll: the rumble goes next time, in place of the force.
                    d.deferRumble = 1;
                } else {
                    uint32_t status = 0;
                    if (d.periodicEffect->GetStatus(status) == InputResult::Ok && !(status & kEffectPlaying))
                        d.periodicEffect->Start();
                    EffectParams p;
                    p.period = 100000;
                    p.magnitude = static_cast<int32_t>(rumble * 10000.0f);
                    d.periodicEffect->SetParameters(p);
                    d.prevRumble = rumble;
                }
            } else {
                // Stopping changes no parameters, so it need not wait for a poll without a force
                // update.
                d.periodicEffect->Stop();
                d.prevRumble = rumble;
            }
        }
    } else if (d.effectsCreated != 0) {
        // Force feedback was switched off while effects exist: the device gets its own centring
        // spring back before they are released.
        d.device->Unacquire();
        d.device->SetAutoCenter(true);
        d.device->Acquire();
        ReleaseEffects(d);
        d.effectsCreated = 0;
    }
}

}  // namespace

// Peeking first keeps the loop from waiting on an empty queue. Translating before dispatching
// turns key messages into the character messages the window procedure receives.
void PumpWindowMessages() {
    Platform::Message message;
    while (Platform::PeekWindowMessage(message, false)) {
        Platform::GetWindowMessage(message);
        Platform::TranslateWindowMessage(message);
        Platform::DispatchWindowMessage(message);
    }
}

// pov is in hundredths of a degree, clockwise from up, and a low word of FFFF means centred. The
// ranges share their end points, so 4500 counts as both up and right. Up wraps around zero and
// needs "or" where the others use "and".
bool HatDirectionHeld(uint32_t pov, int direction) {
    if ((pov & 0xFFFF) == 0xFFFF) return false;
    switch (direction) {
        case kHatUp: return pov >= 31500 || pov <= 4500;
        case kHatRight: return pov >= 4500 && pov <= 13500;
        case kHatDown: return pov >= 13500 && pov <= 22500;
        case kHatLeft: return pov >= 22500 && pov <= 31500;
        default: return false;
    }
}

// Same sectors without their end points: 4500 is neither up nor right, so at most one direction is
// true.
bool HatDirectionStrict(uint32_t pov, int direction) {
    if ((pov & 0xFFFF) == 0xFFFF) return false;
    switch (direction) {
        case kHatUp: return pov > 31500 || pov < 4500;
        case kHatRight: return pov > 4500 && pov < 13500;
        case kHatDown: return pov > 13500 && pov < 22500;
        case kHatLeft: return pov > 22500 && pov < 31500;
        default: return false;
    }
}

// Scales the distance from the centre by 1/32768, so 16384 above it gives 0.5. An axis number out
// of range reads as 0, the same as a centred axis.
float ReadInputValue(const JoyState& state, int axis) {
    if (axis < 0 || axis >= kJoyAxes) return 0.0f;
    return static_cast<float>(JoyAxis(state, axis) - kAxisCentre) * (1.0f / 32768.0f);
}

// Returning false ends the enumeration, here as soon as the array is full. The caller must set
// gEnumeratedCount to 0 beforehand.
bool EnumDevicesCallback(const DeviceInstance& instance, void* /*context*/) {
    if (gEnumeratedCount >= kMaxEnumeratedDevices) return false;
    gEnumeratedDevices[gEnumeratedCount++] = instance;
    return gEnumeratedCount < kMaxEnumeratedDevices;
}

// Asks the device which state fields it really has. Bits 0 to 15 of presentMask stand for buttons,
// bits 16 to 27 for the 4-byte fields at offsets 0 to 44; CopyDefaultLayout relies on the latter.
void ScanDeviceButtons(InputDevice& d) {
    d.presentMask = 0;
    d.numButtons = 0;
    if (d.device == nullptr || d.kind != 1) return;
    ObjectInfo info;
    for (uint32_t b = 0; b < 16; ++b) {
        if (d.device->GetObjectInfo(kJoyOffsetButton + b, info) == InputResult::Ok) {
            d.presentMask |= 1u << b;
            ++d.numButtons;
        }
    }
    for (uint32_t i = 0; i < 12; ++i) {
        if (d.device->GetObjectInfo(4 * i, info) == InputResult::Ok) d.presentMask |= 1u << (16 + i);
    }
}

void CopyDefaultLayout(const ActionMapping* table, const InputDevice& d, ActionMapping* out) {
    for (int i = 0; i < kActionCount; ++i) {
        out[i] = table[i];
        if (table[i].Typ != kMapAxis) continue;
        // Index n names the (n+1)-th axis the device has.
        int wanted = table[i].Index;
        int found = -1;
        // With axes 0, 1 and 5 present, a wanted index of 2 counts down to 1 at axis 0 and to 0 at
        // axis 1, then settles on axis 5.
        for (int axis = 0; axis < kJoyAxes && found < 0; ++axis) {
            if (d.presentMask & (1u << (16 + axis))) {
                if (wanted == 0) found = axis;
                --wanted;
            }
        }
        // The device has too few axes for this entry, so the action is left unassigned instead of
        // reading a missing axis.
        if (found < 0) SetEntry(out[i], kMapNone, 0, 0);
        else out[i].Index = static_cast<int16_t>(found);
    }
}

// Starts from the keyboard table and overwrites the driving and gear entries for a controller, so
// its other actions stay on keys. Needs kind, instance, hasFF and presentMask to be set already.
void CreateDefaultMapping(InputDevice& d) {
    ActionMapping table[kActionCount];
    for (int i = 0; i < kActionCount; ++i) {
        if (kKeyboardDefaultKeys[i] >= 0) SetEntry(table[i], kMapKey, kMapKeyboard, kKeyboardDefaultKeys[i]);
    }
    for (ActionMapping& m : d.mapping) SetEntry(m, kMapNone, 0, 0);
    d.deadZone = 10;
    d.autoReturn = 1;
    d.useFF = d.hasFF ? 1 : 0;
    if (d.kind == 0) {
        for (int i = 0; i < kActionCount; ++i) d.mapping[i] = table[i];
        d.useMode = 0;
        return;
    }

    const uint32_t type = d.instance.devType & 0xFF;
    const uint32_t subtype = (d.instance.devType >> 8) & 0xFF;
    char product[40];
    Guid g;
    // The text form puts the product number before the vendor number in the first group, as in
    // 028E045E.
    std::memcpy(&g, &d.instance.productGuid, sizeof g);
    FormatGuid(g, product);
    const bool triggerPad = strcasecmp(product, "{028E045E-0000-0000-0000-504944564944}") == 0 ||
                            strcasecmp(product, "{02A1045E-0000-0000-0000-504944564944}") == 0;

    enum class Layout { Stick, Pedal, SeparatePedals, Trigger, None } layout;
    if (triggerPad) {
        layout = Layout::Trigger;
        d.useMode = 1;
    } else if (type == kDevTypeGamepad) {
        layout = Layout::Stick;
        d.useMode = 0;
    } else if (type == kDevTypeFlight) {
        layout = Layout::Pedal;
        d.useMode = 1;
    } else if (type == kDevTypeDriving) {
        if (subtype == kDrivingLimited || subtype == kDrivingCombinedPedals) {
            layout = Layout::Pedal;
            d.useMode = 2;
        } else if (subtype == kDrivingDualPedals || subtype == kDrivingThreePedals) {
            layout = Layout::SeparatePedals;
            d.useMode = 2;
        } else if (subtype == kDrivingHandheld) {
            layout = Layout::Stick;
            d.useMode = 1;
        } else {
            // A wheel of a kind no table describes: left for the player to assign.
            layout = Layout::None;
            d.useMode = 0;
        }
    } else {
        layout = Layout::Stick;
        d.useMode = 1;
    }
    // All entries were cleared above, so such a wheel gets no keyboard keys either.
    if (layout == Layout::None) return;

    // Both steering actions share axis 0, which PairSteering reads as one full-range axis.
    SetEntry(table[0], kMapAxis, kMapOwnDevice, 0);
    SetEntry(table[1], kMapAxis, kMapOwnDevice, 0);
    switch (layout) {
        case Layout::Stick:
            SetEntry(table[2], kMapKey, kMapOwnDevice, 0);
            SetEntry(table[3], kMapKey, kMapOwnDevice, 1);
            SetEntry(table[9], kMapKey, kMapOwnDevice, 2);
            SetEntry(table[10], kMapKey, kMapOwnDevice, 3);
            break;
        case Layout::Pedal:
            SetEntry(table[2], kMapAxis, kMapOwnDevice, 1);
            SetEntry(table[3], kMapAxis, kMapOwnDevice, 1);
            break;
        case Layout::SeparatePedals:
            SetEntry(table[2], kMapAxis, kMapOwnDevice, 1);
            SetEntry(table[3], kMapAxis, kMapOwnDevice, 2);
            break;
        case Layout::Trigger:
            // Both triggers report on one axis, so throttle and brake share it and Pedals splits
            // it by sign.
            SetEntry(table[2], kMapAxis, kMapOwnDevice, 2);
            SetEntry(table[3], kMapAxis, kMapOwnDevice, 2);
            break;
        case Layout::None: break;
    }
    // Stick layouts use buttons 0 and 1 for the pedals and put the gears on 2 and 3; the others
    // have those first two buttons free for the gears.
    if (layout != Layout::Stick) {
        SetEntry(table[9], kMapKey, kMapOwnDevice, 0);
        SetEntry(table[10], kMapKey, kMapOwnDevice, 1);
    }
    // Pedal axes sit at different positions from device to device, so these indices are matched to
    // the axes found. The other layouts use theirs as they stand.
    if (layout == Layout::Pedal || layout == Layout::SeparatePedals) {
        CopyDefaultLayout(table, d, d.mapping);
    } else {
        for (int i = 0; i < kActionCount; ++i) d.mapping[i] = table[i];
    }
}

// Effects go before their device, and devices before the system that created them. The slot
// pointers are cleared as well, so a later poll finds no device in them.
void ReleaseInput() {
    if (gMouseDevice != nullptr) {
        gMouseDevice->Unacquire();
        delete gMouseDevice;
        gMouseDevice = nullptr;
    }
    for (InputDevice& d : gInputDevices) {
        if (d.device == nullptr) continue;
        d.device->Unacquire();
        ReleaseEffects(d);
        d.effectsCreated = 0;
        delete d.device;
        d.device = nullptr;
    }
    for (InputDevice*& s : gSlotDevices) s = nullptr;
    gActiveController = -1;
    gPreferredController = -1;
    delete gDirectInput;
    gDirectInput = nullptr;
}

void InitInput() {
    // The records are overwritten below; without this release, their device and effect pointers
    // would be lost.
    if (gDirectInput != nullptr || gMouseDevice != nullptr) ReleaseInput();
    gPollCounter = 0;
    gActiveController = -1;
    gPreferredController = -1;
    for (InputDevice& d : gInputDevices) {
        d = InputDevice{};
        for (ActionMapping& m : d.mapping) SetEntry(m, kMapNone, 0, 0);
    }
    for (int32_t& m : gUseModes) m = 0;
    for (ControllerSlot& s : gControllerSlots) s = ControllerSlot{};
    for (uint32_t& m : gGuiButtonMasks) m = 0;
    gEnumeratedCount = 0;

    gDirectInput = CreateInputSystem();
    if (gDirectInput == nullptr) {
        char text[128];
        std::snprintf(text, sizeof text, "DirectInput8Create(): %s\n", "no input system");
        return;
    }
    gDirectInput->EnumDevices(EnumDevicesCallback, nullptr);

    int records = 0;
    // Fills the next free record. records advances only on success, so a device that fails leaves
    // no gap. The caller must check that a record is free.
    auto open = [&](const DeviceInstance& inst, DataFormat format, uint32_t coop, int32_t kind) {
        IInputDevice* device = gDirectInput->CreateDevice(inst.instanceGuid);
        if (device == nullptr) return false;
        InputDevice& d = gInputDevices[records];
        device->SetCooperativeLevel(coop);
        if (device->SetDataFormat(format) != InputResult::Ok) {
            delete device;
            return false;
        }
        if (kind == 1) device->SetDeadZone(0);  // the game applies its own dead zone
        device->Acquire();
        d.device = device;
        d.kind = kind;
        d.instance = inst;
        device->GetCapabilities(d.caps);
        d.hasFF = kind == 1 && (d.caps.flags & kCapsForceFeedback) ? 1 : 0;
        d.stateRead = 1;
        d.useMode = 0;
        ScanDeviceButtons(d);
        ++records;
        return true;
    };

    bool haveKeyboard = false;
    for (int i = 0; i < gEnumeratedCount; ++i) {
        const DeviceInstance& inst = gEnumeratedDevices[i];
        const uint32_t type = inst.devType & 0xFF;
        if (type == kDevTypeMouse && gMouseDevice == nullptr) {
            IInputDevice* mouse = gDirectInput->CreateDevice(inst.instanceGuid);
            if (mouse == nullptr) continue;
            mouse->SetCooperativeLevel(kCoopNonExclusive | kCoopForeground);
            if (mouse->SetDataFormat(DataFormat::Mouse) != InputResult::Ok) {
                delete mouse;
                continue;
            }
            mouse->Acquire();
            gMouseDevice = mouse;
        } else if (type == kDevTypeKeyboard && !haveKeyboard && records < kMaxInputDevices) {
            haveKeyboard = open(inst, DataFormat::Keyboard, kCoopNonExclusive | kCoopForeground | kCoopNoWinKey, 0);
        }
    }
    // A second pass, so that the keyboard takes record 0 wherever it comes in the enumeration.
    // MapDevice writes the keyboard's menu word only for that record.
    for (int i = 0; i < gEnumeratedCount && records < kMaxInputDevices; ++i) {
        const DeviceInstance& inst = gEnumeratedDevices[i];
        // DirectInput needs exclusive access to play force feedback effects.
        if (IsGameControllerType(inst.devType)) open(inst, DataFormat::Joystick, kCoopExclusive | kCoopForeground, 1);
    }

    for (int k = 0; k < kMaxInputDevices; ++k) {
        if (gInputDevices[k].device == nullptr) continue;
        // The defaults come first so that a device without a stored mapping still has one.
        CreateDefaultMapping(gInputDevices[k]);
        // Built-in mappings carry labels too, for devices that no file describes.
        GetActionLabel(k, false);
        LoadControlMappings(k);
    }
    for (InputDevice*& s : gSlotDevices) s = nullptr;
}

// An index above 3 changes nothing, while a negative one or one without a device falls back to 0.
void SelectController(int32_t index) {
    if (index > 3) return;
    if (index < 0 || gInputDevices[index].device == nullptr) index = 0;
    gActiveController = index;
    gPreferredController = index;
    // Keeps ControllerSlotLost from reporting a loss before the next full poll has refreshed slot
    // 0.
    gControllerSlots[0].present = 1;
}

// Slot 0 counts as lost only while a controller is selected. The other slots count as lost
// whenever no device is read there, even if none was ever connected. An invalid number gives
// false.
bool ControllerSlotLost(int32_t slot) {
    if (slot < 0 || slot >= kControllerSlots || gControllerSlots[slot].present) return false;
    return slot != 0 || gActiveController >= 0;
}

// Messages, then raw device state, then mapping, then force feedback. With raw set it stops after
// the device state.
void PollInput(bool raw) {
    for (JoyState& s : gJoyStates) s = JoyState{};
    // True on the second poll after InitInput. By then the stored mappings are loaded, so the use
    // modes copied here include their effect.
    if (gPollCounter == 1) {
        for (int k = 0; k < kMaxInputDevices; ++k) {
            if (gInputDevices[k].device != nullptr) {
                gSlotDevices[k] = &gInputDevices[k];
                gUseModes[k] = gInputDevices[k].useMode;
            }
        }
    }
    if (gPollCounter < kPollCounterLimit) ++gPollCounter;

    // Has to come before the pump, whose messages fill the record again; clearing it afterwards
    // would lose the keys of this poll.
    gPollKey = PollKey{};
    if (gInputMessagePump != nullptr) gInputMessagePump();

    // A choice made before the slots are filled is dropped here, but the preferred index still
    // holds it and brings it back once the slot exists.
    if (!HasDevice(gActiveController)) gActiveController = -1;
    if (HasDevice(gPreferredController)) gActiveController = gPreferredController;

    if (gMouseDevice != nullptr) {
        MouseState m;
        if (ReadState(gMouseDevice, sizeof m, &m, false)) {
            gMouseLook.x = static_cast<float>(m.x);
            gMouseLook.y = static_cast<float>(m.y);
            gMouseLook.wheel = static_cast<float>(m.z);
            gMouseLook.buttons = 0;
            for (int b = 0; b < 4; ++b) {
                if (m.buttons[b] & kHeld) gMouseLook.buttons |= 1u << b;
            }
        }
    }

    for (int k = 0; k < kMaxInputDevices; ++k) {
        InputDevice& d = gInputDevices[k];
        if (d.device == nullptr) {
            d.stateRead = 0;
            continue;
        }
        if (d.kind == 0) {
            std::memset(gKeyStates, 0, sizeof gKeyStates);
            d.stateRead = ReadState(d.device, sizeof gKeyStates, gKeyStates, false) ? 1 : 0;
            if (!d.stateRead) std::memset(gKeyStates, 0, sizeof gKeyStates);
        } else {
            d.stateRead = ReadState(d.device, sizeof(JoyState), &gJoyStates[k], true) ? 1 : 0;
            if (!d.stateRead) gJoyStates[k] = JoyState{};
        }
    }
    // Slots, menu words and effects keep their values, so the next full poll finds its changes
    // against the last mapped poll.
    if (raw) return;

    for (int k = 0; k < kMaxInputDevices; ++k) {
        ControllerSlot& slot = gControllerSlots[k + 1];
        // Saved before clearing: MapDevice needs the old bits for its axis thresholds, and the
        // change masks below compare against them.
        const uint32_t prevActions = slot.actionBits;
        const uint32_t prevNav = slot.navBits;
        slot.actionBits = 0;
        slot.navBits = 0;
        gGuiButtonMasks[1 + k] = 0;
        InputDevice* d = gSlotDevices[k];
        // Shows the state from the end of the previous poll, as force feedback runs after this
        // loop.
        slot.effectsCreated = gInputDevices[k].effectsCreated;
        if (d == nullptr || d->device == nullptr) {
            slot.present = 0;
        } else {
            slot.present = d->stateRead;
            slot.analogWheel = gUseModes[k] == 2 ? 1 : 0;
            if (d->stateRead) MapDevice(k, *d, slot, prevActions);
        }
        // A set bit marks a press or a release; the matching bit in actionBits tells which. A
        // device that drops out shows its held actions as released, since its new bits are 0.
        slot.actionChanges = slot.actionBits ^ prevActions;
        slot.navChanges = slot.navBits ^ prevNav;
    }

    ControllerSlot& active = gControllerSlots[0];
    if (gActiveController >= 0) {
        // Copies the finished slot, change masks included, so it has to follow the loop over the
        // devices.
        active = gControllerSlots[gActiveController + 1];
    } else {
        active.actionBits = active.actionChanges = active.navBits = active.navChanges = 0;
        active.steering = active.throttle = active.brake = 0.0f;
        active.present = 0;
        active.effectsCreated = 0;
    }

    if (gGuiHeldMaskTarget != nullptr) {
        // Starts at 1 and leaves entry 0 of the target untouched.
        for (int s = 1; s < kGuiButtonSlots; ++s) gGuiHeldMaskTarget[s] = gGuiButtonMasks[s];
    }

    // A device that could not be read is unplugged; effects wait until it is back rather than
    // fail to be made and switch force feedback off for good.
    for (InputDevice& d : gInputDevices) {
        if (d.device != nullptr && d.stateRead) RunForceFeedback(d);
    }
}
