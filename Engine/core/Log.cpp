#include "core/Log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Platform/win/Paths.h"

namespace {

std::mutex gLogMutex;

// MIRVALO_LOG (off, error, warning, info, debug) sets where stderr starts; fuzzing runs turn it off.
LogLevel StderrLevelFromEnvironment() {
    const char* v = std::getenv("MIRVALO_LOG");
    if (!v) return LogLevel::Info;
    const struct {
        const char* name;
        LogLevel level;
    } names[] = {{"off", LogLevel::Off},   {"error", LogLevel::Error}, {"warning", LogLevel::Warning},
                 {"info", LogLevel::Info}, {"debug", LogLevel::Debug}};
    for (const auto& n : names)
        if (std::strcmp(v, n.name) == 0) return n.level;
    return LogLevel::Info;
}

LogLevel gStderrLevel = StderrLevelFromEnvironment();
FILE* gLogFile = nullptr;

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
        case LogLevel::Off: break;
    }
    return "?";
}

void WriteV(LogLevel level, const char* tag, const char* format, va_list args) {
    if (level >= LogLevel::Off) return;
    char body[1024];
    vsnprintf(body, sizeof body, format ? format : "", args);
    // Texts written for a debugger's output end their own lines; here every line is ended once.
    const size_t length = std::strlen(body);
    if (length > 0 && body[length - 1] == '\n') body[length - 1] = 0;
    char line[1200];
    snprintf(line, sizeof line, "[%s] %s: %s", LevelName(level), tag ? tag : "game", body);

    std::lock_guard<std::mutex> lock(gLogMutex);
    if (level >= gStderrLevel) std::fprintf(stderr, "%s\n", line);
    if (level < LogLevel::Info) return;
    if (gLogFile) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        std::fprintf(gLogFile, "%s %s\n", stamp, line);
        std::fflush(gLogFile);
    }
}

}  // namespace

#define MIRVALO_LOG_AT(name, level)                      \
    void name(const char* tag, const char* format, ...) { \
        va_list args;                                     \
        va_start(args, format);                           \
        WriteV(level, tag, format, args);                 \
        va_end(args);                                     \
    }
MIRVALO_LOG_AT(LogError, LogLevel::Error)
MIRVALO_LOG_AT(LogWarning, LogLevel::Warning)
MIRVALO_LOG_AT(LogInfo, LogLevel::Info)
MIRVALO_LOG_AT(LogDebug, LogLevel::Debug)
#undef MIRVALO_LOG_AT

void LogSetStderrLevel(LogLevel level) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gStderrLevel = level;
}

namespace {

// Opens the log for appending only when it is a regular file. The open does not wait: a FIFO in the
// log's place would otherwise hold the game in open() until something reads it, before any window.
FILE* OpenLogForAppend(const std::string& path, std::string& problem) {
    const int fd = Platform::OpenRegularFileForAppend(path.c_str());
    FILE* file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (!file) {
        // EINVAL: refused by type; ENXIO: a FIFO without a reader, refused by the open itself.
        problem = errno == EINVAL || errno == ENXIO ? "not a regular file" : std::strerror(errno);
        if (fd >= 0) ::close(fd);
    }
    return file;
}

void ReportFileLayerProblem(const char* text) { LogWarning("files", "%s", text); }

// The file layer's refusals (a settings file too large, or a FIFO in its place) go to this log.
[[maybe_unused]] const bool gFileLayerReportsHere = (Platform::SetDiagnosticSink(ReportFileLayerProblem), true);

}  // namespace

bool LogOpenFile(const std::string& path) {
    std::string problem;
    FILE* file = OpenLogForAppend(path, problem);
    if (!file) LogWarning("shell", "%s: the log cannot be written there (%s); it goes to stderr only", path.c_str(), problem.c_str());
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gLogFile) std::fclose(gLogFile);
    gLogFile = file;
    return file != nullptr;
}

void LogCloseFile() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gLogFile) std::fclose(gLogFile);
    gLogFile = nullptr;
}

