// The demo-content writer: each subsystem adds one source file here that registers its writer, so
// several people can extend the demo data without touching the same file.
#pragma once

#include <string>

namespace mkdata {

// Writes one subsystem's files below the data folder dir; false on failure.
using WriterFn = bool (*)(const std::string& dir);

struct Registrar {
    Registrar(const char* name, WriterFn fn);
};

// Helpers every writer uses.
bool WriteText(const std::string& dir, const std::string& gamePath, const std::string& text);
bool WriteBytes(const std::string& dir, const std::string& gamePath, const void* data, size_t size);
bool MakeDir(const std::string& dir, const std::string& gamePath);

}  // namespace mkdata

// In a writer's source file:  MKDATA_WRITER(shell, WriteShellContent)
#define MKDATA_WRITER(name, fn) static ::mkdata::Registrar mkdataRegistrar_##name(#name, fn)
