/*
 * Holds the named light values, lets a scenario file override them by name, and hands them to the
 * pixel shaders and to a debug list. The rows of gLightParams point into gLightValues, so a write
 * through a row changes what other code reads directly. The first LoadLightParams call saves the
 * defaults, and ApplyLightParamRecords restores them before it applies a file's records. Changed
 * values reach the device only when SetLightParamConstants runs again. A separate part searches
 * the scenario grid for the nearest lamp and turns it into a direction and colour.
 */
#include "world/scenario/LightParams.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "core/FileLayer.h"
#include "render/Camera.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/ScenarioMesh.h"
#include "render/SceneServices.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioBytes.h"

LightValues gLightValues;
uint8_t gLightDefaultsSaved = 0;

namespace {
LightValues& V = gLightValues;
constexpr int32_t kLightListRowHeight = 12;
constexpr int32_t kLightListColumnWidth = 128;
constexpr float kLampReach = 800.0f;       // file units around the point
constexpr float kLampBelowLimit = -10.0f;  // lamps further below the point are ignored
constexpr float kLampIntensityNear = 300.0f;
constexpr float kLampIntensityGain = 20.0f;
}  // namespace

// The order is fixed, because the kLightRow constants address rows by number: SunCol-R must stay
// row 6 and Sun row 41. The type must match the variable, since value is an untyped pointer that
// is read and written according to it. The last column is filled at the first load.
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
    // Without a device the SetDirectOutCurve call is skipped as well.
    if (!gRenderDevice) return;
    const LightValues& l = gLightValues;
    const float sunDir[4] = {gSunDirection.x, gSunDirection.y, gSunDirection.z, 0.0f};
    // The level is multiplied in here, so the default red arrives as 2.0 * 1.414 = 2.828.
    const float sunColour[4] = {l.sunCol[0] * l.sunLevel, l.sunCol[1] * l.sunLevel, l.sunCol[2] * l.sunLevel, 0.0f};
    const float post[12] = {l.exposure, l.expLevel, l.contrast, static_cast<float>(l.texDeCol) * 0.01f,
                            l.bloom,    1.0f,       l.sun,      l.expoFin,
                            static_cast<float>(l.compress), 0.0f, 0.0f, 0.0f};
    const float sky[8] = {l.skyCol1[0], l.skyCol1[1], l.skyCol1[2], 0.0f, l.skyCol2[0], l.skyCol2[1], l.skyCol2[2], 0.0f};
    gRenderDevice->SetPixelShaderConstantF(16, sunDir, 1);
    gRenderDevice->SetPixelShaderConstantF(17, sunColour, 1);
    // The count is in registers of four floats, so the 12 values fill c20 to c22.
    gRenderDevice->SetPixelShaderConstantF(20, post, 3);
    SetDirectOutCurve(l.exposure, l.expLevel, l.contrast, l.expoFin, l.compress != 0);
    gRenderDevice->SetPixelShaderConstantF(30, sky, 2);
}

// ---- the light-parameter file, lamp lights ----

int32_t FindLightParamRow(const char* name) {
    // The -1 for a null or unknown name can be passed straight on, as SetLightParamBits ignores
    // rows out of range.
    if (!name) return -1;
    for (int32_t r = 0; r < kLightParamCount; ++r)
        if (strcasecmp(gLightParams[r].name, name) == 0) return r;
    return -1;
}

void SetLightParamBits(int32_t row, uint32_t bits) {
    if (row < 0 || row >= kLightParamCount) return;
    LightParamRow& r = gLightParams[row];
    // The file's value is taken as it is: the rows' ranges bound the debug editor, not a scenario.
    if (r.type == kLightParamInt) {
        std::memcpy(r.value, &bits, sizeof(int32_t));
        return;
    }
    // The bits are copied into a float, not converted: they already are the float's
    // representation.
    float v;
    std::memcpy(&v, &bits, sizeof v);
    // Not a number (or an infinity) would spread through every shaded pixel: the row keeps its value.
    if (std::isfinite(v)) *static_cast<float*>(r.value) = v;
}

