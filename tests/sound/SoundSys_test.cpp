/*
 * Checks the control side of the sound system by reading its global state after each step; the
 * mixed output itself is not looked at here. A test first brings the output up through Init or the
 * fixture's Start, then loads samples into the bank, plays them on voices and adjusts those voices
 * through setters. The bank, the voices, the event log and the mode flags are globals, so steps
 * within a test build on one another and their order matters. The last two tests follow a one-shot
 * from its record in the event log to its playback in a replay.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SoundFixture.h"
#include "core/RaceState.h"
#include "support/LogCapture.h"

using soundtest::SoundFixture;
namespace Audio = Platform::Audio;

namespace {

class SoundSysTest : public SoundFixture {};

// The rate used is the smaller of the configured and the device's rate, and sound stays on only
// from 22050 up: 48000 on a 22049 device gives 22049 and turns sound off. The limited rate stays
// in gSampleRate even when Init refuses it, and zero or negative rates come through unchanged.
TEST_F(SoundSysTest, InitLimitsTheRateToTheDevice) {
    struct Case {
        int32_t configured;
        uint32_t deviceMax;
        bool enabled;
        int32_t used;
    };
    const Case cases[] = {
        {96000, 48000, true, 48000},
        {48000, 11025, false, 11025},
        {22050, 22050, true, 22050},
        {44100, 192000, true, 44100},
        {48000, 22049, false, 22049},
        {11025, 48000, false, 11025},
        {0, 48000, false, 0},
        {-44100, 48000, false, -44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.configured) + " at most " + std::to_string(c.deviceMax));
        Audio::NullDeviceConfig config;
        config.maxSecondarySampleRate = c.deviceMax;
        Audio::SetNullDeviceConfig(config);
        // A refused case leaves this at 0, and with sound off Init succeeds without creating an
        // output, so it is set again for each case.
        gSoundEnabled = 1;
        gSampleRate = c.configured;
        EXPECT_EQ(SoundSys::Init(), c.enabled);
        EXPECT_EQ(gSoundEnabled != 0, c.enabled);
        EXPECT_EQ(gSampleRate, c.used);
        EXPECT_EQ(gSoundOutput != nullptr, c.enabled);
        if (c.enabled) {
            EXPECT_EQ(gSampleRateAtInit, c.used);
            // A stereo frame of 16-bit samples takes 4 bytes.
            EXPECT_EQ(gSoundOutput->Size(), 4u * kSoundOutputFrames);
            EXPECT_EQ(gSoundOutput->Format().samplesPerSec, static_cast<uint32_t>(c.used));
        }
        SoundSys::Shutdown();
    }
}

// Both failures must end in the same state, sound off and no device or output left behind, so that
// later calls fail cleanly instead of reaching a null output.
TEST_F(SoundSysTest, InitFailuresLeaveSoundOff) {
    Audio::NullDeviceConfig emulated;
    emulated.flags = Audio::kCapsEmulatedDriver;
    Audio::NullDeviceConfig noBuffer;
    noBuffer.failBufferCreation = true;
    for (const auto& config : {emulated, noBuffer}) {
        Audio::SetNullDeviceConfig(config);
        gSoundEnabled = 1;
        testsupport::LogCapture log;
        EXPECT_FALSE(SoundSys::Init());
        // Only the output buffer's failure is logged, with the device's code.
        char text[64];
        std::snprintf(text, sizeof text, "CreateSoundBuffer() failed, hr: 0x%08x", Audio::kErrNoBuffers);
        // The flag doubles as the expected answer: the emulated driver is refused without this
        // message.
        EXPECT_EQ(log.Mentions(text), config.failBufferCreation);
        if (config.failBufferCreation) EXPECT_EQ(log.Lines().back(), std::string("[error] sound: ") + text);
        EXPECT_EQ(gSoundEnabled, 0);
        EXPECT_EQ(gDirectSound, nullptr);
        EXPECT_EQ(gSoundOutput, nullptr);
        EXPECT_EQ(SoundSys::LoadSample("Sounds\\x.wav", 0), -1);
        EXPECT_FALSE(SoundSys::RestartOutput());
    }
}

// Sound switched off by configuration is not an error, so Init returns true here, unlike after a
// device failure. Plays still return -1, which callers must be ready for.
TEST_F(SoundSysTest, DisabledSoundCreatesNothingAndSucceeds) {
    gSoundEnabled = 0;
    EXPECT_TRUE(SoundSys::Init());
    EXPECT_EQ(gDirectSound, nullptr);
    EXPECT_EQ(SoundSys::PlaySample(0, 0, 1), -1);
    EXPECT_EQ(SoundSys::PlayWaypointSound(), -1);
    // Positions are kept even while sound is off.
    SoundSys::SetVoicePosition(3, 1, 2, 3);
    EXPECT_EQ(gSoundVoices[3].y, 2.0f);
}

TEST_F(SoundSysTest, QuadroOutMakesAFourChannelExtensibleOutput) {
    Start(true);
    const Audio::WaveFormat& f = gSoundOutput->Format();
    EXPECT_EQ(f.formatTag, Audio::kFormatExtensible);
    EXPECT_EQ(f.channels, 4);
    // Four 16-bit channels make 8 bytes per frame, which is also why the buffer size below uses 8
    // where stereo uses 4.
    EXPECT_EQ(f.blockAlign, 8);
    EXPECT_EQ(f.extraSize, 22);
    // 0x33 is 0x1 + 0x2 + 0x10 + 0x20: front left, front right, back left and back right.
    EXPECT_EQ(f.channelMask, 0x33u);
    EXPECT_EQ(gSoundOutput->Size(), 8u * kSoundOutputFrames);
    EXPECT_EQ(gDirectSound->OutputChannels(), 4);
}

TEST_F(SoundSysTest, RaceStartGoesBackToTheRateChosenAtInit) {
    Start();
    // The values set here differ from what a restart should leave, so that each reset, and the one
    // value that is kept, shows.
    gSampleRate = 12345;
    gMixAhead = 3072;
    gHallLevel = 100;
    gHallRing[5] = 7;
    EXPECT_TRUE(SoundSys::RestartOutput());
    EXPECT_EQ(gSampleRate, 48000);
    EXPECT_EQ(gSoundSnap, 1);
    EXPECT_EQ(gHallLevel, 0);
    EXPECT_EQ(gHallRing[5], 0);
    EXPECT_EQ(gMixAhead, 3072);  // only grows while the program runs
    uint32_t status = 0;
    gSoundOutput->GetStatus(&status);
    EXPECT_EQ(status, Audio::kStatusPlaying | Audio::kStatusLooping);
}

// An entry is identified by its path without regard to case, together with the loop argument. The
// same file loaded with 0 and with 1 therefore takes two entries, while a repeated load only
// raises the reference count.
TEST_F(SoundSysTest, BankSharesEntriesByNameAndKindIgnoringCase) {
    Start();
    const std::vector<int16_t> tone(100, 1000);
    const int32_t a = LoadSamples("Tone.wav", tone, 0);
    ASSERT_EQ(a, 0);
    EXPECT_EQ(SoundSys::LoadSample("SOUNDS\\tone.WAV", 0), a);
    EXPECT_EQ(gSoundBank[a].refCount, 2);
    const int32_t looped = SoundSys::LoadSample("Sounds\\Tone.wav", 1);
    EXPECT_EQ(looped, 1);
    EXPECT_EQ(gSoundBankCount, 2);

    // Released entries are reused from the lowest index up.
    const int32_t b = LoadSamples("b.wav", tone, 0);
    EXPECT_EQ(b, 2);
    // Two loads gave a count of 2, so the first release keeps the data and the second frees it.
    SoundSys::ReleaseSample(a);
    EXPECT_TRUE(gSoundBank[a].used);
    SoundSys::ReleaseSample(a);
    EXPECT_FALSE(gSoundBank[a].used);
    EXPECT_EQ(gSoundBank[a].data, nullptr);
    EXPECT_EQ(LoadSamples("c.wav", tone, 0), a);
    // In use now are c.wav in entry 0, the looped tone in 1 and b.wav in 2.
    EXPECT_EQ(gSoundBankCount, 3);

    // A failed load takes no entry.
    EXPECT_EQ(SoundSys::LoadSample("Sounds\\missing.wav", 0), -1);
    EXPECT_EQ(gSoundBankCount, 3);
    // Neither index names an entry in use here; the calls only have to return.
    SoundSys::ReleaseSample(-1);
    SoundSys::ReleaseSample(200);
}

TEST_F(SoundSysTest, FullBankRefusesTheNextSample) {
    Start();
    // This file exists so that the last load can fail only because the bank is full, not because
    // the file is missing.
    testsupport::WriteFile(dir_.file("Sounds/s.wav"), Wav16(std::vector<int16_t>(4, 1)));
    // Distinct names for one file: the bank tells samples apart by name.
    for (int i = 0; i < kSoundBankSize; ++i) {
        const std::string folder = "Sounds" + std::to_string(i);
        testsupport::WriteFile(dir_.file(folder + "/s.wav"), Wav16(std::vector<int16_t>(4, 1)));
        ASSERT_EQ(SoundSys::LoadSample((folder + "\\s.wav").c_str(), 0), i);
    }
    EXPECT_EQ(SoundSys::LoadSample("Sounds\\s.wav", 0), -1);
    EXPECT_EQ(gSoundBankCount, kSoundBankSize);
}

TEST_F(SoundSysTest, VoicesAreNeverStolenAndOneStaysFreeForPlainCallers) {
    Start();
    const int32_t s = LoadSamples("loop.wav", std::vector<int16_t>(64, 500), 1);
    for (int i = 0; i < kSoundVoiceCount - 1; ++i) ASSERT_EQ(SoundSys::PlaySample(s, 1, 1), i);
    // One voice is still free, but this call and the one with a volume refuse to take the last
    // one. Plain PlaySample may take it, and after that it fails too rather than cutting off a
    // playing voice.
    EXPECT_EQ(SoundSys::PlaySampleKeepOneFree(s, 1, 1), -1);
    EXPECT_EQ(SoundSys::PlaySampleWithVolume(s, 1, 1, 0.5f), -1);
    EXPECT_EQ(SoundSys::PlaySample(s, 1, 1), kSoundVoiceCount - 1);
    EXPECT_EQ(SoundSys::PlaySample(s, 1, 1), -1);

    gSoundVoices[10].active = 0;
    gSoundVoices[20].active = 0;
    // The lowest free voice, 10, is taken. That leaves 20 as the last free one, so the next call
    // is refused.
    EXPECT_EQ(SoundSys::PlaySampleWithVolume(s, 0, 2, 0.25f), 10);
    EXPECT_EQ(gSoundVoices[10].volume, 0.25f);
    EXPECT_EQ(SoundSys::PlaySampleKeepOneFree(s, 0, 2), -1);
    EXPECT_EQ(SoundSys::PlaySample(-1, 0, 2), -1);
    EXPECT_EQ(SoundSys::PlaySample(kSoundBankSize, 0, 2), -1);
    EXPECT_EQ(SoundSys::PlaySample(5, 0, 2), -1);  // no data
}

TEST_F(SoundSysTest, PlaySampleSetsUpTheVoice) {
    Start();
    const int32_t s = LoadSamples("n.wav", std::vector<int16_t>(300, 7), 0, 22050);
    // A leftover volume in the slot must not carry over: a new voice starts at 0 and stays there
    // until its caller sets a volume.
    gSoundVoices[0].volume = 9.0f;
    const int32_t v = SoundSys::PlaySample(s, 3, 2);
    ASSERT_EQ(v, 0);
    const SoundVoice& voice = gSoundVoices[v];
    EXPECT_EQ(voice.active, 1);
    EXPECT_EQ(voice.dirty, 1);
    EXPECT_EQ(voice.mode, 2);
    EXPECT_EQ(voice.loop, 1);
    EXPECT_EQ(voice.trackEveryFrame, 1);
    EXPECT_EQ(voice.frameCount, 300);
    EXPECT_EQ(voice.sampleRate, 22050);
    // The step is sample frames per output frame, here 22050 / 48000, about 0.46.
    EXPECT_FLOAT_EQ(voice.pitchStep, 22050.0f / 48000.0f);
    EXPECT_EQ(voice.volume, 0.0f);
    EXPECT_EQ(voice.range, 2.0f);
    EXPECT_EQ(voice.data, gSoundBank[s].data);
}

TEST_F(SoundSysTest, SettersAndTheirLimits) {
    Start();
    const int32_t s = LoadSamples("n.wav", std::vector<int16_t>(300, 7), 0, 24000);
    const int32_t v = SoundSys::PlaySample(s, 1, 1);
    SoundVoice& voice = gSoundVoices[v];

    // The range is stored multiplied by 2.5, so 10 becomes 25.
    SoundSys::SetVoiceRange(v, 10.0f);
    EXPECT_EQ(voice.range, 25.0f);
    // Pitch scales the sample's own rate against the output's: 2.0 * 24000 / 48000 = 1.0.
    SoundSys::SetVoicePitch(v, 2.0f);
    EXPECT_FLOAT_EQ(voice.pitchStep, 1.0f);
    voice.dirty = 0;
    // Slot 5 is refused without marking the voice dirty; slot 3 is accepted and marks it.
    SoundSys::SetVoiceListener(v, 5);
    EXPECT_EQ(voice.dirty, 0);
    SoundSys::SetVoiceListener(v, 3);
    EXPECT_EQ(voice.listenerSlot, 3);
    EXPECT_EQ(voice.dirty, 1);

    const struct {
        int corner;
        float x, y;
    } corners[] = {{0, -0.66f, 0.66f}, {1, 0.66f, 0.66f}, {2, -0.66f, -0.66f}, {3, 0.66f, -0.66f}};
    for (const auto& c : corners) {
        SoundSys::SetVoiceCornerPan(v, c.corner);
        EXPECT_EQ(voice.panX, c.x);
        EXPECT_EQ(voice.panY, c.y);
    }
    // Corner 4 is ignored, so the pan of corner 3 remains. Side 2 below is ignored likewise and
    // keeps the value of side 0.
    SoundSys::SetVoiceCornerPan(v, 4);
    EXPECT_EQ(voice.panX, 0.66f);
    SoundSys::SetVoiceSidePan(v, 0);
    EXPECT_EQ(voice.panX, -0.66f);
    EXPECT_EQ(voice.panY, 0.0f);
    SoundSys::SetVoiceSidePan(v, 2);
    EXPECT_EQ(voice.panX, -0.66f);

    // Indices outside the voices are ignored, not written.
    for (int bad : {-1, kSoundVoiceCount, 1000}) {
        SoundSys::SetVoiceRange(bad, 1.0f);
        SoundSys::SetVoiceVolume(bad, 1.0f);
        SoundSys::SetVoicePitch(bad, 1.0f);
        SoundSys::SetVoicePosition(bad, 1, 1, 1);
        SoundSys::SetVoiceListener(bad, 1);
        SoundSys::SetVoiceCornerPan(bad, 1);
        SoundSys::SetVoiceSidePan(bad, 1);
    }

    const float m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    // Slots are numbered from 1, so slot 2 lands in array index 1, while 0 and 5 are outside the
    // range and change nothing.
    SoundSys::SetListenerSlot(2, 1, 2, 3, m);
    EXPECT_EQ(gSoundListenerSlots[1].z, 3.0f);
    EXPECT_EQ(gSoundListenerSlots[1].m[6], -1.0f);
    SoundSys::SetListenerSlot(5, 9, 9, 9, m);
    SoundSys::SetListenerSlot(0, 9, 9, 9, m);
    for (const SoundListener& l : gSoundListenerSlots) EXPECT_NE(l.x, 9.0f);
    SoundSys::SetListener(4, 5, 6, m);
    EXPECT_EQ(gSoundListener.x, 4.0f);
}

TEST_F(SoundSysTest, ReleasingAPlayingSampleStopsEveryVoiceOfIt) {
    Start();
    const int32_t s = LoadSamples("n.wav", std::vector<int16_t>(300, 7), 1);
    const int32_t other = LoadSamples("o.wav", std::vector<int16_t>(300, 7), 1);
    // The second load of the same name raises the count to 2, so only the second release below is
    // the last one.
    const int32_t extra = SoundSys::LoadSample("Sounds\\n.wav", 1);
    ASSERT_EQ(extra, s);
    int32_t voices[3];
    for (int32_t& v : voices) v = SoundSys::PlaySample(s, 1, 1);
    const int32_t keep = SoundSys::PlaySample(other, 1, 1);
    SoundSys::ReleaseSample(s);
    for (int32_t v : voices) EXPECT_EQ(gSoundVoices[v].active, 1);
    SoundSys::ReleaseSample(s);
    for (int32_t v : voices) {
        // The last release must also clear the voices' data pointers, as they point at the bank's
        // data that is being freed.
        EXPECT_EQ(gSoundVoices[v].active, 0);
        EXPECT_EQ(gSoundVoices[v].data, nullptr);
    }
    EXPECT_EQ(gSoundVoices[keep].active, 1);
}

TEST_F(SoundSysTest, ResetEmptiesBankVoicesAndStopsOutput) {
    Start();
    const int32_t s = LoadSamples("n.wav", std::vector<int16_t>(300, 7), 1);
    SoundSys::PlaySample(s, 1, 1);
    // Set by hand, as no play in this test is recorded and the log would otherwise be empty
    // anyway.
    gSoundEventLog.count = 5;
    EXPECT_TRUE(SoundSys::Reset());
    EXPECT_EQ(gSoundBankCount, 0);
    EXPECT_EQ(gSoundBank[s].data, nullptr);
    EXPECT_EQ(gSoundVoices[0].active, 0);
    EXPECT_EQ(gSoundEventLog.count, 0);
    // Starts non-zero so that a status that was never written would not pass for a stopped output.
    uint32_t status = 1;
    gSoundOutput->GetStatus(&status);
    EXPECT_EQ(status, 0u);

    // The log is emptied even with sound off.
    gSoundEnabled = 0;
    gSoundEventLog.count = 3;
    gSoundLastPlayed = {4, 5};
    SoundSys::Reset();
    EXPECT_EQ(gSoundEventLog.count, 0);
    EXPECT_EQ(gSoundLastPlayed.event, -1);
}

TEST_F(SoundSysTest, WaypointSoundPlaysTheLoadedWaypointSample) {
    Start();
    // Without the sample in the bank there is nothing to play; the call does not load it itself.
    EXPECT_EQ(SoundSys::PlayWaypointSound(), -1);
    const int32_t s = LoadSamples("Waypoint.wav", std::vector<int16_t>(300, 7), 0);
    const int32_t v = SoundSys::PlayWaypointSound();
    ASSERT_GE(v, 0);
    EXPECT_EQ(gSoundVoices[v].sampleIndex, s);
    EXPECT_EQ(gSoundVoices[v].mode, 2);
    EXPECT_EQ(gSoundVoices[v].loop, 0);
}

TEST_F(SoundSysTest, RecordedRacesLogPositionedOneShotsAndTheirChanges) {
    Start();
    const int32_t s = LoadSamples("crash.wav", std::vector<int16_t>(300, 7), 0);
    gRewindAvailable = 1;
    gGameTime = 12.5f;
    const int32_t v = SoundSys::PlaySample(s, 0, 2);
    SoundSys::SetVoiceRange(v, 20.0f);
    SoundSys::SetVoiceVolume(v, 0.8f);
    SoundSys::SetVoicePosition(v, 1, 2, 3);
    ASSERT_EQ(gSoundEventLog.count, 1);
    const ReplaySoundEvent& e = gSoundEventLog.events[0];
    // 11 is 8 + 2 + 1, three bits after the three setters called.
    EXPECT_EQ(e.changeMask, 11);
    // The log keeps the range as the caller gave it, not the voice's 50. Playback multiplies it by
    // 2.5 again, so a scaled value would be enlarged twice.
    EXPECT_EQ(e.range, 20.0f);
    EXPECT_EQ(e.volume, 0.8f);
    EXPECT_EQ(e.z, 3.0f);
    EXPECT_EQ(e.time, 12.5f);
    EXPECT_EQ(e.sampleIndex, s);
    EXPECT_EQ(e.mode, 2);

    // Loops, panned voices and anything during playback stay out of the log.
    EXPECT_GE(SoundSys::PlaySample(s, 1, 2), 0);
    EXPECT_GE(SoundSys::PlaySample(s, 0, 1), 0);
    gRaceMode = 1;
    EXPECT_GE(SoundSys::PlaySample(s, 0, 2), 0);
    EXPECT_EQ(gSoundEventLog.count, 1);
    EXPECT_EQ(gSoundLastPlayed.event, -1);
    // The voice belongs to the logged record, yet the mask stays at 11, because during playback
    // setters no longer write to the log.
    SoundSys::SetVoicePitch(v, 2.0f);
    EXPECT_EQ(gSoundEventLog.events[0].changeMask, 11);

    // The ring continues after its oldest record.
    gRaceMode = 0;
    gSoundEventLog.start = 100;
    gSoundEventLog.count = 1990;
    for (SoundVoice& voice : gSoundVoices) voice.active = 0;
    SoundSys::PlaySample(s, 0, 2);
    // The next slot is start + count wrapped at the ring's size: 100 + 1990 = 2090, less 2048
    // gives 42.
    EXPECT_EQ(gSoundLastPlayed.event, 42);
    gSoundEventLog.count = kSoundEventLogSize;
    SoundSys::PlaySample(s, 0, 2);
    // A full log gives the new play no record, and -1 marks that no event is open for changes.
    EXPECT_EQ(gSoundLastPlayed.event, -1);
}

TEST_F(SoundSysTest, ReplayPlaysTheLoggedOneShotsOfItsFrameInOrderWithTheirValues) {
    Start();
    const int32_t s = LoadSamples("crash.wav", std::vector<int16_t>(300, 7), 0);
    gRewindAvailable = 1;
    gRaceMode = 0;
    // Five records across the ring's end: at 1.0, 2.0, 2.01, 2.02 and 3.0 s.
    gSoundEventLog.start = kSoundEventLogSize - 2;
    gSoundEventLog.count = 0;
    const float times[5] = {1.0f, 2.0f, 2.01f, 2.02f, 3.0f};
    for (int i = 0; i < 5; ++i) {
        gGameTime = times[i];
        const int32_t v = SoundSys::PlaySample(s, 0, 2);
        ASSERT_GE(v, 0);
        // Range and x differ for each record, so the values found after playback tell which record
        // started which voice.
        SoundSys::SetVoiceRange(v, 10.0f + static_cast<float>(i));
        SoundSys::SetVoicePosition(v, static_cast<float>(i), 0, 0);
    }
    ASSERT_EQ(gSoundEventLog.count, 5);
    for (SoundVoice& voice : gSoundVoices) voice.active = 0;

    gRaceMode = 1;
    // The window runs from the argument to gReplayTime, here 1.99 to 2.03, and so takes in 2.0,
    // 2.01 and 2.02.
    gReplayTime = 2.03f;
    EXPECT_EQ(SoundSys::ReplaySoundEvents(1.99f), 3);  // the three of this frame, not 1.0 or 3.0
    std::vector<float> ranges, xs;
    // Voices are handed out from the lowest free index, so reading them in array order gives the
    // order in which they started.
    for (const SoundVoice& voice : gSoundVoices)
        if (voice.active) ranges.push_back(voice.range), xs.push_back(voice.x);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges, (std::vector<float>{11.0f * 2.5f, 12.0f * 2.5f, 13.0f * 2.5f}));
    EXPECT_EQ(xs, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(gSoundEventLog.count, 5) << "playback logs nothing";
    // An empty window starts nothing; with one voice free the records stay silent.
    EXPECT_EQ(SoundSys::ReplaySoundEvents(2.5f), 0);
    for (SoundVoice& voice : gSoundVoices) voice.active = 1;
    gSoundVoices[0].active = 0;
    // The window from 0 to 2.03 holds four records, but playback too leaves the last free voice
    // alone.
    EXPECT_EQ(SoundSys::ReplaySoundEvents(0.0f), 0);
    // These globals outlive the test, so the voices and the recording and playback flags are put
    // back.
    for (SoundVoice& voice : gSoundVoices) voice.active = 0;
    gRaceMode = 0;
    gRewindAvailable = 0;
}

}  // namespace
