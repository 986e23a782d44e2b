#include "world/scenario/LightParams.h"

#include "render/Renderer.h"
#include "world/SceneServices.h"

LightValues gLightValues;
uint8_t gLightDefaultsSaved = 0;

namespace {
LightValues& V = gLightValues;
}  // namespace

LightParamRow gLightParams[kLightParamCount] = {
    {"Exposure", &V.exposure, kLightParamFloat, 1, 0.0625f, 10.0f, 0},
    {"ExpLevel", &V.expLevel, kLightParamFloat, 1, 0.0f, 5.0f, 0},
    {" ExpoFin", &V.expoFin, kLightParamFloat, 0, 0.0f, 2.0f, 0},
    {"Contrast", &V.contrast, kLightParamFloat, 0, 1.0f, 5.0f, 0},
    {"Compress", &V.compress, kLightParamInt, 0, 0.0f, 1.0f, 0},
    {"TexDeCol", &V.texDeCol, kLightParamInt, 0, 0.0f, 100.0f, 0},
    {"SunCol-R", &V.sunCol[0], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SunCol-G", &V.sunCol[1], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SunCol-B", &V.sunCol[2], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SunLevel", &V.sunLevel, kLightParamFloat, 1, 0.0f, 10.0f, 0},
    {"AmbLevel", &V.ambLevel, kLightParamFloat, 1, 0.0f, 15.0f, 0},
    {"AmbObL-R", &V.ambObjLow[0], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"AmbObL-G", &V.ambObjLow[1], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"AmbObL-B", &V.ambObjLow[2], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"AmbObH-R", &V.ambObjHigh[0], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"AmbObH-G", &V.ambObjHigh[1], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"AmbObH-B", &V.ambObjHigh[2], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {" AmbLObj", &V.ambLObj, kLightParamFloat, 1, 0.0f, 15.0f, 0},
    {" AmbLTrx", &V.ambLTrx, kLightParamFloat, 1, 0.0f, 15.0f, 0},
    {"GrsAmb-R", &V.grassAmbCol[0], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"GrsAmb-G", &V.grassAmbCol[1], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"GrsAmb-B", &V.grassAmbCol[2], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"GrassAmb", &V.grassAmb, kLightParamFloat, 1, 0.0f, 15.0f, 0},
    {"GrsSun-R", &V.grassSunCol[0], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"GrsSun-G", &V.grassSunCol[1], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"GrsSun-B", &V.grassSunCol[2], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"GrassSun", &V.grassSun, kLightParamFloat, 1, 0.0f, 15.0f, 0},
    {"FogCol-R", &V.fogCol[0], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"FogCol-G", &V.fogCol[1], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"FogCol-B", &V.fogCol[2], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"FogLevel", &V.fogLevel, kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SkyCol1R", &V.skyCol1[0], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SkyCol1G", &V.skyCol1[1], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SkyCol1B", &V.skyCol1[2], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SkyCol2R", &V.skyCol2[0], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SkyCol2G", &V.skyCol2[1], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SkyCol2B", &V.skyCol2[2], kLightParamFloat, 1, 0.0f, 2.0f, 0},
    {"SkyLevel", &V.skyLevel, kLightParamFloat, 1, 0.0f, 5.0f, 0},
    {" SkyRefl", &V.skyRefl, kLightParamFloat, 1, 0.0f, 10.0f, 0},
    {"ColBlend", &V.colBlend, kLightParamFloat, 0, 0.0f, 1.0f, 0},
    {"   Bloom", &V.bloom, kLightParamFloat, 0, 0.0f, 5.0f, 0},
    {"     Sun", &V.sun, kLightParamFloat, 1, 0.0f, 100.0f, 0},
};

void SetLightParamConstants() {
    if (!gRenderDevice) return;
    const LightValues& l = gLightValues;
    const float sunDir[4] = {gSunDirection.x, gSunDirection.y, gSunDirection.z, 0.0f};
    const float sunColour[4] = {l.sunCol[0] * l.sunLevel, l.sunCol[1] * l.sunLevel, l.sunCol[2] * l.sunLevel, 0.0f};
    const float post[12] = {l.exposure, l.expLevel, l.contrast, static_cast<float>(l.texDeCol) * 0.01f,
                            l.bloom,    1.0f,       l.sun,      l.expoFin,
                            static_cast<float>(l.compress), 0.0f, 0.0f, 0.0f};
    const float sky[8] = {l.skyCol1[0], l.skyCol1[1], l.skyCol1[2], 0.0f, l.skyCol2[0], l.skyCol2[1], l.skyCol2[2], 0.0f};
    gRenderDevice->SetPixelShaderConstantF(16, sunDir, 1);
    gRenderDevice->SetPixelShaderConstantF(17, sunColour, 1);
    gRenderDevice->SetPixelShaderConstantF(20, post, 3);
    gRenderDevice->SetPixelShaderConstantF(30, sky, 2);
}
