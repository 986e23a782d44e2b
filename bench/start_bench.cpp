// The game's start as a player has it: from starting the program (dynamic linking included) to its first
// presented frame of the start menu, on the demo content, with windowed settings for this machine. Each
// iteration starts bin/Mirvalo and waits for its "start: first frame" line; the program is then ended.
// Needs a display (DISPLAY, e.g. Xvfb). The time is the whole start; the counter in_main_ms is its mean
// over the iterations from the game's own entry on (what the game's start line reports).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "Platform/win/Paths.h"

namespace {

constexpr int kWaitMs = 20000;

// Starts the game with its stderr on a pipe; the pid, or -1.
pid_t StartGame(const std::string& program, int* readEnd) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        return -1;
    }
    *readEnd = pipeEnds[0];
    return pid;
}

// Reads the game's stderr until the first-frame line; the milliseconds of the game's own reckoning
// from that line, or a negative number when the line did not come in time.
double WaitForFirstFrame(int fd) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        const size_t at = text.find("start: first frame ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return std::strtod(text.c_str() + at + std::strlen("start: first frame "), nullptr);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1.0;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1.0;
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return -1.0;
        text.append(chunk, static_cast<size_t>(n));
    }
}

void EndGame(pid_t pid, int fd) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
}

void BM_StartToFirstMenuFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display (run under Xvfb)");
        return;
    }
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    const std::string bin = Platform::GetProgramFolder() + "/../bin/";
    const std::string home = benchsupport::TempFolder() + "/home";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("MIRVALO_LOG", "info", 1);
    const std::string config = bin + "mirvalo-mkdata --config " + home + "/Quorlan/Mirvalo/Config.ini > /dev/null";
    if (std::system(config.c_str()) != 0) {
        state.SkipWithError("no settings");
        return;
    }
    double inMain = 0.0;
    int64_t starts = 0;
    for (auto _ : state) {
        int fd = -1;
        const auto begin = std::chrono::steady_clock::now();
        const pid_t pid = StartGame(bin + "Mirvalo", &fd);
        if (pid < 0) {
            state.SkipWithError("the game did not start");
            return;
        }
        const double own = WaitForFirstFrame(fd);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        state.PauseTiming();
        EndGame(pid, fd);
        state.ResumeTiming();
        if (own < 0.0) {
            state.SkipWithError("no first frame within 20 s");
            return;
        }
        inMain += own;
        ++starts;
    }
    if (starts > 0) state.counters["in_main_ms"] = inMain / static_cast<double>(starts);
}
BENCHMARK(BM_StartToFirstMenuFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
