// Identity of the display adapter that renders: the pair written as "DeviceID" into "Config.ini"
// by the setup program and checked by the game. It must be the same on every start of one machine.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

struct AdapterIdentity {
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    std::string description;
    uint64_t videoMemoryBytes = 0;
};

// False when no adapter can be identified (the game then treats its settings as foreign).
bool GetAdapterIdentity(AdapterIdentity& out);

// Tests replace the probed identity; null restores probing.
void SetAdapterIdentityOverride(const AdapterIdentity* identity);

// "0x%04x%04x" of vendor and device id: the "DeviceID" text that the game and the setup program both
// write and compare, so it has one formatter.
void FormatDeviceId(uint32_t vendorId, uint32_t deviceId, char* out, int size);

}  // namespace Platform