// Byte 255 gives 1.0, 128 about 0.22 and 0 gives 0. Integer rows are left alone.
void SetLightParamFromByte(int32_t row, uint8_t c) {
    if (row < 0 || row >= kLightParamCount || gLightParams[row].type != kLightParamFloat) return;
    *static_cast<float*>(gLightParams[row].value) = static_cast<float>(std::pow(c / 255.0, 2.2));
}

void RestoreLightParamDefaults() {
    // Before the first light-parameter load nothing is saved: the values are still the defaults.
    if (!gLightDefaultsSaved) return;
    // Float and integer rows are both four bytes wide, so copying the bits restores either type
    // exactly.
    for (LightParamRow& r : gLightParams) std::memcpy(r.value, &r.savedDefault, 4);
}

void ApplyLightParamRecords(const uint8_t* data, size_t size) {
    RestoreLightParamDefaults();
    // The subtraction is unsigned and would wrap to a huge number if at passed size, hence the
    // second condition. A file of 82 bytes yields two records, and the 10 bytes left over are too
    // short for a name and end the loop.
    for (size_t at = 0; size - at >= kLightParamNameSize && at <= size; at += kLightParamRecordSize) {
        char name[kLightParamNameSize];
        CopyFileName(name, sizeof name, data + at, kLightParamNameSize);
        // A record cut short after its name ends the file.
        if (size - at < static_cast<size_t>(kLightParamRecordSize)) break;
        uint32_t bits;
        std::memcpy(&bits, data + at + kLightParamNameSize, 4);
        // Unknown names are skipped. When a name occurs twice, the later record overwrites the
        // earlier one, unless its float is not finite.
        SetLightParamBits(FindLightParamRow(name), bits);
    }
}

void LoadLightParams() {
    // Saves whatever the rows hold at the first call, so nothing may change them before that. The
    // flag keeps later calls from saving one scenario's overrides as the defaults.
    if (!gLightDefaultsSaved) {
        for (LightParamRow& r : gLightParams) std::memcpy(&r.savedDefault, r.value, 4);
        gLightDefaultsSaved = 1;
    }
    char path[260];
    // The number in the file name is fixed at 0: scenario "nix" with variant 1 gives
    // Scenarios\nix\V1\nix_00.prc.
    std::snprintf(path, sizeof path, "Scenarios\\%s\\V%i\\%s_%02i.prc", gScenarioName, gScenarioVariant, gScenarioName, 0);
    std::vector<uint8_t> bytes;
    // Returning here also skips the restore, which happens in ApplyLightParamRecords, so the rows
    // keep their present values.
    if (!GameFileReadable(path) || !ReadScenarioFile(path, bytes, size_t{1} << 20, true)) return;
    ApplyLightParamRecords(bytes.data(), bytes.size());
}

// Name and value together must come to kLightParamRecordSize, 32 + 4 = 36 bytes, because the
// reader advances by that step.
void EncodeLightParamRecord(const char* name, uint32_t bits, std::vector<uint8_t>& out) {
    AppendName(out, name, kLightParamNameSize);
    AppendValue(out, bits);
}

