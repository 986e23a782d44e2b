// The GUI's resource cache: loads images, sounds and fonts below its base folder by file extension,
// shares them by reference count under the key type name "::" base name, and turns filled loaders
// into resources.
#pragma once

#include <cstdint>

#include "gui/Resource.h"

namespace Gfx {
class Device;
}
namespace Platform::Audio {
class SoundDevice;
}

namespace TalGui {

class RscManager_DX9 : public IResourceManager {
public:
    static constexpr int kPathSize = 260;

    RscManager_DX9(Gfx::Device* device, Platform::Audio::SoundDevice* sound);
    RscManager_DX9(const RscManager_DX9&) = delete;
    RscManager_DX9& operator=(const RscManager_DX9&) = delete;
    // Deletes every registered resource, newest first, whatever its count.
    ~RscManager_DX9() override;

    Resource* Load(const char* fileName, const char* typeOrNull) override;
    Resource* CreateFromMemory(IMemResource* loader) override;
    // The cached resource of that key with one more reference, or null.
    Resource* FindCached(const char* name, const char* typeName);
    // The folder prefix of every file name, in the game's notation ("FrontEnd2\").
    void SetBasePath(const char* path);
    // The host folder that game paths are taken below (the current folder by default).
    void SetRootFolder(const char* folder);
    int32_t CountRegistered() const;

    Resource* oldest = nullptr;
    Resource* newest = nullptr;
    Gfx::Device* device = nullptr;
    Platform::Audio::SoundDevice* sound = nullptr;
    char basePath[kPathSize] = {};
    char rootFolder[kPathSize] = ".";
};

}  // namespace TalGui
