/*
 * Brings the program up, runs the game once or several times, and takes it down again. WinMain
 * first settles what holds for the whole process (single instance, timer period, data folder, log,
 * data check), then loops: read the settings, fit the sizes to the display, open the window, run
 * the game. The steps share globals: HoldScreenSizesToDisplay shrinks the configured sizes in
 * place, and ComputeWindowPlacement then turns them into a rectangle. Another pass follows only if
 * gRestartRequested was set again during the last one. The memory helpers at the end share one
 * query and gMemoryBaseline.
 */
#include "shell/WinMain.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Platform/win/MemoryStatus.h"
#include "Platform/win/MessageBox.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Process.h"
#include "Platform/win/SingleInstance.h"
#include "Platform/win/Time.h"
#include "cars/damage/DeformKeyframes.h"
#include "core/ViewState.h"
#include "core/Log.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "shell/ConfigIni.h"

Platform::InstanceHandle gInstance = nullptr;
const char* gCommandLine = "";
Platform::WindowHandle gMainWindow = nullptr;
Platform::IconHandle gAppIcon = nullptr;
Platform::CursorHandle gAppCursor = nullptr;
// Starts at 1 so that the first pass of WinMain's loop registers the window class; cleared there,
// which makes later passes destroy the previous window instead.
uint8_t gWindowClassPending = 1;
// Starts at 1 so that the loop in WinMain is entered at all; each pass clears it first.
uint8_t gRestartRequested = 1;
int32_t gLastChar = 0;
int32_t gLastKey = 0;
int32_t gMouseX = 0;
int32_t gMouseY = 0;
uint64_t gMemoryBaseline = 0;
uint8_t gCameraFrozen = 0;
TypedCharSink gTypedCharSink = nullptr;

namespace {

// Handed to both BeginTimerPeriod and EndTimerPeriod, which have to get the same value to pair up.
constexpr uint32_t kTimerPeriodMs = 1;
constexpr const char* kInstanceName = "Mirvalo";
constexpr double kBytesPerMiB = 1048576.0;
constexpr size_t kLogLineSize = 256;


// Physical memory in bytes: total and what can still be had without swapping.
bool QueryMemory(uint64_t& total, uint64_t& available) {
    Platform::MemoryStatus status;
    // Both figures must be there, or neither is used: a total from one source and an available
    // amount from the other could not be subtracted meaningfully.
    if (Platform::ReadMemoryStatus(status) && status.haveTotal && status.haveAvailable) {
        total = status.total;
        available = status.available;
        return true;
    }
    struct sysinfo info;
    if (sysinfo(&info) != 0) return false;
    // sysinfo counts in units of mem_unit bytes: 4,000,000 units of 4096 are 16,384,000,000 bytes.
    // The cast comes before the multiplication so that the product is formed in 64 bits even where
    // the field is narrower.
    total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
    available = static_cast<uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
    return true;
}

// What the damage keyframes may still take: memory that can be had without swapping.
uint64_t AvailableMemory() {
    uint64_t total = 0, available = 0;
    // A failed query also gives 0, so the caller cannot tell it from memory that is used up.
    return QueryMemory(total, available) ? available : 0;
}

}  // namespace

WindowPlacement ComputeWindowPlacement(bool windowed, bool centerWindow, int32_t windowWidth, int32_t windowHeight,
                                       int32_t fullScreenWidth, int32_t fullScreenHeight, int32_t primaryWidth,
                                       int32_t primaryHeight) {
    if (windowed && centerWindow) {
        // Half of what the window leaves over goes on each side: 1280 x 720 on a 1920 x 1080
        // screen lands at (320, 180).
        return {(primaryWidth - windowWidth) / 2, (primaryHeight - windowHeight) / 2, windowWidth, windowHeight};
    }
    if (windowed) return {0, 0, windowWidth, windowHeight};
    return {0, 0, fullScreenWidth, fullScreenHeight};
}