void DrawLightParamList() {
    if (!gCurrentCamera) return;
    const CameraRecord& cam = *gCurrentCamera;
    const int32_t left = static_cast<int32_t>(cam.screenX), top = static_cast<int32_t>(cam.screenY);
    const int32_t bottom = static_cast<int32_t>(cam.screenY + cam.screenHeight);
    int32_t x = left, y = top;
    for (int32_t r = 0; r < kLightParamCount; ++r) {
        const LightParamRow& row = gLightParams[r];
        // File values are not clamped to the row's range, but the longest finite float prints as
        // 45 characters, which fits behind an 8-character name and the colon.
        char text[64];
        if (row.type == kLightParamInt)
            std::snprintf(text, sizeof text, "%s: %04d", row.name, *static_cast<const int32_t*>(row.value));
        else
            std::snprintf(text, sizeof text, "%s: %.4f", row.name, static_cast<double>(*static_cast<const float*>(row.value)));
        // The cast matters because toupper is undefined for negative char values.
        for (char* c = text; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        DrawFixedWidthText(r == 0 ? 0xFF00FF00u : 0xFF808080u, text, x, y);
        y += kLightListRowHeight;
        // Starts a new column at the lower edge. On a camera rectangle 480 high, 40 rows fit and
        // the last two go into the second column.
        if (y >= bottom) {
            y = top;
            x += kLightListColumnWidth;
        }
    }
}

// The length of the direction carries the light's strength, so it must not be normalised
// afterwards.
ModelTint NearestLampTint(const Vec3& at) {
    ModelTint tint{};
    LampLight lamp{};
    if (!GetNearestLampLight(lamp, at.x, at.y, at.z)) return tint;
    tint.values[0] = lamp.direction.x;
    tint.values[1] = lamp.direction.y;
    tint.values[2] = lamp.direction.z;
    tint.colour = lamp.colour;
    return tint;
}

// Scans the lamps of the cells around the point and keeps the one with the smallest weighted
// distance. On false the direction is zero but out.colour is not written, so callers should
// initialise it.
bool GetNearestLampLight(LampLight& out, float x, float y, float z) {
    out.direction = {0, 0, 0};
    if (!gLampObjects || !gScenarioCells || gScenarioGridWidth <= 0 || gScenarioGridHeight <= 0) return false;
    const int32_t gw = gScenarioGridWidth, gh = gScenarioGridHeight;
    // World zero lies at the middle of the grid, so half the grid size turns a signed cell number
    // into an index. kLampReach only selects cells; a lamp further away inside a selected cell
    // still counts.
    const float c0 = std::floor((x - kLampReach) / kScenarioCellSize) + static_cast<float>(gw / 2);
    const float c1 = std::floor((x + kLampReach) / kScenarioCellSize) + static_cast<float>(gw / 2);
    const float r0 = std::floor((z - kLampReach) / kScenarioCellSize) + static_cast<float>(gh / 2);
    const float r1 = std::floor((z + kLampReach) / kScenarioCellSize) + static_cast<float>(gh / 2);
    // Tested while still float, because converting a value outside the int32 range is undefined.
    // The negated comparisons also reject a point that is not a number.
    if (!(c1 >= 0.0f) || !(r1 >= 0.0f) || !(c0 < static_cast<float>(gw)) || !(r0 < static_cast<float>(gh))) return false;
    const int32_t col0 = c0 < 0 ? 0 : static_cast<int32_t>(c0), row0 = r0 < 0 ? 0 : static_cast<int32_t>(r0);
    const int32_t col1 = std::min(gw - 1, static_cast<int32_t>(c1)), row1 = std::min(gh - 1, static_cast<int32_t>(r1));
    float best = 0.0f;
    bool found = false;
    for (int32_t row = row0; row <= row1; ++row)
        for (int32_t col = col0; col <= col1; ++col) {
            const int32_t cell = col + gw * row;
            if (cell >= gNumScenarioCells) continue;
            const ScenarioCell& c = gScenarioCells[cell];
            for (int32_t k = 0; k < c.lampCount; ++k) {
                const int32_t i = c.firstLamp + k;
                // A cell's lamps are consecutive, so once one index is past the end the following
                // ones are too.
                if (i >= gNumLampObjects) break;
                const LampObject& l = gLampObjects[i];
                if (l.kind != kLampLight) continue;
                const float dy = l.position.y - y;
                if (dy < kLampBelowLimit) continue;
                const float dx = l.position.x - x, dz = l.position.z - z;
                float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                // Lamps below the point count as further away: with dy -5 the factor is 1.5, so a
                // distance of 20 competes as 30.
                if (dy < 0.0f) d *= 1.0f - 0.1f * dy;
                // A lamp exactly at the point has no direction to light from.
                if (!(d > 0.0f)) continue;
                // best starts at 0, so found must let the first lamp in. Of two equally distant
                // lamps the first one scanned stays.
                if (found && !(d < best)) continue;
                found = true;
                best = d;
                out.direction = {dx, dy, dz};
                out.colour = l.colour;
            }
        }
    if (!found) return false;
    // Full strength holds up to a distance of about 75; at 100 it is 300 / 10300 * 20, or about
    // 0.58.
    const float w = std::min(1.0f, kLampIntensityNear / (best * best + kLampIntensityNear) * kLampIntensityGain);
    // Dividing by best gives a vector of length w for a lamp level with or above the point. For a
    // lower lamp best includes the penalty, so the vector is shorter: 20 counted as 30 gives 0.67
    // at full strength.
    out.direction = out.direction * (w / best);
    return true;
}
