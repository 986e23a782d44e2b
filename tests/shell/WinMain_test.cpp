#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LogCapture.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Process.h"
#include "Platform/win/Window.h"
#include "input/Input.h"
#include "core/Settings.h"
#include "render/Renderer.h"
#include "shell/WinMain.h"

using namespace Platform;

TEST(WinMain, WindowPlacement) {
    struct Case {
        bool windowed, center;
        int32_t winW, winH, fullW, fullH, screenW, screenH;
        WindowPlacement want;
    } cases[] = {
        {true, true, 800, 600, 1024, 768, 1920, 1080, {560, 240, 800, 600}},
        {true, true, 1024, 576, 1024, 768, 1920, 1080, {448, 252, 1024, 576}},
        {true, true, 801, 601, 0, 0, 1920, 1080, {559, 239, 801, 601}},          // halves truncate
        {true, true, 1920, 1440, 0, 0, 1280, 1024, {-320, -208, 1920, 1440}},    // larger than the screen
        {true, false, 800, 600, 1024, 768, 1920, 1080, {0, 0, 800, 600}},
        {false, true, 800, 600, 1280, 720, 1920, 1080, {0, 0, 1280, 720}},      // full screen ignores centring
    };
    for (const auto& c : cases) {
        const WindowPlacement p =
            ComputeWindowPlacement(c.windowed, c.center, c.winW, c.winH, c.fullW, c.fullH, c.screenW, c.screenH);
        EXPECT_EQ(p.x, c.want.x) << c.winW;
        EXPECT_EQ(p.y, c.want.y) << c.winW;
        EXPECT_EQ(p.width, c.want.width) << c.winW;
        EXPECT_EQ(p.height, c.want.height) << c.winW;
    }
}

// The settings' sizes against the display: a full screen no larger than the display's largest mode
// or desktop, a window no larger than the desktop with its shape kept, and a log line for each size
// brought down (a 16384 x 16384 full screen took 5 GB).
TEST(WinMain, ScreenSizesAreHeldToWhatTheDisplayShows) {
    struct Case {
        const char* what;
        bool windowed, wide;
        int32_t width, height;                 // full screen: Xres x Yres; windowed: WinXres and its height
        int32_t desktopW, desktopH, largestW, largestH;
        int32_t wantW, wantH;
    } cases[] = {
        {"full screen that fits", false, false, 1024, 768, 1920, 1080, 1920, 1080, 1024, 768},
        {"full screen at the limit", false, false, 16384, 16384, 1920, 1080, 2560, 1440, 2560, 1440},
        {"full screen too high only", false, false, 1280, 4000, 1920, 1080, 1920, 1080, 1280, 1080},
        {"full screen, no display size", false, false, 16384, 16384, 0, 0, 0, 0, 16384, 16384},
        {"window that fits", true, false, 800, 600, 1920, 1080, 1920, 1080, 800, 600},
        {"window too wide", true, false, 16384, 12288, 1920, 1080, 1920, 1080, 1440, 1080},
        {"wide window too wide", true, true, 4096, 2304, 1920, 1200, 1920, 1200, 1920, 1080},
        {"window on a portrait desktop", true, false, 2000, 1500, 1080, 1920, 1080, 1920, 1080, 810},
        {"window, no display size", true, false, 16384, 12288, 0, 0, 0, 0, 16384, 12288},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gWindowedMode = c.windowed ? 1 : 0;
        gWideWindow = c.wide ? 1 : 0;
        gWindowWidth = gScreenWidth = c.width;
        gWindowHeight = gScreenHeight = c.height;
        testsupport::LogCapture log;
        const bool brought = HoldScreenSizesToDisplay(c.desktopW, c.desktopH, c.largestW, c.largestH);
        EXPECT_EQ(gScreenWidth, c.wantW);
        EXPECT_EQ(gScreenHeight, c.wantH);
        if (c.windowed) {
            EXPECT_EQ(gWindowWidth, c.wantW);
            EXPECT_EQ(gWindowHeight, c.wantH);
        }
        const bool changed = c.wantW != c.width || c.wantH != c.height;
        EXPECT_EQ(brought, changed);
        EXPECT_EQ(log.Mentions("is used"), changed);
    }
    gWindowedMode = 0;
    gWideWindow = 0;
}