bool HoldScreenSizesToDisplay(int32_t desktopWidth, int32_t desktopHeight, int32_t largestWidth,
                              int32_t largestHeight) {
    if (gWindowedMode) {
        if (desktopWidth <= 0 || desktopHeight <= 0) return false;
        if (gWindowWidth <= desktopWidth && gWindowHeight <= desktopHeight) return false;
        // Kept for the log line, as the globals are overwritten below.
        const int32_t wantedWidth = gWindowWidth, wantedHeight = gWindowHeight;
        // The height follows from the width (ReadConfigIni): the widest window whose height fits too.
        const int32_t across = gWideWindow ? 16 : 4, down = gWideWindow ? 9 : 3;
        int32_t width = std::min(gWindowWidth, desktopWidth);
        // Height is turned into the width it allows, in 64 bits so the product cannot overflow. A
        // 4:3 window of 1600 x 1200 on a 1920 x 1080 desktop: the width passes at 1600, the height
        // allows 1080 * 4 / 3 = 1440, and the result is 1440 x 1080.
        width = std::min<int32_t>(width, static_cast<int32_t>(int64_t{desktopHeight} * across / down));
        gWindowWidth = std::max(width, 1);
        gWindowHeight = gWindowWidth * down / across;
        gScreenWidth = gWindowWidth;
        gScreenHeight = gWindowHeight;
        LogWarning("settings", "a window of %d x %d is larger than the desktop (%d x %d); %d x %d is used",
                   wantedWidth, wantedHeight, desktopWidth, desktopHeight, gWindowWidth, gWindowHeight);
        return true;
    }
    // The larger of desktop and largest mode counts for each axis, so one of the two may report 0
    // and the other still sets the limit. Only when both report nothing for an axis are the sizes
    // left alone.
    int32_t limitWidth = std::max(desktopWidth, largestWidth);
    int32_t limitHeight = std::max(desktopHeight, largestHeight);
    if (limitWidth <= 0 || limitHeight <= 0) return false;
    if (gScreenWidth <= limitWidth && gScreenHeight <= limitHeight) return false;
    const int32_t wantedWidth = gScreenWidth, wantedHeight = gScreenHeight;
    // Each axis is cut on its own, unlike the windowed case, so the shape can change: 2560 x 1440
    // against a limit of 1920 x 1200 becomes 1920 x 1200.
    gScreenWidth = std::min(gScreenWidth, limitWidth);
    gScreenHeight = std::min(gScreenHeight, limitHeight);
    LogWarning("settings", "a full screen of %d x %d is larger than the display shows (%d x %d); %d x %d is used",
               wantedWidth, wantedHeight, limitWidth, limitHeight, gScreenWidth, gScreenHeight);
    return true;
}

std::string BuildCommandLine(int argc, const char* const* argv) {
    std::string text;
    // Starts at 1 to pass over the program name. The arguments -w, "my file" and an empty one
    // give: -w "my file" "".
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        if (i > 1) text += ' ';
        // An empty argument is quoted because it would otherwise leave only a blank and vanish
        // from the text.
        const bool quote = arg[0] == 0 || std::strpbrk(arg, " \t") != nullptr;
        if (quote) text += '"';
        text += arg;
        if (quote) text += '"';
    }
    return text;
}

bool FindRunningInstance() {
    // Any answer other than AlreadyRunning lets the game start, including one that is not a clear
    // success.
    return Platform::ClaimProcessInstance(kInstanceName) == Platform::InstanceClaim::AlreadyRunning;
}

bool StartSetupProgram() {
    // From the game's own folder, never from the current one: that folder is the data folder the
    // player started in, and a program placed there must not be run in the setup program's stead.
    const std::string folder = Platform::GetProgramFolder();
    // With an empty folder the path below would begin at the root of the file system.
    if (folder.empty()) return false;
    return Platform::StartProgram(folder + "/" + kSetupProgramName);
}

