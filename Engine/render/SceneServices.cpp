#include "render/SceneServices.h"

#include "render/Renderer.h"

Vec3 gSunDirection = {0.0f, 1.0f, 0.0f};
SkyColours gSkyColours = {0x5B624B, 0xFFFFFF, 0x636D80, 0x666666, 0x4C4C4C, 0xC0000000};
uint8_t gModeSettingsApplied = 0;
Gfx::CubeTexture* gEnvCubeMap = nullptr;
Gfx::Surface* gEnvCubeFaces[6] = {};
Gfx::Texture* gEnvKeptTexture = nullptr;
uint8_t gEnvCubeReflected = 0;
float gWaterPhaseA = 0, gWaterPhaseB = 0, gWaterPhaseC = 0, gWaterPhaseD = 0;
Mat3 gWorldPlacementRotation = Mat3Identity();
Vec3 gWorldPlacementTranslation = {0, 0, 0};
SceneHooks gSceneHooks;

void CreateEnvCubeMap() {
    if (!gRenderDevice || gEnvCubeMap) return;
    if (gRenderDevice->CreateCubeTexture(kEnvCubeEdge, 1, Gfx::kUsageRenderTarget, Gfx::kFmtA8R8G8B8,
                                         Gfx::kPoolDefault, &gEnvCubeMap) != Gfx::kOk) {
        gEnvCubeMap = nullptr;
        return;
    }
    for (uint32_t f = 0; f < 6; ++f) gEnvCubeFaces[f] = gEnvCubeMap->GetCubeMapSurface(f, 0);
    // The models' "rotor.tga" materials take the cube here once the model store has materials.
}

void ReleaseEnvCubeMap() {
    for (Gfx::Surface*& s : gEnvCubeFaces)
        if (s) {
            s->Release();
            s = nullptr;
        }
    if (gEnvCubeMap) {
        gEnvCubeMap->Release();
        gEnvCubeMap = nullptr;
    }
    if (gEnvKeptTexture) {
        gEnvKeptTexture->Release();
        gEnvKeptTexture = nullptr;
    }
}

void ApplyEnvCubeMap() {
    // The cube is released even when no model texture was replaced: a cube left alive would make
    // the next device reset fail.
    if (!gEnvCubeMap) return;
    ReleaseEnvCubeMap();
}

