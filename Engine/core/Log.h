// The game's log: one line per event, tagged with the subsystem that wrote it, to stderr and to
// "Mirvalo.log" in the per-machine data folder once the shell has opened it. Loaders that fail say
// why here, with the file's name, so a player-facing failure ("BadDisc") can be explained.
// Safe to call from any thread (the loading thread logs while the main thread draws).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

#if defined(__GNUC__)
#define MIRVALO_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define MIRVALO_PRINTF(fmt, args)
#endif

// tag names the subsystem ("world", "cars", "script", ...).
void LogError(const char* tag, const char* format, ...) MIRVALO_PRINTF(2, 3);
void LogWarning(const char* tag, const char* format, ...) MIRVALO_PRINTF(2, 3);
void LogInfo(const char* tag, const char* format, ...) MIRVALO_PRINTF(2, 3);
void LogDebug(const char* tag, const char* format, ...) MIRVALO_PRINTF(2, 3);

// Lines below this level are not written to stderr (the file takes Info and above). Fuzz targets
// and benchmarks turn stderr off.
void LogSetStderrLevel(LogLevel level);

// Appends to the file at path from now on (replacing any file opened before); false when it cannot be
// opened, and the log goes on to stderr alone. LogCloseFile closes it.
bool LogOpenFile(const std::string& path);
void LogCloseFile();
