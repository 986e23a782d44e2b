/*
 * Loads, saves, labels and captures the control bindings of the input devices. Each device has a
 * section in an INI file, named after its instance GUID, and loading tries the player's file
 * before the defaults file. The table in use is mapping, which loading and saving work on, while
 * CaptureBinding and RemoveDuplicateBindings change editMapping. Record 0 of gInputDevices is the
 * one asked for key names. Capturing polls in a blocking loop that ends with a binding, Escape or
 * a quit request.
 */
#include "input/ControllerMapping.h"

#include <strings.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/input/KeyCodes.h"
#include "Platform/input/SdlInput.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "core/Random.h"
#include "core/GameLoop.h"

using namespace Platform;

namespace {

constexpr int kGuidTextSize = 40;
constexpr int kValueSize = 64;

// Copies sizeof guid bytes, so DeviceGuid must have the layout of Guid. The callers pass buffers
// of kGuidTextSize characters.
void GuidText(const DeviceGuid& g, char* out) {
    Guid guid;
    std::memcpy(&guid, &g, sizeof guid);
    FormatGuid(guid, out);
}

// A name from a device driver goes into a quoted INI value: no line ends (which would start new
// keys or sections) and no quotes.
std::string QuotedName(const char* name) {
    std::string s = "\"";
    for (const char* p = name; *p != 0; ++p) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // accented letters would turn into spaces.
        const unsigned char c = static_cast<unsigned char>(*p);
        s += (c < 0x20 || c == '"' || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
    s += '"';
    return s;
}

// Leaves Label as it was; GetActionLabel has to run afterwards for the text to show the change.
void Unmap(ActionMapping& m) {
    m.Typ = kMapNone;
    m.Device = 0;
    m.Index = 0;
    m.Sign = 0;
}

// An entry read from a file is kept only when every field names something that exists.
bool ValidEntry(int32_t typ, int32_t device, int32_t index) {
    if (device != kMapKeyboard && device != kMapOwnDevice) return false;
    switch (typ) {
        case kMapKey:
            // The index range depends on the device: key codes for the keyboard, button numbers
            // for a controller.
            return device == kMapKeyboard ? index >= 0 && index < kKeyboardStateSize : index >= 0 && index < kJoyButtons;
        case kMapAxis: return index >= 0 && index < kJoyAxes;
        case kMapHat: return index >= kHatUp && index <= kHatLeft;
        default: return false;
    }
}

// A missing section or key reads as 0 and does not count, so Exist=0 is enough to switch a section
// off.
bool SectionCounts(const char* section, const char* path) { return ProfileGetInt(section, "Exist", 0, path) != 0; }

// The first counting section of the file whose "ProdGuid" is the product text, ignoring case.
bool FindProductSection(const char* product, const char* path, std::string& section) {
    char names[kSectionNamesSize];
    const uint32_t used = ProfileGetSectionNames(names, sizeof names, path);
    uint32_t at = 0;
    // The names follow one another, each with its own ending zero, and an empty name ends the
    // list. For "A", "BC" the offset goes 0, 2, 5.
    while (at < used && names[at] != 0) {
        const char* name = names + at;
        char value[kValueSize];
        ProfileGetString(name, "ProdGuid", "???", value, sizeof value, path);
        if (strcasecmp(value, product) == 0 && SectionCounts(name, path)) {
            section = name;
            return true;
        }
        at += static_cast<uint32_t>(std::strlen(name)) + 1;
    }
    return false;
}

bool AnyKeyHeld() {
    for (uint8_t k : gKeyStates) {
        if (k & kHeld) return true;
    }
    return false;
}

// Axes are left out on purpose of the test, so a pedal or stick that rests off centre cannot hold
// up WaitForRelease.
bool ControllerBusy(int k) {
    const JoyState& s = gJoyStates[k];
    for (int b = 0; b < 16; ++b) {
        if (s.buttons[b] & kHeld) return true;
    }
    // A low word of 0xFFFF is the centred hat.
    return (s.pov[0] & 0xFFFF) != 0xFFFF;
}

bool DeviceBusy(int k) {
    const InputDevice& d = gInputDevices[k];
    // A device that is absent or could not be read counts as released; otherwise unplugging it
    // would keep WaitForRelease waiting.
    if (d.device == nullptr || !d.stateRead) return false;
    return d.kind == 0 ? AnyKeyHeld() : ControllerBusy(k);
}

void CaptureSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(kCaptureSleepMs)); }

