#include "render/Screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Platform/image/Image.h"
#include "Platform/win/Paths.h"
#include "render/Renderer.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "core/FileLayer.h"
#include "core/Log.h"

void FormatScreenshotName(char* out, int size, int day, int month, int year, int hour, int minute, int second) {
    std::snprintf(out, static_cast<size_t>(size), "\\ScrShot_%02d%02d%02d_%02d%02d%02d.TGA", day, month, year % 100, hour,
                  minute, second);
}

std::string ScreenshotFolder() {
    char data[kScreenshotPathSize];
    GetUserDataFolder(kScreenshotPathSize, data);
    std::string folder = std::string(data) + "\\ScreenShots";
    Platform::CreateFolder(folder);
    return folder;
}

void TakeScreenshot() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string folder = ScreenshotFolder();
    char path[kScreenshotPathSize];
    char name[64];
    FormatScreenshotName(name, sizeof(name), local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                         local.tm_min, local.tm_sec);
    int n = std::snprintf(path, sizeof(path), "%s%s", folder.c_str(), name);
    if (n < 0 || n >= static_cast<int>(sizeof(path))) return;
    SaveScreenshot(path);
}

namespace {

std::string gPendingShot;  // the path of a shot the next present saves

// Writes what the screenshot surface holds.
void WriteScreenshotSurface(const char* path) {
    Gfx::LockedRect lr{};
    if (gScreenshotSurface->LockRect(lr, nullptr, Gfx::kLockReadOnly) != Gfx::kOk) {
        LogError("render", "%s: the screenshot was not saved (the picture could not be read)", path);
        return;
    }
    Gfx::SurfaceDesc d = gScreenshotSurface->GetDesc();
    const auto* bits = static_cast<const uint8_t*>(lr.bits);
    std::string file = gDisplayMode.windowed ? Platform::EncodeTga32(d.width, d.height, bits, static_cast<uint32_t>(lr.pitch))
                                     : Platform::EncodeBmp(d.width, d.height, bits, static_cast<uint32_t>(lr.pitch));
    gScreenshotSurface->UnlockRect();
    if (file.empty()) {
        LogError("render", "%s: the screenshot was not saved (the picture could not be encoded)", path);
        return;
    }
    // Written whole or not at all: a temporary file renamed over the name. A screenshot folder that
    // is a file, a FIFO or on a full disk fails here; the player is told in the log where and why.
    if (Platform::WriteFileAtomic(path, file))
        LogInfo("render", "screenshot saved: %s", path);
    else
        LogError("render", "%s: the screenshot was not saved (%s)", path, std::strerror(errno));
}

}  // namespace

void SaveScreenshot(char* path) {
    if (!path) return;
    SetFileExtension(path, gDisplayMode.windowed ? "TGA" : "BMP", kScreenshotPathSize);
    // Both modes read the presented picture from the device; the window system's screen is not
    // readable here, and the presented frame is what the window shows.
    if (!gRenderDevice || !gScreenshotSurface) return;
    if (gRenderDevice->GetFrontBufferData(0, gScreenshotSurface) != Gfx::kOk) {
        gPendingShot = path;
        return;
    }
    WriteScreenshotSurface(path);
}

void SavePendingScreenshot() {
    if (gPendingShot.empty()) return;
    const std::string path = std::move(gPendingShot);
    gPendingShot.clear();
    if (!gRenderDevice || !gScreenshotSurface || !gBackBufferSurface) return;
    if (gRenderDevice->GetRenderTargetData(gBackBufferSurface, gScreenshotSurface) != Gfx::kOk) return;
    WriteScreenshotSurface(path.c_str());
}
