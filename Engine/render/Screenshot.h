// Screenshots: the picture last presented, saved into "ScreenShots" of the per-machine data folder,
// as a TGA when windowed and a BMP in full screen. The frame capture saves through SaveScreenshot too.
// Where the device keeps no copy of the presented picture (it draws the frame in the window itself),
// the shot is the next frame, saved as it is presented.
#pragma once

#include <string>

constexpr int kScreenshotPathSize = 260;

// "ScreenShots" in the per-machine data folder, created when missing.
std::string ScreenshotFolder();
void TakeScreenshot();
// path: a buffer of at least kScreenshotPathSize characters; its extension is replaced in place.
void SaveScreenshot(char* path);
// Called by the frame's present just before it: saves the shot asked for since the last one, from
// the finished back buffer.
void SavePendingScreenshot();
// The time-stamped name of a shot taken at that local time (day, month, year, hour, minute, second).
void FormatScreenshotName(char* out, int size, int day, int month, int year, int hour, int minute, int second);