// Waits until the first record and device k are let go; false when the program is quitting.
bool WaitForRelease(int k) {
    for (;;) {
        if (gQuitRequested) return false;
        // Sleeps and polls before the first test, so the answer never rests on a state from before
        // the call.
        CaptureSleep();
        PollInput(true);
        if (gQuitRequested) return false;
        if (!DeviceBusy(0) && !DeviceBusy(k)) return true;
    }
}

}  // namespace

std::string CtrlMappingsPath() {
    // Falls back to the current folder when there is no data folder. The defaults file is always
    // looked for in the current folder.
    std::string folder = GetDataFolder();
    if (folder.empty()) folder = GetCurrentFolder();
    return folder + "\\" + kCtrlMappingsFile;
}

std::string CtrlDefaultsPath() { return GetCurrentFolder() + "\\" + kCtrlDefaultsFile; }

bool ReadMappingSection(InputDevice& d, const char* section, const char* path) {
    // Returns before anything is changed, so a section that does not count leaves the device's
    // settings as they were.
    if (!SectionCounts(section, path)) return false;
    const int32_t useMode = ProfileGetInt(section, "UseMode", 0, path);
    // An unknown mode becomes 0, whereas the dead zone is pulled to the nearest end of its range:
    // 250 becomes 100, and -5 becomes 0.
    d.useMode = useMode >= 0 && useMode <= 2 ? useMode : 0;
    const int32_t deadZone = ProfileGetInt(section, "DeadZone", 2, path);
    d.deadZone = deadZone < 0 ? 0 : (deadZone > 100 ? 100 : deadZone);
    d.autoReturn = ProfileGetInt(section, "AutoRueck", 1, path);
    d.useFF = ProfileGetInt(section, "UseFF", 0, path) != 0 ? 1 : 0;
    for (int i = 0; i < kActionCount; ++i) {
        char key[32];
        ActionMapping& m = d.mapping[i];
        std::snprintf(key, sizeof key, "Action%02d_Typ", i);
        const int32_t typ = ProfileGetInt(section, key, -1, path);
        // Cleared before any of the checks, so an action that is missing or rejected does not keep
        // its former binding.
        Unmap(m);
        if (typ < 0) continue;
        std::snprintf(key, sizeof key, "Action%02d_Device", i);
        const int32_t device = ProfileGetInt(section, key, 0, path);
        std::snprintf(key, sizeof key, "Action%02d_Index", i);
        const int32_t index = ProfileGetInt(section, key, 0, path);
        int32_t sign = 0;
        // Only an on/off action bound to an axis has a direction; for the others Sign stays 0.
        if (i >= kAnalogActions && typ == kMapAxis) {
            std::snprintf(key, sizeof key, "Action%02d_Sign", i);
            sign = ProfileGetInt(section, key, 0, path);
        }
        if (!ValidEntry(typ, device, index)) continue;  // left unmapped
        m.Typ = static_cast<int16_t>(typ);
        m.Device = static_cast<int16_t>(device);
        m.Index = static_cast<int16_t>(index);
        // Brought down to 0 or 1 because RemoveDuplicateBindings compares signs for equality.
        m.Sign = sign != 0 ? 1 : 0;
    }
    return true;
}

