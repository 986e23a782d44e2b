// Race-rule messages are language texts of the data set looked up by number.
#pragma once

#include <cstdint>
#include <string>

// Text id of the current language; "" without a data set or language entry.
const char* RaceText(int32_t id);
// The text with its first "%i" or "%d" replaced by the number. The text comes from a data file, so it
// is never used as a printf format.
std::string FormatRaceText(int32_t id, int32_t number);
