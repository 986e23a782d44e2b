// Byte-level reading and writing shared by the scenario file formats: a whole file read through the
// file layer, a bounds-checked cursor over it, and little-endian appends for the writers. Every count
// read from a file is checked by the cursor before any byte behind it is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reads a whole game file into out; false (logged unless quiet) when missing, refused, longer than
// maxBytes or short.
bool ReadScenarioFile(const char* path, std::vector<uint8_t>& out, size_t maxBytes, bool quiet);

class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Left() const { return size_ - pos_; }
    size_t Position() const { return pos_; }
    bool Has(uint64_t bytes) const { return bytes <= Left(); }
    bool Take(void* out, uint64_t bytes) {
        if (!Has(bytes)) return false;
        if (bytes) std::memcpy(out, data_ + pos_, static_cast<size_t>(bytes));
        pos_ += static_cast<size_t>(bytes);
        return true;
    }
    bool Skip(uint64_t bytes) {
        if (!Has(bytes)) return false;
        pos_ += static_cast<size_t>(bytes);
        return true;
    }
    // The bytes at the cursor, and the cursor moved past them; null when fewer are left.
    const uint8_t* Span(uint64_t bytes) {
        if (!Has(bytes)) return nullptr;
        const uint8_t* p = data_ + pos_;
        pos_ += static_cast<size_t>(bytes);
        return p;
    }
    template <typename T>
    bool Get(T& out) {
        return Take(&out, sizeof out);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

template <typename T>
T LoadAt(const uint8_t* p, size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

template <typename T>
void StoreAt(uint8_t* p, size_t offset, const T& v) {
    std::memcpy(p + offset, &v, sizeof v);
}

template <typename T>
void AppendValue(std::vector<uint8_t>& out, const T& v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

inline void AppendBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    out.insert(out.end(), b, b + size);
}

// A fixed-width name field of a file: at most width - 1 characters kept, always terminated, whether
// or not the file terminated it.
void CopyFileName(char* out, size_t outSize, const uint8_t* field, size_t width);
// Writes text into a zero-filled name field of width bytes (cut to width - 1 characters).
void AppendName(std::vector<uint8_t>& out, const char* text, size_t width);
