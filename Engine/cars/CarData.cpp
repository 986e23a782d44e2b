/*
 * Collects a car's parameters from the data-set tables into its CarData record, and formats the
 * lines of the tuning readout. ReadCarData takes the grid entry first, because the car id picks
 * the column of the car table, and that column supplies the physics, gearbox, engine and tyre ids
 * that pick the columns of the other tables. Chosen vinyl and rim names are then searched in list
 * rows for their index and add-on id. FormatCarSetupLine works on the same record and on the
 * globals below, and many of its lines clamp the live value, so showing a line can change the car
 * or the game.
 */
#include "cars/CarData.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cars/AutoStruct.h"
#include "cars/trailers/Trailers.h"
#include "core/Strings.h"
#include "gui/dataset/GuiDataSet.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "render/RenderSettings.h"

int32_t gArcadeLevel = 0;
uint8_t gArcadeOverrideOn = 0;
int32_t gArcadeOverride = -1;
float gChaseSpeed = 0.0f;
int32_t (*gTrafficCarCountHook)() = nullptr;
float gTrafficSpeedFactor = 1.0f;
int32_t gJumpZone = 0;
float gExplosionStrength = 50.0f;
float gShockWaveLevel = 45.0f;
ShockWave gShockWave = {40.0f, 12.0f};
int32_t gReplayCrashPoints[2] = {160, 150};
float gDeformCar = 2.0f;
float gDeformTraffic = 8.0f;
float gDeformTrailer = 8.0f;
float gVbaStart = 0.3f;
float gVbaDuration = 0.5f;
float gFakedBrakeGrip = 1.0f;

namespace {

constexpr int32_t kSampleRpmDefault[3] = {2000, 4000, 6000};
// Sample k is read from engine row kTorqueRows[k]. The rows have gaps because others hold
// different values: row 24 is NMStep and row 27 is Sound0. So torque[20] comes from row 23,
// torque[21] from row 25 and torque[23] from row 42. The order must stay, since the index is the
// step on the rpm axis.
constexpr int32_t kTorqueRows[kCarTorqueSamples] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                                    19, 20, 21, 22, 23, 25, 26, 42, 43, 44, 45, 46, 47, 48, 49};
// The position in this list is the index in cameraValues, and the rows are not in ascending order:
// cameraValues[0] comes from row 16, cameraValues[2] from row 26. Sorting the list would mix up
// the values.
constexpr int32_t kCameraRows[kCarCameraValues] = {16, 15, 26, 19, 20, 17, 18, 75, 74};
constexpr float kKmhToMs = 0.2777778f;

// Without a data set this gives the shared null cell, so the readers below need no check of their
// own.
TFC::CF_NDCell& Cell(int32_t table, int32_t row, int32_t column) {
    TFC::CF_NDDataSet* ds = GetGameDataSet();
    if (!ds) return TFC::CF_NDCell::Null();
    return ds->GetCellAt(table, row, column);
}

float F(int32_t table, int32_t row, int32_t column) { return Cell(table, row, column).ToFloat(); }
int32_t I(int32_t table, int32_t row, int32_t column) { return Cell(table, row, column).ToInt(); }
// Clamps before narrowing, so a cell of 40000 becomes 32767 instead of wrapping to a negative id.
int16_t I16(int32_t table, int32_t row, int32_t column) {
    return static_cast<int16_t>(std::clamp(I(table, row, column), -32768, 32767));
}

// A null text becomes an empty one, and a long text is cut to fit with its terminator.
void CopyText(char* destination, size_t size, const char* text) { std::snprintf(destination, size, "%s", text ? text : ""); }

// True when the text names no choice: empty, containing a colon, or the data set's text for an
// empty cell. Rim names go through the same test.
bool NoVinyl(const char* name) {
    return !name[0] || std::strchr(name, ':') != nullptr || strcasecmp(name, TFC::kEmptyCellText) == 0;
}

