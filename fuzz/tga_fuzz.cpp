// TGA pictures: the decoder on arbitrary bytes, the texture made from it and one draw.
#include <cstddef>
#include <cstdint>

#include "GuiFuzzSupport.h"
#include "gui/ImageSound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    guifuzz::Env& e = guifuzz::Get();
    {
        TalGui::MemoryReader reader(data, size);
        TalGui::TgaLoader tga(&reader);
        if (tga.pixels) {
            TalGui::Resource* image = e.manager->CreateFromMemory(&tga);
            if (image) {
                e.renderer->DrawImage({0, 0, 10, 10}, {}, 0xFFFFFFFF, static_cast<TalGui::Rsc_Image*>(image), nullptr);
                e.renderer->Flush();
            }
            TalGui::Resource::Release(image);
        }
    }
    return 0;
}
