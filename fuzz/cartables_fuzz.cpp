// The car data of arbitrary car tables: a data set read from the input, then what a car load makes
// of it without files: the car data of two cars, the 69 lines of the tuning readout with their
// clamps, and the physical set-up with its torque curve, gears and wheels.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cars/AutoStruct.h"
#include "cars/CarData.h"
#include "cars/CarSetup.h"
#include "core/Log.h"
#include "gui/dataset/GuiDataSet.h"
#include "core/RaceInfo.h"
#include "shell/FrontEndInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        LogSetStderrLevel(LogLevel::Off);
        gFrontEnd = new FE_Interface();
        return true;
    }();
    (void)ready;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* f = bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;
    gFrontEnd->dataSet->Clear();
    gFrontEnd->dataSet->Read(f);
    std::fclose(f);

    static AutoStruct car;
    for (int32_t id = 1; id <= 2; ++id) {
        RaceGridEntry entry{};
        entry.CarModel = id;
        entry.RimIndex = size > 0 ? data[0] : 0;
        std::snprintf(entry.PaintName, sizeof entry.PaintName, "%s", size > 1 ? "Flammen" : "");
        car.carData = CarData{};
        ReadCarData(&entry, &car);
        for (int32_t line = 0; line <= kCarSetupLines; ++line) (void)FormatCarSetupLine(&car, line);
        gArcadeLevel = id == 1 ? 0 : 100;
        ApplyCarSetup(&car, false);
        if (car.body.gearCount < 0 || car.body.gearCount > kCarMaxGears) __builtin_trap();
    }
    gArcadeLevel = 0;
    return 0;
}