// "name:rpm,rpm,rpm": the recording's name and the engine speeds it was made at.
void ReadEngineSamples(int32_t row, int32_t engineId, const char* fallbackPattern, int32_t fallbackNumber, char* name,
                       int32_t* rpm) {
    char text[256];
    CopyCarCellText(text, sizeof text, kTableEngines, row, engineId);
    // The defaults go in first, so each speed the text leaves out, or gives as 0, keeps its own:
    // "x:0,3500" ends as 2000, 3500, 6000.
    for (int k = 0; k < 3; ++k) rpm[k] = kSampleRpmDefault[k];
    // Cutting the text at the colon leaves the name in front and the speeds behind it. The name is
    // used only if a colon follows it and it is a plain name, as it becomes part of a path;
    // otherwise the fallback pattern and number build one.
    char* colon = std::strchr(text, ':');
    if (colon) *colon = 0;
    if (colon && colon != text && PlainDataName(text)) {
        std::snprintf(name, 64, "%.63s", text);
    } else {
        FormatText64(name, fallbackPattern, fallbackNumber);
    }
    // Text without a colon gives the fallback name and the default speeds. With a colon the speeds
    // are still read even when the name was refused, so ":1500" changes rpm[0] alone.
    if (!colon) return;
    const char* p = colon + 1;
    for (int k = 0; k < 3 && *p; ++k) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // No digits at this place ends the list: "x:1500,,5000" sets 1500, then stops at the
        // second comma and keeps 4000 and 6000.
        if (end == p) break;
        if (v != 0) rpm[k] = static_cast<int32_t>(std::clamp<long>(v, -1000000, 1000000));
        p = *end == ',' ? end + 1 : end;
    }
}

// Looks the chosen name up in cells 1 .. n-1 of a list row; the last match wins.
int32_t FindListEntry(int32_t table, int32_t row, const char* name, int32_t addOnTable, int32_t addOnRow, int64_t& addOnId) {
    // Returns the column of the match, or 0 for none. The search starts at cell 1, so 0 can't be a
    // real entry. The add-on id is read from the same column of the add-on row and therefore
    // belongs to the match that is returned.
    TFC::CF_NDDataSet* ds = GetGameDataSet();
    addOnId = 0;
    if (!ds) return 0;
    const int32_t n = ds->GetTable(table).GetRow(row).CellCount();
    int32_t found = 0;
    for (int32_t i = 1; i < n; ++i) {
        char text[128];
        CopyCarCellText(text, sizeof text, table, row, i);
        // The comparison ignores case, and a list text is cut to 127 characters before it.
        if (strcasecmp(text, name) != 0) continue;
        found = i;
        addOnId = HexCell(addOnTable, addOnRow, i);
    }
    return found;
}

void Underscores(char* text) { SpacesToUnderscores(text, text); }

}  // namespace

// An add-on id: hexadecimal text. A missing cell reads as ">>LEER<<", whose "EE" must not make an id.
int64_t HexCell(int32_t table, int32_t row, int32_t column) {
    const TFC::CF_NDCell& cell = Cell(table, row, column);
    if (cell.IsNull()) return 0;
    return static_cast<int64_t>(HexToInt64(cell.ToText()));
}

void CopyCarCellText(char* destination, int32_t size, int32_t table, int32_t row, int32_t column) {
    // A negative size would turn into a huge one in the cast to size_t below, so it is refused
    // here.
    if (size <= 0) return;
    const TFC::CF_NDCell& cell = Cell(table, row, column);
    std::snprintf(destination, static_cast<size_t>(size), "%s", cell.ToText());
}

bool PlainDataName(const char* name) {
    if (!name || !name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "\\/:") == nullptr;
}

void FormatText64(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, 64, format, args);
    va_end(args);
}

