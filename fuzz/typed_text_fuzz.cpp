// Text from the window system (typed characters) and hexadecimal texts from car files: any bytes must
// convert within bounds and never yield a byte that Windows-1252 leaves unassigned.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/win/Window.h"
#include "shell/WinMain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t out[64];
    const uint32_t capacity = size > 0 ? data[0] % (sizeof out + 1) : sizeof out;
    const uint32_t count = Platform::Utf8ToWindows1252(text.c_str(), out, capacity);
    if (count > capacity) std::abort();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = out[i];
        if (b == 0 || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) std::abort();
    }
    (void)HexToInt64(text.c_str());
    return 0;
}
