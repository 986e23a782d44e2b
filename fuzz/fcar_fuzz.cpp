// The car preselection file: any bytes parse or fail, and whatever is accepted stays within its
// checks (model names never leave their folder).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/FrontEndInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CarFileValues v;
    if (ReadCarFile(text.c_str(), true, v)) {
        if (std::strchr(v.model, '/') || std::strchr(v.model, '\\') || std::strstr(v.model, "..")) std::abort();
        if (std::strlen(v.model) >= kCarTextSize || std::strlen(v.mocod) >= kCarTextSize) std::abort();
        const int32_t row = MatchPaintRow(v.exterior);
        if (row < 0 || row >= kPaintRowCount) std::abort();
    }
    bool direct = false;
    CarFileNameFromCommandLine(text.c_str(), direct);
    return 0;
}
