// The scenario's light and post-effect parameters: 42 named values (exposure, sun, ambient, grass,
// fog and sky colours, bloom) that the renderer and the model drawing read every view. Each row of
// gLightParams points at its variable in gLightValues; a scenario variant may override rows with its
// light-parameter file, and until one is loaded the built-in values below apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MathLib.h"
#include "world/ModelDraw.h"

// The variables the rows point at, in row order.
struct LightValues {
    float exposure = 0.4825f;
    float expLevel = 0.0478f;
    float expoFin = 1.0f;
    float contrast = 1.6f;
    int32_t compress = 1;
    int32_t texDeCol = 20;
    float sunCol[3] = {2.0f, 1.48f, 1.217f};
    float sunLevel = 1.414f;
    float ambLevel = 2.0f;
    float ambObjLow[3] = {0.612f, 0.843f, 1.0f};
    float ambObjHigh[3] = {0.348f, 0.645f, 1.0f};
    float ambLObj = 0.1458f;
    float ambLTrx = 0.3f;
    float grassAmbCol[3] = {1.0f, 1.0f, 1.0f};
    float grassAmb = 2.0f;
    float grassSunCol[3] = {1.0f, 1.0f, 1.0f};
    float grassSun = 2.0f;
    float fogCol[3] = {0.3632f, 0.52f, 0.729f};
    float fogLevel = 0.2165f;
    float skyCol1[3] = {0.632f, 0.843f, 1.0f};
    float skyCol2[3] = {0.092f, 0.311f, 0.899f};
    float skyLevel = 0.7727f;
    float skyRefl = 2.0f;
    float colBlend = 1.0f;
    float bloom = 1.0f;
    float sun = 40.0f;
};

enum LightParamType : int32_t { kLightParamFloat = 0, kLightParamInt = 1 };

struct LightParamRow {
    const char* name;  // up to 8 characters; leading blanks are part of the name
    void* value;       // a float or an int32 of gLightValues, by type
    int32_t type;
    int32_t editFlag;
    float minimum, maximum;
    uint32_t savedDefault;  // the value's bits, captured once by the light-parameter loader
};

constexpr int32_t kLightParamCount = 42;
// Row numbers the renderer reads by name.
constexpr int32_t kLightRowExposure = 0, kLightRowColBlend = 39, kLightRowBloom = 40, kLightRowSun = 41;

extern LightValues gLightValues;
extern LightParamRow gLightParams[kLightParamCount];
extern uint8_t gLightDefaultsSaved;

// The per-view pixel constants that come from the light parameters: c16 the sun direction, c17 the
// sun colour times its level, c20 (Exposure, ExpLevel, Contrast, TexDeCol x 0.01), c21 (Bloom, 1,
// Sun, ExpoFin), c22 (Compress, 0, 0, 0), c30 and c31 the two sky colours. Nothing without a device.
void SetLightParamConstants();

// Row numbers the level file writes.
constexpr int32_t kLightRowSunColR = 6, kLightRowSunLevel = 9, kLightRowGrassSunR = 23, kLightRowGrassSun = 26,
                  kLightRowFogColR = 27, kLightRowSkyCol1R = 31, kLightRowSkyCol2R = 34;
constexpr int32_t kLightParamNameSize = 32;
constexpr int32_t kLightParamRecordSize = 36;

// The row of a name (compared ignoring case, leading blanks count), -1 none.
int32_t FindLightParamRow(const char* name);
// Stores a file value into a row as it is (an int row takes its int32 bits); a float that is not a
// finite number leaves the row unchanged.
void SetLightParamBits(int32_t row, uint32_t bits);
// Sets a float row from a colour byte: (c / 255)^2.2.
void SetLightParamFromByte(int32_t row, uint8_t c);
void RestoreLightParamDefaults();
// The light-parameter file "%s_%02i.prc" of the loaded scenario; a missing file changes nothing.
void LoadLightParams();
// The records of a ".prc" file in memory; defaults are restored first.
void ApplyLightParamRecords(const uint8_t* data, size_t size);
void EncodeLightParamRecord(const char* name, uint32_t bits, std::vector<uint8_t>& out);
// The table as a debug list on the current camera's rectangle.
void DrawLightParamList();

// The light of the nearest street lamp (lamp kind 10) for a point in file units.
struct LampLight {
    Vec3 direction;  // towards the lamp, scaled by the intensity
    uint32_t colour;
};
bool GetNearestLampLight(LampLight& out, float x, float y, float z);
// The same light as the tint a model is drawn with (colour and direction; all zero without a lamp).
ModelTint NearestLampTint(const Vec3& at);
