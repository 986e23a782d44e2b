/*
 * Keeps a fixed table of screen names and opener functions, which registration fills and opening
 * searches from the front. Registering a known name replaces its opener in place, so a name has
 * one entry. The table stores the name pointer, not a copy, so the text must outlive it.
 */
#include "shell/ScreenRegistry.h"

#include <strings.h>

namespace {

constexpr int32_t kMaxScreens = 32;

struct ScreenEntry {
    const char* name;
    ScreenOpener open;
};

// Filled while the program starts (before main): a plain table, so that it is ready whichever file
// registers first.
ScreenEntry gScreens[kMaxScreens];
int32_t gScreenCount = 0;

ScreenEntry* Find(const char* name) {
    for (int32_t i = 0; i < gScreenCount; ++i)
        if (strcasecmp(gScreens[i].name, name) == 0) return &gScreens[i];
    return nullptr;
}

}  // namespace

bool RegisterScreen(const char* name, ScreenOpener opener) {
    if (!name || !*name) return false;
    if (ScreenEntry* e = Find(name)) {
        e->open = opener;
        return true;
    }
    if (gScreenCount >= kMaxScreens) return false;
    gScreens[gScreenCount++] = ScreenEntry{name, opener};
    return true;
}

bool OpenScreen(const char* name, TalGui::Element* root, int32_t value) {
    if (!name || !root) return false;
    const ScreenEntry* e = Find(name);
    // An entry registered with a null opener counts as not registered.
    if (!e || !e->open) return false;
    e->open(root, value);
    return true;
}

bool ScreenRegistered(const char* name) {
    const ScreenEntry* e = name ? Find(name) : nullptr;
    return e && e->open;
}