// Writes two sections, keyboard first, and stops if that one fails. Both devices are local records
// that never enter gInputDevices.
bool WriteDefaultMappingsFile(const char* path) {
    InputDevice keyboard;
    keyboard.kind = 0;
    keyboard.instance.instanceGuid = keyboard.instance.productGuid = KeyboardGuid();
    std::snprintf(keyboard.instance.instanceName, kDeviceNameSize, "Keyboard");
    CreateDefaultMapping(keyboard);
    if (!WriteMappingSection(keyboard, path)) return false;

    // Found by its product GUID whatever instance the pad has on the player's machine.
    InputDevice pad;
    pad.kind = 1;
    pad.instance.devType = MakeDevType(kDevTypeGamepad, 2);
    const uint8_t noSdlGuid[16] = {};
    pad.instance.productGuid = MakeProductGuid(0x045E, 0x028E, noSdlGuid);
    pad.instance.instanceGuid = pad.instance.productGuid;
    // Gives the section a name that differs from the product GUID. Loading still finds it, because
    // FindProductSection compares the ProdGuid value and not the section name.
    pad.instance.instanceGuid.data2 = 0x0D1F;
    std::snprintf(pad.instance.instanceName, kDeviceNameSize, "Gamepad");
    // Must come before the settings below, which replace parts of the default mapping.
    CreateDefaultMapping(pad);
    pad.deadZone = 15;
    pad.useFF = 1;
    // Right stick sideways looks around; the shoulder buttons shift gears.
    pad.mapping[4] = ActionMapping{kMapAxis, kMapOwnDevice, 3, 0, {}};
    // Actions 4 and 5 sit on the same axis. They form a pair, as both give 2 when halved, and
    // RemoveDuplicateBindings lets such pairs share.
    pad.mapping[5] = ActionMapping{kMapAxis, kMapOwnDevice, 3, 0, {}};
    pad.mapping[7] = ActionMapping{kMapKey, kMapOwnDevice, 2, 0, {}};
    pad.mapping[8] = ActionMapping{kMapKey, kMapOwnDevice, 3, 0, {}};
    pad.mapping[9] = ActionMapping{kMapKey, kMapOwnDevice, 5, 0, {}};
    pad.mapping[10] = ActionMapping{kMapKey, kMapOwnDevice, 4, 0, {}};
    pad.mapping[6] = ActionMapping{kMapKey, kMapOwnDevice, 7, 0, {}};
    pad.mapping[11] = ActionMapping{kMapKey, kMapOwnDevice, 6, 0, {}};
    return WriteMappingSection(pad, path);
}

bool WriteMappingSection(const InputDevice& d, const char* path) {
    char section[kGuidTextSize];
    char productText[kGuidTextSize];
    GuidText(d.instance.instanceGuid, section);
    GuidText(d.instance.productGuid, productText);
    // Keys in the order the file has always had them; one replacement of the file for all of them.
    std::vector<std::pair<std::string, std::string>> keys;
    // An upper bound: seven keys for the device and at most four for each action.
    keys.reserve(7 + 4 * kActionCount);
    keys.emplace_back("MyName", QuotedName(d.instance.instanceName));
    keys.emplace_back("Exist", "1");
    keys.emplace_back("ProdGuid", std::string("\"") + productText + "\"");
    auto addInt = [&](std::string key, int32_t v) {
        char value[kValueSize];
        std::snprintf(value, sizeof value, "%i", v);
        keys.emplace_back(std::move(key), value);
    };
    addInt("UseMode", d.useMode);
    addInt("DeadZone", d.deadZone);
    addInt("AutoRueck", d.autoReturn);
    addInt("UseFF", d.useFF);
    for (int i = 0; i < kActionCount; ++i) {
        const ActionMapping& m = d.mapping[i];
        char key[32];
        std::snprintf(key, sizeof key, "Action%02d_Typ", i);
        addInt(key, m.Typ);
        // An unmapped action gets only its Typ key, and ReadMappingSection likewise stops at a
        // negative Typ without reading the rest.
        if (m.Typ < 0) continue;
        std::snprintf(key, sizeof key, "Action%02d_Device", i);
        addInt(key, m.Device);
        std::snprintf(key, sizeof key, "Action%02d_Index", i);
        addInt(key, m.Index);
        if (i >= kAnalogActions && m.Typ == kMapAxis) {
            std::snprintf(key, sizeof key, "Action%02d_Sign", i);
            addInt(key, m.Sign);
        }
    }
    std::vector<ProfileEntry> entries;
    entries.reserve(keys.size());
    // The entries only point into the strings of keys, so keys must not grow or change between
    // here and the write.
    for (const auto& kv : keys) entries.push_back({kv.first.c_str(), kv.second.c_str()});
    return ProfileWriteStrings(section, entries.data(), static_cast<uint32_t>(entries.size()), path);
}

