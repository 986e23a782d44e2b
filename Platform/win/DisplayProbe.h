// The adapter probe behind GetAdapterIdentity, with the sysfs folder as a parameter so that tests can
// hand it a made-up tree.
#pragma once

#include <string>

#include "Platform/win/Display.h"

namespace Platform {

// Neither a GL context nor a display is needed: the identity comes from the kernel's DRM devices,
// preferring the first render node (the device that renders), then the first card. Without any,
// the fixed identity of the software renderer.
void ProbeAdapterIdentity(const std::string& drmClassFolder, AdapterIdentity& out);

// The software renderer's pair. PCI vendor id 0xFFFF is the value a bus reads where no device
// answers, so no real adapter carries it and settings written for software rendering can never be
// mistaken for a real adapter's (or the other way round).
constexpr uint32_t kSoftwareVendorId = 0xFFFF;
constexpr uint32_t kSoftwareDeviceId = 0x0001;
// What the game assumes it may use when the driver reports no video memory size.
constexpr uint64_t kDefaultVideoMemoryBytes = 256ull << 20;

}  // namespace Platform
