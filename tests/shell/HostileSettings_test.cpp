// The real game started on the demo content with hand-edited numbers in "Config.ini" at the ends of
// int32 and texts that read as no finite number: it holds each to its range, says so in its log, and
// runs to its end; the sanitizer build stops a program at its first report, so a clean exit shows that
// no number overflowed on the way (it used to stop at start on the window's height).
#include <gtest/gtest.h>

#include <string>

#include "GameFolder.h"
#include "TestSupport.h"

using testsupport::ReadFile;

namespace {

constexpr uint32_t kTimeoutMs = 120000;

TEST(HostileSettings, TheGameHoldsEveryNumberToItsRangeAndRunsOn) {
    const struct {
        const char* what;
        const char* resolution;  // lines of [Resolution] after DeviceID
        const char* rest;        // the other sections
        const char* logged;      // a line of the game's log that names the value held back
        const char* target;      // the log line of a render target's size held back ("" for none)
    } cases[] = {
        {"the largest int32",
         "FullScreen=1\r\nXres=640\r\nYres=480\r\nWinXres=2147483647\r\nViewDist=2147483647\r\nEnvMode=2147483647\r\n"
         "GrassDetail=2147483647\r\nCarShadow3D=2147483647\r\nTexRes=2147483647\r\nAntiAlias=2147483647\r\n"
         "AnisotropicFilter=2147483647\r\nUseSwapMode=2147483647\r\nUseBackBuffers=2147483647\r\n"
         "UseInterval=2147483647\r\nShadowMapSize=2147483647\r\nCubeMapSize=2147483647\r\n",
         "[Sound]\r\nSampleRate=2147483647\r\n[Replay]\r\nRewind=2147483647\r\nRewMax=2147483647\r\n",
         "WinXres=2147483647 is outside 1..16384", "ShadowMapSize=2147483647 is outside 1..8192; 2048 is used"},
        {"the smallest int32",
         "FullScreen=1\r\nXres=640\r\nYres=480\r\nWinXres=-2147483648\r\nViewDist=-2147483648\r\n"
         "EnvMode=-2147483648\r\nGrassDetail=-2147483648\r\nCarShadow3D=-2147483648\r\nTexRes=-2147483648\r\n"
         "AntiAlias=-2147483648\r\nAnisotropicFilter=-2147483648\r\nUseSwapMode=-2147483648\r\n"
         "UseBackBuffers=-2147483648\r\nUseInterval=-2147483648\r\nShadowMapSize=-2147483648\r\n"
         "CubeMapSize=-2147483648\r\n",
         "[Sound]\r\nSampleRate=-2147483648\r\n[Replay]\r\nRewind=-2147483648\r\nRewMax=-2147483648\r\n",
         "ViewDist=-2147483648 is outside 0..3", "CubeMapSize=-2147483648 is outside 1..2048; 256 is used"},
        {"no finite number",
         "FullScreen=0\r\nWinXres=640\r\nViewDist=NaN\r\nEnvMode=inf\r\nShadowMapSize=-inf\r\n",
         "[Projection]\r\nStartProj=nan\r\nEndProj=inf\r\nStartSpeed=-inf\r\nEndSpeed=1e999\r\nCamDown=NaN\r\n"
         "[Replay]\r\nRewind=NaN\r\n",
         "EndSpeed=1e999 is not a finite number", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder in;
        ASSERT_TRUE(testsupport::WriteDemoContent(in.play()));
        in.WriteConfigForThisMachine(c.resolution);
        testsupport::WriteFile(in.config(), ReadFile(in.config()) + c.rest);
        int pid = testsupport::SpawnProgram(in.game(), in.play(), in.HeadlessEnvironment(2), in.file("err.txt"));
        ASSERT_GT(pid, 0);
        EXPECT_EQ(testsupport::WaitForChild(pid, kTimeoutMs), 0) << ReadFile(in.file("err.txt"));
        const std::string log = ReadFile(in.userFolder() + "/Mirvalo.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find(c.target), std::string::npos) << log;
        EXPECT_EQ(ReadFile(in.file("err.txt")).find("runtime error"), std::string::npos);
        EXPECT_EQ(ReadFile(in.boxes()), "") << "no message box";
    }
}

}  // namespace
