// The real game on the demo content with two tracks of the soundtrack in "Music", the second of which
// becomes a FIFO once the first one plays (after the start menu built the playlist): the game refuses
// it where it opens it, says so in its log, goes on with the next track, and ends within seconds when it
// is asked to quit. It used to wait on the FIFO for good, with the previous music thread spinning on a
// core and the quit waiting on it. A playlist file left in "SavedGame" is not read: its track never plays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "GameFolder.h"
#include "TestSupport.h"
#include "sound/WavLoader.h"

using testsupport::ReadFile;

namespace {

constexpr uint32_t kTimeoutMs = 120000;

// A stereo tone of `seconds` as a WAV image.
std::string Tone(double seconds) {
    constexpr uint32_t kRate = 22050;
    std::vector<int16_t> s(static_cast<size_t>(seconds * kRate) * 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(6000.0 * std::sin(2.0 * 3.14159265 * 440.0 * static_cast<double>(i / 2) / kRate));
    return BuildWavImage(2, kRate, 16, s.data(), static_cast<uint32_t>(s.size() * 2));
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Waits until the file holds the text `times` times or the deadline passes; a line in the growing log
// file is the one event this test has.
bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds limit, size_t times = 1) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (Count(ReadFile(path), text) >= times) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(HostileMusic, ATrackThatBecameAFifoIsRefusedAndTheGameStillQuits) {
    GameFolder in;
    ASSERT_TRUE(testsupport::WriteDemoContent(in.play()));
    in.WriteConfigForThisMachine();
    // Either track plays long enough for the other to be swapped before it is opened.
    // In place of the demo's two tracks.
    const std::string one = in.play() + "/Music/Track01.wma", two = in.play() + "/Music/Track02.wma";
    testsupport::WriteFile(one, Tone(4.0));
    testsupport::WriteFile(two, Tone(4.0));
    const std::string saved = in.file("songs/saved.wav");
    testsupport::WriteFile(saved, Tone(4.0));
    testsupport::WriteFile(in.userFolder() + "/SavedGame/Playlist.txt", saved + "\n");

    int pid = testsupport::SpawnProgram(in.game(), in.play(), in.HeadlessEnvironment(120), in.file("err.txt"));
    ASSERT_GT(pid, 0);
    const std::string log = in.userFolder() + "/Mirvalo.log";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::string first, second;
    while (first.empty() && std::chrono::steady_clock::now() < end) {
        const std::string text = ReadFile(log);
        if (text.find("Track01.wma: playing") != std::string::npos) first = "Track01.wma", second = two;
        else if (text.find("Track02.wma: playing") != std::string::npos) first = "Track02.wma", second = one;
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!first.empty()) {
        EXPECT_EQ(::unlink(second.c_str()), 0);
        EXPECT_EQ(::mkfifo(second.c_str(), 0600), 0);
        const std::string name = second.substr(second.rfind('/') + 1);
        EXPECT_TRUE(WaitForText(log, name + ": cannot be played (cannot open: not a regular file)",
                                std::chrono::seconds(60)))
            << ReadFile(log);
        // The music goes on with the next track of the list: the first one again.
        EXPECT_TRUE(WaitForText(log, first + ": playing", std::chrono::seconds(30), 2));
    } else {
        ADD_FAILURE() << "no track of the soundtrack ever played: " << ReadFile(log);
    }
    EXPECT_EQ(ReadFile(log).find("saved.wav"), std::string::npos) << "the playlist file is not read";
    ::kill(pid, SIGTERM);
    EXPECT_EQ(testsupport::WaitForChild(pid, kTimeoutMs), 0) << ReadFile(in.file("err.txt"));
    EXPECT_EQ(ReadFile(in.file("err.txt")).find("runtime error"), std::string::npos);
}

}  // namespace