namespace {

// A stand-in for the GUI controller's text-input ring.
struct TestRing {
    static constexpr int kSize = 32;
    char chars[kSize] = {};
    int count = 0;
    int write = 0;
};
TestRing gRing;

bool RingSink(char c) {
    if (gRing.count >= TestRing::kSize) return false;
    gRing.chars[gRing.write] = c;
    gRing.write = (gRing.write + 1) % TestRing::kSize;
    ++gRing.count;
    return true;
}

class WndProcTest : public ::testing::Test {
protected:
    void SetUp() override {
        gPollKey = PollKey{};
        gLastChar = gLastKey = 0;
        gQuitRequested = 0;
        gCameraFrozen = 0;
        gMouseX = gMouseY = 0;
        gRing = TestRing{};
        gTypedCharSink = nullptr;
    }
    void TearDown() override {
        gTypedCharSink = nullptr;
        gCameraFrozen = 0;
    }
};

}  // namespace

TEST_F(WndProcTest, KeysSetTheLastKeyAndThePollRecord) {
    EXPECT_EQ(MainWndProc(nullptr, kMsgKeyDown, 0x41, 1), 0);
    EXPECT_EQ(gLastKey, 0x41);
    EXPECT_EQ(gPollKey.lastKey, 0x41);
    EXPECT_EQ(gPollKey.keyEvent, 1);
    EXPECT_EQ(gPollKey.keyReleased, 0);
    // Only the low byte counts, sign-extended.
    MainWndProc(nullptr, kMsgKeyDown, 0x1C1, 1);
    EXPECT_EQ(gLastKey, -63);
    EXPECT_EQ(gPollKey.lastKey, -63);
    EXPECT_EQ(MainWndProc(nullptr, kMsgKeyUp, 0x41, 0), 0);
    EXPECT_EQ(gPollKey.keyReleased, 1);
    EXPECT_EQ(gLastKey, -63);
}

TEST_F(WndProcTest, CharactersGoToTheRingUntilItIsFull) {
    // Without a front end there is no ring; the character still reaches the poll.
    MainWndProc(nullptr, kMsgChar, 'x', 1);
    EXPECT_EQ(gLastChar, 'x');
    EXPECT_EQ(gPollKey.typedChar, 'x');
    EXPECT_EQ(gPollKey.keyEvent, 1);

    gTypedCharSink = RingSink;
    for (int i = 0; i < 32; ++i) MainWndProc(nullptr, kMsgChar, static_cast<uintptr_t>('a' + i % 26), 1);
    EXPECT_EQ(gRing.count, 32);
    EXPECT_EQ(gRing.write, 0);
    MainWndProc(nullptr, kMsgChar, 0xE9, 1);  // the 33rd: dropped by the ring, still reported
    EXPECT_EQ(gRing.count, 32);
    EXPECT_EQ(gRing.chars[0], 'a');
    EXPECT_EQ(gLastChar, -23);
    EXPECT_EQ(static_cast<uint8_t>(gPollKey.typedChar), 0xE9);
}

TEST_F(WndProcTest, SystemCommandsCloseAndMouse) {
    EXPECT_EQ(MainWndProc(nullptr, kMsgSysCommand, kSysCmdKeyMenu, 0), 0);
    EXPECT_EQ(MainWndProc(nullptr, kMsgSysCommand, kSysCmdKeyMenu | 0x3, 0), 0);
    EXPECT_EQ(MainWndProc(nullptr, kMsgSysCommand, kSysCmdScreenSave, 0), 1);
    EXPECT_EQ(MainWndProc(nullptr, kMsgSysCommand, kSysCmdMonitorPower, 2), 1);
    EXPECT_EQ(MainWndProc(nullptr, kMsgLButtonDown, 1, 0), 0);
    EXPECT_EQ(gQuitRequested, 0);

    EXPECT_EQ(MainWndProc(nullptr, kMsgClose, 0, 0), 0);
    EXPECT_EQ(gQuitRequested, 1);

    MainWndProc(nullptr, kMsgMouseMove, 0, static_cast<intptr_t>(0x012CFFF6));  // (-10, 300)
    EXPECT_EQ(gMouseX, -10);
    EXPECT_EQ(gMouseY, 300);
    gCameraFrozen = 1;  // the free camera holds the pointer: the remembered point stays
    MainWndProc(nullptr, kMsgMouseMove, 0, static_cast<intptr_t>(0x00140014));
    EXPECT_EQ(gMouseX, -10);
    EXPECT_EQ(gMouseY, 300);
}

