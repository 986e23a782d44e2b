/*
 * Checks the two ways a message box can be captured where no one can click it: into a vector set
 * as recorder, or as lines in a log file named by an environment variable. The recorder is a
 * pointer to the test's own vector, so each test sets it back to null before that vector is
 * destroyed.
 */
#include <gtest/gtest.h>

#include "Platform/win/MessageBox.h"
#include "TestSupport.h"

using namespace Platform;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(MessageBox, RecorderKeepsTextCaptionAndFlagsInsteadOfShowing) {
    std::vector<MessageBoxRecord> boxes;
    SetMessageBoxRecorder(&boxes);
    EXPECT_TRUE(ShowMessageBox(nullptr, "Could not initialize application!", "Error", kMessageBoxIconWarning));
    // A null text is accepted and recorded as an empty string.
    EXPECT_TRUE(ShowMessageBox(nullptr, nullptr, "Sorry", kMessageBoxOk));
    SetMessageBoxRecorder(nullptr);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Could not initialize application!");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].flags, kMessageBoxIconWarning);
    EXPECT_EQ(boxes[1].text, "");
    EXPECT_EQ(boxes[1].caption, "Sorry");
}

TEST(MessageBox, LogFileGetsOneLinePerBox) {
    TempDir dir;
    const std::string log = dir.file("boxes.log");
    ScopedEnv env("MIRVALO_MESSAGEBOX_LOG", log.c_str());
    EXPECT_TRUE(ShowMessageBox(nullptr, "Could not find configuration utility!", "Error", kMessageBoxIconWarning));
    EXPECT_TRUE(ShowMessageBox(nullptr, "two\r\nlines", "Note", kMessageBoxIconInformation));
    // The CR LF inside the text becomes a backslash and an n, so a box cannot spread over two log
    // lines.
    EXPECT_EQ(ReadFile(log), "Error|Could not find configuration utility!\nNote|two\\nlines\n");

    // The in-process recorder wins over the file.
    std::vector<MessageBoxRecord> boxes;
    SetMessageBoxRecorder(&boxes);
    ShowMessageBox(nullptr, "x", "y", 0);
    SetMessageBoxRecorder(nullptr);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ReadFile(log), "Error|Could not find configuration utility!\nNote|two\\nlines\n");
}
