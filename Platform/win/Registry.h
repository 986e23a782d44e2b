// The few registry values the programs use, kept in "Registry.ini" in the per-machine data folder:
// one section per key path (for example "Software\Quorlan\Mirvalo"), one entry per value name.
#pragma once

#include <string>

namespace Platform {

// True and the value's text when the value exists with a non-empty text.
bool RegistryGetString(const char* keyPath, const char* valueName, std::string& out);

// Stores a value (an installer's job; tests use it too). False when the store could not be written.
bool RegistrySetString(const char* keyPath, const char* valueName, const char* value);

}  // namespace Platform
