// How the SDL back-end names its devices. A game controller's product GUID carries its USB vendor
// and product ids in the form the mapping files have always used ("{PPPPVVVV-0000-0000-0000-
// 504944564944}"), so a pad saved on another system is recognised; the instance GUID is derived from
// SDL's joystick GUID and the device's position among identical devices, so it is the same on every
// start as long as identical devices are plugged in the same order.
#pragma once

#include <cstdint>

#include "Platform/input/InputDevice.h"

namespace Platform {

// vendor and product 0 (unknown ids) take a product GUID hashed from SDL's joystick GUID instead.
DeviceGuid MakeProductGuid(uint16_t vendor, uint16_t product, const uint8_t sdlGuid[16]);
DeviceGuid MakeInstanceGuid(const uint8_t sdlGuid[16], int occurrence);
// The fixed GUIDs of the system keyboard and mouse.
DeviceGuid KeyboardGuid();
DeviceGuid MouseGuid();

}  // namespace Platform
