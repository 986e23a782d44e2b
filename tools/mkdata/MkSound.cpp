// Race sounds and engine samples, generated: beeps and ticks as tones, crashes and explosions as
// decaying noise bursts, tyres and wind as noise loops, and engines as harmonic loops whose length is
// a whole number of periods so that they loop without a click.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "core/Random.h"
#include "sound/WavLoader.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr double kTwoPi = 6.283185307179586;

int16_t Clip(double v) { return static_cast<int16_t>(std::lround(std::fmax(-32767.0, std::fmin(32767.0, v)))); }

double Noise() { return RandomFloat() * 2.0 - 1.0; }

bool Write16(const std::string& dir, const std::string& gamePath, const std::vector<int16_t>& samples) {
    const std::string image =
        BuildWavImage(1, kRate, 16, samples.data(), static_cast<uint32_t>(samples.size() * 2));
    return mkdata::WriteBytes(dir, gamePath, image.data(), image.size());
}

bool Write8(const std::string& dir, const std::string& gamePath, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) bytes[i] = static_cast<uint8_t>((samples[i] >> 8) + 128);
    const std::string image = BuildWavImage(1, kRate, 8, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return mkdata::WriteBytes(dir, gamePath, image.data(), image.size());
}

// A tone with a short attack and release.
std::vector<int16_t> Tone(double hz, double seconds, double level) {
    const size_t n = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> out(n);
    const double edge = 0.005 * kRate;
    for (size_t i = 0; i < n; ++i) {
        const double env = std::fmin(1.0, std::fmin(i / edge, (n - i) / edge));
        out[i] = Clip(level * env * std::sin(kTwoPi * hz * i / kRate));
    }
    return out;
}

// A noise burst falling off exponentially, low-passed by `smooth` (0 bright .. 0.95 dull).
std::vector<int16_t> Burst(double seconds, double level, double decay, double smooth) {
    const size_t n = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> out(n);
    double state = 0.0;
    for (size_t i = 0; i < n; ++i) {
        state = state * smooth + Noise() * (1.0 - smooth);
        out[i] = Clip(level * std::exp(-decay * i / kRate) * state / (1.0 - smooth * 0.8));
    }
    return out;
}

// Steady filtered noise that loops: the last part is cross-faded into the start.
std::vector<int16_t> NoiseLoop(double seconds, double level, double smooth) {
    const size_t n = static_cast<size_t>(seconds * kRate);
    const size_t fade = n / 8;
    std::vector<double> raw(n + fade);
    double state = 0.0;
    for (double& v : raw) v = state = state * smooth + Noise() * (1.0 - smooth);
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        double v = raw[i];
        if (i < fade) {
            const double t = static_cast<double>(i) / fade;
            v = raw[i] * t + raw[n + i] * (1.0 - t);
        }
        out[i] = Clip(level * v / (1.0 - smooth * 0.8));
    }
    return out;
}

// An engine-like loop: a fundamental with falling harmonics and a little firing roughness.
std::vector<int16_t> EngineLoop(double hz, int periods, double level) {
    const size_t n = static_cast<size_t>(std::lround(periods * kRate / hz));
    const double f = periods * static_cast<double>(kRate) / n;  // exactly `periods` cycles
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = kTwoPi * f * i / kRate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += std::sin(h * t + h * 0.7) / h;
        v += 0.25 * std::sin(0.5 * t) * std::sin(3.0 * t);
        out[i] = Clip(level * v / 2.0);
    }
    return out;
}

