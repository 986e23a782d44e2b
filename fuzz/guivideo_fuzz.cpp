// GUI menu videos: the Ogg page walk, the Theora and Vorbis headers and the decoding of pictures and sound
// on arbitrary bytes, with and without a sound ring, over a few seconds of play.
#include <cstddef>
#include <cstdint>

#include "GuiFuzzSupport.h"
#include "Platform/audio/Audio.h"
#include "gui/VideoResource.h"

namespace {

uint64_t gTicks = 0;
uint64_t Ticks() { return gTicks; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    guifuzz::Env& e = guifuzz::Get();
    TalGui::SetGuiVideoCounter(Ticks, 1000);
    Platform::Audio::NullSoundDevice* dev = Platform::Audio::AsNull(e.sound);
    for (Platform::Audio::SoundDevice* sound : {static_cast<Platform::Audio::SoundDevice*>(nullptr), e.sound}) {
        auto* video = new TalGui::Rsc_TheoraVideo_DX9(new TalGui::MemoryReader(data, size), e.device, sound);
        if (video->uTexture) {
            video->SetVolume(0.5f);
            video->Play();
            // Passes of 50 ms; the clock follows the ring's cursor or the counter.
            for (int pass = 0; pass < 80 && video->playing; ++pass) {
                gTicks += 50;
                if (dev && sound) dev->AdvanceMilliseconds(50);
                video->Decode();
            }
            video->Stop();
        }
        TalGui::Resource::Release(video);
    }
    if (dev) dev->ClearPlayed();
    return 0;
}
