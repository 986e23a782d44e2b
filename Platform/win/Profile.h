// INI profile reads and writes with the rules the game's settings rely on: sections and keys match
// ignoring case, a missing file or key yields the caller's default, integers are read as the classic
// profile functions read them (optional sign, leading decimal digits, else 0). A write keeps every
// other section, key and comment and replaces the file atomically. Paths are game paths (see Paths.h).
#pragma once

#include <cstdint>

namespace Platform {

int32_t ProfileGetInt(const char* section, const char* key, int32_t defaultValue, const char* path);

// Copies the value (or the default) into out, truncated to size - 1 characters and terminated;
// returns the number of characters copied. Surrounding blanks and one pair of quotes are removed.
uint32_t ProfileGetString(const char* section, const char* key, const char* defaultValue, char* out,
                          uint32_t size, const char* path);

// The names of the file's sections in file order, each ending with a zero and the list with a
// second zero. Names that do not fit whole are left out. Returns the characters written before the
// final zero; 0 for a missing file.
uint32_t ProfileGetSectionNames(char* out, uint32_t size, const char* path);

// Sets section/key to value (creating file, section or key as needed). A null value removes the key,
// a null key removes the whole section. False when the file could not be written.
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* path);

// Several writes into one section with a single replacement of the file; the result is that of one
// ProfileWriteString per entry, in order.
struct ProfileEntry {
    const char* key;
    const char* value;
};
bool ProfileWriteStrings(const char* section, const ProfileEntry* entries, uint32_t count, const char* path);

}  // namespace Platform