// Within each file the exact device is tried first, then any section of the same product. A
// product match in the player's file therefore wins over an exact match in the defaults. On false
// the device's mapping has not been changed.
bool LoadControlMappings(int32_t k) {
    if (k < 0 || k >= kMaxInputDevices) return false;
    InputDevice& d = gInputDevices[k];
    if (d.device == nullptr) return false;
    char section[kGuidTextSize];
    char product[kGuidTextSize];
    GuidText(d.instance.instanceGuid, section);
    GuidText(d.instance.productGuid, product);

    const std::string files[2] = {CtrlMappingsPath(), CtrlDefaultsPath()};
    for (const std::string& file : files) {
        std::string chosen;
        if (SectionCounts(section, file.c_str())) {
            chosen = section;
        } else if (!FindProductSection(product, file.c_str(), chosen)) {
            continue;
        }
        if (!ReadMappingSection(d, chosen.c_str(), file.c_str())) continue;
        // The file holds no labels, so they are made again for the table just read.
        GetActionLabel(k, false);
        return true;
    }
    return false;
}

// Stores mapping and not editMapping, so edited bindings must have been copied over before this
// call.
void SaveControlMappings(int32_t k) {
    if (k < 0 || k >= kMaxInputDevices) return;
    InputDevice& d = gInputDevices[k];
    if (d.device == nullptr) return;
    gUseModes[k] = d.useMode;
    WriteMappingSection(d, CtrlMappingsPath().c_str());
}

void GetActionLabel(int32_t k, bool editTable) {
    if (k < 0 || k >= kMaxInputDevices) return;
    InputDevice& d = gInputDevices[k];
    ActionMapping* table = editTable ? d.editMapping : d.mapping;
    for (int i = 0; i < kActionCount; ++i) {
        ActionMapping& m = table[i];
        if (m.Typ < 0) {
            std::snprintf(m.Label, sizeof m.Label, "---");
            continue;
        }
        ObjectInfo info;
        // Stays Failed when no device can be asked or the binding has no known offset, which leads
        // to the fallback label below.
        InputResult r = InputResult::Failed;
        if (m.Device != kMapKeyboard && d.kind == 1 && d.device != nullptr) {
            uint32_t offset = 0;
            bool known = true;
            // The offsets address the joystick state: one byte for each button, four for each
            // axis, so axis 3 lies at 12. All hat directions use the one offset of the hat.
            if (m.Typ == kMapKey && m.Index >= 0) offset = kJoyOffsetButton + static_cast<uint32_t>(m.Index);
            else if (m.Typ == kMapAxis && m.Index >= 0) offset = 4u * static_cast<uint32_t>(m.Index);
            else if (m.Typ == kMapHat) offset = kJoyOffsetPov;
            else known = false;
            if (known) r = d.device->GetObjectInfo(offset, info);
        } else if (gInputDevices[0].device != nullptr && m.Index >= 0) {
            // For the keyboard the key index itself is the offset.
            r = gInputDevices[0].device->GetObjectInfo(static_cast<uint32_t>(m.Index), info);
        }
        if (r != InputResult::Ok) {
            // The cast to 16 bits keeps a negative index short: -1 prints as ffff, not as eight
            // digits.
            std::snprintf(m.Label, sizeof m.Label, "?%01d#$%02x?", m.Typ, static_cast<unsigned>(static_cast<uint16_t>(m.Index)));
        } else if (m.Typ == kMapHat) {
            // The direction picks its character from the string: 0 gives ^ and 3 gives <.
            const char dir = m.Index >= 0 && m.Index <= 3 ? "^>v<"[m.Index] : '?';
            std::snprintf(m.Label, sizeof m.Label, "%c %s", dir, info.name);
        } else if (m.Typ == kMapAxis && i >= kAnalogActions) {
            std::snprintf(m.Label, sizeof m.Label, "%c %s", m.Sign == 0 ? '+' : '-', info.name);
        } else {
            std::snprintf(m.Label, sizeof m.Label, "%s", info.name);
        }
    }
}

// Clears every other action in the edit table that holds the given input and returns the lowest
// one cleared, or -1. If actions 3 and 7 both lose theirs, the caller learns only of 3.
int32_t RemoveDuplicateBindings(int32_t a, int32_t k, int16_t typ, int16_t device, int16_t index, int16_t sign) {
    if (k < 0 || k >= kMaxInputDevices) return -1;
    ActionMapping* table = gInputDevices[k].editMapping;
    int32_t first = -1;
    for (int i = 0; i < kActionCount; ++i) {
        if (i == a) continue;
        // The steering, pedal and look pairs may share one axis.
        if (typ == kMapAxis && a < kAnalogActions && i / 2 == a / 2) continue;
        ActionMapping& m = table[i];
        if (m.Typ != typ || m.Device != device || m.Index != index) continue;
        // Two on/off actions may use opposite directions of one axis. If either is analog, it
        // needs the whole axis and the sign does not matter.
        if (i >= kAnalogActions && a >= kAnalogActions && m.Sign != sign) continue;
        Unmap(m);
        if (first < 0) first = i;
    }
    return first;
}

