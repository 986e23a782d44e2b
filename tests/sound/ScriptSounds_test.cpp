// Script sounds through the "Engine.Sound" library of a level-script state on the null sound device:
// Load reads the file on its loader thread and gives a Sound object, PlaySpeaker plays a file once
// and the speaker sound leaves its list after it ended; wrong arguments, missing files and paths
// that leave the data folder play nothing; the master volume reaches every buffer.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <string>
#include <vector>

#include "Platform/audio/Audio.h"
#include "SoundFixture.h"
#include "core/FileLayer.h"
#include "script/EngineLibrary.h"
#include "script/LuaObject.h"
#include "core/ScriptLua.h"
#include "sound/ScriptSounds.h"

namespace {

// Each test runs Lua snippets or calls the sound functions directly, then judges the result by Lua
// globals, the live-sound and speaker lists, and the samples the null device has played. SetUp
// builds on the base fixture: the output must be started before the script state gets its library,
// and the test tone is written last. The script state and the sounds live in globals shared with
// the game code, so TearDown clears them before the base fixture shuts the sound system down.
class ScriptSounds : public soundtest::SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        SetBaseDirectory();
        Start();
        L = NewScriptState();
        ASSERT_NE(L, nullptr);
        RegisterLuaObjectMetatable(L);
        OpenEngineLibrary(L);
        std::vector<int16_t> tone(4800);
        // A square wave with a period of 100 samples, 0.1 seconds long at 48 kHz; its 6000 peak
        // stands well above the 1000 the tests take as heard.
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(i % 100 < 50 ? 6000 : -6000);
        testsupport::WriteFile(dir_.file("Sounds/Speech.wav"), Wav16(tone));
        gMasterVolume = 0;
    }
    void TearDown() override {
        CloseScriptState(L);
        DestroySpeakerSounds();
        gMasterVolume = -600;
        SoundFixture::TearDown();
    }
    // False means either that the chunk did not compile or that it raised an error while running;
    // the second step is skipped if the first fails.
    bool Run(const std::string& code) {
        return LoadScriptChunk(L, code.data(), code.size(), "test") && ScriptPCall(L, 0, 0, "test");
    }
    std::string Global(const char* name) {
        lua_getglobal(L, name);
        // lua_tostring gives null for nil, booleans and tables, which all read as "nil" here. The
        // string is copied before the pop, since Lua may free it afterwards.
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_pop(L, 1);
        return s;
    }
    // Steps the front end's pass until the speaker list is empty (bounded).
    bool SpeakersDone() {
        // Each turn plays 480 frames, so the 4800-frame tone needs about ten; the sleep gives the
        // loader thread real time to finish.
        for (int i = 0; i < 2000 && !gSpeakerSounds.empty(); ++i) {
            UpdateSpeakerSounds();
            Device()->AdvanceFrames(480);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return gSpeakerSounds.empty();
    }
    lua_State* L = nullptr;
};

TEST_F(ScriptSounds, LoadGivesASoundThatPlaysAndIsCountedUntilCollected) {
    const int32_t live = gLiveScriptSounds;
    ASSERT_TRUE(Run("s = Engine.Sound.Load('Sounds\\\\Speech.wav') t = type(s) s:Play()"));
    EXPECT_EQ(Global("t"), "userdata");
    EXPECT_EQ(gLiveScriptSounds, live + 1);
    ASSERT_EQ(gLiveScriptSoundList.size(), 1u);
    Sound* s = gLiveScriptSoundList.front();
    EXPECT_TRUE(Sound::IsPlaying(s));
    Device()->AdvanceFrames(2000);
    bool heard = false;
    for (int16_t v : Device()->Played()) heard |= v > 1000;
    EXPECT_TRUE(heard);
    // Clearing s drops the last reference, and the forced collection makes the release happen now
    // rather than at some later time.
    ASSERT_TRUE(Run("s:Stop() s:SetVolume(0.5) s = nil collectgarbage()"));
    EXPECT_EQ(gLiveScriptSounds, live);
    EXPECT_TRUE(gLiveScriptSoundList.empty());
}

TEST_F(ScriptSounds, WrongArgumentsGiveNothing) {
    ASSERT_TRUE(Run("a = tostring(Engine.Sound.Load('Sounds\\\\Speech.wav', 2)) b = tostring(Engine.Sound.Load(5))"
                    " Engine.Sound.PlaySpeaker(12) Engine.Sound.PlaySpeaker()"));
    EXPECT_EQ(Global("a"), "nil");
    EXPECT_EQ(Global("b"), "nil");
    EXPECT_TRUE(gSpeakerSounds.empty());
    // Unlike the calls above, which return quietly, a wrong volume type raises a Lua error and
    // fails the chunk.
    EXPECT_FALSE(Run("s = Engine.Sound.Load('Sounds\\\\Speech.wav') s:SetVolume('loud')"));
}

TEST_F(ScriptSounds, ASpeakerSoundPlaysOnceAndLeavesItsList) {
    ASSERT_TRUE(Run("Engine.Sound.PlaySpeaker('Sounds\\\\Speech.wav')"));
    ASSERT_EQ(gSpeakerSounds.size(), 1u);
    ASSERT_TRUE(SpeakersDone());
    bool heard = false;
    for (int16_t v : Device()->Played()) heard |= v > 1000;
    EXPECT_TRUE(heard);
}

TEST_F(ScriptSounds, MissingFilesAndPathsOutsideTheDataFolderNeverPlay) {
    // A playable copy really exists outside the folder, so silence shows the path was refused, not
    // that the file was absent.
    testsupport::WriteFile(dir_.file("../outside.wav"), testsupport::ReadFile(dir_.file("Sounds/Speech.wav")));
    for (const char* path : {"Sounds\\Missing.wav", "..\\outside.wav", "/etc/passwd", "Sounds"}) {
        SCOPED_TRACE(path);
        Device()->ClearPlayed();
        PlaySpeakerSound(path);
        ASSERT_TRUE(SpeakersDone());
        for (int16_t v : Device()->Played()) ASSERT_EQ(v, 0);
    }
}

TEST_F(ScriptSounds, TheMasterVolumeReachesEveryBuffer) {
    ASSERT_TRUE(Run("s = Engine.Sound.Load('Sounds\\\\Speech.wav') s:Play()"));
    Sound* s = gLiveScriptSoundList.front();
    gMasterVolume = -10000;
    ApplyVolumeToScriptSounds();
    int32_t v = 0;
    ASSERT_TRUE(s->buffer->GetVolume(&v));
    EXPECT_EQ(v, -10000);
    // A second, different value shows that a later change also reaches a buffer already set once.
    gMasterVolume = -300;
    ApplyVolumeToScriptSounds();
    ASSERT_TRUE(s->buffer->GetVolume(&v));
    EXPECT_EQ(v, -300);
}

}  // namespace