int WinMain(Platform::InstanceHandle instance, Platform::InstanceHandle, const char* commandLine, int) {
    MarkStartStep(StartStep::Program);
    gInstance = instance;
    // The function itself is handed over, not a figure, so the memory is measured at the time of
    // the call.
    gDeformFreeMemory = AvailableMemory;
    gCommandLine = commandLine != nullptr ? commandLine : "";

    // Comes before the log is opened and the timer period is raised, so a second copy leaves
    // without touching the log or having anything to undo.
    if (FindRunningInstance()) return 0;

    Platform::BeginTimerPeriod(kTimerPeriodMs);

    // All data paths are relative to the current folder: started elsewhere, the game uses its own.
    const std::string startFolder = Platform::GetCurrentFolder();
    if (!Platform::IsDirectory("stdstuff")) {
        const std::string programFolder = Platform::GetProgramFolder();
        if (!programFolder.empty()) Platform::SetCurrentFolder(programFolder);
    }

    char userFolder[kUserDataFolderSize];
    GetUserDataFolder(sizeof userFolder, userFolder);
    LogOpenFile(std::string(userFolder) + "/Mirvalo.log");
    if (!UserDataFolderProblem().empty()) {
        LogWarning("shell", "no per-user data folder (%s): settings, profiles, screenshots and this log go to %s",
                   UserDataFolderProblem().c_str(), userFolder);
    }

    // Without its data the game would open a black window and do nothing: say what is missing where.
    const bool hasStandardFolder = Platform::IsDirectory("stdstuff");
    const bool hasDataSet = Platform::IsFile(kDataSetPath);
    if (!hasStandardFolder || !hasDataSet) {
        const std::string dataFolder = Platform::GetCurrentFolder();
        std::string text = "The game data was not found.\n\nLooked in " + startFolder;
        // The two differ only if the change of folder above took effect; otherwise one place was
        // searched and one is named.
        if (dataFolder != startFolder) text += " and in the program's folder " + dataFolder;
        text += ".\nMissing: ";
        if (!hasStandardFolder) text += "the folder \"stdstuff\" (standard models, textures and fonts)";
        if (!hasStandardFolder && !hasDataSet) text += " and ";
        if (!hasDataSet) text += std::string("the file \"") + kDataSetPath + "\" (the menus and their texts)";
        text += ".\n\nStart the game in its data folder.";
        ReportStartupFailure(text);
        return 1;
    }

    while (gRestartRequested) {
        // Cleared before the run, so that a request left over from the previous pass neither ends
        // this one nor causes an endless series of restarts.
        gRestartRequested = 0;
        gQuitRequested = 0;
        gQuitFromOutside = 0;

        // Read anew on each pass, so a restart picks up changed settings. It has to precede the
        // window code, which depends on the mode and sizes.
        if (!ReadConfigIni()) {
            // Once the setup program has started, the game ends with success and leaves the
            // settings to it.
            if (StartSetupProgram()) return 0;
            ReportStartupFailure(std::string("Could not find configuration utility!\n\nThe settings in ") + userFolder +
                                 "/Config.ini are missing or were written for another display adapter, and the "
                                 "setup program " + Platform::GetProgramFolder() + "/" + kSetupProgramName +
                                 " that writes them could not be started.");
            return 1;
        }

        if (gWindowClassPending) {
            gWindowClassPending = 0;
            if (gWindowedMode) gAppCursor = Platform::LoadArrowCursor();
            gAppIcon = Platform::LoadAppIcon();
            Platform::WindowClass windowClass;
            windowClass.name = kWindowClassName;
            windowClass.procedure = MainWndProc;
            windowClass.instance = gInstance;
            windowClass.icon = gAppIcon;
            windowClass.cursor = gAppCursor;
            Platform::RegisterWindowClass(windowClass);
        } else {
            Platform::ShowAppWindow(gMainWindow, Platform::ShowCommand::Minimize);
            Platform::ShowAppWindow(gMainWindow, Platform::ShowCommand::Normal);
            Platform::DestroyAppWindow(gMainWindow);
            gMainWindow = nullptr;
        }

        int32_t primaryWidth = 0;
        int32_t primaryHeight = 0;
        Platform::GetPrimaryScreenSize(primaryWidth, primaryHeight);
        int32_t largestWidth = 0;
        int32_t largestHeight = 0;
        Platform::GetLargestScreenSize(largestWidth, largestHeight);
        // Must run before the placement is computed, as it changes the size globals passed there.
        // Its result is not needed: it logs a reduction itself.
        HoldScreenSizesToDisplay(primaryWidth, primaryHeight, largestWidth, largestHeight);
        const WindowPlacement placement =
            ComputeWindowPlacement(gWindowedMode != 0, gCenterWindow != 0, gWindowWidth, gWindowHeight, gScreenWidth,
                                   gScreenHeight, primaryWidth, primaryHeight);
        const uint32_t fullScreen = gWindowedMode ? 0 : Platform::kWindowFullScreen;
        gMainWindow = Platform::CreateAppWindow(kWindowClassName, kWindowTitle, placement.x, placement.y,
                                                placement.width, placement.height,
                                                fullScreen | Platform::kWindowOpenGL);
        if (gMainWindow == nullptr) {
            // Without OpenGL the game can still run on its null graphics device.
            gMainWindow = Platform::CreateAppWindow(kWindowClassName, kWindowTitle, placement.x, placement.y,
                                                    placement.width, placement.height, fullScreen);
        }
        if (gMainWindow == nullptr) {
            char text[1024];
            std::snprintf(text, sizeof text,
                          "Could not initialize application!\n\nThe game window (%d x %d, %s) could not be opened: "
                          "%s.\nIts size and mode come from the settings in %s/Config.ini (FullScreen, WinXres, "
                          "Xres, Yres); the setup program can choose others.",
                          placement.width, placement.height, gWindowedMode ? "windowed" : "full screen",
                          Platform::WindowSystemError().c_str(), userFolder);
            ReportStartupFailure(text);
            return 1;
        }

        Platform::ShowAppWindow(gMainWindow,
                                gWindowedMode ? Platform::ShowCommand::Normal : Platform::ShowCommand::Maximize);
        Platform::BringWindowToFront(gMainWindow);

        // Handles the messages already waiting, such as those from opening the window, until none
        // is left, before the game starts.
        while (PumpOneMessage()) {
        }

        // A failed run ends the program with 1 even if a restart was asked for.
        if (!RunGame()) return 1;
    }

    // The window goes before the icon and cursor that its class refers to, and windowing is shut
    // down after all three. The log closes last, so the earlier steps can still write to it.
    Platform::DestroyAppWindow(gMainWindow);
    gMainWindow = nullptr;
    Platform::DestroyIcon(gAppIcon);
    gAppIcon = nullptr;
    Platform::DestroyCursor(gAppCursor);
    gAppCursor = nullptr;
    Platform::ShutdownWindowing();
    Platform::EndTimerPeriod(kTimerPeriodMs);
    LogCloseFile();
    return 0;
}