int32_t CaptureBinding(int32_t k, int32_t a) {
    if (k < 0 || k >= kMaxInputDevices || a < 0 || a >= kActionCount) return -1;
    // Whatever was pressed to start the capture has to be let go first, or it would be bound at
    // once.
    if (!WaitForRelease(k)) return 1;
    JoyState rest[kMaxInputDevices];
    // Axes are judged by their travel from this snapshot, so a pedal that does not rest at zero is
    // not taken for a movement.
    std::memcpy(rest, gJoyStates, sizeof rest);

    InputDevice& d = gInputDevices[k];
    int32_t result = -1;
    bool bound = false;
    auto bind = [&](int16_t typ, int16_t device, int16_t index, int16_t sign) {
        // Other actions are cleared before this one is set; result keeps its -1 when none of them
        // lost anything.
        const int32_t lost = RemoveDuplicateBindings(a, k, typ, device, index, sign);
        if (lost >= 0) result = lost;
        ActionMapping& m = d.editMapping[a];
        m.Typ = typ;
        m.Device = device;
        m.Index = index;
        m.Sign = sign;
        bound = true;
    };

    while (!bound) {
        if (gQuitRequested) return 1;
        CaptureSleep();
        PollInput(true);
        if (gQuitRequested) return 1;
        // Record 0 is looked at before the device itself. When k is 0 the second round repeats the
        // first without harm, as bound stops it after a hit.
        for (int r : {0, static_cast<int>(k)}) {
            const InputDevice& rec = gInputDevices[r];
            if (bound || rec.device == nullptr || !rec.stateRead) continue;
            if (rec.kind == 1 && r != k) continue;  // another player's controller binds nothing here
            if (rec.kind == 0) {
                // Tested ahead of the key loop, so Escape clears the action and can never be bound
                // itself.
                if (gKeyStates[kKeyEscape] & kHeld) {
                    Unmap(d.editMapping[a]);
                    bound = true;
                    break;
                }
                for (int key = 0; key < kKeyboardStateSize; ++key) {
                    // With several keys down, the lowest index wins.
                    if (gKeyStates[key] & kHeld) {
                        bind(kMapKey, kMapKeyboard, static_cast<int16_t>(key), 0);
                        break;
                    }
                }
                continue;
            }
            const JoyState& s = gJoyStates[r];
            // Buttons come before the hat and the hat before the axes, so a control that reports
            // both a button and an axis is bound as a button.
            for (int b = 0; b < 16 && !bound; ++b) {
                if (s.buttons[b] & kHeld) bind(kMapKey, kMapOwnDevice, static_cast<int16_t>(b), 0);
            }
            for (int dir : {kHatUp, kHatRight, kHatDown, kHatLeft}) {
                if (bound) break;
                if (HatDirectionStrict(s.pov[0], dir)) bind(kMapHat, kMapOwnDevice, static_cast<int16_t>(dir), 0);
            }
            for (int axis = 0; axis < kJoyAxes && !bound; ++axis) {
                const float moved = ReadInputValue(s, axis) - ReadInputValue(rest[r], axis);
                if (std::fabs(moved) > kCaptureAxisMove) {
                    // For an on/off action, travel below the rest position gives Sign 1, which the
                    // label shows as a minus. Analog actions always get 0.
                    const int16_t sign = a >= kAnalogActions && moved < 0.0f ? 1 : 0;
                    bind(kMapAxis, kMapOwnDevice, static_cast<int16_t>(axis), sign);
                }
            }
        }
    }

    // Relabels the whole edit table, because actions that lost their binding must now show "---".
    GetActionLabel(k, true);
    // Waits again so that the input just bound is no longer held when the caller carries on.
    if (!WaitForRelease(k)) return 1;
    return result;
}
