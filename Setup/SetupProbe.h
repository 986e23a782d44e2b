// What the setup program knows about the display adapter: filled once at start-up by the probe and
// read by the settings file and the dialogs. The probe asks a display back-end (the real one talks to
// SDL and OpenGL; tests give their own) the questions a Direct3D 9 application would ask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Setup {

// Surface format codes as "Config.ini" stores them.
constexpr uint32_t kFormatA8R8G8B8 = 21;
constexpr uint32_t kFormatX8R8G8B8 = 22;
constexpr uint32_t kFormatR5G6B5 = 23;
constexpr uint32_t kFormatR16F = 111;
constexpr uint32_t kFormatA16B16G16R16F = 113;
constexpr uint32_t kFormatR32F = 114;

constexpr int kMaxDisplayModes = 96;
constexpr int kMinModeWidth = 512;
constexpr int kMultiSampleTypes = 17;
// Shader model 3.0 in the low 16 bits of a shader version.
constexpr uint32_t kShaderModel3 = 0x300;

enum class ResourceKind { Texture, CubeTexture };
enum FormatUsage : uint32_t {
    kUsageRenderTarget = 1,
    kUsagePostPixelShaderBlending = 2,
    kUsageFilter = 3,
};

struct AdapterIdentifier {
    std::string description;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

struct DeviceCaps {
    uint32_t vertexShaderVersion = 0;
    uint32_t pixelShaderVersion = 0;
};

struct DisplayModeInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    uint32_t format = 0;
};

struct DisplayModeRow {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
};

// The adapter as the probe sees it. Open/Close bracket every use, as the Direct3D object does.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool GetAdapterIdentifier(AdapterIdentifier& out) = 0;
    virtual bool GetDeviceCaps(DeviceCaps& out) = 0;
    virtual bool GetDesktopMode(DisplayModeInfo& out) = 0;
    // Why the last step failed, for the log; "" when the back-end cannot say.
    virtual const char* LastError() { return ""; }
    // Every mode of one format in the adapter's own order (sizes may repeat at several refresh rates).
    virtual void GetModes(uint32_t format, std::vector<DisplayModeInfo>& out) = 0;
    virtual bool CheckDeviceFormat(uint32_t usage, ResourceKind kind, uint32_t format) = 0;
    // False when the type is not supported; else the number of quality levels.
    virtual bool CheckMultiSample(uint32_t format, uint32_t sampleCount, uint32_t& qualityLevels) = 0;
    // Local video memory in bytes, 0 when unknown.
    virtual uint64_t VideoMemory() = 0;
};

// The back-end on SDL and OpenGL; a hidden window carries the GL questions. Safe without a display.
// A GL context drawn by the processor (Mesa's llvmpipe, softpipe and the like) is no hardware device:
// it reports no shader model 3.0 and no local video memory, so the low-end settings are offered.
DisplayBackend& GetSystemDisplayBackend();
// Whether a GL_RENDERER text names a renderer that draws on the processor.
bool IsSoftwareRendererName(const char* glRenderer);
// Tests put their own adapter here; null restores the system back-end.
void SetDisplayBackend(DisplayBackend* backend);

using MultiSampleTable = std::vector<int32_t>;

extern AdapterIdentifier gAdapterIdentifier;
extern DeviceCaps gDeviceCaps;
extern DisplayModeInfo gDesktopMode;
extern uint32_t gVideoMemory;
extern uint8_t gLowEndForced;
extern DisplayModeRow gDisplayModes[kMaxDisplayModes];
extern int32_t gDisplayModeCount;
extern int32_t gSelectedModeIndex;
extern const uint32_t kMultiSampleTypeMap[kMultiSampleTypes];
extern MultiSampleTable gMultiSampleHdr;      // A16B16G16R16F: the high-end renderer's scene
extern MultiSampleTable gMultiSampleFull;     // X8R8G8B8: the full-screen back buffer
extern MultiSampleTable gMultiSampleDesktop;  // the desktop format: the windowed back buffer
extern MultiSampleTable* gActiveMultiSample;

bool IsHighEndDevice();
uint32_t QueryVideoMemory();
bool EnumerateDisplayModes();
void BuildMultiSampleTable(MultiSampleTable& table, DisplayBackend& backend, uint32_t format);

struct ModeSortKey {
    int32_t key;
    int32_t row;
};
void SortDisplayModes(ModeSortKey* keys, int32_t count);

// Entry index of the active table. An index outside the table reads a shared 0 entry, never memory
// beyond the table (the settings file is the only way such an index can arrive).
int32_t& GetMultiSampleSupport(int32_t index);

// Forgets every probe result (tests).
void ResetProbe();

}  // namespace Setup
