#include "Platform/win/Display.h"

#include <cstdio>
#include <mutex>

namespace Platform {
namespace {
std::mutex gOverrideLock;
bool gHasOverride = false;
AdapterIdentity gOverride;
}  // namespace

bool GetAdapterIdentity(AdapterIdentity& out) {
    std::lock_guard<std::mutex> lock(gOverrideLock);
    if (gHasOverride) {
        out = gOverride;
        return true;
    }
    // Software renderer until the adapter probe lands.
    out.vendorId = 0x1414;
    out.deviceId = 0x008c;
    out.description = "Software renderer";
    out.videoMemoryBytes = 256ull << 20;
    return true;
}

void SetAdapterIdentityOverride(const AdapterIdentity* identity) {
    std::lock_guard<std::mutex> lock(gOverrideLock);
    gHasOverride = identity != nullptr;
    if (identity) gOverride = *identity;
}

void FormatDeviceId(uint32_t vendorId, uint32_t deviceId, char* out, int size) {
    if (!out || size <= 0) return;
    std::snprintf(out, static_cast<size_t>(size), "0x%04x%04x", vendorId, deviceId);
}

}  // namespace Platform
