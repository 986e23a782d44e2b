// For the other platform back-ends (graphics, input) that need the SDL window behind a game window.
#pragma once

#include <SDL.h>

#include "Platform/win/Window.h"

namespace Platform {

SDL_Window* GetSdlWindow(WindowHandle window);
// Brings up SDL's video subsystem once; false when no display can be opened.
bool InitWindowing();

}  // namespace Platform
