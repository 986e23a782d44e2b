// The sounds written by mirvalo-mkdata load into the bank by the names the race loader uses and are
// heard through the mixer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "SoundFixture.h"

using soundtest::SoundFixture;

namespace {

// Generates the demo content in the fixture's folder, starts the sound system and loads the sounds
// one after another into gSoundBank. It then plays one engine loop on a voice and measures the
// mixed output, so files, loader and mixer are covered in a single pass.
class DemoSoundsTest : public SoundFixture {};

TEST_F(DemoSoundsTest, RaceAndEngineSamplesLoadAndPlay) {
    ASSERT_TRUE(testsupport::WriteDemoContent(dir_.path()));
    Start();
    // Kind 1 is for sounds that loop, 0 for one-shots; order matters, as a bank index is checked
    // below.
    const struct {
        const char* name;
        int32_t kind;
    } samples[] = {
        {"Sounds\\rb_asph.wav", 1},      {"Sounds\\rb_gras.wav", 1},     {"Sounds\\rb_schot.wav", 1},
        {"Sounds\\ru_asph.wav", 1},      {"Sounds\\ru_gras.wav", 1},     {"Sounds\\ru_scho.wav", 1},
        {"Sounds\\fa_wind.wav", 1},      {"Sounds\\rd_platz.wav", 1},    {"Sounds\\rd_eier.wav", 1},
        {"Sounds\\fg_motor.wav", 1},     {"Sounds\\ge_ausf.wav", 1},     {"Sounds\\waypoint.wav", 0},
        {"Sounds\\ko_stein_l.wav", 0},   {"Sounds\\ko_carcar_3_h.wav", 0}, {"Sounds\\nb_einse.wav", 0},
        {"Sounds\\Sirene.wav", 0},       {"Sounds\\ticktick.wav", 0},    {"Sounds\\pieppiep.wav", 0},
        {"Sounds\\ko_carterr_1_l.wav", 0}, {"Sounds\\expl_w.wav", 0},
        {"Motoren2\\demo_a1500.wav", 1}, {"Motoren2\\demo_a6000.wav", 1}, {"Motoren2\\demo_b3500.wav", 1},
        {"Motoren2\\m_saug_1.wav", 1},   {"Motoren2\\m_last_1.wav", 1},  {"Motoren2\\m_dzb.wav", 1},
        {"Motoren2\\ge_scht.wav", 0},    {"Motoren2\\ge_schd.wav", 0},   {"Motoren2\\ge_schr.wav", 0},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        const int32_t index = SoundSys::LoadSample(s.name, s.kind);
        // Stops here on a negative index, which would otherwise subscript gSoundBank.
        ASSERT_GE(index, 0);
        EXPECT_GT(gSoundBank[index].frameCount, 100);
    }
    // Index 16 is the seventeenth entry of the table, counted from zero; adding or moving an entry
    // before it shifts the index.
    EXPECT_EQ(gSoundBank[16].is8Bit, 1);  // ticktick

    // The engine loop is heard from the voice's start.
    const int32_t engine = SoundSys::LoadSample("Motoren2\\demo_a3500.wav", 1);
    const int32_t v = SoundSys::PlaySample(engine, 1, 1);
    SoundSys::SetVoiceVolume(v, 1.0f);
    gSoundVoices[v].dirty = 1;
    Mix(2000);
    const int start = BlockStart();
    int loud = 0;
    // Counts the block's last 1000 frames on channel 0; over 300 must exceed 1000 in magnitude,
    // leaving room for the wave's quiet stretches.
    for (int k = 1000; k < 2000; ++k) loud += std::abs(Out(start + k, 0)) > 1000;
    EXPECT_GT(loud, 300);
}

}  // namespace
