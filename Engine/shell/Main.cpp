// The process entry: the game starts from WinMain with the command-line text of its arguments.
#include <string>

#include "shell/WinMain.h"

// Sanitizer builds: libdbus (used by SDL for the screen-saver inhibition) keeps a buffer for the
// life of the process on purpose; it is not the game's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char** argv) {
    static char instanceTag;
    static const std::string commandLine = BuildCommandLine(argc, argv);
    return WinMain(&instanceTag, nullptr, commandLine.c_str(), 1);
}
