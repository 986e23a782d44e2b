// Vector font files: the reader on arbitrary bytes, then layout and drawing with whatever loaded.
#include <cstddef>
#include <cstdint>

#include "GuiFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    guifuzz::Get();  // sets up the GUI system once
    TalGui::MemoryReader reader(data, size);
    TalGui::Rsc_Font* font = new TalGui::Rsc_VectorFont(&reader);
    if (font->type != TalGui::Rsc_Font::kNotLoaded) guifuzz::Exercise(font);
    delete font;
    return 0;
}