TEST_F(WndProcTest, PumpHandlesOneMessageAtATime) {
    WindowClass windowClass;
    windowClass.name = kWindowClassName;
    windowClass.procedure = MainWndProc;
    // A start-up of the game or an earlier run of this test in this program may have registered the
    // class already: a class stays registered until the program ends, and a second registration is
    // refused. The window opens only with the class registered.
    RegisterWindowClass(windowClass);
    WindowHandle window = CreateAppWindow(kWindowClassName, kWindowTitle, 0, 0, 200, 100, 0);
    ASSERT_NE(window, nullptr);
    while (PumpOneMessage()) {
    }
    PostWindowMessage(window, kMsgKeyDown, kVkReturn, 1);
    PostWindowMessage(window, kMsgKeyDown, 'B', 1);
    ASSERT_TRUE(PumpOneMessage());
    EXPECT_EQ(gLastKey, kVkReturn);
    ASSERT_TRUE(PumpOneMessage());  // the character that Enter types comes before the next key
    EXPECT_EQ(gLastKey, 0);
    EXPECT_EQ(gLastChar, '\r');
    ASSERT_TRUE(PumpOneMessage());
    EXPECT_EQ(gLastKey, 'B');
    EXPECT_EQ(gLastChar, 0);
    EXPECT_FALSE(PumpOneMessage());
    EXPECT_EQ(gLastKey, 0);

    PostWindowMessage(window, kMsgClose, 0, 0);
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_EQ(gQuitRequested, 1);
    EXPECT_TRUE(IsLiveWindow(window));  // closing only asks; the window stays until shutdown
    DestroyAppWindow(window);
}

TEST(ShellHelpers, HexToInt64) {
    struct Case {
        const char* text;
        uint64_t want;
    } cases[] = {
        {"1A-ff", 0x1AFF},
        {"", 0},
        {"0x10", 0x10},  // 'x' is skipped, the 0 before it counts (and is 0)
        {"#FF8000", 0xFF8000},
        {"ghij", 0},
        {"123456789abcdef01", 0x23456789abcdef01ull},  // 17 digits: the last 16
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToInt64(c.text), c.want) << c.text;
    EXPECT_EQ(HexToInt64(nullptr), 0u);
}

TEST(ShellHelpers, SpacesToUnderscores) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {{"My Car 2", "My_Car_2"}, {"", ""}, {"  ", "__"}, {"a\tb", "a\tb"}};
    for (const auto& c : cases) {
        char out[16];
        std::memset(out, 'Z', sizeof out);
        SpacesToUnderscores(out, c.in);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(out[std::strlen(c.want) + 1], 'Z');  // nothing written past the terminator
    }
}

TEST(ShellHelpers, CommandLineText) {
    const char* args[] = {"/usr/bin/Mirvalo", "my car.fcar", "x", ""};
    EXPECT_EQ(BuildCommandLine(4, args), "\"my car.fcar\" x \"\"");
    EXPECT_EQ(BuildCommandLine(1, args), "");
    const char* one[] = {"Mirvalo", "C:\\cars\\a.fcar"};
    EXPECT_EQ(BuildCommandLine(2, one), "C:\\cars\\a.fcar");
}

// The user's folder is fixed once, when the program starts, as in the game: before any test of this
// program points XDG_DATA_HOME at a folder of its own.
static std::string gDataFolderAtStart;
class UserFolderAtStart : public ::testing::Environment {
public:
    void SetUp() override {
        GetUserDataFolder(0, nullptr);
        gDataFolderAtStart = GetDataFolder();
    }
};
static ::testing::Environment* const gUserFolderAtStart = ::testing::AddGlobalTestEnvironment(new UserFolderAtStart);

TEST(ShellHelpers, UserDataFolderIsTheDataFolderCopiedWithinBounds) {
    char folder[kUserDataFolderSize];
    GetUserDataFolder(sizeof folder, folder);
    EXPECT_EQ(std::string(folder), gDataFolderAtStart);
    char small[6];
    std::memset(small, 'Z', sizeof small);
    GetUserDataFolder(sizeof small, small);
    EXPECT_EQ(std::string(small), std::string(folder).substr(0, 5));
}

TEST(ShellHelpers, StopwatchAndMemoryLog) {
    GetMsSinceLastCall();
    const int32_t elapsed = GetMsSinceLastCall();
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, 1000);

    gMemoryBaseline = 0;
    LogMemoryStatus();
    EXPECT_GT(gMemoryBaseline, 0u);
    LogMemoryCheckpoint();
    EXPECT_GT(gMemoryBaseline, 0u);
    DoNothing("text");
    EXPECT_EQ(ReturnZero(), 0);
}

namespace {
std::string gStarted;
bool FakeLauncher(const std::string& path) {
    gStarted = path;
    return false;
}
}  // namespace

TEST(ShellHelpers, SetupProgramStartsFromTheProgramFolder) {
    SetProgramLauncher(FakeLauncher);
    EXPECT_FALSE(StartSetupProgram());
    SetProgramLauncher(nullptr);
    EXPECT_EQ(gStarted, GetProgramFolder() + "/Mirvalo_Setup");
}
