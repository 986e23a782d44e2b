// The cockpit view of the player's car: the cockpit model, the driver's arms turning the wheel and
// two instruments drawn straight to the device: needle gauges, a three-digit speed display and a
// segmented arc bar.
#pragma once

#include <cstdint>

class AutoStruct;

// Instrument kinds: 1-8 needle gauge (the needle style), 9 digital speed display, 10 and more arc bar.
constexpr int32_t kInstrumentDigital = 9, kInstrumentArcFirst = 10;

// Instrument value pairs of the car record (one value per instrument in each pair).
enum InstrumentPair : int32_t {
    kInstPanelX, kInstPanelY, kInstPanelZ, kInstFacingX, kInstFacingY, kInstFacingZ, kInstDivisor,
    kInstAngleOffset, kInstSizePercent,
};

void DrawCockpit(const AutoStruct& car);
void DrawCockpitNeedleGauge(const AutoStruct& car, int32_t index);
void DrawCockpitDigitalSpeedo(const AutoStruct& car, int32_t index);
void DrawCockpitArcGauge(int32_t index, const AutoStruct& car);

// The three digits the speed display shows for a speed in m/s (km/h, or mph when gSpeedUnitMph).
void DigitalSpeedoDigits(float speed, int32_t digits[3]);
// Segment count of the arc bar for a fraction f (0 when nothing is drawn).
int32_t ArcGaugeSegments(float f);
