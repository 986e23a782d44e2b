// Reference-counted GUI resources and the manager interface that loads them. The loaders (images,
// sounds, fonts, videos) and the cache come with the resource manager; the element tree needs the
// counting, the playing lists of sounds and videos and the manager interface.
#pragma once

#include <cstdint>

class GuiManager;

namespace TalGui {

class Resource {
public:
    static constexpr int kKeySize = 64;

    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    virtual ~Resource() = default;
    virtual const char* TypeName() const { return ""; }

    // Taking a reference adds 1; releasing subtracts 1 and deletes the resource at 0 or below.
    static void AddRef(Resource* r) {
        if (r) ++r->referenceCount;
    }
    static void Release(Resource* r) {
        if (r && --r->referenceCount <= 0) delete r;
    }

    char key[kKeySize] = {};
    int32_t referenceCount = 1;
};

// A sound or video that can play: it sits in the GUI system's playing list (linked through
// nextPlaying) while it plays, with one reference held by that list.
class PlayingResource : public Resource {
public:
    // Refreshes state from the device; returns true while the resource still plays.
    virtual bool UpdateStatus() { return false; }
    bool InPlayingList() const { return inPlayingList; }

    PlayingResource* nextPlaying = nullptr;
    bool inPlayingList = false;
};

class Rsc_Sound : public PlayingResource {
public:
    const char* TypeName() const override { return "RscSound"; }
    virtual void Play(bool loop) {}
    virtual void Stop() {}
    virtual void SetPosition(float seconds) {}
    virtual void SetVolume(float volume) {}

    int32_t state = 0;  // 0 stopped, 1 playing once, 2 looping
    float position = 0.0f;
    float volume = 1.0f;
};

class Rsc_Video : public PlayingResource {
public:
    const char* TypeName() const override { return "RscVideo"; }
};

class IMemResource;

class IResourceManager {
public:
    virtual ~IResourceManager() = default;
    // Both return a resource of which the caller owns one reference, or null.
    virtual Resource* Load(const char* fileName, const char* typeOrNull) { return nullptr; }
    virtual Resource* CreateFromMemory(IMemResource* loader) { return nullptr; }

    GuiManager* owner = nullptr;
};

}  // namespace TalGui
