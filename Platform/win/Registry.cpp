/*
 * Maps registry reads and writes onto the profile functions: the key path becomes the section, the
 * value name the key, and the store's path is worked out anew on each call.
 */
#include "Platform/win/Registry.h"

#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"

namespace Platform {
namespace {

constexpr uint32_t kMaxRegistryText = 1024;

bool StorePath(std::string& out) {
    std::string folder = GetDataFolder();
    if (folder.empty()) return false;
    out = folder + "/Registry.ini";
    return true;
}

}  // namespace

bool RegistryGetString(const char* keyPath, const char* valueName, std::string& out) {
    if (!keyPath || !valueName) return false;
    std::string path;
    if (!StorePath(path)) return false;
    char text[kMaxRegistryText];
    // A zero count covers a missing entry and an empty one alike, and out then stays untouched;
    // text beyond 1023 characters is cut.
    if (ProfileGetString(keyPath, valueName, "", text, sizeof text, path.c_str()) == 0) return false;
    out = text;
    return true;
}

bool RegistrySetString(const char* keyPath, const char* valueName, const char* value) {
    if (!keyPath || !valueName) return false;
    std::string path;
    if (!StorePath(path)) return false;
    return ProfileWriteString(keyPath, valueName, value, path.c_str());
}

}  // namespace Platform
