// Starting another program: by absolute path, without a shell and without arguments, with this
// process's environment, and returning once the new program is running.
#pragma once

#include <string>

namespace Platform {

// True when the program at path (absolute) has been started, i.e. its executable was loaded.
bool StartProgram(const std::string& path);

// Tests replace the launcher with a fake; null restores the real one.
using ProgramLauncher = bool (*)(const std::string& path);
void SetProgramLauncher(ProgramLauncher launcher);

// The real launcher, for tests that start a harmless program. pid receives the child's id and the
// caller must reap it; with pid null the child is reaped in the background.
bool SpawnProgram(const std::string& path, int* pid);

}  // namespace Platform
