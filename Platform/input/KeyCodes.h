// Keyboard key codes as the game's mapping files store them: the position codes of the PC keyboard
// (0x01 Escape ... 0x58 F12, 0x80 | code for the extended keys), translated from SDL scancodes
// with one table.
#pragma once

#include <cstdint>

namespace Platform {

constexpr uint8_t kKeyEscape = 0x01;
constexpr uint8_t kKey1 = 0x02;
constexpr uint8_t kKeyBack = 0x0E;
constexpr uint8_t kKeyTab = 0x0F;
constexpr uint8_t kKeyQ = 0x10;
constexpr uint8_t kKeyW = 0x11;
constexpr uint8_t kKeyE = 0x12;
constexpr uint8_t kKeyR = 0x13;
constexpr uint8_t kKeyY = 0x15;  // Z on German keyboards
constexpr uint8_t kKeyP = 0x19;
constexpr uint8_t kKeyReturn = 0x1C;
constexpr uint8_t kKeyA = 0x1E;
constexpr uint8_t kKeyF = 0x21;
constexpr uint8_t kKeyH = 0x23;
constexpr uint8_t kKeyK = 0x25;
constexpr uint8_t kKeyL = 0x26;
constexpr uint8_t kKeyLShift = 0x2A;
constexpr uint8_t kKeyZ = 0x2C;  // Y on German keyboards
constexpr uint8_t kKeyX = 0x2D;
constexpr uint8_t kKeyC = 0x2E;
constexpr uint8_t kKeyV = 0x2F;
constexpr uint8_t kKeyB = 0x30;
constexpr uint8_t kKeyM = 0x32;
constexpr uint8_t kKeyLAlt = 0x38;
constexpr uint8_t kKeySpace = 0x39;
constexpr uint8_t kKeyF1 = 0x3B;
constexpr uint8_t kKeyRAlt = 0xB8;
constexpr uint8_t kKeyHome = 0xC7;
constexpr uint8_t kKeyUp = 0xC8;
constexpr uint8_t kKeyPrior = 0xC9;  // Page Up
constexpr uint8_t kKeyLeft = 0xCB;
constexpr uint8_t kKeyRight = 0xCD;
constexpr uint8_t kKeyEnd = 0xCF;
constexpr uint8_t kKeyDown = 0xD0;
constexpr uint8_t kKeyNext = 0xD1;  // Page Down
constexpr uint8_t kKeyInsert = 0xD2;
constexpr uint8_t kKeyDelete = 0xD3;

// The key code of an SDL scancode, 0 for keys without one.
uint8_t SdlScancodeToKeyCode(int scancode);
// The SDL scancode of a key code, 0 (unknown) for codes no key produces.
int KeyCodeToSdlScancode(uint8_t keyCode);

}  // namespace Platform
