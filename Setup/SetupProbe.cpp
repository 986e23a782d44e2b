/*
 * Gathers the adapter's identity, caps, desktop mode, display modes and multisample support from a
 * swappable back-end into globals. EnumerateDisplayModes does the main pass inside one Open/Close
 * bracket: it collects modes in local rows, sorts small keys that point at them, and publishes the
 * list last. IsHighEndDevice brackets its own questions and returns a verdict without storing it.
 * GetMultiSampleSupport later reads whichever table gActiveMultiSample points to.
 */
#include "Setup/SetupProbe.h"

#include <cstdio>

#include <algorithm>

namespace Setup {

AdapterIdentifier gAdapterIdentifier;
DeviceCaps gDeviceCaps;
DisplayModeInfo gDesktopMode;
uint32_t gVideoMemory = 0;
uint8_t gLowEndForced = 0;
// Only the first gDisplayModeCount rows are valid, ordered from smallest to largest area.
DisplayModeRow gDisplayModes[kMaxDisplayModes];
int32_t gDisplayModeCount = 0;
int32_t gSelectedModeIndex = 0;
// Index 1 is the non-maskable type, which is never asked for.
const uint32_t kMultiSampleTypeMap[kMultiSampleTypes] = {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
MultiSampleTable gMultiSampleHdr;
MultiSampleTable gMultiSampleFull;
MultiSampleTable gMultiSampleDesktop;
MultiSampleTable* gActiveMultiSample = &gMultiSampleHdr;

namespace {

// Borrowed, not owned: the back-end must outlive its use here.
DisplayBackend* gBackendOverride = nullptr;

DisplayBackend& Backend() { return gBackendOverride ? *gBackendOverride : GetSystemDisplayBackend(); }

// The only format the mode list is built from; its position in this list is the low bits of a sort key.
constexpr uint32_t kEnumeratedFormats[] = {kFormatX8R8G8B8};

}  // namespace

void SetDisplayBackend(DisplayBackend* backend) { gBackendOverride = backend; }

bool IsHighEndDevice() {
    DisplayBackend& b = Backend();
    if (!b.Open()) return false;
    DeviceCaps caps;
    if (!b.GetDeviceCaps(caps)) {
        b.Close();
        return false;
    }
    bool result = true;
    // The high half of a version word is masked off, since 0xfffe0300 compared whole would pass
    // against any model.
    if ((caps.vertexShaderVersion & 0xffff) < kShaderModel3 || (caps.pixelShaderVersion & 0xffff) < kShaderModel3)
        result = false;
    const bool hdrTarget =
        b.CheckDeviceFormat(kUsageRenderTarget, ResourceKind::Texture, kFormatA16B16G16R16F) &&
        b.CheckDeviceFormat(kUsagePostPixelShaderBlending, ResourceKind::Texture, kFormatA16B16G16R16F) &&
        b.CheckDeviceFormat(kUsageFilter, ResourceKind::Texture, kFormatA16B16G16R16F) &&
        b.CheckDeviceFormat(kUsageFilter, ResourceKind::CubeTexture, kFormatA16B16G16R16F);
    if (!hdrTarget) result = false;
    // Either single-channel float format is enough.
    if (!b.CheckDeviceFormat(kUsageRenderTarget, ResourceKind::Texture, kFormatR16F) &&
        !b.CheckDeviceFormat(kUsageRenderTarget, ResourceKind::Texture, kFormatR32F))
        result = false;
    b.Close();
    return result;
}

uint32_t QueryVideoMemory() {
    const uint64_t bytes = Backend().VideoMemory();
    // Clamped, because exactly 4 GiB would otherwise be cut to 0.
    return bytes > 0xffffffffull ? 0xffffffffu : static_cast<uint32_t>(bytes);
}

// Appends kMultiSampleTypes entries, so the caller must clear the table first or lookups would
// still read the old ones.
void BuildMultiSampleTable(MultiSampleTable& table, DisplayBackend& backend, uint32_t format) {
    for (int i = 0; i < kMultiSampleTypes; ++i) {
        int32_t entry = 0;
        // Type 1 still gets its 0 entry, which keeps table index and sample type equal.
        if (i != 1) {
            uint32_t levels = 0;
            if (backend.CheckMultiSample(format, kMultiSampleTypeMap[i], levels))
                entry = static_cast<int32_t>(std::min<uint32_t>(levels, 0x7fffffff));
            // Entry 0, no multisampling, stays available even when the back-end refuses the
            // format.
            if (i == 0 && entry == 0) entry = 1;
        }
        table.push_back(entry);
    }
}

// Insertion sort; the strict comparison keeps rows with equal keys in the order they were found.
void SortDisplayModes(ModeSortKey* keys, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        ModeSortKey k = keys[i];
        int32_t j = i - 1;
        while (j >= 0 && keys[j].key > k.key) {
            keys[j + 1] = keys[j];
            --j;
        }
        keys[j + 1] = k;
    }
}

bool EnumerateDisplayModes() {
    DisplayBackend& b = Backend();
    // Which step failed goes to stderr: the player's message box only says the probe failed.
    if (!b.Open()) {
        std::fprintf(stderr, "Mirvalo_Setup: the display cannot be opened: %s\n", b.LastError());
        return false;
    }
    // The chain stops at the first failure, so LastError still belongs to the step named.
    const char* failed = !b.GetAdapterIdentifier(gAdapterIdentifier) ? "adapter identity"
                         : !b.GetDeviceCaps(gDeviceCaps)               ? "device caps"
                         : !b.GetDesktopMode(gDesktopMode)             ? "desktop mode"
                                                                       : nullptr;
    if (failed) {
        std::fprintf(stderr, "Mirvalo_Setup: no %s: %s\n", failed, b.LastError());
        b.Close();
        return false;
    }
    gVideoMemory = QueryVideoMemory();

    DisplayModeRow rows[kMaxDisplayModes];
    ModeSortKey keys[kMaxDisplayModes];
    int32_t count = 0;
    std::vector<DisplayModeInfo> modes;
    for (int32_t f = 0; f < static_cast<int32_t>(std::size(kEnumeratedFormats)) && count < kMaxDisplayModes; ++f) {
        modes.clear();
        b.GetModes(kEnumeratedFormats[f], modes);
        for (const DisplayModeInfo& m : modes) {
            if (m.width < static_cast<uint32_t>(kMinModeWidth)) continue;
            // A size repeated at another refresh rate is dropped, as rows hold no rate.
            bool seen = false;
            for (int32_t r = 0; r < count && !seen; ++r)
                seen = rows[r].width == m.width && rows[r].height == m.height && rows[r].format == kEnumeratedFormats[f];
            if (seen) continue;
            rows[count] = {m.width, m.height, kEnumeratedFormats[f]};
            // The key packs the area above the format index; sizes too big for it sort last rather than wrap.
            const uint64_t area = static_cast<uint64_t>(m.width) * m.height;
            // For 1280x1024 the area 1310720 becomes 10485760, leaving three low bits for f, which
            // must stay below 8.
            const uint64_t packed = (area << 3) | static_cast<uint64_t>(f);
            keys[count] = {packed > 0x7fffffffull ? 0x7fffffff : static_cast<int32_t>(packed), count};
            // Leaves only the inner loop; the outer condition tests count again, so a full array
            // ends both.
            if (++count >= kMaxDisplayModes) break;
        }
    }

    if (!b.GetDesktopMode(gDesktopMode)) {
        b.Close();
        return false;
    }
    gMultiSampleHdr.clear();
    gMultiSampleFull.clear();
    gMultiSampleDesktop.clear();
    BuildMultiSampleTable(gMultiSampleHdr, b, kFormatA16B16G16R16F);
    BuildMultiSampleTable(gMultiSampleFull, b, kFormatX8R8G8B8);
    BuildMultiSampleTable(gMultiSampleDesktop, b, gDesktopMode.format);
    b.Close();
    // The tables are already refilled by now, but the published mode list and its count stay as
    // they were.
    if (count == 0) return false;

    SortDisplayModes(keys, count);
    for (int32_t i = 0; i < count; ++i) gDisplayModes[i] = rows[keys[i].row];
    gDisplayModeCount = count;
    return true;
}

// The reference is writable, so the shared fallback is set back to 0 on each miss in case a caller
// wrote to it.
int32_t& GetMultiSampleSupport(int32_t index) {
    static int32_t unsupported = 0;
    MultiSampleTable* t = gActiveMultiSample;
    if (!t || index < 0 || static_cast<size_t>(index) >= t->size()) {
        unsupported = 0;
        return unsupported;
    }
    return (*t)[static_cast<size_t>(index)];
}

// Leaves the back-end override in place, and the old mode rows too, which a count of 0 makes
// invalid.
void ResetProbe() {
    gAdapterIdentifier = {};
    gDeviceCaps = {};
    gDesktopMode = {};
    gVideoMemory = 0;
    gLowEndForced = 0;
    gDisplayModeCount = 0;
    gSelectedModeIndex = 0;
    gMultiSampleHdr.clear();
    gMultiSampleFull.clear();
    gMultiSampleDesktop.clear();
    gActiveMultiSample = &gMultiSampleHdr;
}

}  // namespace Setup
