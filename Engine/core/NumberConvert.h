// The one way a number read from a file or a script becomes an integer. A plain cast of NaN, an
// infinity or a value beyond the integer's range is undefined behaviour, and files and scripts can
// hold any of those; every such conversion goes through one of these two.
#pragma once

#include <cmath>
#include <cstdint>

// Truncates toward zero; false (and out untouched) for NaN, infinities and values whose truncation
// does not fit int32. For counts and indices, where a wrong value must be refused.
inline bool ToInt32Checked(double value, int32_t* out) {
    const double t = std::trunc(value);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return false;  // also NaN
    *out = static_cast<int32_t>(t);
    return true;
}

// Truncates toward zero, holding the result to int32's range: NaN gives 0, the infinities and
// overflows the limit of their sign. For values that are clamped afterwards anyway (cells, levels).
inline int32_t ToInt32Saturated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}
