// Small string helpers shared by the loaders.
#pragma once

#include <cstdint>

// The hexadecimal digits of text in order (everything else skipped); beyond 16 digits the last 16.
uint64_t HexToInt64(const char* text);
// Copies source with every blank replaced by '_' (terminator included).
void SpacesToUnderscores(char* destination, const char* source);
