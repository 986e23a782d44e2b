/*
 * Turns text into a 64-bit number and copies text without blanks, character by character.
 */
#include "core/Strings.h"

uint64_t HexToInt64(const char* text) {
    uint64_t value = 0;
    if (text == nullptr) return 0;
    for (const char* p = text; *p != 0; ++p) {
        const char c = *p;
        uint64_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint64_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint64_t>(c - 'A' + 10);
        } else {
            continue;
        }
        // The shift drops the top digit once sixteen are held. "0x1F" gives 31: the x is skipped,
        // the leading 0 adds nothing.
        value = (value << 4) | digit;
    }
    return value;
}

// The destination needs room for the source and its terminator.
void SpacesToUnderscores(char* destination, const char* source) {
    if (destination == nullptr || source == nullptr) return;
    do {
        *destination++ = *source == ' ' ? '_' : *source;
    } while (*source++ != 0);
}