bool WriteSoundContent(const std::string& dir) {
    bool ok = true;
    // Rolling and sliding tyres, wind and other loops.
    ok &= Write16(dir, "Sounds/rb_asph.wav", NoiseLoop(1.0, 9000, 0.9));
    ok &= Write16(dir, "Sounds/rb_gras.wav", NoiseLoop(1.0, 8000, 0.95));
    ok &= Write16(dir, "Sounds/rb_schot.wav", NoiseLoop(0.8, 9000, 0.6));
    std::vector<int16_t> squeal = Tone(1250.0, 0.8, 9000);
    const std::vector<int16_t> hiss = NoiseLoop(0.8, 3000, 0.3);
    for (size_t i = 0; i < squeal.size(); ++i) squeal[i] = Clip(squeal[i] + hiss[i]);
    ok &= Write16(dir, "Sounds/ru_asph.wav", squeal);
    ok &= Write16(dir, "Sounds/ru_gras.wav", NoiseLoop(0.8, 7000, 0.85));
    ok &= Write16(dir, "Sounds/ru_scho.wav", NoiseLoop(0.8, 9000, 0.5));
    ok &= Write16(dir, "Sounds/fa_wind.wav", NoiseLoop(2.0, 8000, 0.97));
    ok &= Write16(dir, "Sounds/rd_platz.wav", Burst(0.6, 20000, 6.0, 0.7));
    ok &= Write16(dir, "Sounds/rd_eier.wav", EngineLoop(9.0, 9, 9000));
    ok &= Write16(dir, "Sounds/fg_motor.wav", EngineLoop(60.0, 60, 8000));
    ok &= Write16(dir, "Sounds/ge_ausf.wav", Burst(0.12, 22000, 30.0, 0.5));
    std::vector<int16_t> siren;
    for (int k = 0; k < 2; ++k) {
        const std::vector<int16_t> hi = Tone(960.0, 0.5, 12000);
        const std::vector<int16_t> lo = Tone(720.0, 0.5, 12000);
        siren.insert(siren.end(), hi.begin(), hi.end());
        siren.insert(siren.end(), lo.begin(), lo.end());
    }
    ok &= Write16(dir, "Sounds/Sirene.wav", siren);

    // One-shots: beeps, crashes and explosions.
    ok &= Write16(dir, "Sounds/waypoint.wav", Tone(880.0, 0.15, 16000));
    ok &= Write8(dir, "Sounds/ticktick.wav", Burst(0.03, 20000, 120.0, 0.2));
    ok &= Write8(dir, "Sounds/pieppiep.wav", Tone(1500.0, 0.1, 14000));
    ok &= Write16(dir, "Sounds/nb_einse.wav", Burst(0.8, 16000, 3.0, 0.3));
    const struct {
        const char* name;
        double seconds, level, decay, smooth;
    } crashes[] = {
        {"ko_stein_l", 0.4, 12000, 10, 0.9},   {"ko_stein_h", 0.6, 22000, 7, 0.8},
        {"ko_carcar_1_h", 0.7, 24000, 6, 0.5}, {"ko_carcar_2_h", 0.8, 24000, 5, 0.6},
        {"ko_carcar_3_h", 0.9, 24000, 4, 0.4}, {"ko_carcar_1_l", 0.4, 12000, 9, 0.7},
        {"ko_carcar_2_l", 0.4, 12000, 9, 0.8}, {"ko_carcar_3_l", 0.5, 12000, 8, 0.6},
        {"ko_pylon", 0.3, 14000, 14, 0.85},    {"ko_barke1", 0.4, 16000, 10, 0.7},
        {"ko_barke2", 0.5, 16000, 9, 0.75},    {"ko_holz", 0.4, 18000, 12, 0.9},
        {"ko_metal_l", 0.6, 12000, 6, 0.3},    {"ko_metal_h", 0.8, 22000, 5, 0.2},
        {"ko_dirt_l", 0.4, 10000, 8, 0.93},    {"ko_dirt_h", 0.6, 18000, 6, 0.92},
        {"ko_carterr_1_h", 0.5, 20000, 8, 0.6}, {"ko_carterr_1_l", 0.4, 11000, 10, 0.7},
        {"expl_1", 1.5, 28000, 2.5, 0.9},       {"expl_2", 1.8, 28000, 2.0, 0.92},
        {"expl_3", 2.0, 30000, 1.8, 0.94},      {"expl_w", 1.5, 24000, 2.5, 0.97},
    };
    for (const auto& c : crashes)
        ok &= Write16(dir, std::string("Sounds/") + c.name + ".wav", Burst(c.seconds, c.level, c.decay, c.smooth));

    // Engine recordings of the demo cars: two sets ("demo_a", "demo_b") at three engine speeds each,
    // named by the speed; the fundamental follows the firing rate of a four-cylinder engine.
    for (const char* set : {"demo_a", "demo_b"}) {
        for (int rpm : {1500, 3500, 6000}) {
            const double hz = rpm / 60.0 * 2.0;
            const double level = set[5] == 'a' ? 14000 : 10000;
            ok &= Write16(dir, "Motoren2/" + std::string(set) + std::to_string(rpm) + ".wav",
                          EngineLoop(hz, static_cast<int>(hz * 0.5), level));
        }
    }
    ok &= Write16(dir, "Motoren2/m_saug_1.wav", NoiseLoop(1.0, 7000, 0.8));
    ok &= Write16(dir, "Motoren2/m_last_1.wav", EngineLoop(50.0, 25, 9000));
    ok &= Write16(dir, "Motoren2/m_dzb.wav", EngineLoop(40.0, 20, 8000));
    ok &= Write16(dir, "Motoren2/ge_scht.wav", Burst(0.25, 14000, 12.0, 0.85));
    ok &= Write16(dir, "Motoren2/ge_schd.wav", Burst(0.25, 12000, 12.0, 0.9));
    ok &= Write16(dir, "Motoren2/ge_schr.wav", Tone(420.0, 0.3, 9000));
    // The single engine sample of engine sound 1, which opponents play in a field of three or more.
    ok &= Write16(dir, "Motoren2/m_ms_1_6000.wav", EngineLoop(200.0, 100, 12000));
    // The demo car's horn: two tones a third apart.
    std::vector<int16_t> horn = Tone(440.0, 0.5, 9000);
    const std::vector<int16_t> third = Tone(554.0, 0.5, 9000);
    for (size_t i = 0; i < horn.size(); ++i) horn[i] = Clip((horn[i] + third[i]) * 0.5);
    ok &= Write16(dir, "Autos/Demo/Hupe.wav", horn);
    // The van's horn a fifth lower, the drone's a short high beep.
    std::vector<int16_t> low = Tone(294.0, 0.5, 9000);
    const std::vector<int16_t> lowThird = Tone(370.0, 0.5, 9000);
    for (size_t i = 0; i < low.size(); ++i) low[i] = Clip((low[i] + lowThird[i]) * 0.5);
    ok &= Write16(dir, "Autos/Van/Hupe.wav", low);
    ok &= Write16(dir, "Autos/Drone/Hupe.wav", Tone(1320.0, 0.25, 7000));
    return ok;
}

}  // namespace

MKDATA_WRITER(sound, WriteSoundContent);
