// Scripted pads: the variable that asks for them, the lines of their FIFO, and the pads as the game's
// input poll finds and reads them through the SDL back-end.
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "InputFixture.h"
#include "Platform/input/ScriptedPads.h"

using namespace inputtest;
using namespace Platform;

namespace {

TEST(ScriptedPadsSetting, CountAndOptionalFifo) {
    struct Case {
        const char* text;
        bool ok;
        int count;
        const char* path;
    } cases[] = {
        {"2", true, 2, ""},          {"1:/tmp/p", true, 1, "/tmp/p"}, {"4:a:b", true, 4, "a:b"},
        {"0", false, 0, ""},         {"5", false, 0, ""},             {"-1", false, 0, ""},
        {"2:", false, 0, ""},        {"", false, 0, ""},              {"x", false, 0, ""},
        {"2 :/tmp/p", false, 0, ""}, {"99999999999", false, 0, ""},
    };
    for (const Case& c : cases) {
        int count = 0;
        std::string path;
        EXPECT_EQ(ParseScriptedPadsSetting(c.text, count, path), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
    }
}

TEST(ScriptedPadsSetting, LinesMoveOnlyKnownControlsOfExistingPads) {
    struct Case {
        const char* line;
        bool ok;
        int pad;
        bool axis;
        int control;
        int32_t value;
    } cases[] = {
        {"1 a 1", true, 0, false, SDL_CONTROLLER_BUTTON_A, 1},
        {"2\tdpdown\t0", true, 1, false, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0},
        {"  1 start 1  ", true, 0, false, SDL_CONTROLLER_BUTTON_START, 1},
        {"1 leftx -32768", true, 0, true, SDL_CONTROLLER_AXIS_LEFTX, -32768},
        {"2 righttrigger 32767", true, 1, true, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767},
        {"3 a 1", false},              // only two pads
        {"0 a 1", false},
        {"1 a 2", false},              // a button is up or down
        {"1 lefttrigger -1", false},   // a trigger is 0 .. 32767
        {"1 leftx 32768", false},
        {"1 leftx 1.5", false},
        {"1 a", false},
        {"1 a 1 1", false},
        {"1 ; 1", false},
        {"1 reboot 1", false},
        {"1 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        PadCommand command;
        ASSERT_EQ(ParsePadCommand(c.line, 2, command), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(command.pad, c.pad) << c.line;
        EXPECT_EQ(command.axis, c.axis) << c.line;
        EXPECT_EQ(command.control, c.control) << c.line;
        EXPECT_EQ(command.value, c.value) << c.line;
    }
}

class ScriptedPadsGame : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        VirtualInput::Use(false);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        fifo_ = data_.file("pads");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override {
        ReleaseInput();
        if (writer_ >= 0) close(writer_);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        InputTest::TearDown();
    }
    void StartWith(const std::string& setting) {
        testsupport::ScopedEnv pads(kScriptedPadsVariable, setting.c_str());
        Start();
    }
    void Write(const std::string& text) {
        // Read and write: the open neither blocks nor fails while the game has not opened its end.
        if (writer_ < 0) writer_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer_, 0);
        ASSERT_EQ(write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    static int Pads() {
        int n = 0;
        for (int k = 1; k < kMaxInputDevices; ++k) {
            if (gInputDevices[k].device != nullptr && gInputDevices[k].kind == 1 &&
                std::string(gInputDevices[k].instance.instanceName) == "Mirvalo Scripted Pad")
                ++n;
        }
        return n;
    }
    std::string fifo_;
    int writer_ = -1;
};

TEST_F(ScriptedPadsGame, PadsArePlayedThroughTheFifo) {
    StartWith("2:" + fifo_);
    ASSERT_EQ(Pads(), 2);
    EXPECT_EQ(gInputDevices[1].instance.devType & 0xFF, kDevTypeGamepad);
    EXPECT_EQ(gControllerSlots[2].present, 1);
    EXPECT_EQ(gControllerSlots[3].present, 1);
    EXPECT_EQ(gGuiButtonMasks[2], 0u);

    // A press and its release written at once: one poll sees the press, the next the release.
    Write("1 a 1\n1 a 0\n2 dpdown 1\n");
    Poll();
    EXPECT_EQ(gGuiButtonMasks[2], kGuiConfirm);
    EXPECT_EQ(gGuiButtonMasks[3], kGuiDown);
    Poll();
    EXPECT_EQ(gGuiButtonMasks[2], 0u);
    EXPECT_EQ(gGuiButtonMasks[3], kGuiDown);

    // Triggers at rest are no pedal (the pad's Z axis, both triggers on one, centred); the right one
    // pulled fully pushes it to its end. A line that is no command is dropped, and one split over two
    // writes is taken when it is whole.
    EXPECT_EQ(gJoyStates[2].lZ, kAxisCentre);
    Write("2 righttrigger 32767\n2 rm -rf 1\n2 dpd");
    Poll();
    EXPECT_EQ(gJoyStates[2].lZ, kAxisCentre - 32767);
    EXPECT_EQ(gGuiButtonMasks[3], kGuiDown);
    Write("own 0\n");
    Poll();
    EXPECT_EQ(gGuiButtonMasks[3], 0u);
}

TEST_F(ScriptedPadsGame, OverlongLineIsDroppedAndTheNextOneTaken) {
    StartWith("1:" + fifo_);
    ASSERT_EQ(Pads(), 1);
    Write(std::string(6000, 'x') + "\n1 b 1\n");
    Poll(3);  // the long line takes more than one read of the FIFO to pass
    EXPECT_EQ(gGuiButtonMasks[2], kGuiBack);
}

TEST_F(ScriptedPadsGame, NoPadsUnlessAskedForWithAFifo) {
    const std::string file = data_.file("plain");
    std::ofstream(file) << "1 a 1\n";
    for (const std::string& setting :
         {std::string(), std::string("0"), "1:" + file, "1:" + data_.file("missing"), std::string("1:/dev/null")}) {
        SCOPED_TRACE(setting);
        if (setting.empty()) {
            unsetenv(kScriptedPadsVariable);
            Start();
        } else {
            StartWith(setting);
        }
        EXPECT_EQ(Pads(), 0);
        EXPECT_EQ(SDL_NumJoysticks(), 0);
        ReleaseInput();
    }
    // Pads without a channel stand at rest.
    StartWith("1");
    EXPECT_EQ(Pads(), 1);
    EXPECT_EQ(gGuiButtonMasks[2], 0u);
    ReleaseInput();
    EXPECT_EQ(SDL_NumJoysticks(), 0);  // the pads go with the input system
}

}  // namespace