// DoNothing drops the formatted lines, so the lasting effect is the new gMemoryBaseline, against
// which the next LogMemoryCheckpoint measures. If the query fails, the old baseline stays.
void LogMemoryStatus() {
    uint64_t total = 0;
    uint64_t available = 0;
    if (!QueryMemory(total, available)) return;
    char text[kLogLineSize];
    std::snprintf(text, sizeof text, "Total memory: %.2f Mb\nFree memory: %.2f Mb\n",
                  static_cast<double>(total) / kBytesPerMiB, static_cast<double>(available) / kBytesPerMiB);
    DoNothing(text);
    std::snprintf(text, sizeof text, "Used memory: %.2f Mb\n",
                  static_cast<double>(total - available) / kBytesPerMiB);
    DoNothing(text);
    gMemoryBaseline = available;
}

void LogMemoryCheckpoint() {
    uint64_t total = 0;
    uint64_t available = 0;
    if (!QueryMemory(total, available)) return;
    char text[kLogLineSize];
    std::snprintf(text, sizeof text, "--- Memory: Used %.2f Mb Free %.2f Mb Last %.2f Mb\n",
                  static_cast<double>(total - available) / kBytesPerMiB, static_cast<double>(available) / kBytesPerMiB,
                  (static_cast<double>(gMemoryBaseline) - static_cast<double>(available)) / kBytesPerMiB);
    DoNothing(text);
    // Moves the baseline on, so each checkpoint shows the change since the previous memory line,
    // not since the start.
    gMemoryBaseline = available;
}

// Callers here pass buffers from their own stack, so a body that kept the text beyond the call
// would have to copy it.
void DoNothing(const char*) {}

