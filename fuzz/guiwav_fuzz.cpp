// GUI sounds: the RIFF WAVE decoder on arbitrary bytes and the sound buffer made from it.
#include <cstddef>
#include <cstdint>

#include "GuiFuzzSupport.h"
#include "gui/ImageSound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    guifuzz::Env& e = guifuzz::Get();
    TalGui::MemoryReader reader(data, size);
    TalGui::WaveLoader wave(&reader);
    if (wave.samples) {
        auto* sound = static_cast<TalGui::Rsc_Sound*>(e.manager->CreateFromMemory(&wave));
        if (sound) {
            sound->SetPosition(-1.25f);
            sound->SetVolume(0.3f);
        }
        TalGui::Resource::Release(sound);
    }
    return 0;
}
