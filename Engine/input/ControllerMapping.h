// Controller mapping: each input device's assignment of the 32 actions, stored per device (section
// = instance GUID text) in "CtrlMappings.ini" of the data folder, with "CtrlDefaults.ini" of the
// program folder as the shipped fallback; readable labels of the assignments; and the capture with
// which the controls screen rebinds an action.
#pragma once

#include <cstdint>
#include <string>

#include "input/InputDevices.h"

constexpr const char* kCtrlMappingsFile = "CtrlMappings.ini";
constexpr const char* kCtrlDefaultsFile = "CtrlDefaults.ini";
constexpr int kSectionNamesSize = 4096;
constexpr int kCaptureSleepMs = 50;
constexpr float kCaptureAxisMove = 0.25f;

std::string CtrlMappingsPath();  // in the data folder
std::string CtrlDefaultsPath();  // in the current (program) folder

bool LoadControlMappings(int32_t deviceIndex);
void SaveControlMappings(int32_t deviceIndex);
void GetActionLabel(int32_t deviceIndex, bool editTable);
int32_t RemoveDuplicateBindings(int32_t action, int32_t deviceIndex, int16_t typ, int16_t device, int16_t index,
                                int16_t sign);
int32_t CaptureBinding(int32_t deviceIndex, int32_t action);

// One device section in the file format (also used by the demo-content writer): writes the keys of
// the record's active table in their order. False when a write failed (the game ignores that).
bool WriteMappingSection(const InputDevice& device, const char* path);
// The shipped fallback file: the keyboard's default mapping and one for the common twin-stick pad
// with combined triggers (product 045E:028E), written at path. False when a write failed.
bool WriteDefaultMappingsFile(const char* path);
// Reads a section into the record's active table; false when the section does not count.
bool ReadMappingSection(InputDevice& device, const char* section, const char* path);
