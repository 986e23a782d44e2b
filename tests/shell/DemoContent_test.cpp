// The demo content written by mirvalo-mkdata is read back by the game's own readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "Platform/win/Profile.h"
#include "shell/ConfigIni.h"

using testsupport::ScopedCwd;
using testsupport::TempDir;

TEST(DemoContent, ShellFilesAreReadByTheSettingsReader) {
    TempDir d;
    ASSERT_TRUE(testsupport::WriteDemoContent(d.path()));
    EXPECT_TRUE(testsupport::FileExists(d.file("stdstuff")));
    EXPECT_TRUE(testsupport::FileExists(d.file("default.fcar")));

    // Every key is present in the file (the defaults below could not tell a missing file apart).
    const std::string ini = d.file("SampleVolumes.ini");
    EXPECT_EQ(Platform::ProfileGetInt("Volumes", "Sirene", -1, ini.c_str()), 50);
    EXPECT_EQ(Platform::ProfileGetInt("Saug", "Curve", -1, ini.c_str()), 200);
    EXPECT_EQ(Platform::ProfileGetInt("LastGer", "ApVol", -1, ini.c_str()), 150);

    ScopedCwd cwd(d.path());
    gSampleVolumes.sirene = 0.0f;
    gSampleVolumes.saugCurve = 0.0f;
    ReadSampleVolumes();
    EXPECT_FLOAT_EQ(gSampleVolumes.sirene, 0.5f);
    EXPECT_FLOAT_EQ(gSampleVolumes.saugCurve, 2.0f);
    EXPECT_FLOAT_EQ(gSampleVolumes.spielerMotor, 0.3f);
    RestoreBuiltInSettings();
}