void ReadCarData(const RaceGridEntry* entry, AutoStruct* car) {
    // Points the car at its own embedded record, which the rest of the function fills in place.
    car->data = &car->carData;
    CarData& d = car->carData;
    if (entry) {
        d.colourSet = entry->PaintIndex;
        CopyText(d.vinylName, sizeof d.vinylName, entry->PaintName);
        // The 1 is only a mark that a name was chosen; the list search further down replaces it
        // with the real column, or with 0 if the name isn't found. rimIndex works the same way.
        d.vinylIndex = NoVinyl(d.vinylName) ? 0 : 1;
        CopyText(d.rimName, sizeof d.rimName, entry->RimName);
        d.rimIndex = NoVinyl(d.rimName) ? 0 : 1;
        // The entry's third and fourth values are the driver number and the second driver value.
        d.driverNumber = std::clamp(entry->RimIndex, 0, kCarDriverMax);
        // The entry counts the second driver from 1, the record from 0: 1 becomes 0 and 12 becomes
        // 11. An entry of 0 is raised to 1 first and also gives 0.
        d.secondDriver = std::clamp(entry->Reserved, 1, kCarDriverMax + 1) - 1;
        CopyText(d.nameText, sizeof d.nameText, entry->PlateText);
        d.carId = std::max(entry->CarModel, 1);
    }
    // Covers a call without an entry on a record whose car id was never set.
    if (d.carId < 1) d.carId = 1;
    const int32_t id = d.carId;

    CopyCarCellText(d.displayName, sizeof d.displayName, kTableCars, 3, id);
    CopyCarCellText(d.nameText2, sizeof d.nameText2, kTableCars, 15, id);
    if (strcasecmp(d.nameText2, "Vqx") == 0) CopyText(d.nameText2, sizeof d.nameText2, "[");
    CopyCarCellText(d.nameText3, sizeof d.nameText3, kTableCars, 46, id);
    if (strcasecmp(d.nameText3, "Vqx") == 0) CopyText(d.nameText3, sizeof d.nameText3, "[");
    CopyCarCellText(d.trailerName, sizeof d.trailerName, kTableCars, 51, id);
    if (d.trailerName[0] == '<') d.trailerName[0] = 0;
    d.physicsId = I16(kTableCars, 2, id);
    d.gearboxId = I16(kTableCars, 12, id);
    d.engineId = I16(kTableCars, 11, id);
    d.frontTyreId = I16(kTableCars, 13, id);
    d.rearTyreId = I16(kTableCars, 14, id);
    // The table's number is stored with its sign turned: a cell of 0.1 gives -0.1, while FederMax
    // keeps its sign.
    d.FederMin = -F(kTableCars, 18, id);
    d.FederMax = F(kTableCars, 19, id);
    d.Daempfer = static_cast<float>(I(kTableCars, 16, id));
    d.FederCof = static_cast<float>(I(kTableCars, 17, id));
    d.Stabi = F(kTableCars, 26, id);
    d.StabiBalV = 0.5f;
    d.Masse = static_cast<float>(I(kTableCars, 32, id));
    d.DrehImp = static_cast<float>(I(kTableCars, 22, id));
    d.LuftWider = F(kTableCars, 38, id);
    d.DrehImpFa = F(kTableCars, 44, id);
    d.engineInertiaFactor = 2.5f;
    d.engineBrakingFactor = 2.5f;
    d.GewichtV = I16(kTableCars, 27, id);
    d.Grip = F(kTableCars, 20, id);
    d.GripHX = F(kTableCars, 21, id);
    d.brakeFactor = 1.0f;
    // The table counts the drive from 1, the record from 0, so a cell of 3 becomes 2, all-wheel.
    // The last line of the function catches values outside 0 to 2.
    d.Antrieb = static_cast<int16_t>(I16(kTableCars, 36, id) - 1);
    d.SperrDiff = I16(kTableCars, 41, id);
    d.rearDriveShare = 60;
    d.HintAchs = F(kTableCars, 37, id);
    d.SchlupfV = F(kTableCars, 23, id);
    d.SchlupfH = F(kTableCars, 24, id);
    d.SchRedV = I16(kTableCars, 39, id);
    d.SchRedH = I16(kTableCars, 40, id);
    d.SchwpHoch = F(kTableCars, 28, id);
    d.RuekStell = F(kTableCars, 25, id);
    d.NMFaktor = I16(kTableCars, 29, id);
    d.valueA = static_cast<int16_t>(std::clamp(I(kTableCars, 47, id), 1, 5));
    d.valueB = static_cast<int16_t>(std::clamp(I(kTableCars, 48, id), 1, 4));
    // The table holds km/h and the record m/s: 180 becomes about 50.
    d.topSpeed = F(kTableCars, 10, id) * kKmhToMs;
    d.offRoad = I(kTableCars, 42, id) > 2;
    d.ReifYpos = F(kTableCars, 43, id);
    d.carFlag7 = I(kTableCars, 7, id) == 15;

    const int32_t phys = d.physicsId;
    d.addOnId = HexCell(kTableCarPhysics, 79, phys);

    if (d.vinylIndex > 0) {
        int64_t addOn = 0;
        // Vinyls have one list row per physics id, with the add-on ids in the same row and column
        // of a second table. Rims share one list for all cars: names in row 1, add-on ids in row
        // 2.
        d.vinylIndex = FindListEntry(kTableVinyls, phys, d.vinylName, kTableVinylAddOns, phys, addOn);
        d.vinylAddOnId = d.vinylIndex > 0 ? addOn : 0;
        // A name that isn't in the list is cleared, so the record never keeps a name together with
        // index 0 from this search.
        if (d.vinylIndex == 0) d.vinylName[0] = 0;
    } else {
        d.vinylAddOnId = 0;
    }
    // Comes after the search, which has to compare the name before its spaces are replaced.
    Underscores(d.vinylName);
    if (d.rimIndex > 0) {
        int64_t addOn = 0;
        d.rimIndex = FindListEntry(kTableRims, 1, d.rimName, kTableRims, 2, addOn);
        d.rimAddOnId = d.rimIndex > 0 ? addOn : 0;
        if (d.rimIndex == 0) d.rimName[0] = 0;
    } else {
        d.rimAddOnId = 0;
    }
    Underscores(d.rimName);

    CopyCarCellText(d.folderName, sizeof d.folderName, kTableCarPhysics, 2, phys);
    d.ReifXposV = F(kTableCarPhysics, 5, phys);
    d.ReifXposH = F(kTableCarPhysics, 6, phys);
    d.ReifZposV = F(kTableCarPhysics, 7, phys);
    d.ReifZposH = F(kTableCarPhysics, 8, phys);
    d.physicsFlag81 = I(kTableCarPhysics, 81, phys) == 1;
    for (int k = 0; k < 3; ++k) d.brakeLightMaterials[k] = I16(kTableCarPhysics, 9 + k, phys);
    for (int k = 0; k < kCarCameraValues; ++k) d.cameraValues[k] = F(kTableCarPhysics, kCameraRows[k], phys);
    d.headOffset = {F(kTableCarPhysics, 43, phys), F(kTableCarPhysics, 44, phys), F(kTableCarPhysics, 45, phys)};
    for (int k = 0; k < 4; ++k) d.armsPivot[k] = F(kTableCarPhysics, 46 + k, phys);
    d.instrumentKinds[0] = I(kTableCarPhysics, 53, phys);
    d.instrumentKinds[1] = I(kTableCarPhysics, 63, phys);
    // Each set has its kind in one row and its nine values in the rows after it: rows 53 and 54 to
    // 62, then 63 and 64 to 72.
    for (int k = 0; k < kCarInstrumentPairs; ++k) {
        d.instrumentValues[k][0] = F(kTableCarPhysics, 54 + k, phys);
        d.instrumentValues[k][1] = F(kTableCarPhysics, 64 + k, phys);
    }

    const int32_t box = d.gearboxId;
    // The ratio table holds seven forward gears; a larger count would index past it.
    d.gearCount = std::clamp(I(kTableGearboxes, 2, box), 0, kCarMaxGears);
    // Reverse comes first in the array though its row is last in the table: row 10 fills index 0,
    // neutral is index 1, and rows 3 to 9 fill indexes 2 to 8. Forward gear n is therefore at
    // index n + 1. All seven are read, whatever gearCount says.
    d.gearRatios[0] = F(kTableGearboxes, 10, box);
    d.gearRatios[1] = 0.0f;
    for (int k = 0; k < kCarMaxGears; ++k) d.gearRatios[2 + k] = F(kTableGearboxes, 3 + k, box);

    const int32_t eng = d.engineId;
    d.maxRpm = F(kTableEngines, 2, eng);
    d.NMStep = F(kTableEngines, 24, eng);
    d.Sound0 = F(kTableEngines, 27, eng);
    CopyCarCellText(d.engineSoundText, sizeof d.engineSoundText, kTableEngines, 28, eng);
    for (int k = 0; k < kCarTorqueSamples; ++k) d.torque[k] = F(kTableEngines, kTorqueRows[k], eng);
    d.torqueEnd = 0.0f;
    d.SndVolume = std::clamp(I(kTableEngines, 36, eng), 50, 140);
    d.SaugSound = I(kTableEngines, 37, eng);
    d.LastSound = I(kTableEngines, 38, eng);
    d.AuspSound = I(kTableEngines, 39, eng);
    d.MotoSound = I(kTableEngines, 40, eng);
    d.DzbOffset = I(kTableEngines, 41, eng);
    // Needs MotoSound and AuspSound, read just above, for the fallback names: MotoSound 12 gives
    // "m_ms_12_". The first call fills speeds 0 to 2, the second 3 to 5.
    ReadEngineSamples(50, eng, "m_ms_%i_", d.MotoSound, d.engineNameA, d.engineSpeeds);
    ReadEngineSamples(51, eng, "m_ap_%i_", d.AuspSound, d.engineNameB, d.engineSpeeds + 3);
    d.valueC = static_cast<int16_t>(std::clamp(I(kTableEngines, 41, eng), 1, 6));

    d.ReifRadV = F(kTableTyres, 2, d.frontTyreId);
    d.RfBreitV = F(kTableTyres, 3, d.frontTyreId);
    d.FelgeV = F(kTableTyres, 4, d.frontTyreId);
    d.ReifRadH = F(kTableTyres, 2, d.rearTyreId);
    d.RfBreitH = F(kTableTyres, 3, d.rearTyreId);
    d.FelgeH = F(kTableTyres, 4, d.rearTyreId);

    // An unknown drive falls back to rear-wheel drive, so later code sees only 0, 1 or 2.
    if (d.Antrieb < 0 || d.Antrieb > 2) d.Antrieb = 0;
}

