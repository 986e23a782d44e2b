/*
 * Finds the graphics device through the kernel's sysfs tree and hands out one answer for the life
 * of the process. ProbeAdapterIdentity lists the numbered nodes and ProbeNode tries them in turn,
 * using two strict parsers to turn attribute text into numbers. GetAdapterIdentity keeps the first
 * probe's result in a global under a mutex, and an override in a second global wins while it is
 * set. FormatDeviceId uses none of this state.
 */
#include "Platform/win/Display.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/win/DisplayProbe.h"

namespace Platform {
namespace {

constexpr size_t kMaxAttributeBytes = 64;  // sysfs attributes here are one short line

// Content past 64 bytes is cut, not refused. A file holding only spaces and line ends counts as
// unreadable, so callers need no empty test of their own.
bool ReadAttribute(const std::string& path, std::string& out) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    char buffer[kMaxAttributeBytes + 1];
    const size_t count = std::fread(buffer, 1, kMaxAttributeBytes, file);
    std::fclose(file);
    out.assign(buffer, count);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r')) out.pop_back();
    return !out.empty();
}

// A PCI id as sysfs writes it ("0x1002"): hexadecimal, 16 bits.
bool ParsePciId(const std::string& text, uint32_t& value) {
    size_t start = 0;
    // The prefix is skipped only when something follows it: a bare "0x" goes on to the loop and
    // fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) start = 2;
    // Four digits at most keep the value within 16 bits and the sum below free of overflow.
    if (start >= text.size() || text.size() - start > 4) return false;
    uint32_t v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        // "1002" runs through 1, 16, 256 and 4098.
        v = v * 16 + digit;
    }
    value = v;
    return true;
}

// Zero returns false like malformed text, which makes ProbeNode use the default size.
bool ParseByteCount(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests whether v * 10 + digit would pass UINT64_MAX without computing it. With v =
        // 1844674407370955161 a next digit 5 still fits, while 6 is refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return v > 0;
}

// Entries "<prefix><number>" of the DRM class folder, by number.
std::vector<std::string> NumberedEntries(const std::string& folder, const std::string& prefix) {
    // The number comes first in the pair, so sorting puts "card2" before "card10", which plain
    // text order would reverse.
    std::vector<std::pair<long, std::string>> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return {};
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;  // connectors such as "card0-HDMI-A-1"
        }
        found.emplace_back(std::strtol(digits.c_str(), nullptr, 10), name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& item : found) names.push_back(item.second);
    return names;
}

// Both ids are required, while driver name and memory size have fallbacks. out is written only
// after both ids parse, so a failed node leaves nothing behind for the next attempt.
bool ProbeNode(const std::string& deviceFolder, AdapterIdentity& out) {
    std::string text;
    uint32_t vendor;
    uint32_t device;
    if (!ReadAttribute(deviceFolder + "/vendor", text) || !ParsePciId(text, vendor)) return false;
    if (!ReadAttribute(deviceFolder + "/device", text) || !ParsePciId(text, device)) return false;
    out.vendorId = vendor;
    out.deviceId = device;

    std::string driver = "GPU";
    char target[256];
    // The link's last component is the driver's name: a target ending in "/drivers/amdgpu" gives
    // "amdgpu". readlink adds no terminator, hence the spare byte.
    const ssize_t length = readlink((deviceFolder + "/driver").c_str(), target, sizeof target - 1);
    if (length > 0) {
        target[length] = 0;
        const std::string link = target;
        const size_t slash = link.find_last_of('/');
        driver = slash == std::string::npos ? link : link.substr(slash + 1);
    }
    char description[320];
    std::snprintf(description, sizeof description, "%s (%04x:%04x)", driver.c_str(), vendor, device);
    out.description = description;

    uint64_t bytes;
    out.videoMemoryBytes = ReadAttribute(deviceFolder + "/mem_info_vram_total", text) && ParseByteCount(text, bytes)
                               ? bytes
                               : kDefaultVideoMemoryBytes;
    return true;
}

// Guards both optionals below.
std::mutex gIdentityLock;
std::optional<AdapterIdentity> gOverride;
std::optional<AdapterIdentity> gProbed;

}  // namespace

void ProbeAdapterIdentity(const std::string& drmClassFolder, AdapterIdentity& out) {
    // All render nodes are tried before the first card. A missing folder yields empty lists and so
    // ends at the software identity.
    for (const char* prefix : {"renderD", "card"}) {
        for (const std::string& node : NumberedEntries(drmClassFolder, prefix)) {
            if (ProbeNode(drmClassFolder + "/" + node + "/device", out)) return;
        }
    }
    out.vendorId = kSoftwareVendorId;
    out.deviceId = kSoftwareDeviceId;
    out.description = "Software renderer";
    out.videoMemoryBytes = kDefaultVideoMemoryBytes;
}

// The lock is held through the probe, so two first callers cannot both run it. An override leaves
// gProbed alone, and clearing it brings back the earlier answer.
bool GetAdapterIdentity(AdapterIdentity& out) {
    std::lock_guard<std::mutex> guard(gIdentityLock);
    if (gOverride) {
        out = *gOverride;
        return true;
    }
    // Probed once per process: the answer must not change while the game runs.
    if (!gProbed) {
        AdapterIdentity probed;
        ProbeAdapterIdentity("/sys/class/drm", probed);
        gProbed = probed;
    }
    out = *gProbed;
    return true;
}

// The identity is copied, so the caller's object may go away afterwards.
void SetAdapterIdentityOverride(const AdapterIdentity* identity) {
    std::lock_guard<std::mutex> guard(gIdentityLock);
    if (identity != nullptr) {
        gOverride = *identity;
    } else {
        gOverride.reset();
    }
}

void FormatDeviceId(uint32_t vendorId, uint32_t deviceId, char* out, int size) {
    if (!out || size <= 0) return;
    // Vendor 0x1002 with device 0x73bf gives "0x100273bf", which needs 11 bytes with the
    // terminator; a smaller buffer gets a cut text.
    std::snprintf(out, static_cast<size_t>(size), "0x%04x%04x", vendorId, deviceId);
}

}  // namespace Platform
