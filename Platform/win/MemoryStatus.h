// The machine's physical memory as the game asks for it: the total and what can still be had without
// swapping. The kernel's figure for the latter counts the page cache it would give back, which its
// bare count of free pages leaves out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

struct MemoryStatus {
    uint64_t total = 0;      // bytes
    uint64_t available = 0;  // bytes
    bool haveTotal = false;
    bool haveAvailable = false;
};

// Reads "/proc/meminfo". A figure the file lacks, or gives in a form this does not read, is left out
// (its have-flag stays false); false when the file cannot be read at all.
bool ReadMemoryStatus(MemoryStatus& out);

// The "MemTotal:" and "MemAvailable:" lines of a meminfo text of length bytes (each "<name>: <n> kB").
MemoryStatus ParseMemInfo(const char* text, size_t length);

}  // namespace Platform