namespace {

// Writes the clamped value back through the reference and returns it for display: a SperrDiff of
// 120 is shown as 100 and is 100 from then on.
template <typename T>
T ClampBack(T& value, T lo, T hi) {
    value = std::clamp(value, lo, hi);
    return value;
}
template <typename T>
T AtLeast(T& value, T lo) {
    if (value < lo) value = lo;
    return value;
}

// The readout's deformation factors reach every object of their kind when they change.
void SpreadDeformFactors() {
    for (int32_t i = 0; i < RaceCarCount(); ++i) gCars[i].deform.factor = gDeformCar;
    // Both limits are needed: the second keeps a count above kMaxTrailers from running past the
    // array. Free slots and trailers marked reloadKeep are left alone.
    for (int32_t i = 0; i < gNumTrailers && i < kMaxTrailers; ++i)
        if (gTrailers[i].inUse && !gTrailers[i].reloadKeep) gTrailers[i].deform.factor = gDeformTrailer;
}

}  // namespace

const char* FormatCarSetupLine(AutoStruct* car, int32_t line) {
    static char text[64];
    CarData& d = car->carData;
    // The value ends up in a variadic call, so its type must fit the format: %i needs an int, and
    // a float arrives as a double for %f.
    auto fmt = [&](const char* format, auto value) { FormatText64(text, format, value); };
    switch (line) {
    case 0: fmt("#00 ReifXposV: %.4f", d.ReifXposV); break;
    case 1: fmt("#01 ReifXposH: %.4f", d.ReifXposH); break;
    case 2: fmt("#02 ReifZposV: %.4f", d.ReifZposV); break;
    case 3: fmt("#03 ReifZposH: %.4f", d.ReifZposH); break;
    case 4: fmt("#04  FederMin: %.4f", d.FederMin); break;
    case 5: fmt("#05  FederMax: %.4f", d.FederMax); break;
    case 6: fmt("#06  Daempfer: %.4f", d.Daempfer); break;
    case 7: fmt("#07  FederCof: %.4f", d.FederCof); break;
    case 8: fmt("#08     Stabi: %.4f", d.Stabi); break;
    case 9: fmt("#09     Masse: %.4f", d.Masse); break;
    case 10: fmt("#10   DrehImp: %.4f", d.DrehImp); break;
    case 11: fmt("#11 LuftWider: %.4f", d.LuftWider); break;
    case 12: fmt("#12  GewichtV: %i", static_cast<int>(d.GewichtV)); break;
    case 13: fmt("#13      Grip: %.4f", d.Grip); break;
    case 14: fmt("#14    GripHX: %.4f", d.GripHX); break;
    case 15: fmt("#15   Antrieb: %i", static_cast<int>(ClampBack<int16_t>(d.Antrieb, 0, 2))); break;
    case 16: fmt("#16 SperrDiff: %i", static_cast<int>(ClampBack<int16_t>(d.SperrDiff, 0, 100))); break;
    case 17: fmt("#17  HintAchs: %.4f", d.HintAchs); break;
    case 18: fmt("#18  SchlupfV: %.4f", d.SchlupfV); break;
    case 19: fmt("#19  SchlupfH: %.4f", d.SchlupfH); break;
    case 20: fmt("#20   SchRedV: %i", static_cast<int>(d.SchRedV)); break;
    case 21: fmt("#21   SchRedH: %i", static_cast<int>(d.SchRedH)); break;
    case 22: fmt("#22 SchwpHoch: %.4f", d.SchwpHoch); break;
    case 23: fmt("#23 RuekStell: %.4f", d.RuekStell); break;
    case 24: fmt("#24  NMFaktor: %i", static_cast<int>(d.NMFaktor)); break;
    // NMStep is a float shown as a whole number. The clamp only keeps the conversion to int in
    // range; the stored value isn't changed.
    case 25: fmt("#25    NMStep: %i", static_cast<int>(std::clamp(d.NMStep, -2.0e9f, 2.0e9f))); break;
    case 26: fmt("#26    Sound0: %.4f", d.Sound0); break;
    case 27: fmt("#27  ReifRadV: %.4f", d.ReifRadV); break;
    case 28: fmt("#28  ReifRadH: %.4f", d.ReifRadH); break;
    case 29: fmt("#29  ReifYpos: %.4f", d.ReifYpos); break;
    case 30: fmt("#30  RfBreitV: %.4f", d.RfBreitV); break;
    case 31: fmt("#31  RfBreitH: %.4f", d.RfBreitH); break;
    case 32: fmt("#32    FelgeV: %.4f", d.FelgeV); break;
    case 33: fmt("#33    FelgeH: %.4f", d.FelgeH); break;
    case 34: fmt("#34    Arcade: %02d", ClampBack<int32_t>(gArcadeLevel, 0, 100)); break;
    case 35: fmt("#35 SndVolume: %i", ClampBack<int32_t>(d.SndVolume, 0, 140)); break;
    case 36: fmt("#36 SaugSound: %i", AtLeast<int32_t>(d.SaugSound, 0)); break;
    case 37: fmt("#37 LastSound: %i", AtLeast<int32_t>(d.LastSound, 0)); break;
    case 38: fmt("#38 AuspSound: %i", AtLeast<int32_t>(d.AuspSound, 0)); break;
    case 39: fmt("#39 MotoSound: %i", AtLeast<int32_t>(d.MotoSound, 0)); break;
    // Stored in m/s and shown in km/h: 50 appears as 180. The lower limit applies to the stored
    // value, before the conversion.
    case 40: fmt("#40  ChaseSpd: %.0f", static_cast<double>(AtLeast(gChaseSpeed, 0.0f) * 3.6f)); break;
    case 41: fmt("#41 TrfcSpeed: %.0f%%", static_cast<double>(AtLeast(gTrafficSpeedFactor, 0.5f) * 100.0f)); break;
    case 42: fmt("#42 JumpZone: %i", gJumpZone); break;
    case 43: fmt("#43 Explosion: %.1f", static_cast<double>(AtLeast(gExplosionStrength, 0.0f))); break;
    case 44: fmt("#44 SWaveLvl : %.1f", static_cast<double>(AtLeast(gShockWaveLevel, 0.0f))); break;
    case 45: fmt("#45 SWaveStr : %.1f", static_cast<double>(AtLeast(gShockWave.strength, 0.0f))); break;
    case 46: fmt("#46 SWaveRnge: %.1f", static_cast<double>(AtLeast(gShockWave.range, 1.0f))); break;
    case 47: fmt("#47 AnzahlGGV: %i", gTrafficCarCountHook ? gTrafficCarCountHook() : 0); break;
    case 48: fmt("#48 ReplayCrashPoints: %i", AtLeast<int32_t>(gReplayCrashPoints[0], 10)); break;
    case 49: fmt("#49 ReplayCrashPointsKI: %i", AtLeast<int32_t>(gReplayCrashPoints[1], 10)); break;
    case 50: fmt("#50 BaseProjVal:   %.4f", static_cast<double>(gCameraProjection.startProj)); break;
    case 51: fmt("#51 BaseProjSpeed: %.0f", static_cast<double>(gCameraStartSpeed[0] * 3.6f)); break;
    case 52: fmt("#52 EndProjVal:    %.4f", static_cast<double>(gCameraProjection.endProj)); break;
    case 53: fmt("#53 EndProjSpeed:  %.0f", static_cast<double>(gCameraProjection.endSpeed * 3.6f)); break;
    case 54: fmt("#54 BaseProjValH:  %.4f", static_cast<double>(gCameraProjection.startProjH)); break;
    case 55: fmt("#55 BaseProjSpeedH:%.0f", static_cast<double>(gCameraStartSpeed[1] * 3.6f)); break;
    case 56: fmt("#56 EndProjValH:   %.4f", static_cast<double>(gCameraProjection.endProjH)); break;
    case 57: fmt("#57 EndProjSpeedH: %.0f", static_cast<double>(gCameraProjection.endSpeedH * 3.6f)); break;
    case 58: fmt("#58 StabiBalV: %.4f", static_cast<double>(ClampBack(d.StabiBalV, 0.0f, 1.0f))); break;
    case 59:
    case 60:
    case 61: {
        // A reference, so the clamp below changes the global itself. The line number also picks
        // the format: 60 minus 59 takes the second one.
        float& value = line == 59 ? gDeformCar : (line == 60 ? gDeformTraffic : gDeformTrailer);
        const float before = value;
        ClampBack(value, 1.0f, 100.0f);
        static const char* const kFormats[3] = {"#59   DefoCar: %.1f", "#60 DefoTraff: %.1f", "#61 DefoTrail: %.1f"};
        fmt(kFormats[line - 59], static_cast<double>(value));
        // The traffic cars take their factor when they are set up again.
        if (value != before) SpreadDeformFactors();
        break;
    }
    case 62: fmt("#62 DrehImpFa: %.4f", static_cast<double>(ClampBack(d.DrehImpFa, 0.01f, 20.0f))); break;
    case 63: fmt("#63 Gravity: %.2f", static_cast<double>(ClampBack(gPhysicsGravity, -981.0f, 981.0f))); break;
    case 64: fmt("#64 GravMul: %.2f", static_cast<double>(ClampBack(gPhysicsGravityBoost, 1.0f, 10.0f))); break;
    case 65: fmt("#65 VbaStart: %.2f", static_cast<double>(ClampBack(gVbaStart, 0.0f, 1.0f))); break;
    case 66: fmt("#66 VbaDuration: %.2f", static_cast<double>(ClampBack(gVbaDuration, 0.1f, 5.0f))); break;
    case 67: fmt("#67 DzbOffset: %i", ClampBack<int32_t>(d.DzbOffset, -6000, 6000)); break;
    case 68: fmt("#68 FakedBrakeGrip: %.2f", static_cast<double>(ClampBack(gFakedBrakeGrip, 0.1f, 5.0f))); break;
    default: fmt("#%02d ????", line); break;
    }
    return text;
}
