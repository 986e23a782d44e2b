// Small types shared by the element tree, the controller and the renderer.
#pragma once

#include <cstdint>

namespace TalGui {

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

// The twelve logical menu buttons; a mask carries bit 1 << button.
enum ButtonID : int32_t {
    kButtonStart = 0,
    kButtonConfirm = 1,
    kButtonBack = 2,
    kButtonLeft = 3,
    kButtonRight = 4,
    kButtonUp = 5,
    kButtonDown = 6,
    kButtonX = 7,
    kButtonY = 8,
    kButtonHome = 9,
    kButtonEnd = 10,
    kButtonDelete = 11,
};
constexpr int kButtonCount = 12;

// Element flag bits.
constexpr uint32_t kFlagVisible = 0x0001;
constexpr uint32_t kFlagReserved = 0x0002;
constexpr uint32_t kFlagFocusReachable = 0x0004;
constexpr uint32_t kFlagFocused = 0x0008;
constexpr uint32_t kFlagFocusNavigable = 0x0010;
constexpr uint32_t kFlagHorizontal = 0x0020;
constexpr uint32_t kFlagFocusColour = 0x0040;
constexpr uint32_t kFlagTextShadow = 0x0080;
constexpr uint32_t kFlagNoHitTest = 0x1000;
constexpr uint32_t kFlagFocusable = kFlagFocusReachable | kFlagFocusNavigable;
constexpr uint32_t kFlagsAtConstruction = 0x83;

// Focus slots: 0 the shared menu slot, 1 to 4 one controller each.
constexpr int kFocusSlots = 5;

}  // namespace TalGui
