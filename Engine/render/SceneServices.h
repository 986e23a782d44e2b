// What the renderer needs of the scene it draws: the sun and sky colours the lighting cubes are filled
// from, the environment cube that replaces the models' reflection texture, the water phases and the
// world placement of the view set-up, which the scenario world writes; and, through hooks the world sets
// at program start (world/DrawQueue.cpp), the upload of a loaded scene's resources and the scenario's
// colour blend of the final composite.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"

constexpr uint32_t kEnvCubeEdge = 128;

struct SkyColours {
    uint32_t fogCol, sunCol, ambCol, wlkAmb, wlkSun, carShd;
};

extern Vec3 gSunDirection;            // unit vector towards the sun, y up
extern SkyColours gSkyColours;
extern uint8_t gModeSettingsApplied;
extern Gfx::CubeTexture* gEnvCubeMap;  // null when there is none
extern Gfx::Surface* gEnvCubeFaces[6];
extern Gfx::Texture* gEnvKeptTexture;  // the model texture the cube replaced
// Set by the race loading while the race draws the environment cube (gCubeTarget: one view, EnvMode
// above 0): the model pass reflects that cube, otherwise the scenario's environment picture.
extern uint8_t gEnvCubeReflected;
extern float gWaterPhaseA, gWaterPhaseB, gWaterPhaseC, gWaterPhaseD;
extern Mat3 gWorldPlacementRotation;
extern Vec3 gWorldPlacementTranslation;

void CreateEnvCubeMap();
// Puts the kept texture back into the models and releases the cube with its faces.
void ApplyEnvCubeMap();
// Releases the cube, its faces and the kept texture without putting anything back.
void ReleaseEnvCubeMap();

struct SceneHooks {
    // Uploads a loaded scene's resources after a device reset.
    void (*preloadResources)() = nullptr;
    // The scene's own render targets that its models' materials point at: given back before a device
    // reset and at shutdown (the materials take their loaded pictures again), made again after a reset.
    void (*releaseSceneTargets)() = nullptr;
    void (*recreateSceneTargets)() = nullptr;
    // Points every loaded model's material that shows one texture at another (the mirror's picture
    // when its target is made again).
    void (*replaceMaterialTexture)(const Gfx::Texture* from, Gfx::Texture* to) = nullptr;
    // The colour blend of the scenario's light values (0 when unset).
    float (*colourBlend)() = nullptr;
};
extern SceneHooks gSceneHooks;
